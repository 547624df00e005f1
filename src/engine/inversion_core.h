// What the spectral steps (engine/inversion_steps.cpp) share with the weight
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

// The steps of a run: leaving the blank nodes out when there are any, with
// work_a and work_b as scratch (shaped to the padded grid as needed).
void steps_of_run(const EffectsOperator& op, vector3D& re, vector3D& im, const field2D& obs_re,
                  const field2D& obs_im, const std::vector<double>& weights, int steps, int thread_count,
                  const BlankNodes* blanks, field2D& work_a, field2D& work_b);

} // namespace inversion_core
