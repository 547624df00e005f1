/*
 * Computes the vertical attraction of a rectangular prism at grid nodes in two ways.
 * prism_gravity_kernel evaluates the closed form node by node. PrismLattice evaluates the corner
 * function once per lattice corner and depth face, then forms each node's value as signed
 * differences of those shared corner values. A lattice run fills the top and bottom faces (face,
 * or face_begin then face_rows over every corner row) before field or field_rows reads them;
 * field_sum and column_sum_terms/column_sums give telescoped sums without any face. branch_offset
 * makes the lattice repeat the kernel's shifted arctangent branch, and values that are not numbers
 * are stored as computed and printed at most once per kind and call.
 */
#include "engine/prism.h"

#include "engine/parallel.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <algorithm>

namespace {

// atan(b) - atan(a) as one arctangent, moved by pi onto the right branch when
// 1 + a*b is not positive; `s` tells the direction.
inline double atan_difference(double a, double b, double s)
{
    // At ab == -1 the quotient is infinite (atan gives ±pi/2) or NaN. A NaN ab also fails the `ab
    // > -1` test below, so it takes the shift.
    const double ab = a * b;
    double d = std::atan((b - a) / (1.0 + ab));
    if (!(ab > -1.0))
        d += s > 0.0 ? 3.14159265 : -3.14159265;
    return d;
}

} // namespace

