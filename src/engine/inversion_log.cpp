/*
 * Builds the names of the inversion's output files and the lines of its text log, and measures how
 * the calculated field departs from the observed one. When the observed map has blanks, means are
 * taken over its data nodes only, and blank nodes are skipped. Otherwise means are taken over the
 * whole grid. The residual helpers remove the mean difference so only the field's shape is
 * compared. model_window copies the model's rows and columns out of a padded cube.
 */
#include "engine/inversion_log.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <algorithm>

namespace inversion_log {

QString log_file_path(const QString& dir)
{
    // Each path is `dir` joined with a slash; the per-iteration names carry the iteration number
    // n.
    return dir + QStringLiteral("/log.txt");
}

QString calculated_grid_path(const QString& dir, int n)
{
    return dir + QStringLiteral("/calc Vz iter ") + QString::number(n) + QStringLiteral(".grd");
}

QString residual_grid_path(const QString& dir, int n)
{
    return dir + QStringLiteral("/dVz iter ") + QString::number(n) + QStringLiteral(".grd");
}

QString model_cube_path(const QString& dir, int n)
{
    return dir + QStringLiteral("/Density Iter ") + QString::number(n) + QStringLiteral(".3Dgrd");
}

QString start_text(const QDateTime& when)
{
    // The first line stamps the time; the second names the columns that each iteration_line
    // writes.
    return QStringLiteral("start at ") + when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
           + QStringLiteral("\nN_iter RMSE(mGal) Min_delta(mGal) Max_delta(mGal) t(s)\n");
}

QString iteration_line(int n, double rms, double smallest, double largest, double seconds)
{
    const QChar blank(' ');
    // Values are written with up to six significant digits, separated by single spaces.
    return QString::number(n) + blank + QString::number(rms, 'g', 6) + blank + QString::number(smallest, 'g', 6)
           + blank + QString::number(largest, 'g', 6) + blank + QString::number(seconds, 'g', 6)
           + QLatin1Char('\n');
}

ResidualExtremes residual_extremes(const BlankedMap& observed_field, const field2D& calculated)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    // The shift makes the residual's mean 0 over the nodes that are compared.
    const double shift = blanks.empty() ? grid_mean(observed) - grid_mean(calculated)
                                        : data_mean(observed, blanks) - data_mean(calculated, blanks);
    ResidualExtremes e;
    // The first data node seeds both extremes. When every node is blank, `e` keeps its default
    // values.
    bool first = true;
    for (std::size_t j = 0; j < observed.size(); ++j)
        for (std::size_t i = 0; i < observed[j].size(); ++i) {
            if (node_is_blank(blanks, j, i))
                continue;
            const double d = observed[j][i] - calculated[j][i] - shift;
            if (first) {
                e.smallest = e.largest = d;
                first = false;
            } else if (d < e.smallest) {
                e.smallest = d;
            } else if (d > e.largest) {
                e.largest = d;
            }
        }
    return e;
}

field2D shifted_calculated(const BlankedMap& observed_field, const field2D& calculated)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    field2D out = calculated;
    // The calculated field moves by the mean difference, so its mean matches the observed one.
    if (blanks.empty())
        grid_add_scalar(out, grid_mean(observed) - grid_mean(calculated));
    else
        grid_add_scalar(out, data_mean(observed, blanks) - data_mean(calculated, blanks));
    return out;
}

field2D mean_free_residual(const BlankedMap& observed, const field2D& calculated)
{
    const node_mask& blanks = observed.blanks();
    field2D out = observed.unmasked_values();
    grid_subtract(out, calculated);
    // The residual's mean is removed over the data nodes when there are blanks, else over every
    // node.
    grid_add_scalar(out, blanks.empty() ? -grid_mean(out) : -data_mean(out, blanks));
    return out;
}

vector3D model_window(const vector3D& padded, int nx, int ny, int row0, int column0)
{
    // A bad window, or any level or row too short to hold it, gives an empty cube.
    if (nx <= 0 || ny <= 0 || row0 < 0 || column0 < 0)
        return {};
    vector3D out(padded.size());
    for (std::size_t k = 0; k < padded.size(); ++k) {
        if (padded[k].size() < static_cast<std::size_t>(row0 + ny))
            return {};
        out[k].resize(ny);
        for (int j = 0; j < ny; ++j) {
            const auto& row = padded[k][row0 + j];
            if (row.size() < static_cast<std::size_t>(column0 + nx))
                return {};
            // Copies columns column0 .. column0 + nx - 1 of padded row row0 + j.
            out[k][j].assign(row.begin() + column0, row.begin() + column0 + nx);
        }
    }
    return out;
}

} // namespace inversion_log
