/*
 * Keeps the latest measured forward and sidecar-read rates per thread count in one process-wide
 * table under a mutex, and turns them into expected times; note_* calls record, expected_* calls
 * read back, and expected_sidecar_costs falls back to typical rates scaled by how this machine's
 * build compared with the typical one.
 */
#include "engine/operator_rates.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Rates
{
    std::mutex lock;
    // Each note overwrites the entry for its thread count, so only the latest measurement counts.
    std::map<int, double> built, held;  // seconds per padded level cell, by thread count
    std::map<int, double> read;         // seconds per byte, by thread count
};

Rates& rates()
{
    static Rates r;
    return r;
}

double level_cells(const ForwardGeometry& g)
{
    return double(g.nz) * g.padded_cells();
}

// Thread counts below 1 share the entry of 1.
int thread_key(int threads)
{
    return std::max(1, threads);
}

// The speed of `threads` threads against one: each further thread adds `gain` of one.
double speedup(int threads, double gain)
{
    // With gain 0.5, 4 threads give 1 + 0.5 * 3 = 2.5 times one thread's speed.
    return 1.0 + gain * (thread_key(threads) - 1);
}

constexpr double build_gain = 0.5;
constexpr double other_gain = 1.0 / 3.0;

double measured(const std::map<int, double>& m, int threads)
{
    const auto found = m.find(thread_key(threads));
    return found == m.end() ? 0.0 : found->second;
}

} // namespace

void note_forward_seconds(const ForwardGeometry& g, int threads, bool built, double seconds)
{
    const double cells = level_cells(g);
    // The negated comparisons also skip NaN, so an empty geometry or a zero or NaN time records
    // nothing.
    if (!(cells > 0) || !(seconds > 0))
        return;
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    (built ? r.built : r.held)[thread_key(threads)] = seconds / cells;
}

double expected_forward_seconds(const ForwardGeometry& g, int threads, bool built)
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    return measured(built ? r.built : r.held, threads) * level_cells(g);
}

void note_sidecar_read(std::int64_t bytes, int threads, double seconds)
{
    if (bytes <= 0 || !(seconds > 0))
        return;
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    r.read[thread_key(threads)] = seconds / double(bytes);
}

double expected_sidecar_read_seconds(std::int64_t bytes, int threads)
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    return bytes > 0 ? measured(r.read, threads) * double(bytes) : 0.0;
}

double typical_forward_seconds(const ForwardGeometry& g, int threads, bool built)
{
    // For example 8 levels of 256 x 256 padded cells built on 3 threads: 16e-9 * 524288 / 2, about
    // 4.2 ms.
    return built ? 16e-9 * level_cells(g) / speedup(threads, build_gain)
                 : 3.5e-9 * level_cells(g) / speedup(threads, other_gain);
}

double typical_sidecar_read_seconds(std::int64_t bytes, int threads, bool keyed)
{
    return bytes > 0 ? (keyed ? 0.45e-9 : 0.35e-9) * double(bytes) / speedup(threads, other_gain) : 0.0;
}

double typical_check_seconds(const ForwardGeometry& g, int threads)
{
    // Three levels at 16 ns a padded cell, plus 2 ns a value over a quarter of all level cells.
    return (3 * 16e-9 * g.padded_cells() + 2e-9 * level_cells(g) / 4) / speedup(threads, other_gain);
}

SidecarCosts expected_sidecar_costs(const ForwardGeometry& g, int threads, std::int64_t bytes, bool keyed)
{
    SidecarCosts c;
    const double typical_build = typical_forward_seconds(g, threads, true);
    c.build = expected_forward_seconds(g, threads, true);
    // The check builds levels and the forward on the operator held
    // transforms them as the build does: on a machine measured quicker or
    // slower than the typical one they go as the build went.
    const double machine = c.build > 0 && typical_build > 0 ? c.build / typical_build : 1.0;
    // Without a measured build, the typical build stands in and machine stays 1.
    if (!(c.build > 0))
        c.build = typical_build;
    c.held = expected_forward_seconds(g, threads, false);
    if (!(c.held > 0))
        c.held = machine * typical_forward_seconds(g, threads, false);
    c.read = expected_sidecar_read_seconds(bytes, threads);
    if (!(c.read > 0))
        c.read = typical_sidecar_read_seconds(bytes, threads, keyed);
    // A keyed file names its model, so it needs no check.
    c.check = keyed ? 0.0 : machine * typical_check_seconds(g, threads);
    return c;
}

void forget_operator_rates()
{
    Rates& r = rates();
    std::lock_guard<std::mutex> hold(r.lock);
    r.built.clear();
    r.held.clear();
    r.read.clear();
}
