// The inversion record and the depth weighting of the levels. The spectral
// steps are engine/inversion_steps.cpp, the weight search
// engine/inversion_weight_search.cpp.
#include "engine/inversion.h"

#include "common/int_conversion.h"

#include "common/grid_helpers.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

// ---------------------------------------------------------------------------
// Record

int inversion_record::integer(const std::vector<double>& record, std::size_t i)
{
    return saturating_int(value(record, i));
}

bool inversion_record::fills_model(const std::vector<double>& record, bool regularizer_levels_match, bool any_fixed,
                                   bool save_log, bool sign_on)
{
    // The lateral kind returns true whatever the other inputs say; the uploaded regularizer counts
    // only when its level count matches the grid's.
    if (integer(record, kind) == kind_lateral)
        return true;
    return any_fixed || flag(record, positive_density) || flag(record, use_initial_model)
           || (flag(record, use_uploaded_regularizer) && regularizer_levels_match) || flag(record, density_limits_on)
           || save_log || sign_on;
}

// ---------------------------------------------------------------------------
// Depth weighting

double starting_depth_power(const std::vector<double>& record)
{
    using namespace inversion_record;
    const double p = value(record, depth_power);
    // With the schedule on, the run starts from the smaller of the two powers. For example, depth
    // power 2 and final power 1 start at 1.
    if (flag(record, power_schedule))
        return std::min(value(record, final_power), p);
    return p;
}

double scheduled_depth_power(double initial, double final_power, int it, int count)
{
    // A single iteration keeps the initial power, and this also avoids dividing by zero in count -
    // 1.
    if (count <= 1)
        return initial;
    // Example: initial 0.5, final 1.5 and count 5. Iteration 2 gives 0.5 + 1.0 * 2 / 4 = 1.0, and
    // iteration 4 gives exactly 1.5.
    return initial + (final_power - initial) * static_cast<double>(it) / static_cast<double>(count - 1);
}

std::vector<double> depth_level_weights(int nz, double power, double scale)
{
    // A negative nz gives an empty vector rather than a huge size from the cast.
    std::vector<double> w(nz > 0 ? static_cast<std::size_t>(nz) : 0);
    for (int q = 0; q < nz; ++q)
        w[q] = scale * std::pow(static_cast<double>(q + 1) / static_cast<double>(nz), power);
    return w;
}

namespace {

// The first node seeds both extremes; an empty horizon returns false and leaves both outputs
// unset.
bool horizon_extent(const field2D& h, double& shallowest, double& deepest)
{
    bool any = false;
    for (const auto& row : h)
        for (double d : row) {
            if (!any) {
                shallowest = deepest = d;
                any = true;
            } else {
                shallowest = std::min(shallowest, d);
                deepest = std::max(deepest, d);
            }
        }
    return any;
}

} // namespace

int zero_fixed_level_weights(std::vector<double>& weights, const vector3D& den_grid,
                             const HorizonStack& horizon_stack, const std::vector<bool>& fixed,
                             double z0, double dz)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    // H is the smaller of the two counts, and returning on 0 keeps fixed[H - 1] below from reading
    // index -1.
    const std::size_t H = std::min(horizons.size(), fixed.size());
    if (H == 0)
        return 0;
    std::vector<double> shallow(H), deep(H);
    std::vector<bool> valid(H);
    for (std::size_t h = 0; h < H; ++h)
        valid[h] = horizon_extent(horizons[h], shallow[h], deep[h]);

    int zeroed = 0;
    const std::size_t nz = std::min(den_grid.size(), weights.size());
    for (std::size_t q = 0; q < nz; ++q) {
        const double z = z0 + static_cast<double>(q) * dz;
        bool inside = false;
        // Both ends are inclusive. Example: deep[0] = 100, shallow[1] = 300, z0 = 0 and dz = 50
        // put levels 2 to 6 inside layer 0.
        for (std::size_t j = 0; j + 1 < H && !inside; ++j)
            inside = fixed[j] && valid[j] && valid[j + 1] && deep[j] <= z && z <= shallow[j + 1];
        // The last layer has no lower horizon, so it takes every level strictly deeper than the
        // last horizon's deepest node.
        if (!inside)
            inside = fixed[H - 1] && valid[H - 1] && z > deep[H - 1];
        // Weights that are already 0 are not counted.
        if (inside && weights[q] != 0.0) {
            weights[q] = 0.0;
            ++zeroed;
        }
    }
    std::cout << "alphas ";
    for (double w : weights)
        std::cout << w << ' ';
    std::cout << std::endl;
    return zeroed;
}

int zero_constant_level_weights(std::vector<double>& weights, const vector3D& den_grid)
{
    int zeroed = 0;
    const std::size_t nz = std::min(den_grid.size(), weights.size());
    for (std::size_t q = 0; q < nz; ++q) {
        const vector2D& level = den_grid[q];
        // Empty levels are skipped before their minimum and maximum are taken.
        if (level.empty() || level.front().empty())
            continue;
        if (grid_min(level) == grid_max(level) && weights[q] != 0.0) {
            weights[q] = 0.0;
            ++zeroed;
        }
    }
    return zeroed;
}

bool model_window_is_finite(const vector3D& model_re, int nx, int ny, int px, int py)
{
    // The window rows py .. py+ny-1 and columns px .. px+nx-1 must lie inside every level; the
    // search returns at the first value that is not finite.
    for (const vector2D& level : model_re)
        for (int j = 0; j < ny; ++j) {
            const std::vector<float>& row = level[static_cast<std::size_t>(py + j)];
            for (int i = 0; i < nx; ++i)
                if (!std::isfinite(row[static_cast<std::size_t>(px + i)]))
                    return false;
        }
    return true;
}