void prism_gravity_kernel(const std::vector<double>& x_nodes, const std::vector<double>& y_nodes,
                          double level, const std::vector<double>& x_pair,
                          const std::vector<double>& y_pair, const std::vector<double>& z_pair,
                          double density, field2D& out, int thread_count)
{
    // A pair without exactly two values, or an out whose row count or first-row width differs from
    // the grid, returns before out is touched.
    if (x_pair.size() != 2 || y_pair.size() != 2 || z_pair.size() != 2)
        return;
    if (out.size() != y_nodes.size() || out.empty() || out[0].size() != x_nodes.size())
        return;
    const size_t ny = y_nodes.size();
    const size_t nx = x_nodes.size();
    // Later rows need at least nx values; a longer row keeps its values past nx, since only the
    // first nx are zeroed and written.
    for (const auto& row : out)
        if (row.size() < nx)
            return;

    // Zeroing first turns the `-=` below into a plain store of -factor * F, so values from earlier
    // calls never accumulate.
    for (auto& row : out)
        for (size_t j = 0; j < nx; ++j)
            row[j] = 0.0;

    // Depths are taken relative to the nodes, which sit 0.01 m above the level: with level 0 and a
    // top at 100, Z1 = 100.01. A face at level - 0.01 gives Z = 0, and the t terms then divide by
    // zero.
    const double z0 = level - 0.01;
    const double x1 = x_pair[0], x2 = x_pair[1];
    const double y1 = y_pair[0], y2 = y_pair[1];
    const double Z1 = z_pair[0] - z0;
    const double Z2 = z_pair[1] - z0;
    const double factor = density * gravity_constant_mgal;

    // Workers only ever set these flags; they are read once, after run_split.
    std::atomic<bool> r_nan_seen{false};
    std::atomic<bool> arg_nan_seen{false};

    // Each call fills rows i0 .. i1-1 of out and writes nothing outside them.
    auto rows = [&](size_t i0, size_t i1) {
        for (size_t i = i0; i < i1; ++i) {
            const double yi = y_nodes[i];
            const double Y1 = y1 - yi;
            const double Y2 = y2 - yi;
            double* o = out[i].data();
            for (size_t j = 0; j < nx; ++j) {
                const double xj = x_nodes[j];
                const double X1 = x1 - xj;
                const double X2 = x2 - xj;

                // One distance per corner: the first digit picks the x face, the second the y
                // face, the third the depth face (1 top, 2 bottom).
                const double R111 = std::sqrt((X1 * X1 + Y1 * Y1) + Z1 * Z1);
                const double R112 = std::sqrt((X1 * X1 + Y1 * Y1) + Z2 * Z2);
                const double R121 = std::sqrt((X1 * X1 + Y2 * Y2) + Z1 * Z1);
                const double R122 = std::sqrt((X1 * X1 + Y2 * Y2) + Z2 * Z2);
                const double R211 = std::sqrt((X2 * X2 + Y1 * Y1) + Z1 * Z1);
                const double R212 = std::sqrt((X2 * X2 + Y1 * Y1) + Z2 * Z2);
                const double R221 = std::sqrt((X2 * X2 + Y2 * Y2) + Z1 * Z1);
                const double R222 = std::sqrt((X2 * X2 + Y2 * Y2) + Z2 * Z2);
                if (std::isnan(R111) || std::isnan(R112) || std::isnan(R121) || std::isnan(R122)
                    || std::isnan(R211) || std::isnan(R212) || std::isnan(R221) || std::isnan(R222))
                    r_nan_seen.store(true, std::memory_order_relaxed);

                // t is each corner's arctangent argument X*Y/(Z*R); it is infinite or NaN when
                // that corner's Z is 0.
                const double t111 = X1 * Y1 / Z1 / R111;
                const double t112 = X1 * Y1 / Z2 / R112;
                const double t121 = X1 * Y2 / Z1 / R121;
                const double t122 = X1 * Y2 / Z2 / R122;
                const double t211 = X2 * Y1 / Z1 / R211;
                const double t212 = X2 * Y1 / Z2 / R212;
                const double t221 = X2 * Y2 / Z1 / R221;
                const double t222 = X2 * Y2 / Z2 / R222;
                if (std::isnan(t111) || std::isnan(t112) || std::isnan(t121) || std::isnan(t122)
                    || std::isnan(t211) || std::isnan(t212) || std::isnan(t221) || std::isnan(t222))
                    arg_nan_seen.store(true, std::memory_order_relaxed);

                // Each A pairs the two corners that share an x face and a depth, and merges their
                // arctangents through atan_difference. The third argument sets the sign of any
                // branch shift.
                const double A1 = atan_difference(t212, t222, t222);
                const double A2 = atan_difference(t122, t112, -t122);
                const double A3 = atan_difference(t211, t221, t221);
                const double A4 = atan_difference(t121, t111, -t121);

                // Each L folds four of the corner log terms into one logarithm of a product of
                // quotients, so F takes four logs rather than sixteen.
                const double L1 = std::log((R222 + X2) / (R221 + X2) / (R122 + X1) * (R121 + X1));
                const double L2 = std::log((R211 + Y1) * ((R222 + Y2) / (R221 + Y2) / (R212 + Y1)));
                const double L3 = std::log((R112 + Y1) * ((R121 + Y2) / (R122 + Y2) / (R111 + Y1)));
                const double L4 = std::log((R211 + X2) / (R212 + X2) / (R111 + X1) * (R112 + X1));

                // F is the signed sum of the corner function over the eight corners, and -factor *
                // F is this node's attraction.
                const double F = L1 * Y2 + L2 * X2 + L3 * X1 + L4 * Y1 - (A2 + A1) * Z2
                                 + (A4 + A3) * Z1;
                o[j] -= factor * F;
            }
        }
    };
    // Each node's value depends only on its own coordinates, so splitting the rows over workers
    // leaves the values unchanged.
    run_split(ny, thread_count, rows);

    // Diagnostics only: one line per kind and call, never per node.
    if (r_nan_seen.load())
        std::cout << "R nan " << std::endl;
    if (arg_nan_seen.load())
        std::cout << "arg nan " << std::endl;
}

namespace {

// The prism kernel's arctangent branch constant and pi: the kernel moves a
// difference of arctangents by 3.14159265 where the exact difference moves
// by pi, so each such move is kept as the kernel makes it.
constexpr double kernel_pi = 3.14159265;
constexpr double exact_pi = 3.14159265358979323846;

// Branch term of atan_difference(a, b, s) minus the exact difference.
inline double branch_offset(double a, double b, double s)
{
    // Zero where atan_difference adds no shift. Otherwise the value is the gap between the
    // kernel's constant and pi, about 3.59e-9, negative for s > 0 and positive otherwise.
    if (a * b > -1.0 || std::isnan(a * b))
        return 0.0;
    return s > 0.0 ? kernel_pi - exact_pi : exact_pi - kernel_pi;
}

// The corner function of a face at corner (X, Y) and depth Z below the
// nodes, with its arctangent argument; returns the distance R.
inline double corner_value(double X, double Y, double Z, double& f, double& t)
{
    // R and t use the same expressions and order as the kernel, so the two paths round alike. t is
    // returned so callers can reproduce the kernel's branch choice.
    const double R = std::sqrt((X * X + Y * Y) + Z * Z);
    t = X * Y / Z / R;
    f = X * std::log(Y + R) + Y * std::log(X + R) - Z * std::atan(t);
    return R;
}

} // namespace

