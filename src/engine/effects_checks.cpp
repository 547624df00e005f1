#include "engine/effects_checks.h"

#include "common/grid_geometry.h"
#include "engine/fft.h"
#include "engine/forward_core.h"
#include "engine/layered_inversion.h"
#include "engine/parallel.h"
#include "engine/prism.h"

#include <algorithm>
#include <atomic>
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
// thick, alone, into `out`.
EffectsCheck build_lone_level(const ForwardGeometry& g, double top, double thickness, int threads,
                              EffectsOperator& out)
{
    ForwardGeometry lone = g;
    lone.nz = 1;
    lone.depths = {top};
    lone.dz = static_cast<float>(thickness);
    const ForwardStatus st = forward_core::build_effects_unnoted(lone, out, threads);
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
    return build_lone_level(g_, top, g_.depths.back() + double(g_.dz) - top, threads_, slab_);
}

EffectsCheck EffectsChecker::build_first_level()
{
    if (!first_.empty())
        return EffectsCheck::Own;
    return build_lone_level(g_, g_.depths.front(), g_.dz, threads_, first_);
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
    if (const EffectsCheck built = build_first_level(); built != EffectsCheck::Own)
        return built;
    if (g.nz > 1 && last_.empty()) {
        const EffectsCheck built = build_lone_level(g, g.depths.back(), g.dz, threads_, last_);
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

// Where the layers hold cells. A layer holds the cell of node (r, c) at
// level k when k lies among its levels (layer_level_range) and the level's
// depth z0 + k dz lies at or below the layer's top horizon and above its
// bottom (the next horizon, or the last layer's bottom): the rule of the
// layers' indicator planes (layers::layer_indicator_plane).
struct LayerCells
{
    std::vector<LevelRange> ranges;  // per layer
    std::vector<int> levels;         // per layer: levels at which it holds a cell somewhere
    std::vector<char> even;          // per level: every node lies in as many layers
    std::vector<int> count;          // per level: that number, where even
    double z0 = 0, dz = 0;
};

// The first level of [lo, hi) whose depth is at or below `h` (hi when none).
int first_level_below(double h, double z0, double dz, int lo, int hi)
{
    if (lo >= hi || h <= z0 + double(lo) * dz)
        return lo;
    if (!(h <= z0 + double(hi - 1) * dz))
        return hi;
    int k = int(std::clamp(std::ceil((h - z0) / dz), double(lo), double(hi - 1)));
    while (k > lo && z0 + double(k - 1) * dz >= h)
        --k;
    while (k < hi && z0 + double(k) * dz < h)
        ++k;
    return k;
}

LayerCells layer_cells(const ForwardGeometry& g, const HorizonStack& horizon_stack, double last_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    LayerCells cells;
    const int L = static_cast<int>(horizons.size()), nz = g.nz;
    cells.z0 = g.depths.front();
    cells.dz = node_step(g.depths);
    for (int i = 0; i < L; ++i)
        cells.ranges.push_back(layer_level_range(horizon_stack, i, last_bottom, cells.z0, cells.dz, nz));
    // Per layer, levels at which some node starts or stops lying in it; per
    // level, the fewest and most layers a node lies in.
    std::vector<std::vector<int>> used(std::size_t(L), std::vector<int>(std::size_t(nz) + 1, 0));
    std::vector<int> fewest(std::size_t(nz), std::numeric_limits<int>::max()), most(std::size_t(nz), 0);
    std::vector<int> at(std::size_t(nz) + 1);
    for (int r = 0; r < g.ny; ++r)
        for (int c = 0; c < g.nx; ++c) {
            std::fill(at.begin(), at.end(), 0);
            for (int i = 0; i < L; ++i) {
                const LevelRange& range = cells.ranges[std::size_t(i)];
                const double top = horizons[std::size_t(i)][std::size_t(r)][std::size_t(c)];
                const double bottom = i + 1 < L ? horizons[std::size_t(i) + 1][std::size_t(r)][std::size_t(c)]
                                                : last_bottom;
                if (std::isnan(top) || std::isnan(bottom) || range.first >= range.last)
                    continue;
                const int a = first_level_below(top, cells.z0, cells.dz, range.first, range.last);
                const int b = first_level_below(bottom, cells.z0, cells.dz, range.first, range.last);
                if (a >= b)
                    continue;
                ++used[std::size_t(i)][std::size_t(a)];
                --used[std::size_t(i)][std::size_t(b)];
                ++at[std::size_t(a)];
                --at[std::size_t(b)];
            }
            int n = 0;
            for (int k = 0; k < nz; ++k) {
                n += at[std::size_t(k)];
                fewest[std::size_t(k)] = std::min(fewest[std::size_t(k)], n);
                most[std::size_t(k)] = std::max(most[std::size_t(k)], n);
            }
        }
    cells.levels.assign(std::size_t(L), 0);
    for (int i = 0; i < L; ++i) {
        int n = 0;
        for (int k = 0; k < nz; ++k) {
            n += used[std::size_t(i)][std::size_t(k)];
            if (n > 0)
                ++cells.levels[std::size_t(i)];
        }
    }
    cells.even.assign(std::size_t(nz), 0);
    cells.count.assign(std::size_t(nz), 0);
    for (int k = 0; k < nz; ++k)
        if (fewest[std::size_t(k)] == most[std::size_t(k)]) {
            cells.even[std::size_t(k)] = 1;
            cells.count[std::size_t(k)] = most[std::size_t(k)];
        }
    return cells;
}

// The layers the check computes again: of the layers that hold cells, every
// other one (the first, third, ... or the second, fourth, ...), whichever
// set holds fewer levels. Every boundary between two layers that hold cells
// then borders a layer computed again, also across layers between them that
// hold none. `levels` takes the levels of the set.
std::vector<int> checked_layers(const LayerCells& cells, int* levels = nullptr)
{
    std::vector<int> set[2];
    int count[2] = {0, 0}, n = 0;
    for (int i = 0; i < static_cast<int>(cells.levels.size()); ++i)
        if (cells.levels[std::size_t(i)] > 0) {
            set[n % 2].push_back(i);
            count[n % 2] += cells.levels[std::size_t(i)];
            ++n;
        }
    const int pick = count[0] <= count[1] ? 0 : 1;
    if (levels)
        *levels = count[pick];
    return set[pick];
}

// Levels at which the sum of the layers needs a transform: those where the
// nodes do not all lie in as many layers.
int uneven_levels(const LayerCells& cells)
{
    return static_cast<int>(std::count(cells.even.begin(), cells.even.end(), 0));
}

// The sum of all layers' slab effects on the model's nodes, computed for the
// stack as a whole: the sum of a level's cell field over the padded grid
// times the number of layers, at a level where every node lies in as many
// layers (the field of a level of equal cells is the same at every node); a
// transform of the level's plane of layer counts at every other level.
// Throws std::bad_alloc.
void layers_sum(const ForwardGeometry& g, const HorizonStack& horizon_stack, double last_bottom,
                const LayerCells& cells, int threads, field2D& out)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const PrismLattice lattice = unit_cell_lattice(g, g.My, g.Mx);
    const int L = static_cast<int>(horizons.size());
    double even_sum = 0;
    field2D a_re, a_im, k_re, k_im;
    vector2D p_re, p_im;
    PrismLattice::Face top, bottom;
    for (int k = 0; k < g.nz; ++k) {
        const double depth = g.depths[std::size_t(k)];
        if (cells.even[std::size_t(k)]) {
            if (cells.count[std::size_t(k)] != 0)
                even_sum += double(cells.count[std::size_t(k)]) * lattice.field_sum(depth, depth + g.dz, 1.0, true);
            continue;
        }
        if (a_re.empty()) {
            a_re.assign(std::size_t(g.My), std::vector<double>(std::size_t(g.Mx), 0.0));
            a_im = a_re;
            k_re = a_re;
            k_im = a_re;
            p_re.assign(std::size_t(g.My), std::vector<data_type>(std::size_t(g.Mx), 0.0f));
            lattice.face_begin(0.0, top);
            lattice.face_begin(0.0, bottom);
        }
        // The level's plane of layer counts on the padded grid (the pads
        // repeat the edge nodes).
        const double z = cells.z0 + static_cast<double>(k) * cells.dz;
        for (int r = 0; r < g.My; ++r) {
            const std::size_t mr = std::size_t(std::clamp(r - g.py, 0, g.ny - 1));
            for (int c = 0; c < g.Mx; ++c) {
                const std::size_t mc = std::size_t(std::clamp(c - g.px, 0, g.nx - 1));
                int n = 0;
                for (int i = 0; i < L; ++i) {
                    const LevelRange& range = cells.ranges[std::size_t(i)];
                    if (k < range.first || k >= range.last)
                        continue;
                    const double upper = horizons[std::size_t(i)][mr][mc];
                    const double lower = i + 1 < L ? horizons[std::size_t(i) + 1][mr][mc] : last_bottom;
                    n += (upper <= z && z < lower) ? 1 : 0;
                }
                p_re[std::size_t(r)][std::size_t(c)] = static_cast<data_type>(n);
            }
        }
        p_im.assign(std::size_t(g.My), std::vector<data_type>(std::size_t(g.Mx), 0.0f));
        swapped_unit_cell_field(g, lattice, k, top, bottom, k_re, threads);
        for (auto& row : k_im)
            std::fill(row.begin(), row.end(), 0.0);
        fft_2d(k_re, k_im, fft_forward);
        fft_2d(p_re, p_im, fft_forward);
        run_split(a_re.size(), std::max(1, threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y)
                for (std::size_t x = 0; x < a_re[y].size(); ++x) {
                    const double pr = p_re[y][x], pi = p_im[y][x];
                    a_re[y][x] += pr * k_re[y][x] - pi * k_im[y][x];
                    a_im[y][x] += pr * k_im[y][x] + pi * k_re[y][x];
                }
        });
    }
    if (!a_re.empty())
        fft_2d(a_re, a_im, fft_inverse);
    out.assign(std::size_t(g.ny), std::vector<double>(std::size_t(g.nx), even_sum));
    if (!a_re.empty())
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
                out[std::size_t(y)][std::size_t(x)] += a_re[std::size_t(y + g.py)][std::size_t(x + g.px)];
}

}  // namespace

