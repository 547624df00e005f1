/*
 * Computes the field of each layer filled with unit density (its slab effect) and fits one density
 * increment per layer by gradient descent on precomputed normal equations. For each requested
 * layer, layer_level_range picks the model levels. Worker slots compute the indicator-plane and
 * unit-cell spectra of a group of levels, and the products are summed into one complex accumulator
 * in level order, then inverted and cropped to the model nodes. The status wrappers check the
 * geometry and turn allocation failures into a status, so `out` is replaced only when every layer
 * succeeded. For the fit, layer_normal_equations reduces field and effects to G and b, which
 * layer_descent and the decade search in fit_alpha_losses then reuse for every step.
 */
#include "engine/layered_inversion.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/layers.h"
#include "engine/effects_digest.h"
#include "engine/fft.h"
#include "engine/inversion_core.h"
#include "engine/operator_keys.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// trunc(v) clamped to 0 .. n; values that are not numbers give 0.
int clamped_level(double v, int n)
{
    // The negated test also catches NaN, so negative values and NaN both give level 0.
    if (!(v > 0.0))
        return 0;
    if (v >= static_cast<double>(n))
        return n;
    // For positive values truncation equals floor: 3.7 gives 3.
    return static_cast<int>(v);
}

// Smallest value in the grid; the grid must have at least one row and one cell, since it starts
// from h.front().front().
double shallowest(const field2D& h)
{
    double m = h.front().front();
    for (const auto& row : h)
        for (double v : row)
            if (v < m)
                m = v;
    return m;
}

double deepest(const field2D& h)
{
    double m = h.front().front();
    for (const auto& row : h)
        for (double v : row)
            if (v > m)
                m = v;
    return m;
}

