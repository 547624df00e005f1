#pragma once
// Rates with which a run weighs reading a stored operator against building
// it before it reads anything: the forward that builds its operator and the
// forward on an operator held (seconds per cell of the padded grid's levels,
// on a thread count), and the read of an operator sidecar (seconds per byte,
// on a thread count). The latest measurement of each counts; where none was
// made on as many threads, typical rates of this program stand in for it.
// Safe to call from any thread.
#include "engine/forward.h"

#include <cstdint>

// A forward run on `g` that took `seconds` on `threads` threads, with its
// operator built on the way (or built alone) when `built`, on an operator
// held otherwise.
void note_forward_seconds(const ForwardGeometry& g, int threads, bool built, double seconds);
// What such a run is expected to take from the latest one measured on as
// many threads, scaled by the cells of the padded levels; 0 when none was.
double expected_forward_seconds(const ForwardGeometry& g, int threads, bool built);

// A whole read of an operator sidecar of `bytes` bytes on `threads` threads
// that took `seconds`.
void note_sidecar_read(std::int64_t bytes, int threads, double seconds);
// What reading one of `bytes` bytes on `threads` threads is expected to
// take; 0 when no read was measured on as many threads.
double expected_sidecar_read_seconds(std::int64_t bytes, int threads);

// What the two ways of a run that finds an operator sidecar of `bytes`
// bytes for g are expected to cost on `threads` threads, in seconds: taking
// the file costs its read, the check of a file that does not name its model
// (`keyed` false: three levels built alone and a pass over the values read)
// and the forward on the operator held; leaving it costs the forward that
// builds. Each from the rate measured on as many threads, or else from the
// typical one (typical_*).
struct SidecarCosts
{
    double read = 0, check = 0, held = 0, build = 0;
    // Taking the file is worth it when it costs less than nine tenths of
    // the build: a tenth is kept for what the rates do not foresee.
    bool worth_reading() const { return read + check + held < 0.9 * build; }
};
SidecarCosts expected_sidecar_costs(const ForwardGeometry& g, int threads, std::int64_t bytes, bool keyed);

// Typical rates, for a run before anything was measured on its thread
// count (the first open of a process). Measured on 8 shared cores with the
// file in the page cache, on one thread: the forward that builds about 16 ns
// a padded level cell, the forward on an operator held 3.5 ns, a read 0.45
// ns a byte with the checksum hashed (0.35 without), the check's levels
// built alone 16 ns a padded cell of one level and its pass 2 ns a value
// held (a quarter of a level's cells). Further threads gain less than their
// number: each adds half a thread to the build's speed and a third to the
// rest, which the memory's speed bounds more than the transforms do.
double typical_forward_seconds(const ForwardGeometry& g, int threads, bool built);
double typical_sidecar_read_seconds(std::int64_t bytes, int threads, bool keyed);
double typical_check_seconds(const ForwardGeometry& g, int threads);

// Forgets every rate measured (for tests).
void forget_operator_rates();
