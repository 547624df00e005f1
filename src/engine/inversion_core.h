// What the spectral steps (engine/inversion_steps.cpp) share with the steps
// that leave blank nodes out (engine/inversion_blank_steps.cpp), the weight
// search (engine/inversion_weight_search.cpp) and the layered inversion (the
// mean of a grid). Not part of the engine's interface.
#pragma once

#include "engine/inversion.h"

namespace inversion_core {

double sum_of_squares(const field2D& g);
// The mean of every node (0 for a grid without nodes).
double mean_of(const field2D& g);
void fill(field2D& g, double v);
void add_scalar(field2D& g, double v);
void zero(vector3D& c);

// Steps asked for one at a time are made in runs of this many (at most
// inner_steps_per_iteration), so that the window is answered a few times a
// second on large models.
int steps_per_run(const vector3D& model);

// The residual of a predicted field over the data nodes: predicted -
// observed, its mean over the data nodes removed, 0 at the blank nodes.
// `field` becomes the residual in place; returns the count of data nodes.
// Rows are split over the workers; the result does not depend on their count.
long long data_residual(field2D& field, const field2D& observed, const node_mask& blank, int thread_count = 1);

// Every level of re and im has `rows` rows of `half` values. The levels are
// split over the workers (a hundred levels of a 256 x 256 grid hold 50 000
// rows, whose sizes are spread over as many places in memory).
bool model_has_half_shape(const vector3D& re, const vector3D& im, std::size_t rows, std::size_t half,
                          int thread_count = 1);

// The weights of the first `levels` levels (0 beyond those given) into w;
// false when every one is 0, and a step would move nothing.
bool step_weights(const std::vector<double>& weights, std::size_t levels, std::vector<double>& w);

// Rows [r0, r1) of the predicted spectrum over columns [0, half): float
// products summed in double, levels in order.
// Row r of the outputs starts at out_re[r], out_im[r].
void accumulate_half_rows(const EffectsOperator& op, const vector3D& model_re, const vector3D& model_im,
                          double* const* out_re, double* const* out_im, std::size_t levels, std::size_t half,
                          std::size_t r0, std::size_t r1);

// `steps` gradient steps that leave the blank nodes out (see BlankNodes)
// (engine/inversion_blank_steps.cpp). pred_re and pred_im are shaped to the
// padded grid as needed; when the steps move the model (true), they leave
// with its predicted half spectrum in columns [0, Mx/2], as
// accumulate_half_rows gives it, to the bit, formed in the pass that moves
// the model; with `field`, with its predicted field instead, what
// predicted_field gives them, to the bit. Else they are scratch.
bool masked_gradient_steps(const EffectsOperator& op, vector3D& re, vector3D& im, const BlankNodes& b,
                           const std::vector<double>& weights, int steps, int thread_count, field2D& pred_re,
                           field2D& pred_im, bool field = false);

// What the work grids of a run of steps hold after it.
enum class RunLeaves
{
    scratch,   // nothing of the moved model
    spectrum,  // its predicted half spectrum (see masked_gradient_steps)
    field      // its predicted field, as predicted_field leaves it
};

// The steps of a run: leaving the blank nodes out when there are any. With
// work_a and work_b, shaped to the padded grid as needed, and `predict`,
// they leave the moved model's predicted field there (steps that leave
// blank nodes out) or its predicted half spectrum (the others), and say
// which; without, the grids are scratch.
RunLeaves steps_of_run(const EffectsOperator& op, vector3D& re, vector3D& im, const field2D& obs_re,
                       const field2D& obs_im, const std::vector<double>& weights, int steps, int thread_count,
                       const BlankNodes* blanks, field2D& work_a, field2D& work_b, bool predict = false);

} // namespace inversion_core
