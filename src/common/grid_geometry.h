#pragma once
// Small geometry checks shared by every part of the program: the spacing of
// a node vector, evenly spread nodes, whether two maps lie on the same nodes
// and whether the horizons sit on the density grid's nodes.
// Use these instead of repeating the tests inline.
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/grid_records.h"
#include "common/horizon_stack.h"
#include "common/types.h"

// Spacing of a regular node vector: the difference of its first two nodes,
// 0 when it has fewer than two nodes.
inline double node_step(const std::vector<double>& nodes)
{
    return nodes.size() < 2 ? 0.0 : nodes[1] - nodes[0];
}

// The n nodes of an axis spread evenly from `first` to `last`: node i at
// first + i * (last - first) / (n - 1), and the last node `last` itself, not
// a rounding error beside it. Files hold an axis as its first node, last node
// and count, so the nodes rebuilt at every open end where the file says and a
// save after an open writes the same numbers again. One node sits at
// `first`; a count below one gives none.
inline std::vector<double> even_nodes(double first, double last, int n)
{
    std::vector<double> nodes(n > 0 ? static_cast<std::size_t>(n) : 0u);
    if (n == 1) {
        nodes[0] = first;
    } else if (n > 1) {
        const double step = (last - first) / (n - 1);
        for (int i = 0; i + 1 < n; ++i)
            nodes[static_cast<std::size_t>(i)] = first + i * step;
        nodes.back() = last;
    }
    return nodes;
}

// How the nodes of two maps compare (compare_nodes).
enum class NodeMatch {
    Same,         // the same counts, and every node within a tenth of a step of its counterpart
    Moved,        // the same counts, but some node farther away (shifted, other step, turned)
    Incomparable  // a record is short or the counts differ
};

// Two maps of a project lie on the same nodes when, along each axis, they
// have as many nodes and every node of one lies within this fraction of a
// step of the node of the same index of the other. A node row shifted by a
// rounding error or by a few centimetres on a 50 m step is the same row; a
// map one step away, or gridded at another step, is not.
constexpr double kSameNodesFraction = 0.1;

// Compares two grid geometry records {nx, ny, x first, x last, y first,
// y last} (further values are ignored). Nodes of a regular axis move evenly
// from its first to its last node, so the two ends decide. The step the
// tolerance is taken from is the smaller of the two maps' steps along the
// axis; an axis of one node has no step of its own and takes the other
// axis's (a single row of nodes is as finely placed as its columns), and a
// map of one node takes none. A value that is not a finite number counts as
// moved.
inline NodeMatch compare_nodes(const std::vector<double>& a, const std::vector<double>& b)
{
    GridGeometry ga, gb;
    if (!GridGeometry::from_record(a, ga) || !GridGeometry::from_record(b, gb))
        return NodeMatch::Incomparable;
    if (!(ga.nx >= 1) || ga.nx != gb.nx || !(ga.ny >= 1) || ga.ny != gb.ny)
        return NodeMatch::Incomparable;
    struct AxisEnds
    {
        double n, first_a, last_a, first_b, last_b;
    };
    const AxisEnds axes[2] = {AxisEnds{ga.nx, ga.x_first, ga.x_last, gb.x_first, gb.x_last},
                              AxisEnds{ga.ny, ga.y_first, ga.y_last, gb.y_first, gb.y_last}};
    // The smaller of the two maps' steps along an axis, 0 for one node.
    auto step_of = [&](int axis) {
        const AxisEnds& e = axes[axis];
        if (!(e.n > 1))
            return 0.0;
        const double step_a = (e.last_a - e.first_a) / (e.n - 1);
        const double step_b = (e.last_b - e.first_b) / (e.n - 1);
        return std::fmin(std::fabs(step_a), std::fabs(step_b));
    };
    for (int axis = 0; axis < 2; ++axis) {
        const AxisEnds& e = axes[axis];
        const double first_a = e.first_a, last_a = e.last_a;
        const double first_b = e.first_b, last_b = e.last_b;
        const double step = e.n > 1 ? step_of(axis) : step_of(1 - axis);
        const double tolerance = kSameNodesFraction * step;
        if (!(std::fabs(first_a - first_b) <= tolerance) || !(std::fabs(last_a - last_b) <= tolerance))
            return NodeMatch::Moved;
    }
    return NodeMatch::Same;
}

