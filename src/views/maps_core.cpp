/*
 * Implements the map arithmetic declared alongside: shifting and differencing field grids, layer
 * thickness, colour ranges, bilingual labels and menu lookup, node picking, series positions and
 * equal-scale ranges. The functions hold no state except the menu list, which is built on the
 * first call. Grids are read from a BlankedMap's or HorizonStack's unmasked values. The blank mask
 * decides whether a mean covers every cell or only the data nodes. with_blanks_empty then turns
 * blank nodes into NaN so the maps leave them empty.
 */
#include "views/maps_core.h"

#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <cmath>
#include <limits>

namespace maps {

// ---------------------------------------------------------------------------
// Grids shown

field2D shifted_to_observed_mean(const field2D& calculated, const BlankedMap& observed_field)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    field2D out = calculated;
    if (grid_columns(out) == 0)
        return field2D();
    // With an empty observed field the copy is returned unshifted. The three cases pick the means:
    // no mask uses whole-grid means; a mask on a calculated grid of matching shape averages both
    // over the same data nodes; a mask that cannot apply to the calculated grid averages only the
    // observed side over its data nodes. Example: an observed data mean of 5 and a calculated mean
    // of 3 raise every calculated cell by 2.
    if (grid_columns(observed) > 0) {
        if (blanks.empty())
            grid_add_scalar(out, grid_mean(observed) - grid_mean(calculated));
        else if (grid_has_shape(calculated, grid_rows(observed), grid_columns(observed)))
            grid_add_scalar(out, data_mean(observed, blanks) - data_mean(calculated, blanks));
        else
            grid_add_scalar(out, data_mean(observed, blanks) - grid_mean(calculated));
    }
    return out;
}

field2D residual_field(const BlankedMap& observed_field, const field2D& calculated)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    const std::size_t rows = grid_rows(observed);
    const std::size_t columns = grid_columns(observed);
    // Both grids must have identical shape because grid_subtract works cell by cell.
    if (rows == 0 || columns == 0 || !grid_has_shape(observed, rows, columns) ||
        !grid_has_shape(calculated, rows, columns))
        return field2D();
    field2D out = observed;
    grid_subtract(out, calculated);
    if (blanks.empty()) {
        grid_add_scalar(out, -grid_mean(out));
        return out;
    }
    // The mean is taken over data nodes only, so the values under blank cells do not bias it.
    // Example: differences 1 and 3 at data nodes have mean 2 and become -1 and 1.
    grid_add_scalar(out, -data_mean(out, blanks));
    return with_blanks_empty(out, blanks);
}

field2D with_blanks_empty(const field2D& grid, const node_mask& blanks)
{
    field2D out = grid;
    // The row loop stops at whichever of the grid and the mask has fewer rows, so grid rows beyond
    // the mask stay unchanged.
    for (std::size_t i = 0; i < out.size() && i < blanks.size(); ++i)
        for (std::size_t j = 0; j < out[i].size(); ++j)
            if (node_is_blank(blanks, i, j))
                out[i][j] = std::numeric_limits<double>::quiet_NaN();
    return out;
}

field2D layer_thickness(const HorizonStack& horizon_stack, int n, double last_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (n < 0 || n >= static_cast<int>(horizons.size()))
        return field2D();
    const field2D& top = horizons[n];
    const std::size_t rows = grid_rows(top);
    const std::size_t columns = grid_columns(top);
    if (rows == 0 || columns == 0 || !grid_has_shape(top, rows, columns))
        return field2D();
    field2D base;
    // Every layer but the last uses the next horizon as its base. The last layer gets a flat grid
    // filled with last_bottom. Example: a top at 100 over a next horizon at 250 gives 150.
    if (n + 1 < static_cast<int>(horizons.size())) {
        if (!grid_has_shape(horizons[n + 1], rows, columns))
            return field2D();
        base = horizons[n + 1];
    } else {
        base.assign(rows, std::vector<double>(columns, last_bottom));
    }
    grid_subtract(base, top);
    return base;
}

double last_layer_bottom(const field2D& last_top, const std::vector<double>& z_nodes, bool has_density_grid)
{
    // The density grid's last z level wins over the horizon. An empty top grid gives 0.
    if (has_density_grid && !z_nodes.empty())
        return z_nodes.back();
    if (grid_columns(last_top) == 0)
        return 0;
    return grid_max(last_top);
}

// ---------------------------------------------------------------------------
// Colour ranges

Range data_range(const field2D& grid, const node_mask& blanks)
{
    if (grid_columns(grid) == 0)
        return Range();
    // The fast path runs only when there is no mask and the first cell is not NaN. Otherwise
    // ::data_range scans the data nodes, and a NaN minimum (no data node found) yields the default
    // range 0..0.
    if (blanks.empty() && !std::isnan(grid[0][0]))
        return Range{grid_min(grid), grid_max(grid)};
    const DataRange r = ::data_range(grid, blanks);
    if (std::isnan(r.min))
        return Range();
    return Range{r.min, r.max};
}

