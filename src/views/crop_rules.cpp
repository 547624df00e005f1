/*
 * Pure functions behind the crop sliders, over a cube indexed [level][row][column]. face_axis
 * turns a face into the axis its index runs along, and face_grid uses that axis to choose one of
 * three copy loops. drawn_index clamps a slider's index into the axis before the index is used to
 * cut a grid. whole_cube, view_position and first_of_pair give the fixed numbers that the main
 * window's crop borders and the 3D view's series use.
 */
#include "views/crop_rules.h"

#include "common/text_numbers.h"

#include <cmath>
#include <cstddef>

namespace crop {

int face_axis(Face f)
{
    switch (f) {
    case Face::Left:
    case Face::Right:
        return 0;
    case Face::Front:
    case Face::Back:
        return 1;
    case Face::Top:
    case Face::Bottom:
        return 2;
    }
    // This return is reached only for a value outside the six enumerators, such as an int that was
    // cast, and such a value reads as the x axis.
    return 0;
}

int view_position(Face f)
{
    switch (f) {
    case Face::Bottom:
        return 0;
    case Face::Top:
        return 1;
    case Face::Left:
        return 2;
    case Face::Right:
        return 3;
    case Face::Back:
        return 4;
    case Face::Front:
        return 5;
    }
    return 0;
}

bool first_of_pair(Face f)
{
    return f == Face::Left || f == Face::Front || f == Face::Top;
}

std::array<int, 6> whole_cube(const vector3D& cube)
{
    const int nz = static_cast<int>(cube.size());
    const int ny = cube.empty() ? 0 : static_cast<int>(cube.front().size());
    // Columns are counted in the first row of the first level, and both guards keep front() from
    // being called on an empty vector.
    const int nx = (cube.empty() || cube.front().empty()) ? 0 : static_cast<int>(cube.front().front().size());
    // For example, 10 levels, 20 rows and 30 columns give {0, 29, 19, 0, 0, 9}: the front face
    // sits on the last row and the back face on row 0.
    return {{0, nx - 1, ny - 1, 0, 0, nz - 1}};
}

int drawn_index(Face f, int index, int n)
{
    if (n <= 0)
        return -1;
    // For example, with n = 5 an index of -1 gives 0 for Top and 4 for Bottom, an index of 7 gives
    // 4, and an index of 3 stays 3.
    if (index < 0)
        return first_of_pair(f) ? 0 : n - 1;
    return index >= n ? n - 1 : index;
}

vector2D face_grid(const vector3D& cube, Face f, int index, bool absolute)
{
    // A negative index is refused here, before the cast below would turn it into a huge unsigned
    // value.
    if (cube.empty() || cube.front().empty() || cube.front().front().empty() || index < 0)
        return {};
    const std::size_t nz = cube.size();
    const std::size_t ny = cube.front().size();
    const std::size_t nx = cube.front().front().size();
    const std::size_t at = static_cast<std::size_t>(index);
    // Each cell is checked against its own level's row count and row length, so a ragged cube
    // reads 0 instead of going out of range; l never reaches nz.
    auto cell = [&](std::size_t l, std::size_t r, std::size_t c) -> data_type {
        const vector2D& level = cube[l];
        if (r >= level.size() || c >= level[r].size())
            return 0;
        const data_type v = level[r][c];
        return absolute ? std::abs(v) : v;
    };

    vector2D g;
    switch (face_axis(f)) {
    // For example, nz = 3, ny = 4 and nx = 5 with a left face at column 2 give 4 rows of 3 values
    // each.
    case 0:  // [row][level] of column `at`
        if (at >= nx)
            return {};
        g.assign(ny, std::vector<data_type>(nz));
        for (std::size_t r = 0; r < ny; ++r)
            for (std::size_t l = 0; l < nz; ++l)
                g[r][l] = cell(l, r, at);
        break;
    case 1:  // [level][column] of row `at`
        if (at >= ny)
            return {};
        g.assign(nz, std::vector<data_type>(nx));
        for (std::size_t l = 0; l < nz; ++l)
            for (std::size_t c = 0; c < nx; ++c)
                g[l][c] = cell(l, at, c);
        break;
    default:  // level `at`, [row][column]
        if (at >= nz)
            return {};
        g.assign(ny, std::vector<data_type>(nx));
        for (std::size_t r = 0; r < ny; ++r)
            for (std::size_t c = 0; c < nx; ++c)
                g[r][c] = cell(at, r, c);
        break;
    }
    return g;
}

double node_step(double first, double last, int count)
{
    return count > 1 ? (last - first) / double(count - 1) : 0.0;
}

QString slider_label(const QString& letter, double coordinate)
{
    return QStringLiteral("<html><p align='center'>") + letter + QStringLiteral(" = ") +
           text_numbers::label_text(coordinate) + QStringLiteral("</html>");
}

}  // namespace crop
