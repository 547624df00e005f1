/*
 * Cell-by-cell arithmetic and per-level adjustments of cubes, plus shifts of node coordinates to
 * start at zero. apply_cube_op accepts an operand only after same_counts has found both cubes
 * regular with equal level, row and column counts, and it refuses division before any cell
 * changes. The level helpers (add or remove a mean, replace by the mean, remove the minimum) go
 * one level at a time and skip levels without cells. The shift helpers move nodes or a geometry
 * record so that the first node lies at 0.
 */
#include "editing/cube_arithmetic.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <algorithm>

namespace gridops {

namespace {

// A level counts as having cells only when it has a row and that first row is not empty.
bool level_has_cells(const vector2D& level)
{
    return !level.empty() && !level.front().empty();
}

// Takes the row and column counts from the first level and row of grid and uses them for every
// level of both cubes, so it relies on same_counts having been passed first; op gets the grid's
// cell first, then the operand's.
template <typename Op>
void combine(vector3D& grid, const vector3D& operand, Op op)
{
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < ny; ++j) {
            data_type* cell = grid[i][j].data();
            const data_type* other = operand[i][j].data();
            for (std::size_t k = 0; k < nx; ++k)
                cell[k] = op(cell[k], other[k]);
        }
}

}  // namespace

bool same_counts(const vector3D& a, const vector3D& b)
{
    if (!cube_is_regular(a) || !cube_is_regular(b))
        return false;
    return a.size() == b.size() && a.front().size() == b.front().size() &&
           a.front().front().size() == b.front().front().size();
}

// -0 compares equal to 0, so it is counted as a zero cell as well.
std::size_t zero_cells(const vector3D& operand)
{
    std::size_t count = 0;
    for (const auto& level : operand)
        for (const auto& row : level)
            for (data_type v : row)
                if (v == 0)
                    ++count;
    return count;
}

CubeOpStatus apply_cube_op(vector3D& grid, const vector3D& operand, CubeOp op)
{
    if (!same_counts(grid, operand))
        return CubeOpStatus::Mismatch;
    switch (op) {
    case CubeOp::Add:
        combine(grid, operand, [](data_type c, data_type o) { return o + c; });
        break;
    case CubeOp::Subtract:
        combine(grid, operand, [](data_type c, data_type o) { return c - o; });
        break;
    case CubeOp::Multiply:
        combine(grid, operand, [](data_type c, data_type o) { return o * c; });
        break;
    case CubeOp::Divide:
        // The check runs over the whole operand before anything is divided, so one zero cell
        // leaves every cell of the grid as it was, never half divided.
        if (zero_cells(operand) > 0)
            return CubeOpStatus::DivisionByZero;
        combine(grid, operand, [](data_type c, data_type o) { return c / o; });
        break;
    }
    return CubeOpStatus::Ok;
}

LevelStatus add_level_means(vector3D& grid, const vector3D& operand)
{
    if (grid.size() != operand.size())
        return LevelStatus::LevelMismatch;
    // Every operand level is checked and its mean taken before any grid level changes, so an
    // EmptyLevel return leaves the grid untouched.
    std::vector<double> means(operand.size(), 0.0);
    for (std::size_t k = 0; k < operand.size(); ++k) {
        if (!level_has_cells(operand[k]) || !grid_has_shape(operand[k], operand[k].size(), operand[k].front().size()))
            return LevelStatus::EmptyLevel;
        means[k] = grid_mean(operand[k]);
    }
    for (std::size_t k = 0; k < grid.size(); ++k)
        if (level_has_cells(grid[k]))
            grid_add_scalar(grid[k], means[k]);
    return LevelStatus::Ok;
}

void replace_by_level_means(vector3D& grid)
{
    for (auto& level : grid) {
        if (!level_has_cells(level))
            continue;
        // The level's mean is cast to the cell type and written into each cell, up to the first
        // row's width and never past a row's own end.
        const auto mean = static_cast<data_type>(grid_mean(level));
        const std::size_t nx = level.front().size();
        for (auto& row : level)
            for (std::size_t k = 0; k < nx && k < row.size(); ++k)
                row[k] = mean;
    }
}

void remove_level_means(vector3D& grid)
{
    for (auto& level : grid)
        if (level_has_cells(level))
            grid_add_scalar(level, -grid_mean(level));
}

// The caller must pass a level that has cells. The scan starts from the first cell and reads at
// most the first row's width in each row, so the level {{3, 1}, {2}} gives 1.
float level_min(const vector2D& level)
{
    const std::size_t nx = level.front().size();
    float m = level.front().front();
    for (const auto& row : level)
        for (std::size_t k = 0; k < nx && k < row.size(); ++k)
            if (row[k] < m)
                m = row[k];
    return m;
}

// Each level is shifted by minus its own minimum, so the level {2, 5} becomes {0, 3}.
void remove_level_minima(vector3D& grid)
{
    for (auto& level : grid)
        if (level_has_cells(level))
            grid_add_scalar(level, -double(level_min(level)));
}

void fill_zeros(vector3D& grid)
{
    for (auto& level : grid)
        for (auto& row : level)
            std::fill(row.begin(), row.end(), data_type(0));
}

// Each node is moved by the first node's value, so {100, 110, 120} becomes {0, 10, 20}; an empty
// list stays empty.
void shift_nodes_to_zero(std::vector<double>& nodes)
{
    if (nodes.empty())
        return;
    const double first = nodes.front();
    for (double& v : nodes)
        v -= first;
}

void shift_geometry_to_zero(std::vector<double>& params)
{
    GridGeometry g;
    // A record that from_record rejects leaves params unchanged.
    if (!GridGeometry::from_record(params, g))
        return;
    // The spans are kept: x_first 500 and x_last 900 become 0 and 400.
    g.x_last -= g.x_first;
    g.x_first = 0;
    g.y_last -= g.y_first;
    g.y_first = 0;
    // Values beyond the geometry's six (a Surfer z range) stay as they are.
    const std::vector<double> shifted = g.record();
    std::copy(shifted.begin(), shifted.end(), params.begin());
}

}  // namespace gridops
