#pragma once
// Worker-thread routines of the spectral engine. Each call hands contiguous
// ranges of rows or levels to worker threads and waits for them all before
// returning, so to the caller it is an ordinary blocking function. The
// workers are kept alive between calls in a small pool owned by the engine
// (starting and joining threads on every call cost more than the work of a
// short call). Workers share the grids without locks; each writes only its
// own range.
//
// Splitting rule: with n items and T threads, worker i (i = 0 .. T-1) takes
// the items [i*n/T, (i+1)*n/T) (integer division). A thread count below 1 is
// treated as 1. Results do not depend on the thread count.
#include "common/types.h"
#include "engine/effects_operator.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

// Runs work(begin, end) over the ranges of the splitting rule on the pool's
// workers and the calling thread (a single range runs on the calling
// thread). When the system cannot start a thread, the threads there are do
// the work. An exception thrown by work is passed on to the caller once all
// ranges have ended. May be called from inside work.
void run_split(size_t item_count, int thread_count,
               const std::function<void(size_t begin, size_t end)>& work);

// Runs stage_count stages in order in one call of run_split: every stage is
// cut into the same chunk_count chunks, work(stage, chunk, worker) runs each
// chunk of each stage once, and every chunk of a stage has ended before any
// chunk of the next one starts. The workers (split_workers(chunk_count,
// thread_count) of them, numbered from 0) stay the same threads through all
// the stages, and worker i takes chunk i (and i + workers, ...) of every
// stage as long as it keeps up, so work that touches the same data in a
// chunk at every stage finds it in that worker's cache; the chunks of a
// worker that is late, or never starts, are taken by the others. A worker
// that has ended its chunks of a stage waits for the others' spinning for
// up to two milliseconds (the stages are meant to be short and many, where
// waking sleeping threads at every stage would cost more than their work),
// then sleeping. Results must depend on the chunk alone, not on the worker
// that runs it. An exception thrown by work ends the call once every
// started chunk has ended (no later chunk runs) and is passed on to the
// caller.
void run_stages(size_t stage_count, size_t chunk_count, int thread_count,
                const std::function<void(size_t stage, size_t chunk, size_t worker)>& work);

// Parts of the stages of a run_stages call, for stages whose chunks are
// better shared out than kept to their workers: each stage's part_count
// parts are split over its chunk_count chunks by the splitting rule (chunk
// c owns parts [c * parts / chunks, (c + 1) * parts / chunks)). The worker
// that runs chunk k of a stage calls run(stage, k, work), which takes chunk
// k's parts in order, then those of the other chunks nobody has taken yet,
// and calls work(part) for each part it takes. A worker the machine slows
// down (another program on its processor, memory shared with others) then
// leaves its last parts to the others instead of holding every worker up at
// the end of the stage. Every part of a stage is taken once, and when every
// chunk of the stage has ended every part has ended. Results must depend on
// the part alone, not on the worker that makes it.
class StageParts
{
public:
    StageParts(size_t stage_count, size_t chunk_count, size_t part_count)
        : chunks_(chunk_count), parts_(part_count), taken_(stage_count * chunk_count)
    {
    }

    template <typename Work>
    void run(size_t stage, size_t chunk, const Work& work)
    {
        for (size_t j = 0; j < chunks_; ++j) {
            const size_t c = (chunk + j) % chunks_;
            const size_t first = c * parts_ / chunks_, end = (c + 1) * parts_ / chunks_;
            std::atomic<size_t>& taken = taken_[stage * chunks_ + c].count;
            while (taken.load(std::memory_order_relaxed) < end - first) {
                const size_t part = first + taken.fetch_add(1, std::memory_order_relaxed);
                if (part >= end)
                    break;
                work(part);
            }
        }
    }

private:
    struct alignas(64) Count
    {
        std::atomic<size_t> count{0};
    };
    size_t chunks_, parts_;
    std::vector<Count> taken_;  // [stage * chunks + c]: the parts of chunk c taken
};

// The ranges run_split(item_count, thread_count) hands out, and so the
// most threads that run them: min(item_count, thread_count), at least 1.
// Work that keeps scratch per range or per thread makes this many.
size_t split_workers(size_t item_count, int thread_count);

// The number of the range of run_split(item_count, thread_count) that starts
// at `begin` (0 .. min(item_count, thread_count) - 1; distinct for the
// non-empty ranges of one call), for work that keeps scratch per range.
size_t split_range_index(size_t begin, size_t item_count, int thread_count);

// Predicted spectrum: out_re[r][k] = sum over levels l of
// effects.at(l, r, k) * model_re[l][r][k] (each product formed in float,
// summed in double, levels in order), out_im likewise with model_im.
// The outputs must already have the padded size; they are overwritten.
// Rows are split over the workers. An operator of another grid (fewer
// levels, rows or columns) is used as far as it goes: cells beyond it get
// no term, and it is never read past its end.
void parallel_accumulate_effects(const EffectsOperator& effects, const vector3D& model_re,
                                 const vector3D& model_im, field2D& out_re, field2D& out_im,
                                 int thread_count);

// Gradient step: for every level l whose weight is not 0 (NaN counts as
// non-zero), model_re[l][r][k] = float(model_re - effects.at(l, r, k) *
// misfit_re[r][k] * weights[l]) computed in double, model_im likewise with
// misfit_im. Levels with weight 0, and cells beyond an operator of another
// grid, stay bit-for-bit unchanged. Levels are split over the workers.
void parallel_update_model(const EffectsOperator& effects, vector3D& model_re, vector3D& model_im,
                           const field2D& misfit_re, const field2D& misfit_im,
                           const std::vector<double>& weights, int thread_count);

// Single-precision fft_2d (see engine/fft.h) of every level, in place;
// direction 0 forward, 1 inverse. Levels are split over the workers.
void parallel_fft_layers(vector3D& re, vector3D& im, int direction, int thread_count);
