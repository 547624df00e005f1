/*
 * Computes comparison and summary numbers over gridded fields: the mean-removed rms misfit of a
 * calculated field against an observed map with blanks, and its text; the density range and mean
 * of one layer; a horizon's gradient magnitude; the layer holding a depth; and two per-level
 * complex spectral products. The grid routines check shapes first and return an invalid, zero or
 * false result instead of indexing a mismatched grid. layer_stats and layer_at_depth share one
 * rule: layer n runs from horizon n (inclusive) to horizon n + 1 (exclusive), and the last layer
 * is open below. The spectral routines call an optional callback before each level and stop early
 * when it returns false.
 */
#include "engine/field_stats.h"

#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Level index trunc(v) clamped to [lo, hi] without converting out-of-range
// doubles to int.
int clamped_level(double v, int lo, int hi)
{
    // The negated test is true for v <= lo and for NaN, so neither reaches the int cast. For
    // example, v = -0.7 with lo = 0 gives 0, and v = 3.9 inside the range gives 3.
    if (!(v > lo))  // also NaN
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(std::trunc(v));
}

// True only if the cube has exactly `levels` levels, each of them rows x columns. All four spectra
// are checked this way before any of them is indexed.
template <typename Cube>
bool cube_has_shape(const Cube& c, std::size_t levels, std::size_t rows, std::size_t columns)
{
    if (c.size() != levels)
        return false;
    for (const auto& level : c)
        if (!grid_has_shape(level, rows, columns))
            return false;
    return true;
}

} // namespace

FieldMisfit field_misfit(const BlankedMap& observed_field, const field2D& calculated)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    FieldMisfit m;
    // An empty observed map leaves m invalid, with rms and percent at zero.
    if (observed.empty() || observed.front().empty())
        return m;
    const std::size_t rows = observed.size();
    const std::size_t cols = observed.front().size();
    // The sizes come from the first observed row, and both fields must match them. This rejects a
    // ragged or differently sized grid before the loops index it.
    if (!grid_has_shape(observed, rows, cols) || !grid_has_shape(calculated, rows, cols))
        return m;
    // With no blanks, the plain grid means and the full min/max are used, with no mask lookup per
    // node.
    if (blanks.empty()) {
        const double mo = grid_mean(observed);
        const double mc = grid_mean(calculated);
        double S = 0;
        double lo = observed[0][0], hi = observed[0][0];
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) {
                // This is the difference of the two anomalies, so a constant offset between the
                // fields cancels. For example, observed {1, 3} and calculated {11, 13} have means
                // 2 and 12, so each d is 0 and rms is 0.
                const double d = (calculated[i][j] - mc) - (observed[i][j] - mo);
                S += d * d;
                lo = std::min(lo, observed[i][j]);
                hi = std::max(hi, observed[i][j]);
            }
        m.valid = true;
        m.rms = std::sqrt(S / (static_cast<double>(rows) * static_cast<double>(cols)));
        // Percent is relative to the observed range. For example, rms 0.5 over an observed range
        // 0..10 gives 5 %.
        m.percent = m.rms * 100.0 / (hi - lo);
        return m;
    }
    // Data nodes are all nodes minus the blank ones. A count of zero or less means there is no
    // data, and the result stays invalid.
    const long long n = static_cast<long long>(rows * cols) - blank_count(blanks);
    if (n <= 0)
        return m;
    // The means and the range use data nodes only, so values stored under blanks have no effect.
    const double mo = data_mean(observed, blanks);
    const double mc = data_mean(calculated, blanks);
    const DataRange range = data_range(observed, blanks);
    double S = 0;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            if (node_is_blank(blanks, i, j))
                continue;
            const double d = (calculated[i][j] - mc) - (observed[i][j] - mo);
            S += d * d;
        }
    const double hi = range.max, lo = range.min;
    m.valid = true;
    // The sum is divided by the data count n, not by rows * cols.
    m.rms = std::sqrt(S / static_cast<double>(n));
    m.percent = m.rms * 100.0 / (hi - lo);
    return m;
}

QString misfit_kind_text(MisfitKind kind, Language language)
{
    if (kind == MisfitKind::Raw)
        return BilingualText(Russian("СКО наблюдённого − рассчитанного, без вычета средних"),
                             English("rms of observed − calculated, raw")).in(language);
    return BilingualText(Russian("СКО наблюдённого − рассчитанного, средние вычтены"),
                         English("rms of observed − calculated, means removed")).in(language);
}

