/*
 * Writes the density grid's mean density as a plain text table, either one mean per depth level or
 * one mean per level and layer, and reads such tables back into the grid. The writers average each
 * level, or each level's cells grouped by layers::layer_search, and stream one row per level after
 * a header. The readers parse every line first: number_fields splits the fields, read_numbers
 * checks them, and table_level maps each depth to a level. The entries go into the grid only after
 * the whole stream has read, so a refused line or a stream error leaves the grid as it was.
 */
#include "editing/mean_density_tables.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "common/number_fields.h"
#include "editing/layers.h"

#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace mean_density {

namespace {

// Six significant digits leave a relative error of at most 5e-6.
constexpr double kWrittenPrecision = 5e-6;

// A depth matches a node within the rounding of the six digits it was
// written with, and at least within the node tolerance of the lattice
// (common/grid_geometry.h), never beyond half a step.
bool depth_matches_node(double z, double node, double step)
{
    // The scale is the larger magnitude, so the rounding tolerance grows with depth: at 2000 a
    // written depth may differ from the node by up to 0.01.
    const double scale = std::max(std::abs(z), std::abs(node));
    double tolerance = std::max(kWrittenPrecision * scale, kNodeTolerance * std::abs(step));
    // Capping at half a step keeps two neighbouring nodes from both matching one depth. A zero
    // step, as with a single level, leaves only the rounding tolerance, because kNodeTolerance
    // times zero is zero.
    if (step != 0)
        tolerance = std::min(tolerance, 0.5 * std::abs(step));
    return std::abs(z - node) <= tolerance;
}

bool grid_ready(const vector3D& grid, const std::vector<double>& z)
{
    // Extra depths beyond the level count are allowed; callers use only the first grid.size() of
    // them.
    return cube_is_regular(grid) && z.size() >= grid.size();
}

TableResult bad_line(int line, const QString& text, LineFault fault, int found = 0, int expected = 0,
                     const QString& field = QString())
{
    // Packs a BadLine refusal; what found and expected count depends on the LineFault.
    TableResult r;
    r.status = TableStatus::BadLine;
    r.line = line;
    r.text = text;
    r.fault = fault;
    r.found = found;
    r.expected = expected;
    r.field = field;
    return r;
}

// The first field of `fields` that is not a finite number (also as a
// 4-byte float), as a refusal of the line; Ok when every field reads.
TableResult read_numbers(int line, const QString& text, const QStringList& fields, std::vector<double>& numbers)
{
    numbers.assign(static_cast<std::size_t>(fields.size()), 0.0);
    for (int f = 0; f < fields.size(); ++f) {
        double& v = numbers[static_cast<std::size_t>(f)];
        // A number that reads as a double but overflows a float, such as 1e39, is refused as well,
        // since the value is stored as a float. The reported field number is 1-based.
        if (!number_fields::read_number(fields[f], v) || !std::isfinite(static_cast<float>(v)))
            return bad_line(line, text, LineFault::NotANumber, f + 1, 0, fields[f]);
    }
    return TableResult();
}

TableResult out_of_memory()
{
    TableResult r;
    r.status = TableStatus::OutOfMemory;
    return r;
}

}  // namespace

int table_level(double z, const std::vector<double>& level_depths)
{
    const std::size_t nz = level_depths.size();
    if (nz == 0 || !std::isfinite(z))
        return -1;
    const double z0 = level_depths[0];
    if (nz == 1)
        return depth_matches_node(z, z0, 0) ? 0 : -1;
    // The step comes from the first two nodes only, so the levels are taken as evenly spaced.
    const double step = level_depths[1] - z0;
    if (!(step != 0) || !std::isfinite(step))
        return -1;
    const double r = (z - z0) / step;
    // Trying the nearest node first lets a written 9.99999 land on level 1 of {0, 10, 20} instead
    // of truncating to 0.
    const double nearest = std::round(r);
    if (nearest >= 0 && nearest < double(nz)
        && depth_matches_node(z, level_depths[static_cast<std::size_t>(nearest)], step))
        return static_cast<int>(nearest);
    // Trunc rounds toward zero. With depths {0, 10, 20}, a depth of -3 gives r = -0.3 and level 0,
    // -13 gives -1.3 and -1, and 30 gives r = 3, past the last level, and -1.
    const double k = std::trunc(r);
    if (!(k >= 0 && k < double(nz)))
        return -1;
    return static_cast<int>(k);
}

