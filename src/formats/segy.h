#pragma once
// SEG-Y cubes "*.sgy" or "*.segy": one trace per map node, one sample per level.
//
// Byte positions are counted from 1 as the SEG-Y standard (revision 1)
// counts them. The cube in memory is [level][row][column] = [sample][line]
// [trace in line]; x has one value per column, y one per row, z one per level
// (depth in metres, positive down).
//
// As written: little-endian, no textual header, sample format 5 (IEEE float),
// traces row by row, declared as revision 2.0 (bytes 3501 and 3502 hold 2 and
// 0, the byte-order constant 16909060 at 3297-3300 tells the byte order).
// Depths are written the way depth data travels as time: one metre of depth
// is one millisecond, so the depth step goes into the sample interval in
// thousandths of a metre and the first depth into the delay in metres.
// - The 16-bit sample interval (3217-3218, 3219-3220 and trace 117-118),
//   unsigned as the standard defines it, holds the step in thousandths of a
//   metre up to 65.535 m (50 m is 50000), above that in whole metres
//   (truncated), and 0 when even that does not fit.
// - The extended sample interval of revision 2 (3273-3280, an IEEE double)
//   holds the exact step in thousandths of a metre (24.691224 m is 24691.224).
// - The delay recording time (trace 109-110) holds the first depth with the
//   time scalar (trace 215-216) applied: 12.5 m is 125 with scalar -10; a
//   whole first depth has scalar 0.
// x and y are scaled by the coordinate scalar (71-72) so that up to four
// decimals survive, and written as the source (73-80), group (81-88) and CDP
// (181-188) coordinates; 189-192 and 193-196 hold the trace's row and column
// number counted from 1 as inline and crossline numbers. x rises along each
// line, so the CDP x at 181-184 rises along a line and falls where the next
// begins: a reader that finds the lines by that key finds them.
//
// As read: either byte order, sample formats 1 (IBM float), 2 (32-bit
// integer), 3 (16-bit integer) and 5 (IEEE float); extended textual headers
// as 3505-3506 count them when the traces fit after them, revision 2 extra
// trace headers (3507-3508) skipped. Every trace is placed by its
// coordinates, whatever the file's order: x and y come from the first of
// 81-88, 181-188 and 73-80 that varies over the file (a later one when the
// first makes no lattice), with the coordinate scalar; the lattice (origin,
// two steps, turned as the survey is) is found from them, and every trace
// must lie on a node of it within a tenth of a step plus one unit of its
// stored coordinates, every node must hold one trace, and the lattice's two
// steps must be perpendicular (a sheared grid is refused). The cube's
// columns run along x and its rows along y, both strictly increasing. A
// survey along the axes (or turned by a multiple of 90°) has its nodes
// spread evenly between the corner traces; one whose lines run off the axes
// by more than the tolerance is turned about its first trace by the least
// angle that puts them on the axes, its bins keeping their sizes, when the
// caller agrees (segy_turn_question). The depth step
// is the extended sample interval / 1000 when the file is of revision 2 or
// later and that interval is usable (a positive finite number whose depths
// stay within the coordinate limit and apart in single precision),
// otherwise the 16-bit interval (taken unsigned) / 1000; the first depth is
// the delay of the first trace with its time scalar applied.
#include "common/language.h"
#include "common/types.h"
#include "formats/codec_status.h"

#include <QIODevice>

#include <array>
#include <functional>
#include <vector>

// A header record held as raw bytes in the file's byte order, with typed
// access by standard position.
template <int Size, int FirstPosition>
struct segy_record {
    std::array<uchar, Size> bytes{};
    bool big_endian = false;

    qint16 int16_at(int position) const;
    qint32 int32_at(int position) const;
    quint16 uint16_at(int position) const { return quint16(int16_at(position)); }
    void set_int16(int position, qint16 value);
    void set_int32(int position, qint32 value);
};

// The binary file header, positions 3201 to 3600.
struct segy_binary_header : segy_record<400, 3201> {
    int sample_format() const { return int16_at(3225); }
    int sample_interval() const { return uint16_at(3217); }
    int samples_per_trace() const { return uint16_at(3221); }
};

