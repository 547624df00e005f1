/*
 * Runs one pass of horizon fitting over plain grids. horizon_fit_scales is taken once per run;
 * each pass then turns the calculated field into a residual with its mean removed
 * (horizon_fit_residual), turns that into a depth per node (propose_horizon_depths), and keeps
 * only the depths that stay between the neighbouring horizons (accept_horizon_depths). Blank
 * observed nodes get a residual interpolated round by round through fill_round. unmark_moved_nodes
 * compares the horizon before and after a pass.
 */
#include "engine/horizon_fit.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// An empty observed field leaves R, and with it G, at 0, so the later division by R gives values
// that are not numbers.
HorizonFitScales horizon_fit_scales(const BlankedMap& observed_field, const vector2D& top, const vector2D& bottom,
                                    double step_scale)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    HorizonFitScales s;
    if (!observed.empty() && !observed.front().empty()) {
        if (blanks.empty()) {
            s.range = grid_max(observed) - grid_min(observed);
        } else {
            const DataRange r = data_range(observed, blanks);
            s.range = r.max - r.min;
        }
    }
    if (!top.empty() && !top.front().empty() && grid_has_shape(bottom, top.size(), top.front().size())
        && grid_has_shape(top, top.size(), top.front().size())) {
        // D is formed in the grids' element type and only widened for M, so M is the largest
        // magnitude of D whichever sign dominates: D values of -3 and -1 give M = 3.
        vector2D diff(top.size(), std::vector<data_type>(top.front().size()));
        for (std::size_t j = 0; j < top.size(); ++j)
            for (std::size_t i = 0; i < top[j].size(); ++i)
                diff[j][i] = bottom[j][i] - top[j][i];
        s.contrast = std::max(std::abs(static_cast<double>(grid_min(diff))), static_cast<double>(grid_max(diff)));
    }
    // With R = 10 mGal and s = 1, G = 10 / 0.0419 / 5 ≈ 47.7.
    s.gain = s.range * step_scale / horizon_fit_slab_mgal / 5.0;
    return s;
}

bool horizon_fit_residual(const field2D& calculated, const BlankedMap& observed_field, field2D& residual)
{
    const field2D& observed = observed_field.unmasked_values();
    const node_mask& blanks = observed_field.blanks();
    if (calculated.empty() || calculated.front().empty()
        || !grid_has_shape(calculated, calculated.size(), calculated.front().size())
        || !grid_has_shape(observed, calculated.size(), calculated.front().size()))
        return false;
    field2D r = calculated;
    grid_subtract(r, observed);
    // A mean that is not finite sets every node to 0 and skips the fill; otherwise blank nodes are
    // set to 0 and then overwritten by fill_blank_residual.
    if (!blanks.empty()) {
        const double mean = data_mean(r, blanks);
        for (std::size_t i = 0; i < r.size(); ++i)
            for (std::size_t j = 0; j < r[i].size(); ++j)
                r[i][j] = node_is_blank(blanks, i, j) || !std::isfinite(mean) ? 0.0 : r[i][j] - mean;
        if (std::isfinite(mean))
            fill_blank_residual(r, blanks);
        residual = std::move(r);
        return true;
    }
    double sum = 0.0;
    for (const auto& row : r)
        for (double v : row)
            sum += v;
    // The mean assumes every row has row 0's length: a 2 by 3 residual summing to 12 has mean 2.
    const double mean = sum / (static_cast<double>(r.size()) * static_cast<double>(r.front().size()));
    for (auto& row : r)
        for (double& v : row)
            v -= mean;
    residual = std::move(r);
    return true;
}

void propose_horizon_depths(const field2D& horizon, const field2D& residual, const vector2D& top,
                            const vector2D& bottom, const HorizonFitScales& scales, field2D& proposed)
{
    proposed = horizon;
    for (std::size_t j = 0; j < horizon.size(); ++j)
        for (std::size_t i = 0; i < horizon[j].size(); ++i) {
            const data_type contrast = top[j][i] - bottom[j][i];
            proposed[j][i] = horizon[j][i]
                             - residual[j][i] / scales.range * scales.gain * static_cast<double>(contrast)
                                   / scales.contrast;
        }
}