// An empty set of effects passes.
bool effects_have_shape(const std::vector<field2D>& effects, std::size_t rows, std::size_t columns)
{
    for (const auto& e : effects)
        if (!grid_has_shape(e, rows, columns))
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slab effects

bool layer_effects_fit(const std::vector<field2D>& effects, int layers, int rows, int columns)
{
    // The count is checked before any grid's shape is looked at.
    if (layers <= 0 || rows <= 0 || columns <= 0 || effects.size() != static_cast<std::size_t>(layers))
        return false;
    return effects_have_shape(effects, static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
}

std::uint64_t layer_effects_key(const ForwardGeometry& g, const HorizonStack& horizon_stack, double last_bottom)
{
    // The inputs a slab-effects file's digest is taken of, so that what the
    // slab effects depend on is listed in one place; 0 stays "none held".
    const EffectsDigest d = layer_effects_digest(g, horizon_stack, last_bottom);
    // The first eight digest bytes in host byte order become the key; an all-zero prefix is mapped
    // to 1 so that 0 keeps its meaning.
    std::uint64_t key = 0;
    std::memcpy(&key, d.bytes.data(), sizeof key);
    return key != 0 ? key : 1;
}

LevelRange layer_level_range(const HorizonStack& horizon_stack, int i, double last_bottom, double z0, double dz,
                             int nz)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    LevelRange r;
    const int count = static_cast<int>(horizons.size());
    // Invalid input gives the empty range first = last = 0.
    if (i < 0 || i >= count || !horizons_are_regular(horizons) || nz <= 0 || !(dz > 0.0))
        return r;
    // The bottom is the deepest point of the next horizon, so the range covers every level the
    // layer reaches anywhere, not just under one node.
    const double lower = i + 1 < count ? deepest(horizons[i + 1]) : last_bottom;
    r.first = clamped_level((shallowest(horizons[i]) - z0) / dz, nz);
    // The +1 makes the bound exclusive past the level holding the bottom: z0 = 0, dz = 100,
    // shallowest top 250, deepest bottom 730, nz = 10 give first = 2, last = trunc(8.3) = 8,
    // levels 2 to 7.
    r.last = clamped_level((lower - z0) / dz + 1.0, nz);
    return r;
}

namespace {

// Working grids of one level: the unit cell's field and spectrum, the
// indicator plane and its spectrum.
struct LevelSlot
{
    // Kernel in double and indicator plane in single precision, both at the padded My x Mx size.
    field2D k_re, k_im;
    vector2D p_re, p_im;
    // The cell's depth faces, sized once: a worker's memory does not depend
    // on when the others make their faces.
    PrismLattice::Face top, bottom;
    // Set by level_spectra; accumulate is skipped for slots left false.
    bool used = false;

    LevelSlot(const PrismLattice& lattice, int rows, int columns)
        : k_re(rows, std::vector<double>(columns, 0.0)), k_im(k_re),
          p_re(rows, std::vector<data_type>(columns, 0.0f)), p_im(p_re)
    {
        lattice.face_begin(0.0, top);
        lattice.face_begin(0.0, bottom);
    }
};

// The spectra of level k of layer i in `slot`; slot.used is false when the
// layer does not reach the level anywhere (its spectrum would be zero).
void level_spectra(const ForwardGeometry& g, const PrismLattice& lattice, const HorizonStack& horizon_stack, int i,
                   int k, double depth, double last_bottom, LevelSlot& slot, int kernel_threads)
{
    // The indicator plane is written at the padded grid's offsets py, px for the level's depth.
    layers::layer_indicator_plane(horizon_stack, depth, slot.p_re, slot.p_im, i, g.ny, g.nx, g.py, g.px, last_bottom);
    slot.used = false;
    // A level counts only if some cell is exactly 1.0f; otherwise the kernel and both FFTs are
    // skipped.
    for (const auto& row : slot.p_re)
        if (std::find(row.begin(), row.end(), 1.0f) != row.end()) {
            slot.used = true;
            break;
        }
    if (!slot.used)
        return;
    // The slot is reused from the previous group, so k_im must be zeroed again before the in-place
    // transform.
    swapped_unit_cell_field(g, lattice, k, slot.top, slot.bottom, slot.k_re, kernel_threads);
    for (auto& row : slot.k_im)
        std::fill(row.begin(), row.end(), 0.0);
    // Both forward transforms are in place; the cell-wise product in accumulate then gives the
    // circular convolution of plane and kernel.
    fft_2d(slot.k_re, slot.k_im, fft_forward);
    fft_2d(slot.p_re, slot.p_im, fft_forward);
}

// a += p * k, the complex product cell by cell, for rows [begin, end).
void accumulate(const LevelSlot& slot, field2D& a_re, field2D& a_im, std::size_t begin, std::size_t end)
{
    for (std::size_t y = begin; y < end; ++y) {
        const float* pr = slot.p_re[y].data();
        const float* pi = slot.p_im[y].data();
        const double* kr = slot.k_re[y].data();
        const double* ki = slot.k_im[y].data();
        double* ar = a_re[y].data();
        double* ai = a_im[y].data();
        const std::size_t n = a_re[y].size();
        // Complex product (r + i im)(kr + i ki), added to the accumulator.
        for (std::size_t x = 0; x < n; ++x) {
            const double r = pr[x], im = pi[x];
            ar[x] += r * kr[x] - im * ki[x];
            ai[x] += r * ki[x] + im * kr[x];
        }
    }
}

}  // namespace

// A negative level count is treated as 0.
int layer_effects_workers(int thread_count, int levels)
{
    return static_cast<int>(split_workers(static_cast<std::size_t>(std::max(0, levels)), thread_count));
}

// Example: Mx = My = 256 and 8 workers give 16 * 65536 accumulator bytes plus 8 * (24 * 65536 + 32
// * 130 * 130) = 17957888 bytes in all.
double layer_effects_work_bytes(int Mx, int My, int levels, int thread_count)
{
    const double cells = double(std::max(0, Mx)) * double(std::max(0, My));
    // Two faces of two doubles per corner, (Mx/2 + 2) x (My/2 + 2) corners
    // (PrismLattice around the padded grid's centre).
    const double faces = 2.0 * 2.0 * 8.0 * (std::max(0, Mx) / 2 + 2) * (std::max(0, My) / 2 + 2);
    // Per cell, 16 bytes are the complex double accumulator; 24 are the double kernel pair plus
    // the float plane pair.
    return 16.0 * cells + layer_effects_workers(thread_count, levels) * (24.0 * cells + faces);
}

bool layers_lie_on(const ForwardGeometry& g, const HorizonStack& horizon_stack)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // The level depths must match nz, since z0 and the step are taken from them.
    return horizons_are_regular(horizons) && horizon_stack.rows() == static_cast<std::size_t>(g.ny)
           && horizon_stack.columns() == static_cast<std::size_t>(g.nx) && g.nz > 0
           && g.depths.size() == static_cast<std::size_t>(g.nz) && g.Mx > 0 && g.My > 0;
}