// A 240-byte trace header, positions 1 to 240.
struct segy_trace_header : segy_record<240, 1> {};

constexpr qint64 segy_file_header_size = 3600;

// Reads the binary header at byte 3201 and decides the byte order from the
// sample format code (a code of 1 to 16 in little-endian order means a
// little-endian file). False when the device is too short.
bool read_segy_binary_header(QIODevice& file, segy_binary_header& header);
// Writes the 400 bytes of the binary header at the current position.
bool write_segy_binary_header(QIODevice& file, const segy_binary_header& header);
// Reads or writes 240 bytes at the current position; big_endian tells how
// the fields are read by the accessors.
bool read_segy_trace_header(QIODevice& file, segy_trace_header& header, bool big_endian);
bool write_segy_trace_header(QIODevice& file, const segy_trace_header& header);

// IBM System/360 single-precision float (in the machine's order) to IEEE:
// (-1)^s * (fraction / 2^24) * 16^(exponent - 64); values beyond the float
// range become infinite.
float ibm_to_ieee(quint32 word);
// The nearest IBM single to value (0 for 0; infinities and NaN are clamped to
// the largest IBM magnitude).
quint32 ieee_to_ibm(float value);

// Shape and placement of the cube a SEG-Y file holds.
struct segy_geometry {
    qint64 traces_per_line = 0;  // traces in the file's first line (the run of traces in one row or column)
    qint64 lines = 0;            // such lines in the file
    qint64 samples = 0;          // S, levels
    double x_first = 0, x_last = 0;  // the cube's first and last x node
    double y_first = 0, y_last = 0;  // the cube's first and last y node
    bool lines_along_y = false;      // the file's lines run along y
    bool x_falls = false;            // x falls in the file's order
    bool y_falls = false;            // y falls in the file's order
    bool serpentine = false;         // a line runs the other way than the first
    double rotation = 0;             // degrees between the survey's axes and x and y; 0 when aligned
    double z_first = 0;              // depth of sample 0 (delay of the first trace, time scalar applied)
    int sample_interval = 0;         // positions 3217-3218 (or 117-118 of the first trace when 0)
    double extended_interval = 0;    // positions 3273-3280 of a revision 2 file, 0 when not set or unusable
    double z_step = 0;               // extended interval, else sample interval, / 1000
    int sample_format = 0;
    bool big_endian = false;
    qint64 data_offset = segy_file_header_size;  // byte offset of the first trace
    qint64 trace_bytes = 0;                      // its headers and samples
};

// Scans the binary header and every trace header of an open device and
// places the traces on their lattice (see above). Fails with a clear message
// for an unsupported sample format, no samples, no whole trace, an
// incomplete last trace, and traces that do not fill a lattice: a trace
// with no coordinates, a trace off every node, two traces at one node, a
// node with no trace (the message names the first concerned). Moves the
// file position.
CodecStatus scan_segy_geometry(QIODevice& file, segy_geometry& geometry);

// How a read placed the file's traces on the cube's nodes.
struct segy_placement {
    bool columns_reversed = false;  // x falls in the file's order (along its lines, or from line to line)
    bool rows_reversed = false;     // y falls in the file's order
    bool lines_along_y = false;     // the file's lines run along y: they fill the cube's columns
    bool serpentine = false;        // lines running the other way than the first were read in their own direction
    // The survey's own figures: its bins (the node steps along x and y) and
    // the direction of its first line, degrees counter-clockwise from the x
    // axis, 0 to 360.
    double bin_x = 0, bin_y = 0;
    double line_angle = 0;
    // A survey whose lines run off the x and y axes: the angle it is turned
    // by (degrees, counter-clockwise; 0 when it lies along the axes) about
    // its first trace, which keeps its place, and the most any trace then
    // lies from where the file puts it, in metres.
    double rotation = 0;
    double pivot_x = 0, pivot_y = 0;
    double farthest_shift = 0;
};

