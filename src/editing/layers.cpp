/*
 * Keeps the layered model's per-layer lists in step and turns horizon depths into layers, grid
 * levels and density grids. The list functions work through LayerLists, whose members are
 * references to vectors the caller owns, so add_horizon, delete_horizon and clear_layers change
 * those vectors in place. The depth rules map a depth to a level through z0 and the level step
 * from node_step, and the fill and map functions locate levels either by that step or by the node
 * depths in z. The three layer fills share one template that checks readiness, calls an optional
 * hook before each level and stops with Interrupted when sizes change.
 */
#include "editing/layers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

namespace layers {

namespace {

// Truncation toward zero that stays inside int for any quotient: a value
// too large (or not a number) lands far outside every grid.
constexpr int kFarOutside = 1000000000;

int truncate_index(double q)
{
    // The test is written negated so that a NaN quotient also fails it; NaN is not greater than 0,
    // so it lands at -kFarOutside. Below the limit std::trunc rounds toward zero: 2.7 gives 2 and
    // -0.5 gives 0.
    if (!(std::fabs(q) < static_cast<double>(kFarOutside)))
        return q > 0 ? kFarOutside : -kFarOutside;
    return static_cast<int>(std::trunc(q));
}

std::size_t horizon_count(const std::vector<field2D>& horizons) { return horizons.size(); }

}  // namespace

// ---------------------------------------------------------------------------
// Layer lists

bool same_geometry(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    // Fewer than six values never match. The negated comparison also makes a NaN in either record
    // a mismatch.
    if (a.size() < 6 || b.size() < 6)
        return false;
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

bool horizon_fits_params(const field2D& horizon, const std::vector<double>& params)
{
    GridGeometry g;
    if (!GridGeometry::from_record(params, g))
        return false;
    // Bounds the sizes before the int casts below; a NaN size fails every comparison and is
    // rejected here.
    if (!(g.nx >= 1 && g.ny >= 1 && g.nx < 1e9 && g.ny < 1e9))
        return false;
    // The double passes through int, so a fractional size truncates: nx = 10.7 gives 10 columns.
    const std::size_t nx = static_cast<std::size_t>(static_cast<int>(g.nx));
    const std::size_t ny = static_cast<std::size_t>(static_cast<int>(g.ny));
    return grid_has_shape(horizon, ny, nx);
}

double mean_depth(const field2D& horizon)
{
    // An empty horizon, or one with an empty first row, has no mean, and 0 is returned.
    if (horizon.empty() || horizon.front().empty())
        return 0.0;
    if (!grid_has_shape(horizon, horizon.size(), horizon.front().size())) {
        // Ragged rows: the plain mean of whatever nodes there are.
        return data_mean(horizon, kNoBlankNodes);
    }
    return grid_mean(horizon);
}

std::size_t insertion_index(const HorizonStack& horizon_stack, const field2D& horizon)
{
    // Every stored horizon is compared, horizon 0 at the model top included. Equal means put the
    // new horizon before the existing one.
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const double m = mean_depth(horizon);
    for (std::size_t i = 0; i < horizons.size(); ++i)
        if (m <= mean_depth(horizons[i]))
            return i;
    return horizons.size();
}

AddResult add_horizon(LayerLists& lists, const BlankedMap& map, double top_depth, const QString& source)
{
    const field2D& horizon = map.unmasked_values();  // blank nodes held as given (0 when read)
    const std::vector<double>& params = map.geometry();
    const node_mask& blank_mask = map.blanks();
    // An empty stored geometry marks an empty model, so this horizon becomes the first and its
    // record sets the geometry that every later horizon is checked against.
    if (lists.horizons.geometry().empty()) {
        if (!horizon_fits_params(horizon, params))
            return AddResult::BadHorizon;
        GridGeometry g;
        // Cannot fail here, because horizon_fits_params has just parsed the same record
        // successfully.
        GridGeometry::from_record(params, g);
        const std::size_t nx = static_cast<std::size_t>(static_cast<int>(g.nx));
        const std::size_t ny = static_cast<std::size_t>(static_cast<int>(g.ny));
        // Start from clean lists: a stale entry must not shift the layers.
        lists.horizons.clear();
        lists.densities.clear();
        lists.fixed.clear();
        lists.names.clear();
        lists.horizons.set_geometry(params);
        // Horizon 0 takes the new horizon's size, holds top_depth at every node and is pushed
        // without a blank mask.
        lists.horizons.push_back(field2D(ny, std::vector<double>(nx, top_depth)));
        lists.horizons.push_back(horizon, blank_mask);
        // Two entries each: layer 0 between the top and the new horizon, and layer 1 below it.
        lists.densities.assign(2, 0.0);
        lists.fixed.assign(2, false);
        lists.names.assign(2, QString());
        // The model top comes from no file, hence its empty source.
        if (lists.sources)
            *lists.sources = {QString(), source};
        return AddResult::AddedFirst;
    }
    // Only the first six values are compared; the stored record stays the one taken from the first
    // horizon.
    if (!same_geometry(params, lists.horizons.geometry()))
        return AddResult::GeometryMismatch;
    if (!horizon_fits_params(horizon, lists.horizons.geometry()))
        return AddResult::BadHorizon;

    // The min keeps m a valid insert position for the stack.
    const std::size_t m = std::min(insertion_index(lists.horizons, horizon), lists.horizons.size());
    lists.horizons.insert(m, horizon, blank_mask);
    // Keep the three layer lists in step even if one of them had fallen short.
    lists.densities.resize(lists.horizons.size() - 1, 0.0);
    lists.fixed.resize(lists.horizons.size() - 1, false);
    lists.names.resize(lists.horizons.size() - 1);
    // Worked case: three horizons with only two densities. After the horizon insert the stack
    // holds four, the resize pads densities to three with 0, and this insert brings them to four,
    // with the new 0 at m.
    lists.densities.insert(lists.densities.begin() + static_cast<std::ptrdiff_t>(m), 0.0);
    lists.fixed.insert(lists.fixed.begin() + static_cast<std::ptrdiff_t>(m), false);
    lists.names.insert(lists.names.begin() + static_cast<std::ptrdiff_t>(m), QString());
    if (lists.sources) {
        // Sources is padded and grown the same way, so it also ends with one entry per horizon.
        lists.sources->resize(lists.horizons.size() - 1);
        lists.sources->insert(lists.sources->begin() + static_cast<std::ptrdiff_t>(m), source);
    }
    return AddResult::Inserted;
}

void hold_blanks_at_zero(field2D& horizon, const node_mask& blanks)
{
    // Both loops stop at the shorter of grid and mask, so a smaller mask zeroes only the overlap
    // and an empty mask changes nothing.
    for (std::size_t r = 0; r < horizon.size() && r < blanks.size(); ++r)
        for (std::size_t c = 0; c < horizon[r].size() && c < blanks[r].size(); ++c)
            if (blanks[r][c])
                horizon[r][c] = 0;
}

DeleteResult delete_horizon(LayerLists& lists, int i)
{
    const int count = static_cast<int>(lists.horizons.size());
    // Index 0 is the model top and cannot be deleted on its own; it goes only when the whole model
    // is cleared.
    if (i <= 0 || i >= count)
        return DeleteResult::NotRemoved;
    const auto at = static_cast<std::ptrdiff_t>(i);
    lists.horizons.erase(std::size_t(i));
    // Each per-layer list loses entry i only when it is long enough, so a list that had fallen
    // short is left as it is.
    if (i < static_cast<int>(lists.densities.size()))
        lists.densities.erase(lists.densities.begin() + at);
    if (i < static_cast<int>(lists.fixed.size()))
        lists.fixed.erase(lists.fixed.begin() + at);
    if (i < static_cast<int>(lists.names.size()))
        lists.names.erase(lists.names.begin() + at);
    if (lists.sources && i < static_cast<int>(lists.sources->size()))
        lists.sources->erase(lists.sources->begin() + at);
    // When at most the model top is left, the lists are emptied entirely, geometry included, so
    // the next add_horizon takes the first-horizon path again. Deleting horizon 1 from the top
    // plus one horizon gives Emptied.
    if (lists.horizons.size() <= 1) {
        clear_layers(lists);
        return DeleteResult::Emptied;
    }
    return DeleteResult::Removed;
}

void clear_layers(LayerLists& lists)
{
    lists.horizons.clear();
    lists.densities.clear();
    lists.fixed.clear();
    lists.names.clear();
    if (lists.sources)
        lists.sources->clear();
}

bool lists_in_step(const LayerLists& lists)
{
    const std::size_t n = lists.horizons.size();
    // Sources is not part of this check.
    return lists.densities.size() == n && lists.fixed.size() == n && lists.names.size() == n;
}

// ---------------------------------------------------------------------------
// Depth rules

double level_depth(const std::vector<double>& z, int k)
{
    // Without levels the depth is 0 for any k.
    if (z.empty())
        return 0.0;
    // The depth is computed from the step, not read from z, so k may lie outside the levels: with
    // z = {0, 10, 20}, k = 5 gives 50.
    return z.front() + k * node_step(z);
}

int level_at_or_above(double d, double z0, double step)
{
    // A zero or non-finite step is treated as a single level, so only the side of z0 that d lies
    // on decides.
    if (step == 0.0 || !std::isfinite(step))
        return d >= z0 ? 0 : -1;
    // With z0 = 0 and step = 10, d = 25 gives 2 (the level at 20), and d = 20 gives 2 exactly.
    return truncate_index((d - z0) / step);
}

int level_at_or_below(double d, double z0, double step)
{
    if (step == 0.0 || !std::isfinite(step))
        return d <= z0 ? 0 : 1;
    int k = truncate_index((d - z0) / step);
    // Moves one level down when d lies strictly below level k: d = 25 gives 2, then 3 (the level
    // at 30), while d = 20 stays at 2. A saturated index from truncate_index is not moved.
    if (std::abs(k) < kFarOutside && d > z0 + k * step)
        ++k;
    return k;
}

double last_layer_bottom(LastBottom kind, const std::vector<double>& z)
{
    const double inf = std::numeric_limits<double>::infinity();
    if (kind == LastBottom::Open || z.empty())
        return inf;
    if (kind == LastBottom::LastNode)
        return z.back();
    // Extended: one step below the last level by the level step.
    const double step = node_step(z);
    // node_step gives 0 for a single level; a non-positive or NaN step leaves the last layer open.
    if (!(step > 0.0))
        return inf;
    // With z = {0, 10, 20} the step is 10 and the bottom is 0 + 2 * 10 + 10 = 30, so the level at
    // 20 lies inside the last layer.
    return z.front() + static_cast<double>(z.size() - 1) * step + step;
}

bool in_layer_slab(const HorizonStack& horizon_stack, int n, std::size_t row, std::size_t column,
                   double depth, double last_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int count = static_cast<int>(horizon_count(horizons));
    // Only n is checked; row and column index the horizon grids directly.
    if (n < 0 || n >= count)
        return false;
    const double top = horizons[n][row][column];
    const double bottom = n < count - 1 ? horizons[n + 1][row][column] : last_bottom;
    // The slab is half-open: a depth exactly on horizon n + 1 belongs to the next layer.
    return top <= depth && depth < bottom;
}

int layer_search(const HorizonStack& horizon_stack, std::size_t row, std::size_t column, double depth)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int count = static_cast<int>(horizon_count(horizons));
    if (count == 0)
        return -1;
    // Where horizons cross, the first slab that holds the depth wins. A depth in no slab falls
    // through to the last layer: with horizons 0, 100 and 200 at the node, depths 250 and -5 both
    // give 2.
    for (int m = 0; m + 1 < count; ++m)
        if (horizons[m][row][column] <= depth && depth < horizons[m + 1][row][column])
            return m;
    return count - 1;
}

std::vector<int> layer_walk(const HorizonStack& horizon_stack, std::size_t row, std::size_t column,
                            const std::vector<double>& level_depths)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    std::vector<int> result(level_depths.size(), 0);
    const int count = static_cast<int>(horizon_count(horizons));
    int m = 0;
    // m carries over from level to level, so the walk expects level depths that increase. With no
    // horizons, count - 1 is -1 and every entry stays 0.
    for (std::size_t k = 0; k < level_depths.size(); ++k) {
        while (m < count - 1 && level_depths[k] >= horizons[m + 1][row][column])
            ++m;
        result[k] = m;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Density grid from the layers

double level_count_unbounded(const VerticalParams& v)
{
    // Infinite or NaN parameters give no level rather than a huge or undefined count.
    if (!std::isfinite(v.minZ) || !std::isfinite(v.maxZ) || !std::isfinite(v.dz))
        return 0;
    if (!(v.maxZ > v.minZ) || !(v.dz > 0.0))
        return 0;
    // A maximum a rounding error short of a level still counts that level.
    const double q = whole_steps((v.maxZ - v.minZ) / v.dz) + 1.0;
    // minZ = 0, maxZ = 1000 and dz = 20 give 50 steps plus 1, so 51 levels.
    return std::isfinite(q) && q >= 1.0 ? q : 0.0;
}

std::size_t level_count(const VerticalParams& v)
{
    const double q = level_count_unbounded(v);
    // A count beyond int range is reported as 0 levels, the same as invalid parameters, so a
    // nonzero result always fits in int.
    if (q > static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<std::size_t>(q);
}

bool apply_vertical_defaults(const HorizonStack& horizon_stack, VerticalParams& v)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // When both are set, the caller's values stand, even with no horizons.
    if (v.maxZ != 0.0 && v.dz != 0.0)
        return true;
    if (horizons.empty())
        return false;
    const field2D& last = horizons.back();
    if (last.empty() || last.front().empty() || !grid_has_shape(last, last.size(), last.front().size()))
        return false;
    v.maxZ = grid_max(last);
    // A deepest depth of 5000 m gives a 100 m step, which with minZ = 0 gives 51 levels.
    v.dz = v.maxZ / 50.0;
    return true;
}

BuildStatus effective_vertical(const HorizonStack& horizon_stack, VerticalParams& v)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (horizons.empty())
        return BuildStatus::NoHorizons;
    // Works on a copy, so v is written only when the result is Ok.
    VerticalParams w = v;
    const bool defaults = w.maxZ == 0.0 || w.dz == 0.0;
    if (!apply_vertical_defaults(horizon_stack, w))
        return BuildStatus::BadGeometry;
    // A zero count after defaults means the deepest horizon's maximum did not lie below minZ. That
    // case is reported apart from explicitly bad values.
    if (level_count(w) == 0)
        return defaults ? BuildStatus::DeepestAboveTop : BuildStatus::BadVertical;
    v = w;
    return BuildStatus::Ok;
}

BuildStatus build_grid_from_layers(const HorizonStack& horizon_stack, const std::vector<double>& densities,
                                   VerticalParams& v, LayerGrid& out)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const std::vector<double>& params = horizon_stack.geometry();
    if (horizons.empty())
        return BuildStatus::NoHorizons;
    GridGeometry geometry;
    // Needs equal-sized horizons, a usable geometry record and exactly one density per horizon,
    // since each layer m takes densities[m].
    if (!horizons_are_regular(horizons) || !GridGeometry::from_record(params, geometry)
        || densities.size() != horizons.size())
        return BuildStatus::BadGeometry;