namespace {

// The slab effects of the layers listed in `which` (in that order) into
// `result`, one grid of g.ny x g.nx each. May throw std::bad_alloc.
void slab_effects_of(const ForwardGeometry& g, const HorizonStack& horizon_stack, double last_bottom,
                     const std::vector<int>& which, std::vector<field2D>& result, int thread_count,
                     const LayerEffectsProgress& progress)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int layers_count = static_cast<int>(horizons.size());
    // Zero or negative thread counts run with one thread.
    const int T = std::max(1, thread_count);
    // A group takes at most one level per worker, and no layer has more
    // levels than the grid.
    const int S = layer_effects_workers(T, g.nz);
    const double z0 = g.depths.front();
    // The level step that turns depths into level indices in layer_level_range.
    const double dz = node_step(g.depths);
    // Every result grid starts at zero; a layer with an empty level range is inverted from a zero
    // accumulator and stays zero.
    result.assign(which.size(), field2D(g.ny, std::vector<double>(g.nx, 0.0)));
    // One accumulator is shared by all levels of a layer, so it is reset at the start of each.
    field2D a_re(g.My, std::vector<double>(g.Mx, 0.0)), a_im = a_re;
    const PrismLattice lattice = unit_cell_lattice(g, g.My, g.Mx);
    // All slots are made before the first layer, so the peak memory is reached at once rather than
    // while workers run.
    std::vector<LevelSlot> slots;
    slots.reserve(S);
    for (int t = 0; t < S; ++t)
        slots.emplace_back(lattice, g.My, g.Mx);

    for (std::size_t w = 0; w < which.size(); ++w) {
        const int i = which[w];
        for (auto& row : a_re)
            std::fill(row.begin(), row.end(), 0.0);
        for (auto& row : a_im)
            std::fill(row.begin(), row.end(), 0.0);
        const LevelRange range = layer_level_range(horizon_stack, i, last_bottom, z0, dz, g.nz);
        // Groups of one level per worker; the spectra are summed in level
        // order, so the result does not depend on the thread count.
        for (int k0 = range.first; k0 < range.last; k0 += S) {
            // The last group of a layer may hold fewer than S levels.
            const int n = std::min(S, range.last - k0);
            if (progress)
                progress(i, layers_count, k0);
            // A short group (the end of a layer) gives each level's
            // kernel the idle workers.
            const int kernel_threads = std::max(1, T / n);
            // Slot b belongs to position b of the group, so each worker writes only its own slot.
            run_split(static_cast<std::size_t>(n), n, [&](std::size_t begin, std::size_t end) {
                for (std::size_t b = begin; b < end; ++b) {
                    const int k = k0 + static_cast<int>(b);
                    level_spectra(g, lattice, horizon_stack, i, k, z0 + static_cast<double>(k) * dz, last_bottom,
                                  slots[b], kernel_threads);
                }
            });
            // Rows over the workers, levels in order within each row.
            run_split(a_re.size(), T, [&](std::size_t begin, std::size_t end) {
                // This pass starts only after every slot of the group is ready; each worker owns a
                // band of rows, and within a row levels are added in ascending order.
                for (int b = 0; b < n; ++b)
                    if (slots[b].used)
                        accumulate(slots[b], a_re, a_im, begin, end);
            });
        }
        // The model nodes sit at offset (py, px) in the padded grid, so the crop reads there after
        // the inverse transform.
        fft_2d(a_re, a_im, fft_inverse);
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
                result[w][y][x] = a_re[y + g.py][x + g.px];
    }
}

}  // namespace

