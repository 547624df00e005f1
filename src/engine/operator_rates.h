#pragma once
// Rates measured by this process's own runs, with which a run weighs reading
// a stored operator against building it before it reads anything: the
// forward that builds its operator and the forward on an operator held
// (seconds per cell of the padded grid's levels, on a thread count), and the
// read of an operator sidecar (seconds per byte of the file). The latest
// measurement of each counts; a rate not measured yet gives 0. Safe to call
// from any thread.
#include "engine/forward.h"

#include <cstdint>

// A forward run on `g` that took `seconds` on `threads` threads, with its
// operator built on the way (or built alone) when `built`, on an operator
// held otherwise.
void note_forward_seconds(const ForwardGeometry& g, int threads, bool built, double seconds);
// What such a run is expected to take from the latest one measured on as
// many threads, scaled by the cells of the padded levels; 0 when none was.
double expected_forward_seconds(const ForwardGeometry& g, int threads, bool built);

// A whole read of an operator sidecar of `bytes` bytes that took `seconds`.
void note_sidecar_read(std::int64_t bytes, double seconds);
// What reading one of `bytes` bytes is expected to take; 0 when no read was measured.
double expected_sidecar_read_seconds(std::int64_t bytes);

// Before a rate is measured: what building g's operator on `threads`
// threads and reading an operator sidecar of `bytes` bytes are expected to
// take, from typical rates rather than measured ones. A sidecar read from
// memory and hashed goes at about 0.4 ns a byte at best and hardly gains
// from threads; a level cell of the padded grid is built in about 14 ns on
// one thread, each further thread adding about two thirds of one. They
// serve a run that has measured nothing yet to leave a file unread that
// even the quickest read would not make worth it.
double typical_build_seconds(const ForwardGeometry& g, int threads);
double quickest_sidecar_read_seconds(std::int64_t bytes);

// Forgets every rate measured (for tests).
void forget_operator_rates();