// Asked, once the traces are placed and before their samples are read,
// whether a survey whose lines run off the x and y axes may be turned onto
// them as the placement says: false stops the read (nothing changes).
using SegyTurnCheck = std::function<bool(const segy_placement& placement)>;

// Asked with the bytes a file's cube needs, once its size tells them and
// before any trace is read: false stops the read (the caller has told why).
using CodecMemoryCheck = std::function<bool(double need_bytes)>;

// Reads a SEG-Y cube. cube, x, y, z (and placement, when given) are replaced
// only on success. A survey turned off the axes is read only when `turn`
// answers yes (without `turn` it is refused, naming the angle). Progress is
// called before each group of levels is allocated and before each group of
// blocks or tiles is read, and may stop the read. Before any trace is read,
// the cube's need is weighed by `memory`, or when none is given, refused
// when it exceeds all the memory the machine can give (memory_ceiling).
// Everything is read by pread into the reader's own buffers (nothing is
// mapped). A regular file is read once: the cells of its traces guessed
// from its first traces and its last, its samples laid into the cube a
// piece of a block of whole lines at a time as its coordinates are
// gathered, and the traces then placed (see scan_segy_geometry): when every
// trace lay where the guess put it, the guessed lattice is refitted to them
// all and checked by the same rules, else found afresh; when the placement differs
// from the guess, or none could be made, the samples are read again (or the
// headers first), a tile of adjacent cells at a time, each trace's
// coordinates checked against those it was placed by. A file that shrinks
// or is rewritten meanwhile gives a message, one that grows the cube it
// began with. The samples are laid out, the cube's new memory faulted in
// (engine/heap_growth.h) and, when the headers are read first, the headers
// read, by `thread_count` threads (engine/parallel.h); progress and its
// answer stay on the calling thread, and the cube does not depend on the
// count.
CodecStatus read_segy_cube(const QString& path, vector3D& cube, std::vector<double>& x, std::vector<double>& y,
                           std::vector<double>& z, const CodecProgress& progress = CodecProgress(),
                           segy_placement* placement = nullptr, const CodecMemoryCheck& memory = CodecMemoryCheck(),
                           int thread_count = 1, const SegyTurnCheck& turn = SegyTurnCheck());

// The status line's note on a read whose rows or columns were reversed;
// empty when neither was.
QString segy_reversal_text(const segy_placement& placement, Language language);
// The file a user agreed to open turned, remembered until another cube file
// is opened: the same file, unchanged and turned by the same angle, is not
// asked about again.
class SegyTurnAgreement
{
public:
    // Whether the user agreed to this very file and turn.
    bool holds(const QString& path, const segy_placement& placement) const;
    void agree(const QString& path, const segy_placement& placement);
    // Forgets the agreement unless it is about the file at `path` (another
    // file is being opened).
    void forget_unless(const QString& path);

private:
    QString path_;
    qint64 size_ = -1;
    qint64 modified_ = 0;
    double rotation_ = 0;
};

// The question asked before a survey whose lines run off the x and y axes
// is opened turned onto them: the lines' angle, the turn about the first
// trace, the bins that keep their size, how far the traces then lie from
// where the file puts them, and that No leaves the project as it is.
QString segy_turn_question(const QString& path, const segy_placement& placement, Language language);
// The status line's note on a survey opened turned: the angle and the
// trace it was turned about. Empty when the survey was not turned.
QString segy_turn_note(const segy_placement& placement, Language language);

// Writes cube as a little-endian SEG-Y file of format 5. Refuses an empty or
// irregular cube, depths that do not increase from level to level, a first
// depth beyond what the delay and its scalar can hold (327670000 m) and
// coordinates beyond the 32-bit fields. The file is written to a temporary
// beside the target and replaces it only when complete.
CodecStatus write_segy_cube(const QString& path, const vector3D& cube, const std::vector<double>& x,
                            const std::vector<double>& y, const std::vector<double>& z,
                            const CodecProgress& progress = CodecProgress());
