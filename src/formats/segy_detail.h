#pragma once
// The SEG-Y reader's parts, shared by its files and by nothing else:
// - segy_records.cpp: the header records, the file's layout (byte order,
//   trace length, extended textual and trace headers), reading traces a
//   block at a time, the depth fields;
// - segy_placement.cpp, segy_lattice.cpp, segy_trace_index.cpp,
//   segy_nodes.cpp: placing every trace on the node of the lattice its
//   coordinates make (segy_lattice.h);
// - segy.cpp: the reader and the geometry scan; segy_samples.cpp: the
//   samples laid into the cube; segy_rows.cpp: the memory
//   of the cube it reads (asked of the system, its rows allocated and
//   freed); segy_notes.cpp: its notes and question to the user;
//   segy_write.cpp: the writer.
#include "formats/segy.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace segy_detail {

int sample_size(int format);
// A stored coordinate with the coordinate scalar applied (71-72): times a
// positive scalar, divided by a negative one's magnitude.
inline double apply_scalar(qint32 value, qint16 scalar)
{
    if (scalar > 0)
        return double(value) * scalar;
    if (scalar < 0)
        return double(value) / -double(scalar);
    return double(value);
}

// "SEG-Y file "<name>" does not hold a readable cube: <reason>".
CodecStatus not_a_cube(const QString& name, English english, Russian russian);
// The refusal of a file whose trace number `trace` (from 0) declares
// `samples` samples at 115-116 of its header, where the binary header gives
// `expected` for every trace.
CodecStatus traces_differ_in_length(const QString& name, qint64 trace, qint64 samples, qint64 expected);
// "Can't read file ...: it changed while it was read (trace t no longer
// holds the coordinates it had)".
CodecStatus changed_while_read(const QString& name, qint64 trace);
// "1 trace", "2 traces" ...
QString traces_en(qint64 n);
// A Russian count with the word's form for it: `one` after 1, 21, 31 ...,
// `few` after 2-4, 22-24 ..., `many` after the others (11-14 among them).
QString count_ru(qint64 n, const char* one, const char* few, const char* many);

// A trace's header fields in the file's byte order.
struct HeaderFields {
    bool big = false;
    qint32 int32_at(const uchar* header, int position) const
    {
        return big ? qFromBigEndian<qint32>(header + position - 1) : qFromLittleEndian<qint32>(header + position - 1);
    }
    qint16 int16_at(const uchar* header, int position) const
    {
        return big ? qFromBigEndian<qint16>(header + position - 1) : qFromLittleEndian<qint16>(header + position - 1);
    }
};

// Whether the system would give `bytes` of memory now: a private mapping of
// that size, made and dropped untouched, costs no page but is refused as
// an allocation would be (a limit on the address space, overcommit rules).
bool address_space_for(double bytes);

// How many rows ahead the allocator's records are fetched (RowRecordsAhead,
// release_rows): enough to cover a fetch from memory while the rows
// between are allocated or freed.
constexpr size_t kRecordsAhead = 16;

// Fetches, to be written, the allocator's record before a block and the
// block's first bytes (where a freed block is linked to the others).
inline void fetch_record(const char* block)
{
    __builtin_prefetch(block - 16, 1);
    __builtin_prefetch(block, 1);
}

// A cube's rows allocated one after another lie one after another in the
// heap, each behind the allocator's record of it. The allocator writes the
// record of the block after the one it gives, and while other threads are
// alive the release of its lock waits until that write is done: a record
// not in the processor's cache would make every row wait for memory, and
// so would every free. Told each row as it is allocated, this fetches the
// record a few rows on, where the rows so far have been a constant step
// apart.
class RowRecordsAhead {
public:
    void allocated(const void* row)
    {
        const char* at = static_cast<const char*>(row);
        const std::ptrdiff_t step = last_ ? at - last_ : 0;
        if (step > 0 && step == step_)
            fetch_record(at + std::ptrdiff_t(kRecordsAhead) * step);
        step_ = step;
        last_ = at;
    }

private:
    const char* last_ = nullptr;
    std::ptrdiff_t step_ = 0;
};

// Frees a cube's rows in the order they were allocated, level by level,
// each row's allocator record fetched a few rows ahead of its free (see
// RowRecordsAhead) when the cube takes kFetchedCubeBytes or more; the cube
// is left empty.
void release_rows(vector3D& cube);
constexpr double kFetchedCubeBytes = double(1 << 20);

// Levels laid out at once (lay_out).
constexpr qint64 kLevels = 16;
// The columns a row written takes at the least to be written by streaming
// stores (shorter rows would leave their cache lines part-filled).
constexpr qint64 kStreamColumns = 64;

