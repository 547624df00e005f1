/*
 * Applies the constraints of the model-filling stage to the padded real and imaginary density
 * cubes in place. Each public function first builds a Padding from the real cube and the window
 * and checks the shapes of every other grid it reads; on any mismatch it returns false before
 * changing anything. It then walks the levels, calling the hook before each one, and maps every
 * padded cell to its model node through the row_node and column_node tables. Most constraints also
 * zero the imaginary level. Both blends share one template, and the lateral means keep their
 * arrays in a caller-owned LateralMeansWork between calls.
 */
#include "engine/inversion_constraints.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/layers.h"
#include "engine/inversion.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

namespace constraints {

namespace {

// The padded grid of a model and the node every padded row and column
// belongs to.
struct Padding {
    // Level, padded row and padded column counts, all read from the real cube.
    int nz = 0, My = 0, Mx = 0;
    std::vector<int> row_node;    // padded row -> model row
    std::vector<int> column_node; // padded column -> model column
};

bool padded_is_regular(const vector3D& re)
{
    return cube_is_regular(re);
}

// The padded shape of `re` with the window `w` inside it, or false when the
// window does not fit.
bool make_padding(const vector3D& re, const ModelWindow& w, Padding& p)
{
    // Regularity is checked before re[0] and re[0][0] are read below.
    if (!padded_is_regular(re) || w.nx <= 0 || w.ny <= 0 || w.px < 0 || w.py < 0)
        return false;
    p.nz = static_cast<int>(re.size());
    p.My = static_cast<int>(re[0].size());
    p.Mx = static_cast<int>(re[0][0].size());
    // The window must end inside the padded grid. For example, px = 2 and nx = 5 need Mx >= 7.
    if (w.py + w.ny > p.My || w.px + w.nx > p.Mx)
        return false;
    p.row_node.resize(p.My);
    for (int jj = 0; jj < p.My; ++jj)
        p.row_node[jj] = std::clamp(jj - w.py, 0, w.ny - 1);
    p.column_node.resize(p.Mx);
    for (int ii = 0; ii < p.Mx; ++ii)
        p.column_node[ii] = std::clamp(ii - w.px, 0, w.nx - 1);
    return true;
}

bool has_shape(const vector3D& cube, int nz, int ny, int nx)
{
    // Counts must match exactly, and regularity is tested first, so cube[0] is only read on a
    // regular cube.
    return cube_is_regular(cube) && cube.size() == static_cast<std::size_t>(nz)
           && cube[0].size() == static_cast<std::size_t>(ny) && cube[0][0].size() == static_cast<std::size_t>(nx);
}

bool same_shape(const vector3D& a, const vector3D& b)
{
    // The expected shape is taken from `a`, so `a` must be regular before its sizes are read.
    return cube_is_regular(a) && has_shape(b, static_cast<int>(a.size()), static_cast<int>(a[0].size()),
                                           static_cast<int>(a[0][0].size()));
}

bool horizons_fit(const std::vector<field2D>& horizons, int ny, int nx)
{
    for (const auto& h : horizons)
        if (!grid_has_shape(h, static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)))
            return false;
    return true;
}

void before(const LevelHook& hook)
{
    if (hook)
        hook();
}

void zero_level(vector2D& level)
{
    for (auto& row : level)
        std::fill(row.begin(), row.end(), 0.0f);
}

// ref + diff * weight / norm: the difference times the weight in single
// precision, the division and the sum in double, stored in single precision.
float blended(float value, float ref, float weight, double norm)
{
    // With value 3, ref 1, weight 0.5 and norm 2: scaled = 1 and the result is 1 + 1 / 2 = 1.5. A
    // weight equal to norm keeps the value, and a weight of 0 returns ref.
    const float scaled = (value - ref) * weight;
    return static_cast<float>(static_cast<double>(ref) + static_cast<double>(scaled) / norm);
}

// The blend both blending constraints share: `weight(k, r, s)` is the
// non-negative weight of node (r, s) on level k, `norm` its normalisation.
template <typename Weight>
void blend(vector3D& re, vector3D& im, const ModelWindow& w, const Padding& p, vector3D& reference, double norm,
           const Weight& weight, const LevelHook& before_level)
{
    for (int k = 0; k < p.nz; ++k) {
        before(before_level);
        for (int jj = 0; jj < p.My; ++jj) {
            const int r = p.row_node[jj];
            // Only cells in both a window row and a window column write back to the reference.
            // Each window node maps to exactly one such cell, so each node's reference is written
            // once per level.
            const bool window_row = jj >= w.py && jj < w.py + w.ny;
            auto& row = re[k][jj];
            auto& ref_row = reference[k][r];
            for (int ii = 0; ii < p.Mx; ++ii) {
                const int s = p.column_node[ii];
                const float value = blended(row[ii], ref_row[s], weight(k, r, s), norm);
                row[ii] = value;
                if (window_row && ii >= w.px && ii < w.px + w.nx)
                    ref_row[s] = value;
            }
        }
        // The imaginary level is zeroed only after its real level has been blended.
        zero_level(im[k]);
    }
}

} // namespace

