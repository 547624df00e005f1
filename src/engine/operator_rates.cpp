#include "engine/operator_rates.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Rates
{
    std::mutex lock;
    std::map<int, double> built, held;  // seconds per padded level cell, by thread count
    double read = 0;                    // seconds per byte
};

Rates& rates()
{
    static Rates r;
    return r;
}

double level_cells(const ForwardGeometry& g)
{
    return double(g.nz) * double(g.My) * double(g.Mx);
}

} // namespace

void note_forward_seconds(const ForwardGeometry& g, int threads, bool built, double seconds)
{
    const double cells = level_cells(g);
    if (!(cells > 0) || !(seconds > 0))
        return;
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    (built ? r.built : r.held)[std::max(1, threads)] = seconds / cells;
}

double expected_forward_seconds(const ForwardGeometry& g, int threads, bool built)
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::map<int, double>& m = built ? r.built : r.held;
    const auto found = m.find(std::max(1, threads));
    return found == m.end() ? 0.0 : found->second * level_cells(g);
}

void note_sidecar_read(std::int64_t bytes, double seconds)
{
    if (bytes <= 0 || !(seconds > 0))
        return;
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    r.read = seconds / double(bytes);
}

double expected_sidecar_read_seconds(std::int64_t bytes)
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    return bytes > 0 ? r.read * double(bytes) : 0.0;
}

double typical_build_seconds(const ForwardGeometry& g, int threads)
{
    constexpr double seconds_per_cell = 14e-9;
    constexpr double gain_per_thread = 2.0 / 3.0;
    return seconds_per_cell * level_cells(g) / (1.0 + gain_per_thread * (std::max(1, threads) - 1));
}

double quickest_sidecar_read_seconds(std::int64_t bytes)
{
    constexpr double seconds_per_byte = 0.4e-9;
    return bytes > 0 ? seconds_per_byte * double(bytes) : 0.0;
}

void forget_operator_rates()
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    r.built.clear();
    r.held.clear();
    r.read = 0;
}