PrismLattice::PrismLattice(double dx, double dy, double hx, double hy, int cx, int cy, int rows,
                           int columns, double level)
    : rows_(rows), cols_(columns), cx_(cx), cy_(cy), level_(level)
{
    // Offsets of the nodes from the centre, in cells: m = 0 .. qx, n = 0 .. qy
    // (the field is symmetric about the centre). Corner a (a = -1 .. q) lies
    // at a * d + h: node m has its faces at corners m - 1 and m.
    qx_ = std::max(0, std::max(cx, columns - 1 - cx));
    qy_ = std::max(0, std::max(cy, rows - 1 - cy));
    // qx is the largest node offset on either side of the centre, clamped at 0. cx = 2 in 7
    // columns gives qx = max(2, 4) = 4, and xs_ then holds the qx + 2 = 6 corners a = -1 .. 4.
    xs_.resize(qx_ + 2);
    ys_.resize(qy_ + 2);
    // With hx = dx / 2, corner -1 lies at -dx/2 and corner 0 at dx/2: the two x faces of the cell
    // itself, seen from node 0.
    for (int a = -1; a <= qx_; ++a)
        xs_[a + 1] = a * dx + hx;
    for (int b = -1; b <= qy_; ++b)
        ys_[b + 1] = b * dy + hy;
}

// Only sizes the arrays and marks the face valid; no corner values are filled. The caller must run
// face_rows over rows 0 .. face_row_count()-1 before the face is used, because fits checks nothing
// but `valid`.
void PrismLattice::face_begin(double z, Face& out) const
{
    const size_t W = xs_.size(), H = ys_.size();
    out.f.resize(W * H);
    out.t.resize(W * H);
    out.z = z;
    out.valid = true;
}

int PrismLattice::face_rows(Face& out, size_t b0, size_t b1) const
{
    const size_t W = xs_.size();
    const double Z = out.z - (level_ - 0.01);
    bool r_nan = false, arg_nan = false;
    // Rows at or past ys_.size() are skipped, so b1 may overshoot. Disjoint row ranges write
    // disjoint parts of f and t, which lets face hand ranges to several workers.
    for (size_t b = b0; b < b1 && b < ys_.size(); ++b) {
        const double Y = ys_[b];
        // Corner (a, b) is stored at b * W + a.
        double* fr = out.f.data() + b * W;
        double* tr = out.t.data() + b * W;
        for (size_t a = 0; a < W; ++a) {
            const double X = xs_[a];
            const double R = corner_value(X, Y, Z, fr[a], tr[a]);
            r_nan |= std::isnan(R);
            arg_nan |= std::isnan(tr[a]);
        }
    }
    return (r_nan ? face_r_nan : 0) | (arg_nan ? face_arg_nan : 0);
}

double PrismLattice::face_sum(double z, int a_pos, int a_neg, int b_pos, int b_neg) const
{
    // Corner values are computed here on demand rather than read from a Face, so field_sum needs
    // no face arrays.
    const double Z = z - (level_ - 0.01);
    auto f = [&](int b, int a) {
        double v = 0, t = 0;
        corner_value(xs_[size_t(a)], ys_[size_t(b)], Z, v, t);
        return v;
    };
    // Sum over the node offsets m (0 .. a_pos, and 1 .. a_neg on the other
    // side) of the corner differences of row b: they telescope.
    auto row = [&](int b) { return (f(b, a_pos + 1) - f(b, 0)) + (f(b, a_neg + 1) - f(b, 1)); };
    // The same telescoping is applied in y, over row offsets 0 .. b_pos and 1 .. b_neg.
    const double corners = (row(b_pos + 1) - row(0)) + (row(b_neg + 1) - row(1));
    // The arctangent branch moves: only the nodes of row offset 0 have
    // corners on both sides of the centre in y.
    double branch = 0;
    auto t = [&](int b, int a) {
        double v = 0, ta = 0;
        corner_value(xs_[size_t(a)], ys_[size_t(b)], Z, v, ta);
        return ta;
    };
    for (int m = 0; m <= std::max(a_pos, a_neg); ++m) {
        // count is how many centre-row nodes have column offset m: one for m = 0, two where both
        // sides reach m, and one where only one side does.
        const int count = (m <= a_pos ? 1 : 0) + (m >= 1 && m <= a_neg ? 1 : 0);
        const double t_lo2 = t(0, m + 1), t_hi2 = t(1, m + 1), t_lo1 = t(0, m), t_hi1 = t(1, m);
        // These calls take the same corner arguments that rows_impl passes for e1 and e2 at row
        // offset 0.
        branch += count * (branch_offset(t_lo2, t_hi2, t_hi2) + branch_offset(t_hi1, t_lo1, -t_hi1));
    }
    // Subtracting branch * Z mirrors `F -= (e1 + e2) * Z2` in rows_impl, applied here per face.
    return corners - branch * Z;
}

