// Density-grid undo: at most three snapshots, newest last, no redo. The
// commands that replace the model with another one empty the stack.
#include "app/mainwindow.h"

#include "app/application.h"
#include "app/mainwindowform.h"
#include "common/grid_helpers.h"
#include "views/surf.h"

#include <QAction>

namespace {

constexpr std::size_t max_undo_records = 3;

// An exact copy of a regular grid; a grid without a cell copies as empty.
vector3D copyGrid(const vector3D& source)
{
    if (source.empty() || source[0].empty() || source[0][0].empty())
        return vector3D();
    const std::size_t nz = source.size();
    const std::size_t ny = source[0].size();
    const std::size_t nx = source[0][0].size();
    vector3D copy(nz, vector2D(ny, std::vector<data_type>(nx, data_type(0))));
    for (std::size_t k = 0; k < nz; ++k)
        for (std::size_t i = 0; i < ny && i < source[k].size(); ++i)
            for (std::size_t j = 0; j < nx && j < source[k][i].size(); ++j)
                copy[k][i][j] = source[k][i][j];
    return copy;
}

} // namespace

UndoRecord MainWindow::gridSnapshot() const
{
    UndoRecord record;
    record.type = 1;
    record.grid = copyGrid(den_grid);
    if (!record.grid.empty()) {
        record.x = x_calc;
        record.y = y_calc;
        record.z = z_calc;
    }
    record.minZ = minZ;
    record.maxZ = maxZ;
    record.dz = dz;
    return record;
}

void MainWindow::keepUndoSnapshot(UndoRecord record)
{
    if (undo_stack.size() >= max_undo_records)
        undo_stack.erase(undo_stack.begin(), undo_stack.end() - (max_undo_records - 1));
    undo_stack.push_back(std::move(record));
    note_undo_snapshot();
}

void MainWindow::update_undo(int type)
{
    if (type != 1)
        return;
    keepUndoSnapshot(gridSnapshot());
}

// Puts the newest snapshot back: the grid with the nodes and the vertical
// parameters it was taken with, and nothing else (the layers, the fields and
// the other cubes stay as they are). Opening a project, a new grid, opening
// a density cube and a regrid empty the stack, so a snapshot is always of
// the model open. What derives from the grid follows it as after any other
// command that puts a grid in place (placeDensityGrid).
void MainWindow::on_actionUndo_triggered()
{
    if (undo_stack.empty() || undo_stack.back().type != 1)
        return;
    if (refuseWhileRunning())
        return;
    UndoRecord record = std::move(undo_stack.back());
    undo_stack.pop_back();

    minZ = record.minZ;
    maxZ = record.maxZ;
    dz = record.dz;
    placeDensityGrid(std::move(record.grid), std::move(record.x), std::move(record.y), std::move(record.z),
                     GridHistory::Keep);
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
}
