// Velocity-to-density conversion commands: the per-layer formulas dialog and
// its conversion, Gardner's formula and its inverse. The formulas themselves
// live in editing/velocity_density.h, the script rows in editing/grid_formula.h.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/run_guard.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/placement.h"
#include "editing/formula_watch.h"
#include "editing/formulasdialog.h"
#include "editing/formula_worker.h"
#include "editing/grid_formula.h"
#include "editing/grid_memory.h"
#include "editing/velocity_density.h"
#include "formats/progress_bar_scope.h"

#include <QDebug>

namespace vd = velocity_density;

namespace {

// An empty bar callback becomes an empty vd::Progress rather than a wrapper around nothing, so a
// conversion can tell that no bar is shown.
vd::Progress barProgress(ProgressBarScope& scope)
{
    const CodecProgress step = scope.callback();
    if (!step)
        return vd::Progress();
    return [step](int percent) { step(percent); };
}

// Cell indices are zero-based and are shown one-based: level 0, row 4, column 9 reads as "level 1,
// row 5, column 10".
QString cellPlace(Language language, const vd::BadCell& bad)
{
    return BilingualText(Russian("уровень %1, строка %2, столбец %3"),
                         English("level %1, row %2, column %3")).in(language)
        .arg(bad.level + 1)
        .arg(bad.row + 1)
        .arg(bad.column + 1);
}

QString noVpText(Language language)
{
    return BilingualText(Russian("Загрузите 3D грид Vp"), English("3D grid Vp is empty")).in(language);
}

QString vpVsMismatchText(Language language)
{
    return BilingualText(Russian("Параметры гридов Vp и Vs не совпадают"),
                         English("Parameters of Vp and Vs grids aren't equal")).in(language);
}

// The same text serves the dialog's row-count check in recalc3DgridFormulas and check_conversion's
// FormulaCount status.
QString formulaCountText(Language language)
{
    return BilingualText(Russian(" Количество формул не совпадает с количеством слоев"),
                         English("Formulas and layers count must be equal")).in(language);
}

QString damagedGridText(Language language)
{
    return BilingualText(Russian("Грид повреждён: размеры уровней различаются или глубин меньше, чем уровней"),
                         English("The grid is damaged: its levels differ in size or it has fewer depths than levels")).in(language);
}

// layer is a zero-based row index and is shown one-based. error.message arrives already passed
// through readableFormulaText.
QString syntaxErrorText(Language language, std::size_t layer, const grid_formula::SyntaxError& error)
{
    return BilingualText(Russian("Синтаксическая ошибка в формуле слоя %1: %2"),
                         English("Syntax error in the formula of layer %1: %2")).in(language)
        .arg(layer + 1)
        .arg(error.message);
}

// The first cell whose value no cell can hold, named as the grid formula
// names it.
QString layerBadValueText(Language language, int layer, const vd::BadCell& bad)
{
    // The layer number is shown one-based. cellValueText gives the text for the refused value, and
    // cellPlace gives its position.
    return BilingualText(Russian("Формула слоя %1 даёт %2 (%3). Плотностной грид не изменён."),
                         English("The formula of layer %1 gives %2 (%3). The density grid is unchanged.")).in(language)
        .arg(layer + 1)
        .arg(cellValueText(language, bad.value), cellPlace(language, bad));
}

QString stoppedText(Language language)
{
    return BilingualText(Russian("Пересчет прерван. Плотностной грид не изменён."),
                         English("The conversion was stopped. The density grid is unchanged.")).in(language);
}

using CubeConversion = vd::ConvertStatus (*)(const vector3D&, vector3D&, vd::BadCell*, const vd::Progress&);

// Gardner's formula or its inverse over a whole cube, with the progress bar.
// False, with the error shown, when the source is damaged or a cell gives
// a value that is not a number; notANumber takes the place of that cell.
bool convertCube(MainWindow& w, CubeConversion convert, const vector3D& source, vector3D& converted,
                 const QString& notANumber)
{
    // The progress scope closes before any message appears, so the bar is gone while the error is
    // on screen.
    vd::BadCell bad;
    vd::ConvertStatus status;
    {
        ProgressBarScope progress(&w.progress_bar);
        status = convert(source, converted, &bad, barProgress(progress));
    }
    if (status == vd::ConvertStatus::BadGrid) {
        w.show_error(damagedGridText(w.language));
        return false;
    }
    // Every status other than Ok and BadGrid counts as a cell without a number. notANumber must
    // hold a %1, which is filled with that cell's place.
    if (status != vd::ConvertStatus::Ok) {
        w.show_error(notANumber.arg(cellPlace(w.language, bad)));
        return false;
    }
    return true;
}

// The message for a conversion whose worker gave no result, or "" when it did.
QString scriptFailureText(Language language, const grid_formula::ScriptConversion& run, const QString& formula)
{
    using grid_formula::WorkerStatus;
    // Only the worker statuses listed here are failures this function words. Every other status
    // yields "", including SyntaxError and Aborted, which the callers handle before calling this.
    switch (run.worker.status) {
    case WorkerStatus::OutOfMemory:
    case WorkerStatus::Crashed:
    case WorkerStatus::NotStarted:
    case WorkerStatus::JobMemory:
    case WorkerStatus::EndedEarly:
    case WorkerStatus::BadAnswer:
    case WorkerStatus::AddressLimit:
        return formulaFailureText(language, grid_formula::formula_status(run.worker.status), run.worker.signal,
                                  run.worker.fault, formula);
    default:
        return QString();
    }
}

// What a conversion allocates beyond what the project holds: the converted
// cube, and the data and the worker of its script rows.
double conversionNeedBytes(const vd::ConversionInput& in, const std::vector<vd::LayerFormula>& per_layer)
{
    // Source 1 is the Vp cube, 2 the Vs cube, and anything else the density grid. The converted
    // cube takes the source's shape: a source of 20 levels of 50 rows by 100 columns adds
    // cube_bytes(100, 50, 20). An empty source adds only the script rows' needs.
    const int source = vd::conversion_source(in);
    const vector3D& cube = source == 1 ? *in.vp : source == 2 ? *in.vs : *in.density;
    double bytes = double(grid_formula::script_conversion_need_bytes(in, per_layer));
    if (!cube.empty() && !cube.front().empty())
        bytes += grid_memory::cube_bytes(double(cube.front().front().size()), double(cube.front().size()),
                                         double(cube.size()));
    return bytes;
}

}  // namespace

