#pragma once
// Placing a SEG-Y file's traces on the nodes of the lattice their
// coordinates make, in four steps, each in its own file:
// - segy_lattice.cpp: finding the lattice (an origin and two steps) from the
//   traces' positions, however the survey is turned and however coarsely its
//   coordinates are stored;
// - segy_trace_index.cpp: indexing every trace on a node of it, and refusing
//   a file whose traces do not fill it (a trace off every node, two at one
//   node, a node with none, a sheared grid), naming the first concerned;
// - segy_nodes.cpp: how the lattice lies on the cube's x and y axes (turned
//   about the first trace when it runs off them), the nodes spread along x
//   and y, and how the file's order met the cube;
// - segy_placement.cpp: gathering the coordinates and choosing the pair of
//   fields they are read from.
#include "formats/segy_detail.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace segy_detail {

// How far a trace may lie from its node along each axis of the lattice: a
// tenth of a step, plus the resolution of its stored coordinates.
constexpr double kOffNode = 0.1;

struct Vec {
    double x = 0, y = 0;
};
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
inline double length(Vec a) { return std::hypot(a.x, a.y); }
inline double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// Helpers of round_half_away, for a value or (segy_lanes.h) for a vector of
// them; always inlined, so that a function built for a processor's wide
// vectors builds them for it too.
#define TOLMERA_LANES_INLINE inline __attribute__((always_inline))
typedef double Lanes4 __attribute__((vector_size(32)));
typedef qint64 LaneBits4 __attribute__((vector_size(32)));
TOLMERA_LANES_INLINE double abs_of(double v) { return std::fabs(v); }
template <class V>
TOLMERA_LANES_INLINE V abs_of(const V& v)
{
    return (V)((LaneBits4)v & std::numeric_limits<qint64>::max());
}
// The size t (not negative) with the sign of v.
TOLMERA_LANES_INLINE double signed_as(double t, double v) { return std::copysign(t, v); }
template <class V>
TOLMERA_LANES_INLINE V signed_as(const V& t, const V& v)
{
    return (V)((LaneBits4)t | ((LaneBits4)v & std::numeric_limits<qint64>::min()));
}
// std::round (halves away from zero) of v, or of each of a vector's values,
// bit for bit, without the library call and without a branch on the value:
// below 2^52, adding and taking off 2^52 rounds v's size to the nearest
// integer, halves to the even one; a half is then taken up, and v's sign
// put back (-0.3 gives -0). From 2^52 on (and NaN, infinity) v is its own
// rounding. A trace lies as often just below its node as just above, so a
// branch there would be mispredicted half the time.
template <class V>
TOLMERA_LANES_INLINE V rounded(const V& v)
{
    const double big = 4503599627370496.0;
    const V size = abs_of(v);
    V t = (size + big) - big;
    t = size - t == 0.5 ? t + 1.0 : t;
    return size < big ? signed_as(t, v) : v;
}
inline double round_half_away(double v) { return rounded(v); }
// Traces the passes over every trace take at once (segy_lanes.h), and how
// many of them this processor takes in one step: 4 or 1.
constexpr int kLanes = 8;
int widest_lanes();

// a turned counter-clockwise by `radians`.
inline Vec turned(Vec a, double radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    return {c * a.x - s * a.y, s * a.x + c * a.y};
}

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
    // The same by a precomputed 1 / cross(u, v), for passes over many points.
    std::pair<double, double> at(Vec p, double inverse_det) const
    {
        const Vec d = p - o;
        return {cross(d, v) * inverse_det, cross(u, d) * inverse_det};
    }
    Vec node(double a, double b) const { return {o.x + a * u.x + b * v.x, o.y + a * u.y + b * v.y}; }
};

// Whether a point lies on a node of the lattice: within a tenth of a step
// plus the share of its coordinates' resolution that moves it along each
// axis.
struct NodeTest {
    NodeTest() = default;
    explicit NodeTest(const Lattice& lattice);
    // The node's indices, or false when p lies off every node.
    bool node(Vec p, double res, qint64& a, qint64& b) const
    {
        const auto [fa, fb] = lattice.at(p, inverse_det);
        if (!(std::fabs(fa) < 4e15 && std::fabs(fb) < 4e15))
            return false;
        const double ia = round_half_away(fa), ib = round_half_away(fb);
        if (std::fabs(fa - ia) * lu > kOffNode * lu + res * spread_u ||
            std::fabs(fb - ib) * lv > kOffNode * lv + res * spread_v)
            return false;
        a = qint64(ia);
        b = qint64(ib);
        return true;
    }