int node_layer(const HorizonStack& horizon_stack, int r, int s, double z)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // With fewer than two unmasked depth grids there is nothing to search, so every depth is layer
    // 0.
    if (horizons.size() < 2)
        return 0;
    return layers::layer_search(horizon_stack, static_cast<std::size_t>(r), static_cast<std::size_t>(s), z);
}

bool build_sign_mask(int source, const vector3D& den_grid, const vector3D& regularizer,
                     std::vector<unsigned char>& mask)
{
    // Clearing first means every false return leaves the mask empty.
    mask.clear();
    const vector3D* cube = nullptr;
    if (source == 0)
        cube = &den_grid;
    else if (source == 1 && same_shape(den_grid, regularizer))
        cube = &regularizer;
    if (!cube || !cube_is_regular(*cube))
        return false;
    const std::size_t nz = cube->size(), ny = (*cube)[0].size(), nx = (*cube)[0][0].size();
    mask.resize(nz * ny * nx);
    std::size_t n = 0;
    // The flags are laid out level, row, column, matching the index (k * ny + r) * nx + s that
    // apply_sign_constraint reads. A cell of exactly 0 gets flag 0.
    for (const auto& level : *cube)
        for (const auto& row : level)
            for (float v : row)
                mask[n++] = v > 0.0f ? 1 : 0;
    return true;
}

bool restore_fixed_layers(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& den_grid,
                          const HorizonStack& horizon_stack, const std::vector<bool>& fixed, double z0,
                          double dz, const LevelHook& before_level)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    Padding p;
    // den_grid and the horizons are sized to the model window, not to the padded grid.
    if (!make_padding(re, w, p) || !has_shape(im, p.nz, p.My, p.Mx) || !has_shape(den_grid, p.nz, w.ny, w.nx)
        || !horizons_fit(horizons, w.ny, w.nx))
        return false;
    // Per level, whether each model node lies in a fixed layer.
    std::vector<unsigned char> node_fixed(static_cast<std::size_t>(w.ny) * w.nx);
    for (int k = 0; k < p.nz; ++k) {
        before(before_level);
        const double z = z0 + k * dz;
        bool any = false;
        for (int r = 0; r < w.ny; ++r)
            for (int s = 0; s < w.nx; ++s) {
                const int l = node_layer(horizon_stack, r, s, z);
                // A negative layer, or one past the end of `fixed`, counts as free.
                const bool f = l >= 0 && static_cast<std::size_t>(l) < fixed.size() && fixed[l];
                node_fixed[static_cast<std::size_t>(r) * w.nx + s] = f;
                any = any || f;
            }
        // When no node of the level is fixed, the real level is left untouched, but its imaginary
        // level is still zeroed.
        if (any)
            for (int jj = 0; jj < p.My; ++jj) {
                const int r = p.row_node[jj];
                const auto& initial = den_grid[k][r];
                // The flags of model row r, shared by every padded row that clamps to it.
                const unsigned char* flags = &node_fixed[static_cast<std::size_t>(r) * w.nx];
                auto& row = re[k][jj];
                for (int ii = 0; ii < p.Mx; ++ii) {
                    const int s = p.column_node[ii];
                    if (flags[s])
                        row[ii] = initial[s];
                }
            }
        zero_level(im[k]);
    }
    return true;
}

bool apply_positive_density(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& den_grid,
                            bool positive, const LevelHook& before_level)
{
    Padding p;
    if (!make_padding(re, w, p) || !has_shape(im, p.nz, p.My, p.Mx) || !has_shape(den_grid, p.nz, w.ny, w.nx))
        return false;
    for (int k = 0; k < p.nz; ++k) {
        before(before_level);
        // With `positive` off, only the hook and the zeroing of the imaginary grid run.
        if (positive)
            for (int jj = 0; jj < p.My; ++jj) {
                const auto& initial = den_grid[k][p.row_node[jj]];
                auto& row = re[k][jj];
                for (int ii = 0; ii < p.Mx; ++ii) {
                    const float d = initial[p.column_node[ii]];
                    // The initial density acts as a floor; cells already at or above it keep their
                    // value.
                    if (d > row[ii])
                        row[ii] = d;
                }
            }
        zero_level(im[k]);
    }
    return true;
}

