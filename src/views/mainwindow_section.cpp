// The vertical section along a line drawn on the plan: the main window opens
// the section dialog, fills it and, every time the dialog's line changes,
// samples the cubes, the horizons and the fields along the line and hands
// the results to the dialog.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "formats/file_io.h"
#include "views/horizontalslicedialog.h"
#include "views/maps_core.h"
#include "views/section_core.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Why a line cannot be sampled, in the program's language.
QString refusalText(section::LineCheck check, Language language)
{
    switch (check) {
    case section::LineCheck::NotFinite:
        return BilingualText(Russian("Неверные координаты линии"), English("Invalid line coordinates")).in(language);
    case section::LineCheck::BadStep:
        return BilingualText(Russian("Шаг должен быть положительным"), English("Step must be positive")).in(language);
    case section::LineCheck::TooShort:
        return BilingualText(Russian("Длина линии должна быть не меньше шага"), English("The line must be at least one step long")).in(language);
    case section::LineCheck::TooMany:
        return BilingualText(Russian("Слишком много точек на линии: увеличьте шаг"), English("Too many points on the line: increase the step")).in(language);
    case section::LineCheck::Ok:
    case section::LineCheck::Empty:
        break;
    }
    return QString();
}

// The step of the default line: the smaller of the two node spacings that
// exist (1 when neither axis has two nodes).
double defaultStep(const std::vector<double>& x, const std::vector<double>& y)
{
    const double sx = std::fabs(node_step(x)), sy = std::fabs(node_step(y));
    if (sx > 0 && sy > 0)
        return std::min(sx, sy);
    if (sx > 0)
        return sx;
    if (sy > 0)
        return sy;
    return 1.0;
}

std::size_t levelCount(const vector3D& cube, const std::vector<double>& z)
{
    return cube.empty() ? 0 : std::min(cube.size(), z.size());
}

std::vector<double> levelDepths(const std::vector<double>& z, int levels)
{
    return std::vector<double>(z.begin(), z.begin() + std::min<std::ptrdiff_t>(levels, std::ptrdiff_t(z.size())));
}

}  // namespace

void MainWindow::on_exportVerticalSlice_triggered()
{
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("3D грид плотности пуст"), English("3D density grid is empty")).in(language));
        return;
    }

    auto* dialog = new HorizontalSliceDialog(this);
    section_dialog = dialog;

    connect(dialog, &HorizontalSliceDialog::coordsSelected, this, &MainWindow::extractHorizontalSlice);
    connect(this, &MainWindow::setDensitySlice, dialog, &HorizontalSliceDialog::setDensitySlice);
    connect(this, &MainWindow::setHorizonsDepths, dialog, &HorizontalSliceDialog::setHorizonsDepths);
    connect(this, &MainWindow::setVzCalcSlice, dialog, &HorizontalSliceDialog::setVzCalcSlice);
    connect(this, &MainWindow::setVzObsSlice, dialog, &HorizontalSliceDialog::setVzObsSlice);
    connect(this, &MainWindow::setVzResidSlice, dialog, &HorizontalSliceDialog::setVzResidSlice);
    connect(this, &MainWindow::plotVzSlices, dialog, &HorizontalSliceDialog::plotVz);
    connect(dialog, &HorizontalSliceDialog::dirChanged, this, &MainWindow::setVertSliceDir);

    dialog->setLanguage(language);
    // A manual range applies only when it was set for densities.
    if (model_caxis.size() >= 2 && model_caxis_density)
        dialog->setGradient(cube_gradient, model_caxis[0], model_caxis[1]);
    else {
        const auto [lowest, highest] = finite_range(den_grid);
        dialog->setGradient(cube_gradient, lowest, highest);
    }
    if (!x_calc.empty() && !y_calc.empty())
        dialog->setModelBounds(x_calc.front(), x_calc.back(), y_calc.front(), y_calc.back());
    dialog->setProfiles(profiles_scheme);

    // The last line, or the diagonal of the model from its first node to its
    // last; the first extraction runs here, before the dialog is shown.
    if (section_line.size() >= 5)
        dialog->setLineCoordinates(section_line[0], section_line[1], section_line[2], section_line[3],
                                   section_line[4]);
    else if (!x_calc.empty() && !y_calc.empty())
        dialog->setLineCoordinates(x_calc.front(), x_calc.back(), y_calc.front(), y_calc.back(),
                                   defaultStep(x_calc, y_calc));

    dialog->setFaults(faults.sticks, faults.names);
    dialog->setDepthType(section_direction);

    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<HorizontalSliceDialog> guard(dialog);
    interaction()->runDialog(dialog);
    // Closed one way or another: the dialog deletes itself, and nothing here
    // refers to it any more.
    if (guard)
        guard->close();
    section_dialog = nullptr;
}

void MainWindow::setVertSliceDir(int dir)
{
    section_direction = dir;
}

