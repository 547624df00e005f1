#pragma once
// The seeded problem the inversion benchmarks share: a 256 x 256 x 100
// model, expansion factor 0 (FFT size 256), its stored operator, an observed
// field (the field of a smoothed copy of the model) and preset level weights
// (those of a run that has fitted its factor); blank nodes of the field
// drawn with a given chance; the median of the times of interleaved runs.
#include "../bench_support.h"
#include "engine/forward.h"
#include "engine/inversion.h"

#include <algorithm>
#include <cstdlib>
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

// The median of some times (0 for none).
inline double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

} // namespace inversionbench
