// The layers table command of the main window: opens a modeless table of
// the layered model and connects what it sends to the layer slots.
#include "app/mainwindow.h"

#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "editing/horizonswindow.h"

void MainWindow::on_horizons_table_triggered()
{
    if (refuseWhileRunning())
        return;
    // The table opens with the mean density of each layer of the grid.
    if (!confirmHorizonDepths())
        return;

    auto* table = new HorizonsWindow(this);
    table->setAttribute(Qt::WA_DeleteOnClose);
    connect(table, &HorizonsWindow::dens_edited, this, &MainWindow::setHorizonsDensities);
    connect(table, &HorizonsWindow::dens_edited_norecalc, this, &MainWindow::setHorizonsDensities_norecalc);
    connect(table, &HorizonsWindow::delete_horizon, this, &MainWindow::delete_horizon);
    connect(table, &HorizonsWindow::set_fixed, this, &MainWindow::set_fixed);
    connect(table, &HorizonsWindow::names_edited, this, &MainWindow::set_layers_names);
    connect(table, &HorizonsWindow::load_horizon_density, this, &MainWindow::loadLayerDensity);
    connect(table, &HorizonsWindow::export_horizon_density, this, &MainWindow::export_layers_densities);
    connect(table, &HorizonsWindow::export_horizon_density_central, this, &MainWindow::export_layers_densities_central);
    connect(table, &HorizonsWindow::export_horizon_density_vert_mean, this, &MainWindow::export_layers_densities_vert_mean);
    connect(table, &HorizonsWindow::set_constant_density, this, &MainWindow::recalcLayerDensity_const);

    // The table keeps the rows it was opened with. Once horizons have been
    // added or deleted elsewhere its row numbers name other layers, so it
    // sends nothing more; nor while a run holds the model.
    table->setSendCheck([this](int rows) {
        if (refuseWhileRunning())
            return false;
        if (rows != static_cast<int>(horizons.size())) {
            show_error(BilingualText(Russian("Таблица слоёв не соответствует текущим горизонтам. Откройте таблицу заново"),
                                     English("The layers table does not match the current horizons. Open the table again")).in(language));
            return false;
        }
        return true;
    });

    // Layer densities: the mean cell of each layer of the density grid.
    // Without a grid that sits on the horizons the densities stored so far
    // are the only ones there are, and they are kept.
    const std::size_t count = horizons.size();
    if (horizons_match_grid(horizons, den_grid)) {
        densities.assign(count, 0.0);
        for (std::size_t i = 0; i < count; ++i)
            densities[i] = calcLayerStats(static_cast<int>(i))[2];
    } else {
        densities.resize(count, 0.0);
    }

    table->setLanguage(language);
    table->setLayers(densities, fixed);
    table->setNames(layers_names);
    extract_horizons_lateral_densities();
    table->show();
}
