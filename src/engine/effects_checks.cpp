#include "engine/effects_checks.h"

#include "common/grid_geometry.h"
#include "engine/fft.h"
#include "engine/layered_inversion.h"
#include "engine/parallel.h"
#include "engine/prism.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Forward operators

bool effects_checkable(const ForwardGeometry& g)
{
    if (g.nz <= 0 || g.depths.size() != static_cast<std::size_t>(g.nz) || !(g.dz > 0))
        return false;
    // A gap of 1e-5 of a level moves the sum of the levels by far less than
    // the check's tolerance.
    for (int k = 0; k + 1 < g.nz; ++k)
        if (!(std::fabs(g.depths[std::size_t(k) + 1] - (g.depths[std::size_t(k)] + g.dz)) <= 1e-5 * g.dz))
            return false;
    return true;
}

namespace {

// The held level (quarter) against one built, relative to the built one's
// largest value.
bool level_agrees(const std::vector<float>& held, const std::vector<float>& built)
{
    if (held.size() != built.size())
        return false;
    EffectsAgreement agreement;
    agreement.add(held.data(), built.data(), built.size());
    return agreement.within(effects_check_tolerance);
}

// One level of the geometry's padded grid from depth `top`, `thickness`
// thick, alone, into `out`, timed in `seconds`.
EffectsCheck build_lone_level(const ForwardGeometry& g, double top, double thickness, int threads,
                              EffectsOperator& out, double& seconds)
{
    ForwardGeometry lone = g;
    lone.nz = 1;
    lone.depths = {top};
    lone.dz = static_cast<float>(thickness);
    const auto start = std::chrono::steady_clock::now();
    const ForwardStatus st = build_effects(lone, out, threads);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (st == ForwardStatus::OutOfMemory)
        return EffectsCheck::NoMemory;
    return st == ForwardStatus::Completed ? EffectsCheck::Own : EffectsCheck::NotCheckable;
}

// Row 0 of every held level against its closed form: the transform along x
// of the level's cell field summed down the columns of the padded grid (the
// faces of adjacent levels shared). Throws std::bad_alloc.
EffectsCheck first_rows_agree(const EffectsOperator& held, const ForwardGeometry& g, int threads)
{
    const PrismLattice lattice = unit_cell_lattice(g, g.My, g.Mx);
    // The depth faces in order, a face shared by a level's bottom and the
    // next level's top when their depths are equal.
    std::vector<double> zs;
    std::vector<std::size_t> top(std::size_t(g.nz)), bottom(std::size_t(g.nz));
    for (int k = 0; k < g.nz; ++k) {
        const double z0 = g.depths[std::size_t(k)], z1 = z0 + g.dz;
        if (zs.empty() || zs.back() != z0)
            zs.push_back(z0);
        top[std::size_t(k)] = zs.size() - 1;
        zs.push_back(z1);
        bottom[std::size_t(k)] = zs.size() - 1;
    }
    std::vector<std::vector<double>> terms(zs.size());
    std::atomic<bool> lattice_holds{true};
    run_split(zs.size(), threads, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i)
            if (!lattice.column_sum_terms(zs[i], true, terms[i]))
                lattice_holds.store(false, std::memory_order_relaxed);
    });
    if (!lattice_holds.load())
        return EffectsCheck::NotCheckable;
    const int Mx = g.Mx, qc = held.quarter_columns();
    std::atomic<bool> agree{true};
    run_split(std::size_t(g.nz), threads, [&](std::size_t k0, std::size_t k1) {
        std::vector<double> sums, re(static_cast<std::size_t>(Mx)), im(static_cast<std::size_t>(Mx));
        for (std::size_t k = k0; k < k1 && agree.load(std::memory_order_relaxed); ++k) {
            PrismLattice::column_sums(terms[top[k]], terms[bottom[k]], 1.0, sums);
            // The sums at the nodes of the swapped grid: column j lies
            // min(j, Mx - j) columns from the cell.
            for (int j = 0; j < Mx; ++j) {
                const std::size_t m = std::size_t(std::min(j, Mx - j));
                re[std::size_t(j)] = m < sums.size() ? sums[m] : std::numeric_limits<double>::quiet_NaN();
                im[std::size_t(j)] = 0.0;
            }
            fft_radix2(re, im);
            EffectsAgreement agreement;
            agreement.add(held.quarter_row(int(k), 0), re.data(), std::size_t(qc));
            if (!agreement.within(effects_check_tolerance))
                agree.store(false, std::memory_order_relaxed);
        }
    });
    return agree.load() ? EffectsCheck::Own : EffectsCheck::Differs;
}

}  // namespace

EffectsCheck EffectsChecker::begin()
{
    begun_ = true;
    if (!effects_checkable(g_))
        return EffectsCheck::NotCheckable;
    // The sum of the levels is the operator of the whole slab, from the first
    // level's top to the last level's bottom.
    const double top = g_.depths.front();
    return build_lone_level(g_, top, g_.depths.back() + double(g_.dz) - top, threads_, slab_, lone_seconds_);
}

