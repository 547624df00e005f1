// Indexing a SEG-Y file's traces on the nodes of their lattice, and
// refusing a file whose traces do not fill it: a dead trace, a trace off
// every node, two traces at one node, a node with none, a sheared grid.
#include "formats/segy_lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace segy_detail {

// Names the eight header bytes from position to position + 7, both ends counted: a position of 181
// gives "bytes 181-188 of the trace headers".
QString TracePoints::bytes_en() const
{
    return QStringLiteral("bytes %1-%2 of the trace headers").arg(position).arg(position + 7);
}

// Russian wording of the same range as bytes_en(), so both messages always name the same bytes.
QString TracePoints::bytes_ru() const
{
    return QStringLiteral("байты %1-%2 заголовков трасс").arg(position).arg(position + 7);
}

// Up to twelve significant digits in the shortest of fixed or exponent form: 612345.25 prints as
// 612345.25, and 1e12 as 1e+12.
QString coordinate_text(double v)
{
    return QString::number(v, 'g', 12);
}

// `t` counts from zero; the message shows it counted from one, so trace 0 is reported as trace 1.
CodecStatus dead_trace(const TracePoints& points, qint64 t)
{
    return not_a_cube(points.name,
                      English(QStringLiteral("trace %1 has no coordinates: its x and y (%2) are 0, off the grid of the "
                                             "other traces (a dead trace)")
                                  .arg(t + 1)
                                  .arg(points.bytes_en())),
                      Russian(QStringLiteral("у трассы %1 нет координат: её x и y (%2) равны 0, вне сетки остальных "
                                             "трасс (пустая трасса)")
                                  .arg(t + 1)
                                  .arg(points.bytes_ru())));
}

// spread_u is the sum of u's absolute components over its length, between 1 and about 1.414: u =
// (3, 4) gives 7 / 5 = 1.4. inverse_det lets fa and fb be found by multiplying rather than
// dividing.
NodeTest::NodeTest(const Lattice& l)
    : lattice(l), lu(length(l.u)), lv(length(l.v)),
      // A unit of a stored coordinate moves a trace along each lattice axis
      // by up to this share of it.
      spread_u((std::fabs(l.u.x) + std::fabs(l.u.y)) / lu), spread_v((std::fabs(l.v.x) + std::fabs(l.v.y)) / lv),
      inverse_det(1 / cross(l.u, l.v))
{
}

namespace {

// The check of traces_at_cells(), lane by lane: `off` gathers the weight
// of the lanes that fail it.
struct CellCheck {
    const NodeTest& test;
    const CubeAxes& axes;
    // The cell of each trace, indexed by trace number.
    const qint64* cells;
    // Lanes at or past this index read no cell and keep it 0.
    qint64 count;

