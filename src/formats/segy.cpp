// Reading a SEG-Y cube: the file's layout and every trace header first,
// the traces placed on their lattice, then the samples a tile of adjacent
// cells at a time, read and laid into the cube by worker threads.
#include "formats/segy.h"

#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "editing/grid_memory.h"
#include "engine/heap_growth.h"
#include "engine/memory.h"
#include "engine/parallel.h"
#include "formats/file_io.h"
#include "formats/guarded_map.h"
#include "formats/segy_detail.h"
#include "formats/segy_lattice.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

using namespace codec_io;
using namespace segy_detail;

CodecStatus segy_detail::changed_while_read(const QString& name, qint64 trace)
{
    return CodecStatus::failure(
        CodecError::ReadFailed,
        English(QStringLiteral("Can't read file \"%1\": it changed while it was read (trace %2 no longer holds "
                               "the coordinates it had)")
                    .arg(name)
                    .arg(trace + 1)),
        Russian(QStringLiteral("Ошибка чтения файла \"%1\": он изменился во время чтения (в трассе %2 уже не те "
                               "координаты)")
                    .arg(name)
                    .arg(trace + 1)));
}


namespace {

// The cube is filled a tile of cells at a time: a block of adjacent rows and
// columns whose traces are read together (runs of consecutive traces by one
// read each) and laid into the cube a few levels at a time, so that the
// traces read and the rows written both stay in the processor's cache
// whichever way the file's lines run.
struct TileShape {
    qint64 columns = 1, rows = 1;  // of a tile
    qint64 across = 1, down = 1;   // tiles along x and along y
    bool by_columns = false;       // tiles numbered down the columns first (lines along y)

    qint64 count() const { return across * down; }
    // The first column and row of tile `n`.
    std::pair<qint64, qint64> origin(qint64 n) const
    {
        return by_columns ? std::make_pair(n / down * columns, n % down * rows)
                          : std::make_pair(n % across * columns, n / across * rows);
    }
};

// Traces a tile holds, in bytes: within the processor's second-level
// cache, unless it holds a whole line of long traces (kLineBytes).
constexpr qint64 kTileBytes = qint64(1) << 20;
// The traces of one whole line a tile may hold at the most, in bytes.
constexpr qint64 kLineBytes = qint64(16) << 20;
// The columns a tile has at the least when the file's lines run along y:
// the rows written take whole cache lines.
constexpr qint64 kColumns = 16;
// Rows shorter than this are given their size just before they are
// written, their zeros and values meeting the row's memory together;
// longer ones are zeroed, then written by streaming stores. Measured: rows
// of 1 kB (256 x 256 x 100) are read faster sized as they are written;
// rows of 2 kB (512 x 512 x 200) were read faster zeroed and streamed than
// copied from a staging row, and as fast as sized while written.
constexpr qint64 kSizedAsWrittenRowBytes = 2048;
// How far ahead of the pass over a piece's headers the traces of a file
// mapped are fetched into the processor's cache, whole, for the levels to be
// laid out from there.
constexpr qint64 kAheadTraces = 4;

// A tile runs along the file's lines, as far as kTileBytes allows; when the
// lines run along y it is kColumns wide, so that each row written takes
// kColumns samples at a time.
TileShape tile_shape(qint64 nx, qint64 ny, qint64 trace_bytes, bool lines_along_y)
{
    TileShape s;
    const qint64 fit = std::max<qint64>(1, kTileBytes / trace_bytes);
    if (!lines_along_y) {
        // A line of long traces is not cut while its traces fit in
        // kLineBytes: every row the tile writes is then written whole, each
        // cache line of it once.
        const bool whole_line = nx <= fit || nx * trace_bytes <= kLineBytes;
        s.columns = whole_line ? nx : fit;
        s.rows = whole_line ? std::min(ny, std::max<qint64>(1, fit / nx)) : 1;
    } else {
        s.columns = std::min(nx, kColumns);
        s.rows = std::min(ny, std::max<qint64>(1, fit / s.columns));
        if (s.rows == ny)
            s.columns = std::min(nx, std::max(s.columns, fit / ny));
        s.by_columns = true;
    }
    s.across = (nx + s.columns - 1) / s.columns;
    s.down = (ny + s.rows - 1) / s.rows;
    return s;
}

// What one worker keeps from tile to tile: its reader and buffers, and the
// first failure it met (with the trace concerned, so that of several
// workers' failures the earliest trace's is told).
struct TileWorker {
    TraceReader reader;
    std::vector<uchar> buffer;
    std::vector<std::pair<qint64, qint64>> traces;  // (trace, cell) of the tile, by trace
    std::vector<const uchar*> from;
    CodecStatus failure;
    qint64 failed_trace = -1;

    TileWorker(QIODevice& device, qint64 data_offset, qint64 trace_bytes, qint64 count)
        : reader(device, data_offset, trace_bytes, count)
    {
    }

