#pragma once
// Surfer grids "*.grd": the "DSAA" text grid (Surfer 6 Text Grid) and the
// "DSRB" binary grid (Surfer 7 Binary Grid).
//
// A grid in memory is [row][column]; row 0 is the row at the smallest y and
// column 0 the column at the smallest x.
#include "common/types.h"
#include "formats/codec_status.h"

#include <QString>

#include <vector>

// Blank node value of both kinds, as the writers put it in a binary header.
constexpr double surfer_blank_value = 1.70141e38;

// Whether a node value read from a file is a blank, which is read as 0.
// A text grid's value is a blank when it is NaN (as GMT writes blanks) or
// equals surfer_blank_value within a relative 1e-6: other programs write the
// blank rounded through single precision ("1.7014100091878E+38"), and no
// gravity, depth or density comes near it; 1.7e38 is a value. A binary
// grid's value is a blank when it is NaN or at or above the blank value of
// the file's header.
bool surfer_text_blank(double value);
bool surfer_binary_blank(double value, double header_blank);

// Text of the error reported for a file that is no Surfer grid.
QString surfer_unknown_format_message();  // "Unknown grid format. \nUse Surfer grid"

// Reads either kind. params becomes the eight values {nx, ny, xmin, xmax, ymin,
// ymax, zmin, zmax} (the z range as the header gives it). rows and params are
// replaced only on success; on any failure, a stop through progress (called
// before each row) included, they keep their contents. Blank nodes are read
// as 0; when blanks is given it becomes their count on success, and when
// mask is given it marks them (left empty when there are none).
// A grid is refused unless it has at least two rows and two columns and its
// nodes increase along both axes (xmin < xmax, ymin < ymax; positive steps).
CodecStatus read_surfer_grid(const QString& path, field2D& rows, std::vector<double>& params,
                             const CodecProgress& progress = CodecProgress(), long long* blanks = nullptr,
                             node_mask* mask = nullptr);

// Writers. params is a grid_geometry: [2], [3] x of the first and last column,
// [4], [5] y of the first and last row ([0] and [1] are not used: the node
// counts come from the grid itself). The grid must be regular with at least
// two rows and two columns. The file is written to a temporary beside the
// target and replaces it only when complete. Nodes marked in `blanks` (a
// mask of the grid's shape; an empty one marks none) are written as the
// Surfer blank and left out of the header's value range. The file's nodes
// always rise along x and y: a grid whose x (or y) falls from its first
// column (row) to its last is written from its last to its first, each node
// at its own coordinates.
CodecStatus write_surfer7_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                               const node_mask& blanks, const CodecProgress& progress = CodecProgress());
// Text grid of float or double values; every number is written with as many
// digits as it needs to read back unchanged.
CodecStatus write_surfer6_text_grid(const QString& path, const vector2D& rows, const std::vector<double>& params,
                                    const CodecProgress& progress = CodecProgress());
CodecStatus write_surfer6_text_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                                    const node_mask& blanks, const CodecProgress& progress = CodecProgress());

// Save-dialog filter offering both kinds.
QString surfer_save_filter();  // "Surfer 7 Binary Grid (*.grd);; Surfer 6 Text Grid (*.grd);"
// A save writes the text kind when the selected filter contains "Text".
bool surfer_filter_is_text(const QString& selected_filter);
// Writes rows in the kind the selected filter names.
CodecStatus write_surfer_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                              const QString& selected_filter, const node_mask& blanks,
                              const CodecProgress& progress = CodecProgress());