    // For each lane, solves o + fa·u + fb·v = (px, py), rounds to the nearest node (ia, ib) and
    // turns it into a cell. The trace passes if its coordinates are finite and moderate, it lies
    // near enough to the node, the node is within the index bounds, and that cell equals the one
    // recorded in `cells`.
    template <class V>
    TOLMERA_LANES_INLINE void operator()(V& off, int, qint64 at, const V& px, const V& py, const V& res,
                                         const V& weight) const
    {
        // As NodeTest::node and CubeAxes::cell.
        const Lattice& l = test.lattice;
        const V dx = px - l.o.x, dy = py - l.o.y;
        // Cramer's rule. With o = (0, 0), u = (10, 0), v = (0, 20) and p = (30, 40), the
        // determinant is 200, fa = 600 / 200 = 3 and fb = 400 / 200 = 2.
        const V fa = (dx * l.v.y - dy * l.v.x) * test.inverse_det, fb = (l.u.x * dy - l.u.y * dx) * test.inverse_det;
        const V ia = rounded(fa), ib = rounded(fb);
        const V along = axes.u_columns ? ia : ib, across = axes.u_columns ? ib : ia;
        const double cmin = double(axes.u_columns ? axes.amin : axes.bmin),
                     cmax = double(axes.u_columns ? axes.amax : axes.bmax),
                     rmin = double(axes.u_columns ? axes.bmin : axes.amin),
                     rmax = double(axes.u_columns ? axes.bmax : axes.amax);
        const V column = axes.column_flip ? cmax - along : along - cmin,
                row = axes.row_flip ? rmax - across : across - rmin;
        V cell{};
        for (int k = 0; k < kWidth<V> && at + k < count; ++k)
            set_lane(cell, k, double(cells[at + k]));
        // The 4e15 bound keeps the coordinates below 2^53, where a double still holds every
        // integer exactly. A lane's distance from its node along each axis, in metres, may exceed
        // kOffNode of a step only by the lane's resolution times that axis's spread.
        const auto held = both(both(both(abs_of(fa) < 4e15, abs_of(fb) < 4e15),
                                    both(abs_of(fa - ia) * test.lu <= kOffNode * test.lu + res * test.spread_u,
                                         abs_of(fb - ib) * test.lv <= kOffNode * test.lv + res * test.spread_v)),
                               both(both(both(ia >= double(axes.amin), ia <= double(axes.amax)),
                                         both(ib >= double(axes.bmin), ib <= double(axes.bmax))),
                                    row * double(axes.nx) + column == cell));
        // A failing lane adds its weight, so `off` stays zero only when every lane held.
        off += held ? V{} : weight;
    }
};

// True only when no lane gathered any weight over [begin, end).
template <class V>
TOLMERA_LANES_INLINE bool check_cells(const CellCheck& check, const TracePoints& points, qint64 begin, qint64 end)
{
    V off{};
    over_lanes<V>(points, nullptr, begin, end, check, off);
    for (int l = 0; l < kWidth<V>; ++l)
        if (lane(off, l) != 0)
            return false;
    return true;
}

#if TOLMERA_WIDE_LANES
TOLMERA_LANES_4 bool check_cells_4(const CellCheck& check, const TracePoints& points, qint64 begin, qint64 end)
{
    return check_cells<Lanes4>(check, points, begin, end);
}
#endif

}  // namespace

// Uses the four-wide check when the build has wide lanes and `lanes` is at least 4, else the
// scalar one. Passing `end` as the count keeps lanes past the range from reading `cells`.
bool traces_at_cells(const NodeTest& test, const TracePoints& points, const CubeAxes& axes, const qint64* cells,
                     qint64 begin, qint64 end, int lanes)
{
    const CellCheck check{test, axes, cells, end};
#if TOLMERA_WIDE_LANES
    if (lanes >= 4)
        return check_cells_4(check, points, begin, end);
#endif
    (void)lanes;
    return check_cells<double>(check, points, begin, end);
}