TableStatus write_depth_table(QTextStream& out, const vector3D& grid, const std::vector<double>& z)
{
    if (!grid_ready(grid, z))
        return TableStatus::EmptyGrid;
    out << "z dens\n";
    for (std::size_t k = 0; k < grid.size(); ++k)
        out << z[k] << " " << grid_mean(grid[k]) << "\n";
    out.flush();
    // A write error on the stream is reported as ReadFailed, the only stream status TableStatus
    // has.
    return out.status() == QTextStream::Ok ? TableStatus::Ok : TableStatus::ReadFailed;
}

TableStatus write_layer_table(QTextStream& out, const vector3D& grid, const std::vector<double>& z,
                              const HorizonStack& horizon_stack)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    if (!grid_ready(grid, z))
        return TableStatus::EmptyGrid;
    if (horizons.empty())
        return TableStatus::NoLayers;
    if (!horizons_match_grid(horizons, grid))
        return TableStatus::LayersMismatch;

    const std::size_t layers_count = horizons.size();
    // One depth and density column pair per layer, numbered from 1, each name followed by a space.
    for (std::size_t n = 1; n <= layers_count; ++n)
        out << "z" << n << " dens" << n << " ";
    out << "\n";

    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    std::vector<double> sum(layers_count);
    std::vector<long long> count(layers_count);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double zk = z[k];
        // The sums and counts are reset per level, so each table row holds the means of one level.
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
        for (std::size_t i = 0; i < ny; ++i)
            for (std::size_t j = 0; j < nx; ++j) {
                // The index that layers::layer_search returns is used directly as the slot in sum
                // and count.
                const int m = layers::layer_search(horizon_stack, i, j, zk);
                sum[static_cast<std::size_t>(m)] += grid[k][i][j];
                ++count[static_cast<std::size_t>(m)];
            }
        for (std::size_t n = 0; n < layers_count; ++n) {
            out << zk << " ";
            // A layer with no cell at this level gets "*" after its depth, which both readers
            // skip.
            if (count[n] > 0)
                out << sum[n] / double(count[n]) << " ";
            else
                out << "* ";
        }
        out << " \n";
    }
    out.flush();
    return out.status() == QTextStream::Ok ? TableStatus::Ok : TableStatus::ReadFailed;
}

TableResult read_depth_table(QTextStream& in, vector3D& grid, const std::vector<double>& z)
try {
    if (!grid_ready(grid, z)) {
        TableResult r;
        r.status = TableStatus::EmptyGrid;
        return r;
    }
    // Only the first grid.size() depths are levels, and table_level sees only those.
    const std::vector<double> depths(z.begin(), z.begin() + grid.size());
    struct Entry {
        int level;
        float value;
    };
    // Entries are collected first and written into the grid only after the whole stream has read,
    // so any refusal returns with the grid unchanged.
    std::vector<Entry> entries;
    int number = 0;
    in.readLine();  // the header, whatever it holds
    ++number;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++number;
        const QString simple = line.simplified();
        // A "*" anywhere on the line skips the whole line before splitting, so no field on it is
        // checked.
        if (simple.isEmpty() || simple.contains(QLatin1Char('*')))
            continue;
        const number_fields::Split split = number_fields::split(line);
        if (split.ambiguous)
            return bad_line(number, line, LineFault::Ambiguous);
        const QStringList& fields = split.fields;
        // A depth whose density cell was emptied, as a "*" cell.
        if (fields.isEmpty() || (fields.size() == 1 && split.dropped_empty > 0))
            continue;
        if (fields.size() != 2)
            return bad_line(number, line, LineFault::NotTwoFields, fields.size(), 2);
        std::vector<double> numbers;
        if (TableResult r = read_numbers(number, line, fields, numbers); !r.ok())
            return r;
        const float stored = static_cast<float>(numbers[1]);
        // A depth outside the levels drops the line quietly instead of refusing the table.
        const int k = table_level(numbers[0], depths);
        if (k >= 0)
            entries.push_back({k, stored});
    }
    if (in.status() != QTextStream::Ok) {
        TableResult r;
        r.status = TableStatus::ReadFailed;
        return r;
    }
    TableResult result;
    // Entries are applied in line order, so a later line for the same level overwrites an earlier
    // one, and cells_set counts both.
    for (const Entry& e : entries)
        for (auto& row : grid[static_cast<std::size_t>(e.level)])
            for (data_type& cell : row) {
                cell = e.value;
                ++result.cells_set;
            }
    return result;
} catch (const std::bad_alloc&) {
    return out_of_memory();
}

