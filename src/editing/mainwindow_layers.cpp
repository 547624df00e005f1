// The layered model's commands of the main window: horizons and layer
// attributes, the density grid built from the layers, the layer fills and
// the layer maps read back from the density grid. Each slot reads the
// members, calls the rules in editing/layers.h, writes the members back,
// redraws and reports.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/cell_values.h"
#include "editing/inputvaluedialog.h"
#include "editing/layers.h"
#include "engine/horizon_fit.h"
#include "formats/file_commands.h"
#include "formats/surfer_grid.h"
#include "views/maps_core.h"
#include "views/surf.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* kRecalcGridError = "Recalc grid error";

}  // namespace

// ---------------------------------------------------------------------------
// Horizons and layer attributes

void MainWindow::addHorizon(const BlankedMap& horizon, const QString& source)
{
    layers::LayerLists lists{horizons, densities, fixed, layers_names, &horizons_sources};
    switch (layers::add_horizon(lists, horizon, minZ, source)) {
    case layers::AddResult::GeometryMismatch:
        show_error(BilingualText(Russian("Все горизонты должны иметь одинаковые параметры разбиения"),
                                 English("All horizons must have the same size")).in(language));
        return;
    case layers::AddResult::BadHorizon:
        show_error(BilingualText(Russian("Сетка горизонта не соответствует своим параметрам разбиения"),
                                 English("The horizon grid does not match its own size parameters")).in(language));
        return;
    case layers::AddResult::AddedFirst:
        // A new set of horizons: what the user agreed to was the old one.
        placement_agreements.forget(placement::Placed::Horizons);
        break;
    case layers::AddResult::Inserted:
        break;
    }
    // The operator of the grid's geometry serves whatever the layers; the
    // slab effects of the layers as they were do not (their key says so).
    dropStaleOperators();
}

void MainWindow::add_constant_horizon(double depth)
{
    if (refuseWhileRunning())
        return;
    if ((!z_calc.empty() && depth < z_calc.front()) || !std::isfinite(depth)) {
        show_error(BilingualText(Russian("Глубина горизонта должна быть больше минимальной глубины модели"),
                                 English("Horizon's depth can't be less than min model depth")).in(language));
        return;
    }
    std::vector<double> geometry;
    if (!horizons.empty()) {
        geometry = horizons.geometry();
    } else if (!den_grid.empty() && !den_grid.front().empty()) {
        geometry = GridGeometry{static_cast<double>(grid_columns(den_grid.front())),
                                static_cast<double>(den_grid.front().size()), x_calc.empty() ? 0.0 : x_calc.front(),
                                x_calc.empty() ? 0.0 : x_calc.back(), y_calc.empty() ? 0.0 : y_calc.front(),
                                y_calc.empty() ? 0.0 : y_calc.back()}
                       .record();
    }
    if (geometry.size() < 6 || !(geometry[0] >= 1 && geometry[1] >= 1 && geometry[0] < 1e9 && geometry[1] < 1e9)) {
        show_error(BilingualText(Russian("Для добавления горизонта в проекте должна быть плотностная модель или загруженные горизонты"),
                                 English("To add horizons project must contain density model or imported horizons")).in(language));
        return;
    }
    const std::size_t nx = static_cast<std::size_t>(static_cast<int>(geometry[0]));
    const std::size_t ny = static_cast<std::size_t>(static_cast<int>(geometry[1]));
    field2D horizon(ny, std::vector<double>(nx, depth));
    addHorizon(BlankedMap(std::move(horizon), geometry, kNoBlankNodes));
    if (ui->view_horizons->isChecked())
        showHorizons();
    else
        show3Dgrid();
}

void MainWindow::on_add_constant_horizon_triggered()
{
    if (refuseWhileRunning())
        return;
    if (den_grid.empty() && horizons.empty()) {
        show_error(BilingualText(Russian("Для добавления горизонта в проекте должна быть плотностная модель или загруженные горизонты"),
                                 English("To add horizons project must contain density model or imported horizons")).in(language));
        return;
    }
    InputValueDialog dialog;
    dialog.setValue(100);
    dialog.setCaption(BilingualText(Russian("Введите глубину горизонта"), English("Input depth")).in(language));
    dialog.setLanguage(language);
    connect(&dialog, &InputValueDialog::valueSelected, this, &MainWindow::add_constant_horizon);
    dialog.exec();
}

