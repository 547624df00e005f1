// Placing the traces of a SEG-Y file on the nodes of the lattice their
// coordinates make, whatever order the file keeps them in.
#include "formats/segy_detail.h"

#include "common/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace segy_detail {

bool TraceCoordinates::reserve(qint64 traces)
{
    try {
        raw_.reserve(size_t(traces));
        scalar_.reserve(size_t(traces));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void TraceCoordinates::add(const uchar* h)
{
    raw_.push_back({fields_.int32_at(h, 81), fields_.int32_at(h, 85), fields_.int32_at(h, 181),
                    fields_.int32_at(h, 185), fields_.int32_at(h, 73), fields_.int32_at(h, 77)});
    scalar_.push_back(fields_.int16_at(h, 71));
}

namespace {

// How far a trace may lie from its node along each axis of the lattice: a
// tenth of a step, plus the resolution of its stored coordinates.
constexpr double kOffNode = 0.1;

constexpr int kPositions[3] = {81, 181, 73};

QString number(double v)
{
    return QString::number(v, 'g', 12);
}

// "bytes 81-88" and the Russian "байты 81-88" of the x/y pair at `position`.
QString bytes_en(int position)
{
    return QStringLiteral("bytes %1-%2 of the trace headers").arg(position).arg(position + 7);
}
QString bytes_ru(int position)
{
    return QStringLiteral("байты %1-%2 заголовков трасс").arg(position).arg(position + 7);
}

// One unit of a stored coordinate in metres: an integer truncated from a
// real coordinate is up to this far from it.
double resolution(qint16 scalar)
{
    if (scalar > 0)
        return double(scalar);
    if (scalar < 0)
        return 1.0 / -double(scalar);
    return 1.0;
}

struct Vec {
    double x = 0, y = 0;
};
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline double length(Vec a) { return std::hypot(a.x, a.y); }
inline double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Node (a, b) of the lattice lies at o + a u + b v.
struct Lattice {
    Vec o, u, v;
    bool one_line = false;  // v is only u turned by 90°: the traces lie on one line

    // The lattice coordinates of p.
    std::pair<double, double> at(Vec p) const
    {
        const double det = cross(u, v);
        const Vec d = p - o;
        return {cross(d, v) / det, cross(u, d) / det};
    }
    Vec node(double a, double b) const { return {o.x + a * u.x + b * v.x, o.y + a * u.y + b * v.y}; }
};

// Refits the lattice to the traces that lie near a node (within `window`
// of a step, plus `res_share` of their resolution, along each axis): least
// squares over their nodes' indices. The origin stays a node.
void refit(Lattice& lattice, const std::vector<Vec>& points, const std::vector<double>& res,
           const std::vector<qint64>& live, double window, double res_share)
{
    const double lu = length(lattice.u), lv = length(lattice.v);
    struct Sample {
        double a, b;
        Vec p;
    };
    std::vector<Sample> chosen;
    chosen.reserve(live.size());
    double ma = 0, mb = 0, mx = 0, my = 0;
    for (qint64 t : live) {
        const auto [a, b] = lattice.at(points[size_t(t)]);
        const double ia = std::round(a), ib = std::round(b);
        const double extra = res_share * res[size_t(t)];
        if (!(std::fabs(a - ia) * lu <= window * lu + extra && std::fabs(b - ib) * lv <= window * lv + extra))
            continue;
        const Vec d = points[size_t(t)] - lattice.o;
        chosen.push_back({ia, ib, d});
        ma += ia;
        mb += ib;
        mx += d.x;
        my += d.y;
    }
    if (chosen.size() < 2)
        return;
    const double n = double(chosen.size());
    ma /= n;
    mb /= n;
    mx /= n;
    my /= n;
    double saa = 0, sab = 0, sbb = 0, sax = 0, sbx = 0, say = 0, sby = 0;
    for (const Sample& s : chosen) {
        const double a = s.a - ma, b = s.b - mb, x = s.p.x - mx, y = s.p.y - my;
        saa += a * a;
        sab += a * b;
        sbb += b * b;
        sax += a * x;
        sbx += b * x;
        say += a * y;
        sby += b * y;
    }
    Vec u = lattice.u, v = lattice.v;
    const double det = saa * sbb - sab * sab;
    if (saa > 0 && sbb > 0 && det > 1e-9 * saa * sbb) {
        u = {(sax * sbb - sbx * sab) / det, (say * sbb - sby * sab) / det};
        v = {(sbx * saa - sax * sab) / det, (sby * saa - say * sab) / det};
    } else if (saa > 0 && sbb == 0) {
        // One row of the lattice among the chosen: v stays.
        u = {(sax - sab * v.x) / saa, (say - sab * v.y) / saa};
    } else if (sbb > 0 && saa == 0) {
        v = {(sbx - sab * u.x) / sbb, (sby - sab * u.y) / sbb};
    } else {
        return;
    }
    if (lattice.one_line)
        v = {-u.y, u.x};
    if (!(cross(u, v) != 0) || !std::isfinite(cross(u, v)))
        return;
    // The origin: the node nearest the old one, so the indices stay.
    const Vec o = {lattice.o.x + mx - ma * u.x - mb * v.x, lattice.o.y + my - ma * u.y - mb * v.y};
    lattice = Lattice{o, u, v, lattice.one_line};
}

}  // namespace

CodecStatus TraceCoordinates::place(const QString& name, TracePlacement& out)
{
    const qint64 T = size();
    const int n_fields = 3;
    // The pairs of fields that vary over the file, in order.
    std::vector<int> varying;
    for (int f = 0; f < n_fields; ++f) {
        const qint32 x0 = raw_[0][size_t(2 * f)], y0 = raw_[0][size_t(2 * f + 1)];
        for (qint64 t = 1; t < T; ++t)
            if (raw_[size_t(t)][size_t(2 * f)] != x0 || raw_[size_t(t)][size_t(2 * f + 1)] != y0) {
                varying.push_back(f);
                break;
            }
    }
    if (varying.empty()) {
        if (T > 1) {
            bool none = true;
            for (qint32 v : raw_[0])
                none = none && v == 0;
            if (none)
                return not_a_cube(name,
                                  English(QStringLiteral("its traces have no coordinates: x and y are 0 in bytes 81-88, "
                                                         "181-188 and 73-80 of every trace header")),
                                  Russian(QStringLiteral("у его трасс нет координат: x и y равны 0 в байтах 81-88, 181-188 и "
                                                         "73-80 всех заголовков трасс")));
            return not_a_cube(name,
                              English(QStringLiteral("all its %1 lie at one point: x and y (bytes 81-88, 181-188 and 73-80 "
                                                     "of the trace headers) are the same in every trace")
                                          .arg(traces_en(T))),
                              Russian(QStringLiteral("все его трассы (%1) лежат в одной точке: x и y (байты 81-88, 181-188 "
                                                     "и 73-80 заголовков трасс) одинаковы во всех трассах")
                                          .arg(T)));
        }
        // One trace: the first pair that holds a position.
        int field = 0;
        for (int f = n_fields - 1; f >= 0; --f)
            if (raw_[0][size_t(2 * f)] != 0 || raw_[0][size_t(2 * f + 1)] != 0)
                field = f;
        varying.push_back(field);
    }
    // The first pair that varies gives the positions; when its traces make
    // no lattice (181-184 may hold a trace number rather than the CDP x), a
    // later pair that does is taken, else the first pair's reason is told.
    CodecStatus first_failure;
    for (size_t k = 0; k < varying.size(); ++k) {
        TracePlacement attempt;
        CodecStatus status = place_by(varying[k], name, attempt);
        if (status) {
            out = std::move(attempt);
            return status;
        }
        if (k == 0)
            first_failure = status;
        if (status.code() != CodecError::BadHeader)
            return status;
    }
    return first_failure;
}

CodecStatus TraceCoordinates::place_by(int field, const QString& name, TracePlacement& out)
{
    const qint64 T = size();
    const int position = kPositions[field];

    std::vector<Vec> points;
    std::vector<double> res;
    std::vector<qint64> live;
    try {
        points.resize(size_t(T));
        res.resize(size_t(T));
        live.reserve(size_t(T));
        out.raw.resize(size_t(T));
        out.cell.assign(size_t(T), -1);
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(name);
    }
    double largest_res = 0;
    for (qint64 t = 0; t < T; ++t) {
        const qint32 rx = raw_[size_t(t)][size_t(2 * field)], ry = raw_[size_t(t)][size_t(2 * field + 1)];
        const qint16 s = scalar_[size_t(t)];
        points[size_t(t)] = {apply_scalar(rx, s), apply_scalar(ry, s)};
        res[size_t(t)] = resolution(s);
        largest_res = std::max(largest_res, res[size_t(t)]);
        out.raw[size_t(t)] = {rx, ry};
        // A trace at 0, 0 may be dead (no coordinates): it takes no part
        // in finding the lattice.
        if (rx != 0 || ry != 0)
            live.push_back(t);
    }
    out.scalar = scalar_;
    out.x_position = position;
    const QString en_bytes = bytes_en(position), ru_bytes = bytes_ru(position);

    auto dead = [&](qint64 t) {
        return not_a_cube(name,
                          English(QStringLiteral("trace %1 has no coordinates: its x and y (%2) are 0, off the grid of the "
                                                 "other traces (a dead trace)")
                                      .arg(t + 1)
                                      .arg(en_bytes)),
                          Russian(QStringLiteral("у трассы %1 нет координат: её x и y (%2) равны 0, вне сетки остальных "
                                                 "трасс (пустая трасса)")
                                      .arg(t + 1)
                                      .arg(ru_bytes)));
    };

    if (T == 1) {
        out.nx = out.ny = 1;
        out.cell = {0};
        out.x = {points[0].x};
        out.y = {points[0].y};
        out.traces_per_line = out.lines = 1;
        out.notes = segy_placement{};
        return {};
    }

    // The lattice: from the first live trace, its nearest neighbour gives
    // one step, the nearest trace off that direction the other; both are
    // then refitted over ever wider reaches, so that coordinates stored as
    // truncated integers still give the steps to a fraction of a unit.
    const qint64 anchor = live.empty() ? -1 : live.front();
    qint64 first_dead = -1;
    for (qint64 t = 0; t < T && first_dead < 0; ++t)
        if (out.raw[size_t(t)][0] == 0 && out.raw[size_t(t)][1] == 0)
            first_dead = t;
    Vec u{0, 0}, v{0, 0};
    if (anchor >= 0) {
        const Vec pa = points[size_t(anchor)];
        double best = std::numeric_limits<double>::infinity();
        for (qint64 t : live) {
            const double d = length(points[size_t(t)] - pa);
            if (d > 0 && d < best) {
                best = d;
                u = points[size_t(t)] - pa;
            }
        }
        // The other step: the shortest difference that leaves the line
        // of the first, once whole steps along that line are taken off (the
        // nearest trace off the line may lie a step or two along it).
        if (std::isfinite(best)) {
            best = std::numeric_limits<double>::infinity();
            const double lu0 = length(u);
            const double off_line = std::min(2 * largest_res, 0.5 * lu0);
            for (qint64 t : live) {
                Vec d = points[size_t(t)] - pa;
                const double along = std::round((d.x * u.x + d.y * u.y) / (lu0 * lu0));
                d = {d.x - along * u.x, d.y - along * u.y};
                const double l = length(d);
                if (std::fabs(cross(u, d)) / lu0 > off_line && l < best) {
                    best = l;
                    v = d;
                }
            }
        }
    }
    if (length(u) == 0) {
        // Every live trace at one point: the others have no coordinates.
        if (first_dead >= 0)
            return dead(first_dead);
        return not_a_cube(name, English(QStringLiteral("all its %1 lie at one point (%2)").arg(traces_en(T), en_bytes)),
                          Russian(QStringLiteral("все его трассы (%1) лежат в одной точке (%2)").arg(T).arg(ru_bytes)));
    }
    const Vec pa = points[size_t(anchor)];
    Lattice lattice{pa, u, v, false};
    if (length(v) == 0) {
        lattice.one_line = true;
        lattice.v = {-u.y, u.x};
    }
    // The steps to a fraction of a unit, even from coordinates truncated to
    // integers: along each axis the traces fall into groups (the lattice's
    // lines across it); the groups' centres, numbered by the rough step,
    // give the step and the first line by least squares.
    {
        const Vec u0 = lattice.u, v0 = lattice.v;
        const double det = cross(u0, v0);
        auto fit_axis = [&](bool along_u, double& first, double& step) {
            const Vec axis = along_u ? u0 : v0;
            const double rough = length(axis);
            std::vector<double> at;
            at.reserve(live.size());
            for (qint64 t : live) {
                const Vec d = points[size_t(t)] - pa;
                at.push_back((along_u ? cross(d, v0) : cross(u0, d)) / det * rough);
            }
            std::sort(at.begin(), at.end());
            double n = 0, sk = 0, sc = 0, skk = 0, skc = 0;
            double k = 0, sum = at.front(), count = 1, previous_centre = 0;
            bool first_group = true;
            auto close_group = [&] {
                const double centre = sum / count;
                if (!first_group)
                    k += std::max(1.0, std::round((centre - previous_centre) / rough));
                first_group = false;
                previous_centre = centre;
                n += 1;
                sk += k;
                sc += centre;
                skk += k * k;
                skc += k * centre;
            };
            for (size_t i = 1; i < at.size(); ++i) {
                if (at[i] - at[i - 1] > 0.5 * rough) {
                    close_group();
                    sum = 0;
                    count = 0;
                }
                sum += at[i];
                count += 1;
            }
            close_group();
            const double spread = n * skk - sk * sk;
            if (n < 2 || !(spread > 0))
                return false;
            step = (n * skc - sk * sc) / spread;
            first = (sc - step * sk) / n;
            return std::isfinite(step) && step > 0;
        };
        double first_u = 0, step_u = 0, first_v = 0, step_v = 0;
        const bool fit_u = fit_axis(true, first_u, step_u);
        const bool fit_v = !lattice.one_line && fit_axis(false, first_v, step_v);
        const double lu0 = length(u0), lv0 = length(v0);
        if (fit_u) {
            lattice.u = {u0.x * step_u / lu0, u0.y * step_u / lu0};
            lattice.o = {lattice.o.x + u0.x * first_u / lu0, lattice.o.y + u0.y * first_u / lu0};
        }
        if (fit_v) {
            lattice.v = {v0.x * step_v / lv0, v0.y * step_v / lv0};
            lattice.o = {lattice.o.x + v0.x * first_v / lv0, lattice.o.y + v0.y * first_v / lv0};
        }
        if (lattice.one_line)
            lattice.v = {-lattice.u.y, lattice.u.x};
    }
    // Then the whole lattice, its turn too, by least squares over every
    // trace near its node; and again over the traces nearest their nodes
    // alone, so that a trace off its node does not draw the lattice to it.
    refit(lattice, points, res, live, 0.35, 0);
    refit(lattice, points, res, live, kOffNode / 2, 0.5);

    // Every trace on a node: its indices, or why not.
    const double lu = length(lattice.u), lv = length(lattice.v);
    const double spread_u = (std::fabs(lattice.u.x) + std::fabs(lattice.u.y)) / lu,
                 spread_v = (std::fabs(lattice.v.x) + std::fabs(lattice.v.y)) / lv;
    std::vector<std::pair<qint64, qint64>> index(static_cast<size_t>(T));
    std::vector<char> on(static_cast<size_t>(T), 0);
    qint64 amin = std::numeric_limits<qint64>::max(), amax = std::numeric_limits<qint64>::min(), bmin = amin,
           bmax = amax;
    auto on_node = [&](qint64 t) {
        const auto [a, b] = lattice.at(points[size_t(t)]);
        if (!(std::fabs(a) < 4e15 && std::fabs(b) < 4e15))
            return false;
        const double ia = std::round(a), ib = std::round(b);
        if (std::fabs(a - ia) * lu > kOffNode * lu + res[size_t(t)] * spread_u ||
            std::fabs(b - ib) * lv > kOffNode * lv + res[size_t(t)] * spread_v)
            return false;
        index[size_t(t)] = {qint64(ia), qint64(ib)};
        return true;
    };
    for (qint64 t : live) {
        if (!on_node(t))
            continue;
        on[size_t(t)] = 1;
        amin = std::min(amin, index[size_t(t)].first);
        amax = std::max(amax, index[size_t(t)].first);
        bmin = std::min(bmin, index[size_t(t)].second);
        bmax = std::max(bmax, index[size_t(t)].second);
    }
    if (amin > amax)  // no live trace on the lattice: cannot happen with a live anchor
        return dead(first_dead >= 0 ? first_dead : 0);
    // A trace at 0, 0 is a node of the survey when it lies on the lattice
    // beside or within the others.
    if (first_dead >= 0) {
        const qint64 amin0 = amin, amax0 = amax, bmin0 = bmin, bmax0 = bmax;
        for (qint64 t = first_dead; t < T; ++t) {
            if (out.raw[size_t(t)][0] != 0 || out.raw[size_t(t)][1] != 0 || !on_node(t))
                continue;
            const auto [a, b] = index[size_t(t)];
            if (a < amin0 - 1 || a > amax0 + 1 || b < bmin0 - 1 || b > bmax0 + 1 ||
                (lattice.one_line && b != 0))
                continue;
            on[size_t(t)] = 1;
            amin = std::min(amin, a);
            amax = std::max(amax, a);
            bmin = std::min(bmin, b);
            bmax = std::max(bmax, b);
        }
    }
    for (qint64 t = 0; t < T; ++t) {
        if (on[size_t(t)])
            continue;
        if (out.raw[size_t(t)][0] == 0 && out.raw[size_t(t)][1] == 0)
            return dead(t);
        const auto [a, b] = lattice.at(points[size_t(t)]);
        const Vec near = lattice.node(std::clamp(std::round(a), double(amin), double(amax)),
                                      std::clamp(std::round(b), double(bmin), double(bmax)));
        const Vec p = points[size_t(t)];
        return not_a_cube(
            name,
            English(QStringLiteral("its traces do not lie on the nodes of a grid: trace %1 lies at x %2, y %3 (%4), off "
                                   "every node of the grid the traces make (the nearest lies at x %5, y %6)")
                        .arg(t + 1)
                        .arg(number(p.x), number(p.y), en_bytes, number(near.x), number(near.y))),
            Russian(QStringLiteral("его трассы не лежат в узлах сетки: трасса %1 лежит в точке x = %2, y = %3 (%4), вне "
                                   "узлов сетки, которую образуют трассы (ближайший узел: x = %5, y = %6)")
                        .arg(t + 1)
                        .arg(number(p.x), number(p.y), ru_bytes, number(near.x), number(near.y))));
    }

    // The cube's axes: the lattice axis nearer x runs along the rows, each
    // turned so that x (along the rows) and y (from row to row) increase.
    const bool u_along_x = std::fabs(lattice.u.x) / lu >= std::fabs(lattice.v.x) / lv;
    Vec col_axis = u_along_x ? lattice.u : lattice.v, row_axis = u_along_x ? lattice.v : lattice.u;
    qint64 cmin = u_along_x ? amin : bmin, cmax = u_along_x ? amax : bmax;
    qint64 rmin = u_along_x ? bmin : amin, rmax = u_along_x ? bmax : amax;
    const bool col_flip = col_axis.x < 0, row_flip = row_axis.y < 0;
    if (col_flip)
        col_axis = {-col_axis.x, -col_axis.y};
    if (row_flip)
        row_axis = {-row_axis.x, -row_axis.y};
    const double nx_d = double(cmax - cmin) + 1, ny_d = double(rmax - rmin) + 1;
    if (nx_d * ny_d > 4e18 || nx_d > std::numeric_limits<int>::max() || ny_d > std::numeric_limits<int>::max())
        return not_a_cube(name, English("its traces spread over too many nodes"),
                          Russian("его трассы разбросаны по слишком большому числу узлов"));
    const qint64 nx = cmax - cmin + 1, ny = rmax - rmin + 1;
    // Column and row of every trace, before y is checked for falling.
    std::vector<std::pair<qint64, qint64>>& cr = index;
    for (qint64 t = 0; t < T; ++t) {
        const qint64 c = u_along_x ? index[size_t(t)].first : index[size_t(t)].second;
        const qint64 r = u_along_x ? index[size_t(t)].second : index[size_t(t)].first;
        cr[size_t(t)] = {col_flip ? cmax - c : c - cmin, row_flip ? rmax - r : r - rmin};
    }

    // Two traces at one node, then a node with no trace: a table of the
    // nodes when there are not many more than traces, else the traces
    // sorted by node.
    auto node_of = [&](qint64 c, qint64 r) {
        const double a = u_along_x ? (col_flip ? cmax - c : c + cmin) : (row_flip ? rmax - r : r + rmin);
        const double b = u_along_x ? (row_flip ? rmax - r : r + rmin) : (col_flip ? cmax - c : c + cmin);
        return lattice.node(a, b);
    };
    auto twice = [&](qint64 first, qint64 second) {
        const Vec p = node_of(cr[size_t(second)].first, cr[size_t(second)].second);
        return not_a_cube(name,
                          English(QStringLiteral("its traces do not lie on the nodes of a grid: traces %1 and %2 lie at one "
                                                 "node, x %3, y %4 (%5)")
                                      .arg(first + 1)
                                      .arg(second + 1)
                                      .arg(number(p.x), number(p.y), en_bytes)),
                          Russian(QStringLiteral("его трассы не лежат в узлах сетки: трассы %1 и %2 лежат в одном узле, x = "
                                                 "%3, y = %4 (%5)")
                                      .arg(first + 1)
                                      .arg(second + 1)
                                      .arg(number(p.x), number(p.y), ru_bytes)));
    };
    auto missing = [&](qint64 cell) {
        const qint64 c = cell % nx, r = cell / nx;
        const Vec p = node_of(c, r);
        return not_a_cube(name,
                          English(QStringLiteral("its traces do not fill a grid: no trace lies at the node x %1, y %2 "
                                                 "(column %3, row %4 of the %5 x %6 nodes the traces span; %7, %8)")
                                      .arg(number(p.x), number(p.y))
                                      .arg(c + 1)
                                      .arg(r + 1)
                                      .arg(nx)
                                      .arg(ny)
                                      .arg(traces_en(T), en_bytes)),
                          Russian(QStringLiteral("его трассы не заполняют сетку: ни одна трасса не лежит в узле x = %1, y = "
                                                 "%2 (столбец %3, строка %4 из %5 x %6 узлов, которые охватывают трассы; "
                                                 "трасс %7, %8)")
                                      .arg(number(p.x), number(p.y))
                                      .arg(c + 1)
                                      .arg(r + 1)
                                      .arg(nx)
                                      .arg(ny)
                                      .arg(T)
                                      .arg(ru_bytes)));
    };
    std::vector<qint64> at_node;
    if (nx * ny <= 2 * T + 16) {
        at_node.assign(size_t(nx * ny), -1);
        for (qint64 t = 0; t < T; ++t) {
            qint64& slot = at_node[size_t(cr[size_t(t)].second * nx + cr[size_t(t)].first)];
            if (slot >= 0)
                return twice(slot, t);
            slot = t;
        }
        for (qint64 cell = 0; cell < nx * ny; ++cell)
            if (at_node[size_t(cell)] < 0)
                return missing(cell);
    } else {
        std::vector<std::pair<qint64, qint64>> sorted(static_cast<size_t>(T));
        for (qint64 t = 0; t < T; ++t)
            sorted[size_t(t)] = {cr[size_t(t)].second * nx + cr[size_t(t)].first, t};
        std::sort(sorted.begin(), sorted.end());
        qint64 first = -1, second = -1;
        for (size_t k = 1; k < sorted.size(); ++k)
            if (sorted[k].first == sorted[k - 1].first && (second < 0 || sorted[k].second < second)) {
                first = sorted[k - 1].second;
                second = sorted[k].second;
            }
        if (second >= 0) {
            // The earliest trace at the node of the first repeated one.
            for (size_t k = 0; k < sorted.size(); ++k)
                if (sorted[k].first == cr[size_t(second)].second * nx + cr[size_t(second)].first) {
                    first = sorted[k].second;
                    break;
                }
            return twice(first, second);
        }
        qint64 expected = 0;
        for (const auto& s : sorted) {
            if (s.first != expected)
                break;
            ++expected;
        }
        return missing(expected);
    }

    // The nodes: evenly spread between the traces at the corners, so that
    // a file whose coordinates are exact gives them back exactly. A survey
    // turned off the axes lies between its first row's ends in x, and its
    // first and last nodes in y: when y falls along that diagonal, the rows
    // are read in reverse so that y increases.
    const qint64 t00 = at_node[0], t_end_row = at_node[size_t(nx - 1)], t_last = at_node[size_t(nx * ny - 1)];
    const double x_first = points[size_t(t00)].x, x_last = points[size_t(t_end_row)].x;
    const double y_first = points[size_t(t00)].y, y_last = points[size_t(t_last)].y;
    const bool y_falls = ny > 1 && y_last < y_first;
    out.nx = nx;
    out.ny = ny;
    out.x = even_nodes(x_first, x_last, int(nx));
    out.y = y_falls ? even_nodes(y_last, y_first, int(ny)) : even_nodes(y_first, y_last, int(ny));
    for (qint64 t = 0; t < T; ++t) {
        const qint64 r = y_falls ? ny - 1 - cr[size_t(t)].second : cr[size_t(t)].second;
        out.cell[size_t(t)] = r * nx + cr[size_t(t)].first;
    }

    // A survey whose rows drift off x, or whose columns drift off y, by more
    // than a tenth of a step over its extent is turned: its angle is noted.
    segy_placement notes;
    const double lc = length(col_axis), lr = length(row_axis);
    const double row_drift = std::fabs(col_axis.y) * double(nx - 1), column_drift = std::fabs(row_axis.x) * double(ny - 1);
    if (row_drift > kOffNode * lr + largest_res || column_drift > kOffNode * lc + largest_res) {
        constexpr double degrees = 180.0 / 3.14159265358979323846;
        notes.rotation = std::atan2(std::fabs(col_axis.y), std::fabs(col_axis.x)) * degrees;
        if (notes.rotation == 0)
            notes.rotation = std::atan2(std::fabs(row_axis.x), std::fabs(row_axis.y)) * degrees;
    }

    // How the file's order met the cube: its lines are the runs of traces
    // from the first on that stay in one row (or one column).
    auto col = [&](qint64 t) { return out.cell[size_t(t)] % nx; };
    auto row = [&](qint64 t) { return out.cell[size_t(t)] / nx; };
    notes.lines_along_y = nx > 1 && ny > 1 && col(1) == col(0) && row(1) != row(0);
    auto fast = [&](qint64 t) { return notes.lines_along_y ? row(t) : col(t); };
    auto slow = [&](qint64 t) { return notes.lines_along_y ? col(t) : row(t); };
    qint64 run_end = 0;
    while (run_end + 1 < T && slow(run_end + 1) == slow(0))
        ++run_end;
    const qint64 first_direction = fast(run_end) - fast(0);
    const bool fast_falls = first_direction < 0, slow_falls = slow(T - 1) < slow(0);
    notes.columns_reversed = notes.lines_along_y ? slow_falls : fast_falls;
    notes.rows_reversed = notes.lines_along_y ? fast_falls : slow_falls;
    qint64 lines = 0;
    for (qint64 start = 0; start < T;) {
        qint64 end = start;
        while (end + 1 < T && slow(end + 1) == slow(start))
            ++end;
        const qint64 direction = fast(end) - fast(start);
        if (first_direction != 0 && direction != 0 && (direction < 0) != (first_direction < 0))
            notes.serpentine = true;
        ++lines;
        start = end + 1;
    }
    out.traces_per_line = run_end + 1;
    out.lines = lines;
    out.notes = notes;
    return {};
}

}  // namespace segy_detail