namespace {

// The slab effects of the layers `which` into `out`, which keeps what it
// held unless they are all computed.
LayerEffectsStatus slab_effects_into(const ForwardGeometry& g, const HorizonStack& horizon_stack,
                                     double last_bottom, const std::vector<int>& which, std::vector<field2D>& out,
                                     int thread_count, const LayerEffectsProgress& progress)
{
    try {
        std::vector<field2D> result;
        slab_effects_of(g, horizon_stack, last_bottom, which, result, thread_count, progress);
        // `out` is assigned only after every layer finished, so a throw leaves it unchanged.
        out = std::move(result);
    } catch (const std::bad_alloc&) {
        return LayerEffectsStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return LayerEffectsStatus::OutOfMemory;
    }
    return LayerEffectsStatus::Completed;
}

}  // namespace

LayerEffectsStatus compute_layer_effects_of(const ForwardGeometry& g, const HorizonStack& horizon_stack,
                                            double last_bottom, const std::vector<int>& which,
                                            std::vector<field2D>& out, int thread_count)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (!layers_lie_on(g, horizon_stack))
        return LayerEffectsStatus::Mismatch;
    // Every index is checked before any work; a repeated index is computed again and gives a
    // repeated grid.
    for (int i : which)
        if (i < 0 || i >= static_cast<int>(horizons.size()))
            return LayerEffectsStatus::Mismatch;
    // No progress callback is used here.
    return slab_effects_into(g, horizon_stack, last_bottom, which, out, thread_count, LayerEffectsProgress());
}

LayerEffectsStatus compute_layer_effects(const ForwardGeometry& g, const HorizonStack& horizon_stack,
                                         double last_bottom, std::vector<field2D>& out, int thread_count,
                                         const LayerEffectsProgress& progress)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (!layers_lie_on(g, horizon_stack))
        return LayerEffectsStatus::Mismatch;
    // Indices 0 to Nh - 1 in order, so out[i] is layer i.
    std::vector<int> all(horizons.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    return slab_effects_into(g, horizon_stack, last_bottom, all, out, thread_count, progress);
}

// ---------------------------------------------------------------------------
// Descent

namespace {

// The nodes a mask marks, row by row: found once, then every grid of the fit
// is filled at them alone, without a test per node.
std::vector<std::pair<std::size_t, std::size_t>> marked_nodes(const node_mask& blanks)
{
    // Positions in row-major order; ragged mask rows are followed as they are.
    std::vector<std::pair<std::size_t, std::size_t>> nodes;
    for (std::size_t i = 0; i < blanks.size(); ++i)
        for (std::size_t j = 0; j < blanks[i].size(); ++j)
            if (blanks[i][j])
                nodes.emplace_back(i, j);
    return nodes;
}

// `mean` at `nodes` of `grid` (those it has), unless it is not a number.
void fill_at(field2D& grid, const std::vector<std::pair<std::size_t, std::size_t>>& nodes, double mean)
{
    // A non-finite mean leaves the grid unchanged.
    if (!std::isfinite(mean))
        return;
    for (const auto& [i, j] : nodes)
        if (i < grid.size() && j < grid[i].size())
            grid[i][j] = mean;
}

}  // namespace

void fill_blanks_with_data_mean(field2D& grid, const node_mask& blanks)
{
    // An empty mask leaves the grid as it is.
    if (!blanks.empty())
        fill_at(grid, marked_nodes(blanks), data_mean(grid, blanks));
}

