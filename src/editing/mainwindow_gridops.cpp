// Grid operations of the main window: new grids and the vertical
// parameters of the layered model, arithmetic with another cube, level
// means and minima, zeroing, the moves of a data set's first node to 0, the
// five gradients and smoothing. Each slot reads the members, calls the
// kernels in editing/new_grid.h, cube_arithmetic.h, gradients3d.h and
// smoothing.h, writes the members back, redraws and reports.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/cell_values.h"
#include "editing/cube_arithmetic.h"
#include "editing/gradients3d.h"
#include "editing/grid_memory.h"
#include "editing/layers.h"
#include "editing/modelparamswindow.h"
#include "editing/new_grid.h"
#include "editing/newmodelwindow.h"
#include "editing/smoothing.h"
#include "editing/smoothparamsdialog.h"
#include "formats/file_commands.h"
#include "formats/file_io.h"
#include "formats/progress_bar_scope.h"
#include "formats/segy.h"
#include "views/surf.h"

#include <QAction>

#include <cmath>
#include <functional>

namespace {

bool cubeViewChecked(const MainWindow& w)
{
    return w.ui->view_cube->isChecked() || w.ui->view_cube_horizons->isChecked();
}

// A new grid or new vertical parameters beyond gridops::kMaxNewGridCells,
// told in a box titled as the program's other boxes, with the figures: the
// columns, rows and levels asked for, their cells and the most there may be.
void refuseTooManyCells(Language language, double nx, double ny, double nz)
{
    interaction()->notify(QMessageBox::Critical, QStringLiteral("Tolmera3D"),
                          grid_memory::too_many_cells_text(nx, ny, nz, gridops::kMaxNewGridCells, language));
}

QString irregularGridText(Language language)
{
    return BilingualText(Russian("Уровни или строки 3D грида плотности имеют разные размеры"),
                         English("Levels or rows of the 3D density grid differ in size")).in(language);
}

// What a SEG-Y operand's read tells the user once a cell-by-cell command is
// done: its rows or columns read in reverse, its survey turned onto the axes.
struct OperandNotes {
    QStringList notes;
};

// Reads the operand cube of an arithmetic command from a file the user
// chooses. False when the user cancelled or the file could not be read (the
// reader has reported why, or the suffix is none of 3Dgrd, sgy and segy).
// The model's bounds are those of the model, not of the operand, so they are
// kept. notes, when given, receives what the read has to tell.
bool readOperand(MainWindow& w, vector3D& cube, OperandNotes* notes = nullptr)
{
    const QString path =
        interaction()->openFileName(&w, QStringLiteral("Open file"), QString(), cube_file_filter());
    if (path.isEmpty())
        return false;
    std::vector<double> x, y, z;
    switch (cube_file_kind(path)) {
    case CubeFileKind::OwnCube:
        return w.import3Dgrid(path, cube, x, y, z);
    case CubeFileKind::SegY: {
        QStringList read_notes;
        if (!w.readSegyCube(path, cube, x, y, z, read_notes))
            return false;
        if (notes)
            notes->notes = read_notes;
        return true;
    }
    case CubeFileKind::Unknown:
        break;
    }
    w.show_error(unknown_suffix_text(path, cube_file_suffixes(), w.language));
    return false;
}

void cubeCommand(MainWindow& w, gridops::CubeOp op)
{
    if (w.refuseWhileRunning())
        return;
    vector3D operand;
    OperandNotes notes;
    if (!readOperand(w, operand, &notes))
        return;
    // Undo takes the arithmetic back; a refused operand changes nothing.
    gridops::CubeOpStatus status = gridops::CubeOpStatus::Ok;
    w.editDensityGrid([&](vector3D& grid) {
        status = gridops::apply_cube_op(grid, operand, op);
        return status == gridops::CubeOpStatus::Ok;
    }, MainWindow::GridRedraw::DensityCube);
    switch (status) {
    case gridops::CubeOpStatus::Ok:
        for (const QString& note : notes.notes)
            append_status_note(w.progress_label, note);
        return;
    case gridops::CubeOpStatus::Mismatch:
        w.show_error(BilingualText(Russian("Параметры разбиения не совпадают"),
                                   English("Grid params doesn't match")).in(w.language));
        return;
    case gridops::CubeOpStatus::DivisionByZero:
        w.show_error(BilingualText(Russian("Деление на ноль: куб содержит нулевые ячейки (%1). Плотность не изменена"),
                                   English("Division by zero: the cube holds zero cells (%1). The density grid is unchanged")).in(w.language)
                         .arg(gridops::zero_cells(operand)));
        return;
    }
}

void gradientCommand(MainWindow& w, gridops::GradientKind kind)
{
    if (w.den_grid.empty())
        return;
    if (w.refuseWhileRunning())
        return;
    const double dx = node_step(w.x_calc), dy = node_step(w.y_calc), dz = node_step(w.z_calc);
    switch (gridops::gradient_ready(w.den_grid, kind, dx, dy, dz)) {
    case gridops::GradientStatus::Ok:
        break;
    case gridops::GradientStatus::NotRegular:
        w.show_error(irregularGridText(w.language));
        return;
    case gridops::GradientStatus::SingleNode:
        w.show_error(BilingualText(Russian("Для градиента нужно не менее двух узлов грида вдоль каждой его оси"),
                                   English("The gradient needs at least two grid nodes along each of its axes")).in(w.language));
        return;
    case gridops::GradientStatus::BadSpacing:
        w.show_error(BilingualText(Russian("Шаг узлов 3D грида равен нулю или не задан"),
                                   English("The node spacing of the 3D grid is zero or undefined")).in(w.language));
        return;
    }
    w.editDensityGrid([&](vector3D& grid) {
        gridops::apply_gradient(grid, kind, dx, dy, dz);
        return true;
    });
}

// Index of a record value truncated toward zero; -1 for a value that is not
// a finite number of int range.
int recordIndex(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
        return -1;
    return int(std::trunc(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// New grid and vertical parameters

void MainWindow::on_Create_empty_grid_triggered()
{
    if (refuseWhileRunning())
        return;
    NewModelWindow dialog;
    dialog.setLanguage(language);
    connect(&dialog, &NewModelWindow::params_selected, this, &MainWindow::create_grid);
    interaction()->runDialog(&dialog);
}

void MainWindow::create_grid(std::vector<double> params)
{
    if (params.size() < gridops::kNewGridRecordSize)
        return;
    if (refuseWhileRunning())
        return;
    // The new grid is built beside the old one, and the 3D view draws it.
    const auto confirm = [this](double nx, double ny, double nz) {
        grid_memory::NewGrids need;
        need.nx = nx;
        need.ny = ny;
        need.nz = nz;
        need.cubes = 1;
        need.view = cubeViewChecked(*this);
        return check_memory_need(grid_memory::need_bytes(need), MemoryRun::GridCommand);
    };
    gridops::NewGrid grid;
    double far = 0;
    switch (gridops::build_new_grid(params, grid, confirm, &far)) {
    case gridops::NewGridStatus::Ok:
        break;
    case gridops::NewGridStatus::ShortRecord:
    case gridops::NewGridStatus::Declined:
        return;
    case gridops::NewGridStatus::BadStep:
        show_error(QStringLiteral("Step must be positive"));
        return;
    case gridops::NewGridStatus::NotFinite:
        show_error(BilingualText(Russian("Границы, шаги и плотности модели должны быть числами"),
                                 English("The bounds, steps and densities of the model must be numbers")).in(language));
        return;
    case gridops::NewGridStatus::FarCoordinate:
        show_error(codec_io::typed_coordinate_refusal(far, language));
        return;
    case gridops::NewGridStatus::DensityOutOfRange: {
        const bool top = !fits_cell(params[9]);
        show_error(cellValueRangeText(language,
                                      top ? BilingualText(Russian("Плотность верхнего уровня"),
                                                          English("The top level's density")).in(language)
                                          : BilingualText(Russian("Плотность нижнего уровня"),
                                                          English("The bottom level's density")).in(language),
                                      top ? params[9] : params[10]));
        return;
    }
    case gridops::NewGridStatus::TooLarge:
        refuseTooManyCells(language, gridops::node_count_bound(params[0], params[1], params[2]),
                           gridops::node_count_bound(params[3], params[4], params[5]),
                           gridops::node_count_bound(params[6], params[7], params[8]));
        return;
    case gridops::NewGridStatus::OutOfMemory:
        show_error(BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(language));
        return;
    }

    minZ = params[6];
    maxZ = params[7];
    dz = params[8];
    // The snapshots belong to the grid replaced.
    placeDensityGrid(std::move(grid.cells), std::move(grid.x), std::move(grid.y), std::move(grid.z),
                     GridHistory::Clear);
    if (cubeViewChecked(*this))
        show3Dgrid();
}

void MainWindow::on_Zparams_triggered()
{
    if (refuseWhileRunning())
        return;
    ModelParamsWindow dialog;
    connect(&dialog, &ModelParamsWindow::params_signal, this, &MainWindow::setZparams);
    connect(&dialog, &ModelParamsWindow::calc_height_changed, this, &MainWindow::set_calc_height);
    dialog.setLanguage(language);
    dialog.setValues(minZ, maxZ, dz, calc_height);
    interaction()->runDialog(&dialog);
}

void MainWindow::setZparams(double min_z, double max_z, double step)
{
    if (!std::isfinite(min_z) || !std::isfinite(max_z) || !std::isfinite(step))
        return;
    if (!(min_z < max_z) || !(step > 0))
        return;
    if (double far = 0; !coordinates_fit({min_z, max_z, step}, far)) {
        show_error(codec_io::typed_coordinate_refusal(far, language));
        return;
    }
    if (min_z == minZ && max_z == maxZ && step == dz) {
        // Nothing to rebuild; said so, lest the user take the grid for a
        // fresh one built from the layers.
        if (!den_grid.empty() && !horizons.empty())
            append_status_note(progress_label,
                               BilingualText(Russian("Вертикальные параметры не изменились: грид плотности не "
                                                     "перестроен по горизонтам."),
                                             English("The vertical parameters are unchanged: the density grid was not "
                                                     "rebuilt from the horizons.")).in(language));
        return;
    }
    if (refuseWhileRunning())
        return;
    // The grid built from the layers takes the place of a model that may lie
    // elsewhere: asked before the memory question.
    // Blank nodes of the horizons would build layer boundaries at depth 0.
    if (!confirmHorizonDepths())
        return;
    if (horizons_are_regular(horizons)) {
        // The grid rebuilt from the layers on the levels it will really
        // have (a maximum depth or step of 0 takes the defaults from the
        // deepest horizon), beside the old one and its undo snapshot, and
        // drawn by the 3D view. Parameters that give no level are reported
        // by the rebuild.
        layers::VerticalParams built{min_z, max_z, step};
        const double levels =
            layers::apply_vertical_defaults(horizons, built) ? layers::level_count_unbounded(built) : 0.0;
        if (levels > 0) {
            const double nx = double(horizons.columns()), ny = double(horizons.rows());
            if (gridops::exceeds_cell_cap(nx, ny, levels)) {
                refuseTooManyCells(language, nx, ny, levels);
                return;
            }
            grid_memory::NewGrids need;
            need.nx = nx;
            need.ny = ny;
            need.nz = levels;
            need.cubes = 1;
            need.view = cubeViewChecked(*this);
            double bytes = grid_memory::need_bytes(need);
            if (!den_grid.empty() && !den_grid.front().empty())
                bytes += grid_memory::cube_bytes(double(den_grid.front().front().size()),
                                                 double(den_grid.front().size()), double(den_grid.size()));
            if (!check_memory_need(bytes, MemoryRun::GridCommand))
                return;
        }
    }
    // Without horizons the parameters wait for them; otherwise they are
    // taken only with the grid they build, whose undo snapshot keeps the
    // ones replaced.
    if (horizons.empty()) {
        minZ = min_z;
        maxZ = max_z;
        dz = step;
    } else if (!rebuildFromLayers(min_z, max_z, step)) {
        return;
    }
    dropStaleOperators();
}

void MainWindow::set_calc_height(double height)
{
    if (!std::isfinite(height) || -height == calc_height)
        return;
    if (double far = 0; !coordinates_fit({-height}, far)) {
        show_error(codec_io::typed_coordinate_refusal(far, language));
        return;
    }
    if (refuseWhileRunning())
        return;
    calc_height = -height;
    dropStaleOperators();
    showMisfitState();
}

// ---------------------------------------------------------------------------
// Arithmetic with another cube and level operations

void MainWindow::on_add_cube_triggered()
{
    cubeCommand(*this, gridops::CubeOp::Add);
}

void MainWindow::on_substract_cube_triggered()
{
    cubeCommand(*this, gridops::CubeOp::Subtract);
}

void MainWindow::on_multiply_cube_triggered()
{
    cubeCommand(*this, gridops::CubeOp::Multiply);
}

void MainWindow::on_divide_cube_triggered()
{
    cubeCommand(*this, gridops::CubeOp::Divide);
}

void MainWindow::on_add_means_triggered()
{
    if (refuseWhileRunning())
        return;
    vector3D operand;
    if (!readOperand(*this, operand))
        return;
    const QString mismatch = BilingualText(Russian("Количество ячеек по вертикали не совпадет"),
                                           English("Vertical cell count doesn't match")).in(language);
    if (den_grid.empty()) {
        show_error(mismatch);
        return;
    }
    gridops::LevelStatus status = gridops::LevelStatus::Ok;
    editDensityGrid([&](vector3D& grid) {
        status = gridops::add_level_means(grid, operand);
        return status == gridops::LevelStatus::Ok;
    }, GridRedraw::DensityCube);
    switch (status) {
    case gridops::LevelStatus::Ok:
        return;
    case gridops::LevelStatus::LevelMismatch:
        show_error(mismatch);
        return;
    case gridops::LevelStatus::EmptyLevel:
        show_error(BilingualText(Russian("Параметры разбиения не совпадают"),
                                 English("Grid params doesn't match")).in(language));
        return;
    }
}

namespace {

// A change of the density grid in place that cannot refuse: nothing without
// a grid or while a computation runs.
void changeDensityGrid(MainWindow& w, void (*change)(vector3D&),
                       MainWindow::GridRedraw redraw = MainWindow::GridRedraw::ShownView)
{
    if (w.den_grid.empty())
        return;
    if (w.refuseWhileRunning())
        return;
    w.editDensityGrid(
        [change](vector3D& grid) {
            change(grid);
            return true;
        },
        redraw);
}

}  // namespace

void MainWindow::on_calc_means_triggered()
{
    changeDensityGrid(*this, gridops::replace_by_level_means, GridRedraw::DensityCube);
}

void MainWindow::on_delete_mean_triggered()
{
    changeDensityGrid(*this, gridops::remove_level_means);
}

void MainWindow::on_delete_min_triggered()
{
    changeDensityGrid(*this, gridops::remove_level_minima);
}

void MainWindow::on_fill_zeros_triggered()
{
    changeDensityGrid(*this, gridops::fill_zeros);
}

// ---------------------------------------------------------------------------
// Moves of the first node to 0

void MainWindow::on_move_3Dgrid_tozero_triggered()
{
    if (den_grid.empty())
        return;
    if (refuseWhileRunning())
        return;
    std::vector<double> x = x_calc, y = y_calc;
    gridops::shift_nodes_to_zero(x);
    gridops::shift_nodes_to_zero(y);
    if (x == x_calc && y == y_calc)
        return;  // there already
    // The snapshot holds the nodes: Undo moves the grid back. The cells stay
    // as they are, so the crop of the 3D view does too.
    UndoRecord before = gridSnapshot();
    const std::array<int, 6> crop = crop_borders;
    vector3D cells = std::move(den_grid);
    placeDensityGrid(std::move(cells), std::move(x), std::move(y), z_calc, GridHistory::Keep, &crop);
    keepUndoSnapshot(std::move(before));
    if (!ui->view_horizons->isChecked())
        show3Dgrid();
    if (!Vz_calculated.empty())
        plotCalculated();
}

void MainWindow::on_move_horizons_tozero_triggered()
{
    if (horizons.empty())
        return;
    if (refuseWhileRunning())
        return;
    std::vector<double> geometry = horizons.geometry();
    gridops::shift_geometry_to_zero(geometry);
    horizons.set_geometry(std::move(geometry));
    if (ui->view_horizons->isChecked())
        showHorizons();
    else if (ui->view_cube_horizons->isChecked())
        show3Dgrid();
}

void MainWindow::on_move_observed_tozero_triggered()
{
    if (observed_field.empty())
        return;
    if (refuseWhileRunning())
        return;
    std::vector<double> geometry = observed_field.geometry();
    gridops::shift_geometry_to_zero(geometry);
    observed_field.set_geometry(std::move(geometry));
    plotObserved();
    showMisfitState();
}

// ---------------------------------------------------------------------------
// Gradients

void MainWindow::on_x_gradient_triggered()
{
    gradientCommand(*this, gridops::GradientKind::X);
}

void MainWindow::on_y_gradient_triggered()
{
    gradientCommand(*this, gridops::GradientKind::Y);
}

void MainWindow::on_vertical_gradient_triggered()
{
    gradientCommand(*this, gridops::GradientKind::Vertical);
}

void MainWindow::on_horizontal_gradient_triggered()
{
    gradientCommand(*this, gridops::GradientKind::Horizontal);
}

void MainWindow::on_full_gradient_triggered()
{
    gradientCommand(*this, gridops::GradientKind::Full);
}

// ---------------------------------------------------------------------------
// Smoothing

void MainWindow::on_smooth3Dgrid_triggered()
{
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("3D грид плотности пуст"), English("3D density grid is empty")).in(language));
        return;
    }
    if (refuseWhileRunning())
        return;
    SmoothParamsDialog dialog;
    dialog.setSteps({node_step(x_calc), node_step(y_calc), node_step(z_calc)});
    dialog.setLayers(layers_names);
    dialog.setParams(smooth_params);
    connect(&dialog, &SmoothParamsDialog::gridFilterParamsSelected, this, &MainWindow::smoothDensity);
    connect(&dialog, &SmoothParamsDialog::layerFilterParamsSelected, this, &MainWindow::smoothDensityInLayer);
    connect(&dialog, &SmoothParamsDialog::horizonFilterParamsSelected, this,
            &MainWindow::smoothDensityAlongHorizon);
    interaction()->runDialog(&dialog);
}

// The frame of the three smoothing slots once the record is stored and the
// area's checks have passed: progress bar, undo snapshot, the run, redraw.
// Pending events run only for repaints, so no command can change the grid
// while it is being smoothed.
static void runSmoothing(MainWindow& w, const std::vector<double>& params,
                         const std::function<void(const gridops::SmoothProgress&)>& run)
{
    {
        ProgressBarScope scope(&w.progress_bar);
        w.progress_bar.setValue(0);
        w.progress_bar.show();
        if (recordIndex(params[0]) == 0) {
            const CodecProgress progress = scope.callback();
            w.editDensityGrid(
                [&](vector3D&) {
                    run([&progress](int percent) { progress(percent); });
                    return true;
                },
                MainWindow::GridRedraw::DensityCube);
        }
    }
}

void MainWindow::smoothDensity(std::vector<double> params)
{
    if (den_grid.empty())
        return;
    smooth_params = params;
    if (params.size() < gridops::kSmoothRecordSize || refuseWhileRunning())
        return;
    if (!cube_is_regular(den_grid)) {
        show_error(irregularGridText(language));
        return;
    }
    const gridops::SmoothHalfWidths h = gridops::smooth_half_widths(params, x_calc, y_calc, z_calc);
    runSmoothing(*this, params,
                 [&](const gridops::SmoothProgress& progress) { gridops::smooth_whole(den_grid, h, progress); });
}

// The checks of the two layer areas; false after a message.
static bool layerAreaReady(MainWindow& w, int n)
{
    if (w.horizons.empty()) {
        w.show_error(BilingualText(Russian("Горизонты не загружены в проект"),
                                   English("Horizons are empty")).in(w.language));
        return false;
    }
    switch (gridops::layer_area_ready(w.den_grid, w.z_calc, w.horizons, n)) {
    case gridops::SmoothStatus::Ok:
        // The layer's cells are found by the horizons.
        return w.confirmHorizonDepths();
    case gridops::SmoothStatus::NoHorizons:
    case gridops::SmoothStatus::HorizonsMismatch:
        break;
    case gridops::SmoothStatus::NotRegular:
        if (!horizons_match_grid(w.horizons, w.den_grid))
            break;
        w.show_error(irregularGridText(w.language));
        return false;
    case gridops::SmoothStatus::BadLayer:
        w.show_error(BilingualText(Russian("Слой %1 отсутствует в модели"),
                                   English("There is no layer %1 in the model")).in(w.language)
                         .arg(n + 1));
        return false;
    }
    w.show_error(BilingualText(Russian("Параметры разбиения горизонтов и 3D грида не совпадают"),
                               English("Parameters of horizons and 3D grid aren't the same")).in(w.language));
    return false;
}

void MainWindow::smoothDensityInLayer(std::vector<double> params)
{
    smooth_params = params;
    if (params.size() < gridops::kSmoothRecordSize || refuseWhileRunning())
        return;
    const int n = recordIndex(params[5]);
    if (!layerAreaReady(*this, n))
        return;
    const gridops::SmoothHalfWidths h = gridops::smooth_half_widths(params, x_calc, y_calc, z_calc);
    runSmoothing(*this, params, [&](const gridops::SmoothProgress& progress) {
        gridops::smooth_in_layer(den_grid, z_calc, horizons, n, h, progress);
    });
}

void MainWindow::smoothDensityAlongHorizon(std::vector<double> params)
{
    smooth_params = params;
    if (params.size() < gridops::kSmoothRecordSize || refuseWhileRunning())
        return;
    const int n = recordIndex(params[5]);
    if (!layerAreaReady(*this, n))
        return;
    const gridops::SmoothHalfWidths h = gridops::smooth_half_widths(params, x_calc, y_calc, z_calc);
    runSmoothing(*this, params, [&](const gridops::SmoothProgress& progress) {
        gridops::smooth_along_top(den_grid, z_calc, horizons, n, h, progress);
    });
}