// The density grid takes the cells and nodes of a converted cube, after an
// undo snapshot of the grid it replaces (placeDensityGrid brings the rest
// into line).
static void takeConvertedGrid(MainWindow& w, vector3D&& cells, const std::vector<double>& x,
                              const std::vector<double>& y, const std::vector<double>& z)
{
    // The Snapshot history lets Undo restore the density grid this one replaces.
    w.placeDensityGrid(std::move(cells), x, y, z, MainWindow::GridHistory::Snapshot);
}

void MainWindow::on_vel_dens_triggered()
{
    if (refuseWhileRunning())
        return;
    FormulasDialog dialog;
    dialog.setLanguage(language);
    dialog.setLayersNames(layers_names);
    dialog.setFormulas(formulas.types, formulas.a, formulas.b, formulas.c);
    // One formula row per layer, or a single row when there are no horizons.
    dialog.addFormulaRows(horizons.empty() ? 1 : static_cast<int>(horizons.size()));
    // Chosen formulas arrive at recalc3DgridFormulas while the dialog runs.
    connect(&dialog, &FormulasDialog::formulasSelected, this, &MainWindow::recalc3DgridFormulas);
    interaction()->runDialog(&dialog);
}

void MainWindow::recalc3DgridFormulas(std::vector<int>& types, std::vector<QString>& formulas_a,
                                      std::vector<QString>& formulas_b, std::vector<QString>& formulas_c)
{
    if (refuseWhileRunning())
        return;
    const std::size_t layers_count = horizons.size();
    const std::size_t rows = types.size();
    const bool lists_in_step = formulas_a.size() == rows && formulas_b.size() == rows && formulas_c.size() == rows;
    // With horizons there must be one row per horizon. Without horizons any nonzero row count
    // passes here. The four lists must also be the same length.
    if ((layers_count > 0 && rows != layers_count) || rows == 0 || !lists_in_step) {
        show_error(formulaCountText(language));
        return;
    }
    // Kept even when a check below stops the conversion, so that the dialog
    // shows them again.
    formulas.types = types;
    // Stored before the conversion checks, so a refused or failed run still shows the same
    // formulas next time.
    formulas.a = formulas_a;
    formulas.b = formulas_b;
    formulas.c = formulas_c;

    vd::ConversionInput in;
    in.vp = &Vp_grid;
    in.vp_z = &z_vp;
    in.vs = &Vs_grid;
    in.vs_z = &z_vs;
    in.density = &den_grid;
    in.density_z = &z_calc;
    in.horizons = &horizons;
    const std::vector<vd::LayerFormula> per_layer = vd::parse_layer_formulas(types, formulas_a, formulas_b, formulas_c);

    // Sources, node agreement, formula count and grid values are all checked here, before anything
    // is allocated or run.
    switch (vd::check_conversion(in, per_layer.size())) {
    case vd::ConvertStatus::Ok:
        break;
    case vd::ConvertStatus::NoSource:
        show_error(noVpText(language));
        return;
    case vd::ConvertStatus::HorizonsMismatch:
        show_error(BilingualText(Russian("Параметры разбиения горизонтов и грида Vp не совпадают"),
                                 English("Parameters of horizons and Vp grid doesn't match")).in(language));
        return;
    case vd::ConvertStatus::DensityHorizonsMismatch:
        show_error(BilingualText(Russian("Параметры разбиения горизонтов и куба плотности не совпадают"),
                                 English("Parameters of horizons and 3D density grid don't match")).in(language));
        return;
    case vd::ConvertStatus::VpVsMismatch:
        show_error(vpVsMismatchText(language));
        return;
    case vd::ConvertStatus::FormulaCount:
        show_error(formulaCountText(language));
        return;
    case vd::ConvertStatus::BadGrid:
    case vd::ConvertStatus::NonFinite:
        show_error(damagedGridText(language));
        return;
    }

    // Each layer's formula takes the cells between the horizons at the
    // grid's row and column: asked first when the horizons lie on other
    // nodes than the grid converted (the density grid in place, or the
    // velocity cube with its own nodes).
    const int from = vd::conversion_source(in);
    // Source 3 is the density grid converted in place. A Vp or Vs source is on density nodes only
    // when its x and y node lists equal the density grid's lists exactly.
    const bool on_density_nodes =
        from == 3 || (from == 1 && x_vp == x_calc && y_vp == y_calc) ||
        (from == 2 && x_vs == x_calc && y_vs == y_calc);
    // On density nodes, the usual placement confirmation for horizons against the density grid
    // applies.
    if (layers_count > 0 && on_density_nodes && !confirmPlacement(placement::Placed::Horizons))
        return;
    // Otherwise the horizons' placement is compared with the velocity cube's own nodes. A "yes" is
    // recorded in placement_agreements, so the same pair of placements is not asked about again.
    if (layers_count > 0 && !on_density_nodes && (from == 1 || from == 2)) {
        const std::vector<double> cube = from == 1 ? geometry_of_nodes(x_vp, y_vp) : geometry_of_nodes(x_vs, y_vs);
        const std::vector<double> map = placementOf(placement::Placed::Horizons);
        if (placement_agreements.must_ask(placement::Placed::Horizons, map, cube)) {
            const QMessageBox::StandardButton answer = interaction()->question(
                QStringLiteral("Tolmera3D"),
                placement::question_text(placement::Placed::Horizons, map, cube, language, placement::OnNo::Stops),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
            // No is also the default button, so dismissing the question stops the conversion.
            if (answer == QMessageBox::No)
                return;
            placement_agreements.agree(placement::Placed::Horizons, map, cube);
        }
    }
    // Each layer's cells are found by every horizon's depth at every node.
    if (layers_count > 0 && !confirmHorizonBlanks())
        return;

    // Script rows: each must hold a formula, and each is compiled once and
    // must compile. The user's scripts may run long or never end: Esc (or
    // "no" to the time question) stops them.
    for (std::size_t i = 0; i < per_layer.size(); ++i)
        if (per_layer[i].type == vd::Script && grid_formula::formula_is_empty(formulas_a[i])) {
            // The row index is zero-based; emptyFormulaText receives it as is.
            show_error(emptyFormulaText(language, int(i)));
            return;
        }
    // The memory check runs before the run guard, so a refused command never marks a formula run
    // as started.
    if (!check_memory_need(conversionNeedBytes(in, per_layer), MemoryRun::GridCommand))
        return;
    const int source = vd::conversion_source(in);
    vector3D converted;
    grid_formula::ScriptConversion run;
    {
        // A guard that converts to false means another run holds the window, and the command ends
        // without converting.
        RunGuard guard(this, RunKind::Formula);
        if (!guard)
            return;
        const FormulaStatusText status_text(*this);
        ProgressBarScope progress(&progress_bar);
        const grid_formula::Watch watch = userFormulaWatch(*this);
        run = grid_formula::convert_with_scripts(in, per_layer, formulas_a, converted, barProgress(progress), &watch);
        // Reset inside the guarded block, so an Esc given during this run does not stop the next
        // command.
        abort_requested = false;
    }
    // Outcomes are checked in this order: syntax error, user stop, worker failure, then a cell
    // without a usable value. Only the last check reads run.status.
    if (run.worker.status == grid_formula::WorkerStatus::SyntaxError) {
        grid_formula::SyntaxError error = run.worker.syntax;
        error.message = readableFormulaText(language, error.message, run.worker.exception_length);
        // A negative row is clamped to 0 and is named as layer 1.
        show_error(syntaxErrorText(language, std::size_t(std::max(0, run.row)), error));
        return;
    }
    if (run.worker.status == grid_formula::WorkerStatus::Aborted) {
        show_message(stoppedText(language));
        return;
    }
    const QString failure = scriptFailureText(
        language, run, run.row >= 0 ? formulas_a[std::size_t(run.row)] : QString());
    if (!failure.isEmpty()) {
        show_error(failure);
        return;
    }
    if (run.status != vd::ConvertStatus::Ok) {
        QString text = layerBadValueText(language, run.bad.layer, run.bad);
        // A message from the worker's exception, when there is one, follows on its own line.
        if (!run.worker.exception.isEmpty())
            text += QLatin1Char('\n') + readableFormulaText(language, run.worker.exception, run.worker.exception_length);
        show_error(text);
        return;
    }

    // The new density grid takes the nodes of the cube it was computed from: Vp nodes for source
    // 1, Vs nodes for source 2, and the density grid's own nodes otherwise.
    if (source == 1)
        takeConvertedGrid(*this, std::move(converted), x_vp, y_vp, z_vp);
    else if (source == 2)
        takeConvertedGrid(*this, std::move(converted), x_vs, y_vs, z_vs);
    else
        takeConvertedGrid(*this, std::move(converted), x_calc, y_calc, z_calc);
    on_view_dens_triggered();
}

void MainWindow::on_gardner_formula_triggered()
{
    if (refuseWhileRunning())
        return;
    if (Vp_grid.empty()) {
        show_error(noVpText(language));
        return;
    }
    vector3D converted;
    // The Vp cube is the only input. The density grid is replaced only when every cell converts.
    if (!convertCube(*this, vd::gardner_cube, Vp_grid, converted,
                     BilingualText(Russian("Формула Гарднера даёт значение, не являющееся числом (%1): скорости не могут быть "
                                           "отрицательными. Плотностной грид не изменён."),
                                   English("Gardner's formula gives a value that is not a number (%1): velocities must not be "
                                           "negative. The density grid is unchanged.")).in(language)))
        return;
    // The density grid takes the Vp nodes with the converted cells.
    takeConvertedGrid(*this, std::move(converted), x_vp, y_vp, z_vp);
    on_view_dens_triggered();
}

void MainWindow::on_inverse_gardner_formula_triggered()
{
    if (refuseWhileRunning())
        return;
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("Загрузите 3D грид плотности"),
                                 English("3D density grid is empty")).in(language));
        return;
    }
    vector3D converted;
    if (!convertCube(*this, vd::inverse_gardner_cube, den_grid, converted,
                     BilingualText(Russian("Обратная формула Гарднера даёт значение, не являющееся числом (%1). Грид Vp не "
                                           "изменён."),
                                   English("The inverse Gardner formula gives a value that is not a number (%1). The Vp grid is "
                                           "unchanged.")).in(language)))
        return;
    // Vp_grid is replaced by assignment and takes the density grid's nodes. This is the only
    // conversion here that does not go through takeConvertedGrid.
    Vp_grid = std::move(converted);
    x_vp = x_calc;
    y_vp = y_calc;
    z_vp = z_calc;
    on_view_Vp_triggered();
}