    // Keeps the failure of the earliest trace; false, for the caller to return.
    bool fail(qint64 trace, const CodecStatus& status)
    {
        if (failed_trace < 0 || trace < failed_trace) {
            failed_trace = trace;
            failure = status;
        }
        return false;
    }
};

// The worker whose failure concerns the earliest trace; null when none failed.
const TileWorker* earliest_failure(const std::vector<std::unique_ptr<TileWorker>>& workers)
{
    const TileWorker* failed = nullptr;
    for (const auto& w : workers)
        if (w->failed_trace >= 0 && (!failed || w->failed_trace < failed->failed_trace))
            failed = w.get();
    return failed;
}

// Reads the traces of a tile and lays them into the cube. Every trace's
// coordinates are checked again: a file rewritten since its headers were
// read is refused, not read half old and half new.
struct TileJob {
    const TileShape& shape;
    const std::vector<qint64>& trace_at;  // the trace of every cell
    const TracePlacement& placement;
    const segy_geometry& g;
    qint64 header_bytes, nx, ny;
    QString name;
    vector3D& cube;

    bool run(TileWorker& w, qint64 n) const
    {
        const auto [c0, r0] = shape.origin(n);
        const qint64 columns = std::min(shape.columns, nx - c0), rows = std::min(shape.rows, ny - r0);
        w.traces.clear();
        for (qint64 r = r0; r < r0 + rows; ++r)
            for (qint64 c = c0; c < c0 + columns; ++c)
                w.traces.emplace_back(trace_at[size_t(r * nx + c)], r * nx + c);
        std::sort(w.traces.begin(), w.traces.end());
        const qint64 count = qint64(w.traces.size()), bytes = g.trace_bytes;
        w.buffer.resize(size_t(count * bytes));
        w.from.resize(size_t(count));
        for (qint64 a = 0; a < count;) {
            qint64 b = a + 1;
            while (b < count && w.traces[size_t(b)].first == w.traces[size_t(b - 1)].first + 1)
                ++b;
            if (!w.reader.read_traces(w.traces[size_t(a)].first, b - a, w.buffer.data() + a * bytes))
                return w.fail(w.traces[size_t(a)].first, w.reader.failure());
            a = b;
        }
        const HeaderFields fields{g.big_endian};
        const int position = placement.x_position;
        for (qint64 a = 0; a < count; ++a) {
            const uchar* h = w.buffer.data() + a * bytes;
            const auto [trace, cell] = w.traces[size_t(a)];
            if (fields.int32_at(h, position) != placement.raw[size_t(trace)][0] ||
                fields.int32_at(h, position + 4) != placement.raw[size_t(trace)][1] ||
                fields.int16_at(h, 71) != placement.scalar[size_t(trace)])
                return w.fail(trace, changed_while_read(name, trace));
            w.from[size_t((cell / nx - r0) * columns + cell % nx - c0)] = h + header_bytes;
        }
        lay_out(g.sample_format, g.big_endian, w.from.data(), g.samples, c0, r0, columns, rows, cube);
        return true;
    }
};

// A trace whose header (115-116) gives another number of samples than the
// binary header: the traces after it do not start where the others would,
// so the first such trace is the reason told.
struct OddLength {
    qint64 trace = -1;
    quint16 samples = 0;

