// The forward drivers: building a stored operator, the forward with a
// stored (or built-on-the-way) operator, the forward with storage off, and
// the plain full-spectrum form used as a reference. The spectral work they
// share is engine/forward_spectral.cpp; the FFT grid's geometry and key are
// engine/forward_geometry.cpp.
#include "engine/forward_core.h"

#include "engine/fft.h"
#include "engine/operator_rates.h"
#include "engine/prism.h"

#include "common/grid_helpers.h"

#include <algorithm>
#include <new>

using namespace forward_core;

namespace {

// Cube of doubles [level][row][column].
using cube_d = std::vector<std::vector<std::vector<double>>>;

// Sets every element to 0 and keeps the shape. It clears an imaginary part before each in-place
// fft_2d.
template <typename Grid>
void zero_grid(Grid& g)
{
    for (auto& row : g)
        std::fill(row.begin(), row.end(), 0);
}

field2D zeros(int rows, int columns)
{
    return field2D(rows, std::vector<double>(columns, 0.0));
}

} // namespace

namespace {

// A status other than Completed, or bad_alloc, clears the operator, so no partial operator
// survives. The key is set only after a completed build, which is what effects_fit tests.
ForwardStatus build_effects_with(const ForwardGeometry& g, EffectsOperator& effects, int T,
                                 const ForwardProgress& progress)
{
    try {
        shape_operator(g, effects, T);
        const ForwardStatus st = build_operator(g, effects, T, progress, true, nullptr);
        if (st != ForwardStatus::Completed) {
            effects.clear();
            return st;
        }
    } catch (const std::bad_alloc&) {
        effects.clear();
        return ForwardStatus::OutOfMemory;
    }
    effects.key = g.key();
    return ForwardStatus::Completed;
}

} // namespace

// Same build, with no progress callback and no timing note; the thread count is at least 1.
ForwardStatus forward_core::build_effects_unnoted(const ForwardGeometry& g, EffectsOperator& effects, int threads)
{
    return build_effects_with(g, effects, std::max(1, threads), ForwardProgress());
}

ForwardStatus build_effects(const ForwardGeometry& g, EffectsOperator& effects, int thread_count,
                            const ForwardProgress& progress)
{
    const int T = std::max(1, thread_count);
    // The build is timed and the time noted only when it completes.
    const long long start = elapsed_clock_ns();
    const ForwardStatus st = build_effects_with(g, effects, T, progress);
    if (st == ForwardStatus::Completed)
        note_forward_seconds(g, T, true, double(elapsed_clock_ns() - start) * 1e-9);
    return st;
}

ForwardStatus forward_stored(const vector3D& den_grid, const ForwardGeometry& g,
                             EffectsOperator& effects, field2D& result, int thread_count,
                             const ForwardProgress& progress, bool* reused)
{
    const int T = std::max(1, thread_count);
    // Whether the operator fits is decided once, before any work. `reused` reports that decision.
    const bool fit = effects_fit(effects, g);
    if (reused)
        *reused = fit;
    const long long start = elapsed_clock_ns();
    try {
        result = zeros(g.ny, g.nx);
        zero_sums(g, T);
        // The callback is asked once at zero before any summing. On the reuse path it is asked
        // before each later step, and k advances by 2.
        if (!keep_going(progress, 0, g.nz))
            return ForwardStatus::Stopped;

        if (fit) {
            for (int k = 0; k < g.nz; k += 2) {
                if (k > 0 && !keep_going(progress, k, g.nz))
                    return ForwardStatus::Stopped;
                sum_pair_with_operator(g, effects, den_grid, k, T);
            }
        } else {
            // Build the operator while summing the level spectra as above.
            shape_operator(g, effects, T);
            // The build receives the density grid so that it sums the level spectra while building
            // the operator.
            const ForwardStatus st = build_operator(g, effects, T, progress, false, &den_grid);
            if (st != ForwardStatus::Completed) {
                effects.clear();
                return st;
            }
            effects.key = g.key();
        }
        finish(g, T, result);
    } catch (const std::bad_alloc&) {
        // On bad_alloc, a kept operator is left as it was, while one under construction is
        // cleared.
        if (!fit)
            effects.clear();
        result = zeros(g.ny, g.nx);
        return ForwardStatus::OutOfMemory;
    }
    // The time is noted together with whether the operator was built in this call.
    note_forward_seconds(g, T, !fit, double(elapsed_clock_ns() - start) * 1e-9);
    return ForwardStatus::Completed;
}

ForwardStatus forward_without_store(const vector3D& den_grid, const ForwardGeometry& g,
                                    field2D& result, int thread_count,
                                    const ForwardProgress& progress)
{
    const int T = std::max(1, thread_count);
    try {
        result = zeros(g.ny, g.nx);
        zero_sums(g, T);
        // Any status other than Completed from the kernel summation is returned as Stopped, with
        // the result reset to zeros.
        if (sum_with_kernels(g, den_grid, T, progress) != ForwardStatus::Completed) {
            result = zeros(g.ny, g.nx);
            return ForwardStatus::Stopped;
        }
        finish(g, T, result);
    } catch (const std::bad_alloc&) {
        result = zeros(g.ny, g.nx);
        return ForwardStatus::OutOfMemory;
    }
    return ForwardStatus::Completed;
}