LayerFitInputs layer_fit_inputs(const field2D& observed, field2D residual, const std::vector<field2D>& effects,
                                const node_mask& blanks)
{
    LayerFitInputs in;
    in.filled = !blanks.empty();
    in.search_field = observed;
    in.residual = std::move(residual);
    // Without blanks filled_effects stays empty and effects() hands back the stored set.
    if (!in.filled)
        return in;
    // The means of every grid in one pass, taken before any is filled.
    std::vector<const field2D*> grids{&observed, &in.residual};
    for (const field2D& e : effects)
        grids.push_back(&e);
    const std::vector<double> means = data_means(grids, blanks);
    const auto nodes = marked_nodes(blanks);
    // Each grid is filled with its own data mean, so its mean-free sums ignore the blank nodes.
    fill_at(in.search_field, nodes, means[0]);
    fill_at(in.residual, nodes, means[1]);
    in.filled_effects = effects;
    for (std::size_t i = 0; i < effects.size(); ++i)
        fill_at(in.filled_effects[i], nodes, means[2 + i]);
    return in;
}

void layer_prediction(const std::vector<double>& d, const std::vector<field2D>& effects, field2D& p)
{
    // With no effects `p` is left as it was.
    if (effects.empty())
        return;
    const std::size_t rows = effects.front().size();
    const std::size_t columns = rows ? effects.front().front().size() : 0;
    p.assign(rows, std::vector<double>(columns, 0.0));
    // Surplus increments or effects are ignored; an effect of another shape adds nothing.
    const std::size_t n = std::min(d.size(), effects.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!grid_has_shape(effects[i], rows, columns))
            continue;
        const double di = d[i];
        for (std::size_t y = 0; y < rows; ++y) {
            const double* e = effects[i][y].data();
            double* out = p[y].data();
            for (std::size_t x = 0; x < columns; ++x)
                out[x] += di * e[x];
        }
    }
}

double layer_fit_loss(const std::vector<double>& d, const field2D& field, const std::vector<field2D>& effects)
{
    // An empty field gives loss 0.
    if (field.empty() || field.front().empty())
        return 0.0;
    const std::size_t rows = field.size(), columns = field.front().size();
    field2D p;
    // On a shape mismatch the prediction is zero and the loss is the field's sum of squares about
    // its mean.
    if (!effects.empty() && effects_have_shape(effects, rows, columns))
        layer_prediction(d, effects, p);
    else
        p.assign(rows, std::vector<double>(columns, 0.0));
    const double fm = inversion_core::mean_of(field);
    const double pm = inversion_core::mean_of(p);
    double loss = 0.0;
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < columns && x < field[y].size(); ++x) {
            const double v = (field[y][x] - fm) - (p[y][x] - pm);
            loss += v * v;
        }
    return loss;
}

LayerNormalEquations layer_normal_equations(const field2D& field, const std::vector<field2D>& effects)
{
    LayerNormalEquations eq;
    const std::size_t L = effects.size();
    // G and b are sized and zeroed even when the result is invalid.
    eq.gram.assign(L, std::vector<double>(L, 0.0));
    eq.rhs.assign(L, 0.0);
    if (field.empty() || field.front().empty())
        return eq;
    const std::size_t rows = field.size(), columns = field.front().size();
    if (!grid_has_shape(field, rows, columns) || !effects_have_shape(effects, rows, columns))
        return eq;

    std::vector<double> means(L);
    for (std::size_t i = 0; i < L; ++i)
        means[i] = inversion_core::mean_of(effects[i]);
    const double fm = inversion_core::mean_of(field);
    std::vector<double> e(L);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < columns; ++x) {
            const double f = field[y][x] - fm;
            for (std::size_t i = 0; i < L; ++i)
                e[i] = effects[i][y][x] - means[i];
            for (std::size_t i = 0; i < L; ++i) {
                const double ei = e[i];
                eq.rhs[i] += ei * f;
                double* gi = eq.gram[i].data();
                // Only the upper triangle is summed per cell; the lower is mirrored after the
                // pass.
                for (std::size_t j = i; j < L; ++j)
                    gi[j] += ei * e[j];
            }
        }
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = 0; j < i; ++j)
            eq.gram[i][j] = eq.gram[j][i];
    // Set only after both shape checks passed.
    eq.valid = true;
    return eq;
}

