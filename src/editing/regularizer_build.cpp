/*
 * Builds the central and gradient regularizer grids on the shape of a density grid, one value per
 * cell from the layer that the cell's node lies in. Each builder first runs check_inputs and
 * returns its status before touching `out`. It then fills a zeroed copy level by level, calling
 * the progress callback before each level and locating every cell's layer with cell_layer. The
 * result is moved into `out` only on success, so a failing status leaves `out` as it was.
 */
#include "editing/regularizer_build.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/layers.h"

#include <cmath>

namespace regularizers {

namespace {

// The layer of a cell with its top and bottom at the node.
struct CellLayer {
    // Layer index from the layer search; it indexes both the horizons and the per-layer largest
    // thicknesses.
    int m = 0;
    double top = 0;
    double bottom = 0;
};

CellLayer cell_layer(const HorizonStack& horizon_stack, std::size_t row, std::size_t column, double z,
                     double z_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    CellLayer c;
    c.m = layers::layer_search(horizon_stack, row, column, z);
    const std::size_t m = static_cast<std::size_t>(c.m);
    c.top = horizons[m][row][column];
    // The last layer has no horizon below it, so its bottom is `z_bottom`, the deepest level
    // depth.
    c.bottom = m + 1 < horizons.size() ? horizons[m + 1][row][column] : z_bottom;
    return c;
}

// The order of the checks decides the status: a ragged grid reports NoGrid even when there are no
// horizons as well.
BuildStatus check_inputs(const vector3D& grid, const std::vector<double>& z, const std::vector<field2D>& horizons)
{
    if (!cube_is_regular(grid))
        return BuildStatus::NoGrid;
    if (horizons.empty())
        return BuildStatus::NoHorizons;
    if (!horizons_match_grid(horizons, grid) || z.size() != grid.size())
        return BuildStatus::Mismatch;
    return BuildStatus::Ok;
}

// Reads grid.front() twice, so it is called only after check_inputs has accepted a non-empty,
// regular grid.
vector3D zeros_like(const vector3D& grid)
{
    return vector3D(grid.size(),
                    vector2D(grid.front().size(), std::vector<data_type>(grid.front().front().size(), 0.0f)));
}

}  // namespace

std::vector<double> largest_layer_thickness(const HorizonStack& horizon_stack, double z_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    std::vector<double> thickness(horizons.size(), 0.0);
    // Irregular horizons leave every thickness at 0; the thickness-based central variant then sets
    // every cell to 0 through its biggest > 0 test.
    if (!horizons_are_regular(horizons))
        return thickness;
    const std::size_t n = horizons.size();
    const std::size_t rows = horizon_stack.rows();
    const std::size_t columns = horizon_stack.columns();
    for (std::size_t m = 0; m + 1 < n; ++m) {
        // Starts from the node (0, 0) rather than from 0, so a layer that is inverted everywhere
        // keeps its negative maximum; the amplitude for that layer then becomes 0.
        double largest = horizons[m + 1][0][0] - horizons[m][0][0];
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                const double d = horizons[m + 1][r][c] - horizons[m][r][c];
                if (d > largest)
                    largest = d;
            }
        thickness[m] = largest;
    }
    const field2D& last = horizons.back();
    double shallowest = last[0][0];
    for (const auto& row : last)
        for (double h : row)
            if (h < shallowest)
                shallowest = h;
    // For example, with z_bottom 100 and the last horizon's shallowest node at 60, the last
    // layer's largest thickness is 40.
    thickness[n - 1] = z_bottom - shallowest;
    return thickness;
}

