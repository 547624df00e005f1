// The column loops of the inversion's gradient steps, shared by the steps
// of a field without blanks (engine/inversion_steps.cpp) and those that
// leave blank nodes out (engine/inversion_blank_steps.cpp). Each is inlined
// into the cloned loop that calls it (engine/target_clones.h). Not part of
// the engine's interface.
#pragma once

#include <cstddef>

namespace inversion_core {

// sums += float(o * m) in double, over N columns.
template <std::size_t N>
__attribute__((always_inline)) inline void accumulate_columns(const float* __restrict o, const float* __restrict mr,
                                                              const float* __restrict mi, double* __restrict sr,
                                                              double* __restrict si, std::size_t n)
{
    const std::size_t count = N ? N : n;
    for (std::size_t k = 0; k < count; ++k) {
        const float a = o[k] * mr[k];
        const float b = o[k] * mi[k];
        sr[k] += static_cast<double>(a);
        si[k] += static_cast<double>(b);
    }
}

// m = float(m - o * d * w) in double, then sums += float(o * m) when `sum`.
template <std::size_t N>
__attribute__((always_inline)) inline void update_columns(const float* __restrict o, float* __restrict mr,
                                                          float* __restrict mi, const double* __restrict dr,
                                                          const double* __restrict di, double w,
                                                          double* __restrict sr, double* __restrict si, bool sum,
                                                          std::size_t n)
{
    const std::size_t count = N ? N : n;
    if (sum) {
        for (std::size_t k = 0; k < count; ++k) {
            const double ok = static_cast<double>(o[k]);
            const float a = static_cast<float>(static_cast<double>(mr[k]) - ok * dr[k] * w);
            const float b = static_cast<float>(static_cast<double>(mi[k]) - ok * di[k] * w);
            mr[k] = a;
            mi[k] = b;
            const float pa = o[k] * a;
            const float pb = o[k] * b;
            sr[k] += static_cast<double>(pa);
            si[k] += static_cast<double>(pb);
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const double ok = static_cast<double>(o[k]);
            mr[k] = static_cast<float>(static_cast<double>(mr[k]) - ok * dr[k] * w);
            mi[k] = static_cast<float>(static_cast<double>(mi[k]) - ok * di[k] * w);
        }
    }
}

} // namespace inversion_core
