#pragma once
// Mean-density tables: plain text tables of the density grid's mean density
// by depth (one mean per level) and by depth and layer (one mean per level
// and layer), written from the grid and read back into it.
//
// Table by depth:
//   z dens
//   <depth of level 0> <mean of level 0>
//   ...
// Table by depth and layer (N layers):
//   z1 dens1 z2 dens2 ... zN densN
//   <depth> <mean of layer 1> <depth> <mean of layer 2> ... (" * " for a layer
//   without a cell at that level)
// Numbers are written with six significant digits. Readers skip the first
// line and split the others into fields as spreadsheets and editors write
// them (common/number_fields.h): ";" separates when a line holds one, then
// blanks and tabs, with a comma between digits a decimal comma ("100 2,2",
// "100;2,2"); a line without blanks splits at commas ("100,2.2"). Empty
// fields at the end of a line are dropped, as spreadsheets write them. An
// empty field stands for an emptied cell: a depth whose density is empty is
// skipped like a "*". Every other field is read as a number. A line without
// the fields its table needs (two in the table by depth; pairs, at most one
// per layer, in the table by layer), with a field that is not a number, or
// whose numbers cannot be told apart (a thousands separator, "1 234,5"; two
// decimal commas in one field) refuses the whole table before any cell
// changes, so "2,2" is never read as 2 and "1 234,5" never as 1 and 234.5.
#include <QString>

#include <vector>

#include "common/horizon_stack.h"
#include "common/types.h"

class QTextStream;

namespace mean_density {

// The level a depth read from a table belongs to, or -1 when it lies
// outside the levels. A depth that matches a level's node depth to the six
// significant digits the tables are written with is that level; any other
// depth gives trunc((z - z0) / step) with z0 and step from the first two
// nodes. With a single level only its own depth matches.
int table_level(double z, const std::vector<double>& level_depths);

enum class TableStatus {
    Ok,
    EmptyGrid,      // no density grid, or fewer depths than levels
    NoLayers,       // the table by layer needs horizons
    LayersMismatch, // the horizons do not have the grid's rows and columns
    BadLine,        // a field that is not a number, or a line that is not a list of pairs
    ReadFailed,     // the stream reported an error
    OutOfMemory     // memory cannot hold what the table lists
};

// Why a line was refused (BadLine).
enum class LineFault {
    None,
    NotANumber,         // field number `found` (from 1), `field`, is not a number
    NotTwoFields,       // the table by depth needs depth and density; `found` fields
    NotPairs,           // the table by layer needs pairs; `found` fields, an odd count
    MorePairsThanLayers, // `found` pairs for `expected` layers
    Ambiguous           // the numbers cannot be told apart
};

// Outcome of reading a table: for BadLine the 1-based line number, its text
// and why it was refused.
struct TableResult {
    TableStatus status = TableStatus::Ok;
    int line = 0;
    QString text;
    LineFault fault = LineFault::None;
    int found = 0;
    int expected = 0;
    QString field;
    int cells_set = 0;  // cells the import changed
    bool ok() const { return status == TableStatus::Ok; }
};

// Writes the table by depth: the header "z dens", then the depth and the
// mean of every level (sum in double over rows x first-row cells).
TableStatus write_depth_table(QTextStream& out, const vector3D& grid, const std::vector<double>& z);

// Writes the table by depth and layer. A cell belongs to the layer the
// layer search gives at its node (the last layer when it lies in none).
TableStatus write_layer_table(QTextStream& out, const vector3D& grid, const std::vector<double>& z,
                              const HorizonStack& horizons);

// Reads a table by depth and sets every cell of each listed level to its
// density (later lines for one level win). Lines containing "*" and blank
// lines are skipped, as are depths outside the levels. A line of other than
// two fields is refused. Nothing changes unless the whole table reads (nor
// when memory runs out reading it).
TableResult read_depth_table(QTextStream& in, vector3D& grid, const std::vector<double>& z);

// Reads a table by depth and layer: pair l of a line sets, at its level,
// the cells that lie in layer l (horizon l <= depth < horizon l + 1, the
// last layer without a lower bound). Pairs holding "*" are skipped, and so
// are depths outside the levels. A line with an odd number of fields, or
// with more pairs than there are layers, is refused. Nothing changes unless
// the whole table reads (nor when memory runs out reading it).
TableResult read_layer_table(QTextStream& in, vector3D& grid, const std::vector<double>& z,
                             const HorizonStack& horizons);

}  // namespace mean_density
