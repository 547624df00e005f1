// Exports of 2D maps drawn from the 3D model: the constant-value surface of a
// cube and three maps of one layer of the layered model (density at the top,
// at mid-depth and the vertical mean; a blank node of the horizons a map
// reads is written blank). None of them changes the model.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "formats/const_value_surface.h"
#include "formats/constvalueexportdialog.h"
#include "formats/file_commands.h"
#include "formats/progress_bar_scope.h"
#include "formats/surfer_grid.h"
#include "common/path_text.h"
#include "views/maps_core.h"

#include <QDir>

namespace {

QString layerExportFailure(Language language)
{
    return BilingualText(Russian("Ошибка при экспорте. Проверьте параметры разбиения горизонтов и куба плотности"),
                         English("Export error. Check parameters of horizons and 3D density grid")).in(language);
}

// Asks for a file and writes one layer map of kind `kind` (views/maps_core.h)
// as a Surfer 6 text grid on the horizons' nodes, the blank nodes of the
// horizons the map reads written as the Surfer blank, as the map on screen
// leaves them empty; "Ok" only after the file was written.
void saveLayerMap(MainWindow& w, const field2D& map, int kind, int n)
{
    const QString path = interaction()->saveFileName(&w, QStringLiteral("Save file"), QString(), QStringLiteral("*.grd"));
    if (path.isEmpty())
        return;
    const std::vector<double> params = w.horizons.geometry();
    const CodecStatus status = write_surfer6_text_grid(path, map, params, w.layerMapBlanks(kind, n));
    if (!status) {
        w.show_error(file_failure_text(path, status, w.language, true));
        return;
    }
    w.show_ok();
}

// The layer map has the horizons' rows and columns.
bool onHorizonNodes(const MainWindow& w, const field2D& map)
{
    return !w.horizons.empty() && !map.empty() &&
           grid_has_shape(map, w.horizons.rows(), w.horizons.columns());
}

}  // namespace

void MainWindow::on_export_const_value_surface_triggered()
{
    ConstValueExportDialog dialog;
    connect(&dialog, &ConstValueExportDialog::valueSelected, this, &MainWindow::export_const_value_surface);
    interaction()->runDialog(&dialog);
}

void MainWindow::export_const_value_surface(double val, int key)
{
    const vector3D* cube = nullptr;
    const std::vector<double>*x = nullptr, *y = nullptr, *z = nullptr;
    switch (key) {
    case 0:
        cube = &den_grid, x = &x_calc, y = &y_calc, z = &z_calc;
        break;
    case 1:
        cube = &Vp_grid, x = &x_vp, y = &y_vp, z = &z_vp;
        break;
    case 2:
        cube = &Vs_grid, x = &x_vs, y = &y_vs, z = &z_vs;
        break;
    case 3:
        cube = &regularizer, x = &x_reg, y = &y_reg, z = &z_reg;
        break;
    default:
        break;
    }
    if (!cube || cube->empty()) {
        show_error(BilingualText(Russian("Выбранный тип модели пуст"),
                                 English("Selected model is empty")).in(language));
        return;
    }
    QString filter;
    const QString path =
        interaction()->saveFileName(this, QStringLiteral("Save Vz calc"), QString(), surfer_save_filter(), &filter);
    if (path.isEmpty())
        return;
    if (!is_grd_name(path)) {
        show_error(BilingualText(Russian("Файл не сохранен: выберите имя с расширением grd (%1)"),
                                 English("Nothing saved: choose a name with the suffix grd (%1)")).in(language)
                       .arg(shown_path(path)));
        return;
    }

    field2D surface;
    CodecStatus status;
    {
        ProgressBarScope progress(&progress_bar);
        status = const_value_surface(*cube, *z, val, surface, progress.callback());
    }
    if (!status) {
        show_error(status.message(language));
        return;
    }
    if (x->empty() || y->empty()) {
        show_error(BilingualText(Russian("У выбранной модели нет координат узлов"),
                                 English("The selected model has no node coordinates")).in(language));
        return;
    }
    const std::vector<double> geometry = GridGeometry{static_cast<double>(surface.front().size()),
                                                      static_cast<double>(surface.size()), x->front(), x->back(),
                                                      y->front(), y->back()}
                                             .record();
    {
        ProgressBarScope progress(&progress_bar);
        status = write_surfer_grid(path, surface, geometry, filter, kNoBlankNodes, progress.callback());
    }
    if (!status) {
        show_error(file_failure_text(path, status, language, true));
        return;
    }
    show_ok();
}

void MainWindow::export_layers_densities(int n)
{
    // The stored maps must belong to the present horizons.
    if (n < 0 || n >= static_cast<int>(lateral_densities.size()) ||
        !onHorizonNodes(*this, lateral_densities[static_cast<std::size_t>(n)])) {
        show_error(layerExportFailure(language));
        return;
    }
    if (!confirmPlacement(placement::Placed::Horizons))
        return;
    const field2D map = lateral_densities[static_cast<std::size_t>(n)];
    saveLayerMap(*this, map, maps::LayerTopDensity, n);
}

void MainWindow::export_layers_densities_central(int n)
{
    // The map is read at the horizons' nodes, so they must be the grid's.
    if (den_grid.empty() || horizons.empty() || n < 0 || n >= static_cast<int>(horizons.size()) ||
        !horizons_match_grid(horizons, den_grid)) {
        show_error(layerExportFailure(language));
        return;
    }
    if (!confirmPlacement(placement::Placed::Horizons))
        return;
    const field2D map = extract_layer_central_density(n);
    if (!onHorizonNodes(*this, map)) {
        show_error(layerExportFailure(language));
        return;
    }
    saveLayerMap(*this, map, maps::LayerCentralDensity, n);
}

void MainWindow::export_layers_densities_vert_mean(int n)
{
    if (den_grid.empty() || horizons.empty() || n < 0 || n >= static_cast<int>(horizons.size())) {
        show_error(layerExportFailure(language));
        return;
    }
    if (!confirmPlacement(placement::Placed::Horizons))
        return;
    const field2D map = getVerticalAvgDensity(n);  // reports horizons off the grid itself
    if (!onHorizonNodes(*this, map)) {
        show_error(layerExportFailure(language));
        return;
    }
    saveLayerMap(*this, map, maps::LayerMeanDensity, n);
}