// The first stored formula as a script of Vp, Vs and h over the whole Vp
// cube (else the Vs cube), whatever the layers: the per-layer conversion with
// one script row and the horizons left out.
void MainWindow::convert_vel_to_dens()
{
    if (refuseWhileRunning())
        return;
    // The message is shown, but the command goes on: the horizons are simply left out of the input
    // below.
    if (!horizons.empty())
        show_error(QString::fromUtf8("Пока работает только с одной формулой без горизонтов"));
    if (Vp_grid.empty() && Vs_grid.empty()) {
        show_error(noVpText(language));
        return;
    }
    // Only the first stored formula is used. With none stored, the text is empty and the check
    // below refuses it.
    const QString text = formulas.a.empty() ? QString() : formulas.a.front();
    vd::ConversionInput in;
    in.vp = &Vp_grid;
    in.vp_z = &z_vp;
    in.vs = &Vs_grid;
    in.vs_z = &z_vs;
    // A single Script row. density and horizons are left unset in the input, so only Vp or Vs can
    // be the source.
    const std::vector<vd::LayerFormula> one{vd::LayerFormula{vd::Script}};
    if (grid_formula::formula_is_empty(text)) {
        // -1 marks the single formula with no layer number.
        show_error(emptyFormulaText(language, -1));
        return;
    }
    if (!check_memory_need(conversionNeedBytes(in, one), MemoryRun::GridCommand))
        return;
    vector3D converted;
    grid_formula::ScriptConversion run;
    {
        RunGuard guard(this, RunKind::Formula);
        if (!guard)
            return;
        const FormulaStatusText status_text(*this);
        ProgressBarScope progress(&progress_bar);
        const grid_formula::Watch watch = userFormulaWatch(*this);
        run = grid_formula::convert_with_scripts(in, one, {text}, converted, barProgress(progress), &watch);
        abort_requested = false;
    }
    if (run.worker.status == grid_formula::WorkerStatus::SyntaxError) {
        grid_formula::SyntaxError error = run.worker.syntax;
        error.message = readableFormulaText(language, error.message, run.worker.exception_length);
        show_error(syntaxErrorText(language, 0, error));
        return;
    }
    if (run.worker.status == grid_formula::WorkerStatus::Aborted) {
        show_message(stoppedText(language));
        return;
    }
    const QString failure = scriptFailureText(language, run, text);
    if (!failure.isEmpty()) {
        show_error(failure);
        return;
    }
    // check_conversion is not called on this path, so a Vp and Vs mismatch is reported from the
    // run's own status.
    if (run.status == vd::ConvertStatus::VpVsMismatch) {
        show_error(vpVsMismatchText(language));
        return;
    }
    if (run.status != vd::ConvertStatus::Ok) {
        show_error(layerBadValueText(language, 0, run.bad));
        return;
    }
    // The source is Vp when conversion_source gives 1, and Vs otherwise; the new grid takes that
    // cube's nodes.
    if (vd::conversion_source(in) == 1)
        takeConvertedGrid(*this, std::move(converted), x_vp, y_vp, z_vp);
    else
        takeConvertedGrid(*this, std::move(converted), x_vs, y_vs, z_vs);
    on_view_dens_triggered();
}

void MainWindow::importlayers_densities(int n)
{
    // Only writes n to the debug log; the grid and the project are not changed.
    qDebug() << "importlayers_densities" << n;
}
