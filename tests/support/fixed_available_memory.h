#pragma once
// Gives every memory check a fixed figure of available memory (with an
// unknown ceiling) while the object lives.
#include "editing/grid_memory.h"
#include "engine/memory.h"

#include <QString>

class FixedAvailableMemory
{
public:
    explicit FixedAvailableMemory(std::uint64_t bytes)
    {
        SystemMemory m;
        m.available_bytes = bytes;
        previous_ = set_memory_figures([m] { return m; });
    }
    ~FixedAvailableMemory() { set_memory_figures(previous_); }
    FixedAvailableMemory(const FixedAvailableMemory&) = delete;
    FixedAvailableMemory& operator=(const FixedAvailableMemory&) = delete;

private:
    MemoryFigures previous_;
};

// The grids a command makes on a lattice of nx by ny by nz nodes, holding
// `cubes` cubes (the other counts are left for the test to set).
inline grid_memory::NewGrids lattice(double nx, double ny, double nz, int cubes = 0)
{
    grid_memory::NewGrids g;
    g.nx = nx;
    g.ny = ny;
    g.nz = nz;
    g.cubes = cubes;
    return g;
}

// The memory question a command asks for a need of `need_bytes` while
// `available_bytes` are available.
inline QString expected_memory_question(double need_bytes, double available_bytes, Language language)
{
    return grid_memory::question_text(need_bytes / (1 << 30), available_bytes / (1 << 30), language);
}
