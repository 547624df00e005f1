// File menu commands that move single cubes between the project and files:
// open the density grid, the regularizer, the Vp or the Vs cube; save the
// density grid, the Vp cube or the regularizer. The format is told by the
// suffix of the chosen name: "3dgrd" for the own cube file, "sgy" or "segy"
// for SEG-Y.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/regularizer.h"
#include "formats/file_commands.h"
#include "formats/progress_bar_scope.h"
#include "formats/segy.h"
#include "views/crop_rules.h"
#include "views/surf.h"
#include "common/path_text.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <cmath>
#include <functional>
#include <limits>

namespace {

struct CubeRead {
    vector3D cube;
    std::vector<double> x, y, z;
    long long non_finite = 0;  // cells read that hold no finite number
    QStringList notes;         // a SEG-Y file's rows or columns read in reverse, its survey turned
};

// Adds the read's notes to the status line (after the size the view has put
// there).
void showReadNotes(MainWindow& w, const CubeRead& read)
{
    append_status_note(w.progress_label, non_finite_read_text(read.non_finite, w.language));
    for (const QString& note : read.notes)
        append_status_note(w.progress_label, note);
}

enum class ReadResult { Read, Failed, UnknownSuffix };

// A SEG-Y cube that needs more memory than is available asks the memory
// question before the file is read; one beyond all the memory is refused.
CodecMemoryCheck segyMemoryCheck(MainWindow& w)
{
    return [&w](double need_bytes) { return w.check_memory_need(need_bytes, MemoryRun::GridCommand); };
}

// Reads a cube by the suffix of its name into `out`. Every failure is
// reported; nothing of the project changes.
ReadResult readCube(MainWindow& w, const QString& path, CubeRead& out)
{
    // The read names itself while its bar runs; the line's text comes back
    // after it (the command then shows the new size).
    StatusTextKeeper status_text(w.progress_label);
    w.segy_turn_agreement.forget_unless(path);
    if (w.progress_label)
        w.progress_label->setText(BilingualText(Russian("Чтение файла %1"), English("Reading file %1")).in(w.language)
                                      .arg(QFileInfo(path).fileName()));
    switch (cube_file_kind(path)) {
    case CubeFileKind::OwnCube:
        if (!w.import3Dgrid(path, out.cube, out.x, out.y, out.z))
            return ReadResult::Failed;  // reported by import3Dgrid
        break;
    case CubeFileKind::SegY:
        if (!w.readSegyCube(path, out.cube, out.x, out.y, out.z, out.notes))
            return ReadResult::Failed;  // told, or answered No
        break;
    case CubeFileKind::Unknown:
        w.show_error(unknown_suffix_text(path, cube_file_suffixes(), w.language));
        return ReadResult::UnknownSuffix;
    }
    const bool whole = cube_is_regular(out.cube) && out.x.size() == out.cube.front().front().size() &&
                       out.y.size() == out.cube.front().size() && out.z.size() == out.cube.size();
    if (!whole) {
        w.show_error(BilingualText(Russian("Файл \"%1\" не содержит 3D грида"),
                                   English("File \"%1\" holds no 3D grid")).in(w.language)
                         .arg(shown_path(path)));
        return ReadResult::Failed;
    }
    out.non_finite = non_finite_cells(out.cube).count;
    return ReadResult::Read;
}

}  // namespace