ForwardStatus forward_fast(const cube_d& den_grid, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& z,
                           double calc_level, double expansion_factor, field2D& result,
                           const ForwardProgress& progress, int* transforms)
{
    if (transforms)
        *transforms = 0;
    if (den_grid.empty() || den_grid.front().empty() || den_grid.front().front().empty())
        return ForwardStatus::EmptyGrid;
    const int nz = static_cast<int>(den_grid.size());
    const int ny = static_cast<int>(den_grid.front().size());
    const int nx = static_cast<int>(den_grid.front().front().size());
    for (const auto& level : den_grid)
        if (!level_has_shape(level, ny, nx))
            return ForwardStatus::IrregularGrid;
    ForwardGeometry g;
    // The geometry check rejects fewer than two nodes along an axis, so x[1], y[1] and z[1] exist
    // below.
    const ForwardStatus st = forward_geometry(nx, ny, nz, x, y, z, calc_level, expansion_factor, g);
    if (st != ForwardStatus::Completed)
        return st;
    // This form places the FFT-grid nodes in double: x'_k = x0 + (k - left) * dx.
    const double dx = x[1] - x[0];
    const double dy = y[1] - y[0];
    const double dz = z[1] - z[0];
    // The padded nodes are recomputed in double over the geometry's. For example, x0 = 0, dx =
    // 0.1, px = 3 gives node 0 at -0.3.
    for (int i = 0; i < g.Mx; ++i)
        g.x_padded[i] = x[0] + (i - g.px) * dx;
    for (int j = 0; j < g.My; ++j)
        g.y_padded[j] = y[0] + (j - g.py) * dy;

    try {
        result = zeros(ny, nx);
        field2D Sr, Si, kre, kim, dre, dim;
        // The unit cell is one spacing wide, centred on the middle padded node.
        const std::vector<double> xp{g.x_padded[g.Mx / 2] - dx / 2, g.x_padded[g.Mx / 2] + dx / 2};
        const std::vector<double> yp{g.y_padded[g.My / 2] - dy / 2, g.y_padded[g.My / 2] + dy / 2};
        for (int k = 0; k < nz; ++k) {
            if (!keep_going(progress, k, nz)) {
                result = zeros(ny, nx);
                return ForwardStatus::Stopped;
            }
            // The padded level repeats the edge cells, so it is constant
            // exactly when the level is.
            double lo = den_grid[k][0][0], hi = lo;
            for (const auto& row : den_grid[k])
                for (double v : row) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            if (lo == hi) {
                // For example, a constant level of 2 with dz = 10 adds 2 * 0.0419339786922 * 10 ≈
                // 0.839 at every node.
                const double slab = lo * fast_forward_slab_factor * dz;
                for (auto& row : result)
                    for (double& v : row)
                        v += slab;
                continue;
            }
            // The work grids are allocated only when a non-constant level appears. An all-constant
            // grid therefore allocates none and skips the inverse transform.
            if (Sr.empty()) {
                Sr = zeros(g.My, g.Mx);
                Si = zeros(g.My, g.Mx);
                kre = zeros(g.My, g.Mx);
                kim = zeros(g.My, g.Mx);
                dre = zeros(g.My, g.Mx);
                dim = zeros(g.My, g.Mx);
            }
            const std::vector<double> zp{z[k], z[k] + dz};
            // dre first holds the kernel as scratch. After the kernel is swapped into kre, dre is
            // reused for the padded level.
            prism_gravity_kernel(g.x_padded, g.y_padded, calc_level, xp, yp, zp, 1.0, dre);
            fft_shift(dre, kre);
            zero_grid(kim);
            fft_2d(kre, kim, fft_forward);
            pad_level(den_grid[k], g, dre);
            zero_grid(dim);
            fft_2d(dre, dim, fft_forward);
            for (int r = 0; r < g.My; ++r)
                for (int c = 0; c < g.Mx; ++c) {
                    // Full complex product of the two spectra.
                    Sr[r][c] += kre[r][c] * dre[r][c] - kim[r][c] * dim[r][c];
                    Si[r][c] += kre[r][c] * dim[r][c] + kim[r][c] * dre[r][c];
                }
            if (transforms)
                ++*transforms;
        }
        if (!Sr.empty()) {
            // One inverse transform of the summed spectrum. The model's nodes sit at offset (py,
            // px), and their values are added to the slab terms already in result.
            fft_2d(Sr, Si, fft_inverse);
            for (int i = 0; i < ny; ++i)
                for (int j = 0; j < nx; ++j)
                    result[i][j] += Sr[g.py + i][g.px + j];
        }
    } catch (const std::bad_alloc&) {
        result = zeros(ny, nx);
        return ForwardStatus::OutOfMemory;
    }
    return ForwardStatus::Completed;
}