EffectsCheck EffectsChecker::time_level()
{
    if (!first_.empty())
        return EffectsCheck::Own;
    double seconds = 0;
    const EffectsCheck st = build_lone_level(g_, g_.depths.front(), g_.dz, threads_, first_, seconds);
    lone_seconds_ = std::min(lone_seconds_, seconds);
    return st;
}

EffectsCheck EffectsChecker::finish(const EffectsOperator& held)
{
    const ForwardGeometry& g = g_;
    if (held.levels() != g.nz || held.rows != g.My || held.columns != g.Mx)
        return EffectsCheck::OtherSizes;
    const std::size_t size = static_cast<std::size_t>(held.quarter_rows()) * held.quarter_columns();
    for (const auto& level : held.quarter)
        if (level.size() != size)
            return EffectsCheck::OtherSizes;
    if (!begun_) {
        const EffectsCheck started = begin();
        if (started != EffectsCheck::Own)
            return started;
    }
    if (const EffectsCheck built = time_level(); built != EffectsCheck::Own)
        return built;
    if (g.nz > 1 && last_.empty()) {
        double seconds = 0;
        const EffectsCheck built =
            build_lone_level(g, g.depths.back(), g.dz, threads_, last_, seconds);
        if (built != EffectsCheck::Own)
            return built;
    }
    const EffectsOperator& last = g.nz > 1 ? last_ : first_;
    if (first_.levels() != 1 || first_.quarter.front().size() != size || last.levels() != 1
        || last.quarter.front().size() != size)
        return EffectsCheck::NotCheckable;
    const int T = std::max(1, threads_);
    try {
        // The sum of all levels, every value finite: columns of the quarter
        // over the workers, levels in order.
        std::vector<double> sum(size, 0.0);
        std::atomic<bool> finite{true};
        run_split(size, T, [&](std::size_t i0, std::size_t i1) {
            bool ok = true;
            for (const auto& level : held.quarter) {
                const float* v = level.data();
                for (std::size_t i = i0; i < i1; ++i) {
                    ok = ok && std::isfinite(v[i]);
                    sum[i] += double(v[i]);
                }
            }
            if (!ok)
                finite.store(false, std::memory_order_relaxed);
        });
        if (!finite.load())
            return EffectsCheck::NotFinite;
        // The first and the last level as built.
        if (!level_agrees(held.quarter.front(), first_.quarter.front())
            || !level_agrees(held.quarter.back(), last.quarter.front()))
            return EffectsCheck::Differs;
        // Row 0 of every level in closed form.
        if (const EffectsCheck rows = first_rows_agree(held, g, T); rows != EffectsCheck::Own)
            return rows;
        // The sum of the levels: the operator of the whole slab.
        if (slab_.levels() != 1 || slab_.quarter.front().size() != size)
            return EffectsCheck::NotCheckable;
        EffectsAgreement agreement;
        agreement.add(sum.data(), slab_.quarter.front().data(), size);
        if (!agreement.within(effects_check_tolerance))
            return EffectsCheck::Differs;
    } catch (const std::bad_alloc&) {
        return EffectsCheck::NoMemory;
    }
    return EffectsCheck::Own;
}

EffectsCheck check_effects(const EffectsOperator& held, const ForwardGeometry& g, int thread_count)
{
    EffectsChecker checker(g, thread_count);
    return checker.finish(held);
}

// ---------------------------------------------------------------------------
// Slab effects

