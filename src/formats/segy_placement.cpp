// Placing the traces of a SEG-Y file on the nodes of the lattice their
// coordinates make, whatever order the file keeps them in: the coordinates
// gathered from every trace header, the pair of fields chosen, and the
// steps of segy_lattice.h taken in turn.
#include "formats/segy_lattice.h"

#include "engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace segy_detail {

// Reserves room for `traces` entries in both vectors ahead of add(). It reports an unreasonably
// large count or a shortage of memory as false instead of throwing.
bool TraceCoordinates::reserve(qint64 traces)
{
    try {
        raw_.reserve(size_t(traces));
        scalar_.reserve(size_t(traces));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Sizes both vectors to `traces` entries so that set() can write any index below that, in any
// order. Failure is reported as false.
bool TraceCoordinates::resize(qint64 traces)
{
    try {
        raw_.resize(size_t(traces));
        scalar_.resize(size_t(traces));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Appends one trace's entries and fills them from header `h`, so both vectors keep one entry per
// trace.
void TraceCoordinates::add(const uchar* h)
{
    raw_.emplace_back();
    scalar_.emplace_back();
    set(size() - 1, h);
}

// Entry layout: pair f sits at indices 2f (x) and 2f+1 (y), with f = 0, 1 or 2 for positions 81,
// 181 and 73. Indices 6 and 7 hold the inline and crossline numbers. The single scalar at
// positions 71-72 serves all three pairs. `t` must be below size().
void TraceCoordinates::set(qint64 t, const uchar* h)
{
    raw_[size_t(t)].v = {fields_.int32_at(h, 81),  fields_.int32_at(h, 85),  fields_.int32_at(h, 181),
                       fields_.int32_at(h, 185), fields_.int32_at(h, 73),  fields_.int32_at(h, 77),
                       fields_.int32_at(h, 189), fields_.int32_at(h, 193)};
    scalar_[size_t(t)] = fields_.int16_at(h, 71);
}

namespace {

// Byte position of the x field of each pair, indexed by the same pair number f as the raw entries.
// It is reported as the chosen pair's position.
constexpr int kPositions[3] = {81, 181, 73};

}  // namespace

// Gives the reason used when no pair holds a position. If the traces carry more than one inline or
// crossline number, the ranges are added to show that numbers alone cannot place them.
CodecStatus TraceCoordinates::no_coordinates(const QString& name) const
{
    const English en(QStringLiteral("its traces have no coordinates: x and y are 0 in bytes 81-88, 181-188 and 73-80 "
                                    "of every trace header"));
    const Russian ru(QStringLiteral("у его трасс нет координат: x и y равны 0 в байтах 81-88, 181-188 и 73-80 всех "
                                    "заголовков трасс"));
    // The least and the greatest inline (189-192) and crossline (193-196)
    // number.
    std::pair<qint32, qint32> inlines{std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min()},
        crosslines = inlines;
    for (const auto& r : raw_) {
        inlines = {std::min(inlines.first, r[6]), std::max(inlines.second, r[6])};
        crosslines = {std::min(crosslines.first, r[7]), std::max(crosslines.second, r[7])};
    }
    // For example, inlines 100 to 250 with every crossline 1 still count as numbered, because one
    // of the two ranges spans more than one value.
    const bool numbered = inlines.first != inlines.second || crosslines.first != crosslines.second;
    if (!numbered)
        return not_a_cube(name, en, ru);
    return not_a_cube(
        name,
        English(QStringLiteral("%1. It numbers its traces by inline (bytes 189-192: %2 to %3) and crossline (bytes "
                               "193-196: %4 to %5), but those numbers tell neither where the traces lie nor how far "
                               "apart: a cube needs the traces' x and y coordinates")
                    .arg(en.text())
                    .arg(inlines.first)
                    .arg(inlines.second)
                    .arg(crosslines.first)
                    .arg(crosslines.second)),
        Russian(QStringLiteral("%1. Трассы пронумерованы по инлайнам (байты 189-192: от %2 до %3) и кросслайнам (байты "
                               "193-196: от %4 до %5), но эти номера не говорят, где лежат трассы и на каком расстоянии "
                               "друг от друга: для куба нужны координаты x и y трасс")
                    .arg(ru.text())
                    .arg(inlines.first)
                    .arg(inlines.second)
                    .arg(crosslines.first)
                    .arg(crosslines.second)));
}

// Compares pair f of every trace with that of the first, stopping at the first difference. At
// least one trace must be present.
bool TraceCoordinates::varies(int f) const
{
    const qint32 x0 = raw_[0][size_t(2 * f)], y0 = raw_[0][size_t(2 * f + 1)];
    for (qint64 t = 1; t < size(); ++t)
        if (raw_[size_t(t)][size_t(2 * f)] != x0 || raw_[size_t(t)][size_t(2 * f + 1)] != y0)
            return true;
    return false;
}

// Pairs are listed in the order 81, 181, 73, the order in which place() tries them.
std::vector<int> TraceCoordinates::varying_pairs() const
{
    std::vector<int> varying;
    for (int f = 0; f < 3; ++f)
        if (varies(f))
            varying.push_back(f);
    return varying;
}

// Uses the same order as place(), so confirm() can tell whether a guess used the pair place()
// would take first. Returns -1 when no pair varies.
int TraceCoordinates::first_varying_pair() const
{
    for (int f = 0; f < 3; ++f)
        if (varies(f))
            return f;
    return -1;
}

CodecStatus TraceCoordinates::place(const QString& name, TracePlacement& out)
{
    const qint64 T = size();
    const int n_fields = 3;
    // The pairs of fields that vary over the file, in order.
    std::vector<int> varying = varying_pairs();
    // No pair varies. With more than one trace, every trace then repeats the first trace's values.
    if (varying.empty()) {
        if (T > 1) {
            bool none = true;
            // Only the six position fields are checked here; the inline and crossline numbers do
            // not count as a position.
            for (size_t f = 0; f < 6; ++f)
                none = none && raw_[0][f] == 0;
            if (none)
                return no_coordinates(name);
            return not_a_cube(name,
                              English(QStringLiteral("all its %1 lie at one point: x and y (bytes 81-88, 181-188 and 73-80 "
                                                     "of the trace headers) are the same in every trace")
                                          .arg(traces_en(T))),
                              Russian(QStringLiteral("все его трассы (%1) лежат в одной точке: x и y (байты 81-88, 181-188 "
                                                     "и 73-80 заголовков трасс) одинаковы во всех трассах")
                                          .arg(T)));
        }
        // One trace: the first pair that holds a position.
        int field = 0;
        // Walking down from the last pair leaves `field` at the lowest pair that is not 0, 0. For
        // example, with 81 zero and both 181 and 73 set, `field` ends at pair 1 (181). If all
        // pairs are zero it stays at pair 0.
        for (int f = n_fields - 1; f >= 0; --f)
            if (raw_[0][size_t(2 * f)] != 0 || raw_[0][size_t(2 * f + 1)] != 0)
                field = f;
        varying.push_back(field);
    }
    // The first pair that varies gives the positions; when its traces make
    // no lattice (181-184 may hold a trace number rather than the CDP x), a
    // later pair that does is taken, else the first pair's reason is told.
    CodecStatus first_failure;
    // A pair that succeeds is used at once. A BadHeader failure, which not_a_cube gives, moves on
    // to the next pair. Any other failure, such as running out of memory, stops the search. If
    // every pair fails with BadHeader, the first pair's reason is reported. For example, varying
    // {81, 181} where 81 makes no lattice means 181 is used.
    for (size_t k = 0; k < varying.size(); ++k) {
        TracePlacement attempt;
        CodecStatus status = place_by(varying[k], name, attempt);
        if (status) {
            out = std::move(attempt);
            return status;
        }
        if (k == 0)
            first_failure = status;
        if (status.code() != CodecError::BadHeader)
            return status;
    }
    return first_failure;
}

// Turns a pair's raw integers into scaled points for the lattice steps. It records each trace's
// resolution and the largest one, marks traces at 0, 0, lists the others as live and notes the
// first dead trace.
CodecStatus TraceCoordinates::points_of(int field, const QString& name, TracePoints& points) const
{
    const qint64 T = size();
    points.name = name;
    points.position = kPositions[field];
    try {
        points.at.resize(size_t(T));
        points.res.resize(size_t(T));
        // Every trace starts as not dead; only those found at 0, 0 are marked below.
        points.zero.assign(size_t(T), 0);
        points.live.reserve(size_t(T));
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(name);
    }
    for (qint64 t = 0; t < T; ++t) {
        const qint32 rx = raw_[size_t(t)][size_t(2 * field)], ry = raw_[size_t(t)][size_t(2 * field + 1)];
        const qint16 s = scalar_[size_t(t)];
        points.at[size_t(t)] = {apply_scalar(rx, s), apply_scalar(ry, s)};
        points.res[size_t(t)] = resolution(s);
        points.largest_res = std::max(points.largest_res, points.res[size_t(t)]);
        // A trace at 0, 0 may be dead (no coordinates): it takes no part
        // in finding the lattice.
        if (rx != 0 || ry != 0) {
            points.live.push_back(t);
        } else {
            points.zero[size_t(t)] = 1;
            if (points.first_dead < 0)
                points.first_dead = t;
        }
    }
    return {};
}

// Places the traces by pair `field`. It keeps the raw integers and all scalars as the file wrote
// them, then runs the lattice steps in order: each step needs the results of the one before. The
// first failing step's status is returned unchanged, so place() can tell a BadHeader failure from
// other errors.
CodecStatus TraceCoordinates::place_by(int field, const QString& name, TracePlacement& out)
{
    const qint64 T = size();
    TracePoints points;
    if (CodecStatus status = points_of(field, name, points); !status)
        return status;
    try {
        out.raw.resize(size_t(T));
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(name);
    }
    for (qint64 t = 0; t < T; ++t)
        out.raw[size_t(t)] = {raw_[size_t(t)][size_t(2 * field)], raw_[size_t(t)][size_t(2 * field + 1)]};
    out.scalar = scalar_;
    out.x_position = points.position;

    // A single trace has no spacing to find a lattice from, so it becomes a one-node grid at its
    // own point with no notes.
    if (T == 1) {
        out.nx = out.ny = 1;
        out.cell = {0};
        out.x = {points.at[0].x};
        out.y = {points.at[0].y};
        out.traces_per_line = out.lines = 1;
        out.notes = segy_placement{};
        return {};
    }
    Lattice lattice;
    if (CodecStatus status = find_lattice(points, lattice); !status)
        return status;
    LatticeIndex index;
    if (CodecStatus status = index_traces(points, lattice, index); !status)
        return status;
    if (CodecStatus status = check_perpendicular(points, lattice, index); !status)
        return status;
    CubeAxes axes;
    if (CodecStatus status = orient_axes(points, lattice, index, axes); !status)
        return status;
    std::vector<qint64> cell, at_node;
    if (CodecStatus status = fill_cells(points, lattice, index, axes, cell, at_node); !status)
        return status;
    return spread_nodes(points, axes, std::move(cell), at_node, out);
}

// Tries to predict the whole placement from the coordinates gathered so far, for a file of
// `traces` traces. The prediction is accepted only if no trace is dead, the survey needs no turn,
// and the grid has exactly as many nodes as the file has traces. confirm() later checks it against
// every trace.
bool TraceCoordinates::guess(qint64 traces, CellGuess& guess) const
{
    guess = CellGuess{};
    if (size() < 2 || traces < 2)
        return false;
    const std::vector<int> varying = varying_pairs();
    if (varying.empty())
        return false;
    TracePoints points;
    // Any trace at 0, 0 makes the prediction unusable, since a guess must put every trace in a
    // cell.
    if (!points_of(varying.front(), QString(), points) || points.first_dead >= 0)
        return false;
    Lattice lattice;
    LatticeIndex index;
    CubeAxes axes;
    if (!find_lattice(points, lattice) || !index_traces(points, lattice, index) ||
        !check_perpendicular(points, lattice, index) || !orient_axes(points, lattice, index, axes))
        return false;
    if (axes.turn != 0 || axes.nx * axes.ny != traces)
        return false;
    guess.position = points.position;
    guess.test = NodeTest(lattice);
    guess.axes = axes;
    // The first trace's scalar stands for all of them here.
    guess.common_scalar = scalar_[0];
    guess.common_resolution = resolution(scalar_[0]);
    // When only part of the file was gathered, confirm() refits the lattice to every trace before
    // checking.
    guess.every_trace = size() == traces;
    return true;
}

// Checks a guess against every trace's coordinates and, if it holds, gives the placement. It
// returns false when the guess turns out wrong. When `positions` is used, its contents are swapped
// into the points, so the caller's vector no longer holds them afterwards.
bool TraceCoordinates::confirm(const CellGuess& guess, const std::vector<qint64>& cells, TracePlacement& out,
                               std::vector<Vec>* positions, int threads) const
{
    const qint64 T = size();
    if (T < 2 || qint64(cells.size()) != T)
        return false;
    // The pair of fields place() takes first must be the guess's.
    const int first = first_varying_pair();
    if (first < 0 || kPositions[first] != guess.position)
        return false;
    // The positions as points_of() gives them: the guess has put every
    // trace in a cell, so none lies at 0, 0 and every one is live.
    const bool all_placed = std::all_of(cells.begin(), cells.end(), [](qint64 c) { return c >= 0; });
    TracePoints points;
    // Fast path: positions are already worked out for every trace and every trace has a cell. Then
    // every trace is live, and the resolution is recomputed only when the scalar changes from one
    // trace to the next. Otherwise the points are built again with points_of().
    if (positions && all_placed && qint64(positions->size()) == T) {
        try {
            points.position = guess.position;
            points.res.resize(size_t(T));
            points.live.resize(size_t(T));
        } catch (const std::bad_alloc&) {
            return false;
        }
        points.at.swap(*positions);
        qint16 last_scalar = scalar_[0];
        double last_res = resolution(last_scalar);
        for (qint64 t = 0; t < T; ++t) {
            const qint16 s = scalar_[size_t(t)];
            if (s != last_scalar) {
                last_scalar = s;
                last_res = resolution(s);
            }
            points.res[size_t(t)] = last_res;
            points.largest_res = std::max(points.largest_res, last_res);
            points.live[size_t(t)] = t;
        }
    } else if (!points_of(first, QString(), points) || points.first_dead >= 0) {
        return false;
    }
    Lattice lattice = guess.test.lattice;
    // A lattice fitted to only some traces is refitted to all of them before checking.
    if (!guess.every_trace)
        settle_lattice(points, lattice);
    // First tries to show that each trace sits at its guessed node, which skips indexing and
    // filling. If that fails, the full steps are run below.
    if (all_placed && confirm_as_guessed(guess, cells, points, lattice, out, threads))
        return true;
    try {
        // The fast path left `zero` empty, and index_traces() and later steps need one flag per
        // trace. In the points_of() path it already holds T zeros, so nothing changes.
        points.zero.resize(size_t(T), 0);  // none at 0, 0
    } catch (const std::bad_alloc&) {
        return false;
    }
    LatticeIndex index;
    CubeAxes axes;
    std::vector<qint64> cell, at_node;
    // The full steps must give an unturned grid of the guessed size and put every trace in exactly
    // its guessed cell. Any difference rejects the guess.
    if (!index_traces(points, lattice, index) || !check_perpendicular(points, lattice, index) ||
        !orient_axes(points, lattice, index, axes) || axes.turn != 0 || axes.nx != guess.axes.nx ||
        axes.ny != guess.axes.ny || !fill_cells(points, lattice, index, axes, cell, at_node) || cell != cells)
        return false;
    TracePlacement placed;
    if (!spread_nodes(points, axes, std::move(cell), at_node, placed))
        return false;
    // `placed` is a fresh placement, so the pair's position is set after spread_nodes() fills it.
    placed.x_position = points.position;
    out = std::move(placed);
    return true;
}

// What index_traces, check_perpendicular, orient_axes and fill_cells would
// give, when every trace lies within the tolerance of the refitted
// lattice's node that its guessed cell names, and every cell holds one
// trace: the index is then the guess's, its span the guess's rectangle,
// and when the lattice lies on the cube as the guess does, each trace's
// cell its guessed one.
bool TraceCoordinates::confirm_as_guessed(const CellGuess& guess, const std::vector<qint64>& cells,
                                          const TracePoints& points, const Lattice& lattice, TracePlacement& out,
                                          int threads) const
{
    // The guessed grid must have exactly one node per trace. Otherwise one trace per cell cannot
    // fill every cell.
    const CubeAxes& g = guess.axes;
    const qint64 T = points.size();
    if (g.nx * g.ny != T)
        return false;
    std::vector<qint64> at_node;
    try {
        // at_node maps each cell to its trace; -1 marks a cell not yet taken.
        at_node.assign(size_t(T), -1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Every trace at the node of its cell (on the threads), then each cell
    // holding one trace.
    const NodeTest test(lattice);
    std::atomic<bool> held{true};
    // Each thread checks its own range of traces. Any range that fails clears the shared flag, and
    // no thread needs another's result.
    run_split(size_t(T), threads, [&](size_t begin, size_t end) {
        if (!traces_at_cells(test, points, g, cells.data(), qint64(begin), qint64(end)))
            held.store(false, std::memory_order_relaxed);
    });
    if (!held.load())
        return false;
    // Serial pass: a second trace in a cell that is already taken rejects the guess. Because there
    // are T traces and T cells, passing this loop means every cell holds exactly one trace.
    for (qint64 t = 0; t < T; ++t) {
        qint64& slot = at_node[size_t(cells[size_t(t)])];
        if (slot >= 0)
            return false;
        slot = t;
    }
    // The index span is taken from the guessed rectangle instead of being found by index_traces().
    LatticeIndex index;
    index.amin = g.amin;
    index.amax = g.amax;
    index.bmin = g.bmin;
    index.bmax = g.bmax;
    CubeAxes axes;
    // The orientation must match the guess flag for flag. A flipped or exchanged axis would move
    // traces to other cells than the guessed ones.
    if (!check_perpendicular(points, lattice, index) || !orient_axes(points, lattice, index, axes) ||
        axes.turn != 0 || axes.nx != g.nx || axes.ny != g.ny || axes.u_columns != g.u_columns ||
        axes.column_flip != g.column_flip || axes.row_flip != g.row_flip)
        return false;
    TracePlacement placed;
    try {
        // spread_nodes() takes its cell list by value, so a copy is passed. Copying may throw
        // bad_alloc, which is reported as false.
        if (!spread_nodes(points, axes, std::vector<qint64>(cells), at_node, placed))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    placed.x_position = points.position;
    out = std::move(placed);
    return true;
}

}  // namespace segy_detail