// Live traces are placed first, and they alone set the bounds. Zero-coordinate traces are then
// admitted near those bounds. The first trace in file order left unplaced decides the refusal: a
// dead trace if its coordinates are zero, otherwise off the grid.
CodecStatus index_traces(const TracePoints& points, const Lattice& lattice, LatticeIndex& index)
{
    const qint64 T = points.size();
    const NodeTest test(lattice);
    // Traces that are never placed keep (0, 0) in `ab`.
    index.ab.assign(size_t(T), {0, 0});
    std::vector<char> on(size_t(T), 0);
    // The bounds start inverted, so the first placed trace sets them, and amin > amax afterwards
    // means none was placed.
    qint64 amin = std::numeric_limits<qint64>::max(), amax = std::numeric_limits<qint64>::min(), bmin = amin,
           bmax = amax;
    auto on_node = [&](qint64 t) {
        return test.node(points.at[size_t(t)], points.res[size_t(t)], index.ab[size_t(t)].first,
                         index.ab[size_t(t)].second);
    };
    for (qint64 t : points.live) {
        if (!on_node(t))
            continue;
        on[size_t(t)] = 1;
        amin = std::min(amin, index.ab[size_t(t)].first);
        amax = std::max(amax, index.ab[size_t(t)].first);
        bmin = std::min(bmin, index.ab[size_t(t)].second);
        bmax = std::max(bmax, index.ab[size_t(t)].second);
    }
    if (amin > amax)  // no live trace on the lattice: cannot happen, the anchor is a node
        return dead_trace(points, points.first_dead >= 0 ? points.first_dead : 0);
    // A trace at 0, 0 is a node of the survey when it lies on the lattice
    // beside or within the others.
    if (points.first_dead >= 0) {
        // The window is frozen to the live traces' bounds, so admitted zero traces cannot widen it
        // step by step. With live a in 0..9, a zero trace at a = 10 is admitted and one at a = 11
        // is not.
        const qint64 amin0 = amin, amax0 = amax, bmin0 = bmin, bmax0 = bmax;
        for (qint64 t = points.first_dead; t < T; ++t) {
            if (!points.zero[size_t(t)] || !on_node(t))
                continue;
            const auto [a, b] = index.ab[size_t(t)];
            // On a one-line lattice a zero trace must also lie on line b = 0.
            if (a < amin0 - 1 || a > amax0 + 1 || b < bmin0 - 1 || b > bmax0 + 1 || (lattice.one_line && b != 0))
                continue;
            on[size_t(t)] = 1;
            amin = std::min(amin, a);
            amax = std::max(amax, a);
            bmin = std::min(bmin, b);
            bmax = std::max(bmax, b);
        }
    }
    // Traces are examined in file order, so the earliest unplaced one is reported.
    for (qint64 t = 0; t < T; ++t) {
        if (on[size_t(t)])
            continue;
        if (points.zero[size_t(t)])
            return dead_trace(points, t);
        const auto [a, b] = lattice.at(points.at[size_t(t)]);
        // The nearest node shown is clamped into the bounds: a = 12.6 with amax = 9 reports a node
        // at a = 9.
        const Vec near = lattice.node(std::clamp(std::round(a), double(amin), double(amax)),
                                      std::clamp(std::round(b), double(bmin), double(bmax)));
        const Vec p = points.at[size_t(t)];
        return not_a_cube(
            points.name,
            English(QStringLiteral("its traces do not lie on the nodes of a grid: trace %1 lies at x %2, y %3 (%4), off "
                                   "every node of the grid the traces make (the nearest lies at x %5, y %6)")
                        .arg(t + 1)
                        .arg(coordinate_text(p.x), coordinate_text(p.y), points.bytes_en(), coordinate_text(near.x),
                             coordinate_text(near.y))),
            Russian(QStringLiteral("его трассы не лежат в узлах сетки: трасса %1 лежит в точке x = %2, y = %3 (%4), вне "
                                   "узлов сетки, которую образуют трассы (ближайший узел: x = %5, y = %6)")
                        .arg(t + 1)
                        .arg(coordinate_text(p.x), coordinate_text(p.y), points.bytes_ru(), coordinate_text(near.x),
                             coordinate_text(near.y))));
    }
    // The bounds are written only when every trace was placed.
    index.amin = amin;
    index.amax = amax;
    index.bmin = bmin;
    index.bmax = bmax;
    return {};
}

namespace {

CodecStatus sheared(const QString& name, const QString& en_why, const QString& ru_why)
{
    return not_a_cube(name,
                      English(QStringLiteral("its traces make a sheared grid, no regular survey: %1").arg(en_why)),
                      Russian(QStringLiteral("его трассы образуют скошенную сетку, а не правильную съёмку: %1").arg(ru_why)));
}

}  // namespace

// Passes when the farthest line along each axis lies within the node tolerance of where
// right-angled steps would put it. Otherwise the refusal reports the angle between the steps.
CodecStatus check_perpendicular(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index)
{
    if (lattice.one_line)
        return {};
    const double lu = length(lattice.u), lv = length(lattice.v);
    // along / lu is how far one v step moves along u, so over the span of b the drift grows
    // linearly. With u = (25, 0), v = (1, 25) and b spanning 100 steps, drift_u is 100 m.
    const double along = dot(lattice.u, lattice.v);
    // How far the last line of each axis lies along the other from where
    // perpendicular steps would put it.
    const double drift_u = std::fabs(along) / lu * double(index.bmax - index.bmin),
                 drift_v = std::fabs(along) / lv * double(index.amax - index.amin);
    if (drift_u <= kOffNode * lu + points.largest_res && drift_v <= kOffNode * lv + points.largest_res)
        return {};
    constexpr double degrees = 180.0 / 3.14159265358979323846;
    // Because `along` is taken as an absolute value, the angle lies in 0..90 degrees. The min
    // keeps acos's argument at most 1 when rounding pushes the ratio past it.
    const QString angle = QString::number(std::acos(std::min(1.0, std::fabs(along) / (lu * lv))) * degrees, 'f', 1);
    return sheared(points.name,
                   QStringLiteral("its two steps (%1 and %2 m, %3) meet at %4\u00b0, not at a right angle")
                       .arg(coordinate_text(lu), coordinate_text(lv), points.bytes_en(), angle),
                   QStringLiteral("её два шага (%1 и %2 м, %3) образуют угол %4\u00b0, а не прямой")
                       .arg(coordinate_text(lu), coordinate_text(lv), points.bytes_ru(), angle));
}

