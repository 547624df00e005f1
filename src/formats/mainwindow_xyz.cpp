// Cubes exchanged as plain text: the XYZDens import and exports (abortable
// with Esc) and the cell table of the density grid.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/run_guard.h"
#include "formats/file_commands.h"
#include "formats/progress_bar_scope.h"
#include "formats/xyz_cube.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cmath>

namespace {

QString xyzFilter() { return QStringLiteral("XYZDens file (*.xyz)"); }

// Progress of an abortable file operation: moves the progress bar, lets all
// pending events run (so that Esc reaches the key handler) and stops when the
// user asked to abort. The run guard of the operation keeps the commands that
// change the project disabled meanwhile.
class AbortableProgress {
public:
    explicit AbortableProgress(MainWindow& window) : w(window) {}
    CodecProgress callback()
    {
        return [this](int percent) {
            if (w.progress_bar.isHidden())
                w.progress_bar.show();
            if (w.progress_bar.value() != percent)
                w.progress_bar.setValue(percent);
            if (!since_events.isValid() || since_events.elapsed() >= 20) {
                QCoreApplication::processEvents();
                since_events.start();
            }
            return !w.abort_requested;
        };
    }

private:
    MainWindow& w;
    QElapsedTimer since_events;
};

// Writes one cube as an XYZDens file (the density and the Vp export).
void exportXyz(MainWindow& w, const vector3D& cube, const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& z, const QString& empty_text, const QString& saved_text)
{
    if (cube.empty()) {
        w.show_error(empty_text);
        return;
    }
    const QString path =
        interaction()->saveFileName(&w, QStringLiteral("Save XYZDensity file"), QString(), xyzFilter());
    if (path.isEmpty())
        return;
    CodecStatus status;
    {
        RunGuard run(&w, RunKind::FileWrite);
        if (!run)
            return;
        w.progress_bar.setValue(0);
        w.progress_bar.show();
        AbortableProgress progress(w);
        status = write_xyz_cube(path, cube, x, y, z, progress.callback());
        w.progress_bar.hide();
        w.abort_requested = false;
    }
    if (!status) {
        // An abort leaves no file behind and is not reported.
        if (status.code() != CodecError::Cancelled)
            w.show_error(file_failure_text(path, status, w.language, true));
        return;
    }
    w.show_message(saved_text);
}

}  // namespace

void MainWindow::on_importXYZDens_triggered()
{
    if (refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(this, QStringLiteral("Open file"), QString(), xyzFilter());
    if (path.isEmpty())
        return;

    RunGuard run(this, RunKind::FileRead);
    if (!run)
        return;
    vector3D cube;
    std::vector<double> x, y, z;
    progress_bar.setValue(0);
    progress_bar.show();
    if (progress_label)
        progress_label->setText(QStringLiteral("Import"));
    CodecStatus status;
    {
        AbortableProgress progress(*this);
        status = read_xyz_cube(path, cube, x, y, z, progress.callback());
    }
    if (!status) {
        // The grid in the project stays as it was.
        if (progress_label)
            progress_label->clear();
        progress_bar.hide();
        abort_requested = false;
        if (status.code() != CodecError::Cancelled)
            show_error(file_failure_text(path, status, language, false));
        return;
    }

    // The snapshots belong to the grid replaced.
    placeDensityGrid(std::move(cube), std::move(x), std::move(y), std::move(z), GridHistory::Clear);
    on_view_cube_triggered();
    progress_bar.hide();
    abort_requested = false;
}

void MainWindow::on_export_XYZDens_triggered()
{
    exportXyz(*this, den_grid, x_calc, y_calc, z_calc,
              BilingualText(English("3D density grid is empty"), Russian("3D грид плотности пуст")).in(language),
              BilingualText(English("Density model has been saved"), Russian("Грид плотности успешно сохранен")).in(language));
}

void MainWindow::on_export_XYZVp_triggered()
{
    exportXyz(*this, Vp_grid, x_vp, y_vp, z_vp,
              BilingualText(English("3D Vp grid is empty"), Russian("3D грид Vp пуст")).in(language),
              BilingualText(English("Vp model has been saved"), Russian("Модель Vp успешно сохранена")).in(language));
}

void MainWindow::on_export_text_table_triggered()
{
    const QString path = interaction()->saveFileName(this, QStringLiteral("Save file"), QString(), QStringLiteral("*.txt"));
    if (path.isEmpty())
        return;
    // The cells at the 3D view's nodes, which are the grid's own.
    CodecStatus status;
    {
        ProgressBarScope progress(&progress_bar);
        progress_bar.setValue(0);
        progress_bar.show();
        status = write_cell_table(path, den_grid, x_norm, y_norm, z_norm, progress.callback());
    }
    if (!status)
        show_error(file_failure_text(path, status, language, true));
}
