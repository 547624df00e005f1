// Finding the lattice a SEG-Y file's traces make: an origin and two steps,
// fitted to the traces' positions however the survey is turned and however
// coarsely its coordinates are stored.
#include "formats/segy_lattice.h"

#include "formats/segy_lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace segy_detail {

namespace {

// Sums of the least squares of refit(), each lane's own (segy_lanes.h).
template <class V>
struct FitSums {
    static constexpr int kParts = kLanes / kWidth<V>;
    V n[kParts] = {}, ma[kParts] = {}, mb[kParts] = {}, mx[kParts] = {}, my[kParts] = {}, saa[kParts] = {},
      sab[kParts] = {}, sbb[kParts] = {}, sax[kParts] = {}, sbx[kParts] = {}, say[kParts] = {}, sby[kParts] = {};
};

// The traces near their nodes, as refit() takes them, and their parts in
// its sums, about the reference (a0, b0; x0, y0): the first trace taken.
struct FitPass {
    const Lattice& lattice;
    const TracePoints& points;
    const qint64* chosen;
    qint64 first, count;
    double window, res_share, lu, lv, inverse_det, a0, b0, x0, y0;
    double* totals;  // the twelve sums, each lane's added in order

    // The part of traces at x, y with resolutions res in the sums of the
    // p-th vector of lanes; lanes of weight 0 take none.
    template <class V>
    TOLMERA_LANES_INLINE void operator()(FitSums<V>& s, int p, qint64, const V& px, const V& py, const V& res,
                                         const V& weight) const
    {
        // As Lattice::at and the test of one trace.
        const V dx = px - lattice.o.x, dy = py - lattice.o.y;
        const V a = (dx * lattice.v.y - dy * lattice.v.x) * inverse_det,
                b = (lattice.u.x * dy - lattice.u.y * dx) * inverse_det;
        const V ia = rounded(a), ib = rounded(b);
        const V extra = res_share * res;
        V w = abs_of(a - ia) * lu <= window * lu + extra ? weight : V{};
        w = abs_of(b - ib) * lv <= window * lv + extra ? w : V{};
        const V da = w > 0 ? ia - a0 : V{}, db = w > 0 ? ib - b0 : V{}, ex = w > 0 ? dx - x0 : V{},
                ey = w > 0 ? dy - y0 : V{};
        s.n[p] += w;
        s.ma[p] += da;
        s.mb[p] += db;
        s.mx[p] += ex;
        s.my[p] += ey;
        s.saa[p] += da * da;
        s.sab[p] += da * db;
        s.sbb[p] += db * db;
        s.sax[p] += da * ex;
        s.sbx[p] += db * ex;
        s.say[p] += da * ey;
        s.sby[p] += db * ey;
    }