int accept_horizon_depths(const field2D& horizon, const field2D& proposed, const field2D& above,
                          const field2D* below, field2D& accepted)
{
    accepted = horizon;
    int moved = 0;
    for (std::size_t j = 0; j < horizon.size(); ++j)
        for (std::size_t i = 0; i < horizon[j].size(); ++i) {
            const double p = proposed[j][i];
            // The negated comparisons also reject a node whose `above` or `below` is not a number,
            // since every comparison with one is false.
            if (!std::isfinite(p) || !(p >= above[j][i]))
                continue;
            if (below && !(p <= (*below)[j][i]))
                continue;
            if (p != horizon[j][i])
                ++moved;
            accepted[j][i] = p;
        }
    return moved;
}

namespace {

// One round of fill_blank_residual over the nodes still `open`: each takes
// the inverse-distance mean of the nearest known node left, right, above
// and below it. Known nodes are those not open when the round begins; the
// values found are written when the round ends, so a round reads only
// values known before it. Returns the number of nodes filled.
std::size_t fill_round(field2D& values, node_mask& open)
{
    const std::size_t ny = values.size(), nx = values.front().size();
    field2D sum(ny, std::vector<double>(nx, 0.0)), weight(ny, std::vector<double>(nx, 0.0));
    // Along each row, then along each column, both ways: the last known
    // node passed and its distance.
    auto scan = [&](std::size_t lines, std::size_t length, auto at) {
        for (std::size_t a = 0; a < lines; ++a)
            for (int way = 0; way < 2; ++way) {
                bool known = false;
                double last = 0.0;
                std::size_t since = 0;
                for (std::size_t s = 0; s < length; ++s) {
                    const std::size_t b = way == 0 ? s : length - 1 - s;
                    std::size_t j = 0, i = 0;
                    at(a, b, j, i);
                    // A node filled earlier in this round is still open here, so it neither resets
                    // `since` nor lends its value.
                    if (!open[j][i]) {
                        known = true;
                        last = values[j][i];
                        since = 0;
                    } else if (known) {
                        ++since;
                        const double w = 1.0 / static_cast<double>(since);
                        sum[j][i] += w * last;
                        weight[j][i] += w;
                    }
                }
            }
    };
    scan(ny, nx, [](std::size_t a, std::size_t b, std::size_t& j, std::size_t& i) { j = a, i = b; });
    scan(nx, ny, [](std::size_t a, std::size_t b, std::size_t& j, std::size_t& i) { j = b, i = a; });
    std::size_t filled = 0;
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i)
            if (open[j][i] && weight[j][i] > 0.0) {
                values[j][i] = sum[j][i] / weight[j][i];
                open[j][i] = 0;
                ++filled;
            }
    return filled;
}

}  // namespace

void fill_blank_residual(field2D& values, const node_mask& blanks)
{
    if (values.empty() || values.front().empty() || blanks.empty())
        return;
    const std::size_t ny = values.size(), nx = values.front().size();
    node_mask open(ny, std::vector<unsigned char>(nx, 0));
    std::size_t left = 0;
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i)
            if (node_is_blank(blanks, j, i)) {
                open[j][i] = 1;
                ++left;
            }
    // With every node blank there is nothing to interpolate from.
    if (left == ny * nx) {
        for (auto& row : values)
            std::fill(row.begin(), row.end(), 0.0);
        return;
    }
    while (left > 0) {
        const std::size_t filled = fill_round(values, open);
        // A round that fills nothing ends the loop, so it cannot repeat forever with nodes still
        // open.
        if (filled == 0)
            break;
        left -= filled;
    }
}

long long unmark_moved_nodes(node_mask& mask, const field2D& before, const field2D& after)
{
    long long marked = 0;
    for (std::size_t j = 0; j < mask.size(); ++j)
        for (std::size_t i = 0; i < mask[j].size(); ++i) {
            // A depth computed at a marked node, even the 0 it was held as,
            // is a depth from now on; bit-equal depths were untouched.
            if (mask[j][i] && j < before.size() && i < before[j].size() && j < after.size()
                && i < after[j].size() && std::memcmp(&before[j][i], &after[j][i], sizeof(double)) != 0)
                mask[j][i] = 0;
            // The count is taken after any clearing, so it gives the marks left; memcmp also
            // treats -0.0 and 0.0 as different depths.
            marked += mask[j][i] ? 1 : 0;
        }
    return marked;
}
