// Whole inversion runs of the main window on a box model of 100 x 100 x 60
// cells, expansion factor 1 (FFT size 512), with the full observed field and
// with a stripe of three blank columns through the middle of it: the grid
// kind, the lateral kind (three layers between two undulating horizons and
// the surface) and the layered kind (the same layers), on 1 and 4 threads.
//
// The stored operator and the slab effects are built once before the timed
// runs and kept (storage on); every timed run starts from a zero model and
// searches its regularization weight again (the cached factor is dropped),
// as the first run on a field does. A run of the grid or lateral kind is
// its weight search, its iterations and the closing forward; one of the
// layered kind its fresh forward, weight search and descent.
//
// Each row times the run with the full field and the run with the stripe in
// turns (so that whatever drifts on the machine falls on both alike) and
// reports the median of each and their ratio. Runs the main window of the
// program's application object on the offscreen platform.
#include "../scripted_interaction.h"
#include "../window_support.h"
#include "engine/inversion.h"
#include "inversion_records.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int N = 100;
constexpr int LEVELS = 60;
constexpr int ITERATIONS = 3;

// A box of 0.3 g/cm3 in a zero background, in the middle third of the
// model's rows and columns and levels 10 to 29.
vector3D box_model()
{
    vector3D m(LEVELS, vector2D(N, std::vector<float>(N, 0.0f)));
    for (int k = 10; k < 30; ++k)
        for (int j = N / 3; j < 2 * N / 3; ++j)
            for (int i = N / 3; i < 2 * N / 3; ++i)
                m[k][j][i] = 0.3f;
    return m;
}

// The model every run starts from.
vector3D zero_model() { return vector3D(LEVELS, vector2D(N, std::vector<float>(N, 0.0f))); }

// Three blank columns through the middle of the field.
node_mask stripe()
{
    node_mask m(N, std::vector<unsigned char>(N, 0));
    for (auto& row : m)
        for (int i = N / 2 - 1; i <= N / 2 + 1; ++i)
            row[i] = 1;
    return m;
}

// The window with the box model, its field as the observed one (the stripe
// blank when `blank`), the surface and two undulating horizons with their
// layer densities, `threads` workers, expansion factor 1.
void give_model(MainWindow& w, int threads)
{
    const benchsupport::Nodes nodes = benchsupport::model_nodes(N, LEVELS);
    benchsupport::set_window_model(w, nodes, threads);
    w.expansion_factor = 1;
    w.den_grid = box_model();
    field2D h1(N, std::vector<double>(N, 0.0)), h2 = h1;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            h1[j][i] = 800 + 150 * std::sin(0.07 * i) * std::cos(0.05 * j);
            h2[j][i] = 1900 + 120 * std::sin(0.04 * j);
        }
    benchsupport::set_layers_and_observed(w, nodes, {h1, h2}, {0.0, 0.0, 0.0});
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// One run of `kind` from a zero model against the box's field; seconds. `unchanged` counts runs
// that left the model as it was (refused or stopped).
double timed_run(MainWindow& w, int kind, const field2D& field, bool blank, int& unchanged)
{
    w.den_grid = zero_model();
    w.alpha_factor = 0;
    w.alpha_key = 0;
    w.observed_field.set_values(field, blank ? stripe() : node_mask());
    QElapsedTimer t;
    t.start();
    if (kind == inversion_record::kind_layered)
        w.start_polygonal_inversion(plain_inversion_record(kind, ITERATIONS));
    else
        w.start_inversion(plain_inversion_record(kind, ITERATIONS));
    const double seconds = double(t.nsecsElapsed()) * 1e-9;
    if (w.den_grid == zero_model())
        ++unchanged;
    return seconds;
}

void BM_inversion_run(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    ScriptedOpen scripted;
    Interaction* previous = setInteraction(&scripted);
    int unchanged = 0;
    {
        auto w = std::make_unique<MainWindow>();
        give_model(*w, threads);
        const field2D field = w->observed_field.unmasked_values();
        // The operator (or the slab effects) built and kept before the timed runs.
        timed_run(*w, kind, field, false, unchanged);
        std::vector<double> full, blanked;
        int runs = 0;
        for (auto _ : state) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool with_blanks = (turn == 0) == (runs % 2 == 0);
                (with_blanks ? blanked : full).push_back(timed_run(*w, kind, field, with_blanks, unchanged));
            }
            ++runs;
        }
        state.counters["full_s"] = median_of(full);
        state.counters["stripe_s"] = median_of(blanked);
        state.counters["stripe_over_full"] = median_of(full) > 0 ? median_of(blanked) / median_of(full) : 0.0;
    }
    setInteraction(previous);
    if (scripted.notes != 0)
        state.SkipWithError("a message box was shown");
    else if (unchanged != 0)
        state.SkipWithError("a run left the model as it was");
}

}  // namespace

BENCHMARK(BM_inversion_run)
    ->Name("inversion_run_box_100x100x60_expansion_1")
    ->ArgNames({"kind", "threads"})
    ->Args({inversion_record::kind_grid, 1})
    ->Args({inversion_record::kind_grid, 4})
    ->Args({inversion_record::kind_lateral, 1})
    ->Args({inversion_record::kind_lateral, 4})
    ->Args({inversion_record::kind_layered, 1})
    ->Args({inversion_record::kind_layered, 4})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv)
{
    return benchsupport::run_window_benchmarks(argc, argv);
}
