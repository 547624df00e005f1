// Interactive horizon editing: the Edit command that opens the brush
// dialog, the end of editing, and one brush step on the picked horizon
// node (reached from the arrow keys, src/views/mainwindow_mapinteraction.cpp).
#include "app/mainwindow.h"

#include "app/mainwindowform.h"
#include "common/bilingual_text.h"
#include "editing/horizon_brush.h"
#include "editing/horizonseditingdialog.h"

#include <QAction>
#include <QCoreApplication>

namespace {

// Makes a hidden (empty) map visible over the horizons' extent, so that a
// node can be picked on it.
void openEmptyMap(QCustomPlot* plot, const std::vector<double>& extent)
{
    if (plot->axisRect()->visible())
        return;
    plot->axisRect()->setVisible(true);
    plot->setVisible(true);
    if (extent.size() >= 6) {
        plot->xAxis->setRange(extent[2], extent[3]);
        plot->yAxis->setRange(extent[4], extent[5]);
    }
    plot->replot(QCustomPlot::rpRefreshHint);
}

}  // namespace

void MainWindow::on_edit_horizons_triggered()
{
    if (ui->edit_horizons->isChecked() && refuseWhileRunning()) {
        ui->edit_horizons->setChecked(false);
        return;
    }
    if (!ui->edit_horizons->isChecked()) {
        // Unchecking only stops the keys; an open dialog stays open.
    } else if (horizons.empty()) {
        show_error(BilingualText(Russian("Горизонты не загружены в проект"),
                                 English("Horizons are empty")).in(language));
        ui->edit_horizons->setChecked(false);
    } else if (den_grid.empty()) {
        show_error(BilingualText(Russian("Плотностной грид пуст"), English("Density grid is empty")).in(language));
        ui->edit_horizons->setChecked(false);
    } else {
        extract_horizons_lateral_densities();
        openEmptyMap(ui->observed_axes, horizons.geometry());
        openEmptyMap(ui->calculated_axes, horizons.geometry());

        // Only the newest dialog drives the editing: an older one still open
        // is let go without ending the editing that starts now.
        if (HorizonsEditingDialog* previous = horizons_editing_dialog) {
            horizons_editing_dialog = nullptr;
            disconnect(previous, nullptr, this, nullptr);
            previous->close();
            previous->deleteLater();
        }

        auto* dialog = new HorizonsEditingDialog(this);
        horizons_editing_dialog = dialog;
        std::vector<double> p = horizon_edit_params;
        const double defaults[4] = {100, 100, 0.5, 10};
        for (std::size_t i = p.size(); i < 4; ++i)
            p.push_back(defaults[i]);
        dialog->setValues(p[0], p[1], p[2], p[3]);
        dialog->setLanguage(language);
        connect(dialog, &HorizonsEditingDialog::EditingParamsSeted, this, &MainWindow::setEditingParams);
        connect(dialog, &HorizonsEditingDialog::EditingFinished, this, &MainWindow::offHorizonsEditing);
        dialog->show();
    }
    QCoreApplication::processEvents();
}

void MainWindow::offHorizonsEditing()
{
    ui->edit_horizons->setChecked(false);
    for (QCustomPlot* plot : {ui->observed_axes, ui->calculated_axes}) {
        plot->clearItems();
        plot->replot(QCustomPlot::rpRefreshHint);
    }
    // The dialog may be inside its own Cancel or close handler: it is let go
    // of here and deleted once control is back in the event loop. Ending the
    // editing a second time finds no dialog and does no harm.
    if (HorizonsEditingDialog* dialog = horizons_editing_dialog) {
        horizons_editing_dialog = nullptr;
        disconnect(dialog, nullptr, this, nullptr);
        if (sender() != dialog)
            dialog->hide();
        dialog->deleteLater();
    }
}

void MainWindow::editHorizonGauss(int k)
{
    // A pick can name horizon 1 while only the top surface exists.
    const int h = selected_horizon;
    if (h < 1 || h >= static_cast<int>(horizons.size()))
        return;
    if (refuseWhileRunning())
        return;

    // The brush refills the grid's cells from the horizon at their row and
    // column: asked first when the horizons lie on other nodes. It moves a
    // blank node from the 0 it is held as: asked first too.
    if ((!den_grid.empty() && !confirmPlacement(placement::Placed::Horizons)) || !confirmHorizonBlanks())
        return;

    horizon_brush::Brush brush;
    if (horizon_edit_params.size() >= 4)
        brush = {horizon_edit_params[0], horizon_edit_params[1], horizon_edit_params[2], horizon_edit_params[3]};
    const horizon_brush::Centre centre{selected_row, selected_column, clicked_x, clicked_y};
    // Each step that moves the horizon can be undone, grid and horizon.
    UndoRecord before = gridAndHorizonSnapshot(h);
    // The depths a step gives to blank nodes are data from then on.
    const bool has_blanks = horizons.any_blank(std::size_t(h));
    const horizon_brush::Result result =
        horizon_brush::apply_brush(horizons, h, k, brush, centre, den_grid, z_calc);
    if (has_blanks && before.horizon)
        horizonDepthsChanged(std::size_t(h), before.horizon->depths);
    if (result.status == horizon_brush::Status::GridMismatch) {
        show_error(BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                                 English("Horizons and 3D grid have different parameters")).in(language));
        return;
    }
    // The slab effects of the layers as they were go by their key.
    if (result.moved > 0) {
        keepUndoSnapshot(std::move(before));
        dropStaleOperators();
        showMisfitState();
    }
}
