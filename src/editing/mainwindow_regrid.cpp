// Regridding of the main window's 2D data: one grid onto another lattice,
// and the horizons onto the density grid's nodes.
#include "app/mainwindow.h"
#include "editing/layers.h"

#include "common/grid_helpers.h"
#include "editing/regrid.h"
#include "formats/progress_bar_scope.h"

#include <QDebug>

void MainWindow::regrid2Dgrid(std::vector<std::vector<double>>& init_grid, std::vector<double>& old_params,
                              std::vector<double>& new_params)
{
    if (init_grid.empty())
        return;
    field2D out;
    bool done = false;
    {
        // The bar repaints after each row; user input waits, so nothing can
        // replace the grid while it is resampled.
        ProgressBarScope progress(&progress_bar);
        const CodecProgress step = progress.callback();
        done = regrid::regrid_2d(init_grid, old_params, new_params, out, [&step](int percent) { step(percent); });
    }
    if (done)
        init_grid = std::move(out);
    else
        qDebug() << "regrid2Dgrid: unusable grid or lattice, grid kept";
}

void MainWindow::regridBlankMask(node_mask& mask, const std::vector<double>& old_params,
                                 const std::vector<double>& new_params)
{
    if (mask.empty() || mask.front().empty())
        return;
    // Resampled as the values are: a new node is blank when any blank node
    // takes part in its value.
    field2D marks(mask.size(), std::vector<double>(mask.front().size(), 0.0));
    for (std::size_t i = 0; i < mask.size(); ++i)
        for (std::size_t j = 0; j < mask[i].size() && j < marks[i].size(); ++j)
            marks[i][j] = mask[i][j] ? 1.0 : 0.0;
    field2D out;
    if (!regrid::regrid_2d(marks, old_params, new_params, out))
        return;
    node_mask resampled(out.size());
    bool any = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        resampled[i].assign(out[i].size(), 0);
        for (std::size_t j = 0; j < out[i].size(); ++j)
            if (out[i][j] > 1e-9) {
                resampled[i][j] = 1;
                any = true;
            }
    }
    if (any)
        mask = std::move(resampled);
    else
        node_mask().swap(mask);
}

void MainWindow::takeRegriddedHorizons(std::vector<field2D> regridded, const std::vector<double>& lattice)
{
    std::vector<node_mask> masks = horizons.all_blanks();
    for (node_mask& mask : masks)
        regridBlankMask(mask, horizons.geometry(), lattice);
    horizons = HorizonStack(std::move(regridded), lattice, std::move(masks));
    // A new blank node holds the depth 0 the blank question names, not a mix
    // of a blank's 0 and its neighbours' depths.
    for (std::size_t h = 0; h < horizons.size(); ++h) {
        const node_mask mask = horizons.blanks(h);
        horizons.edit_depths(h, [&mask](field2D& depths) { layers::hold_blanks_at_zero(depths, mask); });
    }
}

void MainWindow::regridHorizonsToGrid()
{
    if (horizons.empty() || den_grid.empty())
        return;
    std::vector<double> lattice = regrid::cube_lattice(den_grid, x_calc, y_calc);
    if (lattice.empty() || horizons.geometry().size() < 6)
        return;
    std::vector<field2D> regridded = horizons.unmasked_depths();  // blank nodes regridded apart
    for (field2D& horizon : regridded) {
        std::vector<double> from = horizons.geometry();
        regrid2Dgrid(horizon, from, lattice);
    }
    takeRegriddedHorizons(std::move(regridded), lattice);
    // The slab effects of the horizons as they were go by their key.
    dropStaleOperators();
}