BuildStatus central_regularizer(const vector3D& grid, const std::vector<double>& z,
                                const HorizonStack& horizon_stack, double width, bool thickness_amplitude,
                                vector3D& out, const LevelProgress& before_level)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const BuildStatus status = check_inputs(grid, z, horizons);
    if (status != BuildStatus::Ok)
        return status;

    const double z_bottom = z.back();
    const std::vector<double> largest =
        thickness_amplitude ? largest_layer_thickness(horizon_stack, z_bottom) : std::vector<double>();
    // For example, a width of 4.70964 gives s = 2.
    const double s = std::fabs(width) / kWidthFactor;
    const std::size_t levels = grid.size();
    const std::size_t rows = grid.front().size();
    const std::size_t columns = grid.front().front().size();

    vector3D result = zeros_like(grid);
    for (std::size_t k = 0; k < levels; ++k) {
        // The value 100 * k / levels runs from 0 to 99; for example, 50 levels at k = 49 report
        // 98.
        if (before_level)
            before_level(static_cast<int>(100 * k / levels));
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                const CellLayer layer = cell_layer(horizon_stack, r, c, z[k], z_bottom);
                const double d = layer.bottom - layer.top;
                if (!(d > 0))
                    continue;  // no thickness here: 0 rather than 0/0
                // For example, top 10, bottom 30 and z 25 give d = 20 and t = (25 - 10 - 10) / 20
                // = 0.25; with s = 1 the cell is exp(-0.0625), about 0.939.
                const double t = (z[k] - layer.top - d * 0.5) / d;
                double value;
                if (s > 0)
                    value = std::exp(-t * t / (s * s));
                else
                    value = t == 0 ? 1.0 : 0.0;  // the limit of a vanishing width
                if (thickness_amplitude) {
                    const double biggest = largest[static_cast<std::size_t>(layer.m)];
                    // A cell where the layer is 20 thick, in a layer whose largest thickness is
                    // 40, keeps half its value.
                    value = biggest > 0 ? value * d / biggest : 0.0;
                }
                result[k][r][c] = static_cast<data_type>(value);
            }
    }
    out = std::move(result);
    return BuildStatus::Ok;
}

BuildStatus gradient_regularizer(const vector3D& grid, const std::vector<double>& z,
                                 const HorizonStack& horizon_stack, const std::vector<field2D>& gradients,
                                 vector3D& out, const LevelProgress& before_level)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const BuildStatus status = check_inputs(grid, z, horizons);
    if (status != BuildStatus::Ok)
        return status;
    const std::size_t levels = grid.size();
    const std::size_t rows = grid.front().size();
    const std::size_t columns = grid.front().front().size();
    // One gradient map per horizon is needed, because a cell reads the maps of both its top and
    // its bottom horizon.
    if (gradients.size() != horizons.size())
        return BuildStatus::Mismatch;
    for (const field2D& g : gradients)
        if (!grid_has_shape(g, rows, columns))
            return BuildStatus::Mismatch;

    const double z_bottom = z.back();
    const std::size_t n = horizons.size();
    vector3D result = zeros_like(grid);
    for (std::size_t k = 0; k < levels; ++k) {
        if (before_level)
            before_level(static_cast<int>(100 * k / levels));
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                const CellLayer layer = cell_layer(horizon_stack, r, c, z[k], z_bottom);
                const double d = layer.bottom - layer.top;
                if (!(d > 0))
                    continue;
                const std::size_t m = static_cast<std::size_t>(layer.m);
                const double g_top = gradients[m][r][c];
                // The last layer's bottom is not a horizon, so the value there tapers to 0.
                const double g_bottom = m + 1 < n ? gradients[m + 1][r][c] : 0.0;
                // Each term weights the fourth root of one horizon's gradient by the distance from
                // the other horizon. For example, g_top 16 and g_bottom 81 give 2 and 3; with top
                // 0, bottom 10 and z = 5, the cell is (3 * 5 + 2 * 5) / 10 = 2.5.
                const double value =
                    (std::sqrt(std::sqrt(g_bottom)) * (z[k] - layer.top) +
                     std::sqrt(std::sqrt(g_top)) * (layer.bottom - z[k])) / d;
                result[k][r][c] = static_cast<data_type>(value);
            }
    }

    // The grid is left unscaled when its largest cell is not positive or not finite, so no
    // division by 0 or by an infinity happens.
    const float largest_cell = grid_max(result);
    if (largest_cell > 0 && std::isfinite(largest_cell)) {
        const float factor = 1.0f / largest_cell;
        grid_scale(result, factor);
    }
    out = std::move(result);
    return BuildStatus::Ok;
}

}  // namespace regularizers
