#pragma once
// The passes over every trace that find and check a SEG-Y file's lattice,
// eight traces at a time: trace k + l of each group of eight is lane l's,
// whose sums are its own and are added to the other lanes' in one order at
// the end. A processor with 256-bit vectors takes the eight in two of
// them, one without them one after another; each lane is worked out as
// the trace alone would be, so every processor gives the same bits.
//
// The kernels are templates over the lanes a value holds (V: double or
// Lanes4), built into a function for each processor (TOLMERA_LANES_4) and
// chosen by widest_lanes(). Every helper is inlined into them, so that it
// is built for their processor: no vector crosses a function's boundary,
// and this file's users build without -Wpsabi's note that passing one
// changes with the processor. (512-bit vectors are not taken: the
// compiler splits their tests into one per lane.)
#include "formats/segy_lattice.h"

#include <cmath>
#include <cstring>

namespace segy_detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLMERA_LANES_4 __attribute__((target("avx2")))
#define TOLMERA_WIDE_LANES 1
#else
#define TOLMERA_WIDE_LANES 0
#endif

template <class V>
constexpr int kWidth = int(sizeof(V) / sizeof(double));

// Lane l of v, and setting it.
TOLMERA_LANES_INLINE double lane(double v, int) { return v; }
template <class V>
TOLMERA_LANES_INLINE double lane(const V& v, int l)
{
    return v[l];
}
TOLMERA_LANES_INLINE void set_lane(double& v, int, double value) { v = value; }
template <class V>
TOLMERA_LANES_INLINE void set_lane(V& v, int l, double value)
{
    v[l] = value;
}

// Both tests held: of one trace, or of each lane.
TOLMERA_LANES_INLINE bool both(bool a, bool b) { return a && b; }
template <class Mask>
TOLMERA_LANES_INLINE Mask both(const Mask& a, const Mask& b)
{
    return a & b;
}

// The positions and resolutions of traces k ... k + width - 1, or of
// traces chosen[k] ... when `chosen` is not null.
TOLMERA_LANES_INLINE void load(const TracePoints& points, const qint64* chosen, qint64 k, double& x, double& y,
                               double& res)
{
    const size_t t = size_t(chosen ? chosen[k] : k);
    x = points.at[t].x;
    y = points.at[t].y;
    res = points.res[t];
}
template <class V>
TOLMERA_LANES_INLINE void load(const TracePoints& points, const qint64* chosen, qint64 k, V& x, V& y, V& res)
{
    constexpr int width = kWidth<V>;
    if (chosen) {
        for (int l = 0; l < width; ++l) {
            const size_t t = size_t(chosen[k + l]);
            x[l] = points.at[t].x;
            y[l] = points.at[t].y;
            res[l] = points.res[t];
        }
        return;
    }
    // x and y side by side: the even and the odd of two vectors.
    V low, high;
    std::memcpy(&low, &points.at[size_t(k)], sizeof low);
    std::memcpy(&high, &points.at[size_t(k) + width / 2], sizeof high);
    std::memcpy(&res, &points.res[size_t(k)], sizeof res);
#if defined(__clang__)
    x = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    y = __builtin_shufflevector(low, high, 1, 3, 5, 7);
#else
    x = __builtin_shuffle(low, high, LaneBits4{0, 2, 4, 6});
    y = __builtin_shuffle(low, high, LaneBits4{1, 3, 5, 7});
#endif
}

// Calls part(sums, p, at, x, y, res, weight) for every vector of lanes of
// the traces first ... count - 1 (or chosen[first] ...): p is the
// vector's place in its group of eight, at the place of its first lane in
// that sequence; lanes past the last trace weigh 0, the others 1.
// `part` is a class whose call is always inlined, not a lambda: the
// compiler would build a lambda's vector tests for any processor before
// taking it into the function built for this one.
template <class V, class Part, class Sums>
TOLMERA_LANES_INLINE void over_lanes(const TracePoints& points, const qint64* chosen, qint64 first, qint64 count,
                                     const Part& part, Sums& sums)
{
    constexpr int width = kWidth<V>, parts = kLanes / width;
    qint64 k = first;
    for (; k + kLanes <= count; k += kLanes)
        for (int p = 0; p < parts; ++p) {
            V x, y, res;
            load(points, chosen, k + p * width, x, y, res);
            part(sums, p, k + p * width, x, y, res, V{} + 1.0);
        }
    if (k == count)
        return;
    for (int p = 0; p < parts; ++p) {
        V x{}, y{}, res{}, weight{};
        for (int l = 0; l < width; ++l) {
            const qint64 j = k + p * width + l;
            if (j >= count)
                break;
            double lx = 0, ly = 0, lres = 0;
            load(points, chosen, j, lx, ly, lres);
            set_lane(x, l, lx);
            set_lane(y, l, ly);
            set_lane(res, l, lres);
            set_lane(weight, l, 1.0);
        }
        part(sums, p, k + p * width, x, y, res, weight);
    }
}

}  // namespace segy_detail