inline bool same_nodes(const std::vector<double>& a, const std::vector<double>& b)
{
    return compare_nodes(a, b) == NodeMatch::Same;
}

// The geometry record of a map whose nodes are `x` and `y`; empty when an
// axis has no node.
inline std::vector<double> geometry_of_nodes(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.empty() || y.empty())
        return {};
    return GridGeometry{double(x.size()), double(y.size()), x.front(), x.back(), y.front(), y.back()}.record();
}

// A position on a regular axis lies on a node when it is within this
// fraction of a step of it. Node depths and coordinates are computed (first
// + i * step) and steps typed in decimal are rarely exact in binary, so a
// node can come out a rounding error short of where it belongs; no one
// places a node a millionth of a step away from another on purpose.
constexpr double kNodeTolerance = 1e-6;

// Whole steps in a position measured in steps from the first node:
// truncated toward zero, except that a position within kNodeTolerance of a
// whole number is that number. So a level whose depth is a rounding error
// short of a node is that node, not the one above it, and an axis whose
// last node is a rounding error short of the maximum keeps its count.
inline double whole_steps(double steps)
{
    const double nearest = std::round(steps);
    if (std::fabs(steps - nearest) <= kNodeTolerance)
        return nearest;
    return std::trunc(steps);
}

// Row count of a [row][column] grid and cell count of its first row.
template <typename Cell>
inline std::size_t grid_rows(const std::vector<std::vector<Cell>>& g) { return g.size(); }
template <typename Cell>
inline std::size_t grid_columns(const std::vector<std::vector<Cell>>& g)
{
    return g.empty() ? 0 : g.front().size();
}

// True when every row of the grid holds exactly `columns` cells and there
// are exactly `rows` rows.
template <typename Cell>
inline bool grid_has_shape(const std::vector<std::vector<Cell>>& g, std::size_t rows, std::size_t columns)
{
    if (g.size() != rows)
        return false;
    for (const auto& row : g)
        if (row.size() != columns)
            return false;
    return true;
}

// True when the cube is not empty and every level has the rows and columns
// of its first level.
inline bool cube_is_regular(const vector3D& cube)
{
    if (cube.empty() || cube.front().empty() || cube.front().front().empty())
        return false;
    const std::size_t ny = cube.front().size();
    const std::size_t nx = cube.front().front().size();
    for (const auto& level : cube)
        if (!grid_has_shape(level, ny, nx))
            return false;
    return true;
}

// True when the horizons and the density grid both exist and every horizon
// has exactly the rows and columns of the grid's levels, so that a horizon
// node (row, column) can be read for every grid cell and the other way round.
inline bool horizons_match_grid(const std::vector<field2D>& horizons, const vector3D& grid)
{
    if (horizons.empty() || !cube_is_regular(grid))
        return false;
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    for (const auto& h : horizons)
        if (!grid_has_shape(h, ny, nx))
            return false;
    return true;
}

inline bool horizons_match_grid(const HorizonStack& horizons, const vector3D& grid)
{
    return horizons_match_grid(horizons.unmasked_depths(), grid);
}

// True when every horizon has the rows and columns of the first one and
// the first one has at least one node.
inline bool horizons_are_regular(const std::vector<field2D>& horizons)
{
    if (horizons.empty() || horizons.front().empty() || horizons.front().front().empty())
        return false;
    const std::size_t ny = horizons.front().size();
    const std::size_t nx = horizons.front().front().size();
    for (const auto& h : horizons)
        if (!grid_has_shape(h, ny, nx))
            return false;
    return true;
}

inline bool horizons_are_regular(const HorizonStack& horizons)
{
    return horizons_are_regular(horizons.unmasked_depths());
}
