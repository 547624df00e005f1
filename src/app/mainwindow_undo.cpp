// Density-grid undo: at most three snapshots, newest last, no redo. The
// commands that replace the model with another one empty the stack. A
// snapshot of an edit that moves a horizon carries that horizon too.
#include "app/mainwindow.h"

#include "app/application.h"
#include "app/mainwindowform.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "engine/parallel.h"
#include "views/surf.h"

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cstring>

#include <xxhash.h>

namespace {

constexpr std::size_t max_undo_records = 3;

// An exact copy of a regular grid; a grid without a cell copies as empty.
vector3D copyGrid(const vector3D& source)
{
    if (source.empty() || source[0].empty() || source[0][0].empty())
        return vector3D();
    if (cube_is_regular(source))
        return source;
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

// Whether `a` and `b` are regular grids of the same levels, rows and
// columns, each with a cell.
bool sameRegularShape(const vector3D& a, const vector3D& b)
{
    return !a.empty() && !a[0].empty() && !a[0][0].empty() && a.size() == b.size() && b[0].size() == a[0].size()
           && b[0][0].size() == a[0][0].size() && cube_is_regular(a) && cube_is_regular(b);
}

// A digest of a horizon's depths, row by row (the row lengths included).
quint64 horizonDigest(const field2D& depths)
{
    XXH64_hash_t h = depths.size();
    for (const auto& row : depths)
        h = XXH3_64bits_withSeed(row.data(), row.size() * sizeof(double), h ^ row.size());
    return h;
}

// A snapshot of the window's grid without its cells: the nodes (when the
// grid has a cell), the vertical parameters and horizon n (none when n is
// not one of the horizons).
UndoRecord recordWithoutCells(const MainWindow& w, int n)
{
    UndoRecord record;
    record.type = 1;
    const vector3D& g = w.den_grid;
    if (!g.empty() && !g[0].empty() && !g[0][0].empty()) {
        record.x = w.x_calc;
        record.y = w.y_calc;
        record.z = w.z_calc;
    }
    record.minZ = w.minZ;
    record.maxZ = w.maxZ;
    record.dz = w.dz;
    if (n < 0 || static_cast<std::size_t>(n) >= w.horizons.size())
        return record;
    const std::size_t i = static_cast<std::size_t>(n);
    HorizonUndo h;
    h.index = n;
    h.depths = w.horizons.unmasked(i);
    h.blank_mask = w.horizons.blanks(i);
    record.horizon = std::move(h);
    return record;
}

} // namespace

UndoRecord MainWindow::gridAndHorizonSnapshot(int n) const
{
    UndoRecord record = recordWithoutCells(*this, n);
    record.grid = copyGrid(den_grid);
    return record;
}

UndoRecord MainWindow::gridSnapshot() const
{
    return gridAndHorizonSnapshot(-1);
}

UndoRecord MainWindow::gridAndHorizonSnapshotToKeep(int n)
{
    // The rest first: a failure there leaves the history as it was.
    UndoRecord record = recordWithoutCells(*this, n);
    if (undo_stack.size() < max_undo_records || !sameRegularShape(den_grid, undo_stack.front().grid)) {
        record.grid = copyGrid(den_grid);
        return record;
    }
    // The oldest snapshot, which keeping this one drops, gives its cells:
    // the copy fills memory in use instead of new memory, allocates nothing,
    // and runs level by level on the run's threads.
    record.grid = std::move(undo_stack.front().grid);
    undo_stack.erase(undo_stack.begin());
    vector3D& cells = record.grid;
    run_split(den_grid.size(), thread_count, [this, &cells](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            for (std::size_t j = 0; j < den_grid[k].size(); ++j)
                std::copy(den_grid[k][j].begin(), den_grid[k][j].end(), cells[k][j].begin());
    });
    return record;
}

void MainWindow::keepUndoSnapshot(UndoRecord record)
{
    // The horizon as the edit left it, told from one changed later by a
    // command that keeps no snapshot (the layers list, another open).
    if (record.horizon && static_cast<std::size_t>(record.horizon->index) < horizons.size())
        record.horizon->left = horizonDigest(horizons.unmasked(static_cast<std::size_t>(record.horizon->index)));
    if (undo_stack.size() >= max_undo_records)
        undo_stack.erase(undo_stack.begin(), undo_stack.end() - (max_undo_records - 1));
    undo_stack.push_back(std::move(record));
    note_undo_snapshot();
}

void MainWindow::keepUndoSnapshotIfChanged(UndoRecord record)
{
    bool same = record.grid.size() == den_grid.size() && record.x == x_calc && record.y == y_calc
                && record.z == z_calc;
    for (std::size_t k = 0; same && k < den_grid.size(); ++k) {
        same = record.grid[k].size() == den_grid[k].size();
        for (std::size_t j = 0; same && j < den_grid[k].size(); ++j) {
            const auto& a = record.grid[k][j];
            const auto& b = den_grid[k][j];
            same = a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
        }
    }
    if (!same)
        keepUndoSnapshot(std::move(record));
}

void MainWindow::update_undo(int type)
{
    if (type != 1)
        return;
    keepUndoSnapshot(gridSnapshot());
}

// Puts the newest snapshot back: the grid with the nodes and the vertical
// parameters it was taken with, and the horizon it carries, and nothing else
// (the other layers, the fields and the other cubes stay as they are).
// Opening a project, a new grid, opening a density cube and a regrid empty
// the stack, so a snapshot is always of the model open. What derives from
// the grid follows it as after any other command that puts a grid in place
// (placeDensityGrid). A horizon changed since the edit by a command that
// keeps no snapshot (the layers list, horizons opened) stays as it is, and
// the status line says so.
void MainWindow::on_actionUndo_triggered()
{
    // A run holds the grid (and keeps its snapshot until it ends): refused
    // whatever the history holds.
    if (refuseWhileRunning())
        return;
    if (undo_stack.empty() || undo_stack.back().type != 1)
        return;
    UndoRecord record = std::move(undo_stack.back());
    undo_stack.pop_back();

    const bool horizon_restored = record.horizon && restoreHorizon(*record.horizon);
    minZ = record.minZ;
    maxZ = record.maxZ;
    dz = record.dz;
    placeDensityGrid(std::move(record.grid), std::move(record.x), std::move(record.y), std::move(record.z),
                     GridHistory::Keep);
    if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
        show3Dgrid();
    if (horizon_restored) {
        // The slab effects of the surface undone go by their key.
        dropStaleOperators();
        if (ui->view_horizons->isChecked())
            showHorizons();
    } else if (record.horizon) {
        append_status_note(progress_label,
                           BilingualText(Russian("Горизонт изменен после снимка и оставлен как есть; восстановлен 3D грид"),
                                         English("The horizon changed after the snapshot and is left as it is; the "
                                                 "3D grid is restored")).in(language));
    }
}

bool MainWindow::restoreHorizon(HorizonUndo& h)
{
    const std::size_t i = static_cast<std::size_t>(h.index);
    if (h.index < 0 || i >= horizons.size() || horizonDigest(horizons.unmasked(i)) != h.left)
        return false;
    horizons.set(i, std::move(h.depths), std::move(h.blank_mask));
    return true;
}