int layer_descent(std::vector<double>& d, const LayerNormalEquations& eq, const std::vector<double>& alpha, int steps,
                  const std::function<bool(int)>& before_step)
{
    const std::size_t L = eq.rhs.size();
    // Nothing happens on invalid equations or a size mismatch; alpha may be longer than L.
    if (!eq.valid || d.size() != L || alpha.size() < L)
        return 0;
    std::vector<double> gradient(L);
    for (int s = 0; s < steps; ++s) {
        // A false answer stops before step s, and s steps have been made.
        if (before_step && !before_step(s))
            return s;
        for (std::size_t i = 0; i < L; ++i) {
            const double* gi = eq.gram[i].data();
            double g = 0.0;
            for (std::size_t j = 0; j < L; ++j)
                g += gi[j] * d[j];
            // The whole gradient is taken before any increment moves, so every component of a step
            // sees the same d.
            gradient[i] = g - eq.rhs[i];
        }
        for (std::size_t i = 0; i < L; ++i)
            d[i] -= alpha[i] * gradient[i];
    }
    // A negative step count reports 0 steps.
    return steps > 0 ? steps : 0;
}

namespace {

// One trial: 100 * hundreds steps from zero increments, then the loss.
double trial_loss(std::size_t layers, const LayerNormalEquations& eq, const field2D& field,
                  const std::vector<field2D>& effects, const std::vector<double>& alpha, int hundreds,
                  const LayerStepHook& each_step)
{
    // Starting from zero makes each trial independent of the caller's increments.
    std::vector<double> d(layers, 0.0);
    const int steps = 100 * std::max(0, hundreds);
    if (steps > 0)
        layer_descent(d, eq, alpha, steps, [&each_step](int) {
            if (each_step)
                each_step();
            return true;
        });
    return layer_fit_loss(d, field, effects);
}

}  // namespace

double run_layer_fit_iterations(std::vector<double> d, std::vector<std::vector<double>>& field,
                                std::vector<std::vector<std::vector<double>>>& effects, std::vector<double>& alpha,
                                int hundreds, const LayerStepHook& each_step)
{
    // d is taken by value and only its size is used.
    const LayerNormalEquations eq = layer_normal_equations(field, effects);
    return trial_loss(d.size(), eq, field, effects, alpha, hundreds, each_step);
}

bool fit_alpha_losses(std::vector<double> d, std::vector<std::vector<double>>& field,
                      std::vector<std::vector<std::vector<double>>>& effects, std::vector<double>& alpha,
                      const LayerStepHook& each_step, int max_trials)
{
    const LayerNormalEquations eq = layer_normal_equations(field, effects);
    if (!eq.valid || d.size() != effects.size() || alpha.size() != effects.size())
        return false;
    // Kept so a failed search can restore the weights.
    const std::vector<double> start = alpha;
    // alpha is captured by reference, so each trial runs with the currently scaled weights.
    auto loss = [&](int hundreds) { return trial_loss(d.size(), eq, field, effects, alpha, hundreds, each_step); };
    auto scale = [&alpha](double f) {
        for (double& a : alpha)
            a *= f;
    };

    // With zero increments the prediction is zero, so l0 is the field's sum of squares about its
    // mean.
    const double l0 = loss(0);
    // 30 hundreds are 3000 steps.
    double l = loss(30);
    int changes = 0;
    if (!std::isnan(l) && l < l0) {
        do {
            // The counter is shared by both directions; exceeding max_trials restores the starting
            // weights.
            if (++changes > max_trials) {
                alpha = start;
                return false;
            }
            // Example: from 1e-6, if 3000 steps stay below l0 at 1e-6 and 1e-5 but not at 1e-4,
            // the loop ends at 1e-4 and the final scaling gives 8e-6.
            scale(10.0);
            l = loss(30);
        } while (!std::isnan(l) && l < l0);
    } else {
        // A loss equal to l0 ends this loop.
        while (std::isnan(l) || l > l0) {
            if (++changes > max_trials) {
                alpha = start;
                return false;
            }
            scale(0.1);
            l = loss(30);
        }
    }
    // Applied on both paths.
    scale(0.08);
    return true;
}

bool increments_finite(const std::vector<double>& d)
{
    // NaN and infinities both fail.
    for (double v : d)
        if (!std::isfinite(v))
            return false;
    return true;
}
