#pragma once
// Room made in the heap for many small blocks about to be allocated by the
// calling thread (a cube's rows). The first touch of fresh memory is what
// costs most in such an allocation, a page at a time; while a HeapGrowth
// lives, the heap grows by large steps (the allocator's top pad), and each
// step's new pages are handed to transparent huge pages where the system
// allows and faulted in ahead of the allocations by worker threads
// (MADV_POPULATE_WRITE: no byte of the heap is written, and a range the
// allocator has given back meanwhile is only refused). This works on
// glibc's main heap, the one the program's main thread allocates from, on
// Linux 5.14 or later; elsewhere (another allocator, or a sanitizer's in
// glibc's place) the blocks are allocated as they would be without it. Not
// for use by two threads at once.
#include <cstddef>
#include <cstdint>

class HeapGrowth {
public:
    // `bytes`: about what the blocks will take; `thread_count` threads
    // fault the pages in.
    HeapGrowth(double bytes, int thread_count);
    ~HeapGrowth();
    HeapGrowth(const HeapGrowth&) = delete;
    // False where no room can be made: the blocks then come from an
    // allocator other than glibc's own.
    static bool works_here();
    HeapGrowth& operator=(const HeapGrowth&) = delete;

    // Tells the block just allocated and its size; faults in the next pages
    // of the heap's new room when the blocks come near the end of those
    // faulted in.
    void allocated(const void* block, std::size_t bytes)
    {
        if (active_)
            grow(block, bytes);
    }

private:
    void grow(const void* block, std::size_t bytes);

    bool active_ = false;
    int threads_ = 1;
    std::uintptr_t break_ = 0;     // the heap's end as last seen
    std::uintptr_t faulted_ = 0;   // the new room is faulted in up to here
    std::uintptr_t room_end_ = 0;  // the end of the new room
    std::uintptr_t bytes_ = 0;     // what the blocks were said to take
    std::uintptr_t step_ = 0;      // what the heap grows by at the most
    std::uintptr_t used_ = 0;      // what the blocks told of have taken
    std::uintptr_t limit_ = 0;     // the room's start + what the blocks have yet to take
};
