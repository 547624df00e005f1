// The spectral core of the forward routines (engine/forward_spectral.cpp),
// shared by the geometry (engine/forward_geometry.cpp) and the drivers
// (engine/forward.cpp). Not part of the engine's interface.
#pragma once

#include "common/grid_geometry.h"
#include "engine/forward.h"

namespace forward_core {

inline bool keep_going(const ForwardProgress& progress, int done, int total)
{
    return !progress || progress(done, total);
}

template <typename Cell>
bool level_has_shape(const std::vector<std::vector<Cell>>& level, int ny, int nx)
{
    return grid_has_shape(level, static_cast<std::size_t>(ny), static_cast<std::size_t>(nx));
}

// The sums of the half spectra emptied: a block per range of columns of the
// column pass, each allocated and zeroed by the worker that adds to it.
void zero_sums(const ForwardGeometry& g, int threads);

// Levels k and k + 1 (when below nz) of den_grid summed with the stored
// operator's half rows: level spectra in float, products formed in float,
// summed in double.
void sum_pair_with_operator(const ForwardGeometry& g, const EffectsOperator& effects, const vector3D& den_grid,
                            int k, int threads);

// Every level of den_grid summed with its unit cell's kernel, the kernels
// computed a pair at a time in double (storage off). A stop (keep_going
// false before a pair) returns Stopped.
ForwardStatus sum_with_kernels(const ForwardGeometry& g, const vector3D& den_grid, int threads,
                               const ForwardProgress& progress);

// `effects` emptied and shaped for the geometry, its levels allocated by the
// workers (first touching that much memory costs as much as a level's
// arithmetic).
void shape_operator(const ForwardGeometry& g, EffectsOperator& effects, int threads);

// Builds the operator into `effects` (already shaped) a pair of levels at a
// time; with a density grid (sum_levels) the pair's level spectra are summed
// with it on the way, as the reuse of a stored operator sums them (in
// float, products in float summed in double, levels in order), so that a
// field does not depend on whether its operator was built by the run, kept
// from an earlier one or read from a file. A stop (keep_going false before
// a pair) returns Stopped.
ForwardStatus build_operator(const ForwardGeometry& g, EffectsOperator& effects, int threads,
                             const ForwardProgress& progress, bool test_first, const vector3D* sum_levels);

// build_effects without noting its time among the rates a run weighs a
// stored operator with (engine/operator_rates.h): for levels built alone,
// which cost more a cell than a build's levels do.
ForwardStatus build_effects_unnoted(const ForwardGeometry& g, EffectsOperator& effects, int threads);

// The inverse transform of the summed half spectrum (the spectrum of a real
// field), cut to the model's nodes, into result (ny x nx).
void finish(const ForwardGeometry& g, int threads, field2D& result);

} // namespace forward_core
