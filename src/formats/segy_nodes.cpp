// How a SEG-Y survey's lattice lies on the cube's x and y axes, the nodes
// spread along them, and how the file's order met the cube.
#include "formats/segy_lattice.h"

#include "common/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace segy_detail {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
}  // namespace

std::pair<qint64, qint64> CubeAxes::lattice_node(qint64 column, qint64 row) const
{
    const qint64 cmin = u_columns ? amin : bmin, cmax = u_columns ? amax : bmax;
    const qint64 rmin = u_columns ? bmin : amin, rmax = u_columns ? bmax : amax;
    const qint64 along = column_flip ? cmax - column : column + cmin, across = row_flip ? rmax - row : row + rmin;
    return u_columns ? std::make_pair(along, across) : std::make_pair(across, along);
}

CodecStatus orient_axes(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index, CubeAxes& axes)
{
    axes = CubeAxes{};
    axes.amin = index.amin;
    axes.amax = index.amax;
    axes.bmin = index.bmin;
    axes.bmax = index.bmax;
    axes.pivot_trace = points.live.empty() ? 0 : points.live.front();
    axes.pivot = points.at[size_t(axes.pivot_trace)];
    const qint64 na = index.amax - index.amin + 1, nb = index.bmax - index.bmin + 1;
    const double lu = length(lattice.u), lv = length(lattice.v);

    // The lattice axis nearer x runs along the columns, each turned so that
    // x (along the rows) and y (from row to row) increase.
    auto choose = [&](Vec u, Vec v) {
        axes.u_columns = std::fabs(u.x) / lu >= std::fabs(v.x) / lv;
        const Vec column = axes.u_columns ? u : v, row = axes.u_columns ? v : u;
        axes.column_flip = column.x < 0;
        axes.row_flip = row.y < 0;
        axes.nx = axes.u_columns ? na : nb;
        axes.ny = axes.u_columns ? nb : na;
        axes.column_step = length(column);
        axes.row_step = length(row);
        return std::make_pair(column, row);
    };
    const auto [column, row] = choose(lattice.u, lattice.v);

    // A survey whose rows drift off x, or whose columns drift off y, by
    // more than a tenth of a step plus a unit over its span is turned about
    // its first trace by the least angle that puts its lines on the axes.
    const double row_drift = std::fabs(column.y) * double(axes.nx - 1),
                 column_drift = std::fabs(row.x) * double(axes.ny - 1);
    if (row_drift > kOffNode * length(row) + points.largest_res ||
        column_drift > kOffNode * length(column) + points.largest_res) {
        const double theta = std::atan2(lattice.u.y, lattice.u.x);
        const double phi = theta - kPi / 2 * std::round(theta / (kPi / 2));
        choose(turned(lattice.u, -phi), turned(lattice.v, -phi));
        axes.turn = -phi * kDegrees;
    }
    const double nx_d = double(axes.nx), ny_d = double(axes.ny);
    if (nx_d * ny_d > 4e18 || nx_d > std::numeric_limits<int>::max() || ny_d > std::numeric_limits<int>::max())
        return not_a_cube(points.name, English("its traces spread over too many nodes"),
                          Russian("его трассы разбросаны по слишком большому числу узлов"));
    return {};
}

namespace {

// Refuses nodes that do not rise strictly along an axis.
CodecStatus rising(const TracePoints& points, const std::vector<double>& nodes, const char* axis)
{
    for (size_t k = 1; k < nodes.size(); ++k)
        if (!(nodes[k] > nodes[k - 1])) {
            const QString first = coordinate_text(nodes.front()), last = coordinate_text(nodes.back());
            return not_a_cube(
                points.name,
                English(QStringLiteral("its nodes do not rise along %1: the first of its %2 nodes along %1 lies at %3, "
                                       "the last at %4 (%5)")
                            .arg(QLatin1String(axis))
                            .arg(nodes.size())
                            .arg(first, last, points.bytes_en())),
                Russian(QStringLiteral("его узлы не возрастают вдоль %1: первый из %2 узлов вдоль %1 лежит в %3, "
                                       "последний в %4 (%5)")
                            .arg(QLatin1String(axis))
                            .arg(nodes.size())
                            .arg(first, last, points.bytes_ru())));
        }
    return {};
}

}  // namespace