namespace {

// When the traces fill a parallelogram of nodes (every line of the lattice
// along one axis holds a run of as many traces, each run starting the same
// number of steps further than the last), the refusal that says so;
// otherwise none.
CodecStatus sheared_runs(const TracePoints& points, const LatticeIndex& index)
{
    // Axis 0 groups traces into lines by b and measures their runs along a; axis 1 does the
    // reverse.
    for (int axis = 0; axis < 2; ++axis) {
        const qint64 lo = axis == 0 ? index.bmin : index.amin, hi = axis == 0 ? index.bmax : index.amax;
        const qint64 lines = hi - lo + 1;
        // One line shows no shift. More lines than traces leaves some line empty, so no
        // parallelogram is possible.
        if (lines < 2 || lines > points.size())
            continue;
        std::vector<qint64> first(size_t(lines), std::numeric_limits<qint64>::max()),
            last(size_t(lines), std::numeric_limits<qint64>::min()), count(size_t(lines), 0);
        for (const auto& [a, b] : index.ab) {
            // The index bounds cover every trace, so `line` falls within 0..lines - 1.
            const size_t line = size_t((axis == 0 ? b : a) - lo);
            const qint64 along = axis == 0 ? a : b;
            first[line] = std::min(first[line], along);
            last[line] = std::max(last[line], along);
            ++count[line];
        }
        // A zero shift means the lines are aligned, which is not shear.
        const qint64 shift = first[1] - first[0];
        bool runs = shift != 0;
        // Lines b = 0, 1, 2 with runs a = 0..4, 1..5, 2..6 have equal counts of 5, no gaps and a
        // constant shift of 1, so the traces are refused as sheared.
        for (size_t k = 0; runs && k < size_t(lines); ++k)
            runs = count[k] == count[0] && last[k] - first[k] + 1 == count[k] &&
                   (k == 0 || first[k] - first[k - 1] == shift);
        if (runs)
            return sheared(points.name,
                           QStringLiteral("each of its lines lies %1 further along than the one before (%2)")
                               .arg(std::abs(shift) == 1 ? QStringLiteral("1 step")
                                                         : QStringLiteral("%1 steps").arg(std::abs(shift)))
                               .arg(points.bytes_en()),
                           QStringLiteral("каждая её линия сдвинута вдоль себя на %1 от предыдущей (%2)")
                               .arg(count_ru(std::abs(shift), "шаг", "шага", "шагов"))
                               .arg(points.bytes_ru()));
    }
    return {};
}

}  // namespace