// Lays the samples of a tile of traces into the cube, converted from
// sample format `format` (1, 2, 3 or 5; big-endian when `big`): `from[i *
// columns + j]` points at the first sample of the trace for row r0 + i,
// column c0 + j. With `rows_whole`, the tile spans the cube's rows, some
// of which may still be empty (their room reserved, not yet sized): each is
// given its size just before its values are written, so that the row's
// memory is met once, by the zeros and the values together.
void lay_out(int format, bool big, const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns,
             qint64 rows, vector3D& cube, bool rows_whole = false);

// What the file header tells: the shape of the traces and their number.
struct SegyLayout {
    segy_binary_header bh;
    qint64 traces = 0;
    qint64 header_bytes = 240;  // the trace header and the extra ones of revision 2 before the samples
    bool fixed_length = false;  // the binary header declares every trace of its length (3503-3504)
};

// Reads the file header of a device of `size` bytes into g (format, order,
// samples, trace length, first trace) and counts the whole traces.
CodecStatus scan_layout(QIODevice& device, qint64 size, const QString& name, segy_geometry& g, SegyLayout& layout);

// Whole traces of an open device read a block at a time into a buffer of
// the reader's own (pread on a file), so that a file that shrinks or changes
// while it is read gives a message, never a fault. (The reader's one pass
// over a regular file takes it mapped instead, through GuardedMap, which
// turns such a fault into the same message.) The file is never held whole,
// so its size does not bound what can be read.
class TraceReader {
public:
    TraceReader(QIODevice& device, qint64 data_offset, qint64 trace_bytes, qint64 traces);
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

    // Traces a block holds.
    qint64 block() const { return block_; }
    // Allocates the block buffer; false (failure() says why) when memory
    // cannot give it.
    bool reserve();
    // The bytes of `count` (at most block()) traces from trace `first` on,
    // valid until the next call. Null when they cannot be read.
    const uchar* traces(qint64 first, qint64 count);
    // Reads `count` traces from trace `first` on into `to`; false when they
    // cannot be read (failure() says why).
    bool read_traces(qint64 first, qint64 count, uchar* to)
    {
        return read_at(offset_ + first * trace_bytes_, to, count * trace_bytes_);
    }
    // Whether readers of one file may read at once from several threads
    // (pread on the file's handle: no shared position).
    bool concurrent() const;
    // Calls `each(t, header)` for every trace's header in order; false when
    // a read failed (failure() says why).
    template <class Each>
    bool each_header(Each&& each)
    {
        if (trace_bytes_ < kHeaderAloneBytes) {
            for (qint64 t = 0; t < traces_; t += block_) {
                const qint64 n = std::min(block_, traces_ - t);
                const uchar* b = traces(t, n);
                if (!b)
                    return false;
                for (qint64 k = 0; k < n; ++k)
                    each(t + k, b + k * trace_bytes_);
            }
            return true;
        }
        // Long traces: the headers alone, so that a pass over them does not
        // take in the samples between.
        for (qint64 t = 0; t < traces_; ++t) {
            if (!read_at(offset_ + t * trace_bytes_, header_.data(), qint64(header_.size())))
                return false;
            each(t, header_.data());
        }
        return true;
    }
    const CodecStatus& failure() const { return failure_; }
    // What a read of the file mapped that met a fault tells: the file ended
    // before its last trace (`shortened`), or the system could not read it.
    CodecStatus fault(bool shortened) const;

    // Traces from this length on have their headers read alone by a pass
    // over the headers.
    static constexpr qint64 kHeaderAloneBytes = 16 << 10;

private:
    // A block small enough to stay in the processor's cache between the
    // read and the pass over its headers.
    static constexpr qint64 kBlockBytes = qint64(1) << 20;

    bool read_at(qint64 offset, uchar* to, qint64 bytes);
    CodecStatus read_failure(bool ended, int saved_errno) const;

    QIODevice& device_;
    QFile* file_;
    qint64 offset_, trace_bytes_, traces_, block_;
    std::vector<uchar> buffer_;
    std::array<uchar, 240> header_{};
    CodecStatus failure_;
};

// Reads the depth fields of the binary header and the first trace's header
// into g.
CodecStatus scan_depths(const uchar* first_header, const segy_binary_header& bh, const QString& name,
                        segy_geometry& g);

