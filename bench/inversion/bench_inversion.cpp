// One iteration of the 3D density inversion on a seeded 256 x 256 x 100
// model, expansion factor 0 (FFT size 256): the stored effects are built once
// beforehand and the regularization-weight factor is preset, so the timed
// part is the iteration itself: its 20 gradient steps in the wavenumber
// domain and the calculated field of the new model (which the steps' last
// pass over the model forms, as the window's run takes it). On 1, 2 and 4 threads;
// the speed-ups over one thread are printed after the runs. The rows with
// blank nodes (1 % and 10 % of the field's nodes, seeded) leave them out
// of every step, as a run on a field with blanks does; their time against
// the row without blanks is printed too.
//
// Memory: each run starts from the stored effects alone; the working arrays
// of the run (the model's level half spectra, the observed spectrum, the
// step grids) are allocated inside it. The reported peak is the resident
// high-water mark above the start plus the effects and the grid, against the
// bytes the method must hold: the operator's real even quarter, the grid,
// the model's half spectra (8 bytes per cell of My x (Mx/2 + 1)) and four
// padded grids of doubles.
// TOLMERA_BENCH_SAVE=dir / TOLMERA_BENCH_COMPARE=dir save the one-thread
// field of the iteration, or report the largest difference against it.
#include "inversion_problem.h"
#include "engine/fft.h"
#include "engine/forward.h"
#include "engine/inversion.h"
#include "engine/parallel.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

using benchsupport::reset_peak;
using benchsupport::status_kb;
using inversionbench::blank_and_plain;
using inversionbench::blank_nodes;
using inversionbench::IterationInputs;
using inversionbench::all_share_rows;
using inversionbench::blank_share_rows;
using inversionbench::LEVELS;
using inversionbench::median_of;
using inversionbench::padded_blank_nodes;
using inversionbench::seconds_since;
using inversionbench::N;
using inversionbench::Problem;
using inversionbench::problem;

namespace {

std::map<int, double>& memory_ratio()
{
    static std::map<int, double> m;
    return m;
}

field2D& last_field()
{
    static field2D f;
    return f;
}

void BM_inversion_iteration(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    Problem& p = problem();
    const node_mask window_blanks = percent > 0 ? blank_nodes(percent) : node_mask();
    const ForwardGeometry& g = p.g;
    double peak_kb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long long base = reset_peak();
        // The run's working data: padded observed field and its spectrum,
        // the model's level spectra, the step grids. Made and let go while
        // the clock is paused: a run keeps them from one iteration to the
        // next.
        auto in = std::make_unique<IterationInputs>(p, threads,
                                                    pad_blank_mask(window_blanks, g.My, g.Mx, g.py, g.px));
        state.ResumeTiming();

        run_inversion_iteration(RunControl(), p.effects, in->model_re, in->model_im, in->observed_re,
                                in->observed_im, p.weights, in->work_re, in->work_im, threads, 0, 1, &in->blanks,
                                true);
        benchmark::DoNotOptimize(in->work_re.data());

        state.PauseTiming();
        peak_kb = std::max(peak_kb, double(status_kb("VmHWM") - base));
        if (threads == 1 && percent == 0)
            last_field() = in->work_re;
        in.reset();
        state.ResumeTiming();
    }
    double effects_bytes = 0;
    for (const auto& level : p.effects.quarter)
        effects_bytes += 4.0 * level.size();
    const double grid = 4.0 * N * N * LEVELS;
    const double method = 4.0 * (g.Mx / 2 + 1) * (g.My / 2 + 1) * LEVELS + grid
                          + 8.0 * g.My * (g.Mx / 2 + 1) * LEVELS + 4 * 8.0 * g.padded_cells();
    const double peak = peak_kb * 1024.0 + effects_bytes + grid;
    state.counters["peak_MB"] = peak / 1048576.0;
    state.counters["x_method"] = peak / method;
    memory_ratio()[100 * threads + percent] = peak / method;
}

// One iteration (its steps and the calculated field) from the model's
// start, timed alone; with `blank` the field's blank nodes are left out.
// Seconds.
double timed_iteration(Problem& p, int threads, const node_mask& blank)
{
    IterationInputs in(p, threads, blank);
    const auto start = std::chrono::steady_clock::now();
    run_inversion_iteration(RunControl(), p.effects, in.model_re, in.model_im, in.observed_re, in.observed_im,
                            p.weights, in.work_re, in.work_im, threads, 0, 1, &in.blanks, true);
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(in.work_re[0][0]);
    return s;
}