bool blend_initial_model(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& den_grid,
                         vector3D& reference, int type, const LevelHook& before_level)
{
    Padding p;
    if (!make_padding(re, w, p) || !has_shape(im, p.nz, p.My, p.Mx) || !has_shape(den_grid, p.nz, w.ny, w.nx)
        || !has_shape(reference, p.nz, w.ny, w.nx))
        return false;
    double b = 0;
    switch (type) {
    case 0:
        b = grid_abs_max(den_grid);
        break;
    case 1:
        b = grid_max_deviation(den_grid);
        break;
    case 2:
        b = grid_max_layer_range(den_grid);
        break;
    default:
        return false;
    }
    // The negated comparison also rejects NaN, which fails b > 0, as well as zero and negative
    // values.
    if (!(b > 0) || !std::isfinite(b))
        return false;

    // |R| per level: the initial level, less its mean (type 1) or its
    // minimum (type 2), as single-precision cells.
    vector2D R;
    // The weight is called in level order by blend, so R is rebuilt from den_grid once per level
    // and reused for every cell of that level.
    int level_of_R = -1;
    auto weight = [&](int k, int r, int s) {
        if (k != level_of_R) {
            R = den_grid[k];
            if (type == 1)
                grid_add_scalar(R, -grid_mean(den_grid[k]));
            else if (type == 2)
                grid_add_scalar(R, -static_cast<double>(grid_min(den_grid[k])));
            level_of_R = k;
        }
        return std::fabs(R[r][s]);
    };
    blend(re, im, w, p, reference, b, weight, before_level);
    return true;
}

bool blend_uploaded_regularizer(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& regularizer,
                                vector3D& reference, const LevelHook& before_level)
{
    Padding p;
    if (!make_padding(re, w, p) || !has_shape(im, p.nz, p.My, p.Mx) || !has_shape(reference, p.nz, w.ny, w.nx)
        || !same_shape(regularizer, reference))
        return false;
    // same_shape above has already tied the regularizer to the reference's model-window shape, so
    // the node indices (k, r, s) are valid in it.
    const double g = grid_abs_max(regularizer);
    if (!(g > 0) || !std::isfinite(g))
        return false;
    auto weight = [&](int k, int r, int s) { return std::fabs(regularizer[k][r][s]); };
    blend(re, im, w, p, reference, g, weight, before_level);
    return true;
}

bool lower_limit_binds(double lower)
{
    // A value equal to -open_limit counts as open. The comparison is strict.
    return lower > -inversion_record::open_limit;
}

bool upper_limit_binds(double upper)
{
    return upper < inversion_record::open_limit;
}

bool apply_density_limits(vector3D& re, double lower, double upper, const LevelHook& before_level)
{
    if (!padded_is_regular(re))
        return false;
    // A comparison with a value that is not a number is false, so such a
    // limit never binds either.
    const bool has_lower = lower_limit_binds(lower);
    const bool has_upper = upper_limit_binds(upper);
    // Both limits are rounded to single precision once, before the loop.
    const float lo = static_cast<float>(lower);
    const float hi = static_cast<float>(upper);
    for (auto& level : re) {
        before(before_level);
        // The hook is still called for every level even when neither limit binds.
        if (!has_lower && !has_upper)
            continue;
        for (auto& row : level)
            for (float& v : row) {
                // The lower limit is tested first; the upper one is only tested when the lower one
                // did not change the cell.
                if (has_lower && lo > v)
                    v = lo;
                else if (has_upper && v > hi)
                    v = hi;
            }
    }
    return true;
}

