// Regridding commands of the main window: every loaded cube with the
// horizons and both fields onto a new lattice, the horizons alone, the
// observed field alone. The parameters come from GridConvertParams; the
// command that opens it connects only the record it needs.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "common/grid_records.h"
#include "common/grid_helpers.h"
#include "editing/gridconvertparams.h"
#include "editing/grid_memory.h"
#include "editing/regrid.h"
#include "editing/regrid3d.h"
#include "formats/file_io.h"
#include "formats/progress_bar_scope.h"

#include <QAction>
#include <QDebug>
#include <QLabel>

#include <new>

namespace {

struct CubeRef {
    vector3D* cube;
    std::vector<double>* x;
    std::vector<double>* y;
    std::vector<double>* z;
    BilingualText phase;  // what the progress bar shows while it is regridded
};

struct FieldRef {
    const field2D* grid;
    const std::vector<double>* params;
};

// Resamples every given 2D grid from its record's lattice onto `lattice`
// into `out` (one entry per grid, in order). False when one of them cannot
// be resampled.
bool resampleFields(MainWindow& w, const std::vector<field2D>& grids, const std::vector<double>& old_params,
                    const std::vector<double>& lattice, std::vector<field2D>& out, const QString& label = QString())
{
    // Each phase of a regrid names itself while the bar runs through it.
    if (!label.isEmpty() && w.progress_label)
        w.progress_label->setText(label);
    out.assign(grids.size(), field2D());
    ProgressBarScope progress(&w.progress_bar);
    const CodecProgress step = progress.callback();
    for (std::size_t i = 0; i < grids.size(); ++i)
        if (!regrid::regrid_2d(grids[i], old_params, lattice, out[i], [&step](int percent) { step(percent); }))
            return false;
    return true;
}

// The refusal of a lattice beyond the regrid's limit, with its figures.
QString tooLargeText(Language language, double nx, double ny, double nz)
{
    return grid_memory::too_many_cells_text(nx, ny, nz, regrid::kMaxRegridCells, language);
}

QString outOfMemoryText(Language language)
{
    return BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(language);
}

// The first six values of a grid_geometry record; empty when it cannot
// describe a lattice.
std::vector<double> usableGeometry(const std::vector<double>& params)
{
    if (!regrid::usable_geometry(params))
        return {};
    return std::vector<double>(params.begin(), params.begin() + 6);
}

// True (after a message) when a 2D lattice has more nodes than a grid may hold.
bool refuseHugeLattice(MainWindow& w, const std::vector<double>& lattice)
{
    GridGeometry g;
    GridGeometry::from_record(lattice, g);
    if (g.nx * g.ny <= regrid::kMaxRegridCells)
        return false;
    w.show_error(tooLargeText(w.language, g.nx, g.ny, 1));
    return true;
}

// True, after naming the value, when a lattice's limits or steps hold a
// coordinate beyond the limit the project file and the views hold.
bool refuseFarLattice(MainWindow& w, std::initializer_list<double> values)
{
    double far = 0;
    if (coordinates_fit(values, far))
        return false;
    w.show_error(codec_io::typed_coordinate_refusal(far, w.language));
    return true;
}

// Opens the lattice dialog without depths, filled from a 2D grid record;
// its choice goes to `regrid`.
void runSurferRegridDialog(MainWindow& w, const std::vector<double>& params,
                           void (MainWindow::*regrid)(std::vector<double>))
{
    GridConvertParams dialog;
    dialog.setLanguage(w.language);
    dialog.hideZ();
    dialog.setSurferValues(params);
    QObject::connect(&dialog, &GridConvertParams::SurferGridParams, &w, regrid);
    interaction()->runDialog(&dialog);
}

// Resamples 2D grids sharing the record `old_params` onto the lattice of the
// record `params` (its first six values, kept in `lattice`); `maps` of them
// are drawn as maps and `surfaces` as surfaces of the 3D view afterwards. False, with the grids untouched, when the
// record is unusable, the lattice too large (after a message), the user
// declines the memory question, a grid cannot be resampled or memory runs
// out (after a message).
bool regridFields(MainWindow& w, const std::vector<field2D>& grids, const std::vector<double>& old_params,
                  const std::vector<double>& params, int maps, int surfaces, std::vector<double>& lattice,
                  std::vector<field2D>& out)
{
    lattice = usableGeometry(params);
    if (lattice.empty()) {
        qDebug() << "regrid: unusable lattice record, grids kept";
        return false;
    }
    GridGeometry g;
    GridGeometry::from_record(lattice, g);
    if (refuseFarLattice(w, {g.x_first, g.x_last, g.y_first, g.y_last}) || refuseHugeLattice(w, lattice))
        return false;
    grid_memory::NewGrids need;
    need.nx = g.nx;
    need.ny = g.ny;
    need.grids = int(grids.size());
    need.maps = maps;
    need.surfaces = surfaces;
    if (!w.check_memory_need(grid_memory::need_bytes(need), MemoryRun::GridCommand))
        return false;
    try {
        if (!resampleFields(w, grids, old_params, lattice, out)) {
            qDebug() << "regrid: grids without a usable lattice record, kept";
            return false;
        }
    } catch (const std::bad_alloc&) {
        w.progress_bar.hide();
        w.show_error(outOfMemoryText(w.language));
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands

void MainWindow::on_regrid_triggered()
{
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("3D грид плотности пуст"), English("3D density grid is empty")).in(language));
        return;
    }
    if (refuseWhileRunning())
        return;
    GridConvertParams dialog;
    dialog.setLanguage(language);
    auto first = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v.front(); };
    auto last = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v.back(); };
    // The step of the grid's own nodes in its shortest decimal, so that the
    // prefilled record describes the current lattice and OK without edits
    // changes nothing.
    auto step = [&](const std::vector<double>& v) {
        return regrid::shown_step(first(v), last(v), static_cast<int>(v.size()), node_step(v));
    };
    dialog.setValues({first(x_calc), last(x_calc), step(x_calc), first(y_calc), last(y_calc), step(y_calc),
                      first(z_calc), last(z_calc), step(z_calc)});
    connect(&dialog, &GridConvertParams::GridConvertParamsSignal, this, &MainWindow::regrid3Dgrid);
    interaction()->runDialog(&dialog);
}

