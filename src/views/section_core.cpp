/*
 * Computes the vertical section. check_line bounds a broken line, polyline_nodes places samples at
 * a fixed step along it, and stencil picks for each sample four clamped grid nodes with
 * inverse-distance weights, which weighted_value applies. sample_cube and sample_horizons build
 * the stencils once and reuse them on every level or horizon. Axes come from node lists or from
 * geometry records {nx, ny, x first, x last, y first, y last}, and results are laid out [level or
 * horizon][sample]. export_grid orients a section for writing, and fault_crossings turns stick
 * pairs into distance-depth polylines; unusable input gives an empty result.
 */
#include "views/section_core.h"

#include "common/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace section {

namespace {

bool finite(double v) { return std::isfinite(v); }

// Node pair around v on an axis: trunc((v - first) / step) (or, for the
// nearest pick, trunc((v - first + step / 2) / step)) and the node after it,
// each clamped to the axis. Computed in double so that a point far outside
// the grid never overflows an int.
void node_pair(const Axis& a, double v, Pick pick, int& i0, int& i1)
{
    // Both indices start at 0, so a one-node axis, or a zero or non-finite step, puts every point
    // on node 0.
    i0 = i1 = 0;
    if (a.count <= 1 || !(a.step != 0) || !finite(a.step))
        return;
    const double shift = pick == Pick::Nearest ? 0.5 * a.step : 0.0;
    // Example: with first 100, step 10 and v 127, the truncated pick gets t = 2.7 and nodes 2 and
    // 3; the nearest pick adds 5, gets t = 3.2 and nodes 3 and 4.
    double t = (v - a.first + shift) / a.step;
    // A NaN or infinite point falls back to node 0, so it never reaches the int cast.
    if (!finite(t))
        t = 0;
    const double lo = std::trunc(t);
    const double hi = lo + 1;
    const double last = a.count - 1;
    // Clamping in double before the cast keeps outside points on border nodes: on a 5-node axis t
    // = -3 gives nodes 0 and 0, and t = 9.4 gives nodes 4 and 4.
    i0 = int(std::clamp(lo, 0.0, last));
    i1 = int(std::clamp(hi, 0.0, last));
}

template <typename Cell>
double weighted(const Stencil& s, const std::vector<std::vector<Cell>>& grid)
{
    // The weights follow the order of the loops in stencil, (c0,r0), (c1,r0), (c0,r1), (c1,r1),
    // and the grid is indexed by row first.
    const double v = s.weight[0] * double(grid[s.row[0]][s.col[0]]) + s.weight[1] * double(grid[s.row[0]][s.col[1]]) +
                     s.weight[2] * double(grid[s.row[1]][s.col[0]]) + s.weight[3] * double(grid[s.row[1]][s.col[1]]);
    // The 1e-6 term caps each weight at 1000, so a sample lying on a node takes nearly that node's
    // value without dividing by zero.
    return v / s.weight_sum;
}

template <typename Cell>
bool regular(const std::vector<std::vector<Cell>>& g)
{
    return grid_columns(g) > 0 && grid_has_shape(g, grid_rows(g), grid_columns(g));
}

std::vector<Stencil> stencils(const Axis& ax, const Axis& ay, const Nodes& nodes, Pick pick)
{
    std::vector<Stencil> out(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        out[i] = stencil(ax, ay, nodes.x[i], nodes.y[i], pick);
    return out;
}

// The z component of the 2D cross product: it is zero when the two vectors are parallel, and its
// sign tells on which side of a the vector b lies.
double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

// ---------------------------------------------------------------------------
// Sample points

double polyline_length(const std::vector<double>& xs, const std::vector<double>& ys)
{
    double length = 0;
    // Stops at the shorter vector, so an unmatched trailing coordinate is ignored; fewer than two
    // vertices give 0.
    for (std::size_t k = 0; k + 1 < xs.size() && k + 1 < ys.size(); ++k)
        length += std::hypot(xs[k + 1] - xs[k], ys[k + 1] - ys[k]);
    return length;
}

LineCheck check_line(const std::vector<double>& xs, const std::vector<double>& ys, double step, std::size_t levels,
                     std::size_t* count)
{
    if (count)
        *count = 0;
    // The checks run in this order, so a zero-length line with a zero step reports Empty rather
    // than BadStep.
    if (xs.size() < 2 || xs.size() != ys.size())
        return LineCheck::TooShort;
    for (std::size_t k = 0; k < xs.size(); ++k)
        if (!finite(xs[k]) || !finite(ys[k]))
            return LineCheck::NotFinite;
    const double length = polyline_length(xs, ys);
    if (!finite(length))
        return LineCheck::NotFinite;
    if (length == 0)
        return LineCheck::Empty;
    if (!finite(step))
        return LineCheck::NotFinite;
    if (!(step > 0))
        return LineCheck::BadStep;
    // Example: length 25 and step 10 give q = 2.5, so 2 samples at distances 0 and 10; length 9
    // gives q < 1 and TooShort.
    const double q = length / step;
    // q is compared in double before the size_t cast, so a huge ratio cannot overflow the count.
    if (!finite(q) || q > double(max_samples))
        return LineCheck::TooMany;
    if (q < 1)
        return LineCheck::TooShort;
    const std::size_t n = std::size_t(q);
    // A level count of 0 is counted as 1, so the cell limit still holds for a section without
    // cubes.
    if (n * std::max<std::size_t>(levels, 1) > max_cells)
        return LineCheck::TooMany;
    if (count)
        *count = n;
    return LineCheck::Ok;
}

Nodes polyline_nodes(const std::vector<double>& xs, const std::vector<double>& ys, double step)
{
    Nodes nodes;
    std::size_t n = 0;
    // With levels 1, only the sample limit matters here; callers pass their own level count to
    // check_line for the cell limit.
    if (check_line(xs, ys, step, 1, &n) != LineCheck::Ok)
        return nodes;
    nodes.x.resize(n);
    nodes.y.resize(n);
    nodes.distance.resize(n);

    std::size_t k = 0;       // segment from vertex k to vertex k + 1
    double start = 0;        // distance of vertex k from the first vertex
    // Starts on the segment from vertex 0 to vertex 1; check_line has ensured at least two
    // vertices.
    double length = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
    const std::size_t last_segment = xs.size() - 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(i) * step;
        // Move on to the segment that holds d (segments of zero length are
        // passed over).
        while (k < last_segment && (d >= start + length || length == 0)) {
            start += length;
            ++k;
            length = std::hypot(xs[k + 1] - xs[k], ys[k + 1] - ys[k]);
        }
        // A zero-length final segment gives a zero direction, which leaves the sample on its
        // vertex.
        const double ux = length > 0 ? (xs[k + 1] - xs[k]) / length : 0.0;
        const double uy = length > 0 ? (ys[k + 1] - ys[k]) / length : 0.0;
        const double along = d - start;
        nodes.x[i] = xs[k] + along * ux;
        nodes.y[i] = ys[k] + along * uy;
        nodes.distance[i] = d;
    }
    return nodes;
}

Nodes line_nodes(double x1, double y1, double x2, double y2, double step)
{
    return polyline_nodes({x1, x2}, {y1, y2}, step);
}

// ---------------------------------------------------------------------------
// Sampling

Axis axis_from_nodes(const std::vector<double>& nodes, std::size_t cells)
{
    Axis a;
    if (nodes.empty() || cells == 0)
        return a;
    a.first = nodes.front();
    a.step = node_step(nodes);
    // The count is the smaller of the coordinate count and the cell count, capped to int: 120
    // coordinates over 100 cells give 100 nodes.
    a.count = int(std::min<std::size_t>(std::min(nodes.size(), cells), std::size_t(std::numeric_limits<int>::max())));
    return a;
}

Axis axis_from_range(double first, double last, double count, std::size_t cells)
{
    Axis a;
    if (!finite(first) || !finite(last) || !(count >= 1) || cells == 0)
        return a;
    a.first = first;
    // Example: first 0, last 90 and count 10 give step 10; a count below 2 gives step 0, so every
    // point maps to node 0.
    a.step = count >= 2 ? (last - first) / (count - 1) : 0.0;
    // A fractional count is floored before the cap by the cell count.
    a.count = int(std::min<double>(std::min<double>(std::floor(count), double(cells)), double(std::numeric_limits<int>::max())));
    return a;
}

Stencil stencil(const Axis& ax, const Axis& ay, double x, double y, Pick pick)
{
    Stencil s;
    node_pair(ax, x, pick, s.col[0], s.col[1]);
    node_pair(ay, y, pick, s.row[0], s.row[1]);
    int w = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // Distances are measured to the clamped nodes, so a point outside the grid takes its
            // weights from the border nodes.
            const double dx = x - (ax.first + s.col[c] * ax.step);
            const double dy = y - (ay.first + s.row[r] * ay.step);
            // A sample 0.5 away from a node gives it a weight of about 2; a sample on the node
            // gives 1000.
            s.weight[w] = 1.0 / std::sqrt(dx * dx + dy * dy + 1e-6);
            s.weight_sum += s.weight[w];
            ++w;
        }
    return s;
}

