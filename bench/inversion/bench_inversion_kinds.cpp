// The lateral and layered inversion kinds on a field with blank nodes (1 %
// and 10 % of the field's nodes, seeded) and without.
//
// Lateral kind: one iteration on the 256 x 256 x 100 model of
// inversion_problem.h with three layers (the surface and two undulating
// horizons): its 20 gradient steps, the model brought back to the space
// domain, the lateral means of its layers, the model's half spectra again
// and the calculated field, on 1 and 4 threads. The stored operator is
// built beforehand and the weight factor preset, as in bench_inversion; the
// node-wise layers are found before the timed iterations, as a run finds
// them at its first.
//
// Layered kind: its weight search and one iteration (500 descent steps) on
// a 256 x 256 x 40 model with three layers, the slab effects built
// beforehand: the blank nodes of the field, the residual and the effects
// filled with their data means, the search of the descent weights and the
// descent on the normal equations, as the layered run makes them. That part
// runs on one thread.
//
// Each row times the kind with the blanks and without in turns (so that
// whatever drifts on the machine falls on both alike) and reports the
// median of each and their ratio.
#include "inversion_problem.h"

#include "editing/layers.h"
#include "engine/inversion_constraints.h"
#include "engine/layered_inversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using inversionbench::blank_and_plain;
using inversionbench::blank_nodes;
using inversionbench::IterationInputs;
using inversionbench::median_of;
using inversionbench::Problem;
using inversionbench::problem;
using inversionbench::padded_blank_nodes;
using inversionbench::seconds_since;

namespace {

// ---------------------------------------------------------------------------
// Lateral kind

// The surface and two undulating horizons over the model's nodes.
HorizonStack lateral_horizons()
{
    const int n = inversionbench::N;
    field2D h0(n, std::vector<double>(n, 0.0)), h1 = h0, h2 = h0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            h1[j][i] = 1500 + 300 * std::sin(0.05 * i) * std::cos(0.04 * j);
            h2[j][i] = 3200 + 200 * std::sin(0.03 * j);
        }
    return HorizonStack{h0, h1, h2};
}

// One lateral iteration from the model's start, with `blank` (padded) as
// the field's blank nodes; seconds.
double lateral_iteration(Problem& p, const HorizonStack& horizons, int threads, const node_mask& blank,
                         constraints::LateralMeansWork& lateral)
{
    const ForwardGeometry& g = p.g;
    IterationInputs in(p, threads, blank);
    constraints::ModelWindow window;
    window.nx = g.nx;
    window.ny = g.ny;
    window.px = g.px;
    window.py = g.py;
    const std::vector<bool> fixed(horizons.size(), false);
    const auto start = std::chrono::steady_clock::now();
    run_inversion_iteration(RunControl(), p.effects, in.model_re, in.model_im, in.observed_re, in.observed_im,
                            p.weights, in.work_re, in.work_im, threads, 0, 1, &in.blanks);
    model_from_half_spectra(in.model_re, in.model_im, g.Mx, threads, true);
    constraints::apply_lateral_means(in.model_re, in.model_im, window, p.den, horizons, fixed, p.z[0], p.z[1] - p.z[0],
                                     false, lateral, {}, threads);
    model_to_half_spectra(in.model_re, in.model_im, threads);
    predicted_field(p.effects, in.model_re, in.model_im, in.work_re, in.work_im, threads);
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(in.work_re[0][0]);
    return s;
}

void BM_lateral_iteration(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    Problem& p = problem();
    const HorizonStack horizons = lateral_horizons();
    const node_mask blank = padded_blank_nodes(p, percent);
    // The node-wise layers found once, as a run finds them at its first
    // iteration.
    constraints::LateralMeansWork lateral;
    lateral_iteration(p, horizons, threads, node_mask(), lateral);
    blank_and_plain(state, [&](bool with_blanks) {
        return lateral_iteration(p, horizons, threads, with_blanks ? blank : node_mask(), lateral);
    });
}

// ---------------------------------------------------------------------------
// Layered kind

constexpr int LAYERED_N = 256;
constexpr int LAYERED_LEVELS = 40;

struct LayeredProblem
{
    std::vector<field2D> effects;
    field2D observed, residual;
};

LayeredProblem& layered_problem()
{
    static LayeredProblem p = [] {
        LayeredProblem r;
        const benchsupport::Nodes n = benchsupport::model_nodes(LAYERED_N, LAYERED_LEVELS);
        std::vector<double> z = n.z;
        ForwardGeometry g;
        forward_geometry(LAYERED_N, LAYERED_N, LAYERED_LEVELS, n.x, n.y, z, -10.0, 0.0, g);
        field2D top(LAYERED_N, std::vector<double>(LAYERED_N, 0.0)), h1 = top, h2 = top;
        for (int j = 0; j < LAYERED_N; ++j)
            for (int i = 0; i < LAYERED_N; ++i) {
                h1[j][i] = 500 + 200 * std::sin(i / 20.0) * std::cos(j / 30.0);
                h2[j][i] = 1200 + 150 * std::sin(j / 25.0);
            }
        const HorizonStack horizons{top, h1, h2};
        compute_layer_effects(g, horizons, layers::last_layer_bottom(layers::LastBottom::Extended, z), r.effects,
                              2);
        r.observed = r.residual = top;
        for (int j = 0; j < LAYERED_N; ++j)
            for (int i = 0; i < LAYERED_N; ++i) {
                r.observed[j][i] = 0.2 * r.effects[1][j][i] - 0.1 * r.effects[2][j][i] + 0.01 * i;
                r.residual[j][i] = 0.1 * r.effects[1][j][i] - 0.05 * r.effects[2][j][i];
            }
        return r;
    }();
    return p;
}

// The layered run's weight search and one iteration of descent with
// `blanks` as the field's blank nodes; seconds. The search's descent steps
// are counted into `search_steps`.
double layered_fit(LayeredProblem& p, const node_mask& blanks, long long& search_steps)
{
    const auto start = std::chrono::steady_clock::now();
    const std::size_t layers = p.effects.size();
    std::vector<double> d(layers, 0.0), alpha(layers, 1e-10);
    LayerFitInputs fit = layer_fit_inputs(p.observed, p.residual, p.effects, blanks);
    std::vector<field2D>& fit_effects = fit.effects(p.effects);
    search_steps = 0;
    fit_alpha_losses(d, fit.search_field, fit_effects, alpha, [&search_steps] { ++search_steps; });
    const LayerNormalEquations eq = layer_normal_equations(fit.residual, fit_effects);
    layer_descent(d, eq, alpha, 500);
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(d.data());
    return s;
}

void BM_layered_fit(benchmark::State& state)
{
    const int percent = static_cast<int>(state.range(0));
    LayeredProblem& p = layered_problem();
    const node_mask blanks = blank_nodes(percent, LAYERED_N);
    long long steps[2] = {0, 0};
    blank_and_plain(state, [&](bool with_blanks) {
        return layered_fit(p, with_blanks ? blanks : node_mask(), steps[with_blanks ? 1 : 0]);
    });
    // The search takes as many trials on both fields when these agree.
    state.counters["plain_search_steps"] = double(steps[0]);
    state.counters["blank_search_steps"] = double(steps[1]);
}

} // namespace

BENCHMARK(BM_lateral_iteration)
    ->Name("lateral_iteration_blank_and_plain_256x256x100")
    ->Apply(inversionbench::blank_share_rows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

BENCHMARK(BM_layered_fit)
    ->Name("layered_fit_and_iteration_blank_and_plain_256x256x40")
    ->ArgNames({"blank_percent"})
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(41);

BENCHMARK_MAIN();