void MainWindow::addDensitytToLayer(int n, double d)
{
    if (layers::layer_fill_ready(den_grid, z_calc, horizons, n) != layers::FillStatus::Ok) {
        show_error(kRecalcGridError);
        return;
    }
    const layers::FillStatus s =
        layers::add_to_layer(den_grid, z_calc, horizons, n, d, [] { QCoreApplication::processEvents(); });
    if (s != layers::FillStatus::Ok) {
        qDebug() << "addDensitytToLayer stopped: the grid or the horizons changed meanwhile";
        show_error(kRecalcGridError);
    }
}

void MainWindow::delete_horizon(int i)
{
    if (refuseWhileRunning())
        return;
    layers::LayerLists lists{horizons, densities, fixed, layers_names, &horizons_sources};
    const layers::DeleteResult r = layers::delete_horizon(lists, i);
    dropStaleOperators();
    if (r == layers::DeleteResult::Emptied) {
        if (ui->view_horizons->isChecked())
            showHorizons();
        else
            show3Dgrid();
    }
}

void MainWindow::on_clear_3D_grid_triggered()
{
    if (refuseWhileRunning())
        return;
    // No grid and no nodes, put in place as any grid is; the undo history
    // stays as it was.
    placeDensityGrid(vector3D(), {}, {}, {}, GridHistory::Keep);
    surf->clearSurfaces();
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
}

void MainWindow::on_clear_Vp_triggered()
{
    if (refuseWhileRunning())
        return;
    vector3D().swap(Vp_grid);
    x_vp.clear();
    y_vp.clear();
    z_vp.clear();
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
}

void MainWindow::on_clear_regularizer_triggered()
{
    if (refuseWhileRunning())
        return;
    vector3D().swap(regularizer);
    vector3D().swap(regularizer_read);
    x_reg.clear();
    y_reg.clear();
    z_reg.clear();
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
}

void MainWindow::on_clear_horizons_triggered()
{
    if (refuseWhileRunning())
        return;
    layers::LayerLists lists{horizons, densities, fixed, layers_names, &horizons_sources};
    layers::clear_layers(lists);
    if (ui->view_horizons->isChecked())
        showHorizons();
    else
        show3Dgrid();
}

// The layers table may have been opened before horizons were added or
// deleted; its rows then no longer match the layers and are refused whole.
static QString stale_table_message(Language language)
{
    return BilingualText(Russian("Таблица слоёв не соответствует текущим горизонтам. Откройте таблицу заново"),
                         English("The layers table does not match the current horizons. Open the table again")).in(language);
}

// A layer density typed in the table that no cell can hold is named, and
// none of the table's densities is taken.
static bool layerDensitiesFitCells(MainWindow& w, const std::vector<double>& dens)
{
    for (std::size_t i = 0; i < dens.size(); ++i)
        if (!fits_cell(dens[i])) {
            w.show_error(cellValueRangeText(
                w.language, BilingualText(Russian("Плотность слоя %1"),
                                          English("The density of layer %1")).in(w.language).arg(i + 1), dens[i]));
            return false;
        }
    return true;
}

void MainWindow::setHorizonsDensities(std::vector<double> dens)
{
    if (!layerDensitiesFitCells(*this, dens))
        return;
    // The grid is rebuilt from the layers: asked before the densities are
    // taken when the horizons lie elsewhere than the model.
    if (!confirmHorizonDepths())
        return;
    if (!layers::assign_per_layer(densities, dens, horizons.size())) {
        show_error(stale_table_message(language));
        return;
    }
    // The rebuild takes the one undo snapshot of this command.
    recalc3Dgrid();
}

void MainWindow::setHorizonsDensities_norecalc(std::vector<double> dens)
{
    if (!layerDensitiesFitCells(*this, dens))
        return;
    if (!layers::assign_per_layer(densities, dens, horizons.size()))
        show_error(stale_table_message(language));
}

// The table sends the flags and the names right after the densities, whose
// setter has already reported a stale table: these only refuse.
void MainWindow::set_fixed(std::vector<bool> fixed_layers)
{
    if (!layers::assign_per_layer(fixed, fixed_layers, horizons.size()))
        qDebug() << "set_fixed refused: flags" << fixed_layers.size() << "layers" << horizons.size();
}

void MainWindow::set_layers_names(std::vector<QString> names)
{
    if (!layers::assign_per_layer(layers_names, names, horizons.size()))
        qDebug() << "set_layers_names refused: names" << names.size() << "layers" << horizons.size();
}

