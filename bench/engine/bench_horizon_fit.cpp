// Horizon fitting on the main window, offscreen: a two-layer model of
// n x n columns and `levels` levels whose horizon starts flat at 600 m while
// the observed field is that of a dome rising 150 m from it; a fit of two
// passes at 1 and 4 threads. Every timed fit starts from the same flat
// surface and grid, with the stored operator of the model held (built
// before the timing by a forward) or dropped (the fit builds it); the
// window hidden, and shown (the rows _shown).
#include "../window_support.h"
#include "common/grid_geometry.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMap>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Depth of the dome at column i, row j: 600 m at the rim, 450 m at the apex.
double dome_depth(int n, int i, int j)
{
    const double c = (n - 1) / 2.0;
    const double r2 = ((i - c) * (i - c) + (j - c) * (j - c)) / (0.09 * n * n);
    return 600.0 - 150.0 * std::exp(-r2);
}

// Density 2.0 above the horizon and 2.6 below it, level by level.
vector3D two_layer_grid(const std::vector<double>& z, const field2D& horizon)
{
    const std::size_t ny = horizon.size(), nx = horizon.front().size();
    vector3D den(z.size(), vector2D(ny, std::vector<float>(nx)));
    for (std::size_t k = 0; k < z.size(); ++k)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i)
                den[k][j][i] = z[k] < horizon[j][i] ? 2.0f : 2.6f;
    return den;
}

// FNV-1a over the bytes of the fitted horizon and the grid, shown as a
// counter (its upper 52 bits) so that two builds can be told to give the
// same bits.
template <typename Rows>
void hash_rows(std::uint64_t& h, const Rows& rows)
{
    for (const auto& row : rows) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.data());
        for (std::size_t b = 0; b < row.size() * sizeof(row[0]); ++b)
            h = (h ^ bytes[b]) * 1099511628211ULL;
    }
}

// The fit timed in a window hidden or shown (`shown`: the calculated map
// is then drawn between passes, as the user sees it; offscreen there is no
// 3D view).
void fit_horizon(benchmark::State& state, bool shown)
{
    const int n = int(state.range(0)), levels = int(state.range(1));
    const benchsupport::Nodes nodes = benchsupport::model_nodes(n, levels);
    MainWindow w;
    benchsupport::set_window_model(w, nodes, int(state.range(2)));
    if (shown) {
        w.show();
        QCoreApplication::processEvents();
    }

    field2D dome(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            dome[j][i] = dome_depth(n, i, j);
    const field2D flat(std::size_t(n), std::vector<double>(std::size_t(n), 600.0));
    const field2D top(std::size_t(n), std::vector<double>(std::size_t(n), 0.0));

    // The observed field: the forward of the dome's model.
    w.den_grid = two_layer_grid(nodes.z, dome);
    w.on_forward_grid_triggered();
    w.observed_field.set_values(w.Vz_calculated);
    w.observed_field.set_geometry(geometry_of_nodes(nodes.x, nodes.y));
    w.horizons.set_geometry(w.observed_field.geometry());
    w.densities = {2.0, 2.6};
    w.fixed.assign(2, false);
    w.layers_names.assign(2, QString());

    HorizonStack start{top, flat};
    start.set_geometry(w.observed_field.geometry());
    const vector3D start_grid = two_layer_grid(nodes.z, flat);
    QMap<QString, double> params;
    params.insert(QStringLiteral("Niter"), 2);
    params.insert(QStringLiteral("layer"), 1);
    params.insert(QStringLiteral("stepScale"), 1);
    for (auto _ : state) {
        state.PauseTiming();
        w.horizons = start;
        w.den_grid = start_grid;
        if (state.range(3) == 0)
            w.effects.clear();
        state.ResumeTiming();
        w.fitHorizon(params);
    }
    std::uint64_t h = 1469598103934665603ULL;
    hash_rows(h, w.horizons.unmasked(1));
    for (const auto& level : w.den_grid)
        hash_rows(h, level);
    state.counters["result"] = double(h >> 12);
}

void BM_horizon_fit(benchmark::State& state)
{
    fit_horizon(state, false);
}

void BM_horizon_fit_shown(benchmark::State& state)
{
    fit_horizon(state, true);
}

}  // namespace

// n, levels, threads, operator held (1) or dropped (0)
BENCHMARK(BM_horizon_fit)
    ->Args({400, 40, 1, 0})
    ->Args({400, 40, 4, 0})
    ->Args({400, 40, 1, 1})
    ->Args({400, 40, 4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same in a shown window, the operator built by the fit.
BENCHMARK(BM_horizon_fit_shown)
    ->Args({400, 40, 1, 0})
    ->Args({400, 40, 4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return benchsupport::run_window_benchmarks(argc, argv);
}