CodecStatus spread_nodes(const TracePoints& points, const CubeAxes& axes, std::vector<qint64>&& cell,
                         const std::vector<qint64>& at_node, TracePlacement& out)
{
    const qint64 T = points.size(), nx = axes.nx, ny = axes.ny;
    std::vector<double> x, y;
    if (axes.turn == 0) {
        // Evenly spread between the traces at the corners, so that a file
        // whose coordinates are exact gives them back exactly.
        const qint64 t00 = at_node[0], t_end_row = at_node[size_t(nx - 1)], t_last = at_node[size_t(nx * ny - 1)];
        x = even_nodes(points.at[size_t(t00)].x, points.at[size_t(t_end_row)].x, int(nx));
        y = even_nodes(points.at[size_t(t00)].y, points.at[size_t(t_last)].y, int(ny));
    } else {
        // Turned about the first trace, which keeps its place; the bins
        // keep their sizes.
        const qint64 pivot_cell = cell[size_t(axes.pivot_trace)];
        const qint64 cp = pivot_cell % nx, rp = pivot_cell / nx;
        x.resize(size_t(nx));
        y.resize(size_t(ny));
        for (qint64 c = 0; c < nx; ++c)
            x[size_t(c)] = axes.pivot.x + double(c - cp) * axes.column_step;
        for (qint64 r = 0; r < ny; ++r)
            y[size_t(r)] = axes.pivot.y + double(r - rp) * axes.row_step;
    }
    if (CodecStatus status = rising(points, x, "x"); !status)
        return status;
    if (CodecStatus status = rising(points, y, "y"); !status)
        return status;

    segy_placement notes;
    // How the file's order met the cube: its lines are the runs of traces
    // from the first on that stay in one row (or one column).
    auto col = [&](qint64 t) { return cell[size_t(t)] % nx; };
    auto row = [&](qint64 t) { return cell[size_t(t)] / nx; };
    notes.lines_along_y = nx > 1 && ny > 1 && T > 1 && col(1) == col(0) && row(1) != row(0);
    // One pass over the traces in the file's order, a division each: the
    // runs (lines) and the direction each runs in.
    qint64 run_end = -1, first_direction = 0, lines = 0;
    qint64 start_fast = 0, start_slow = 0, last_fast = 0, last_slow = 0, first_slow = 0;
    bool serpentine = false;
    auto end_run = [&](qint64 end) {
        const qint64 direction = last_fast - start_fast;
        if (lines == 0) {
            run_end = end;
            first_direction = direction;
        } else if (first_direction != 0 && direction != 0 && (direction < 0) != (first_direction < 0)) {
            serpentine = true;
        }
        ++lines;
    };
    for (qint64 t = 0; t < T; ++t) {
        const qint64 c = cell[size_t(t)], r = c / nx, k = c - r * nx;
        const qint64 f = notes.lines_along_y ? r : k, s = notes.lines_along_y ? k : r;
        if (t == 0) {
            first_slow = s;
        } else if (s != start_slow) {
            end_run(t - 1);
        }
        if (t == 0 || s != start_slow) {
            start_fast = f;
            start_slow = s;
        }
        last_fast = f;
        last_slow = s;
    }
    end_run(T - 1);
    notes.serpentine = serpentine;
    const bool fast_falls = first_direction < 0, slow_falls = last_slow < first_slow;
    notes.columns_reversed = notes.lines_along_y ? slow_falls : fast_falls;
    notes.rows_reversed = notes.lines_along_y ? fast_falls : slow_falls;

    // The survey's own figures: its bins, the direction of its lines, and
    // for a turned survey the turn and how far it moves the traces.
    notes.bin_x = nx > 1 ? (x.back() - x.front()) / double(nx - 1) : axes.column_step;
    notes.bin_y = ny > 1 ? (y.back() - y.front()) / double(ny - 1) : axes.row_step;
    if (T > 1) {
        const Vec d = points.at[size_t(run_end > 0 ? run_end : 1)] - points.at[0];
        double angle = std::atan2(d.y, d.x) * kDegrees;
        if (angle < 0)
            angle += 360;
        notes.line_angle = angle >= 360 ? 0 : angle;
    }
    if (axes.turn != 0) {
        notes.rotation = axes.turn;
        notes.pivot_x = axes.pivot.x;
        notes.pivot_y = axes.pivot.y;
        double farthest = 0;
        for (qint64 t = 0; t < T; ++t) {
            const Vec node{x[size_t(col(t))], y[size_t(row(t))]};
            farthest = std::max(farthest, length(node - points.at[size_t(t)]));
        }
        notes.farthest_shift = farthest;
    }
    out.nx = nx;
    out.ny = ny;
    out.x = std::move(x);
    out.y = std::move(y);
    out.cell = std::move(cell);
    out.traces_per_line = run_end + 1;
    out.lines = lines;
    out.notes = notes;
    return {};
}

}  // namespace segy_detail
