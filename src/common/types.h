#pragma once
// Grid types shared by every part of the program.
#include <cstddef>
#include <vector>

// Element type of the density, velocity and regularizer cubes and of the
// stored forward operator.
using data_type = float;

// 2D grid [row (y)][column (x)].
using vector2D = std::vector<std::vector<data_type>>;

// 3D grid [level (z)][row (y)][column (x)]; an empty outer vector means "not loaded".
using vector3D = std::vector<vector2D>;

// Gravity fields and horizons: [row][column] of double.
using field2D = std::vector<std::vector<double>>;

// Which nodes of a field or horizon hold no data: [row][column], non-zero at
// a blank node. An empty mask means that every node holds data.
using node_mask = std::vector<std::vector<unsigned char>>;

// The mask of a map every node of which holds data. Passed by name where a
// map is known to have no blank node, so that no call leaves its mask out.
inline const node_mask kNoBlankNodes{};

// True when node (row, column) is marked in mask (an empty mask marks none).
inline bool node_is_blank(const node_mask& mask, std::size_t row, std::size_t column)
{
    return row < mask.size() && column < mask[row].size() && mask[row][column] != 0;
}

// Whether the mask marks any node.
inline bool any_blank(const node_mask& mask)
{
    for (const auto& row : mask)
        for (unsigned char b : row)
            if (b)
                return true;
    return false;
}
