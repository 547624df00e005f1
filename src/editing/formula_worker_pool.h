#pragma once
// The formula workers of the program (see editing/formula_worker.h): where
// the worker is, the memory it may take, and the workers started ahead so
// that a command finds one ready. Used by the run of a job
// (formula_worker_run.cpp); the rest of the program sees formula_worker.h.
#include <QProcess>
#include <QtGlobal>

#include <memory>

namespace grid_formula {

// The memory a worker may take beyond what it holds at start, in bytes: the
// allowance set (setFormulaMemoryAllowance), else three quarters of the
// memory available now.
qint64 memory_allowance();

// The worker for a run: the one started ahead longest ago that still waits,
// else a new one.
std::unique_ptr<QProcess> take_worker();

// Starts the workers for the next commands once the events run again.
void start_spares_later();

// Ends a worker that has given its answer, without waiting for it.
void let_worker_end(std::unique_ptr<QProcess> worker);

}  // namespace grid_formula