double PrismLattice::field_sum(double z_top, double z_bottom, double density, bool swapped) const
{
    // Largest offsets from the centre on either side of it, in nodes.
    const int a_pos = swapped ? cols_ / 2 : cols_ - 1 - cx_, a_neg = swapped ? cols_ - 1 - cols_ / 2 : cx_;
    const int b_pos = swapped ? rows_ / 2 : rows_ - 1 - cy_, b_neg = swapped ? rows_ - 1 - rows_ / 2 : cy_;
    // An empty grid, a negative offset (centre outside the grid) or an offset past the lattice's
    // corners would read corners that do not exist, so NaN is returned instead.
    if (rows_ <= 0 || cols_ <= 0 || std::max(a_pos, a_neg) > qx_ || std::max(b_pos, b_neg) > qy_ || a_pos < 0
        || a_neg < 0 || b_pos < 0 || b_neg < 0)
        return std::numeric_limits<double>::quiet_NaN();
    // The sign and factor match q[m] in rows_impl, and bottom minus top matches F2 - F1. The
    // result is therefore, up to rounding, the sum of every value field() writes.
    return -(density * gravity_constant_mgal)
           * (face_sum(z_bottom, a_pos, a_neg, b_pos, b_neg) - face_sum(z_top, a_pos, a_neg, b_pos, b_neg));
}

bool PrismLattice::column_sum_terms(double z, bool swapped, std::vector<double>& out) const
{
    out.clear();
    const int a_pos = swapped ? cols_ / 2 : cols_ - 1 - cx_, a_neg = swapped ? cols_ - 1 - cols_ / 2 : cx_;
    const int b_pos = swapped ? rows_ / 2 : rows_ - 1 - cy_, b_neg = swapped ? rows_ - 1 - rows_ / 2 : cy_;
    if (rows_ <= 0 || cols_ <= 0 || std::max(a_pos, a_neg) > qx_ || std::max(b_pos, b_neg) > qy_ || a_pos < 0
        || a_neg < 0 || b_pos < 0 || b_neg < 0)
        return false;
    const double Z = z - (level_ - 0.01);
    // columns counts the offsets 0 .. max. The f rows need one more corner, so the highest index
    // used is columns ≤ qx_ + 1, the last entry of xs_.
    const int columns = std::max(a_pos, a_neg) + 1;
    // Corner values of the four rows the sums reach: corner rows 0 and 1
    // (the centre row's two edges) and the last of either side.
    const int corner_rows[4] = {0, 1, b_pos + 1, b_neg + 1};
    // Only the two centre-row corner rows keep arctangent arguments, since only they enter the
    // branch terms.
    std::vector<double> f[4], t[2];
    for (int i = 0; i < 4; ++i) {
        f[i].resize(std::size_t(columns) + 1);
        if (i < 2)
            t[i].resize(std::size_t(columns) + 1);
        for (int a = 0; a <= columns; ++a) {
            double ta = 0;
            corner_value(xs_[size_t(a)], ys_[size_t(corner_rows[i])], Z, f[i][size_t(a)], ta);
            if (i < 2)
                t[i][size_t(a)] = ta;
        }
    }
    out.resize(std::size_t(columns));
    for (int m = 0; m < columns; ++m) {
        // The corner differences of node row n, summed over n = 0 .. b_pos
        // and 1 .. b_neg (the rows on either side of the centre row).
        auto h = [&](int i) { return f[i][size_t(m) + 1] - f[i][size_t(m)]; };
        // h takes one node column's x difference on a corner row. h(2) - h(0) and h(3) - h(1) then
        // span the whole column on both sides of the centre.
        const double corners = (h(2) - h(0)) + (h(3) - h(1));
        // The arctangent branch moves, as the field takes them: only the
        // centre row has corners on both sides of the centre in y.
        const double branch = branch_offset(t[0][size_t(m) + 1], t[1][size_t(m) + 1], t[1][size_t(m) + 1])
                              + branch_offset(t[1][size_t(m)], t[0][size_t(m)], -t[1][size_t(m)]);
        // Each term is one face's share; a cell's column sum is the bottom face's terms minus the
        // top face's, taken in column_sums.
        out[size_t(m)] = corners - branch * Z;
    }
    return true;
}