bool MainWindow::readSegyCube(const QString& path, vector3D& cube, std::vector<double>& x, std::vector<double>& y,
                              std::vector<double>& z, QStringList& notes)
{
    segy_turn_agreement.forget_unless(path);
    const SegyTurnCheck turn = [this, &path](const segy_placement& placement) {
        if (segy_turn_agreement.holds(path, placement))
            return true;
        const QMessageBox::StandardButton answer =
            interaction()->question(QStringLiteral("Tolmera3D"), segy_turn_question(path, placement, language),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
        if (answer != QMessageBox::Yes)
            return false;
        segy_turn_agreement.agree(path, placement);
        return true;
    };
    CodecStatus status;
    segy_placement placement;
    {
        ProgressBarScope progress(&progress_bar);
        status = read_segy_cube(path, cube, x, y, z, progress.callback(), &placement, segyMemoryCheck(*this),
                                thread_count, turn);
    }
    if (!status) {
        // Stopped by the user, refused by the memory question (which has
        // said why) or by the turn question.
        if (status.code() != CodecError::Cancelled)
            show_error(file_failure_text(path, status, language, false));
        return false;
    }
    notes.clear();
    for (const QString& note : {segy_reversal_text(placement, language), segy_turn_note(placement, language)})
        if (!note.isEmpty())
            notes << note;
    return true;
}

namespace {

// Writes a cube by the suffix of the chosen name; false after a message
// naming the file. A failed write leaves any earlier file in place.
bool writeCube(MainWindow& w, const QString& path, const vector3D& cube, const std::vector<double>& x,
               const std::vector<double>& y, const std::vector<double>& z)
{
    switch (cube_file_kind(path)) {
    case CubeFileKind::OwnCube:
        return w.export3Dgrid(path, cube, x, y, z);  // reports its own failure
    case CubeFileKind::SegY: {
        CodecStatus status;
        {
            ProgressBarScope progress(&w.progress_bar);
            status = write_segy_cube(path, cube, x, y, z, progress.callback());
        }
        if (!status)
            w.show_error(file_failure_text(path, status, w.language, true));
        return bool(status);
    }
    case CubeFileKind::Unknown:
        break;
    }
    w.show_error(BilingualText(Russian("Файл не сохранен: выберите имя с расширением 3Dgrd, sgy или segy (%1)"),
                               English("Nothing saved: choose a name with the suffix 3Dgrd, sgy or segy (%1)")).in(w.language)
                     .arg(shown_path(path)));
    return false;
}

QString openCaption() { return QStringLiteral("Open file"); }
QString saveCaption() { return QStringLiteral("Save file"); }

}  // namespace

void MainWindow::on_open3Dgrd_triggered()
{
    if (refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(this, openCaption(), QString(), cube_file_filter());
    if (path.isEmpty())
        return;
    CubeRead read;
    if (readCube(*this, path, read) != ReadResult::Read)
        return;

    // The snapshots belong to the grid replaced.
    placeDensityGrid(std::move(read.cube), std::move(read.x), std::move(read.y), std::move(read.z),
                     GridHistory::Clear);
    if (progress_label)
        progress_label->setText(QString("(Nx, Ny, Nz) = (%1, %2, %3)")
                                    .arg(den_grid.front().front().size())
                                    .arg(den_grid.front().size())
                                    .arg(den_grid.size()));
    if (!horizons.empty())
        regridHorizonsToGrid();

    ui->view_dens->setChecked(true);
    on_view_dens_triggered();
    progress_bar.hide();
    showReadNotes(*this, read);
}

void MainWindow::on_open_regularizer_triggered()
{
    if (refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(this, openCaption(), QString(), cube_file_filter());
    if (path.isEmpty())
        return;
    CubeRead read;
    if (readCube(*this, path, read) != ReadResult::Read)
        return;
    regularizer_read = read.cube;
    regularizer = std::move(read.cube);
    x_reg = std::move(read.x);
    y_reg = std::move(read.y);
    z_reg = std::move(read.z);
    crop_borders = crop::whole_cube(regularizer);
    // The values just read are the raw regularizer.
    regularizer_scale = 1;
    regularizer_offsets.clear();
    recalcRegularizer();
    on_view_reg_triggered();
    showReadNotes(*this, read);
}

// Open Vp and open Vs differ only in the cube they fill and show.
static void openVelocityCube(MainWindow& w, vector3D& cube, std::vector<double>& x, std::vector<double>& y,
                             std::vector<double>& z, QAction* view, void (MainWindow::*show)())
{
    if (w.refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(&w, openCaption(), QString(), cube_file_filter());
    if (path.isEmpty())
        return;
    CubeRead read;
    switch (readCube(w, path, read)) {
    case ReadResult::Read:
        cube = std::move(read.cube);
        x = std::move(read.x);
        y = std::move(read.y);
        z = std::move(read.z);
        break;
    case ReadResult::Failed:
        return;
    case ReadResult::UnknownSuffix:
        if (cube.empty())
            return;  // nothing to show again: the message said enough
        break;       // the cube already loaded is shown again
    }
    w.crop_borders = crop::whole_cube(cube);
    view->setChecked(true);
    (w.*show)();
    showReadNotes(w, read);
}

void MainWindow::on_open_vel_vp_triggered()
{
    openVelocityCube(*this, Vp_grid, x_vp, y_vp, z_vp, ui->view_Vp, &MainWindow::on_view_Vp_triggered);
}

void MainWindow::on_open_vel_vs_triggered()
{
    openVelocityCube(*this, Vs_grid, x_vs, y_vs, z_vs, ui->view_Vs, &MainWindow::on_view_Vs_triggered);
}

// The frame of the cube save commands: a message when there is nothing to
// save, else the name asked, `write` to it, the progress bar hidden and
// `saved_text` shown when the file was written.
static void saveCubeCommand(MainWindow& w, bool empty, const QString& empty_text, const QString& saved_text,
                            const std::function<bool(const QString&)>& write)
{
    if (empty) {
        w.show_error(empty_text);
        return;
    }
    const QString path = interaction()->saveFileName(&w, saveCaption(), QString(), cube_file_filter());
    if (path.isEmpty())
        return;
    const bool saved = write(path);
    w.progress_bar.hide();
    if (saved)
        w.show_message(saved_text);
}

void MainWindow::on_save3Dgrid_triggered()
{
    saveCubeCommand(*this, den_grid.empty(), BilingualText(Russian("3D грид плотности пуст"),
                                                           English("3D density grid is empty")).in(language),
                    BilingualText(Russian("Грид плотности успешно сохранен"),
                                  English("Density model has been saved")).in(language),
                    [this](const QString& path) { return writeCube(*this, path, den_grid, x_calc, y_calc, z_calc); });
}

void MainWindow::on_save_3D_vel_grid_triggered()
{
    saveCubeCommand(*this, Vp_grid.empty(), BilingualText(Russian("3D грид Vp пуст"),
                                                          English("3D Vp grid is empty")).in(language),
                    BilingualText(Russian("Модель Vp успешно сохранена"),
                                  English("Vp model has been saved")).in(language),
                    [this](const QString& path) { return writeCube(*this, path, Vp_grid, x_vp, y_vp, z_vp); });
}

void MainWindow::on_save_regularizer_triggered()
{
    saveCubeCommand(*this, regularizer.empty(),
                    BilingualText(Russian("Регуляризатор не загружен в проект"),
                                  English("Regularizer is empty")).in(language),
                    BilingualText(Russian("Регуляризатор успешно сохранен"),
                                  English("Regularizer has been saved")).in(language),
                    [this](const QString& path) {
                        // The file holds the regularizer in the units it was
                        // read in; the normalised grid in memory stays
                        // exactly as it is.
                        const vector3D raw = regularizers::regularizer_for_file(regularizer, regularizer_offsets,
                                                                                regularizer_scale, regularizer_read);
                        return writeCube(*this, path, raw, x_reg, y_reg, z_reg);
                    });
}