double weighted_value(const Stencil& s, const vector2D& grid) { return weighted(s, grid); }
double weighted_value(const Stencil& s, const field2D& grid) { return weighted(s, grid); }

CubeGeometry cube_geometry(const vector3D& cube, const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& z)
{
    CubeGeometry g;
    if (!cube_is_regular(cube))
        return g;
    // The cube is [level][row][column], so x takes the column count and y the row count.
    g.x = axis_from_nodes(x, cube.front().front().size());
    g.y = axis_from_nodes(y, cube.front().size());
    // The level count is the smaller of the depth coordinates and the cube's layers.
    g.levels = int(std::min(z.size(), cube.size()));
    return g;
}

field2D sample_cube(const vector3D& cube, const CubeGeometry& g, const Nodes& nodes, Pick pick)
{
    // Along with cube_is_regular, these bounds keep every clamped stencil index inside each level
    // read below.
    if (!cube_is_regular(cube) || g.x.count <= 0 || g.y.count <= 0 || g.levels <= 0 || nodes.size() == 0 ||
        std::size_t(g.levels) > cube.size() || std::size_t(g.y.count) > cube.front().size() ||
        std::size_t(g.x.count) > cube.front().front().size())
        return field2D();
    // The four nodes and weights of a sample serve every level.
    const std::vector<Stencil> st = stencils(g.x, g.y, nodes, pick);
    // The output is [level][sample].
    field2D out(std::size_t(g.levels), std::vector<double>(nodes.size()));
    for (int k = 0; k < g.levels; ++k)
        for (std::size_t i = 0; i < st.size(); ++i)
            out[k][i] = weighted_value(st[i], cube[k]);
    return out;
}

