// What telling a calculated field out of date costs: the check reads the
// whole density grid (a digest of it) at every redraw of the calculated map.
// Side by side on one model: the check alone, one redraw of the calculated
// map (which makes the check), and one forward calculation reusing the
// stored operator; and the frame of an edit of the grid in place, with and
// without the check that the edit changed a cell. Runs the main window on
// the offscreen platform.
#include "../window_support.h"
#include "app/mainwindowform.h"
#include "common/grid_geometry.h"

#include <QAction>

#include <benchmark/benchmark.h>

namespace {

// A window holding an n x n x levels seeded model, its observed field and
// the forward's field and operator.
void giveModel(MainWindow& w, int n, int levels)
{
    const benchsupport::Nodes nodes = benchsupport::model_nodes(n, levels);
    w.language = Language::English;
    w.store_eff = true;
    w.den_grid = benchsupport::seeded_density(n, levels, 7, -0.2f, 0.2f);
    w.x_calc = w.x_norm = nodes.x;
    w.y_calc = w.y_norm = nodes.y;
    w.z_calc = w.z_norm = nodes.z;
    w.calc_height = -10;
    w.observed_field.set_values(field2D(std::size_t(n), std::vector<double>(std::size_t(n), 0.5)));
    w.observed_field.set_geometry(geometry_of_nodes(nodes.x, nodes.y));
    w.on_forward_grid_triggered();
}

void BM_out_of_date_check(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(w.calculatedOutOfDate());
}

void BM_calculated_map_redraw(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        w.plotCalculated();
}

void BM_forward_stored(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        w.on_forward_grid_triggered();
}

// An edit of the grid in place, one cell changed: the frame every such
// command goes through (snapshot, edit, the check that something changed,
// then what follows the grid), beside the frame the commands had before
// (snapshot, edit, what follows the grid, the redraw), on the same window.
void BM_edit_in_place(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        w.editDensityGrid([](vector3D& grid) {
            grid[0][0][0] += 0.001f;
            return true;
        });
}

void BM_edit_in_place_unchecked(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        w.update_undo(1);
        w.den_grid[0][0][0] += 0.001f;
        w.followDensityGrid();
        // The redraw the commands made (showChangedGrid).
        if (w.ui->view_cube->isChecked() || w.ui->view_cube_horizons->isChecked())
            w.show3Dgrid();
        else if (w.ui->view_horizons->isChecked())
            w.showHorizons();
    }
}

// The digest a save, an open and a close take of the whole project, to
// tell whether it differs from its file.
void BM_project_content_key(benchmark::State& state)
{
    MainWindow w;
    giveModel(w, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(w.projectContentKey());
}

}  // namespace

BENCHMARK(BM_project_content_key)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_edit_in_place)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_edit_in_place_unchecked)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_out_of_date_check)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_calculated_map_redraw)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_forward_stored)->Args({128, 50})->Args({256, 100})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchsupport::run_window_benchmarks(argc, argv);
}