void MainWindow::on_regrid_horizons_triggered()
{
    if (horizons.empty()) {
        show_error(BilingualText(Russian("Горизонты не загружены в проект"),
                                 English("Horizon are empty")).in(language));
        return;
    }
    if (refuseWhileRunning())
        return;
    runSurferRegridDialog(*this, horizons.geometry(), &MainWindow::regridHorizons);
}

void MainWindow::on_regrid_observed_triggered()
{
    if (observed_field.empty()) {
        show_error(BilingualText(Russian("Наблюденное поле не загружено в проект"),
                                 English("Observed field is empty")).in(language));
        return;
    }
    if (refuseWhileRunning())
        return;
    runSurferRegridDialog(*this, observed_field.geometry(), &MainWindow::regridObserved);
}

// ---------------------------------------------------------------------------
// Resampling

void MainWindow::regrid3Dgrid(std::vector<double> new_params)
{
    if (den_grid.empty())
        return;
    if (refuseWhileRunning())
        return;
    int nx = 0, ny = 0, nz = 0;
    const regrid::ParamsStatus checked = regrid::check_regrid_params(new_params, nx, ny, nz);
    RegridParams target;
    RegridParams::from_record(new_params, target);
    if (checked == regrid::ParamsStatus::Ok
        && refuseFarLattice(*this, {target.x.min, target.x.max, target.x.step, target.y.min, target.y.max,
                                    target.y.step, target.z.min, target.z.max, target.z.step}))
        return;
    switch (checked) {
    case regrid::ParamsStatus::Ok:
        break;
    case regrid::ParamsStatus::TooLarge:
        show_error(tooLargeText(language, regrid::axis_count(target.x.min, target.x.max, target.x.step),
                                regrid::axis_count(target.y.min, target.y.max, target.y.step),
                                regrid::axis_count(target.z.min, target.z.max, target.z.step)));
        return;
    case regrid::ParamsStatus::ShortRecord:
    case regrid::ParamsStatus::BadValue:
        qDebug() << "regrid3Dgrid: unusable lattice record, nothing regridded";
        return;
    }
    if (!cube_is_regular(den_grid) || x_calc.size() < den_grid.front().front().size() ||
        y_calc.size() < den_grid.front().size() || z_calc.size() < den_grid.size()) {
        show_error(BilingualText(Russian("Уровни или строки 3D грида плотности имеют разные размеры"),
                                 English("Levels or rows of the 3D density grid differ in size")).in(language));
        return;
    }

    // Everything is resampled beside the old data first and replaced only
    // when all of it succeeded, so a failure leaves the project as it was.
    const std::array<double, 3> old_first{{x_calc.front(), y_calc.front(), z_calc.front()}};
    const std::array<double, 3> old_step{{node_step(x_calc), node_step(y_calc), node_step(z_calc)}};
    const std::vector<double> lattice = regrid::regrid_geometry(new_params);

    CubeRef cubes[] = {
        {&den_grid, &x_calc, &y_calc, &z_calc, BilingualText(Russian("Регрид плотности"), English("Regrid density"))},
        {&Vp_grid, &x_vp, &y_vp, &z_vp, BilingualText(Russian("Регрид Vp"), English("Regrid Vp"))},
        {&Vs_grid, &x_vs, &y_vs, &z_vs, BilingualText(Russian("Регрид Vs"), English("Regrid Vs"))},
        {&regularizer, &x_reg, &y_reg, &z_reg,
         BilingualText(Russian("Регрид регуляризатора"), English("Regrid regularizer"))},
    };
    // The observed field's blank nodes are carried over by its mask below.
    FieldRef fields[] = {{&observed_field.unmasked_values(), &observed_field.geometry()},
                         {&Vz_calculated, &calculated_params}};

    // A data set already on the new lattice is left exactly as it is: a
    // record sent back unchanged moves nothing and drops no stored operator.
    bool moves[4];
    for (std::size_t c = 0; c < 4; ++c)
        moves[c] = !cubes[c].cube->empty() &&
                   !regrid::cube_on_lattice(*cubes[c].cube, *cubes[c].x, *cubes[c].y, *cubes[c].z, new_params);
    const bool density_moves = moves[0];
    const bool horizons_move =
        !horizons.empty() && !regrid::grid_on_lattice(horizons.unmasked(0), horizons.geometry(), lattice);
    bool field_moves[2];
    for (std::size_t f = 0; f < 2; ++f)
        field_moves[f] =
            !fields[f].grid->empty() && !regrid::grid_on_lattice(*fields[f].grid, *fields[f].params, lattice);

    // Every new grid is held beside the old ones until all are made; the
    // 3D view and the maps then draw the result.
    grid_memory::NewGrids need;
    need.nx = nx;
    need.ny = ny;
    need.nz = nz;
    for (bool m : moves)
        need.cubes += m ? 1 : 0;
    need.grids = horizons_move ? int(horizons.size()) : 0;
    for (bool m : field_moves) {
        need.grids += m ? 1 : 0;
        need.maps += m ? 1 : 0;
    }
    need.view = need.cubes > 0 && (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked());
    if (horizons_move && (ui->view_cube_horizons->isChecked() || ui->view_horizons->isChecked()))
        need.surfaces = int(horizons.size());
    if (!check_memory_need(grid_memory::need_bytes(need), MemoryRun::GridCommand))
        return;

    std::vector<regrid::RegriddedCube> new_cubes(4);
    std::vector<field2D> new_horizons;
    std::vector<std::vector<field2D>> new_fields(2);
    bool horizons_done = false;
    bool fields_done[2] = {false, false};
    try {
        for (std::size_t c = 0; c < 4; ++c) {
            const CubeRef& ref = cubes[c];
            if (!moves[c])
                continue;
            progress_label->setText(ref.phase.in(language)
                                    + QStringLiteral(" (Nx, Ny, Nz) = (%1, %2, %3)").arg(nx).arg(ny).arg(nz));
            bool done = false;
            {
                ProgressBarScope progress(&progress_bar);
                const CodecProgress step = progress.callback();
                done = regrid::resample_cube(*ref.cube, *ref.x, *ref.y, *ref.z, new_params, new_cubes[c],
                                             [&step](int percent) { step(percent); });
            }
            if (!done) {
                if (c == 0)
                    return;  // checked above; nothing changes
                qDebug() << "regrid3Dgrid: a ragged cube or short node vectors, cube" << c << "kept";
            }
        }
        if (horizons_move) {
            horizons_done = resampleFields(*this, horizons.unmasked_depths(), horizons.geometry(), lattice, new_horizons,
                                           BilingualText(Russian("Регрид горизонтов"),
                                                         English("Regrid horizons")).in(language));
            if (!horizons_done)
                qDebug() << "regrid3Dgrid: horizons without a usable lattice record, kept";
        }
        for (std::size_t f = 0; f < 2; ++f) {
            if (!field_moves[f])
                continue;
            fields_done[f] = resampleFields(*this, {*fields[f].grid}, *fields[f].params, lattice, new_fields[f],
                                            f == 0 ? BilingualText(Russian("Регрид наблюденного поля"),
                                                                   English("Regrid observed field")).in(language)
                                                   : BilingualText(Russian("Регрид рассчитанного поля"),
                                                                   English("Regrid calculated field")).in(language));
            if (!fields_done[f])
                qDebug() << "regrid3Dgrid: a field without a usable lattice record, kept";
        }
    } catch (const std::bad_alloc&) {
        progress_bar.hide();
        show_error(outOfMemoryText(language));
        return;
    }

    bool any_cube = false;
    for (const regrid::RegriddedCube& out : new_cubes)
        any_cube = any_cube || !out.cells.empty();
    if (!any_cube && !horizons_done && !fields_done[0] && !fields_done[1])
        return;  // everything already lies on the new lattice

    // The snapshots are of the old lattice, and so were the horizons, the
    // fields and the other cubes they went with: none of them may come back
    // into the regridded model. A snapshot of the regrid itself would hold
    // every cube it resampled besides the density grid, beyond the three
    // grids the history keeps; the regrid empties the history instead, as a
    // new grid does, and says so on the status line (Undo stays silent).
    const bool history_cleared = !undo_stack.empty();
    undo_stack.clear();

    // The regularizer's level offsets follow its levels, so that the raw
    // grid (cell / scale + offset of its level) is the one resampled and a
    // save stores the regularizer shown.
    if (!new_cubes[3].cells.empty() && !regularizer_offsets.empty() &&
        regularizer_offsets.size() == regularizer.size())
        regularizer_offsets = regrid::resample_levels(regularizer_offsets, new_cubes[3].source_levels);
    if (!new_cubes[3].cells.empty())
        vector3D().swap(regularizer_read);  // the values read are of the old lattice

    // The other cubes first; the density grid is put in place last, when
    // the fields it is shown against lie on the new lattice too.
    for (std::size_t c = 1; c < 4; ++c) {
        regrid::RegriddedCube& out = new_cubes[c];
        if (out.cells.empty())
            continue;
        *cubes[c].cube = std::move(out.cells);
        *cubes[c].x = std::move(out.x);
        *cubes[c].y = std::move(out.y);
        *cubes[c].z = std::move(out.z);
    }

    if (horizons_done)
        takeRegriddedHorizons(std::move(new_horizons), lattice);
    if (fields_done[0]) {
        node_mask blanks = observed_field.blanks();
        regridBlankMask(blanks, observed_field.geometry(), lattice);
        observed_field = BlankedMap(std::move(new_fields[0].front()), lattice, std::move(blanks));
        plotObserved();
    }
    if (fields_done[1]) {
        Vz_calculated = std::move(new_fields[1].front());
        calculated_params = lattice;
        plotCalculated();
    }
    if (density_moves) {
        // The crop indexes of the 3D view follow the new lattice (left and
        // right along x, front and back along y, top and bottom along z).
        const int axis_of[6] = {0, 0, 1, 1, 2, 2};
        const double new_min[3] = {target.x.min, target.y.min, target.z.min};
        const double new_step[3] = {target.x.step, target.y.step, target.z.step};
        std::array<int, 6> crop = crop_borders;
        for (std::size_t b = 0; b < 6; ++b) {
            const int a = axis_of[b];
            crop[b] = regrid::map_crop_index(crop[b], old_first[a], old_step[a], new_min[a], new_step[a]);
        }
        regrid::RegriddedCube& out = new_cubes[0];
        placeDensityGrid(std::move(out.cells), std::move(out.x), std::move(out.y), std::move(out.z),
                         GridHistory::Clear, &crop);
    } else {
        // The stored operators follow what moved (horizons, fields) by their keys.
        dropStaleOperators();
    }
    // The phases' texts end with the grid's new size.
    if (progress_label)
        progress_label->setText(QStringLiteral("(Nx, Ny, Nz) = (%1, %2, %3)")
                                    .arg(den_grid.front().front().size())
                                    .arg(den_grid.front().size())
                                    .arg(den_grid.size()));
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
    else if (horizons_done && ui->view_horizons->isChecked())
        showHorizons();
    if (history_cleared)
        append_status_note(progress_label,
                           BilingualText(Russian("история отмены очищена: изменения до регрида отменить нельзя"),
                                         English("undo history cleared: the changes made before the regrid cannot be undone")).in(language));
    progress_bar.hide();
}