// Each trace's cell is row · nx + column. The function reports the first node holding two traces,
// then the first node holding none. `at_node` is assigned only when the node table is used.
CodecStatus fill_cells(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index,
                       const CubeAxes& axes, std::vector<qint64>& cell, std::vector<qint64>& at_node)
{
    const qint64 T = points.size(), nx = axes.nx, ny = axes.ny;
    cell.assign(size_t(T), 0);
    for (qint64 t = 0; t < T; ++t) {
        const auto [c, r] = axes.cell(index.ab[size_t(t)].first, index.ab[size_t(t)].second);
        cell[size_t(t)] = r * nx + c;
    }
    auto node_at = [&](qint64 c, qint64 r) {
        const auto [a, b] = axes.lattice_node(c, r);
        return lattice.node(double(a), double(b));
    };
    // `first` and `second` count from zero; the node reported is the one `second` lies at.
    auto twice = [&](qint64 first, qint64 second) {
        const Vec p = node_at(cell[size_t(second)] % nx, cell[size_t(second)] / nx);
        return not_a_cube(points.name,
                          English(QStringLiteral("its traces do not lie on the nodes of a grid: traces %1 and %2 lie at one "
                                                 "node, x %3, y %4 (%5)")
                                      .arg(first + 1)
                                      .arg(second + 1)
                                      .arg(coordinate_text(p.x), coordinate_text(p.y), points.bytes_en())),
                          Russian(QStringLiteral("его трассы не лежат в узлах сетки: трассы %1 и %2 лежат в одном узле, x = "
                                                 "%3, y = %4 (%5)")
                                      .arg(first + 1)
                                      .arg(second + 1)
                                      .arg(coordinate_text(p.x), coordinate_text(p.y), points.bytes_ru())));
    };
    // When sheared_runs finds a parallelogram, its refusal (a status that tests false) replaces
    // the missing-node message.
    auto missing = [&](qint64 empty) {
        if (CodecStatus why = sheared_runs(points, index); !why)
            return why;
        // Cell 12 with nx = 5 is column 2, row 2, shown as column 3, row 3.
        const qint64 c = empty % nx, r = empty / nx;
        const Vec p = node_at(c, r);
        return not_a_cube(points.name,
                          English(QStringLiteral("its traces do not fill a grid: no trace lies at the node x %1, y %2 "
                                                 "(column %3, row %4 of the %5 x %6 nodes the traces span; %7, %8)")
                                      .arg(coordinate_text(p.x), coordinate_text(p.y))
                                      .arg(c + 1)
                                      .arg(r + 1)
                                      .arg(nx)
                                      .arg(ny)
                                      .arg(traces_en(T), points.bytes_en())),
                          Russian(QStringLiteral("его трассы не заполняют сетку: ни одна трасса не лежит в узле x = %1, y = "
                                                 "%2 (столбец %3, строка %4 из %5 x %6 узлов, которые охватывают трассы; "
                                                 "трасс %7, %8)")
                                      .arg(coordinate_text(p.x), coordinate_text(p.y))
                                      .arg(c + 1)
                                      .arg(r + 1)
                                      .arg(nx)
                                      .arg(ny)
                                      .arg(T)
                                      .arg(points.bytes_ru())));
    };
    // Two traces at one node, then a node with no trace: a table of the
    // nodes when there are not many more than traces, else the traces
    // sorted by node.
    if (nx * ny <= 2 * T + 16) {
        // With T = 100 traces, the table is used for up to 216 nodes.
        at_node.assign(size_t(nx * ny), -1);
        for (qint64 t = 0; t < T; ++t) {
            // In trace order, `second` is the first trace to land on a node already held, and
            // `first` is the trace holding it.
            qint64& slot = at_node[size_t(cell[size_t(t)])];
            if (slot >= 0)
                return twice(slot, t);
            slot = t;
        }
        // The empty node reported is the lowest-numbered one.
        for (qint64 c = 0; c < nx * ny; ++c)
            if (at_node[size_t(c)] < 0)
                return missing(c);
        return {};
    }
    // Sorting by (cell, trace) puts the traces at each node together, in file order.
    std::vector<std::pair<qint64, qint64>> sorted(static_cast<size_t>(T));
    for (qint64 t = 0; t < T; ++t)
        sorted[size_t(t)] = {cell[size_t(t)], t};
    std::sort(sorted.begin(), sorted.end());
    qint64 first = -1, second = -1;
    // Keeps the repeat with the lowest trace index over all nodes, which is the pair the table
    // path would report.
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k].first == sorted[k - 1].first && (second < 0 || sorted[k].second < second)) {
            first = sorted[k - 1].second;
            second = sorted[k].second;
        }
    if (second >= 0) {
        // The earliest trace at the node of the first repeated one.
        for (size_t k = 0; k < sorted.size(); ++k)
            if (sorted[k].first == cell[size_t(second)]) {
                // The group is sorted by trace, so its first entry is the earliest trace at that
                // node.
                first = sorted[k].second;
                break;
            }
        return twice(first, second);
    }
    // With no repeats the cells are distinct and ascending, so the first cell differing from its
    // rank is the lowest empty node. If cells 0..T - 1 are all present, `expected` is T, which is
    // still a node because nx · ny exceeds 2T + 16.
    qint64 expected = 0;
    for (const auto& s : sorted) {
        if (s.first != expected)
            break;
        ++expected;
    }
    return missing(expected);
}

}  // namespace segy_detail
