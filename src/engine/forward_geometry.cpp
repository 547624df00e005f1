// The FFT grid of a forward: its geometry from the model's nodes, the key
// that identifies a stored operator, padded levels, and the unit cell's
// field at a level.
#include "engine/forward_core.h"

#include "engine/fft.h"
#include "engine/prism.h"

#include <algorithm>
#include <cmath>

using forward_core::level_has_shape;

namespace {

// Pads a ny x nx level to My x Mx by repeating edge values. `out` is reallocated only when its
// shape differs; otherwise its storage is reused and every cell is overwritten. Example with ny =
// 3, py = 2, My = 8: padded rows 0..1 copy model row 0, rows 2..4 copy model rows 0..2, and rows
// 5..7 copy model row 2.
template <typename Level, typename Out>
void pad_level_impl(const Level& level, const ForwardGeometry& g, Out& out)
{
    if (!level_has_shape(out, g.My, g.Mx))
        out.assign(g.My, typename Out::value_type(g.Mx));
    for (int j = 0; j < g.My; ++j) {
        // The clamp maps pad rows above the model to row 0 and pad rows below it to row ny - 1.
        const int r = std::min(std::max(j - g.py, 0), g.ny - 1);
        const auto& src = level[r];
        auto* dst = out[j].data();
        // Columns before px take the row's first value, columns from px + nx to Mx take its last
        // value, and the model columns sit between them.
        const int left = std::min(g.px, g.Mx);
        for (int i = 0; i < left; ++i)
            dst[i] = src[0];
        for (int i = 0; i < g.nx; ++i)
            dst[g.px + i] = src[i];
        for (int i = g.px + g.nx; i < g.Mx; ++i)
            dst[i] = src[g.nx - 1];
    }
}

} // namespace

// Collects every value the operator's data depends on, for effects_fit to compare. The first
// padded node is included, so a grid shifted by whole steps gives a different key.
EffectsKey ForwardGeometry::key() const
{
    EffectsKey k;
    k.valid = true;
    k.levels = nz;
    k.rows = My;
    k.columns = Mx;
    k.dx = dx;
    k.dy = dy;
    k.dz = dz;
    k.padded_x0 = x_padded.empty() ? 0.0 : x_padded.front();
    k.padded_y0 = y_padded.empty() ? 0.0 : y_padded.front();
    k.depths = depths;
    k.calc_level = calc_level;
    k.expansion_factor = expansion_factor;
    return k;
}

ForwardStatus forward_geometry(int nx, int ny, int nz, const std::vector<double>& x,
                               const std::vector<double>& y, const std::vector<double>& z,
                               double calc_level, double expansion_factor, ForwardGeometry& g)
{
    // Checks run in a fixed order, and the first failure is the status returned: empty axes, then
    // coordinate counts, then fewer than two nodes.
    if (nx <= 0 || ny <= 0 || nz <= 0)
        return ForwardStatus::EmptyGrid;
    if (x.size() != static_cast<std::size_t>(nx) || y.size() != static_cast<std::size_t>(ny)
        || z.size() != static_cast<std::size_t>(nz))
        return ForwardStatus::CoordinatesMismatch;
    if (nx < 2 || ny < 2 || nz < 2)
        return ForwardStatus::TooFewNodes;
    // Each step comes only from the first two nodes of its axis, rounded to float. Of x and y,
    // only nodes 0 and 1 are read.
    const float dx = static_cast<float>(x[1] - x[0]);
    const float dy = static_cast<float>(y[1] - y[0]);
    const float dz = static_cast<float>(z[1] - z[0]);
    // The negated comparison also refuses NaN steps, because `d > 0` is false for NaN.
    for (float d : {dx, dy, dz})
        if (!(d > 0.0f) || !std::isfinite(d))
            return ForwardStatus::NodesNotIncreasing;
    if (!std::isfinite(x[0]) || !std::isfinite(y[0]) || !std::isfinite(calc_level))
        return ForwardStatus::NodesNotIncreasing;
    for (double d : z)
        if (!std::isfinite(d))
            return ForwardStatus::NodesNotIncreasing;
    if (!(expansion_factor >= 0.0) || !std::isfinite(expansion_factor))
        return ForwardStatus::BadExpansionFactor;
    // `grow` is how many times an axis is widened by padding. With expansion_factor 0.5, grow is
    // 2, so nx = 1000 is tested as 2000 against forward_max_fft_size.
    const double grow = 2.0 * expansion_factor + 1.0;
    if (nx * grow > forward_max_fft_size || ny * grow > forward_max_fft_size)
        return ForwardStatus::BadExpansionFactor;

    // The geometry is built in `r` and moved into `g` only on success. Any refused input therefore
    // leaves `g` as it was.
    ForwardGeometry r;
    r.nx = nx;
    r.ny = ny;
    r.nz = nz;
    r.Mx = fft_padded_size(nx, expansion_factor);
    r.My = fft_padded_size(ny, expansion_factor);
    // Padding is centred, and integer division puts any odd extra column on the right. For
    // example, Mx = 16 and nx = 11 give px = 2, with 3 pad columns on the right.
    r.px = (r.Mx - nx) / 2;
    r.py = (r.My - ny) / 2;
    r.dx = dx;
    r.dy = dy;
    r.dz = dz;
    // Padded nodes in float arithmetic, from the first node rounded to float.
    const float x0 = static_cast<float>(x[0]);
    const float y0 = static_cast<float>(y[0]);
    r.x_padded.resize(r.Mx);
    for (int i = 0; i < r.Mx; ++i) {
        // Padded node i is (x0 - px*dx) + i*dx, computed in float, so x_padded[px] equals x0
        // rounded to float.
        const float v = (x0 - static_cast<float>(r.px) * dx) + static_cast<float>(i) * dx;
        r.x_padded[i] = v;
    }
    r.y_padded.resize(r.My);
    for (int j = 0; j < r.My; ++j) {
        const float v = (y0 - static_cast<float>(r.py) * dy) + static_cast<float>(j) * dy;
        r.y_padded[j] = v;
    }
    r.depths = z;
    r.calc_level = calc_level;
    r.expansion_factor = expansion_factor;
    g = std::move(r);
    return ForwardStatus::Completed;
}