    template <class V>
    TOLMERA_LANES_INLINE void run() const
    {
        FitSums<V> s;
        over_lanes<V>(points, chosen, first, count, *this, s);
        const V* sums[12] = {s.n, s.ma, s.mb, s.mx, s.my, s.saa, s.sab, s.sbb, s.sax, s.sbx, s.say, s.sby};
        constexpr int width = kWidth<V>;
        for (int j = 0; j < 12; ++j) {
            double total = 0;
            for (int l = 0; l < kLanes; ++l)
                total += lane(sums[j][l / width], l % width);
            totals[j] = total;
        }
    }
};

#if TOLMERA_WIDE_LANES
TOLMERA_LANES_4 void run_fit_4(const FitPass& pass) { pass.run<Lanes4>(); }
#endif

// Refits the lattice to the traces of `chosen` that lie near a node (within
// `window` of a step, plus `res_share` of their resolution, along each
// axis): least squares of their positions over their nodes' indices. The
// origin stays the node nearest the old one, so that the indices stay.
// Null `chosen`: every trace, in order. `lanes`: as widest_lanes() gives.
void refit(Lattice& lattice, const TracePoints& points, const qint64* chosen, qint64 count, double window,
           double res_share, int lanes)
{
    const double lu = length(lattice.u), lv = length(lattice.v), inverse_det = 1 / cross(lattice.u, lattice.v);
    // Sums about the first trace taken, so that they keep their precision.
    qint64 first = 0;
    double a0 = 0, b0 = 0, x0 = 0, y0 = 0;
    for (; first < count; ++first) {
        const qint64 t = chosen ? chosen[first] : first;
        const Vec p = points.at[size_t(t)];
        const auto [a, b] = lattice.at(p, inverse_det);
        const double ia = round_half_away(a), ib = round_half_away(b);
        const double extra = res_share * points.res[size_t(t)];
        if (std::fabs(a - ia) * lu <= window * lu + extra && std::fabs(b - ib) * lv <= window * lv + extra) {
            a0 = ia;
            b0 = ib;
            x0 = p.x - lattice.o.x;
            y0 = p.y - lattice.o.y;
            break;
        }
    }
    double totals[12] = {};
    const FitPass pass{lattice, points, chosen, first, count, window, res_share, lu, lv, inverse_det,
                       a0,      b0,     x0,     y0,    totals};
#if TOLMERA_WIDE_LANES
    if (lanes >= 4)
        run_fit_4(pass);
    else
        pass.run<double>();
#else
    (void)lanes;
    pass.run<double>();
#endif
    double n = totals[0], ma = totals[1], mb = totals[2], mx = totals[3], my = totals[4], saa = totals[5],
           sab = totals[6], sbb = totals[7], sax = totals[8], sbx = totals[9], say = totals[10], sby = totals[11];
    if (n < 2)
        return;
    ma /= n;
    mb /= n;
    mx /= n;
    my /= n;
    // Centred sums.
    saa -= n * ma * ma;
    sab -= n * ma * mb;
    sbb -= n * mb * mb;
    sax -= n * ma * mx;
    sbx -= n * mb * mx;
    say -= n * ma * my;
    sby -= n * mb * my;
    const double tiny = 1e-9;
    const bool spread_a = saa > tiny, spread_b = sbb > tiny;
    Vec u = lattice.u, v = lattice.v;
    const double det = saa * sbb - sab * sab;
    if (spread_a && spread_b && det > 1e-9 * saa * sbb) {
        u = {(sax * sbb - sbx * sab) / det, (say * sbb - sby * sab) / det};
        v = {(sbx * saa - sax * sab) / det, (sby * saa - say * sab) / det};
    } else if (spread_a && !spread_b) {
        // One row of the lattice among the chosen: v stays.
        u = {sax / saa, say / saa};
    } else if (spread_b && !spread_a) {
        v = {sbx / sbb, sby / sbb};
    } else {
        return;
    }
    if (lattice.one_line)
        v = {-u.y, u.x};
    if (!(cross(u, v) != 0) || !std::isfinite(cross(u, v)))
        return;
    const double ca = a0 + ma, cb = b0 + mb;
    const Vec centre = {lattice.o.x + x0 + mx, lattice.o.y + y0 + my};
    const Vec o = {centre.x - ca * u.x - cb * v.x, centre.y - ca * u.y - cb * v.y};
    lattice = Lattice{o, u, v, lattice.one_line};
}

}  // namespace

int widest_lanes()
{
#if TOLMERA_WIDE_LANES
    static const int widest = __builtin_cpu_supports("avx2") ? 4 : 1;
    return widest;
#else
    return 1;
#endif
}

