// Colour ranges of the 3D view and the two maps: automatic (the member empty)
// or manual (a {min, max} typed into CaxisDialog), the calculated map's
// "As observed" mode, and the context menus that switch them.
#include "app/mainwindow.h"

#include "app/mainwindowform.h"
#include "common/bilingual_text.h"
#include "common/grid_helpers.h"
#include "common/text_numbers.h"
#include "views/caxisdialog.h"
#include "views/maps_core.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace {

bool usable_caxis(const std::vector<double>& c)
{
    return c.size() >= 2 && std::isfinite(c[0]) && std::isfinite(c[1]) && c[0] < c[1];
}

bool has_cells(const field2D& g)
{
    return !g.empty() && !g.front().empty();
}

// A context menu that deletes itself once it has closed and its action ran.
QMenu* newContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
}

// Runs the range dialog filled with `shown` (nothing when it holds fewer than
// two values), with its result going to `slot` of the window.
void runCaxisDialog(MainWindow* w, const std::vector<double>& shown, void (MainWindow::*slot)(std::vector<double>))
{
    CaxisDialog dialog;
    dialog.setValues(shown);
    QObject::connect(&dialog, &CaxisDialog::set_caxis, w, slot);
    dialog.exec();
}

}  // namespace

// ---------------------------------------------------------------------------
// 3D view

void MainWindow::setModelCaxis(std::vector<double> caxis)
{
    if (!usable_caxis(caxis))
        return;
    model_caxis = {caxis[0], caxis[1]};
    // The colour bar shows densities for the density cube and for horizons
    // coloured by density; a range typed for another cube is not a density range.
    model_caxis_density = ui->view_horizons->isChecked() ? ui->color_by_density->isChecked()
                                                         : shown_cube == &den_grid;
    redraw3DView();
}

void MainWindow::autoModelCaxis()
{
    model_caxis.clear();
    model_caxis_density = false;
    redraw3DView();
}

void MainWindow::manualModelCaxis()
{
    std::vector<double> shown = model_caxis;
    if (shown.empty() && shown_cube && !shown_cube->empty() && !shown_cube->front().empty() &&
        !shown_cube->front().front().empty()) {
        // The range the view colours by (its finite cells); the cells are
        // single precision: shown with the digits they have.
        const auto [lowest, highest] = finite_range(*shown_cube);
        shown = {text_numbers::decimal_value(static_cast<float>(lowest)),
                 text_numbers::decimal_value(static_cast<float>(highest))};
    }
    runCaxisDialog(this, shown, &MainWindow::setModelCaxis);
}

void MainWindow::colorbarClicked(QMouseEvent* event)
{
    if (!event || event->button() != Qt::RightButton)
        return;
    QMenu* menu = newContextMenu(this);
    QAction* autoItem = menu->addAction(BilingualText(Russian("Автоматически"),
                                                      English("Auto")).in(language), this, &MainWindow::autoModelCaxis);
    QAction* manualItem = menu->addAction(BilingualText(Russian("Вручную"),
                                                        English("Manual")).in(language), this, &MainWindow::manualModelCaxis);
    QAction* current = model_caxis.empty() ? autoItem : manualItem;
    current->setCheckable(true);
    current->setChecked(true);
    menu->popup(ui->model_colorscale->mapToGlobal(event->pos()));
}

// ---------------------------------------------------------------------------
// Observed map

void MainWindow::setObservedCaxis(std::vector<double> caxis)
{
    if (!usable_caxis(caxis))
        return;
    observed_caxis = {caxis[0], caxis[1]};
    plotObserved();
    if (calc_caxis_from_obs)
        plotCalculated();
}

void MainWindow::autoObservedCaxis()
{
    observed_caxis.clear();
    plotObserved();
    if (calc_caxis_from_obs)
        plotCalculated();
}

void MainWindow::manualObservedCaxis()
{
    std::vector<double> shown = observed_caxis;
    if (shown.empty() && !observed_field.empty()) {
        const maps::Range r = maps::data_range(observed_field);
        shown = {r.lower, r.upper};
    }
    runCaxisDialog(this, shown, &MainWindow::setObservedCaxis);
}

void MainWindow::on_observed_axes_customContextMenuRequested(QPoint pos)
{
    QMenu* menu = newContextMenu(this);
    QMenu* scale = menu->addMenu(BilingualText(Russian("Цветовая шкала"), English("Color scale")).in(language));
    QAction* autoItem = scale->addAction(BilingualText(Russian("Автоматически"),
                                                       English("Auto")).in(language), this, &MainWindow::autoObservedCaxis);
    QAction* manualItem =
        scale->addAction(BilingualText(Russian("Вручную"),
                                       English("Manual")).in(language), this, &MainWindow::manualObservedCaxis);
    QAction* current = observed_caxis.empty() ? autoItem : manualItem;
    current->setCheckable(true);
    current->setChecked(true);
    menu->popup(ui->observed_axes->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// Calculated map

void MainWindow::setCalcCaxis(std::vector<double> caxis)
{
    if (!usable_caxis(caxis))
        return;
    calc_caxis = {caxis[0], caxis[1]};
    calc_caxis_from_obs = false;
    plotCalculated();
}

void MainWindow::autoCalcCaxis()
{
    calc_caxis.clear();
    calc_caxis_from_obs = false;
    plotCalculated();
}

void MainWindow::fitCalcToObsCaxis()
{
    calc_caxis_from_obs = true;
    plotCalculated();
}

void MainWindow::manualCalcCaxis()
{
    std::vector<double> shown = calc_caxis;
    if (shown.empty() && has_cells(Vz_calculated)) {
        if (!observed_field.empty()) {
            // The calculated field as the calculated map draws it.
            const field2D shifted = maps::shifted_to_observed_mean(Vz_calculated, observed_field);
            shown = {grid_min(shifted), grid_max(shifted)};
        } else {
            shown = {grid_min(Vz_calculated), grid_max(Vz_calculated)};
        }
    }
    runCaxisDialog(this, shown, &MainWindow::setCalcCaxis);
}

void MainWindow::calculatedColorbarClicked(QMouseEvent*) {}