    VerticalParams w = v;
    // Any vertical failure is returned as it is, with v and out still untouched.
    const BuildStatus vs = effective_vertical(horizon_stack, w);
    if (vs != BuildStatus::Ok)
        return vs;

    const std::size_t nx = horizon_stack.columns();
    const std::size_t ny = horizon_stack.rows();
    const std::size_t nz = level_count(w);
    const int count = static_cast<int>(horizons.size());

    // The grid is assembled in a local, so a failure part way leaves out unchanged.
    LayerGrid g;
    try {
        g.x = even_nodes(geometry.x_first, geometry.x_last, static_cast<int>(nx));
        g.y = even_nodes(geometry.y_first, geometry.y_last, static_cast<int>(ny));
        g.z.resize(nz);
        // Level k lies at minZ + k * dz. Because effective_vertical only accepts a positive dz,
        // the levels deepen with k, and the layer walk below relies on that.
        for (std::size_t k = 0; k < nz; ++k)
            g.z[k] = static_cast<double>(k) * w.dz + w.minZ;

        g.cells.assign(nz, vector2D(ny, std::vector<data_type>(nx)));

        // Layer walk, level by level: each node keeps the layer it has
        // reached and advances past every horizon the level depth has
        // reached (several at once where horizons cross).
        std::vector<std::vector<int>> layer(ny, std::vector<int>(nx, 0));
        for (std::size_t k = 0; k < nz; ++k) {
            const double depth = g.z[k];
            for (std::size_t j = 0; j < ny; ++j) {
                std::vector<int>& lrow = layer[j];
                std::vector<data_type>& cells = g.cells[k][j];
                for (std::size_t i = 0; i < nx; ++i) {
                    int m = lrow[i];
                    // Because m never goes back, a layer that lies wholly between crossed horizons
                    // can be skipped. With horizons 0, 100 and 80 at a node, m stays 0 at depth 90
                    // and jumps to 2 at depth 100.
                    while (m < count - 1 && depth >= horizons[m + 1][j][i])
                        ++m;
                    lrow[i] = m;
                    // The density is narrowed to data_type when stored.
                    cells[i] = static_cast<data_type>(densities[m]);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // A grid too large for memory, or for a vector's maximum size, ends as OutOfMemory rather
        // than as an exception.
        return BuildStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return BuildStatus::OutOfMemory;
    }
    // Only here, after every cell is set, do out and v change.
    out = std::move(g);
    v = w;
    return BuildStatus::Ok;
}

// ---------------------------------------------------------------------------
// Filling one layer of an existing grid

FillStatus layer_fill_ready(const vector3D& grid, const std::vector<double>& z,
                            const HorizonStack& horizon_stack, int n)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // Grid and horizon shapes are checked before n, so a missing grid reports NotReady even for a
    // bad index.
    if (!horizons_match_grid(horizons, grid) || z.size() != grid.size())
        return FillStatus::NotReady;
    if (n < 0 || n >= static_cast<int>(horizons.size()))
        return FillStatus::BadLayer;
    return FillStatus::Ok;
}

namespace {

template <typename CellValue>
FillStatus fill_layer(vector3D& grid, const std::vector<double>& z, const HorizonStack& horizon_stack, int n,
                      CellValue value, const LevelHook& before_level)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    FillStatus s = layer_fill_ready(grid, z, horizon_stack, n);
    if (s != FillStatus::Ok)
        return s;
    const std::size_t nz = grid.size();
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    // Levels are located from z[0] and the step, not from the entries of z.
    const double z0 = z.front();
    const double step = node_step(z);
    // The extended bottom keeps the last level inside the last layer: with z = {0, 10, 20} it is
    // 30, so the level at 20 is filled for that layer.
    const double last_bottom = last_layer_bottom(LastBottom::Extended, z);

    for (std::size_t k = 0; k < nz; ++k) {
        if (before_level) {
            before_level();
            // Other commands may have run meanwhile: go on only while the
            // grid and the horizons still have the sizes this fill started with.
            if (layer_fill_ready(grid, z, horizon_stack, n) != FillStatus::Ok || grid.size() != nz ||
                grid.front().size() != ny || grid.front().front().size() != nx)
                return FillStatus::Interrupted;
        }
        // The depth is recomputed from the step, matching level_depth.
        const double depth = z0 + static_cast<double>(k) * step;
        // The cells in_layer_slab takes, the layer's top and bottom rows
        // looked up once a row.
        const field2D& tops = horizons[static_cast<std::size_t>(n)];
        // Only the last layer has no lower horizon; the null pointer selects last_bottom in the
        // test below.
        const field2D* bottoms =
            static_cast<std::size_t>(n) + 1 < horizons.size() ? &horizons[static_cast<std::size_t>(n) + 1] : nullptr;
        for (std::size_t j = 0; j < ny; ++j) {
            const double* top = tops[j].data();
            const double* bottom = bottoms ? (*bottoms)[j].data() : nullptr;
            // The row pointers are taken after the hook has run, so they address the grid as it is
            // now, and the inner loop avoids nested vector lookups.
            data_type* cells = grid[k][j].data();
            for (std::size_t i = 0; i < nx; ++i)
                if (top[i] <= depth && depth < (bottom ? bottom[i] : last_bottom))
                    value(cells[i], j, i);
        }
    }
    return FillStatus::Ok;
}

}  // namespace

FillStatus add_to_layer(vector3D& grid, const std::vector<double>& z, const HorizonStack& horizon_stack,
                        int n, double d, const LevelHook& before_level)
{
    // The lambda ignores the node indices and adds d in double before narrowing back to data_type.
    return fill_layer(
        grid, z, horizon_stack, n,
        [d](data_type& cell, std::size_t, std::size_t) { cell = static_cast<data_type>(static_cast<double>(cell) + d); },
        before_level);
}

FillStatus set_layer_value(vector3D& grid, const std::vector<double>& z, const HorizonStack& horizon_stack,
                           int n, double d, const LevelHook& before_level)
{
    // Converted once, outside the per-cell lambda.
    const data_type v = static_cast<data_type>(d);
    return fill_layer(
        grid, z, horizon_stack, n, [v](data_type& cell, std::size_t, std::size_t) { cell = v; }, before_level);
}

FillStatus set_layer_from_map(vector3D& grid, const std::vector<double>& z, const HorizonStack& horizon_stack,
                              int n, const field2D& map, const LevelHook& before_level)
{
    FillStatus s = layer_fill_ready(grid, z, horizon_stack, n);
    if (s != FillStatus::Ok)
        return s;
    // The map shape is checked only after readiness, so the grid's front rows exist here.
    if (!grid_has_shape(map, grid.front().size(), grid.front().front().size()))
        return FillStatus::BadMap;
    // The map is captured by reference and indexed by the cell's row and column.
    return fill_layer(
        grid, z, horizon_stack, n,
        [&map](data_type& cell, std::size_t j, std::size_t i) { cell = static_cast<data_type>(map[j][i]); },
        before_level);
}

// ---------------------------------------------------------------------------
// Layer maps and horizon samples

bool lateral_density_maps(const vector3D& grid, const std::vector<double>& z,
                          const HorizonStack& horizon_stack, std::vector<field2D>& maps)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (!horizons_match_grid(horizons, grid) || z.size() != grid.size())
        return false;
    const int nz = static_cast<int>(grid.size());
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    const double z0 = z.front();
    const double step = node_step(z);

