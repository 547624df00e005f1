// Horizon fitting: the `horizonInversion` command with its dialog, and the
// fit that moves one horizon node by node towards the observed field while
// the density grid follows the moved surface.
//
// Each pass computes the field of the current grid (reusing the stored
// effects, built once at the start unless the model's are held), proposes
// new depths from the residual and the density contrast across the horizon
// (under the observed field's blank nodes, from the residual around them),
// keeps the horizon between its neighbours, refills the cells the surface
// crossed and, before the next pass, redraws what the user sees. A second
// press of the action ends the fit after the current pass; the closing
// forward calculation then gives the field of the final model, drawn once.
// One undo snapshot of the grid and the horizon is kept when a pass moved
// the surface.
#include "app/interaction.h"
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/int_conversion.h"
#include "engine/horizon_fit.h"
#include "engine/inversionhorizondialog.h"
#include "engine/memory.h"
#include "engine/run_inputs.h"
#include "views/surf.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Why the project cannot be fitted (empty when it can): a density grid, an
// observed field and at least one horizon besides the model top, all on
// the same rows and columns and holding finite numbers only.
QString fit_refusal(const MainWindow& w)
{
    const Language lang = w.language;
    if (w.den_grid.empty())
        return BilingualText(Russian("3D грид плотности пуст"), English("3D density grid is empty")).in(lang);
    if (w.observed_field.empty())
        return BilingualText(Russian("Наблюденное поле не загружено в проект"),
                             English("Observed field is empty")).in(lang);
    if (w.horizons.size() < 2)
        return BilingualText(Russian("Горизонты не загружены в проект"), English("Horizons are empty")).in(lang);
    if (!cube_is_regular(w.den_grid)
        || !w.observed_field.has_shape(w.den_grid.front().size(), w.den_grid.front().front().size()))
        return BilingualText(Russian("Параметры разбиения модели и поля не совпадают"),
                             English("3D grid and observed field parameters don't match")).in(lang);
    if (!horizons_match_grid(w.horizons, w.den_grid))
        return BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                             English("Horizons and 3D grid have different parameters")).in(lang);
    RunInputs inputs;
    inputs.density = &w.den_grid;
    inputs.observed = &w.observed_field;
    inputs.horizons = &w.horizons;
    return non_finite_input_text(inputs, lang);
}

}  // namespace

// What a redraw of the fit draws again (between passes only while the
// window shows it, at the end always): the horizons or the cube in the 3D
// view (built as series whenever the window has a view, drawn while the
// window shows it) and the calculated map (painted while shown).
RunRedraw MainWindow::horizonFitRedraw() const
{
    RunRedraw r = calculatedMapRedraw();
    if (!graph || !surf)
        return r;
    r.view = true;
    r.held = !surf->surfaces.isEmpty();
    const int horizon_count = static_cast<int>(horizons.size());
    const int surfaces = ui->show_top->isChecked() ? horizon_count : std::max(0, horizon_count - 1);
    if (ui->view_horizons->isChecked()) {
        r.surfaces = surfaces;
        return r;
    }
    r.cube = ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked();
    if (ui->view_cube_horizons->isChecked())
        r.surfaces = surfaces;
    return r;
}

double MainWindow::horizonFitNeedBytes(const ForwardGeometry& g) const
{
    return horizon_fit_need_bytes(run_size(g, thread_count), static_cast<int>(horizons.size()), horizonFitRedraw());
}

void MainWindow::on_horizonInversion_triggered()
{
    // A second press stops a running fit after its current pass.
    if (inversion_running && outermostRunIs(RunKind::HorizonFit)) {
        inversion_running = false;
        return;
    }
    // Another run holds the data: refused before the dialog opens.
    if (refuseWhileRunning())
        return;
    const QString refusal = fit_refusal(*this);
    if (!refusal.isEmpty()) {
        show_error(refusal);
        return;
    }
    // The fit sets the model against the observed field and the horizons:
    // asked before the dialog when either lies on other nodes.
    if (!confirmPlacements(true, true))
        return;
    // The fit moves a horizon between its neighbours at every node.
    if (!confirmHorizonBlanks())
        return;

    // One list entry per horizon below the model top, whatever the names list holds.
    std::vector<QString> names = layers_names;
    names.resize(horizons.size());
    InversionHorizonDialog dialog(this);
    dialog.setLayersNames(names);
    dialog.setPreviousParams(horizon_fit_params);
    connect(&dialog, &InversionHorizonDialog::paramsSelected, this, &MainWindow::fitHorizon);
    interaction()->runDialog(&dialog);
}