    Lattice lattice;
    double lu = 0, lv = 0, spread_u = 0, spread_v = 0, inverse_det = 0;
};

// One unit of a stored coordinate in metres: an integer truncated from a
// real coordinate is up to this far from it.
inline double resolution(qint16 scalar)
{
    if (scalar > 0)
        return double(scalar);
    if (scalar < 0)
        return 1.0 / -double(scalar);
    return 1.0;
}

// The traces' positions as one pair of fields gives them.
struct TracePoints {
    QString name;                 // the file's, for messages
    int position = 81;            // bytes of x; y follows at position + 4
    std::vector<Vec> at;          // every trace's x and y, scalar applied
    std::vector<double> res;      // one unit of its stored coordinates, in metres
    std::vector<char> zero;       // x and y stored as 0: a dead trace, unless it lies on the lattice
    std::vector<qint64> live;     // the traces not at 0, 0, in order
    qint64 first_dead = -1;       // the first trace at 0, 0
    double largest_res = 0;

    qint64 size() const { return qint64(at.size()); }
    // "bytes 81-88 of the trace headers" and its Russian.
    QString bytes_en() const;
    QString bytes_ru() const;
};

// A coordinate in a message.
QString coordinate_text(double v);
// "trace t has no coordinates ..." (a dead trace).
CodecStatus dead_trace(const TracePoints& points, qint64 t);

// Finds the lattice: from the first live trace, its nearest neighbour gives
// one step and the nearest trace off that line the other; both are then
// fitted by least squares over the traces near their nodes, reaching out
// ring by ring (each twice as wide as the last), so that coordinates stored
// as truncated integers give the steps to a fraction of a unit at any turn.
// Refuses a file whose live traces all lie at one point.
CodecStatus find_lattice(const TracePoints& points, Lattice& lattice, int lanes = widest_lanes());

// Refits a lattice that already holds every trace near its node: least
// squares over all the traces, then over those nearest their nodes alone,
// as the last steps of find_lattice.
void settle_lattice(const TracePoints& points, Lattice& lattice, int lanes = widest_lanes());

// The lattice indices of every trace, and their span.
struct LatticeIndex {
    std::vector<std::pair<qint64, qint64>> ab;
    qint64 amin = 0, amax = -1, bmin = 0, bmax = -1;
};

// Puts every trace on its node: refuses a dead trace and a trace off every
// node (naming the nearest). A trace at 0, 0 is a node of the survey when it
// lies on the lattice beside or within the others.
CodecStatus index_traces(const TracePoints& points, const Lattice& lattice, LatticeIndex& index);

// Refuses a lattice whose two steps are not perpendicular within the
// tolerance over the traces' span: a sheared grid, no regular survey.
CodecStatus check_perpendicular(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index);

// How the lattice lies on the cube: which of its axes runs along the
// cube's columns (x), which way each runs, and the turn that puts a survey
// running off the axes onto them.
struct CubeAxes {
    bool u_columns = true;           // lattice axis u runs along the columns
    bool column_flip = false;        // the columns run against that axis
    bool row_flip = false;           // the rows run against the other
    qint64 nx = 0, ny = 0;
    qint64 amin = 0, amax = 0, bmin = 0, bmax = 0;
    double turn = 0;                 // degrees, counter-clockwise about `pivot`; 0 when along the axes
    Vec pivot;                       // the first live trace's position
    qint64 pivot_trace = 0;
    double column_step = 0, row_step = 0;  // the bin sizes along x and y

