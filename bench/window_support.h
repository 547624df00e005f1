#pragma once
// Shared pieces of the benchmarks that drive a main window: a seeded model's
// nodes put into a window as the forward and the runs read them, layers
// over it with their field as the observed one, and the main of a benchmark
// run offscreen under the program's application object.
#include "bench_support.h"

#include "app/application.h"
#include "app/mainwindow.h"
#include "common/grid_geometry.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace benchsupport {

// The grid's nodes and vertical parameters from `nodes` (the 3D view's
// nodes the same), English texts, the calculation 10 m above zero depth,
// no expansion, stored operators, no inversion log, `threads` workers.
inline void set_window_model(MainWindow& w, const Nodes& nodes, int threads)
{
    w.language = Language::English;
    w.x_calc = w.x_norm = nodes.x;
    w.y_calc = w.y_norm = nodes.y;
    w.z_calc = w.z_norm = nodes.z;
    w.minZ = nodes.z.front();
    w.maxZ = nodes.z.back();
    w.dz = nodes.z[1] - nodes.z[0];
    w.calc_height = -10;
    w.expansion_factor = 0;
    w.store_eff = true;
    w.save_log = false;
    w.thread_count = threads;
}

// The grid's layers: the surface at zero depth over the horizons `below`
// (maps of depths on the nodes of `nodes`), the layers' densities, none
// fixed or named; the model's field calculated and taken as the observed
// field, raised by `shift` and tilted by `tilt` a column, on the nodes'
// geometry.
inline void set_layers_and_observed(MainWindow& w, const Nodes& nodes, const std::vector<field2D>& below,
                                    const std::vector<double>& densities, double shift = 0, double tilt = 0)
{
    const std::size_t rows = nodes.y.size(), columns = nodes.x.size();
    std::vector<field2D> depths{field2D(rows, std::vector<double>(columns, 0.0))};
    depths.insert(depths.end(), below.begin(), below.end());
    w.horizons = HorizonStack(std::move(depths));
    const std::vector<double> geometry = geometry_of_nodes(nodes.x, nodes.y);
    w.horizons.set_geometry(geometry);
    w.densities = densities;
    w.fixed.assign(densities.size(), false);
    w.layers_names.assign(densities.size(), QString());
    w.on_forward_grid_triggered();
    w.observed_field.set_values(w.Vz_calculated);
    if (shift != 0 || tilt != 0)
        for (std::size_t j = 0; j < rows; ++j)
            for (std::size_t i = 0; i < columns; ++i)
                w.observed_field.set_value(j, i, w.observed_field.unmasked_values()[j][i] + shift + tilt * double(i));
    w.observed_field.set_geometry(geometry);
}

// Runs the registered benchmarks under the program's application object,
// offscreen unless QT_QPA_PLATFORM names a platform.
inline int run_window_benchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