bool apply_sign_constraint(vector3D& re, const ModelWindow& w, const vector3D& den_grid,
                           const std::vector<unsigned char>& mask, int type, const LevelHook& before_level)
{
    Padding p;
    if (!make_padding(re, w, p) || !has_shape(den_grid, p.nz, w.ny, w.nx)
        || mask.size() != static_cast<std::size_t>(p.nz) * w.ny * w.nx)
        return false;
    // The type is checked after the shapes, still before any cell changes.
    if (type != 0 && type != 1)
        return false;
    for (int k = 0; k < p.nz; ++k) {
        before(before_level);
        for (int jj = 0; jj < p.My; ++jj) {
            const int r = p.row_node[jj];
            const auto& initial = den_grid[k][r];
            // The mask row of model node row r on level k.
            const unsigned char* m = &mask[(static_cast<std::size_t>(k) * w.ny + r) * w.nx];
            auto& row = re[k][jj];
            for (int ii = 0; ii < p.Mx; ++ii) {
                const int s = p.column_node[ii];
                float& v = row[ii];
                if (type == 0) {
                    // A set flag makes the initial density a floor; a clear flag makes it a
                    // ceiling.
                    v = m[s] ? std::max(v, initial[s]) : std::min(v, initial[s]);
                } else if (m[s]) {
                    if (v < 0.0f)
                        v = 0.0f;
                } else if (v > 0.0f) {
                    v = 0.0f;
                }
            }
        }
    }
    return true;
}

int lateral_means_layers(int horizons)
{
    // There is at least one layer even with no horizons, so layer 0 has room in the sums.
    return std::max(horizons, 1);
}

namespace {

// The sizes of the lateral means' arrays: one int per model cell, a double
// and an int per layer and node.
std::size_t lateral_cells(int nz, int ny, int nx)
{
    // Negative sizes count as 0, giving an empty array rather than a wrapped product.
    return static_cast<std::size_t>(std::max(nz, 0)) * std::max(ny, 0) * std::max(nx, 0);
}
std::size_t lateral_sums(int ny, int nx, int layers)
{
    return static_cast<std::size_t>(std::max(layers, 0)) * std::max(ny, 0) * std::max(nx, 0);
}

} // namespace

double lateral_means_bytes(int nz, int ny, int nx, int layers)
{
    // For example, nz = 10, ny = 20, nx = 30 and 3 layers, with 4-byte int and 8-byte double: 6000
    // * 4 + 1800 * 12 = 45600 bytes.
    return double(lateral_cells(nz, ny, nx)) * sizeof(int)
           + double(lateral_sums(ny, nx, layers)) * (sizeof(double) + sizeof(int));
}

bool apply_lateral_means(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& den_grid,
                         const HorizonStack& horizon_stack, const std::vector<bool>& fixed, double z0, double dz,
                         bool positive, const LevelHook& before_level)
{
    LateralMeansWork work;
    // A fresh work object means the layer table is rebuilt on every call, on one thread.
    return apply_lateral_means(re, im, w, den_grid, horizon_stack, fixed, z0, dz, positive, work, before_level, 1);
}

