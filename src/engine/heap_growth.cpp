#include "engine/heap_growth.h"

#include "common/sanitized_build.h"
#include "engine/parallel.h"

#include <algorithm>

// A sanitizer's allocator takes glibc's place: its blocks lie outside the
// main heap, and the word before each, where glibc keeps a block's size, is
// guarded.
#if defined(__GLIBC__) && defined(__linux__) && !TOLMERA_SANITIZED_BUILD
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define TOLMERA_HEAP_GROWTH 1
#endif

namespace {

#ifdef TOLMERA_HEAP_GROWTH
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// What the heap grows by at the most in one step, and what is faulted in
// ahead of the allocations at a time.
constexpr double kLargestStep = double(256 << 20);
constexpr std::uintptr_t kAhead = std::uintptr_t(32) << 20;
// Blocks that take less are allocated as usual: room for them would hold
// hardly one whole huge page.
constexpr std::uintptr_t kLeast = 2 * kHugePage;
// The allocator's own top pad (glibc's default), restored afterwards.
constexpr int kDefaultTopPad = 128 * 1024;
// Setting the top pad ends glibc's sliding thresholds for the rest of the
// process: blocks from 128 kB on would be mapped afresh each time (every
// page faulted in and zeroed again) and the heap's top given back at every
// large free. They are set where that rule slides them for large blocks
// (the most it maps on its own, 32 MB, and twice that kept at the top).
constexpr int kMmapThreshold = 32 << 20;
constexpr int kTrimThreshold = 64 << 20;
// The bits of a block's size field (the word before it) that mark a block
// mapped on its own or of another heap than the main one.
constexpr std::size_t kNotMainHeap = 2 | 4;

std::uintptr_t round_up(std::uintptr_t v, std::uintptr_t to) { return (v + to - 1) / to * to; }
std::uintptr_t round_down(std::uintptr_t v, std::uintptr_t to) { return v / to * to; }

std::uintptr_t heap_break() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }
#endif

}  // namespace

bool HeapGrowth::works_here()
{
#ifdef TOLMERA_HEAP_GROWTH
    return true;
#else
    return false;
#endif
}

HeapGrowth::HeapGrowth(double bytes, int thread_count) : threads_(std::max(1, thread_count))
{
#ifdef TOLMERA_HEAP_GROWTH
    if (!(bytes >= double(kLeast)) || !(bytes < 1e18))
        return;
    bytes_ = std::uintptr_t(bytes);
    const double step = std::min(bytes + double(4 << 20), kLargestStep);
    if (mallopt(M_TOP_PAD, int(step)) != 1)
        return;
    step_ = std::uintptr_t(step);
    active_ = true;
    break_ = heap_break();
#else
    (void)bytes;
#endif
}

HeapGrowth::~HeapGrowth()
{
#ifdef TOLMERA_HEAP_GROWTH
    if (active_) {
        mallopt(M_TOP_PAD, kDefaultTopPad);
        mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    }
#endif
}

void HeapGrowth::grow(const void* block, std::size_t bytes)
{
#ifdef TOLMERA_HEAP_GROWTH
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + bytes;
    // The block and the allocator's header before the next one.
    used_ += round_up(bytes + 8, 16);
    const std::uintptr_t now = heap_break();
    if (now != break_) {
        // The heap has grown: the room beyond this block (past the page of
        // the allocator's header that follows it) is new and untouched, when
        // the block is the main heap's (its header says so, and it lies
        // within one step of the heap's end), as the calling thread's blocks
        // are when it is the program's main thread.
        break_ = now;
        const bool main_heap = (reinterpret_cast<const std::size_t*>(block)[-1] & kNotMainHeap) == 0;
        if (main_heap && end < now && now - end <= step_ + kHugePage) {
            faulted_ = round_up(end + 64, kPage);
            room_end_ = round_down(now, kPage);
            limit_ = round_up(faulted_ + (bytes_ > used_ ? bytes_ - used_ : 0), kHugePage);
            const std::uintptr_t huge_from = round_up(faulted_, kHugePage), huge_to = round_down(room_end_, kHugePage);
            if (huge_from < huge_to)
                madvise(reinterpret_cast<void*>(huge_from), huge_to - huge_from, MADV_HUGEPAGE);
        }
    }
    // The blocks come from the new room in order: fault in the next stretch
    // once they come within half a stretch of what is faulted in.
    if (faulted_ >= room_end_ || end > room_end_ || end + kAhead / 2 < faulted_)
        return;
    // Never beyond what the blocks were said to take, so that the pages
    // faulted in are the blocks' own.
    const std::uintptr_t from = faulted_,
                         to = std::min({room_end_, limit_, round_up(std::max(end, from) + kAhead, kHugePage)});
    if (from >= to)
        return;
    faulted_ = to;
    const std::uintptr_t base = round_down(from, kHugePage);
    const std::size_t pieces = std::size_t((round_up(to, kHugePage) - base) / kHugePage);
    run_split(pieces, threads_, [&](std::size_t begin, std::size_t stop) {
        const std::uintptr_t a = std::max(from, base + begin * kHugePage), b = std::min(to, base + stop * kHugePage);
        if (a < b)
            madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
    });
#else
    (void)block;
    (void)bytes;
#endif
}