    // Nodes whose level lies outside the grid keep 0.
    std::vector<field2D> result(horizons.size(), field2D(ny, std::vector<double>(nx, 0.0)));
    for (std::size_t h = 0; h < horizons.size(); ++h)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i) {
                // With z0 = 0 and step = 10, a horizon at 25 reads level 3 (depth 30) and one at
                // 20 reads level 2.
                const int k = level_at_or_below(horizons[h][j][i], z0, step);
                if (k >= 0 && k < nz)
                    result[h][j][i] = grid[k][j][i];
            }
    // maps changes only after every node has been read.
    maps = std::move(result);
    return true;
}

field2D layer_central_density(const vector3D& grid, const std::vector<double>& z,
                              const HorizonStack& horizon_stack, int n)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int count = static_cast<int>(horizons.size());
    if (n < 0 || n >= count || !horizons_match_grid(horizons, grid) || z.size() != grid.size())
        return {};
    const int nz = static_cast<int>(grid.size());
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    const double z0 = z.front();
    const double step = node_step(z);
    const double last = z.back();

    field2D result(ny, std::vector<double>(nx, 0.0));
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            const double top = horizons[n][j][i];
            const double bottom = n < count - 1 ? horizons[n + 1][j][i] : last;
            // Top 20 and bottom 55 give mid-depth 37.5, which reads level 3 (at 30) with z0 = 0
            // and step 10.
            const int k = level_at_or_above((top + bottom) * 0.5, z0, step);
            if (k >= 0 && k < nz)
                result[j][i] = grid[k][j][i];
        }
    return result;
}