    void check(qint64 t, const uchar* h, const HeaderFields& fields, const SegyLayout& layout, qint64 expected)
    {
        const quint16 n = quint16(fields.int16_at(h, 115));
        if (!layout.fixed_length && n != 0 && n != expected && (trace < 0 || t < trace)) {
            trace = t;
            samples = n;
        }
    }
};

// The depth fields (from trace 1's header) and the figures of the traces'
// placement into g.
CodecStatus note_placement(const QString& name, segy_geometry& g, const SegyLayout& layout, const uchar* first_header,
                           const TracePlacement& placement)
{
    if (CodecStatus status = scan_depths(first_header, layout.bh, name, g); !status)
        return status;
    g.traces_per_line = placement.traces_per_line;
    g.lines = placement.lines;
    g.lines_along_y = placement.notes.lines_along_y;
    g.x_falls = placement.notes.columns_reversed;
    g.y_falls = placement.notes.rows_reversed;
    g.serpentine = placement.notes.serpentine;
    g.rotation = placement.notes.rotation;
    g.x_first = placement.x.front();
    g.x_last = placement.x.back();
    g.y_first = placement.y.front();
    g.y_last = placement.y.back();
    return {};
}

// Places the gathered traces (note_placement).
CodecStatus place_traces(const QString& name, segy_geometry& g, const SegyLayout& layout,
                         TraceCoordinates& coordinates, const uchar* first_header, TracePlacement& placement)
{
    if (CodecStatus status = coordinates.place(name, placement); !status)
        return status;
    return note_placement(name, g, layout, first_header, placement);
}

// Reads every trace's header by `workers` readers of the file, each a run
// of whole blocks of traces (short traces only: they are read whole), into
// `coordinates` (sized for them all); the first failure, by trace, and the
// first trace of another length are told.
CodecStatus scan_blocks(QFile& file, const segy_geometry& g, const SegyLayout& layout, int threads,
                        TraceCoordinates& coordinates, std::array<uchar, 240>& first_header, OddLength& first_odd)
{
    const qint64 T = layout.traces;
    std::vector<std::unique_ptr<TileWorker>> workers;
    std::vector<OddLength> odd;
    qint64 block = 0;
    try {
        if (!coordinates.resize(T))
            throw std::bad_alloc();
        TraceReader sizing(file, g.data_offset, g.trace_bytes, T);
        block = sizing.block();
        const qint64 blocks = (T + block - 1) / block;
        for (size_t k = 0; k < split_workers(size_t(blocks), threads); ++k) {
            workers.push_back(std::make_unique<TileWorker>(file, g.data_offset, g.trace_bytes, T));
            if (!workers.back()->reader.reserve())
                throw std::bad_alloc();
        }
        odd.resize(workers.size());
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(display_name(file.fileName()));
    }
    const HeaderFields fields{g.big_endian};
    const qint64 blocks = (T + block - 1) / block;
    run_split(size_t(blocks), threads, [&](size_t begin, size_t end) {
        const size_t w = split_range_index(begin, size_t(blocks), threads);
        TileWorker& worker = *workers[w];
        for (size_t b = begin; b < end; ++b) {
            const qint64 t0 = qint64(b) * block, n = std::min(block, T - t0);
            const uchar* data = worker.reader.traces(t0, n);
            if (!data) {
                worker.fail(t0, worker.reader.failure());
                return;
            }
            if (t0 == 0)
                std::copy(data, data + 240, first_header.begin());
            for (qint64 k = 0; k < n; ++k) {
                const uchar* h = data + k * g.trace_bytes;
                coordinates.set(t0 + k, h);
                odd[w].check(t0 + k, h, fields, layout, g.samples);
            }
        }
    });
    if (const TileWorker* failed = earliest_failure(workers))
        return failed->failure;
    for (const OddLength& o : odd)
        if (o.trace >= 0 && (first_odd.trace < 0 || o.trace < first_odd.trace))
            first_odd = o;
    return {};
}

// Reads every trace header through `reader` (or, for short traces and more
// than one thread, by that many readers of `file` at once) and places the
// traces; the depth fields and the placement go into g, trace 1's header
// into `first_header`.
CodecStatus scan_traces(const QString& name, segy_geometry& g, SegyLayout& layout, TraceReader& reader,
                        TracePlacement& placement, std::array<uchar, 240>& first_header, QFile* file = nullptr,
                        int threads = 1)
{
    TraceCoordinates coordinates(g.big_endian);
    OddLength odd;
    if (file && threads > 1 && reader.concurrent() && g.trace_bytes < TraceReader::kHeaderAloneBytes &&
        layout.traces > reader.block()) {
        if (CodecStatus status = scan_blocks(*file, g, layout, threads, coordinates, first_header, odd); !status)
            return status;
    } else {
        if (!coordinates.reserve(layout.traces) || !reader.reserve())
            return out_of_memory_reading(name);
        const HeaderFields fields{g.big_endian};
        const bool read = reader.each_header([&](qint64 t, const uchar* h) {
            if (t == 0)
                std::copy(h, h + 240, first_header.begin());
            coordinates.add(h);
            odd.check(t, h, fields, layout, g.samples);
        });
        if (!read)
            return reader.failure();
    }
    if (odd.trace >= 0)
        return traces_differ_in_length(name, odd.trace, odd.samples, g.samples);
    return place_traces(name, g, layout, coordinates, first_header.data(), placement);
}

// The read's one pass over a regular file: the traces a block of whole
// lines at a time, their coordinates gathered and, while the guess at
// their cells holds, their samples laid into the cube. A trace read before
// (the first ones and the last, for the guess) must hold the coordinates
// it had: a file rewritten since is refused, not read half old and half new.
struct PassJob {
    const CellGuess& guess;
    TraceCoordinates& coordinates;
    const TraceCoordinates& seen;  // the traces read for the guess: the first ones, then the last
    const segy_geometry& g;
    const SegyLayout& layout;
    qint64 traces;  // in the file
    qint64 line;    // traces in a line of the file
    qint64 lines;   // lines in a block
    qint64 piece;   // traces of each line of a block read at once
    QString name;
    vector3D& cube;
    std::vector<qint64>& cells;
    std::vector<Vec>& positions;  // every trace's x and y by the guess's fields, for the placement
    std::atomic<bool>& holds;
    // The cube's rows were allocated empty: each piece must span them, and
    // gives them their size and values as it lays its levels out. A row is
    // claimed by the first piece that holds it (`claimed`, one flag per
    // row), so that no two workers write one row: a second piece holding it
    // (two traces at one node) stops the pass.
    bool rows_empty;
    std::atomic<bool>* claimed;
    // The file mapped, whose traces are then taken where they lie; null
    // when they are read.
    const GuardedMap* map;