void PrismLattice::column_sums(const std::vector<double>& top, const std::vector<double>& bottom, double density,
                               std::vector<double>& out)
{
    // Vectors of different length are cut to the shorter. Both must come from column_sum_terms on
    // the same lattice and swap choice, or the offsets do not line up.
    const std::size_t n = std::min(top.size(), bottom.size());
    out.resize(n);
    for (std::size_t m = 0; m < n; ++m)
        out[m] = -(density * gravity_constant_mgal) * (bottom[m] - top[m]);
}

void PrismLattice::report_nan(int flags)
{
    // flags is an OR of face_* bits, and each set bit prints one line.
    if (flags & face_r_nan)
        std::cout << "R nan " << std::endl;
    if (flags & face_arg_nan)
        std::cout << "arg nan " << std::endl;
}

void PrismLattice::face(double z, Face& out, int thread_count) const
{
    face_begin(z, out);
    std::atomic<int> flags{0};
    // Each range's flags are ORed into one atomic, so a failure in any worker reaches the single
    // report below.
    run_split(face_row_count(), thread_count, [&](size_t b0, size_t b1) {
        const int f = face_rows(out, b0, b1);
        if (f)
            flags.fetch_or(f, std::memory_order_relaxed);
    });
    report_nan(flags.load());
}

template <typename Cell>
bool PrismLattice::fits(const Face& top, const Face& bottom, const std::vector<std::vector<Cell>>& out) const
{
    // out may hold fewer rows than rows_ (rows 0 .. rows/2 hold all of a swapped field), but every
    // row must hold exactly cols_ values.
    if (out.empty() || static_cast<int>(out.size()) > rows_)
        return false;
    for (const auto& row : out)
        if (static_cast<int>(row.size()) != cols_)
            return false;
    return cx_ >= 0 && cy_ >= 0 && cx_ < cols_ && cy_ < rows_ && top.valid && bottom.valid;
}

template <typename Cell>
void PrismLattice::rows_impl(const Face& top, const Face& bottom, double density, bool swapped,
                             std::vector<std::vector<Cell>>& out, size_t i0, size_t i1) const
{
    const size_t W = xs_.size();
    const int qx = qx_;
    const double z0 = level_ - 0.01;
    // Z1 and Z2 are the top and bottom depths below the nodes, as in prism_gravity_kernel.
    const double Z1 = top.z - z0, Z2 = bottom.z - z0;
    const double factor = density * gravity_constant_mgal;
    const double* g1 = top.f.data();
    const double* g2 = bottom.f.data();
    const double* tt = top.t.data();
    const double* tb = bottom.t.data();
    const int rows = rows_, cols = cols_;
    // q holds one value per column offset 0 .. qx for the current row; the row is then filled from
    // it by mirroring.
    std::vector<double> q(size_t(qx) + 1);
    for (size_t i = i0; i < i1 && i < out.size(); ++i) {
        // Row offset of output row i from the centre; the field of the
        // quadrant's row n = |offset|: the corners of node (m, n) alternate
        // in sign.
        const int di = swapped ? (int(i) <= rows / 2 ? int(i) : int(i) - rows) : int(i) - cy_;
        const size_t n = size_t(std::abs(di));
        // Face rows n and n + 1 store corners n - 1 and n, the two y faces of a node at row offset
        // n.
        const size_t lo = n * W, hi = (n + 1) * W;  // rows of Y1 (corner n-1) and Y2 (corner n)
        for (int m = 0; m <= qx; ++m) {
            const size_t a1 = m, a2 = m + 1;  // X1 (corner m-1) and X2 (corner m)
            // Per depth face: the x difference on corner row n + 1 minus that on row n, which
            // gives the kernel's four corner signs for that face.
            const double F2 = (g2[hi + a2] - g2[hi + a1]) - (g2[lo + a2] - g2[lo + a1]);
            const double F1 = (g1[hi + a2] - g1[hi + a1]) - (g1[lo + a2] - g1[lo + a1]);
            double F = F2 - F1;
            const double e1 = branch_offset(tb[lo + a2], tb[hi + a2], tb[hi + a2]);
            const double e2 = branch_offset(tb[hi + a1], tb[lo + a1], -tb[hi + a1]);
            const double e3 = branch_offset(tt[lo + a2], tt[hi + a2], tt[hi + a2]);
            const double e4 = branch_offset(tt[hi + a1], tt[lo + a1], -tt[hi + a1]);
            // The branch residuals enter only where a branch moved, scaled by the same Z2 and Z1
            // the kernel's A terms use.
            if (e1 != 0.0 || e2 != 0.0)
                F -= (e1 + e2) * Z2;
            if (e3 != 0.0 || e4 != 0.0)
                F += (e3 + e4) * Z1;
            q[m] = -(factor * F);
        }
        Cell* o = out[i].data();
        for (int j = 0; j < cols; ++j) {
            const int dj = swapped ? (j <= cols / 2 ? j : j - cols) : j - cx_;
            // |dj| selects q's entry, so columns on both sides of the centre share a value, just
            // as rows do through n.
            o[j] = static_cast<Cell>(q[size_t(std::abs(dj))]);
        }
    }
}