MapStatus layer_vertical_mean(const vector3D& grid, const std::vector<double>& z,
                              const HorizonStack& horizon_stack, int n, field2D& out)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // out is emptied first, so every early return leaves it empty.
    out.clear();
    const int count = static_cast<int>(horizons.size());
    if (n < 0 || n >= count)
        return MapStatus::BadLayer;
    if (!horizons_match_grid(horizons, grid) || z.size() != grid.size())
        return MapStatus::Mismatch;
    const std::size_t nz = grid.size();
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    const double last = z.back();

    field2D result(ny, std::vector<double>(nx, 0.0));
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            const double top = horizons[n][j][i];
            const double bottom = n < count - 1 ? horizons[n + 1][j][i] : last;
            double sum = 0;
            std::size_t cells = 0;
            // Levels are found by comparing the node depths in z rather than by the step.
            for (std::size_t l = 0; l < nz; ++l)
                if (top <= z[l] && z[l] < bottom) {
                    sum += grid[l][j][i];
                    ++cells;
                }
            // A slab that holds no level, such as one thinner than the level spacing, stays 0.
            if (cells != 0)
                result[j][i] = sum / static_cast<double>(cells);
        }
    out = std::move(result);
    return MapStatus::Ok;
}

SampleStatus sample_around_horizon(const vector3D& grid, const std::vector<double>& z,
                                   const HorizonStack& horizon_stack, int n, vector2D& top, vector2D& bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (n < 0 || n >= static_cast<int>(horizons.size()))
        return SampleStatus::BadIndex;
    // At least two levels are needed to have a level above and a level below.
    if (!horizons_match_grid(horizons, grid) || z.size() != grid.size() || z.size() < 2)
        return SampleStatus::Mismatch;
    const field2D& h = horizons[n];
    const int nz = static_cast<int>(grid.size());
    const double z0 = z.front();
    const double step = node_step(z);

    // Both outputs are sized and zeroed before the loop. An OutOfModel return therefore leaves the
    // nodes before the failing one filled and the rest at 0.
    bottom.assign(h.size(), std::vector<data_type>(h.front().size(), 0));
    top.assign(h.size(), std::vector<data_type>(h.front().size(), 0));
    for (std::size_t j = 0; j < h.size(); ++j)
        for (std::size_t i = 0; i < h[j].size(); ++i) {
            const double d = h[j][i];
            // The quotient gives a first guess; a guess outside the levels skips the settling and
            // is rejected below.
            int k = level_at_or_above(d, z0, step);
            if (k >= 0 && k < nz) {
                // Settle rounding of the quotient against the node depths
                // themselves, so that k is the last level not below d.
                while (k + 1 < nz && z[k + 1] <= d)
                    ++k;
                while (k > 0 && z[k] > d)
                    --k;
            }
            // k must leave a level on each side: with z = {0, 10, 20, 30}, depths 5 and 30 give
            // OutOfModel, while 25 gives k = 2.
            if (k < 1 || k >= nz - 1)
                return SampleStatus::OutOfModel;
            // A horizon exactly on a node belongs to the layer below, so that node gives the
            // bottom sample and the level above gives the top. Depths 20 and 15 both give top
            // level 10 and bottom level 20.
            if (z[k] == d) {
                top[j][i] = grid[k - 1][j][i];
                bottom[j][i] = grid[k][j][i];
            } else {
                top[j][i] = grid[k][j][i];
                bottom[j][i] = grid[k + 1][j][i];
            }
        }
    return SampleStatus::Ok;
}