// The cube is indexed [level][row][column]: its sizes give nz, ny and nx in that order. Emptiness
// is checked before regularity so that front() is never called on an empty vector.
ForwardStatus forward_geometry(const vector3D& den_grid, const std::vector<double>& x,
                               const std::vector<double>& y, const std::vector<double>& z,
                               double calc_level, double expansion_factor, ForwardGeometry& g)
{
    if (den_grid.empty() || den_grid.front().empty() || den_grid.front().front().empty())
        return ForwardStatus::EmptyGrid;
    if (!cube_is_regular(den_grid))
        return ForwardStatus::IrregularGrid;
    return forward_geometry(static_cast<int>(den_grid.front().front().size()),
                            static_cast<int>(den_grid.front().size()),
                            static_cast<int>(den_grid.size()), x, y, z, calc_level,
                            expansion_factor, g);
}

void pad_level(const vector2D& level, const ForwardGeometry& g, vector2D& out)
{
    pad_level_impl(level, g, out);
}

void pad_level(const vector2D& level, const ForwardGeometry& g, field2D& out)
{
    pad_level_impl(level, g, out);
}

void pad_level(const std::vector<std::vector<double>>& level, const ForwardGeometry& g, field2D& out)
{
    pad_level_impl(level, g, out);
}

void unit_cell_field(const ForwardGeometry& g, int k, field2D& out, int thread_count)
{
    // Unit-density prism between depths[k] and depths[k] + dz, on a lattice centred at column Mx/2
    // and row My/2. The observation level is lowered by 1e-6. The swapped variants below differ
    // only in passing true as the last flag.
    prism_lattice_field(g.dx, g.dy, g.dx * 0.5f, g.dy * 0.5f, g.Mx / 2, g.My / 2, g.calc_level - 1e-6,
                        g.depths[k], g.depths[k] + g.dz, 1.0, false, out, thread_count);
}

void swapped_unit_cell_field(const ForwardGeometry& g, int k, field2D& out, int thread_count)
{
    prism_lattice_field(g.dx, g.dy, g.dx * 0.5f, g.dy * 0.5f, g.Mx / 2, g.My / 2, g.calc_level - 1e-6,
                        g.depths[k], g.depths[k] + g.dz, 1.0, true, out, thread_count);
}

PrismLattice unit_cell_lattice(const ForwardGeometry& g, int rows, int columns)
{
    return PrismLattice(g.dx, g.dy, g.dx * 0.5f, g.dy * 0.5f, g.Mx / 2, g.My / 2, rows, columns,
                        g.calc_level - 1e-6);
}

// Fills the caller's faces (top at depths[k], bottom one dz lower) and then the field from them.
// If `out` has no cells, it returns without touching the faces.
void swapped_unit_cell_field(const ForwardGeometry& g, const PrismLattice& lattice, int k, PrismLattice::Face& top,
                             PrismLattice::Face& bottom, field2D& out, int thread_count)
{
    // As prism_lattice_field does it, with the caller's faces.
    if (out.empty() || out[0].empty())
        return;
    lattice.face(g.depths[k], top, thread_count);
    lattice.face(g.depths[k] + g.dz, bottom, thread_count);
    lattice.field(top, bottom, 1.0, true, out, thread_count);
}

void swapped_unit_cell_field(const ForwardGeometry& g, int k, vector2D& out, int thread_count)
{
    prism_lattice_field(g.dx, g.dy, g.dx * 0.5f, g.dy * 0.5f, g.Mx / 2, g.My / 2, g.calc_level - 1e-6,
                        g.depths[k], g.depths[k] + g.dz, 1.0, true, out, thread_count);
}

// An empty operator never fits, even if its key matches.
bool effects_fit(const EffectsOperator& effects, const ForwardGeometry& g)
{
    // The key describes the data, whatever its layout: every writer of the
    // halves sets it, every reset empties it.
    return !effects.empty() && effects.key.valid && effects.key == g.key();
}