namespace {

// The layers the check computes again: every other layer, the even or the
// odd ones, and the first layer, whichever set reaches fewer levels. Every
// boundary between two layers borders one of them, and the first horizon
// bounds the first layer alone. Layers that reach no level are not among
// them (their effects are zeros). `empty` (optional) takes those layers.
std::vector<int> checked_layers(const ForwardGeometry& g, const std::vector<field2D>& horizons, double last_bottom,
                                int* levels = nullptr, int* all = nullptr, std::vector<int>* empty = nullptr)
{
    const double z0 = g.depths.front(), dz = node_step(g.depths);
    std::vector<int> set[2];
    int count[2] = {0, 0}, total = 0, first = 0;
    if (empty)
        empty->clear();
    for (int i = 0; i < static_cast<int>(horizons.size()); ++i) {
        const LevelRange r = layer_level_range(horizons, i, last_bottom, z0, dz, g.nz);
        const int n = std::max(0, r.last - r.first);
        total += n;
        if (n > 0) {
            set[i % 2].push_back(i);
            count[i % 2] += n;
        } else if (empty) {
            empty->push_back(i);
        }
        if (i == 0)
            first = n;
    }
    // The odd layers need the first one beside them.
    if (first > 0) {
        set[1].insert(set[1].begin(), 0);
        count[1] += first;
    }
    const int pick = !set[0].empty() && (set[1].empty() || count[0] <= count[1]) ? 0 : 1;
    if (levels)
        *levels = count[pick];
    if (all)
        *all = total;
    return set[pick];
}

// The sum of all layers' effects when it is known without computing them:
// a flat first horizon, horizons that never cross and end above the last
// layer's bottom make the layers fill every level between the first
// horizon and that bottom, across the whole padded grid, so the sum is the
// same at every node: the levels' cell fields summed over the grid
// (PrismLattice::field_sum). Not a number otherwise.
double layers_sum(const ForwardGeometry& g, const std::vector<field2D>& horizons, double last_bottom)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double top = horizons.front().front().front();
    for (const auto& row : horizons.front())
        for (double v : row)
            if (v != top)
                return nan;
    for (std::size_t h = 0; h < horizons.size(); ++h) {
        const field2D& upper = horizons[h];
        for (std::size_t r = 0; r < upper.size(); ++r)
            for (std::size_t c = 0; c < upper[r].size(); ++c) {
                const double lower = h + 1 < horizons.size() ? horizons[h + 1][r][c] : last_bottom;
                if (!(upper[r][c] <= lower))
                    return nan;
            }
    }
    const PrismLattice lattice = unit_cell_lattice(g, g.My, g.Mx);
    const double z0 = g.depths.front(), dz = node_step(g.depths);
    double sum = 0;
    for (int k = 0; k < g.nz; ++k) {
        const double z = z0 + static_cast<double>(k) * dz;  // as the layers' indicators take it
        if (top <= z && z < last_bottom)
            sum += lattice.field_sum(g.depths[std::size_t(k)], g.depths[std::size_t(k)] + g.dz, 1.0, true);
    }
    return sum;
}

}  // namespace

LayerEffectsCost layer_effects_cost(const ForwardGeometry& g, const std::vector<field2D>& horizons,
                                    double last_bottom)
{
    LayerEffectsCost cost;
    if (layers_lie_on(g, horizons))
        checked_layers(g, horizons, last_bottom, &cost.check_levels, &cost.build_levels);
    return cost;
}

LayerEffectsCheck check_layer_effects(const std::vector<field2D>& held, const ForwardGeometry& g,
                                      const std::vector<field2D>& horizons, double last_bottom, int thread_count)
{
    if (!layers_lie_on(g, horizons) || !layer_effects_fit(held, static_cast<int>(horizons.size()), g.ny, g.nx))
        return LayerEffectsCheck::OtherSizes;
    for (const field2D& layer : held)
        for (const auto& row : layer)
            for (double v : row)
                if (!std::isfinite(v))
                    return LayerEffectsCheck::NotFinite;
    try {
        // The sum of the layers, where it is known.
        const double expected = layers_sum(g, horizons, last_bottom);
        if (std::isfinite(expected)) {
            for (int y = 0; y < g.ny; ++y)
                for (int x = 0; x < g.nx; ++x) {
                    double sum = 0;
                    for (const field2D& layer : held)
                        sum += layer[std::size_t(y)][std::size_t(x)];
                    if (!(std::fabs(sum - expected) <= effects_check_tolerance * std::fabs(expected)))
                        return LayerEffectsCheck::Differs;
                }
        }
        std::vector<int> empty;
        const std::vector<int> which = checked_layers(g, horizons, last_bottom, nullptr, nullptr, &empty);
        std::vector<field2D> own;
        if (!which.empty()) {
            const LayerEffectsStatus st = compute_layer_effects_of(g, horizons, last_bottom, which, own, thread_count);
            if (st == LayerEffectsStatus::OutOfMemory)
                return LayerEffectsCheck::NoMemory;
            if (st != LayerEffectsStatus::Completed || own.size() != which.size())
                return LayerEffectsCheck::OtherSizes;
        }
        double largest = 0;
        for (std::size_t w = 0; w < which.size(); ++w) {
            EffectsAgreement agreement;
            for (std::size_t y = 0; y < own[w].size(); ++y)
                agreement.add(held[std::size_t(which[w])][y].data(), own[w][y].data(), own[w][y].size());
            if (!agreement.within(effects_check_tolerance))
                return LayerEffectsCheck::Differs;
            largest = std::max(largest, agreement.largest);
        }
        // A layer that reaches no level has no effect: zeros, within the
        // tolerance of the largest effect computed (exactly when none is).
        for (int i : empty)
            for (const auto& row : held[std::size_t(i)])
                for (double v : row)
                    if (!(std::fabs(v) <= effects_check_tolerance * largest))
                        return LayerEffectsCheck::Differs;
    } catch (const std::bad_alloc&) {
        return LayerEffectsCheck::NoMemory;
    } catch (const std::length_error&) {
        return LayerEffectsCheck::NoMemory;
    }
    return LayerEffectsCheck::Own;
}