void MainWindow::extractHorizontalSlice(double xmin, double xmax, double ymin, double ymax, double dxy)
{
    // The most levels any section will have, to keep it within memory.
    const std::size_t levels = std::max({levelCount(den_grid, z_calc), levelCount(Vp_grid, z_vp),
                                         levelCount(Vs_grid, z_vs), levelCount(regularizer, z_reg),
                                         std::size_t(1)});
    HorizontalSliceDialog* dialog = section_dialog;
    // A finite end or step beyond the coordinate limit is named; the line
    // goes back as for any refused line.
    const double ends[] = {xmin, xmax, ymin, ymax, dxy};
    if (double far = 0; std::all_of(std::begin(ends), std::end(ends), [](double v) { return std::isfinite(v); })
                        && !coordinates_fit(ends, far)) {
        if (dialog)
            dialog->refuseLine();
        show_error(codec_io::typed_coordinate_refusal(far, language));
        return;
    }
    const section::LineCheck check = section::check_line({xmin, xmax}, {ymin, ymax}, dxy, levels);
    if (check != section::LineCheck::Ok) {
        // The dialog keeps what it shows, and its fields and red line go back
        // to the last sampled line, which stays the kept one. A line of no
        // length is ignored without a word.
        if (dialog)
            dialog->refuseLine();
        if (check != section::LineCheck::Empty)
            show_error(refusalText(check, language));
        return;
    }
    section_line = {xmin, xmax, ymin, ymax, dxy};

    if (!dialog)
        return;
    const section::Nodes nodes = section::line_nodes(xmin, ymin, xmax, ymax, dxy);

    if (!den_grid.empty()) {
        const section::CubeGeometry g = section::cube_geometry(den_grid, x_calc, y_calc, z_calc);
        std::vector<std::vector<double>> dens = section::sample_cube(den_grid, g, nodes, section::Pick::Nearest);
        if (!dens.empty()) {
            std::vector<double> x_coords = nodes.distance;
            std::vector<double> z_coords = levelDepths(z_calc, g.levels);
            dialog->setDensitySlice(dens, x_coords, z_coords);
        }
    }

    struct Other
    {
        const vector3D& cube;
        const std::vector<double>&x, &y, &z;
        int kind;  // 2 Vp, 3 Vs, 4 regularizer
    };
    const Other others[] = {{Vp_grid, x_vp, y_vp, z_vp, 2}, {Vs_grid, x_vs, y_vs, z_vs, 3},
                            {regularizer, x_reg, y_reg, z_reg, 4}};
    for (const Other& o : others) {
        if (o.cube.empty())
            continue;
        const section::CubeGeometry g = section::cube_geometry(o.cube, o.x, o.y, o.z);
        std::vector<std::vector<double>> s = section::sample_cube(o.cube, g, nodes, section::Pick::Truncated);
        if (s.empty())
            continue;
        std::vector<double> x_coords = nodes.distance;
        std::vector<double> z_coords = levelDepths(o.z, g.levels);
        // Colour ranges of the finite cells.
        const auto [lo, hi] = finite_range(o.cube);
        if (o.kind == 4) {
            const double min_R = lo >= 0 ? 0.0 : -1.0;
            dialog->setRegSlice(s, x_coords, z_coords, min_R, 1.0);
        } else {
            if (o.kind == 2)
                dialog->setVpSlice(s, x_coords, z_coords, lo, hi);
            else
                dialog->setVsSlice(s, x_coords, z_coords, lo, hi);
        }
    }

    if (!horizons.empty()) {
        // Near a blank node of a horizon (no depth) its profile has a gap.
        std::vector<std::vector<double>> hor_depths =
            section::sample_horizons(horizons, nodes);
        std::vector<double> x_coords = nodes.distance;
        dialog->setHorizonsDepths(hor_depths, x_coords);
    }

    const bool has_calc = grid_columns(Vz_calculated) > 0;
    const bool has_obs = observed_field.columns() > 0;
    if (!has_calc && !has_obs)
        return;

    std::vector<double> Vz_calc, Vz_obs;
    if (has_calc) {
        // Shifted by the difference of the means, as the calculated map shows it.
        const field2D shifted = maps::shifted_to_observed_mean(Vz_calculated, observed_field);
        section::Axis ax, ay;
        if (section::grid_axes(shifted, calculated_params, ax, ay)) {
            Vz_calc = section::sample_grid(shifted, ax, ay, nodes);
            std::vector<double> x_coords = nodes.distance;
            dialog->setVzCalcSlice(Vz_calc, x_coords);
        }
    }
    if (has_obs) {
        section::Axis ax, ay;
        if (section::grid_axes(observed_field.unmasked_values(), observed_field.geometry(), ax, ay)) {
            // Near a blank node (no data) the profile has a gap.
            Vz_obs = section::sample_grid(
                maps::with_blanks_empty(observed_field), ax, ay, nodes);
            std::vector<double> x_coords = nodes.distance;
            dialog->setVzObsSlice(Vz_obs, x_coords);
        }
    }
    std::vector<double> Vz_resid = section::residual(Vz_obs, Vz_calc);
    if (!Vz_resid.empty()) {
        std::vector<double> x_coords = nodes.distance;
        dialog->setVzResidSlice(Vz_resid, x_coords);
    }

    QPointer<HorizontalSliceDialog> alive(dialog);
    QCoreApplication::processEvents();
    // The dialog may have been closed while events were processed.
    if (alive)
        alive->plotVz();
}
