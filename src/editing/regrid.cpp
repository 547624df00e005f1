/*
 * Resamples a 2D field onto a new lattice by nearest-node lookup, and tells whether a field
 * already lies on a given lattice. Lattices travel as records that GridGeometry::from_record
 * parses, and usable_geometry admits a new record only with finite bounds and counts that fit an
 * int. regrid_2d computes one source column per new column up front, then picks a source row for
 * each new row, copies the values and reports progress through after_row. cube_lattice builds such
 * a record from a cube's sizes and the first and last x and y.
 */
#include "editing/regrid.h"

#include "common/grid_geometry.h"
#include "common/grid_records.h"

#include <cmath>
#include <limits>

namespace regrid {

int clamp_index(double position_in_steps, int count)
{
    // Examples with count 5: 2.7 gives 2, 0.9 and -3 give 0, and 7.0 gives 4.
    if (count <= 0 || !(position_in_steps >= 1.0))  // also NaN and everything below one step
        return 0;
    if (position_in_steps >= static_cast<double>(count))
        return count - 1;
    return static_cast<int>(position_in_steps);  // truncation toward zero
}

bool usable_geometry(const std::vector<double>& params)
{
    GridGeometry g;
    if (!GridGeometry::from_record(params, g))
        return false;
    for (double v : {g.nx, g.ny, g.x_first, g.x_last, g.y_first, g.y_last})
        if (!std::isfinite(v))
            return false;
    const double limit = static_cast<double>(std::numeric_limits<int>::max());
    // Counts below INT_MAX keep the later static_cast<int> calls defined.
    return g.nx >= 1 && g.ny >= 1 && g.nx < limit && g.ny < limit;
}

namespace {

// Step of an axis of `count` nodes from `first` to `last`; 0 for one node.
double axis_step(double first, double last, int count)
{
    return count > 1 ? (last - first) / (count - 1) : 0.0;
}

// Source index of a new node at `position` on an old axis starting at
// `first` with `step` and `count` nodes: the nearest node, half a step up.
int source_index(double position, double first, double step, int count)
{
    if (count <= 1 || step == 0.0 || !std::isfinite(step))
        return 0;
    // Half a step is added before truncating, so with first 0, step 10 and five nodes a position
    // of 14 gives 1.9 and node 1, 15 gives 2.0 and node 2, -20 gives 0, and 100 gives node 4.
    return clamp_index((position - first + step / 2) / step, count);
}

}  // namespace

bool regrid_2d(const field2D& grid, const std::vector<double>& old_params, const std::vector<double>& new_params,
               field2D& out, const RowHook& after_row)
{
    const std::size_t rows = grid.size();
    const std::size_t cols = grid_columns(grid);
    // The field must be non-empty and rectangular, because the old counts come from its shape.
    if (rows == 0 || cols == 0 || !grid_has_shape(grid, rows, cols))
        return false;
    GridGeometry from, to;
    // The old record only has to parse; its own counts are never used, the field's shape gives
    // them.
    if (!GridGeometry::from_record(old_params, from) || !usable_geometry(new_params))
        return false;
    GridGeometry::from_record(new_params, to);

    const int old_nx = static_cast<int>(cols);
    const int old_ny = static_cast<int>(rows);
    // The old steps come from the field's counts, so the old record's span is spread over the
    // actual columns and rows.
    const double sx = axis_step(from.x_first, from.x_last, old_nx);
    const double sy = axis_step(from.y_first, from.y_last, old_ny);

    const int nx = static_cast<int>(to.nx);
    const int ny = static_cast<int>(to.ny);
    const double dx = axis_step(to.x_first, to.x_last, nx);
    const double dy = axis_step(to.y_first, to.y_last, ny);

    // Source columns are the same for every row.
    std::vector<int> column_of(static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i)
        column_of[static_cast<std::size_t>(i)] = source_index(i * dx + to.x_first, from.x_first, sx, old_nx);

    // The result is built apart from `out`, which changes only on success, so a false return
    // leaves `out` as it was.
    field2D result(static_cast<std::size_t>(ny), std::vector<double>(static_cast<std::size_t>(nx)));
    for (int j = 0; j < ny; ++j) {
        const int J = source_index(j * dy + to.y_first, from.y_first, sy, old_ny);
        const std::vector<double>& from_row = grid[static_cast<std::size_t>(J)];
        std::vector<double>& to_row = result[static_cast<std::size_t>(j)];
        for (int i = 0; i < nx; ++i)
            to_row[static_cast<std::size_t>(i)] = from_row[static_cast<std::size_t>(column_of[static_cast<std::size_t>(i)])];
        if (after_row)
            after_row(static_cast<int>(100LL * (j + 1) / ny));
    }
    out = std::move(result);
    return true;
}

bool grid_on_lattice(const field2D& grid, const std::vector<double>& old_params,
                     const std::vector<double>& new_params)
{
    GridGeometry from, to;
    if (!GridGeometry::from_record(old_params, from) || !usable_geometry(new_params))
        return false;
    GridGeometry::from_record(new_params, to);
    const std::size_t rows = grid.size();
    const std::size_t cols = grid_columns(grid);
    const int nx = static_cast<int>(to.nx);
    const int ny = static_cast<int>(to.ny);
    if (rows != static_cast<std::size_t>(ny) || cols != static_cast<std::size_t>(nx) ||
        !grid_has_shape(grid, rows, cols))
        return false;
    // With a single node the step and so the tolerance are 0, and the bounds must match exactly.
    const double tolerance_x = kNodeTolerance * std::fabs(axis_step(to.x_first, to.x_last, nx));
    const double tolerance_y = kNodeTolerance * std::fabs(axis_step(to.y_first, to.y_last, ny));
    return std::fabs(from.x_first - to.x_first) <= tolerance_x &&
           std::fabs(from.x_last - to.x_last) <= tolerance_x &&
           std::fabs(from.y_first - to.y_first) <= tolerance_y &&
           std::fabs(from.y_last - to.y_last) <= tolerance_y;
}

std::vector<double> cube_lattice(const vector3D& cube, const std::vector<double>& x, const std::vector<double>& y)
{
    if (cube.empty() || cube.front().empty() || cube.front().front().empty() || x.empty() || y.empty())
        return {};
    // The record takes nx from the first row of the first level and ny from that level's row
    // count.
    return GridGeometry{static_cast<double>(cube.front().front().size()), static_cast<double>(cube.front().size()),
                        x.front(), x.back(), y.front(), y.back()}
        .record();
}

}  // namespace regrid