    // Column and row of lattice node (a, b), and back.
    std::pair<qint64, qint64> cell(qint64 a, qint64 b) const
    {
        const qint64 along = u_columns ? a : b, across = u_columns ? b : a;
        const qint64 cmin = u_columns ? amin : bmin, cmax = u_columns ? amax : bmax;
        const qint64 rmin = u_columns ? bmin : amin, rmax = u_columns ? bmax : amax;
        return {column_flip ? cmax - along : along - cmin, row_flip ? rmax - across : across - rmin};
    }
    std::pair<qint64, qint64> lattice_node(qint64 column, qint64 row) const;
};

// Chooses the cube's axes. A survey whose lines drift off x or y by more
// than a tenth of a step plus a unit over its span is turned about its
// first live trace by the least angle that puts its lines on the axes.
CodecStatus orient_axes(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index, CubeAxes& axes);

// Whether each trace begin ... end - 1 lies on a node of the test's
// lattice (NodeTest::node) within the span of `axes`, at the cell (row * nx
// + column) `cells` gives it. `lanes`: as widest_lanes() gives.
bool traces_at_cells(const NodeTest& test, const TracePoints& points, const CubeAxes& axes, const qint64* cells,
                     qint64 begin, qint64 end, int lanes = widest_lanes());

// Every trace's cell (row * nx + column) and the trace at every cell:
// refuses two traces at one node and a node with no trace (naming the
// first), and says so when the traces fill a sheared grid.
CodecStatus fill_cells(const TracePoints& points, const Lattice& lattice, const LatticeIndex& index,
                       const CubeAxes& axes, std::vector<qint64>& cell, std::vector<qint64>& at_node);

// The nodes along x and y (strictly rising, or a refusal), every trace's
// cell, and how the file's order met the cube, into out.
CodecStatus spread_nodes(const TracePoints& points, const CubeAxes& axes, std::vector<qint64>&& cell,
                         const std::vector<qint64>& at_node, TracePlacement& out);

// The cells of a regular file's traces, guessed before the file is read
// from its first traces and its last (TraceCoordinates::guess), so that the
// samples can be laid into the cube by the pass that gathers the
// coordinates; the placement of all the traces then tells whether the
// guess held.
struct CellGuess {
    int position = 81;  // of the x and y the guess was made from
    NodeTest test;
    CubeAxes axes;
    // The first trace's coordinate scalar and the resolution it gives, so
    // that a pass over traces that share it does not work it out for each.
    qint16 common_scalar = 0;
    double common_resolution = 1;
    // Made from every trace of the file: its lattice is then the one a
    // fresh search finds, and wants no refit.
    bool every_trace = false;

    // The cell (row * nx + column) of the trace whose header is h, or -1
    // when it lies off the guessed grid.
    qint64 cell(const HeaderFields& fields, const uchar* h) const
    {
        return cell(fields.int32_at(h, position), fields.int32_at(h, position + 4), fields.int16_at(h, 71));
    }
    // The same of stored x, y and coordinate scalar.
    qint64 cell(qint32 rx, qint32 ry, qint16 scalar) const
    {
        Vec p;
        qint64 column = 0, row = 0;
        return place(rx, ry, scalar, p, column, row) ? row * axes.nx + column : -1;
    }
    // The position of the trace whose header is h (x and y, scalar
    // applied, as TraceCoordinates gives them) and its column and row;
    // false when it lies off the guessed grid.
    bool place(const HeaderFields& fields, const uchar* h, Vec& p, qint64& column, qint64& row) const
    {
        return place(fields.int32_at(h, position), fields.int32_at(h, position + 4), fields.int16_at(h, 71), p, column,
                     row);
    }
    // Inlined: it runs once for every trace of a regular file's pass.
    TOLMERA_LANES_INLINE bool place(qint32 rx, qint32 ry, qint16 scalar, Vec& p, qint64& column, qint64& row) const
    {
        if (rx == 0 && ry == 0)
            return false;
        p = {apply_scalar(rx, scalar), apply_scalar(ry, scalar)};
        qint64 a = 0, b = 0;
        const double res = scalar == common_scalar ? common_resolution : resolution(scalar);
        if (!test.node(p, res, a, b) || a < axes.amin || a > axes.amax || b < axes.bmin || b > axes.bmax)
            return false;
        const auto [c, r] = axes.cell(a, b);
        column = c;
        row = r;
        return true;
    }
};

}  // namespace segy_detail