LayerEffectsCost layer_effects_cost(const ForwardGeometry& g, const HorizonStack& horizon_stack,
                                    double last_bottom)
{
    LayerEffectsCost cost;
    if (!layers_lie_on(g, horizon_stack))
        return cost;
    const LayerCells cells = layer_cells(g, horizon_stack, last_bottom);
    checked_layers(cells, &cost.check_levels);
    cost.check_levels += uneven_levels(cells);
    for (int n : cells.levels)
        cost.build_levels += n;
    return cost;
}

LayerEffectsCheck check_layer_effects(const std::vector<field2D>& held, const ForwardGeometry& g,
                                      const HorizonStack& horizon_stack, double last_bottom, int thread_count)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (!layers_lie_on(g, horizon_stack) || !layer_effects_fit(held, static_cast<int>(horizons.size()), g.ny, g.nx))
        return LayerEffectsCheck::OtherSizes;
    for (const field2D& layer : held)
        for (const auto& row : layer)
            for (double v : row)
                if (!std::isfinite(v))
                    return LayerEffectsCheck::NotFinite;
    try {
        const LayerCells cells = layer_cells(g, horizon_stack, last_bottom);
        // The sum of the layers against the one of the whole stack.
        field2D sum;
        layers_sum(g, horizon_stack, last_bottom, cells, thread_count, sum);
        {
            EffectsAgreement agreement;
            std::vector<double> row(std::size_t(g.nx));
            for (int y = 0; y < g.ny; ++y) {
                std::fill(row.begin(), row.end(), 0.0);
                for (const field2D& layer : held)
                    for (int x = 0; x < g.nx; ++x)
                        row[std::size_t(x)] += layer[std::size_t(y)][std::size_t(x)];
                agreement.add(row.data(), sum[std::size_t(y)].data(), row.size());
            }
            if (!agreement.within(effects_check_tolerance))
                return LayerEffectsCheck::Differs;
        }
        // Every other layer that holds cells, computed again.
        const std::vector<int> which = checked_layers(cells);
        std::vector<field2D> own;
        if (!which.empty()) {
            const LayerEffectsStatus st = compute_layer_effects_of(g, horizon_stack, last_bottom, which, own, thread_count);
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
        for (const auto& row : sum)
            for (double v : row)
                largest = std::max(largest, std::fabs(v));
        // A layer that holds no cell has no effect: zeros, within the
        // tolerance of the largest effect computed.
        for (std::size_t i = 0; i < cells.levels.size(); ++i)
            if (cells.levels[i] == 0)
                for (const auto& row : held[i])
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