void MainWindow::fitHorizon(QMap<QString, double>& params)
{
    // Asked here too for a fit started without the command (a busy window
    // refuses below, without asking); the command's Yes is not asked again.
    // The data are checked once: nothing changes them between here and the
    // run (a busy window's refusal comes from the guard below).
    const QString refusal = runActive() ? QString() : fit_refusal(*this);
    if (!runActive() && refusal.isEmpty() && (!confirmPlacements(true, true) || !confirmHorizonBlanks()))
        return;
    {
        // Sets inversion_running, shows the stop icon on `horizonInversion`
        // and disables `forward_grid`, `inversion` and the data commands.
        RunGuard run(this, RunKind::HorizonFit);
        if (!run)
            return;
        StatusTextKeeper status_text(progress_label);  // the passes' texts go when the fit ends
        horizon_fit_params = params;
        const int passes = saturating_int(params.value(QStringLiteral("Niter")));
        const int n = saturating_int(params.value(QStringLiteral("layer")));
        const double step_scale = params.value(QStringLiteral("stepScale"));

        run_blank_note.clear();
        if (!refusal.isEmpty()) {
            show_error(refusal);
            return;
        }
        RunInputs fit_inputs;
        fit_inputs.observed = &observed_field;
        fit_inputs.horizons = &horizons;
        noteBlankInputs(fit_inputs);
        // Horizon 0 is the model top and never moves.
        if (n < 1 || n >= static_cast<int>(horizons.size())) {
            show_error(QStringLiteral("Invalid number of horizon"));
            return;
        }
        vector2D den_top, den_bot;
        QString error;
        if (!collectDensFromHorizon(n, den_top, den_bot, &error)) {
            show_error(error);
            return;
        }

        // The stored effects, built once for every pass of the run. A
        // declined memory question (or a refused geometry) ends the fit
        // here with nothing changed; a stop during the build skips the
        // passes and leaves the closing calculation to rebuild them.
        bool passes_allowed = true;
        if (!calculateEffects(MemoryRun::HorizonFit)) {
            if (inversion_running)
                return;
            passes_allowed = false;
        }
        // The calculated field is computed from here on, on the observed
        // field's nodes (a run refused or declined above leaves it alone).
        calculated_params = observed_field.geometry();

        // The observed field's blank nodes carry no data: they set no scale,
        // and the surface under them follows the data nodes around them.
        const HorizonFitScales scales = horizon_fit_scales(observed_field, den_top, den_bot, step_scale);
        // The passes change the grid and the horizon: Undo takes both back.
        // The snapshot is taken by the first pass that moves the surface,
        // before it changes anything, and kept (also when memory runs out
        // after that); a run that moves nothing copies nothing.
        progress_bar.setRange(0, 100);
        progress_bar.setValue(0);
        progress_bar.show();
        std::optional<UndoRecord> before;
        try {
            if (passes_allowed)
                runHorizonFitPasses(n, passes, scales, den_top, den_bot, before);
        } catch (...) {
            if (before)
                keepUndoSnapshot(std::move(*before));
            throw;
        }
        if (before)
            keepUndoSnapshot(std::move(*before));

        if (progress_label)
            progress_label->setText(BilingualText(Russian("Заполнение модели"), English("Fill model")).in(language));
        {
            RunGuard forward(this, RunKind::Forward);
            if (forward && forward3Dgrid_multithread(den_grid, x_calc, y_calc, z_calc, Vz_calculated, progress_bar))
                noteCalculatedFromModel();
            else
                calculated_key_set = false;
        }
        showHorizonFitState(false);
    }
    progress_bar.hide();
    // A sidecar the run did not take is told after the redraw, whose status
    // text would hide it.
    showSidecarNote();
    showRunBlankNote();
}

// The passes of a fit of horizon n (up to `passes`; fewer when stopped or
// when a forward is not computed). The first pass that moves the surface
// takes the undo snapshot of grid and horizon into `snapshot` before it
// changes either.
void MainWindow::runHorizonFitPasses(int n, int passes, const HorizonFitScales& scales, vector2D& den_top,
                                     vector2D& den_bot, std::optional<UndoRecord>& snapshot)
{
    const QString prefix = BilingualText(Russian("Итерация "), English("Iter ")).in(language);
    field2D field, residual, proposed, accepted;
    for (int it = 0; it < passes; ++it) {
        if (!inversion_running)
            break;
        progress_bar.setValue(static_cast<int>(100LL * it / passes));
        if (progress_label)
            progress_label->setText(prefix + QString::number(it + 1) + "/" + QString::number(passes));
        QCoreApplication::processEvents();

        bool computed = false;
        {
            RunGuard forward(this, RunKind::Forward);
            computed = forward && forward3Dgrid_multithread(den_grid, x_calc, y_calc, z_calc, field, progress_bar);
        }
        // A field that was not computed would move the horizon by the
        // observed field itself.
        if (!computed)
            break;
        if (!horizon_fit_residual(field, observed_field, residual))
            break;
        Vz_calculated.swap(field);
        calculated_key_set = false;  // the field of the surface before this pass
        const field2D& horizon = horizons.unmasked(static_cast<std::size_t>(n));
        propose_horizon_depths(horizon, residual, den_top, den_bot, scales, proposed);
        const field2D* below =
            n + 1 < static_cast<int>(horizons.size()) ? &horizons.unmasked(static_cast<std::size_t>(n) + 1) : nullptr;
        const int moved =
            accept_horizon_depths(horizon, proposed, horizons.unmasked(static_cast<std::size_t>(n) - 1), below, accepted);
        if (moved > 0 && !snapshot)
            snapshot = gridAndHorizonSnapshotToKeep(n);
        // The grid follows the surface the horizon actually takes.
        if (!fillDensAfterHorizonChange(den_top, den_bot, horizon, accepted))
            break;
        horizons.edit_depths(static_cast<std::size_t>(n), [&accepted](field2D& depths) { depths.swap(accepted); });
        // A depth computed at a blank node of the horizon is a depth.
        horizonDepthsChanged(static_cast<std::size_t>(n), accepted);
        // The slab effects of the surface as it was go by their key.
        if (moved > 0)
            dropStaleOperators();
        // The state after the last pass is the final one, drawn once when
        // the fit ends.
        if (it + 1 < passes)
            showHorizonFitState(true);
    }
}

// The horizons (or the cube) in the 3D view and the calculated map. Between
// passes only what the user can see is drawn again; the state a fit ends
// with is drawn in full, once.
void MainWindow::showHorizonFitState(bool between_passes)
{
    const bool window_seen = isVisible() && !isMinimized();
    if (!between_passes || (window_seen && graph_container && graph_container->isVisible())) {
        if (ui->view_horizons->isChecked())
            showHorizons();
        else
            show3Dgrid();
    }
    if (!between_passes || (window_seen && ui->calculated_axes->isVisible()))
        plotCalculated();
}
