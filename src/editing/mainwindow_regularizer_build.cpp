// Regularizers built from the layered model: the central regularizers (one
// Gaussian per layer around its mid-depth, optionally weighted by the local
// layer thickness) and the gradient regularizer (from the horizontal
// gradients of the horizons).
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "editing/inputvaluedialog.h"
#include "editing/regularizer_build.h"
#include "formats/progress_bar_scope.h"

#include <QAction>

#include <new>

namespace {

// Shared by both central commands: askCentralWidth shows it before the width is asked for, and
// buildCentral shows it again when the value arrives.
QString emptyGridOrHorizonsText(Language language)
{
    return BilingualText(Russian("Для создания срединного регуляризатора необходим грид плотности и горизонты"),
                         English("3D density grid or horizons are empty")).in(language);
}

QString mismatchText(Language language)
{
    return BilingualText(Russian("Параметры разбиения горизонтов не соответствуют модели"),
                         English("Horizons and 3D grid have different parameters")).in(language);
}

// Reports a refused build; true when the build went through.
bool reportBuild(MainWindow& w, regularizers::BuildStatus status)
{
    // Ok is the only status that lets the caller store the result. Each refusal shows its own
    // message, and Mismatch reuses the text of the pre-dialog check. The return after the switch
    // gives false for any value the switch does not list.
    switch (status) {
    case regularizers::BuildStatus::Ok:
        return true;
    case regularizers::BuildStatus::NoGrid:
        w.show_error(BilingualText(Russian("Уровни или строки 3D грида плотности имеют разные размеры"),
                                   English("Levels or rows of the 3D density grid differ in size")).in(w.language));
        return false;
    case regularizers::BuildStatus::NoHorizons:
        w.show_error(BilingualText(Russian("Горизонты не загружены в проект"),
                                   English("Horizon are empty")).in(w.language));
        return false;
    case regularizers::BuildStatus::Mismatch:
        w.show_error(mismatchText(w.language));
        return false;
    }
    return false;
}

// Stores a newly built regularizer on the density grid's nodes. It holds raw
// values, so the normalisation record starts afresh: scale 1, no offsets.
void storeRegularizer(MainWindow& w, vector3D& built)
{
    // The regularizer was built on the density grid's cells with z_calc, so it takes the calc
    // nodes. Swapping regularizer_read with an empty cube frees its memory, not just its contents.
    w.regularizer = std::move(built);
    w.x_reg = w.x_calc;
    w.y_reg = w.y_calc;
    w.z_reg = w.z_calc;
    w.regularizer_scale = 1;
    w.regularizer_offsets.clear();
    vector3D().swap(w.regularizer_read);
}

// The width question of both central commands.
void askCentralWidth(MainWindow& w, void (MainWindow::*build)(double))
{
    // These checks run before the dialog so the width is never asked for when the build cannot
    // run. buildCentral repeats all of them except the match test; there a mismatch comes back as
    // the Mismatch status instead.
    if (w.den_grid.empty() || w.horizons.empty()) {
        w.show_error(emptyGridOrHorizonsText(w.language));
        return;
    }
    if (w.refuseWhileRunning())
        return;
    if (!horizons_match_grid(w.horizons, w.den_grid)) {
        w.show_error(mismatchText(w.language));
        return;
    }
    if (!w.confirmHorizonDepths())
        return;
    InputValueDialog dialog;
    dialog.setValue(w.central_reg_width);
    dialog.setCaption(BilingualText(Russian("Введите относительную ширину"),
                                    English("Input relative width")).in(w.language));
    dialog.setLanguage(w.language);
    // The member passed as build receives the chosen width, and that member decides whether the
    // amplitude follows layer thickness. The connection ends with the local dialog.
    QObject::connect(&dialog, &InputValueDialog::valueSelected, &w, build);
    interaction()->runDialog(&dialog);
}

void buildCentral(MainWindow& w, double width, bool thickness_amplitude)
{
    if (w.den_grid.empty() || w.horizons.empty()) {
        w.show_error(emptyGridOrHorizonsText(w.language));
        return;
    }
    if (w.refuseWhileRunning())
        return;
    if (!w.confirmHorizonDepths())
        return;
    // The width is stored before the build, so the next width dialog offers it even when the build
    // is refused or runs out of memory.
    w.central_reg_width = width;
    vector3D built;
    regularizers::BuildStatus status;
    // When bad_alloc is thrown, built is dropped and the stored regularizer, its nodes and its
    // scale are left as they were.
    try {
        // The bar lives only inside this block. The lambda adapts the bar's callback to the
        // progress type that central_regularizer takes.
        ProgressBarScope progress(&w.progress_bar);
        const CodecProgress step = progress.callback();
        status = regularizers::central_regularizer(w.den_grid, w.z_calc, w.horizons, width, thickness_amplitude,
                                                   built, [&step](int percent) { step(percent); });
    } catch (const std::bad_alloc&) {
        w.show_error(BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(w.language));
        return;
    }
    if (!reportBuild(w, status))
        return;
    storeRegularizer(w, built);
    // The view action is checked before its handler runs, so the regularizer view opens with the
    // new cube.
    w.ui->view_reg->setChecked(true);
    w.on_view_reg_triggered();
}

}  // namespace

void MainWindow::on_centralRegularizer_triggered()
{
    askCentralWidth(*this, &MainWindow::createCentralRegularizer);
}

void MainWindow::on_centralRegularizerOnHeights_triggered()
{
    askCentralWidth(*this, &MainWindow::createCentralRegularizerHeights);
}

void MainWindow::createCentralRegularizer(double width)
{
    buildCentral(*this, width, false);
}

void MainWindow::createCentralRegularizerHeights(double width)
{
    buildCentral(*this, width, true);
}

void MainWindow::on_horizonsBasedRegularizer_triggered()
{
    createHorizonsGradientsRegularizer();
}

void MainWindow::createHorizonsGradientsRegularizer()
{
    // Unlike the central commands, an empty density grid ends this command without a message.
    if (den_grid.empty())
        return;
    if (refuseWhileRunning())
        return;
    if (horizons.empty()) {
        show_error(BilingualText(Russian("Горизонты не загружены в проект"),
                                 English("Horizon are empty")).in(language));
        return;
    }
    if (!horizons_match_grid(horizons, den_grid)) {
        show_error(mismatchText(language));
        return;
    }
    if (!confirmHorizonDepths())
        return;
    vector3D built;
    regularizers::BuildStatus status;
    try {
        // One gradient per horizon, filled by index before the progress bar appears. Being inside
        // the try, a failed allocation of these fields is reported as out of memory.
        std::vector<field2D> gradients(horizons.size());
        for (std::size_t i = 0; i < horizons.size(); ++i)
            calcHorizonGradient(static_cast<int>(i), gradients[i]);
        ProgressBarScope progress(&progress_bar);
        const CodecProgress step = progress.callback();
        status = regularizers::gradient_regularizer(den_grid, z_calc, horizons, gradients, built,
                                                    [&step](int percent) { step(percent); });
    } catch (const std::bad_alloc&) {
        show_error(BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(language));
        return;
    }
    if (!reportBuild(*this, status))
        return;
    storeRegularizer(*this, built);
    // Unlike buildCentral, this does not set the view_reg check mark before showing the
    // regularizer.
    on_view_reg_triggered();
}
