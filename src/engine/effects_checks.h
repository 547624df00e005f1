#pragma once
// The checks of stored effects read from files that do not say which model
// they were computed for: files without the trailer this program writes
// (formats/effects_trailer.h), written by an earlier version or by another
// program in the same layout. A file with a trailer is known by the digest
// of its model (engine/effects_digest.h) and is not checked.
//
// A check cheap enough to be worth running looks at part of the values and
// at sums of the rest, so it cannot see every change: what each check sees
// and what it cannot is told below. Every check compares within
// effects_check_tolerance (engine/effects_operator.h); the shape checks the
// codecs make on their own are in engine/effects_operator_checks.h.
#include "common/horizon_stack.h"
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
//     another depth is seen in that row;
//   - the sum of all levels with the operator of the whole slab, which the
//     levels add up to (a level is the transform of the difference of the
//     cell's field between its bottom and top faces, so the sum telescopes);
//   - and every value finite.
//   All within effects_check_tolerance of the largest value compared.
// What it cannot see: the rows other than row 0 of the levels between the
// first and the last are seen only through the sum of the levels, and only
// where they move it by more than the tolerance of the slab's largest value.
// A single value changed by hand in such a row by less than that, values
// moved or swapped between levels so that the sum stays (the other rows of
// two levels swapped), or a level's other rows replaced by nearly equal ones
// (its neighbour's, or scaled by a few per cent) are taken.
// A caller that gives the file up after begin() has spent one level.
class EffectsChecker
{
public:
    EffectsChecker(const ForwardGeometry& g, int thread_count) : g_(g), threads_(thread_count) {}
    EffectsCheck begin();
    EffectsCheck finish(const EffectsOperator& held);

private:
    EffectsCheck build_first_level();

    const ForwardGeometry& g_;
    int threads_;
    EffectsOperator first_, last_, slab_;
    bool begun_ = false;
};

// begin() and finish() at once.
EffectsCheck check_effects(const EffectsOperator& held, const ForwardGeometry& g, int thread_count);

// ---------------------------------------------------------------------------
// Slab effects of the layered inversion

// Whether slab effects read from a file are the ones compute_layer_effects
// (engine/layered_inversion.h) gives for these layers, told at most half the
// cost of computing them (layer_effects_cost). It sees:
// - as many grids of the model's rows and columns as layers, every value
//   finite;
// - the sum of all layers at every node, against the sum computed for the
//   stack of layers as a whole: at a level where every node lies in as many
//   layers, the level's cell field summed over the padded grid; at any other
//   level (under a stepped first horizon, where horizons cross) one
//   transform of the level's plane of layer counts. So a layer scaled, or a
//   value changed by more than the tolerance of the sum's largest value, is
//   seen, also in a layer not computed again;
// - the layers that hold cells computed again every other one (the first,
//   third, ... or the second, fourth, ..., whichever holds fewer levels;
//   layers that hold no cell skipped), so every boundary between two layers
//   that hold cells borders a layer computed again: a boundary moved, also
//   together with a layer of no thickness beside it, or another calculation
//   height, level thickness or spacing is seen;
// - every layer that holds no cell zero.
// All within effects_check_tolerance of the largest value computed.
// What it cannot see: changes in the layers not computed again that offset
// each other in the sum (a value moved from one such layer to another), or
// that move the sum by less than the tolerance of its largest value (a
// single value changed by hand by that little).
enum class LayerEffectsCheck { Own, OtherSizes, NotFinite, Differs, NoMemory };
LayerEffectsCheck check_layer_effects(const std::vector<field2D>& held, const ForwardGeometry& g,
                                      const HorizonStack& horizons, double last_bottom,
                                      int thread_count = 1);

// The levels the check above transforms (the layers it computes again and
// the uneven levels of the sum), and those of all layers (a build): a
// caller weighs the one against the other before reading the file.
struct LayerEffectsCost
{
    int check_levels = 0;
    int build_levels = 0;
};
LayerEffectsCost layer_effects_cost(const ForwardGeometry& g, const HorizonStack& horizons,
                                    double last_bottom);
