// Finding the lattice a SEG-Y file's traces make: an origin and two steps,
// fitted to the traces' positions however the survey is turned and however
// coarsely its coordinates are stored.
#include "formats/segy_lattice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace segy_detail {

namespace {

// The least squares of refit() over the traces trace(0) ... trace(count - 1).
template <class Trace>
void refit_each(Lattice& lattice, const TracePoints& points, Trace trace, qint64 count, double window, double res_share)
{
    const double lu = length(lattice.u), lv = length(lattice.v), inverse_det = 1 / cross(lattice.u, lattice.v);
    double n = 0, ma = 0, mb = 0, mx = 0, my = 0;
    // Sums about the first sample taken, so that they keep their precision.
    double saa = 0, sab = 0, sbb = 0, sax = 0, sbx = 0, say = 0, sby = 0;
    double a0 = 0, b0 = 0, x0 = 0, y0 = 0;
    for (qint64 k = 0; k < count; ++k) {
        const qint64 t = trace(k);
        const Vec p = points.at[size_t(t)];
        const auto [a, b] = lattice.at(p, inverse_det);
        const double ia = round_half_away(a), ib = round_half_away(b);
        const double extra = res_share * points.res[size_t(t)];
        if (!(std::fabs(a - ia) * lu <= window * lu + extra && std::fabs(b - ib) * lv <= window * lv + extra))
            continue;
        const Vec d = p - lattice.o;
        if (n == 0) {
            a0 = ia;
            b0 = ib;
            x0 = d.x;
            y0 = d.y;
        }
        const double da = ia - a0, db = ib - b0, dx = d.x - x0, dy = d.y - y0;
        n += 1;
        ma += da;
        mb += db;
        mx += dx;
        my += dy;
        saa += da * da;
        sab += da * db;
        sbb += db * db;
        sax += da * dx;
        sbx += db * dx;
        say += da * dy;
        sby += db * dy;
    }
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

// Refits the lattice to the traces of `chosen` that lie near a node (within
// `window` of a step, plus `res_share` of their resolution, along each
// axis): least squares of their positions over their nodes' indices. The
// origin stays the node nearest the old one, so that the indices stay.
// Null `chosen`: every trace, in order.
void refit(Lattice& lattice, const TracePoints& points, const qint64* chosen, qint64 count, double window,
           double res_share)
{
    if (!chosen) {
        refit_each(lattice, points, [](qint64 k) { return k; }, count, window, res_share);
        return;
    }
    refit_each(lattice, points, [chosen](qint64 k) { return chosen[k]; }, count, window, res_share);
}

}  // namespace

CodecStatus find_lattice(const TracePoints& points, Lattice& lattice)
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
        refit(lattice, points, by_ring.data(), count[size_t(r) + 1], 0.35, 0);
    if (rings == 0)
        refit(lattice, points, points.live.data(), qint64(points.live.size()), 0.35, 0);
    // Then again over the traces nearest their nodes alone, so that a trace
    // off its node does not draw the lattice to it.
    refit(lattice, points, points.live.data(), qint64(points.live.size()), kOffNode / 2, 0.5);
    return {};
}

void settle_lattice(const TracePoints& points, Lattice& lattice)
{
    // Every trace live: they are taken in order without the list.
    const qint64* live = points.live.size() == points.at.size() ? nullptr : points.live.data();
    refit(lattice, points, live, qint64(points.live.size()), 0.35, 0);
    refit(lattice, points, live, qint64(points.live.size()), kOffNode / 2, 0.5);
}

}  // namespace segy_detail
