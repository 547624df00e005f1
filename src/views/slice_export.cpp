/*
 * Splits a grid cube, indexed as cube[level][row][column], into 2D slices along one axis and names
 * a file for each slice. Levels run along z, rows along y and columns along x. slice_count,
 * slice_rows and slice_columns give how many slices there are and what shape each has, and
 * slices_writable accepts only a slice count above zero with slices of at least 2×2 nodes.
 * slice_geometry picks the two node axes that span a slice, and the *_slice functions copy its
 * values out. naming_nodes gives the coordinate of each slice, which slice_file_names turns into
 * one ".grd" name per slice.
 */
#include "views/slice_export.h"

#include "common/grid_geometry.h"

#include <QSet>

#include <cstddef>

namespace slices {

// A kind outside the three cases gives 0, which slices_writable then rejects.
int slice_count(Kind kind, int nx, int ny, int nz)
{
    switch (kind) {
    case Kind::Levels:
        return nz;
    case Kind::Rows:
        return ny;
    case Kind::Columns:
        return nx;
    }
    return 0;
}

// Levels are y by x, while rows and columns are both stacked by level, so their first dimension is
// nz.
int slice_rows(Kind kind, int, int ny, int nz)
{
    return kind == Kind::Levels ? ny : nz;
}

int slice_columns(Kind kind, int nx, int ny, int)
{
    return kind == Kind::Columns ? ny : nx;
}

// Requires at least 2 nodes each way in a slice, so a cube with nz = 1 still gives level slices
// only when nx and ny are both 2 or more.
bool slices_writable(Kind kind, int nx, int ny, int nz)
{
    return slice_count(kind, nx, ny, nz) > 0 && slice_rows(kind, nx, ny, nz) >= 2 &&
           slice_columns(kind, nx, ny, nz) >= 2;
}

// Levels span x by y, rows span x by z and columns span y by z, matching the shapes from
// slice_rows and slice_columns.
std::vector<double> slice_geometry(Kind kind, const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z)
{
    const std::vector<double>* across = &x;
    const std::vector<double>* down = &y;
    if (kind == Kind::Rows)
        down = &z;
    else if (kind == Kind::Columns)
        across = &y, down = &z;
    return geometry_of_nodes(*across, *down);
}

vector2D level_slice(const vector3D& cube, int level)
{
    return cube[std::size_t(level)];
}

// Result is nz by nx: g[l][c] holds cube[l][row][c], so each output row is one level. The size of
// the first level's first row is taken as nx.
field2D row_slice(const vector3D& cube, int row)
{
    const std::size_t nz = cube.size();
    const std::size_t nx = cube.front().front().size();
    field2D g(nz, std::vector<double>(nx));
    for (std::size_t l = 0; l < nz; ++l)
        for (std::size_t c = 0; c < nx; ++c)
            g[l][c] = cube[l][std::size_t(row)][c];
    return g;
}

// Result is nz by ny: g[l][r] holds cube[l][r][column].
field2D column_slice(const vector3D& cube, int column)
{
    const std::size_t nz = cube.size();
    const std::size_t ny = cube.front().size();
    field2D g(nz, std::vector<double>(ny));
    for (std::size_t l = 0; l < nz; ++l)
        for (std::size_t r = 0; r < ny; ++r)
            g[l][r] = cube[l][r][std::size_t(column)];
    return g;
}

const std::vector<double>& naming_nodes(Kind kind, const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z)
{
    switch (kind) {
    case Kind::Levels:
        return z;
    case Kind::Rows:
        return y;
    case Kind::Columns:
        return x;
    }
    return z;
}

// Drops a trailing ".grd" in any case, so "Cube.GRD" becomes "Cube"; other names come back
// unchanged.
QString base_name(const QString& chosen)
{
    if (chosen.endsWith(QStringLiteral(".grd"), Qt::CaseInsensitive))
        return chosen.left(chosen.size() - 4);
    return chosen;
}

// Uses the fewest significant digits, from 6 up to 17, that give every slice its own name. For
// example, 1000.0001 and 1000.0002 both print as "1000" at 6 digits but differ at 8.
QStringList slice_file_names(const QString& base, Kind kind, const std::vector<double>& coordinates)
{
    const QString part = kind == Kind::Levels ? QStringLiteral(" Z = ")
                         : kind == Kind::Rows ? QStringLiteral(" Y = ")
                                              : QStringLiteral(" X = ");
    QStringList names;
    // Equal coordinates never become distinct, so the loop then ends on the 17-digit names,
    // duplicates included.
    for (int digits = 6; digits <= 17; ++digits) {
        names.clear();
        QSet<QString> seen;
        bool distinct = true;
        for (double c : coordinates) {
            const QString name = base + part + QString::number(c, 'g', digits) + QStringLiteral(".grd");
            if (seen.contains(name))
                distinct = false;
            seen.insert(name);
            names << name;
        }
        if (distinct)
            break;
    }
    return names;
}

}  // namespace slices