Range widen_flat_range(Range r)
{
    // Example: 3..3 becomes 2.999..3.001, which gives the colour bar a nonzero span.
    if (r.lower == r.upper) {
        r.lower -= 0.001;
        r.upper += 0.001;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Texts

QString calculated_label(int kind, int index, const QString& name, Language language)
{
    // For FieldKind, any index other than ResidualField gets the calculated label. Kinds outside
    // the enum give an empty string.
    switch (kind) {
    case FieldKind:
        if (index == ResidualField)
            return BilingualText(Russian("Остаточное поле, мГал"), English("Δg obs - Δg calc, mGal")).in(language);
        return BilingualText(Russian("Δg рассчитанное, мГал"), English("Δg calculated, mGal")).in(language);
    case LayerTopDensity:
    case LayerCentralDensity:
    case LayerMeanDensity:
        return QStringLiteral("σ ") + name + BilingualText(Russian(" , г/см3"), English(" , g/cm3")).in(language);
    case TopDepth:
        return QStringLiteral("z ") + name + BilingualText(Russian(" , м"), English(" , m")).in(language);
    case Thickness:
        return QStringLiteral("h ") + name + BilingualText(Russian(" , м"), English(" , m")).in(language);
    default:
        return QString();
    }
}

QString observed_label(Language language)
{
    return BilingualText(Russian("Δg наблюденное, мГал"), English("Δg observed, mGal")).in(language);
}
QString x_axis_label(Language language) { return BilingualText(Russian("X, м"), English("X, m")).in(language); }
QString y_axis_label(Language language) { return BilingualText(Russian("Y, м"), English("Y, m")).in(language); }

const std::vector<LayerMenu>& layer_menus()
{
    // The function-local static is built once, so the returned reference stays valid for callers
    // that keep it.
    static const std::vector<LayerMenu> menus = {
        {LayerTopDensity, BilingualText(English("Layers densities (top)"), Russian("Плотности слоев (кровля)"))},
        {LayerCentralDensity, BilingualText(English("Layers densities (center)"), Russian("Плотности слоев (центр)"))},
        {LayerMeanDensity,
         BilingualText(English("Layers densities (vert. mean)"), Russian("Плотности слоев (верт. среднее)"))},
        {TopDepth, BilingualText(English("Top depth"), Russian("Глубина кровли"))},
        {Thickness, BilingualText(English("Thickness"), Russian("Мощность слоя"))},
    };
    return menus;
}

QString layer_menu_title(const LayerMenu& menu, Language language)
{
    return menu.title.in(language);
}

int layer_menu_kind(const QString& title)
{
    // Both languages are checked, so a title taken from a menu in either language maps back to its
    // kind.
    for (const LayerMenu& m : layer_menus())
        if (title == m.title.english() || title == m.title.russian())
            return m.kind;
    return 0;
}

QString layer_item_text(const std::vector<QString>& names, int i)
{
    if (i >= 0 && i < static_cast<int>(names.size()) && !names[i].isEmpty())
        return names[i];
    // An index outside names is shown as its 1-based number too.
    return QString::number(i + 1);
}

int find_layer_by_text(const std::vector<QString>& names, const QString& text)
{
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        // This mirrors layer_item_text so that an item's text maps back to its index. With
        // duplicate texts, the lowest index is returned.
        const bool match = names[i].isEmpty() ? QString::number(i + 1) == text : names[i] == text;
        if (match)
            return i;
    }
    return -1;
}

QString calculated_item_text(Language language)
{
    return BilingualText(Russian("Δg рассчитанное"), English("Δg calc")).in(language);
}
QString residual_item_text(Language language)
{
    return BilingualText(Russian("Δg остаточное"), English("Δg obs - Δg calc")).in(language);
}

// ---------------------------------------------------------------------------
// Picking a node

int node_index(double value, double first, double last, std::size_t count)
{
    // These guards keep the step from being zero or undefined.
    if (count < 2 || last == first || !std::isfinite(value))
        return 0;
    const double step = (last - first) / static_cast<double>(count - 1);
    // Example: first 0, last 100, count 11 gives step 10. A value of 37 gives 3, and -5 gives
    // trunc(-0.5) = 0.
    double q = std::trunc((value - first) / step);
    // A click far outside the grid must still give a representable index.
    const double limit = static_cast<double>(std::numeric_limits<int>::max() / 2);
    if (q > limit)
        q = limit;
    if (q < -limit)
        q = -limit;
    return static_cast<int>(q);
}

double node_position(int index, double first, double last, std::size_t count)
{
    if (count < 2)
        return first;
    // This inverts node_index for whole steps: index 3 on that axis gives 30.
    return index * (last - first) / static_cast<double>(count - 1) + first;
}

int horizon_series_index(int horizon, bool show_top, bool cube_and_horizons)
{
    // Example: horizon 2 with the top shown in the cube view gives 8. With the top hidden it gives
    // 7. With the top hidden outside the cube view it gives 1.
    return horizon + 6 - (show_top ? 0 : 1) - (cube_and_horizons ? 0 : 6);
}

int series_horizon_index(int series, bool show_top, bool cube_and_horizons)
{
    // Example: series 7 with the top hidden in the cube view gives 7 + 1 - 6 = 2, undoing the
    // example above.
    return series + (show_top ? 0 : 1) - (cube_and_horizons ? 6 : 0);
}

// ---------------------------------------------------------------------------
// Equal scales

void equal_scale(Range& x, Range& y, double width, double height)
{
    const double xsize = x.upper - x.lower;
    const double ysize = y.upper - y.lower;
    // The negated comparisons also reject NaN sizes.
    if (!(xsize > 0) || !(ysize > 0) || !(width > 0) || !(height > 0))
        return;
    const double sx = width / xsize;
    const double sy = height / ysize;
    // The axis with more pixels per unit is widened until its scale equals the other's. Example: x
    // 0..100, y 0..50 on a 400 by 100 area gives sx 4 and sy 2, so x becomes -50..150 at 2 pixels
    // per unit. Equal scales leave both ranges untouched.
    if (sx > sy) {
        const double centre = 0.5 * (x.lower + x.upper);
        const double half = 0.5 * width / sy;
        x = Range{centre - half, centre + half};
    } else if (sy > sx) {
        const double centre = 0.5 * (y.lower + y.upper);
        const double half = 0.5 * height / sx;
        y = Range{centre - half, centre + half};
    }
}

}  // namespace maps