template <typename Cell>
void PrismLattice::field_impl(const Face& top, const Face& bottom, double density, bool swapped,
                              std::vector<std::vector<Cell>>& out, int thread_count) const
{
    // If the faces or out do not fit, out is left untouched.
    if (!fits(top, bottom, out))
        return;
    run_split(out.size(), thread_count, [&](size_t i0, size_t i1) {
        rows_impl(top, bottom, density, swapped, out, i0, i1);
    });
}

void PrismLattice::field_rows(const Face& top, const Face& bottom, double density, bool swapped, vector2D& out,
                              size_t i0, size_t i1) const
{
    // fits is checked on every call, once per range. Ranges past out.size() are clipped in
    // rows_impl.
    if (fits(top, bottom, out))
        rows_impl(top, bottom, density, swapped, out, i0, i1);
}

void PrismLattice::field_rows(const Face& top, const Face& bottom, double density, bool swapped, field2D& out,
                              size_t i0, size_t i1) const
{
    if (fits(top, bottom, out))
        rows_impl(top, bottom, density, swapped, out, i0, i1);
}

void PrismLattice::field(const Face& top, const Face& bottom, double density, bool swapped,
                         field2D& out, int thread_count) const
{
    field_impl(top, bottom, density, swapped, out, thread_count);
}

void PrismLattice::field(const Face& top, const Face& bottom, double density, bool swapped,
                         vector2D& out, int thread_count) const
{
    field_impl(top, bottom, density, swapped, out, thread_count);
}

namespace {

template <typename Cell>
void lattice_field(double dx, double dy, double hx, double hy, int cx, int cy, double level,
                   double z_top, double z_bottom, double density, bool swapped,
                   std::vector<std::vector<Cell>>& out, int thread_count)
{
    // The grid size comes from out itself; an empty out or an empty first row writes nothing.
    if (out.empty() || out[0].empty())
        return;
    const PrismLattice lattice(dx, dy, hx, hy, cx, cy, static_cast<int>(out.size()),
                               static_cast<int>(out[0].size()), level);
    PrismLattice::Face top, bottom;
    // Both faces are filled before field reads them; each of the three passes spreads its rows
    // over thread_count workers.
    lattice.face(z_top, top, thread_count);
    lattice.face(z_bottom, bottom, thread_count);
    lattice.field(top, bottom, density, swapped, out, thread_count);
}

} // namespace

void prism_lattice_field(double dx, double dy, double hx, double hy, int cx, int cy, double level,
                         double z_top, double z_bottom, double density, bool swapped, field2D& out,
                         int thread_count)
{
    lattice_field(dx, dy, hx, hy, cx, cy, level, z_top, z_bottom, density, swapped, out, thread_count);
}

void prism_lattice_field(double dx, double dy, double hx, double hy, int cx, int cy, double level,
                         double z_top, double z_bottom, double density, bool swapped, vector2D& out,
                         int thread_count)
{
    lattice_field(dx, dy, hx, hy, cx, cy, level, z_top, z_bottom, density, swapped, out, thread_count);
}
