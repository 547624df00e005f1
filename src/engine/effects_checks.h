#pragma once
// The checks that vouch for stored effects read from files: whether a
// forward operator (a project's eff sidecar, an imported effects file) or a
// set of slab effects (a project's effh sidecar) is the one this program
// computes for the model, told at the cost of a few of the levels a build
// takes. Every check compares within effects_check_tolerance
// (engine/effects_operator.h); the shape checks the codecs make on their own
// are in engine/effects_operator_checks.h.
#include "common/types.h"
#include "engine/effects_operator.h"
#include "engine/forward.h"

#include <vector>

// ---------------------------------------------------------------------------
// Forward operators

// Whether an operator read from a file (or imported) is the one the engine
// builds for a model, told without building it: a whole check that costs a
// few levels' builds.
enum class EffectsCheck {
    Own,          // taken: it is the model's operator
    OtherSizes,   // other level count or padded grid
    NotFinite,    // a value that is not a finite number
    Differs,      // another model's (or changed) values
    NotCheckable, // the model's levels leave gaps: only a build tells
    NoMemory
};

// True when the model's levels follow each other without gaps (each level's
// top is the bottom of the one above), which the whole check needs.
bool effects_checkable(const ForwardGeometry& g);

// The whole check, in two steps so that a caller can time the first and
// weigh reading a file against building (see the main window's sidecars):
// - begin() builds the operator of the whole slab, from the first level's
//   top to the last level's bottom, alone (one level: the cheapest part of
//   the check, and its time bounds what a level of a build costs);
// - time_level() builds the first level alone (part of the check) and
//   times it again: the first build of a size also pays for first touching
//   its working memory, the second runs in kept memory;
// - finish(held) builds what is left of the first and the last level and
//   compares:
//   - those two levels, whole;
//   - row 0 of every level (its values at frequency 0 along y): the
//     transform along x of the sums of the level's cell field down the
//     padded grid's columns, which telescope to four rows of corner values
//     per depth face (PrismLattice::column_sum_terms). Its first value is the
//     sum of the whole field, so one level scaled is seen; the others fall
//     off with the level's depth below the calculation level, so a level of
//     another depth is seen too, two adjacent thin levels swapped included;
//   - the sum of all levels with the operator of the whole slab, which the
//     levels add up to (a level is the transform of the difference of the
//     cell's field between its bottom and top faces, so the sum telescopes),
//     so one changed value is seen;
//   - and every value finite.
//   All within effects_check_tolerance of the largest value compared.
// A caller that gives the file up after begin() has spent one level.
class EffectsChecker
{
public:
    EffectsChecker(const ForwardGeometry& g, int thread_count) : g_(g), threads_(thread_count) {}
    EffectsCheck begin();
    EffectsCheck time_level();
    EffectsCheck finish(const EffectsOperator& held);
    // Seconds the quickest level built alone so far took. A lone level
    // takes the corner values of two depth faces and one transform; a level
    // of a build takes one face (the levels of a build share their faces)
    // and one transform, so at least half of this (in kept memory) and at
    // most all of it.
    double lone_seconds() const { return lone_seconds_; }

private:
    const ForwardGeometry& g_;
    int threads_;
    EffectsOperator first_, last_, slab_;
    bool begun_ = false;
    double lone_seconds_ = 0;
};

// begin() and finish() at once.
EffectsCheck check_effects(const EffectsOperator& held, const ForwardGeometry& g, int thread_count);

// ---------------------------------------------------------------------------
// Slab effects of the layered inversion

// Whether slab effects read from a file are the ones compute_layer_effects
// (engine/layered_inversion.h) gives for these layers, told at about half
// the cost of computing them: as many grids of the model's rows and columns
// as layers, every value finite; the sum of all layers against the one
// known in closed form (a flat first horizon and layers that never cross:
// each level's cell field summed over the padded grid), so a layer scaled is
// seen; layers computed again so that every boundary borders one of them:
// every other layer (the even or the odd ones, whichever is cheaper) and the
// first layer, the only one the first horizon bounds, so a boundary moved or
// another calculation height, level thickness or spacing is seen; and every
// layer that reaches no level of the model zero, so a boundary moved across
// such a layer is seen too. All within effects_check_tolerance of the
// largest value computed.
enum class LayerEffectsCheck { Own, OtherSizes, NotFinite, Differs, NoMemory };
LayerEffectsCheck check_layer_effects(const std::vector<field2D>& held, const ForwardGeometry& g,
                                      const std::vector<field2D>& horizons, double last_bottom,
                                      int thread_count = 1);

// The levels the check above computes, and those of all layers (a build):
// a caller weighs the one against the other.
struct LayerEffectsCost
{
    int check_levels = 0;
    int build_levels = 0;
};
LayerEffectsCost layer_effects_cost(const ForwardGeometry& g, const std::vector<field2D>& horizons,
                                    double last_bottom);