    // The pieces of a block: the same stretch of each of its lines, so that
    // the traces read stay in the processor's cache while their levels are
    // laid out.
    qint64 pieces() const { return (line + piece - 1) / piece; }
    // Piece n of the file: piece n % pieces() of block n / pieces().
    bool run(TileWorker& w, OddLength& odd, qint64 n) const
    {
        const qint64 first_line = n / pieces() * lines, count_lines = std::min(lines, traces / line - first_line);
        const qint64 along = n % pieces() * piece;
        return run_piece(w, odd, first_line, count_lines, along, std::min(piece, line - along));
    }

    bool run_piece(TileWorker& w, OddLength& odd, qint64 first_line, qint64 count_lines, qint64 along,
                   qint64 span) const
    {
        const qint64 count = count_lines * span, bytes = g.trace_bytes;
        auto trace_of = [&](qint64 k) { return (first_line + k / span) * line + along + k % span; };
        w.traces.resize(size_t(count));  // the column and row of each trace of the piece
        // The piece's stretch of each of its lines: where it lies in the
        // file mapped, otherwise read into the worker's buffer.
        const uchar* start = nullptr;
        qint64 stride = line * bytes;
        if (map) {
            start = map->data() + g.data_offset + trace_of(0) * bytes;
            map->populate(start, (count_lines - 1) * stride + span * bytes);
        } else {
            w.buffer.resize(size_t(count * bytes));
            if (span == line) {
                if (!w.reader.read_traces(first_line * line, count, w.buffer.data()))
                    return w.fail(first_line * line, w.reader.failure());
            } else {
                for (qint64 l = 0; l < count_lines; ++l)
                    if (!w.reader.read_traces(trace_of(l * span), span, w.buffer.data() + l * span * bytes))
                        return w.fail(trace_of(l * span), w.reader.failure());
            }
            start = w.buffer.data();
            stride = span * bytes;
        }
        // Reads the piece's traces where they lie: only plain reads and
        // writes (a fault reading the file mapped leaves it at that read).
        qint64 changed = -1;  // a trace read before that no longer holds its coordinates
        auto pass = [&] {
            const HeaderFields fields{g.big_endian};
            const qint64 seen_first = seen.size() - 1;  // the first traces read, before the last
            qint64 cmin = std::numeric_limits<qint64>::max(), cmax = -1, rmin = cmin, rmax = -1;
            bool laid = holds.load(std::memory_order_relaxed);
            const uchar* h = start;
            for (qint64 k = 0, j = 0, t = trace_of(0); k < count; ++k, ++j, ++t, h += bytes) {
                if (j == span) {  // the piece's stretch of the next line
                    j = 0;
                    t += line - span;
                    h = start + k / span * stride;
                }
                if (map && k + kAheadTraces < count && j + kAheadTraces < span)
                    for (qint64 b = 0; b < bytes; b += 64)
                        __builtin_prefetch(h + kAheadTraces * bytes + b);
                coordinates.set(t, h);
                odd.check(t, h, fields, layout, g.samples);
                const qint64 s = t < seen_first ? t : t == traces - 1 ? seen.size() - 1 : -1;
                if (s >= 0 && coordinates.pair(t, guess.position) != seen.pair(s, guess.position)) {
                    changed = t;
                    return;
                }
                if (!laid)
                    continue;
                qint64 c = 0, r = 0;
                if (!guess.place(fields, h, positions[size_t(t)], c, r)) {
                    laid = false;
                    continue;
                }
                cells[size_t(t)] = r * guess.axes.nx + c;
                w.traces[size_t(k)] = {c, r};
                cmin = std::min(cmin, c);
                cmax = std::max(cmax, c);
                rmin = std::min(rmin, r);
                rmax = std::max(rmax, r);
            }
            // The piece's traces must fill a rectangle of cells, each once.
            const qint64 columns = cmax - cmin + 1, rows = rmax - rmin + 1;
            laid = laid && columns * rows == count && (!rows_empty || columns == guess.axes.nx);
            if (laid) {
                w.from.assign(size_t(count), nullptr);
                for (qint64 k = 0; k < count && laid; ++k) {
                    const auto [c, r] = w.traces[size_t(k)];
                    const uchar*& slot = w.from[size_t((r - rmin) * columns + c - cmin)];
                    laid = slot == nullptr;
                    slot = start + k / span * stride + k % span * bytes + layout.header_bytes;
                }
            }
            if (laid && rows_empty)
                for (qint64 r = rmin; r <= rmax && laid; ++r)
                    laid = !claimed[r].exchange(true, std::memory_order_relaxed);
            if (!laid) {
                holds.store(false, std::memory_order_relaxed);
                return;
            }
            lay_out(g.sample_format, g.big_endian, w.from.data(), g.samples, cmin, rmin, columns, rows, cube,
                    rows_empty);
        };
        if (!map)
            pass();
        else if (!map->read(pass))
            return w.fail(trace_of(0), w.reader.fault(map->shortened()));
        if (changed >= 0)
            return w.fail(changed, changed_while_read(name, changed));
        return true;
    }
};

// The guess at a regular file's cells: from a sixteenth of its first traces
// (at least 64) and its last, which `seen` receives in that order (four
// lines of a square survey, two of a 32 x 32 one: a small file's guess then
// costs a small share of its read); when they give none (longer lines, a
// survey that is no lattice there), from its whole first block and its
// last. False when neither gives one (the traces are then read twice:
// headers, then samples). A guess that does not hold for every trace is
// found out by the pass.
bool guess_cells(const segy_geometry& g, qint64 traces, TraceReader& reader, const GuardedMap& map,
                 TraceCoordinates& seen, CellGuess& guess, std::array<uchar, 240>& first_header)
{
    const qint64 block = std::min(traces - 1, reader.block());
    const qint64 few = std::min(block, std::max<qint64>(64, traces / 16));
    if (few < 2)
        return false;
    auto guess_from = [&](qint64 first) {
        seen = TraceCoordinates(g.big_endian);
        if (!seen.reserve(first + 1))
            return false;
        if (map.data()) {
            // Taken where they lie (plain reads: `seen` has its room).
            const uchar* const b = map.data() + g.data_offset;
            auto take = [&] {
                std::copy(b, b + 240, first_header.begin());
                for (qint64 k = 0; k < first; ++k)
                    seen.add(b + k * g.trace_bytes);
                seen.add(b + (traces - 1) * g.trace_bytes);
            };
            return map.read(take) && seen.guess(traces, guess);
        }
        if (!reader.reserve())
            return false;
        for (qint64 t0 = 0; t0 < first; t0 += reader.block()) {
            const qint64 n = std::min(reader.block(), first - t0);
            const uchar* b = reader.traces(t0, n);
            if (!b)
                return false;
            if (t0 == 0)
                std::copy(b, b + 240, first_header.begin());
            for (qint64 k = 0; k < n; ++k)
                seen.add(b + k * g.trace_bytes);
        }
        const uchar* last = reader.traces(traces - 1, 1);
        if (!last)
            return false;
        seen.add(last);
        return seen.guess(traces, guess);
    };
    return guess_from(few) || (block > few && guess_from(block));
}

// The one pass of a regular file (PassJob): nothing when its cells cannot
// be guessed (placement stays empty). Otherwise the cube of the guessed
// shape is allocated (by `allocate(sized)`, of nx x ny; its rows left empty
// when each piece of the pass spans them, see PassJob), every trace's
// coordinates gathered and placed; `laid` tells whether the cube then holds
// every trace's samples at the cell the placement gives it.
template <class Allocate>
CodecStatus one_pass(QFile& file, const QString& name, segy_geometry& g, const SegyLayout& layout,
                     TraceReader& reader, int threads, bool map_room, const CodecProgress& progress,
                     CellGuess& guess, TraceCoordinates& seen, qint64& nx, qint64& ny, Allocate&& allocate,
                     vector3D& cube, TracePlacement& placement, bool& laid)
{
    const qint64 T = layout.traces;
    laid = false;
    std::array<uchar, 240> first_header{};
    const qint64 file_bytes = g.data_offset + T * g.trace_bytes;
    const GuardedMap map(file, map_room ? file_bytes : 0);
    if (!guess_cells(g, T, reader, map, seen, guess, first_header))
        return {};
    // The file's lines: the first two traces share a row (lines along x)
    // or a column (along y). A block holds whole lines: a megabyte of
    // them, within kLineBytes; when they run along y, as many as make rows
    // of kStreamColumns cells (written by streaming stores), while a trace
    // of each fits in kLineBytes. Its pieces are the units of work.
    const qint64 c0 = guess.cell(seen.pair(0, guess.position)[0], seen.pair(0, guess.position)[1], seen.scalar(0)),
                 c1 = guess.cell(seen.pair(1, guess.position)[0], seen.pair(1, guess.position)[1], seen.scalar(1));
    const qint64 gx = guess.axes.nx, gy = guess.axes.ny;
    if (c0 < 0 || c1 < 0)
        return {};
    const bool along_x = c0 / gx == c1 / gx, along_y = c0 % gx == c1 % gx;
    if (along_x == along_y)
        return {};
    const qint64 line = along_x ? gx : gy, line_bytes = line * g.trace_bytes;
    if (line_bytes > kLineBytes)
        return {};
    qint64 lines = std::max<qint64>(1, kTileBytes / line_bytes);
    if (along_y)
        lines = std::min(std::max(lines, kStreamColumns), std::max<qint64>(1, kLineBytes / g.trace_bytes));
    else
        lines = std::max<qint64>(1, std::min(lines, kLineBytes / line_bytes));
    const qint64 block = lines * line, blocks = (T + block - 1) / block;
    // A block beyond kTileBytes is read and laid out a piece at a time.
    const qint64 piece = std::max<qint64>(1, std::min(line, kTileBytes / (lines * g.trace_bytes)));
    // Whole lines along x fill whole rows of the cube: short ones are
    // sized only as they are written.
    const bool rows_empty = along_x && piece == line && gx * qint64(sizeof(data_type)) < kSizedAsWrittenRowBytes;

    nx = gx;
    ny = gy;
    // The pass takes the file mapped where its pieces are whole lines (each
    // a stretch of the file).
    const GuardedMap* const pass_map = map.data() && piece == line ? &map : nullptr;
    TraceCoordinates coordinates(g.big_endian);
    std::vector<qint64> cells;
    std::vector<Vec> positions;
    std::vector<std::unique_ptr<TileWorker>> workers;
    std::vector<OddLength> odd;
    std::unique_ptr<std::atomic<bool>[]> claimed;
    try {
        if (!coordinates.resize(T))
            throw std::bad_alloc();
        cells.assign(size_t(T), -1);
        positions.resize(size_t(T));
        if (rows_empty) {
            claimed.reset(new std::atomic<bool>[size_t(gy)]);
            for (qint64 r = 0; r < gy; ++r)
                claimed[r].store(false, std::memory_order_relaxed);
        }
        for (size_t k = 0; k < split_workers(size_t(blocks * ((line + piece - 1) / piece)), threads); ++k) {
            workers.push_back(std::make_unique<TileWorker>(file, g.data_offset, g.trace_bytes, T));
            if (!pass_map)
                workers.back()->buffer.reserve(size_t(lines * piece * g.trace_bytes));
            workers.back()->from.reserve(size_t(lines * piece));
            workers.back()->traces.reserve(size_t(lines * piece));
        }
        odd.resize(workers.size());
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(name);
    }
    if (CodecStatus status = allocate(!rows_empty); !status)
        return status;

    std::atomic<bool> holds{true};
    const PassJob job{guess, coordinates, seen,      g,     layout,     T,            line, lines,
                      piece, name,        cube,      cells, positions,  holds,        rows_empty,
                      claimed.get(), pass_map};
    const qint64 units = blocks * job.pieces(), group = std::max<qint64>(4 * qint64(threads), (units + 99) / 100);
    for (qint64 first = 0; first < units; first += group) {
        if (!codec_continue(progress, 10 + int(codec_percent(first, units) * 90 / 100)))
            return CodecStatus::cancelled();
        const qint64 count = std::min(group, units - first);
        run_split(size_t(count), threads, [&](size_t begin, size_t end) {
            const size_t w = split_range_index(begin, size_t(count), threads);
            for (size_t n = begin; n < end; ++n)
                if (!job.run(*workers[w], odd[w], first + qint64(n)))
                    return;
        });
        // Past the new end of a file shortened while mapped, the rest of
        // the page that holds that end reads as zeros, not as a fault: its
        // size now tells why the pass ended, or that it cannot be trusted.
        const bool shortened = map.data() && map.shortened();
        if (const TileWorker* failed = earliest_failure(workers))
            return shortened ? reader.fault(true) : failed->failure;
        if (shortened)
            return reader.fault(true);
    }
    OddLength first_odd;
    for (const OddLength& o : odd)
        if (o.trace >= 0 && (first_odd.trace < 0 || o.trace < first_odd.trace))
            first_odd = o;
    if (first_odd.trace >= 0)
        return traces_differ_in_length(name, first_odd.trace, first_odd.samples, g.samples);
    // Every trace where the guess put it: the lattice the guess began is
    // only refitted to them all and checked; otherwise found afresh.
    const bool confirmed = holds.load() && coordinates.confirm(guess, cells, placement, &positions, threads);
    if (confirmed) {
        if (CodecStatus status = note_placement(name, g, layout, first_header.data(), placement); !status)
            return status;
    } else if (CodecStatus status = place_traces(name, g, layout, coordinates, first_header.data(), placement); !status) {
        return status;
    }
    // A confirmed guess keeps every trace in its cell.
    laid = holds.load() && placement.nx == nx && placement.ny == ny && (confirmed || placement.cell == cells);
    // Rows allocated empty have all been written when every trace was laid.
    if (laid && rows_empty)
        for (const vector2D& level : cube)
            for (const std::vector<data_type>& row : level)
                laid = laid && qint64(row.size()) == nx;
    return {};
}

}  // namespace