// The label is always the means-removed kind, since FieldMisfit carries that rms. Rms is shown to
// 3 decimals, percent to 1.
QString misfit_text(const FieldMisfit& m, Language language)
{
    const QString unit = BilingualText(Russian("мГал"), English("mGal")).in(language);
    return QString::number(m.rms, 'f', 3) + QStringLiteral(" ") + unit + QStringLiteral(";  ")
           + QString::number(m.percent, 'f', 1) + QStringLiteral(" % (")
           + misfit_kind_text(MisfitKind::MeansRemoved, language) + QStringLiteral(")");
}

std::vector<double> layer_stats(const vector3D& den_grid, const std::vector<double>& z,
                                const HorizonStack& horizon_stack, int n)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const std::vector<double> none{0, 0, 0};
    const int Nh = static_cast<int>(horizons.size());
    // An index outside the horizons, or horizons that do not fit the grid, give {0, 0, 0}.
    if (n < 0 || n >= Nh || !horizons_match_grid(horizons, den_grid))
        return none;
    const int Nz = static_cast<int>(den_grid.size());
    // z[k] is read for every level in the band, so z needs at least one depth per level.
    if (z.size() < den_grid.size())
        return none;
    const std::size_t rows = den_grid.front().size();
    const std::size_t cols = den_grid.front().front().size();
    const bool last = n == Nh - 1;
    const field2D& top = horizons[n];

    // The band of levels that can hold a cell of the layer (evenly spaced levels).
    int k0 = 0, k1 = Nz - 1;
    // Example: z0 = 0, dz = 10, top minimum 35 gives 35/10 - 1 = 2.5, so k0 = 2. A next-horizon
    // maximum of 62 gives 6.2 + 1 = 7.2, so k1 = 7. The one-level margins only widen the band; the
    // per-cell tests below decide membership. With one level, or a zero, negative or non-finite
    // spacing, every level is scanned.
    const double z0 = z[0];
    const double dz = Nz > 1 ? z[1] - z[0] : 0.0;
    if (dz > 0 && std::isfinite(dz)) {
        k0 = clamped_level((grid_min(top) - z0) / dz - 1, 0, Nz - 1);
        if (!last)
            k1 = clamped_level((grid_max(horizons[n + 1]) - z0) / dz + 1, 0, Nz - 1);
    }

    double lo = 0, hi = 0, sum = 0;
    long long count = 0;
    for (int k = k0; k <= k1; ++k) {
        const double zk = z[k];
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) {
                // A cell belongs to the layer when top <= zk < next horizon. Written negated, the
                // tests also skip a NaN horizon depth. The last layer has only the top test.
                if (!(top[i][j] <= zk))
                    continue;
                if (!last && !(zk < horizons[n + 1][i][j]))
                    continue;
                const double v = den_grid[k][i][j];
                // The first counted cell seeds lo and hi, so the starting zeros never enter the
                // range.
                if (count == 0) {
                    lo = hi = v;
                } else {
                    if (v < lo)
                        lo = v;
                    if (v > hi)
                        hi = v;
                }
                sum += v;
                ++count;
            }
    }
    // No cell in the layer gives {0, 0, 0}, never a 0/0 mean.
    if (count == 0)
        return none;
    return {lo, hi, sum / static_cast<double>(count)};
}

void horizon_gradient(const field2D& horizon, double dx, double dy, field2D& gradient)
{
    const std::size_t ny = horizon.size();
    const std::size_t nx = ny ? horizon.front().size() : 0;
    // The gradient is sized and zeroed before any check, so each early return leaves zeros of the
    // horizon's rows x first-row columns, or an empty grid for an empty horizon.
    gradient.assign(ny, std::vector<double>(nx, 0.0));
    if (ny < 3 || nx < 3 || !grid_has_shape(horizon, ny, nx))
        return;
    // The first two tests are true for a zero or NaN spacing, and isfinite rejects infinities.
    if (!(dx > 0 || dx < 0) || !(dy > 0 || dy < 0) || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    for (std::size_t i = 1; i + 1 < ny; ++i) {
        for (std::size_t j = 1; j + 1 < nx; ++j) {
            // For example, neighbours 10 and 14 with dx = 2 give (14 - 10) * 0.5 / 2 = 1.
            const double gx = (horizon[i][j + 1] - horizon[i][j - 1]) * 0.5 / dx;
            const double gy = (horizon[i + 1][j] - horizon[i - 1][j]) * 0.5 / dy;
            gradient[i][j] = std::sqrt(gx * gx + gy * gy);
        }
        // Edge columns copy their inner neighbour, because a central difference needs both sides.
        gradient[i][0] = gradient[i][1];
        gradient[i][nx - 1] = gradient[i][nx - 2];
    }
    // Rows 0 and ny-1 are copied after all interior rows are complete, so they take the copied
    // edge columns too.
    gradient[0] = gradient[1];
    gradient[ny - 1] = gradient[ny - 2];
}

int layer_at_depth(const HorizonStack& horizon_stack, int i, int j, double z)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const int Nh = static_cast<int>(horizons.size());
    if (Nh == 0 || i < 0 || j < 0)
        return -1;
    // Every horizon must hold node (i, j). h[i] is read only after i < h.size() has passed.
    for (const auto& h : horizons)
        if (static_cast<std::size_t>(i) >= h.size() || static_cast<std::size_t>(j) >= h[i].size())
            return -1;
    // For example, horizons at 0, 100 and 200: z = 150 gives 1, and z = 250 gives 2. z = -5, above
    // every horizon, also falls through to 2.
    for (int m = 0; m + 1 < Nh; ++m)
        if (horizons[m][i][j] <= z && z < horizons[m + 1][i][j])
            return m;
    return Nh - 1;
}