// The iteration on the field with blank nodes and without, side by side:
// blank_over_plain is the ratio of their medians.
void BM_blank_over_plain(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    Problem& p = problem();
    const node_mask blank = padded_blank_nodes(p, percent);
    blank_and_plain(state,
                    [&](bool with_blanks) { return timed_iteration(p, threads, with_blanks ? blank : node_mask()); });
}

// Two trials of the regularization-weight search from the preset weights
// (each ten gradient steps from a zero model and the trial's residual), on
// the field with and without blank nodes.
void BM_weight_search(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    Problem& p = problem();
    const ForwardGeometry& g = p.g;
    const node_mask window_blanks = percent > 0 ? blank_nodes(percent) : node_mask();
    field2D padded_observed, observed_re, observed_im;
    pad_level(p.observed, g, padded_observed);
    mean_free_spectrum(padded_observed, observed_re, observed_im);
    BlankNodes blanks;
    blanks.padded_observed = &padded_observed;
    blanks.blank = pad_blank_mask(window_blanks, g.My, g.Mx, g.py, g.px);
    for (auto _ : state) {
        std::vector<double> weights = p.weights;
        const AlphaFit fit = fit_alpha_decades(RunControl(), LEVELS, g.My, g.Mx, padded_observed, observed_re,
                                               observed_im, p.effects, weights, threads, 2, &blanks);
        benchmark::DoNotOptimize(fit.factor);
    }
}

std::map<int, double>& times()
{
    static std::map<int, double> t;
    return t;
}

class Collect : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                const std::string name = r.benchmark_name();
                // name/threads:T/blank_percent:P/...
                if (name.rfind("inversion_iteration_256x256x100/", 0) != 0)
                    continue;
                const std::size_t t = name.find("threads:");
                const std::size_t b = name.find("blank_percent:");
                if (t != std::string::npos && b != std::string::npos)
                    times()[100 * std::atoi(name.c_str() + t + 8) + std::atoi(name.c_str() + b + 14)] =
                        r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_inversion_iteration)
    ->Name("inversion_iteration_256x256x100")
    ->Apply(all_share_rows)
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

BENCHMARK(BM_blank_over_plain)
    ->Name("inversion_iteration_blank_over_plain_256x256x100")
    ->Apply(blank_share_rows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(11);

BENCHMARK(BM_weight_search)
    ->Name("weight_search_two_trials_256x256x100")
    ->Apply(all_share_rows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& kv : times()) {
        const int threads = kv.first / 100, percent = kv.first % 100;
        const int one = 100 + percent, plain = 100 * threads;
        std::printf("%s%d thread(s), %d %% blank: %.1f ms, speed-up over one thread %.2fx, %.2fx the time"
                    " without blanks, peak memory %.2f x the method's bytes\n",
                    kv.first == times().begin()->first ? "\n" : "", threads, percent, kv.second,
                    times().count(one) ? times()[one] / kv.second : 0.0,
                    times().count(plain) ? kv.second / times()[plain] : 0.0, memory_ratio()[kv.first]);
    }
    const field2D& f = last_field();
    if (!f.empty()) {
        const char* save = std::getenv("TOLMERA_BENCH_SAVE");
        const char* compare = std::getenv("TOLMERA_BENCH_COMPARE");
        const int rows = int(f.size()), cols = int(f[0].size());
        if (save) {
            std::ofstream o(std::string(save) + "/inversion_iteration.bin", std::ios::binary);
            o.write(reinterpret_cast<const char*>(&rows), 4);
            o.write(reinterpret_cast<const char*>(&cols), 4);
            for (const auto& r : f)
                o.write(reinterpret_cast<const char*>(r.data()), 8 * r.size());
        }
        if (compare) {
            std::ifstream i(std::string(compare) + "/inversion_iteration.bin", std::ios::binary);
            int r0 = 0, c0 = 0;
            i.read(reinterpret_cast<char*>(&r0), 4);
            i.read(reinterpret_cast<char*>(&c0), 4);
            if (i && r0 == rows && c0 == cols) {
                double d = 0, s = 0;
                std::vector<double> row(cols);
                for (int r = 0; r < rows; ++r) {
                    i.read(reinterpret_cast<char*>(row.data()), 8 * cols);
                    for (int c = 0; c < cols; ++c) {
                        d = std::max(d, std::fabs(f[r][c] - row[c]));
                        s = std::max(s, std::fabs(row[c]));
                    }
                }
                std::printf("largest difference of the iteration's field against the saved one:"
                            " %.3g of its largest value\n", s > 0 ? d / s : d);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