CodecStatus scan_segy_geometry(QIODevice& file, segy_geometry& geometry)
{
    QString name;
    if (auto* f = qobject_cast<QFile*>(&file))
        name = display_name(f->fileName());
    segy_geometry g;
    SegyLayout layout;
    if (CodecStatus status = scan_layout(file, file.size(), name, g, layout); !status)
        return status;
    TraceReader reader(file, g.data_offset, g.trace_bytes, layout.traces);
    TracePlacement placement;
    std::array<uchar, 240> first_header{};
    if (CodecStatus status = scan_traces(name, g, layout, reader, placement, first_header); !status)
        return status;
    geometry = g;
    return {};
}

CodecStatus read_segy_cube(const QString& path, vector3D& cube, std::vector<double>& x, std::vector<double>& y,
                           std::vector<double>& z, const CodecProgress& progress, segy_placement* placement_out,
                           const CodecMemoryCheck& memory, int thread_count, const SegyTurnCheck& turn)
try {
    QFile file;
    if (CodecStatus status = open_for_reading(file, path); !status)
        return status;
    const QString name = display_name(path);
    segy_geometry g;
    SegyLayout layout;
    if (CodecStatus status = scan_layout(file, file.size(), name, g, layout); !status)
        return status;

    // The file's size tells the cells before any trace is read: what the
    // cube needs at the least (one row of every level) is weighed first.
    const qint64 T = layout.traces, S = g.samples;
    const double need = grid_memory::cube_bytes(double(T), 1.0, double(S));
    if (memory) {
        if (!memory(need))
            return CodecStatus::cancelled();
    } else {
        const uint64_t ceiling = memory_ceiling();
        if (beyond_memory_ceiling(need, ceiling)) {
            const QString need_gb = QString::number(need / bytes_per_gb, 'g', 3),
                          ceiling_gb = QString::number(double(ceiling) / bytes_per_gb, 'g', 3);
            return out_of_memory_reading(
                path, BilingualText(English(QStringLiteral("its %1 of %2 need %3 GB, more than all the memory of "
                                                           "this computer (%4 GB)")
                                                .arg(traces_en(T))
                                                .arg(S == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(S))
                                                .arg(need_gb, ceiling_gb)),
                                    Russian(QStringLiteral("для его трасс (%1, по %2) нужно %3 ГБ, больше всей памяти "
                                                           "компьютера (%4 ГБ)")
                                                .arg(T)
                                                .arg(count_ru(S, "отсчёту", "отсчёта", "отсчётов"))
                                                .arg(need_gb, ceiling_gb))));
        }
    }

    TraceReader reader(file, g.data_offset, g.trace_bytes, T);
    const int threads = reader.concurrent() ? std::max(1, thread_count) : 1;
    // A file read on one thread is taken where it lies, mapped, not copied
    // first, when the process may take its size beside the cube's (a limit
    // on the address space would otherwise refuse the cube for the
    // mapping). Several threads copy it faster than they map it: unmapping
    // a large file is one thread's work at the end of the read.
    const bool map_room = threads <= 1 && address_space_for(need + double(g.data_offset + T * g.trace_bytes));
    // What the figures cannot tell (a limit on the process's address space,
    // the system's refusal to promise more) is asked of the system itself;
    // room for the cube and the file mapped is room for the cube.
    if (!map_room && !address_space_for(need))
        return out_of_memory_reading(
            path, BilingualText(English(QStringLiteral("its %1 of %2 need %3 GB, more than this program can be given")
                                            .arg(traces_en(T))
                                            .arg(S == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(S))
                                            .arg(QString::number(need / bytes_per_gb, 'g', 3))),
                                Russian(QStringLiteral("для его трасс (%1, по %2) нужно %3 ГБ, больше, чем может "
                                                       "получить программа")
                                            .arg(T)
                                            .arg(count_ru(S, "отсчёту", "отсчёта", "отсчётов"))
                                            .arg(QString::number(need / bytes_per_gb, 'g', 3)))));

    TracePlacement placement;
    vector3D local;
    qint64 nx = 0, ny = 0;
    auto out_of_memory = [&] {
        return out_of_memory_reading(path, BilingualText(English(QStringLiteral("a cube of %1 x %2 x %3 cells").arg(nx).arg(ny).arg(S)),
                                                         Russian(QStringLiteral("куб %1 x %2 x %3 ячеек").arg(nx).arg(ny).arg(S))));
    };
    // The cube is allocated a level at a time after each progress call, so
    // that the window repaints from the start of a long read; the first
    // tenth of the progress counts the levels. The first touch of the new
    // memory is what costs most: the heap makes room for the rows ahead of
    // them, faulted in by the workers. Rows left empty (`sized` false) are
    // given their size as they are first written, rows of whole lines at a
    // time; otherwise they are given their size (zeros): by the workers
    // with more than one thread, on one each row at once, while its memory
    // is at hand. Rows left empty stay so even in memory the system has
    // just given: a row sized here and written later is written twice, the
    // second time long after the first has left the processor's cache.
    auto size_rows = [&] {
        // Within the capacity reserved: nothing is allocated here.
        run_split(size_t(S), threads, [&](size_t begin, size_t end) {
            for (size_t level = begin; level < end; ++level)
                for (std::vector<data_type>& row : local[level])
                    row.resize(size_t(nx));
        });
    };
    auto allocate = [&](bool sized) -> CodecStatus {
        try {
            release_rows(local);
            const double row_bytes = double((nx * qint64(sizeof(data_type)) + 8 + 15) / 16 * 16);
            HeapGrowth room(double(S) * double(ny) * (row_bytes + double(sizeof(std::vector<data_type>))), threads);
            local.resize(size_t(S));
            RowRecordsAhead ahead;
            const bool fetch_ahead = double(S) * double(ny) * row_bytes >= kFetchedCubeBytes;
            for (qint64 level = 0; level < S; ++level) {
                if (!codec_continue(progress, int(level * 10 / S)))
                    return CodecStatus::cancelled();
                vector2D& rows = local[size_t(level)];
                rows.resize(size_t(ny));
                for (std::vector<data_type>& row : rows) {
                    row.reserve(size_t(nx));
                    if (fetch_ahead)
                        ahead.allocated(row.data());
                    room.allocated(row.data(), size_t(nx) * sizeof(data_type));
                    if (sized && threads == 1)
                        row.resize(size_t(nx));
                }
            }
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        } catch (const std::length_error&) {
            return out_of_memory();
        }
        if (sized && threads > 1)
            size_rows();
        return {};
    };

    // A regular file is read once: its cells guessed from its first traces
    // and its last, its samples laid into the cube by the pass that gathers
    // every trace's coordinates; the placement of them all then tells
    // whether the guess held. Otherwise (or when the guess turns out wrong)
    // the headers are read first and the samples after them, a tile of
    // adjacent cells at a time.
    bool laid = false;
    {
        CellGuess guess;
        TraceCoordinates seen(g.big_endian);
        if (CodecStatus status = one_pass(file, name, g, layout, reader, threads, map_room, progress, guess, seen,
                                          nx, ny, allocate, local, placement, laid);
            !status)
            return status;
    }
    if (placement.nx == 0) {
        std::array<uchar, 240> first_header{};
        if (CodecStatus status = scan_traces(name, g, layout, reader, placement, first_header, &file, threads); !status)
            return status;
    }
    if (placement.notes.rotation != 0) {
        if (!turn)
            return not_a_cube(
                name,
                English(QStringLiteral("its lines run at %1\u00b0 to the x axis, off the x and y axes of this program's "
                                       "grids; it opens turned onto them only when the user agrees")
                            .arg(QString::number(placement.notes.line_angle, 'f', 1))),
                Russian(QStringLiteral("его линии идут под углом %1\u00b0 к оси x, не вдоль осей x и y сеток программы; "
                                       "он открывается повёрнутым на них только с согласия пользователя")
                            .arg(QString::number(placement.notes.line_angle, 'f', 1))));
        if (!turn(placement.notes))
            return CodecStatus::cancelled();
    }
    for (double v : {g.x_first, g.x_last, g.y_first, g.y_last, g.z_first, g.z_first + double(S - 1) * g.z_step})
        if (!coordinate_fits(v))
            return not_a_cube(name, English(coordinate_refusal(v, true).english()),
                              Russian(coordinate_refusal(v, true).russian()));

    if (!laid) {
        // Reading from several threads at once takes a file read by pread.
        // The workers' buffers are taken before the cube, so that the cube
        // is the only memory the read takes after its first progress call.
        const bool reuse = nx == placement.nx && ny == placement.ny && !local.empty();
        nx = placement.nx;
        ny = placement.ny;
        const TileShape shape = tile_shape(nx, ny, g.trace_bytes, placement.notes.lines_along_y);
        std::vector<qint64> trace_at;
        std::vector<std::unique_ptr<TileWorker>> workers;
        try {
            trace_at.assign(size_t(nx * ny), -1);
            for (qint64 t = 0; t < T; ++t)
                trace_at[size_t(placement.cell[size_t(t)])] = t;
            const size_t cells = size_t(shape.columns * shape.rows);
            for (size_t k = 0; k < split_workers(size_t(shape.count()), threads); ++k) {
                workers.push_back(std::make_unique<TileWorker>(file, g.data_offset, g.trace_bytes, T));
                workers.back()->buffer.reserve(cells * size_t(g.trace_bytes));
                workers.back()->traces.reserve(cells);
                workers.back()->from.reserve(cells);
            }
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        if (!reuse) {
            if (CodecStatus status = allocate(true); !status)
                return status;
        } else {
            size_rows();
        }

        // The samples, a group of tiles at a time between progress calls;
        // every worker takes a run of the group's tiles.
        const TileJob job{shape, trace_at, placement, g, layout.header_bytes, nx, ny, name, local};
        const qint64 tiles = shape.count(), group = std::max<qint64>(4 * qint64(threads), (tiles + 99) / 100);
        for (qint64 first = 0; first < tiles; first += group) {
            if (!codec_continue(progress, 10 + int(codec_percent(first, tiles) * 90 / 100)))
                return CodecStatus::cancelled();
            const qint64 count = std::min(group, tiles - first);
            run_split(size_t(count), threads, [&](size_t begin, size_t end) {
                TileWorker& w = *workers[split_range_index(begin, size_t(count), threads)];
                for (size_t n = begin; n < end; ++n)
                    if (!job.run(w, first + qint64(n)))
                        return;
            });
            if (const TileWorker* failed = earliest_failure(workers))
                return failed->failure;
        }
    }
    if (!codec_continue(progress, 100))
        return CodecStatus::cancelled();

    std::vector<double> zz(static_cast<size_t>(S));
    for (qint64 k = 0; k < S; ++k)
        zz[size_t(k)] = g.z_first + double(k) * g.z_step;
    x.swap(placement.x);
    y.swap(placement.y);
    z.swap(zz);
    cube.swap(local);
    release_rows(local);
    if (placement_out)
        *placement_out = placement.notes;
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}
