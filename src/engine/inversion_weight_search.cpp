// The decade search of the 3D inversion's regularization weight: trials of
// a few gradient steps from a zero model, their residual energy against the
// observed field's.
#include "engine/inversion_core.h"

#include "common/grid_helpers.h"

#include <cmath>
#include <iostream>

using namespace inversion_core;

// ---------------------------------------------------------------------------
// Regularization-weight search

double run_fit_iterations(const RunControl& control, vector3D& trial_re, vector3D& trial_im,
                          const field2D& padded_observed, const field2D& observed_re,
                          const field2D& observed_im, const EffectsOperator& effects,
                          const std::vector<double>& weights, int thread_count, int trial,
                          const BlankNodes* blanks)
{
    // The steps are asked for one at a time and made in runs, as in
    // run_inversion_iteration.
    const int per_run = steps_per_run(trial_re);
    const std::size_t rows = observed_re.size();
    const std::size_t cols = rows ? observed_re[0].size() : 0;
    field2D work_re(rows, std::vector<double>(cols)), work_im = work_re;
    int pending = 0;
    for (int step = 0; step < 100 && control.keep_running(); step += 10) {
        control.show(QStringLiteral("Fit alpha step %1 - %2 %").arg(trial).arg(step));
        if (++pending == per_run) {
            steps_of_run(effects, trial_re, trial_im, observed_re, observed_im, weights, pending, thread_count,
                         blanks, work_re, work_im);
            pending = 0;
        }
    }
    // The steps that leave blank nodes out bring the trial's field back
    // themselves (in the pass that moves the model); the others leave it to
    // a pass of its own.
    const bool masked = blanks && blanks->any();
    const RunLeaves left = steps_of_run(effects, trial_re, trial_im, observed_re, observed_im, weights, pending,
                                        thread_count, blanks, work_re, work_im, masked);

    // Residual energy of the trial, also after a stop.
    if (left != RunLeaves::field)
        predicted_field(effects, trial_re, trial_im, work_re, work_im, thread_count);
    if (masked) {
        data_residual(work_re, padded_observed, blanks->blank, thread_count);
        return sum_of_squares(work_re);  // 0 at the blank nodes
    }
    grid_subtract(work_re, padded_observed);
    add_scalar(work_re, -mean_of(work_re));
    return sum_of_squares(work_re);
}

namespace {

void scale_weights(std::vector<double>& w, double f)
{
    for (double& x : w)
        x *= f;
}

} // namespace

AlphaFit fit_alpha_decades(const RunControl& control, int nz, int My, int Mx, const field2D& padded_observed,
                           const field2D& observed_re, const field2D& observed_im,
                           const EffectsOperator& effects, std::vector<double>& weights, int thread_count,
                           int max_trials, const BlankNodes* blanks)
{
    AlphaFit fit;
    if (nz <= 0 || My <= 0 || Mx <= 0 || padded_observed.empty() || padded_observed[0].empty()) {
        fit.status = AlphaFitStatus::NoVariation;
        return fit;
    }
    const bool masked = blanks && blanks->any();
    const node_mask none;
    const node_mask& blank = masked ? blanks->blank : none;
    // A constant field leaves nothing to fit: the mean-free residual of
    // every trial is zero and the search would climb without end.
    const DataRange range = data_range(padded_observed, blank);
    if (!(range.max > range.min)) {
        fit.status = AlphaFitStatus::NoVariation;
        return fit;
    }
    max_trials = std::max(1, max_trials);

    const std::vector<double> original = weights;
    const int half = half_spectrum_columns(Mx);
    vector3D trial_re(nz, vector2D(My, std::vector<float>(half, 0.0f)));
    vector3D trial_im(nz, vector2D(My, std::vector<float>(half, 0.0f)));
    double S = 0;
    if (masked) {
        for (std::size_t i = 0; i < padded_observed.size(); ++i)
            for (std::size_t j = 0; j < padded_observed[i].size(); ++j)
                if (!node_is_blank(blank, i, j))
                    S += padded_observed[i][j] * padded_observed[i][j];
    } else {
        S = sum_of_squares(padded_observed);
    }

    auto trial_energy = [&](int n) {
        zero(trial_re);
        zero(trial_im);
        ++fit.trials;
        return run_fit_iterations(control, trial_re, trial_im, padded_observed, observed_re, observed_im,
                                  effects, weights, thread_count, n, blanks);
    };

    int n = 1;
    double v = trial_energy(n);
    double f = 1.0;
    bool limit_reached = false;
    bool any_finite = std::isfinite(v);

    if (v < S) {
        // The steps converge: go up while they still do.
        while (control.keep_running()) {
            if (fit.trials >= max_trials) {
                limit_reached = true;
                break;
            }
            ++n;
            std::cout << "increasing alpha" << std::endl;
            const long long t0 = elapsed_clock_ns();
            scale_weights(weights, 10.0);
            f *= 10.0;
            v = trial_energy(n);
            any_finite = any_finite || std::isfinite(v);
            print_elapsed_ms(t0);
            if (!(v < S))
                break;
        }
        f *= 0.05;
        scale_weights(weights, 0.05);
    } else if (v > S || !std::isfinite(v)) {
        // The steps diverge (or overflow): go down until they no longer do.
        while (control.keep_running()) {
            if (fit.trials >= max_trials) {
                limit_reached = true;
                break;
            }
            ++n;
            std::cout << "decreasing alpha" << std::endl;
            const long long t0 = elapsed_clock_ns();
            scale_weights(weights, 0.1);
            f *= 0.1;
            v = trial_energy(n);
            any_finite = any_finite || std::isfinite(v);
            print_elapsed_ms(t0);
            if (!(v > S || !std::isfinite(v)))
                break;
        }
        f *= 0.5;
        scale_weights(weights, 0.5);
    } else {
        f *= 0.5;
        scale_weights(weights, 0.5);
    }

    fit.factor = f;
    if (!control.keep_running())
        fit.status = AlphaFitStatus::Stopped;
    else if (!any_finite || !std::isfinite(f) || !(f > 0.0))
        fit.status = AlphaFitStatus::NonFinite;
    else if (limit_reached)
        fit.status = AlphaFitStatus::NoDecade;
    if (fit.status != AlphaFitStatus::Fitted)
        weights = original;
    else
        for (double w : weights)
            if (!std::isfinite(w)) {
                fit.status = AlphaFitStatus::NonFinite;
                weights = original;
                break;
            }
    return fit;
}