// Where the traces of a file go in the cube.
struct TracePlacement {
    qint64 nx = 0, ny = 0;          // columns (along x) and rows (along y) of the cube
    std::vector<qint64> cell;       // trace t's cell, row * nx + column
    std::vector<double> x, y;       // the nodes, increasing
    int x_position = 81;            // where x and y were read: 81 (group), 181 (CDP) or 73 (source)
    // The fields each trace was placed by, as read: the pass over the
    // samples checks them again, so that a file rewritten between the two
    // passes is told, not read half old and half new.
    std::vector<std::array<qint32, 2>> raw;
    std::vector<qint16> scalar;
    segy_placement notes;
    qint64 traces_per_line = 0, lines = 0;  // along the file's own lines, and their number
};

struct TracePoints;
struct CellGuess;
struct Vec;
struct Lattice;

// The coordinates of every trace, gathered by a pass over the headers.
class TraceCoordinates {
public:
    explicit TraceCoordinates(bool big) : fields_{big} {}
    // False when memory cannot hold the table for `traces` traces.
    bool reserve(qint64 traces);
    // The same, the table then holding `traces` traces to be set.
    bool resize(qint64 traces);
    void add(const uchar* header);
    // Trace t's fields from its header (threads may set different traces).
    void set(qint64 t, const uchar* header);
    qint64 size() const { return qint64(scalar_.size()); }
    qint16 scalar(qint64 t) const { return scalar_[size_t(t)]; }
    // The x and y of trace t at `position` (81, 181 or 73), as stored.
    std::array<qint32, 2> pair(qint64 t, int position) const
    {
        const size_t f = position == 81 ? 0 : position == 181 ? 2 : 4;
        return {raw_[size_t(t)][f], raw_[size_t(t)][f + 1]};
    }

    // Places the traces on their lattice: takes x and y from the first of
    // 81-88, 181-188 and 73-80 that varies over the file, finds the lattice
    // and puts every trace at its node. Refuses a file whose traces do not
    // fill a lattice, naming the first trace concerned.
    CodecStatus place(const QString& name, TracePlacement& out);
    // A guess, from the traces gathered so far (a file's first traces and
    // its last), at the cells of all `traces` traces of the file: true when
    // they make a lattice along the axes whose span holds that many nodes.
    bool guess(qint64 traces, CellGuess& guess) const;
    // Places the traces as place() does when every trace lay on the
    // guessed lattice, at the cell `cells` gives it: the lattice then
    // refitted to them all from the guessed one rather than found afresh.
    // True when every trace lies on a node of that lattice within the
    // tolerance, the lattice's steps are perpendicular and along the axes,
    // and every trace keeps its cell, each cell holding one trace; out then
    // holds what place() would give, without the fields as read (raw,
    // scalar: no second pass over the samples is to check them). False
    // otherwise, out untouched: place() then tells. `positions`, when
    // given, holds every trace's x and y by the guess's pair of fields as
    // CellGuess::place gave them (taken over, so that they are not worked
    // out again); otherwise they come from the table. The check of every
    // trace's node is shared by `threads` threads.
    bool confirm(const CellGuess& guess, const std::vector<qint64>& cells, TracePlacement& out,
                 std::vector<Vec>* positions = nullptr, int threads = 1) const;

private:
    // Places the traces by the pair of fields number `field` (81, 181, 73).
    CodecStatus place_by(int field, const QString& name, TracePlacement& out);
    // The traces' positions by that pair.
    CodecStatus points_of(int field, const QString& name, TracePoints& points) const;
    // The pairs of fields that vary over the traces, in order.
    std::vector<int> varying_pairs() const;
    // The first of them, -1 when none does.
    int first_varying_pair() const;
    // Whether pair f varies over the traces.
    bool varies(int f) const;
    // The check of confirm() for the common case, without a fresh index of
    // every trace: true when the refitted lattice holds every trace at the
    // node of its guessed cell and lies on the cube as the guess does; out
    // is then what confirm() gives. False when it cannot tell so.
    bool confirm_as_guessed(const CellGuess& guess, const std::vector<qint64>& cells, const TracePoints& points,
                            const Lattice& lattice, TracePlacement& out, int threads) const;
    // The refusal of a file whose traces all hold 0 for x and y, naming the
    // inline and crossline numbers it holds instead.
    CodecStatus no_coordinates(const QString& name) const;

    HeaderFields fields_;
    // x and y at 81, 181 and 73, the inline (189) and crossline (193)
    // numbers, per trace.
    // Left unset when made (the pass sets every trace): no default value.
    struct Fields {
        Fields() {}
        std::array<qint32, 8> v;
        qint32 operator[](size_t k) const { return v[k]; }
    };
    std::vector<Fields> raw_;
    std::vector<qint16> scalar_;
};

}  // namespace segy_detail