std::vector<double> sample_grid(const field2D& grid, const Axis& ax, const Axis& ay, const Nodes& nodes)
{
    // ay counts rows and ax counts columns; the size checks keep the clamped indices inside the
    // grid.
    if (!regular(grid) || ax.count <= 0 || ay.count <= 0 || std::size_t(ay.count) > grid.size() ||
        std::size_t(ax.count) > grid.front().size())
        return {};
    std::vector<double> out(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        out[i] = weighted_value(stencil(ax, ay, nodes.x[i], nodes.y[i], Pick::Truncated), grid);
    return out;
}

bool grid_axes(const field2D& grid, const std::vector<double>& geometry, Axis& ax, Axis& ay)
{
    if (geometry.size() < 6 || !regular(grid))
        return false;
    // geometry[0] (nx) is paired with the columns and geometry[1] (ny) with the rows, each capped
    // by the grid's own size.
    ax = axis_from_range(geometry[2], geometry[3], geometry[0], grid_columns(grid));
    ay = axis_from_range(geometry[4], geometry[5], geometry[1], grid_rows(grid));
    return ax.count > 0 && ay.count > 0;
}

field2D sample_horizons(const HorizonStack& horizon_stack, const Nodes& nodes)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const std::vector<double>& geometry = horizon_stack.geometry();
    if (!horizons_are_regular(horizons))
        return field2D();
    Axis ax, ay;
    if (!grid_axes(horizons.front(), geometry, ax, ay))
        return field2D();
    const std::vector<Stencil> st = stencils(ax, ay, nodes, Pick::Truncated);
    field2D out;
    // Starts at 1 because horizon 0 is not sampled, so output row h - 1 belongs to horizon h.
    for (std::size_t h = 1; h < horizons.size(); ++h) {
        std::vector<double> row(st.size());
        const node_mask& blank = horizon_stack.blanks(h);
        for (std::size_t i = 0; i < st.size(); ++i) {
            const Stencil& s = st[i];
            // An empty mask means the horizon has no blank nodes; otherwise one blank among the
            // four stencil nodes makes the sample NaN.
            const bool touches_blank =
                !blank.empty() && (node_is_blank(blank, std::size_t(s.row[0]), std::size_t(s.col[0])) ||
                                   node_is_blank(blank, std::size_t(s.row[0]), std::size_t(s.col[1])) ||
                                   node_is_blank(blank, std::size_t(s.row[1]), std::size_t(s.col[0])) ||
                                   node_is_blank(blank, std::size_t(s.row[1]), std::size_t(s.col[1])));
            row[i] = touches_blank ? std::numeric_limits<double>::quiet_NaN() : weighted_value(s, horizons[h]);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Profiles, records and exports

std::vector<std::vector<double>> profile_polylines(const std::vector<double>& x, const std::vector<double>& values,
                                                   int sign)
{
    std::vector<std::vector<double>> lines;
    if (x.size() != values.size())
        return lines;
    // Starting in a gap lets the first finite point open a polyline: finite, NaN, finite, finite
    // gives two polylines, of one point and of two.
    bool in_gap = true;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // sign multiplies each value before the finiteness test.
        const double y = sign * values[i];
        if (!std::isfinite(x[i]) || !std::isfinite(y)) {
            in_gap = true;
            continue;
        }
        if (in_gap)
            lines.emplace_back();
        in_gap = false;
        lines.back().push_back(x[i]);
        lines.back().push_back(y);
    }
    return lines;
}

std::vector<double> residual(const std::vector<double>& observed, const std::vector<double>& calculated)
{
    if (observed.empty() || observed.size() != calculated.size())
        return {};
    std::vector<double> out(observed.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = observed[i] - calculated[i];
    return out;
}

double rms(const std::vector<double>& values)
{
    double sum = 0;
    std::size_t n = 0;
    // NaN samples drop out of both the sum and the count, while infinities stay in: {3, 4, NaN}
    // gives sqrt(25 / 2), about 3.54.
    for (double v : values)
        if (!std::isnan(v)) {
            sum += v * v;
            ++n;
        }
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

std::vector<double> slice_params(const std::vector<double>& distances, const std::vector<double>& depths)
{
    return geometry_of_nodes(distances, depths);
}

ExportGrid export_grid(const field2D& section, const std::vector<double>& params, bool positive_depths)
{
    ExportGrid out;
    if (section.empty() || params.size() < 6)
        return out;
    // Example: params with y 100 .. 500 and positive_depths false give y -100 .. -500, so the rows
    // are reversed and the record reads -500 .. -100.
    const double sign = positive_depths ? 1.0 : -1.0;
    const double y_first = sign * params[4];
    const double y_last = sign * params[5];
    out.grid = section;
    if (y_first <= y_last) {
        // Params 0 to 3 are copied unchanged; only y is negated and reordered.
        out.params = {params[0], params[1], params[2], params[3], y_first, y_last};
    } else {
        // Row 0 of a Surfer grid is its lowest y.
        std::reverse(out.grid.begin(), out.grid.end());
        out.params = {params[0], params[1], params[2], params[3], y_last, y_first};
    }
    return out;
}

// ---------------------------------------------------------------------------
// Faults

void sort_sticks_by_depth(Sticks& sticks)
{
    // stable_sort keeps points of equal depth in their original order.
    for (auto& fault : sticks)
        for (auto& stick : fault)
            std::stable_sort(stick.begin(), stick.end(),
                             [](const QVector3D& a, const QVector3D& b) { return a.z() < b.z(); });
}

bool segments_cross(double x1, double y1, double x2, double y2, double xa, double ya, double xb, double yb)
{
    if (x1 == x2 && y1 == y2)
        return false;  // a section without length has no plane
    // den is the cross product of the two directions. When it is nonzero the lines meet at one
    // point, and the segments share it only when both parameters s and u lie in [0, 1].
    const double den = (x1 - x2) * (yb - ya) - (y1 - y2) * (xb - xa);
    if (den != 0) {
        const double s = ((xb - x2) * (yb - ya) - (yb - y2) * (xb - xa)) / den;
        const double u = ((yb - y2) * (x1 - x2) - (xb - x2) * (y1 - y2)) / den;
        return s >= 0 && s <= 1 && u >= 0 && u <= 1;
    }
    // Parallel: they cross only when both lie on one line and overlap.
    const double dx = x2 - x1, dy = y2 - y1;
    if (cross(xa - x1, ya - y1, dx, dy) != 0 || cross(xb - x1, yb - y1, dx, dy) != 0)
        return false;
    // len2 is nonzero because a zero-length section returned above. ta and tb place a and b along
    // the section, and the test asks whether the span between them meets [0, 1].
    const double len2 = dx * dx + dy * dy;
    const double ta = ((xa - x1) * dx + (ya - y1) * dy) / len2;
    const double tb = ((xb - x1) * dx + (yb - y1) * dy) / len2;
    return std::max(std::min(ta, tb), 0.0) <= std::min(std::max(ta, tb), 1.0);
}

std::vector<Crossing> fault_crossings(double x1, double y1, double x2, double y2, const Sticks& sticks)
{
    std::vector<Crossing> out;
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    // The negated test also rejects a NaN length.
    if (!(length > 0) || !finite(length))
        return out;
    for (const auto& fault : sticks) {
        for (std::size_t i = 0; i + 1 < fault.size(); ++i) {
            const std::vector<QVector3D>& A = fault[i];
            const std::vector<QVector3D>& B = fault[i + 1];
            if (A.size() < 2 || B.size() < 2)
                continue;
            // The trace test uses each stick's first point, which is its shallowest once
            // sort_sticks_by_depth has run.
            if (!segments_cross(x1, y1, x2, y2, A[0].x(), A[0].y(), B[0].x(), B[0].y()))
                continue;
            Crossing crossing;
            // The shorter stick repeats its last point: with 3 and 5 points, j = 3 and j = 4 pair
            // A[2] with B[3] and B[4].
            const std::size_t n = std::max(A.size(), B.size());
            for (std::size_t j = 0; j < n; ++j) {
                const QVector3D& a = A[std::min(j, A.size() - 1)];
                const QVector3D& b = B[std::min(j, B.size() - 1)];
                const double xa = a.x(), ya = a.y(), za = a.z();
                const double xb = b.x(), yb = b.y(), zb = b.z();
                // Where the line through a and b meets the section's line:
                // p1 + t (p2 - p1).
                const double den = cross(dx, dy, xb - xa, yb - ya);
                if (den == 0)
                    continue;  // parallel to the section (or a and b on one plan point)
                // t is the position along the section in units of its length: t = 0.25 on a
                // 200-long section gives distance 50. Values below 0 or above 1 lie outside the
                // section's ends.
                const double t = cross(xa - x1, ya - y1, xb - xa, yb - ya) / den;
                const double X = x1 + t * dx, Y = y1 + t * dy;
                const double Q = std::hypot(X - xa, Y - ya);
                const double R = std::hypot(X - xb, Y - yb);
                // Each stick's z is weighted by the other's plan distance, so the nearer point
                // counts more: Q 1 and R 3 give 0.75 za + 0.25 zb.
                const double depth = Q + R > 0 ? (zb * Q + za * R) / (Q + R) : 0.5 * (za + zb);
                // A nearly parallel pair can give an infinite t; such points are dropped.
                if (!finite(t) || !finite(depth))
                    continue;
                crossing.push_back({float(t * length), float(depth)});
            }
            // A stick pair whose points were all dropped adds no polyline.
            if (!crossing.empty())
                out.push_back(std::move(crossing));
        }
    }
    return out;
}

}  // namespace section
