// The grid formula: a script expression of dens, Vp, Vs, R and h that
// replaces every cell of the density grid (evaluation in editing/grid_formula.h).
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/run_guard.h"
#include "common/bilingual_text.h"
#include "editing/equationdialog.h"
#include "editing/formula_watch.h"
#include "editing/formula_worker.h"
#include "editing/grid_formula.h"
#include "editing/grid_memory.h"
#include "formats/progress_bar_scope.h"

void MainWindow::on_formula_triggered()
{
    if (refuseWhileRunning())
        return;
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("Плотностной грид пуст"), English("Density grid is empty")).in(language));
        return;
    }
    EquationDialog dialog;
    connect(&dialog, &EquationDialog::OKclicked, this, &MainWindow::denGridMath);
    dialog.setLanguage(language);
    dialog.setAvailableGrids(den_grid, Vp_grid, Vs_grid, regularizer);
    interaction()->runDialog(&dialog);
}

// The formula is checked and evaluated on a copy first: an empty text, a
// syntax error, a cell without a finite value, a stop by the user (Esc, or
// "no" to the time question) or a failure of the formula's worker is
// reported and leaves the grid (and the undo stack) as it was. A run that
// needs more memory than is available asks first (the new grid, the
// formula's data and its worker).
void MainWindow::denGridMath(QString formula)
{
    // The checks of on_formula_triggered are made again here, since this slot runs on the dialog's
    // OK signal, after the dialog was opened.
    if (refuseWhileRunning())
        return;
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("Плотностной грид пуст"), English("Density grid is empty")).in(language));
        return;
    }
    if (grid_formula::formula_is_empty(formula)) {
        show_error(emptyFormulaText(language, -1));
        return;
    }
    // The memory need is only reckoned when the first level has rows, because front().front()
    // needs at least one row to read the column count. For 100 columns, 50 rows and 20 levels it
    // is cube_bytes(100, 50, 20) plus the formula's own need.
    if (!den_grid.front().empty()) {
        const double need = grid_memory::cube_bytes(double(den_grid.front().front().size()),
                                                    double(den_grid.front().size()), double(den_grid.size()))
            + double(grid_formula::grid_formula_need_bytes(den_grid, Vp_grid, Vs_grid, regularizer));
        if (!check_memory_need(need, MemoryRun::GridCommand))
            return;
    }
    vector3D result;
    grid_formula::FormulaResult r;
    {
        // The guard, the status text, the progress scope and the watch live in this block. They
        // are all released before any message below is shown.
        RunGuard run(this, RunKind::Formula);
        if (!run)
            return;
        const FormulaStatusText status_text(*this);
        ProgressBarScope progress(&progress_bar);
        const CodecProgress step = progress.callback();
        const grid_formula::Watch watch = userFormulaWatch(*this);
        // step is tested before each call because the scope's callback may be empty. The
        // evaluation then receives a callable it can always invoke.
        r = grid_formula::evaluate_grid_formula(formula, den_grid, z_calc, Vp_grid, Vs_grid, regularizer, result,
                                                [step](int percent) {
                                                    if (step)
                                                        step(percent);
                                                },
                                                &watch);
        // The stop flag is cleared before the guard ends, so a stop asked for during this run does
        // not stop the next one.
        abort_requested = false;
    }
    switch (r.status) {
    case grid_formula::FormulaStatus::Ok:
        break;
    case grid_formula::FormulaStatus::Aborted:
        show_message(BilingualText(Russian("Вычисление формулы прервано. Плотностной грид не изменён."),
                                   English("The formula was stopped. The density grid is unchanged.")).in(language));
        return;
    case grid_formula::FormulaStatus::EmptyGrid:
        show_error(BilingualText(Russian("Грид повреждён: глубин меньше, чем уровней"),
                                 English("The grid is damaged: it has fewer depths than levels")).in(language));
        return;
    case grid_formula::FormulaStatus::OutOfMemory:
    case grid_formula::FormulaStatus::Crashed:
    case grid_formula::FormulaStatus::NoWorker:
    case grid_formula::FormulaStatus::JobMemory:
    case grid_formula::FormulaStatus::EndedEarly:
    case grid_formula::FormulaStatus::BadAnswer:
    case grid_formula::FormulaStatus::AddressLimit:
        // These failures of the worker or its memory share one text, built from the status, the
        // signal and the fault the evaluation reports.
        show_error(formulaFailureText(language, r.status, r.signal, r.fault, formula));
        return;
    case grid_formula::FormulaStatus::SyntaxError: {
        QString text = BilingualText(Russian("Синтаксическая ошибка в формуле: %1"),
                                     English("Syntax error in the formula: %1")).in(language)
                           .arg(readableFormulaText(language, r.syntax.message, r.exception_length));
        // A position is added only for an error on the first line with a positive column. Errors
        // on later lines, or without a column, show the message alone.
        if (r.syntax.line == 1 && r.syntax.column > 0)
            text += BilingualText(Russian(" (позиция %1)"),
                                  English(" (position %1)")).in(language).arg(r.syntax.column);
        show_error(text);
        return;
    }
    case grid_formula::FormulaStatus::NonFinite: {
        // Indices are shown counting from 1: a cell at level 0, row 4, column 9 is reported as
        // level 1, row 5, column 10.
        QString text = BilingualText(Russian("Формула даёт %1 (уровень %2, строка %3, столбец %4). "
                                             "Плотностной грид не изменён."),
                                     English("The formula gives %1 (level %2, row %3, column %4). "
                                             "The density grid is unchanged.")).in(language)
                           .arg(cellValueText(language, r.value))
                           .arg(r.level + 1)
                           .arg(r.row + 1)
                           .arg(r.column + 1);
        // The exception text is added on its own line only when the evaluation gave one.
        if (!r.exception.isEmpty())
            text += QLatin1Char('\n') + readableFormulaText(language, r.exception, r.exception_length);
        show_error(text);
        return;
    }
    }
    // Snapshot keeps the replaced grid for undo. The nodes stay x_calc, y_calc and z_calc, because
    // the formula changes only the cell values. The density view is then shown so the new values
    // are drawn.
    placeDensityGrid(std::move(result), x_calc, y_calc, z_calc, GridHistory::Snapshot);
    on_view_dens_triggered();
}