void MainWindow::regridHorizons(std::vector<double> params)
{
    if (horizons.empty())
        return;
    if (refuseWhileRunning())
        return;
    if (regrid::grid_on_lattice(horizons.unmasked(0), horizons.geometry(), params))
        return;  // already there: nothing moves, the slab effects stay
    std::vector<double> lattice;
    std::vector<field2D> out;
    if (!regridFields(*this, horizons.unmasked_depths(), horizons.geometry(), params, 0, int(horizons.size()), lattice,
                      out))
        return;
    takeRegriddedHorizons(std::move(out), lattice);
    dropStaleOperators();  // the slab effects of the old nodes go by their key
    on_view_horizons_triggered();
}

void MainWindow::regridObserved(std::vector<double> params)
{
    if (observed_field.empty())
        return;
    if (refuseWhileRunning())
        return;
    if (regrid::grid_on_lattice(observed_field.unmasked_values(), observed_field.geometry(), params))
        return;  // already there
    std::vector<double> lattice;
    std::vector<field2D> out;
    if (!regridFields(*this, {observed_field.unmasked_values()}, observed_field.geometry(), params, 1, 0, lattice, out))
        return;
    node_mask blanks = observed_field.blanks();
    regridBlankMask(blanks, observed_field.geometry(), lattice);
    observed_field = BlankedMap(std::move(out.front()), lattice, std::move(blanks));
    dropStaleOperators();  // the weight fitted against the field replaced
    plotObserved();
    showMisfitState();
}