bool fill_after_horizon_change(vector3D& grid, const std::vector<double>& z, const vector2D& top,
                               const vector2D& bottom, const field2D& before, const field2D& after)
{
    // Every failed check returns before any cell is written.
    if (!cube_is_regular(grid) || z.size() != grid.size())
        return false;
    const int nz = static_cast<int>(grid.size());
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    if (!grid_has_shape(top, ny, nx) || !grid_has_shape(bottom, ny, nx) || !grid_has_shape(before, ny, nx) ||
        !grid_has_shape(after, ny, nx))
        return false;

    // The depth range spanned by both maps bounds the levels visited; infinite and NaN depths are
    // left out of it.
    double lo_depth = std::numeric_limits<double>::infinity();
    double hi_depth = -std::numeric_limits<double>::infinity();
    for (const field2D* g : {&before, &after})
        for (const auto& row : *g)
            for (double d : row)
                if (std::isfinite(d)) {
                    lo_depth = std::min(lo_depth, d);
                    hi_depth = std::max(hi_depth, d);
                }
    // Both bounds stay infinite only when no finite depth was seen.
    if (!(lo_depth <= hi_depth))
        return true;  // no depth to move between

    const double z0 = z.front();
    const double step = node_step(z);
    // Clamping keeps lo and hi valid level indices even when the depth range reaches outside the
    // levels.
    auto clamp_level = [nz](int k) { return k < 0 ? 0 : (k >= nz ? nz - 1 : k); };
    const int lo = clamp_level(level_at_or_above(lo_depth, z0, step));
    const int hi = clamp_level(level_at_or_above(hi_depth, z0, step));

    for (int l = lo; l <= hi; ++l) {
        const double t = z[l];
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i) {
                const double b = before[j][i];
                const double a = after[j][i];
                // A node whose depth is NaN in either map is skipped, and one with equal depths
                // changes nothing.
                if (std::isnan(a) || std::isnan(b))
                    continue;
                // The horizon rose, so the levels between the new and old depth now lie below it
                // and take the bottom sample. With before 100 and after 80, the level at 90 takes
                // bottom.
                if (a < b) {
                    if (a <= t && t < b)
                        grid[l][j][i] = bottom[j][i];
                } else if (a > b) {
                    // The horizon sank: with before 80 and after 100, the level at 90 now lies
                    // above it and takes the top sample.
                    if (b <= t && t < a)
                        grid[l][j][i] = top[j][i];
                }
            }
    }
    return true;
}