bool spectral_product_sum(const vector3D& eff_re, const vector3D& eff_im, const vector3D& den_re,
                          const vector3D& den_im, vector2D& out_re, vector2D& out_im,
                          const vector2D& shape, const LevelCallback& each_level)
{
    const std::size_t rows = shape.size();
    const std::size_t cols = rows ? shape.front().size() : 0;
    const std::size_t levels = den_re.size();
    if (!grid_has_shape(shape, rows, cols))
        return false;
    // Every cube must have den_re's level count and the shape's rows and columns. This is checked
    // before the outputs are assigned, so a failure leaves them untouched.
    for (const vector3D* c : {&eff_re, &eff_im, &den_re, &den_im})
        if (!cube_has_shape(*c, levels, rows, cols))
            return false;
    out_re.assign(rows, std::vector<data_type>(cols, 0.0f));
    out_im.assign(rows, std::vector<data_type>(cols, 0.0f));
    for (std::size_t k = 0; k < levels; ++k) {
        // A stop keeps the sums of the levels already added and still returns true.
        if (each_level && !each_level(static_cast<int>(k), static_cast<int>(levels)))
            break;
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < cols; ++x) {
                const float er = eff_re[k][y][x], ei = eff_im[k][y][x];
                const float dr = den_re[k][y][x], di = den_im[k][y][x];
                // (er + i·ei)(dr + i·di): the real part is er·dr − ei·di, the imaginary part is
                // er·di + ei·dr.
                out_re[y][x] += er * dr - ei * di;
                out_im[y][x] += er * di + ei * dr;
            }
    }
    return true;
}

bool spectral_gradient_step(const vector3D& eff_re, const vector3D& eff_im, vector3D& den_re,
                            vector3D& den_im, const vector2D& res_re, const vector2D& res_im,
                            const std::vector<double>& alpha, const LevelCallback& each_level)
{
    const std::size_t levels = den_re.size();
    // With no levels, nothing is done and the call counts as success.
    if (levels == 0)
        return true;
    const std::size_t rows = den_re.front().size();
    const std::size_t cols = rows ? den_re.front().front().size() : 0;
    for (const vector3D* c : {&eff_re, &eff_im, static_cast<const vector3D*>(&den_re),
                              static_cast<const vector3D*>(&den_im)})
        if (!cube_has_shape(*c, levels, rows, cols))
            return false;
    // alpha may be longer than the level count; the extra weights are ignored.
    if (!grid_has_shape(res_re, rows, cols) || !grid_has_shape(res_im, rows, cols)
        || alpha.size() < levels)
        return false;
    for (std::size_t k = 0; k < levels; ++k) {
        if (each_level && !each_level(static_cast<int>(k), static_cast<int>(levels)))
            break;
        const double a = alpha[k];
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < cols; ++x) {
                const float er = eff_re[k][y][x], ei = eff_im[k][y][x];
                const float rr = res_re[y][x], ri = res_im[y][x];
                // The product with the residual spectrum is formed in float. It is then scaled by
                // the double weight, and the difference is stored back as data_type.
                const float pr = er * rr - ei * ri;
                const float pi = er * ri + ei * rr;
                den_re[k][y][x] = static_cast<data_type>(den_re[k][y][x] - pr * a);
                den_im[k][y][x] = static_cast<data_type>(den_im[k][y][x] - pi * a);
            }
    }
    return true;
}