// ---------------------------------------------------------------------------
// Horizons with blank nodes

QString MainWindow::horizonBlanksText() const
{
    QStringList paragraphs;
    for (std::size_t i = 0; i < horizons.size(); ++i) {
        const long long count = horizons.blank_count(i);
        if (count <= 0)
            continue;
        // Horizon 0 is the model's top: the user's first horizon is 1. It is
        // named by its file when it was read from one, and by its layer.
        QStringList names;
        if (horizons_sources.size() == horizons.size() && !horizons_sources[i].isEmpty())
            names << BilingualText(Russian("файл «%1»"), English("file \"%1\"")).in(language).arg(horizons_sources[i]);
        if (i < layers_names.size() && !layers_names[i].isEmpty())
            names << BilingualText(Russian("слой «%1»"), English("layer \"%1\"")).in(language).arg(layers_names[i]);
        const QString named = names.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
        paragraphs << BilingualText(Russian("Горизонт %1%2 содержит пустых узлов (бланков): %3. Его глубина в них "
                                            "принимается за 0: слои над ним там исчезают, а слой под ним поднимается "
                                            "столбом до глубины 0."),
                                    English("Horizon %1%2 holds %3 blank nodes. Its depth there is taken as 0: the "
                                            "layers above it vanish at those nodes and the layer below it reaches up "
                                            "to depth 0 as a column.")).in(language)
                          .arg(i)
                          .arg(named)
                          .arg(count);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

bool MainWindow::confirmHorizonBlanks()
{
    const QString blanks = horizonBlanksText();
    if (blanks.isEmpty() || horizon_blanks_agreed == horizons.blank_counts())
        return true;
    const QMessageBox::StandardButton answer = interaction()->question(
        QStringLiteral("Tolmera3D"), blanks + QLatin1Char('\n') + BilingualText(Russian("Продолжить?"),
                                                                                English("Go on?")).in(language),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
    if (answer != QMessageBox::Yes)
        return false;
    horizon_blanks_agreed = horizons.blank_counts();
    return true;
}

bool MainWindow::confirmHorizonDepths()
{
    return confirmPlacement(placement::Placed::Horizons) && (horizons.empty() || confirmHorizonBlanks());
}

void MainWindow::horizonDepthsChanged(std::size_t h, const field2D& before)
{
    if (h >= horizons.size() || !horizons.any_blank(h))
        return;
    node_mask mask = horizons.blanks(h);
    const long long left = unmark_moved_nodes(mask, before, horizons.unmasked(h));
    if (left == horizons.blank_count(h))
        return;
    const bool agreed = horizon_blanks_agreed == horizons.blank_counts();
    horizons.set_blanks(h, std::move(mask));
    if (agreed)
        horizon_blanks_agreed = horizons.blank_counts();
}

node_mask MainWindow::layerMapBlanks(int kind, int n) const
{
    if (n < 0 || std::size_t(n) >= horizons.size())
        return {};
    node_mask blanks = horizons.blanks(std::size_t(n));
    // The maps at a layer's top read horizon n alone; the others read the
    // layer between its top and its bottom, horizon n + 1.
    if (kind == maps::TopDepth || kind == maps::LayerTopDensity || std::size_t(n) + 1 >= horizons.size())
        return blanks;
    const node_mask& bottom = horizons.blanks(std::size_t(n) + 1);
    if (blanks.empty())
        return bottom;
    for (std::size_t r = 0; r < blanks.size() && r < bottom.size(); ++r)
        for (std::size_t c = 0; c < blanks[r].size() && c < bottom[r].size(); ++c)
            blanks[r][c] = blanks[r][c] || bottom[r][c];
    return blanks;
}

// ---------------------------------------------------------------------------
// Density grid from the layered model

void MainWindow::recalc3Dgrid()
{
    rebuildFromLayers(minZ, maxZ, dz);
}

bool MainWindow::rebuildFromLayers(double min_z, double max_z, double step)
{
    if (horizons.empty())
        return false;
    // The new grid lies on the horizons' nodes, in place of a model that may
    // lie elsewhere (the commands ask first; a Yes is not asked again).
    // Blank nodes of the horizons would build layer boundaries at depth 0.
    if (!confirmHorizonDepths())
        return false;
    layers::VerticalParams v{min_z, max_z, step};
    layers::LayerGrid built;
    const layers::BuildStatus status =
        layers::build_grid_from_layers(horizons, densities, v, built);
    switch (status) {
    case layers::BuildStatus::Ok:
        break;
    case layers::BuildStatus::NoHorizons:
        return false;
    case layers::BuildStatus::BadVertical:
        show_error(BilingualText(Russian("Неверные вертикальные параметры модели: максимальная глубина должна быть больше "
                                         "минимальной, а шаг по глубине - положительным"),
                                 English("Invalid vertical parameters: the maximum depth must be greater than the minimum depth "
                                         "and the depth step must be positive")).in(language));
        return false;
    case layers::BuildStatus::DeepestAboveTop:
        show_error(BilingualText(Russian("Нижний горизонт должен лежать ниже кровли модели. Задайте вертикальные параметры модели"),
                                 English("The deepest horizon must lie below the top of the model. Set the vertical parameters "
                                         "of the model")).in(language));
        return false;
    case layers::BuildStatus::BadGeometry:
        show_error(kRecalcGridError);
        return false;
    case layers::BuildStatus::OutOfMemory:
        show_error(BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(language));
        return false;
    }

    const std::size_t nx = built.x.size();
    const std::size_t ny = built.y.size();
    const std::size_t nz = built.z.size();
    // The grid replaced goes to the undo history with the vertical
    // parameters it goes with (also an empty one, so that undo takes back
    // this rebuild and nothing before it); then the parameters used become
    // the model's.
    placeDensityGrid(std::move(built.cells), std::move(built.x), std::move(built.y), std::move(built.z),
                     GridHistory::Snapshot);
    minZ = v.minZ;
    maxZ = v.maxZ;
    dz = v.dz;

    if (progress_label)
        progress_label->setText(QString("(Nx, Ny, Nz) = (%1, %2, %3)").arg(nx).arg(ny).arg(nz));

    surf->clearSurfaces();
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
    else
        showHorizons();
    updateAxesTitles();
    return true;
}

void MainWindow::recalc3Dgrid_lateral() {}

void MainWindow::recalcLayerDensity(int n)
{
    if (!confirmHorizonDepths())
        return;
    const layers::FillStatus ready = layers::layer_fill_ready(den_grid, z_calc, horizons, n);
    const bool map_ok = ready == layers::FillStatus::Ok && n < static_cast<int>(lateral_densities.size()) &&
                        grid_has_shape(lateral_densities[n], den_grid.front().size(), den_grid.front().front().size());
    if (!map_ok) {
        show_error(kRecalcGridError);
        return;
    }
    // A copy: pending events may replace the maps while the fill runs.
    const field2D map = lateral_densities[n];
    layers::FillStatus status = layers::FillStatus::Ok;
    editDensityGrid([&](vector3D& grid) {
        status = layers::set_layer_from_map(grid, z_calc, horizons, n, map, [] { QCoreApplication::processEvents(); });
        return status == layers::FillStatus::Ok;
    });
    if (status != layers::FillStatus::Ok)
        show_error(kRecalcGridError);
}

void MainWindow::recalcLayerDensity_const(int n, double d)
{
    if (!fits_cell(d)) {
        show_error(cellValueRangeText(language, BilingualText(Russian("Плотность слоя %1"),
                                                              English("The density of layer %1")).in(language).arg(n + 1),
                                      d));
        return;
    }
    // The layer's cells are found by the horizons: asked first when they lie
    // elsewhere than the model.
    if (!confirmHorizonDepths())
        return;
    if (layers::layer_fill_ready(den_grid, z_calc, horizons, n) != layers::FillStatus::Ok) {
        show_error(kRecalcGridError);
        return;
    }
    layers::FillStatus status = layers::FillStatus::Ok;
    editDensityGrid([&](vector3D& grid) {
        status = layers::set_layer_value(grid, z_calc, horizons, n, d, [] { QCoreApplication::processEvents(); });
        return status == layers::FillStatus::Ok;
    });
    if (status != layers::FillStatus::Ok)
        show_error(kRecalcGridError);
}

void MainWindow::loadLayerDensity(int n)
{
    // The maps and the fill that follows read the horizons: asked before
    // anything is taken.
    if (!confirmHorizonDepths())
        return;
    if (lateral_densities.size() != horizons.size())
        extract_horizons_lateral_densities();
    if (n < 0 || n >= static_cast<int>(lateral_densities.size())) {
        show_error("Layers size error");
        return;
    }
    const QString path = interaction()->openFileName(this, "Open file", "", "*.grd");
    if (path.isEmpty())
        return;
    field2D grid;
    std::vector<double> params;
    long long blanks = 0;
    const CodecStatus status = read_surfer_grid(path, grid, params, CodecProgress(), &blanks);
    if (!status) {
        show_error(status.message(language));
        return;
    }
    const field2D& first = lateral_densities.front();
    if (grid.size() == first.size() && grid_columns(grid) == grid_columns(first) &&
        grid_has_shape(grid, first.size(), grid_columns(first))) {
        lateral_densities[n] = std::move(grid);
        recalcLayerDensity(n);
        append_status_note(progress_label, blank_read_text(path, blanks, language));
    } else {
        show_error("Grid size doesn't match to project data");
    }
}

// ---------------------------------------------------------------------------
// Layer maps and horizon samples of the density grid

void MainWindow::extract_horizons_lateral_densities()
{
    layers::lateral_density_maps(den_grid, z_calc, horizons, lateral_densities);
}

std::vector<std::vector<double>> MainWindow::extract_layer_central_density(int n)
{
    return layers::layer_central_density(den_grid, z_calc, horizons, n);
}

std::vector<std::vector<double>> MainWindow::getVerticalAvgDensity(int n)
{
    field2D out;
    if (layers::layer_vertical_mean(den_grid, z_calc, horizons, n, out) == layers::MapStatus::Mismatch)
        show_error(BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                                 English("Horizons and 3D grid have different parameters")).in(language));
    return out;
}

bool MainWindow::collectDensFromHorizon(int n, std::vector<std::vector<float>>& den_top,
                                        std::vector<std::vector<float>>& den_bot, QString* error)
{
    QString text;
    switch (layers::sample_around_horizon(den_grid, z_calc, horizons, n, den_top, den_bot)) {
    case layers::SampleStatus::Ok:
        return true;
    case layers::SampleStatus::BadIndex:
        text = "Invalid number of horizon";
        break;
    case layers::SampleStatus::OutOfModel:
        text = "Horizon is out of density model";
        // Blank nodes held as depth 0 lie above the model: when they alone
        // put the horizon out of it, they are named as the reason.
        if (n >= 0 && std::size_t(n) < horizons.size() && horizons.any_blank(std::size_t(n)) && z_calc.size() > 2) {
            HorizonStack filled = horizons;
            filled.set(std::size_t(n), horizons.filled(std::size_t(n), 0.5 * (z_calc[1] + z_calc[2])), {});
            vector2D top, bottom;
            if (layers::sample_around_horizon(den_grid, z_calc, filled, n, top, bottom) == layers::SampleStatus::Ok)
                text = BilingualText(Russian("Горизонт %1 вне плотностной модели в своих пустых узлах (бланках): %2 узлов "
                                             "приняты за глубину 0"),
                                     English("Horizon %1 is out of the density model at its blank nodes: %2 nodes taken as "
                                             "depth 0")).in(language)
                           .arg(n + 1)
                           .arg(horizons.blank_count(std::size_t(n)));
        }
        break;
    case layers::SampleStatus::Mismatch:
        text = BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                             English("Horizons and 3D grid have different parameters")).in(language);
        break;
    }
    if (error)
        *error = text;
    return false;
}

bool MainWindow::fillDensAfterHorizonChange(std::vector<std::vector<float>>& den_top,
                                            std::vector<std::vector<float>>& den_bot,
                                            const field2D& hor_before,
                                            const field2D& hor_after)
{
    if (layers::fill_after_horizon_change(den_grid, z_calc, den_top, den_bot, hor_before, hor_after))
        return true;
    show_error(BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                             English("Horizons and 3D grid have different parameters")).in(language));
    return false;
}

void MainWindow::fillInvLayerDensityFromHorizons(double z_top, std::vector<std::vector<float>>& dens_layer_real,
                                                 std::vector<std::vector<float>>& dens_layer_imag, int Nl, int Ny,
                                                 int Nx, int Nfbot, int Nfleft, double bottom)
{
    layers::layer_indicator_plane(horizons, z_top, dens_layer_real, dens_layer_imag, Nl, Ny, Nx, Nfbot, Nfleft,
                                  bottom);
}