CodecStatus find_lattice(const TracePoints& points, Lattice& lattice, int lanes)
{
    const qint64 T = points.size();
    if (points.live.empty())
        return dead_trace(points, points.first_dead >= 0 ? points.first_dead : 0);
    const qint64 anchor = points.live.front();
    const Vec pa = points.at[size_t(anchor)];

    // One step: the anchor's nearest neighbour.
    Vec u{0, 0};
    double best = std::numeric_limits<double>::infinity();
    for (qint64 t : points.live) {
        const Vec d = points.at[size_t(t)] - pa;
        const double d2 = dot(d, d);
        if (d2 > 0 && d2 < best) {
            best = d2;
            u = d;
        }
    }
    if (!std::isfinite(best)) {
        // Every live trace at one point: the others have no coordinates.
        if (points.first_dead >= 0)
            return dead_trace(points, points.first_dead);
        return not_a_cube(points.name,
                          English(QStringLiteral("all its %1 lie at one point (%2)").arg(traces_en(T), points.bytes_en())),
                          Russian(QStringLiteral("все его трассы (%1) лежат в одной точке (%2)").arg(T).arg(points.bytes_ru())));
    }
    const double lu = length(u);

    // The other step: the shortest difference to a trace off the line of
    // the first, once whole steps along it are taken off. The step's
    // direction may be off by the coordinates' resolution at each end, so a
    // trace of the same line lies off it by up to that share of its
    // distance, plus the resolution: only a trace farther off than that
    // surely leaves the line, and a difference from afar is trusted the less
    // for it. The nearest trace of a neighbouring line lies off it by at
    // least 0.87 of a step (0.5 asked here). Steps hardly longer than the
    // coordinates' unit cannot tell so much: then any trace half a step off
    // the line is taken.
    const double direction_error = std::min(1.0, std::sqrt(2.0) * points.largest_res / lu);
    const double noise = 1.5 * points.largest_res;
    Vec v{0, 0}, v_loose{0, 0};
    best = std::numeric_limits<double>::infinity();
    double best_loose = best;
    for (qint64 t : points.live) {
        const Vec d = points.at[size_t(t)] - pa;
        const double off = std::fabs(cross(u, d)) / lu;
        if (!(off > 0.5 * lu))
            continue;
        const double dist = std::sqrt(dot(d, d));
        const Vec reduced = d - round_half_away(dot(d, u) / (lu * lu)) * u;
        // The length is never below the larger of the two components: a
        // difference that cannot win on that alone is not measured.
        const double at_least = std::max(std::fabs(reduced.x), std::fabs(reduced.y));
        if (!(at_least < best_loose) && !(at_least + direction_error * dist < best))
            continue;
        const double l = length(reduced);
        if (off > direction_error * dist + noise && l + direction_error * dist < best) {
            best = l + direction_error * dist;
            v = reduced;
        }
        if (l < best_loose) {
            best_loose = l;
            v_loose = reduced;
        }
    }
    lattice = Lattice{pa, u, v, false};
    if (!std::isfinite(best) && std::isfinite(best_loose)) {
        lattice.v = v_loose;
    } else if (!std::isfinite(best)) {
        lattice.one_line = true;
        lattice.v = {-u.y, u.x};
    }

    // The lattice by least squares over ever wider rings about the anchor:
    // within each, the traces are near enough to the nodes the last fit
    // gives them that the next fit takes each at its own node.
    const double reach = std::max(lu, length(lattice.v));
    std::vector<int> ring(points.live.size());
    int rings = 0;
    for (size_t k = 0; k < points.live.size(); ++k) {
        const Vec d = points.at[size_t(points.live[k])] - pa;
        // Ring r > 0 reaches 2^r reaches; ring 0 two.
        double d2 = dot(d, d) / (reach * reach);
        int r = 1;
        while (d2 > 4 && r < 62) {
            d2 /= 4;
            ++r;
        }
        ring[k] = r == 1 ? 0 : r;
        rings = std::max(rings, ring[k]);
    }
    std::vector<qint64> count(size_t(rings) + 2, 0), by_ring(points.live.size());
    for (int r : ring)
        ++count[size_t(r) + 1];
    for (size_t r = 1; r < count.size(); ++r)
        count[r] += count[r - 1];
    {
        std::vector<qint64> next(count.begin(), count.end() - 1);
        for (size_t k = 0; k < points.live.size(); ++k)
            by_ring[size_t(next[size_t(ring[k])]++)] = points.live[k];
    }
    // The last ring holds every trace.
    for (int r = 1; r <= rings; ++r)
        refit(lattice, points, by_ring.data(), count[size_t(r) + 1], 0.35, 0, lanes);
    if (rings == 0)
        refit(lattice, points, points.live.data(), qint64(points.live.size()), 0.35, 0, lanes);
    // Then again over the traces nearest their nodes alone, so that a trace
    // off its node does not draw the lattice to it.
    refit(lattice, points, points.live.data(), qint64(points.live.size()), kOffNode / 2, 0.5, lanes);
    return {};
}

void settle_lattice(const TracePoints& points, Lattice& lattice, int lanes)
{
    // Every trace live: they are taken in order without the list.
    const qint64* live = points.live.size() == points.at.size() ? nullptr : points.live.data();
    refit(lattice, points, live, qint64(points.live.size()), 0.35, 0, lanes);
    refit(lattice, points, live, qint64(points.live.size()), kOffNode / 2, 0.5, lanes);
}

}  // namespace segy_detail