TableResult read_layer_table(QTextStream& in, vector3D& grid, const std::vector<double>& z,
                             const HorizonStack& horizon_stack)
try {
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    TableResult refused;
    if (!grid_ready(grid, z)) {
        refused.status = TableStatus::EmptyGrid;
        return refused;
    }
    if (horizons.empty()) {
        refused.status = TableStatus::NoLayers;
        return refused;
    }
    if (!horizons_match_grid(horizons, grid)) {
        refused.status = TableStatus::LayersMismatch;
        return refused;
    }
    const std::vector<double> depths(z.begin(), z.begin() + grid.size());
    const int layers_count = static_cast<int>(horizons.size());

    struct Entry {
        int layer;
        int level;
        float value;
    };
    std::vector<Entry> entries;
    int number = 0;
    in.readLine();  // the header, whatever it holds
    ++number;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++number;
        const number_fields::Split split = number_fields::split(line);
        if (split.ambiguous)
            return bad_line(number, line, LineFault::Ambiguous);
        QStringList fields = split.fields;
        if (fields.isEmpty())
            continue;
        // The last pair's density cell emptied, the empty fields after the
        // last filled cell dropped: the pair is there, without a density.
        if (fields.size() % 2 != 0 && split.dropped_empty > 0)
            fields << QString();
        // Pairs of depth and density, at most one per layer: a lone field
        // or pairs for more layers than the model has belong to some other
        // table.
        if (fields.size() % 2 != 0)
            return bad_line(number, line, LineFault::NotPairs, fields.size());
        // With three layers, a line of eight fields gives four pairs and is refused with found 4
        // and expected 3.
        if (fields.size() / 2 > layers_count)
            return bad_line(number, line, LineFault::MorePairsThanLayers, fields.size() / 2, layers_count);
        // Pair l sets layer l; a line with fewer pairs than layers leaves the remaining layers
        // untouched at that level.
        for (int l = 0; l < fields.size() / 2; ++l) {
            const QString& fz = fields[2 * l];
            const QString& fd = fields[2 * l + 1];
            // A layer without cells at the level ("*"), or its density cell
            // emptied.
            if (fz.contains(QLatin1Char('*')) || fd.contains(QLatin1Char('*')) || fd.isEmpty())
                continue;
            std::vector<double> numbers;
            if (TableResult r = read_numbers(number, line, QStringList{fz, fd}, numbers); !r.ok()) {
                // Converts the field number within the pair to one on the line: a bad density in
                // pair l = 2 reports field 2 + 4 = 6.
                r.found += 2 * l;
                return r;
            }
            const double depth = numbers[0];
            const float stored = static_cast<float>(numbers[1]);
            const int k = table_level(depth, depths);
            if (k >= 0)
                entries.push_back({l, k, stored});
        }
    }
    if (in.status() != QTextStream::Ok) {
        refused.status = TableStatus::ReadFailed;
        return refused;
    }

    TableResult result;
    // Infinity is handed to in_layer_slab as the bound below the last horizon.
    const double open_bottom = std::numeric_limits<double>::infinity();
    const std::size_t ny = grid.front().size();
    const std::size_t nx = grid.front().front().size();
    for (const Entry& e : entries) {
        // The slab test uses the level's node depth, not the depth read from the table, so a depth
        // rounded to six digits still selects the same cells.
        const double depth = depths[static_cast<std::size_t>(e.level)];
        vector2D& level = grid[static_cast<std::size_t>(e.level)];
        for (std::size_t i = 0; i < ny; ++i)
            for (std::size_t j = 0; j < nx; ++j)
                if (layers::in_layer_slab(horizon_stack, e.layer, i, j, depth, open_bottom)) {
                    level[i][j] = e.value;
                    ++result.cells_set;
                }
    }
    return result;
} catch (const std::bad_alloc&) {
    return out_of_memory();
}

}  // namespace mean_density
