#pragma once
// Shared pieces of the benchmarks that drive a main window: a seeded model's
// nodes put into a window as the forward and the runs read them, and the
// main of a benchmark run offscreen under the program's application object.
#include "bench_support.h"

#include "app/application.h"
#include "app/mainwindow.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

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