void layer_indicator_plane(const HorizonStack& horizon_stack, double z_top, vector2D& real, vector2D& imag,
                           int nl, int ny, int nx, int nfbot, int nfleft, double bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int count = static_cast<int>(horizons.size());
    if (nl < 0 || nl >= count || !horizons_are_regular(horizons))
        return;
    // Never read beyond the horizons, whatever model size the caller gives.
    const int rows = std::min(ny, static_cast<int>(horizon_stack.rows()));
    const int cols = std::min(nx, static_cast<int>(horizon_stack.columns()));
    if (rows < 1 || cols < 1)
        return;
    const field2D& upper_h = horizons[nl];
    const field2D* lower_h = nl < count - 1 ? &horizons[nl + 1] : nullptr;

    // imag takes real's row count here, and each row below takes real's row length, so imag
    // mirrors real whatever size it had.
    imag.resize(real.size());
    for (std::size_t r = 0; r < real.size(); ++r) {
        // With nfbot = 2, padded rows 0 to 2 map to model row 0 and row 5 maps to row 3; rows past
        // the model repeat its last row.
        const int mr = std::clamp(static_cast<int>(r) - nfbot, 0, rows - 1);
        std::vector<data_type>& out = real[r];
        for (std::size_t j = 0; j < out.size(); ++j) {
            const int mc = std::clamp(static_cast<int>(j) - nfleft, 0, cols - 1);
            // The last layer is bounded by the caller's bottom instead of a horizon.
            const double upper = lower_h ? (*lower_h)[mr][mc] : bottom;
            out[j] = (upper_h[mr][mc] <= z_top && z_top < upper) ? 1.0f : 0.0f;
        }
        imag[r].assign(out.size(), 0.0f);
    }
}

QString storable_name(const QString& name)
{
    // A string with no lone surrogates is returned as it is.
    if (name.isValidUtf16())
        return name;
    QString out = name;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // A high surrogate followed by a low one is a valid pair and both are kept. Any other
        // surrogate becomes U+FFFD: a high one at the end, a high one before a non-low character,
        // or a low one on its own.
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;  // a whole pair
        else if (c.isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

}  // namespace layers
