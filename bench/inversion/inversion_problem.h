#pragma once
// The seeded problem the inversion benchmarks share: a 256 x 256 x 100
// model, expansion factor 0 (FFT size 256), its stored operator, an observed
// field (the field of a smoothed copy of the model) and preset level weights
// (those of a run that has fitted its factor); blank nodes of the field
// drawn with a given chance; the working data an iteration starts from; the
// median of the times of interleaved runs, the runs with blanks and
// without timed in turns, and the rows over thread counts and shares of
// blank nodes the benchmarks register.
#include "../bench_support.h"
#include "engine/forward.h"
#include "engine/inversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

namespace inversionbench {

constexpr int N = 256;
constexpr int LEVELS = 100;

struct Problem
{
    vector3D den;
    std::vector<double> x, y, z;
    field2D observed;
    ForwardGeometry g;
    EffectsOperator effects;
    std::vector<double> weights;
};

inline Problem& problem()
{
    static Problem p = [] {
        Problem r;
        r.den = benchsupport::seeded_density(N, LEVELS, 20240601, -0.2f, 0.2f);
        benchsupport::Nodes n = benchsupport::model_nodes(N, LEVELS);
        r.x = std::move(n.x);
        r.y = std::move(n.y);
        r.z = std::move(n.z);
        if (forward_geometry(r.den, r.x, r.y, r.z, -10.0, 0.0, r.g) != ForwardStatus::Completed)
            std::abort();
        build_effects(r.g, r.effects, 2);
        // An observed field: the field of a smoothed copy of the model.
        vector3D smooth(LEVELS, vector2D(N, std::vector<float>(N, 0.0f)));
        for (int k = 0; k < LEVELS; k += 10)
            for (int j = 64; j < 192; ++j)
                for (int i = 64; i < 192; ++i)
                    smooth[k][j][i] = 0.1f * (1 + k % 3);
        forward_stored(smooth, r.g, r.effects, r.observed, 2);
        // The factor is preset: the weights of a run that has fitted it.
        r.weights = depth_level_weights(LEVELS, 1.0, 0.01 * 1e-3);
        return r;
    }();
    return p;
}

// Every node of an n x n field blank with the chance `percent` / 100
// (seeded).
inline node_mask blank_nodes(int percent, int n = N)
{
    node_mask m(n, std::vector<unsigned char>(n, 0));
    std::mt19937 rng(20240602u + static_cast<unsigned>(percent));
    std::uniform_int_distribution<int> d(0, 99);
    for (auto& row : m)
        for (auto& b : row)
            b = d(rng) < percent ? 1 : 0;
    return m;
}

// The same on the problem's field, padded as the run pads it.
inline node_mask padded_blank_nodes(const Problem& p, int percent)
{
    return pad_blank_mask(blank_nodes(percent), p.g.My, p.g.Mx, p.g.py, p.g.px);
}

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of some times (0 for none).
inline double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The working data of an iteration from the model's start, as a run holds
// it: the padded observed field and its spectrum, the model's level half
// spectra, the two work grids, and `blank` (padded) as the field's blank
// nodes.
struct IterationInputs
{
    field2D padded_observed, observed_re, observed_im;
    vector3D model_re, model_im;
    field2D work_re, work_im;
    BlankNodes blanks;

    IterationInputs(const Problem& p, int threads, node_mask blank) : model_re(LEVELS)
    {
        const ForwardGeometry& g = p.g;
        pad_level(p.observed, g, padded_observed);
        mean_free_spectrum(padded_observed, observed_re, observed_im);
        for (int k = 0; k < LEVELS; ++k)
            pad_level(p.den[k], g, model_re[k]);
        model_to_half_spectra(model_re, model_im, threads);
        work_re.assign(g.My, std::vector<double>(g.Mx, 0.0));
        work_im = work_re;
        blanks.padded_observed = &padded_observed;
        blanks.blank = std::move(blank);
    }
    IterationInputs(const IterationInputs&) = delete;
    IterationInputs& operator=(const IterationInputs&) = delete;
};

// Runs timed(with_blanks) (seconds) for both in turns each benchmark
// iteration, so that whatever drifts on the machine falls on both alike,
// and reports the medians (ms) and their ratio.
template <typename Timed>
void blank_and_plain(benchmark::State& state, const Timed& timed)
{
    std::vector<double> plain, blanked;
    int runs = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool with_blanks = (turn == 0) == (runs % 2 == 0);
            (with_blanks ? blanked : plain).push_back(1e3 * timed(with_blanks));
        }
        ++runs;
    }
    state.counters["plain_ms"] = median_of(plain);
    state.counters["blank_ms"] = median_of(blanked);
    state.counters["blank_over_plain"] = median_of(plain) > 0 ? median_of(blanked) / median_of(plain) : 0.0;
}

// The rows {threads, blank_percent} of a benchmark over shares of blank
// field nodes: 1 and 4 threads at each share, the shares in the order given.
inline void share_rows(benchmark::internal::Benchmark* b, std::initializer_list<int> percents)
{
    b->ArgNames({"threads", "blank_percent"});
    for (const int percent : percents)
        for (const int threads : {1, 4})
            b->Args({threads, percent});
}

// The rows on fields with blank nodes (1 % and 10 %) ...
inline void blank_share_rows(benchmark::internal::Benchmark* b) { share_rows(b, {1, 10}); }

// ... and those and the rows on the whole field.
inline void all_share_rows(benchmark::internal::Benchmark* b) { share_rows(b, {0, 1, 10}); }

} // namespace inversionbench