bool apply_lateral_means(vector3D& re, vector3D& im, const ModelWindow& w, const vector3D& den_grid,
                         const HorizonStack& horizon_stack, const std::vector<bool>& fixed, double z0, double dz,
                         bool positive, LateralMeansWork& work, const LevelHook& before_level, int thread_count)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    Padding p;
    if (!make_padding(re, w, p) || !has_shape(im, p.nz, p.My, p.Mx) || !has_shape(den_grid, p.nz, w.ny, w.nx)
        || !horizons_fit(horizons, w.ny, w.nx))
        return false;
    // The sums have room for max(horizons, 1) layers, and every layer index from node_layer
    // selects one of them.
    const int layers = lateral_means_layers(static_cast<int>(horizons.size()));
    const std::size_t nodes = static_cast<std::size_t>(w.ny) * w.nx;
    // Layer-major index: for layer l, node (r, s) sits at l * nodes + r * nx + s.
    auto at = [&](int l, int r, int s) { return static_cast<std::size_t>(l) * nodes + static_cast<std::size_t>(r) * w.nx + s; };
    // Every pass below splits rows over the workers: a node's sum takes its
    // levels in order whatever the split, so the means do not depend on the
    // thread count.
    const auto rows = [&](int count, const std::function<void(int, int)>& work_rows) {
        run_split(static_cast<std::size_t>(count), thread_count, [&](std::size_t r0, std::size_t r1) {
            work_rows(static_cast<int>(r0), static_cast<int>(r1));
        });
    };
    // A level's pass is short beside handing it to the workers: they take
    // a few levels at a time, the hook asked before each of them first,
    // and pass_work(k, r0, r1) runs on the workers' rows of each, levels in
    // order.
    constexpr int levels_per_pass = 16;
    const auto level_passes = [&](int count, const std::function<void(int, int, int)>& pass_work) {
        // Levels are handed out in batches of 16, with the hook called for each level of a batch
        // before its workers start. For nz = 40 the batches are levels 0..15, 16..31 and 32..39.
        for (int k0 = 0; k0 < p.nz; k0 += levels_per_pass) {
            const int k1 = std::min(k0 + levels_per_pass, p.nz);
            for (int k = k0; k < k1; ++k)
                before(before_level);
            rows(count, [&](int r0, int r1) {
                for (int k = k0; k < k1; ++k)
                    pass_work(k, r0, r1);
            });
        }
    };

    // The node-wise layer of every level and node, found at the first call.
    std::vector<int>& layer = work.layer;
    // Only the cell count and the layer count decide whether the table is rebuilt. Otherwise the
    // table from an earlier call is reused as it stands.
    if (layer.size() != lateral_cells(p.nz, w.ny, w.nx) || work.layers != layers) {
        layer.assign(lateral_cells(p.nz, w.ny, w.nx), 0);
        work.layers = layers;
        // Each worker fills its own rows across all levels, so no entry is written twice.
        rows(w.ny, [&](int r0, int r1) {
            for (int k = 0; k < p.nz; ++k) {
                const double z = z0 + k * dz;
                for (int r = r0; r < r1; ++r)
                    for (int s = 0; s < w.nx; ++s)
                        layer[static_cast<std::size_t>(k) * nodes + static_cast<std::size_t>(r) * w.nx + s] =
                            node_layer(horizon_stack, r, s, z);
            }
        });
    }
    // Whether each layer is fixed (flags beyond `fixed` count as free).
    std::vector<unsigned char> layer_fixed(static_cast<std::size_t>(layers), 0);
    for (std::size_t l = 0; l < layer_fixed.size() && l < fixed.size(); ++l)
        layer_fixed[l] = fixed[l] ? 1 : 0;

    // Vertical sums and counts per layer and node over the model window.
    std::vector<double>& mean = work.mean;
    std::vector<int>& count = work.count;
    // The sums are reset on every call because the pass below adds into them.
    mean.assign(lateral_sums(w.ny, w.nx, layers), 0.0);
    count.assign(lateral_sums(w.ny, w.nx, layers), 0);
    // Only window cells are summed, offset by py and px. A worker's rows own distinct sum entries,
    // and each entry takes its levels in increasing k.
    level_passes(w.ny, [&](int k, int r0, int r1) {
        const int* lk = &layer[static_cast<std::size_t>(k) * nodes];
        for (int r = r0; r < r1; ++r) {
            const float* row = re[k][w.py + r].data() + w.px;
            const int* lr = lk + static_cast<std::size_t>(r) * w.nx;
            for (int s = 0; s < w.nx; ++s) {
                const std::size_t i = at(lr[s], r, s);
                mean[i] += row[s];
                ++count[i];
            }
        }
    });
    // A count of 0 means the layer never occurs at that node, and its mean stays 0.
    for (std::size_t i = 0; i < mean.size(); ++i)
        if (count[i] != 0)
            mean[i] /= count[i];

    // The second pass covers every padded row: padding cells take the mean of their clamped node.
    // Workers only read the means, so writing rows in parallel is race-free.
    level_passes(p.My, [&](int k, int j0, int j1) {
        const int* lk = &layer[static_cast<std::size_t>(k) * nodes];
        for (int jj = j0; jj < j1; ++jj) {
            const int r = p.row_node[jj];
            const float* initial = den_grid[k][r].data();
            const int* lr = lk + static_cast<std::size_t>(r) * w.nx;
            float* row = re[k][jj].data();
            for (int ii = 0; ii < p.Mx; ++ii) {
                const int s = p.column_node[ii];
                const int l = lr[s];
                const double m = mean[at(l, r, s)];
                // A layer index past layer_fixed counts as free.
                const bool is_fixed = static_cast<std::size_t>(l) < layer_fixed.size() && layer_fixed[l];
                // For example, with `positive` on and a mean of -0.2 in a free layer, the cell
                // gets its initial density. A mean of 0.3 is stored as 0.3f.
                row[ii] = (is_fixed || (positive && m < 0)) ? initial[s] : static_cast<float>(m);
            }
            // The imaginary row is zeroed inside the same pass, row by row.
            std::fill(im[k][jj].begin(), im[k][jj].end(), 0.0f);
        }
    });
    return true;
}

} // namespace constraints
