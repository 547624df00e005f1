// Reading a SEG-Y cube: the file's layout and every trace header first,
// the traces placed on their lattice, then the samples a block of traces at
// a time, laid into the cube in tiles.
#include "formats/segy.h"

#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "editing/grid_memory.h"
#include "engine/memory.h"
#include "formats/file_io.h"
#include "formats/segy_detail.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

using namespace codec_io;
using namespace segy_detail;

namespace {

// Whether the system would give `bytes` of memory now: a private mapping of
// that size, made and dropped untouched, costs no page but is refused as
// an allocation would be (a limit on the address space, overcommit rules).
bool address_space_for(double bytes)
{
#ifdef Q_OS_UNIX
    if (!(bytes < double(std::numeric_limits<size_t>::max() / 2)))
        return false;
    const size_t size = std::max<size_t>(1, size_t(bytes));
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::munmap(p, size);
#else
    Q_UNUSED(bytes);
#endif
    return true;
}


// A trace of a block and the cell it fills.
struct TraceCell {
    qint64 cell = 0;     // row * nx + column
    qint64 offset = 0;   // of its samples in the block
    qint32 row = 0, column = 0;
};

// Lays the samples of a block's traces into the cube: a tile of levels at
// a time over the traces in the order of their cells, so that the writes
// run along the cube's rows and the reads stay within a few cache lines of
// every trace, whichever way the file's lines run.
template <int Bytes, class Convert>
void lay_out(const uchar* block, const std::vector<TraceCell>& traces, qint64 samples, vector3D& cube,
             Convert convert)
{
    constexpr qint64 kTile = 16;
    std::vector<data_type>* rows[kTile];
    for (qint64 k0 = 0; k0 < samples; k0 += kTile) {
        const qint64 kn = std::min(kTile, samples - k0);
        for (const TraceCell& t : traces) {
            const uchar* s = block + t.offset + k0 * Bytes;
            for (qint64 k = 0; k < kn; ++k)
                rows[k] = cube[size_t(k0 + k)].data();
            for (qint64 k = 0; k < kn; ++k, s += Bytes)
                rows[k][t.row].data()[t.column] = convert(s);
        }
    }
}

void lay_out(int format, bool big, const uchar* block, const std::vector<TraceCell>& traces, qint64 samples,
             vector3D& cube)
{
    switch (format) {
    case 1:
        if (big)
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return ibm_to_ieee(be32(s)); });
        else
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return ibm_to_ieee(le32(s)); });
        break;
    case 2:
        if (big)
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return data_type(qint32(be32(s))); });
        else
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return data_type(qint32(le32(s))); });
        break;
    case 3:
        if (big)
            lay_out<2>(block, traces, samples, cube, [](const uchar* s) { return data_type(qint16(be16(s))); });
        else
            lay_out<2>(block, traces, samples, cube, [](const uchar* s) { return data_type(qint16(le16(s))); });
        break;
    default:  // 5
        if (big)
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return float_from_bits(be32(s)); });
        else
            lay_out<4>(block, traces, samples, cube, [](const uchar* s) { return float_from_bits(le32(s)); });
        break;
    }
}

// Reads every trace header through `reader` and places the traces; the
// depth fields and the placement go into g, trace 1's header into
// `first_header`.
CodecStatus scan_traces(const QString& name, segy_geometry& g, SegyLayout& layout, TraceReader& reader,
                        TracePlacement& placement, std::array<uchar, 240>& first_header)
{
    TraceCoordinates coordinates(g.big_endian);
    if (!coordinates.reserve(layout.traces) || !reader.reserve())
        return out_of_memory_reading(name);
    const bool read = reader.each_header([&](qint64 t, const uchar* h) {
        if (t == 0)
            std::copy(h, h + 240, first_header.begin());
        coordinates.add(h);
    });
    if (!read)
        return reader.failure();
    if (CodecStatus status = coordinates.place(name, placement); !status)
        return status;
    if (CodecStatus status = scan_depths(first_header.data(), layout.bh, name, g); !status)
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
                           const CodecMemoryCheck& memory)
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
        const SystemMemory figures = memory_figures();
        if (memory_verdict(need, figures) == MemoryVerdict::Refuse) {
            const QString need_gb = QString::number(need / bytes_per_gb, 'g', 3),
                          ceiling_gb = QString::number(double(figures.ceiling_bytes) / bytes_per_gb, 'g', 3);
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

    // What the figures cannot tell (a limit on the process's address space,
    // the system's refusal to promise more) is asked of the system itself.
    if (!address_space_for(need))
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

    TraceReader reader(file, g.data_offset, g.trace_bytes, T);
    TracePlacement placement;
    std::array<uchar, 240> first_header{};
    if (CodecStatus status = scan_traces(name, g, layout, reader, placement, first_header); !status)
        return status;
    const qint64 nx = placement.nx, ny = placement.ny;
    for (double v : {g.x_first, g.x_last, g.y_first, g.y_last, g.z_first, g.z_first + double(S - 1) * g.z_step})
        if (!coordinate_fits(v))
            return not_a_cube(name, English(coordinate_refusal(v, 1, true)), Russian(coordinate_refusal(v, 0, true)));
    const auto out_of_memory = [&] {
        return out_of_memory_reading(path, BilingualText(English(QStringLiteral("a cube of %1 x %2 x %3 cells").arg(nx).arg(ny).arg(S)),
                                                         Russian(QStringLiteral("куб %1 x %2 x %3 ячеек").arg(nx).arg(ny).arg(S))));
    };
    std::vector<TraceCell> cells;
    try {
        cells.reserve(size_t(reader.block()));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }

    // The cube is allocated a level at a time after each progress call, so
    // that the window repaints from the start of a long read; the first
    // tenth of the progress counts the levels.
    vector3D local;
    try {
        local.reserve(size_t(S));
        for (qint64 level = 0; level < S; ++level) {
            if (!codec_continue(progress, int(level * 10 / S)))
                return CodecStatus::cancelled();
            local.emplace_back(size_t(ny), std::vector<data_type>(size_t(nx)));
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }

    // The samples, a block of traces at a time. Every trace's coordinates
    // are checked again: a file rewritten since its headers were read is
    // refused, not read half old and half new.
    const HeaderFields fields{g.big_endian};
    const int position = placement.x_position;
    for (qint64 t = 0; t < T; t += reader.block()) {
        if (!codec_continue(progress, 10 + int(codec_percent(t, T) * 90 / 100)))
            return CodecStatus::cancelled();
        const qint64 n = std::min(reader.block(), T - t);
        const uchar* b = reader.traces(t, n);
        if (!b)
            return reader.failure();
        cells.clear();
        for (qint64 k = 0; k < n; ++k) {
            const uchar* h = b + k * g.trace_bytes;
            const size_t trace = size_t(t + k);
            if (fields.int32_at(h, position) != placement.raw[trace][0] ||
                fields.int32_at(h, position + 4) != placement.raw[trace][1] ||
                fields.int16_at(h, 71) != placement.scalar[trace])
                return CodecStatus::failure(
                    CodecError::ReadFailed,
                    English(QStringLiteral("Can't read file \"%1\": it changed while it was read (trace %2 no longer holds "
                                   "the coordinates it had)")
                        .arg(name)
                        .arg(t + k + 1)),
                    Russian(QStringLiteral("Ошибка чтения файла \"%1\": он изменился во время чтения (в трассе %2 уже не те "
                                   "координаты)")
                        .arg(name)
                        .arg(t + k + 1)));
            const qint64 cell = placement.cell[trace];
            cells.push_back({cell, k * g.trace_bytes + layout.header_bytes, qint32(cell / nx), qint32(cell % nx)});
        }
        std::sort(cells.begin(), cells.end(), [](const TraceCell& a, const TraceCell& c) { return a.cell < c.cell; });
        lay_out(g.sample_format, g.big_endian, b, cells, S, local);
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
    if (placement_out)
        *placement_out = placement.notes;
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

QString segy_reversal_text(const segy_placement& placement, int language)
{
    const bool ru = language == 0;
    QStringList notes;
    // Where y and x run in the file: from line to line or along the lines.
    const bool y_across = !placement.lines_along_y;
    if (placement.lines_along_y)
        notes << (ru ? QStringLiteral("строки и столбцы переставлены местами (в файле линии идут вдоль y)")
                     : QStringLiteral("rows and columns exchanged (in the file the lines run along y)"));
    if (placement.rows_reversed && placement.columns_reversed)
        notes << (ru ? (y_across ? QStringLiteral("строки и столбцы прочитаны в обратном порядке (в файле y убывает от "
                                                  "линии к линии, x — вдоль линий)")
                                 : QStringLiteral("строки и столбцы прочитаны в обратном порядке (в файле y убывает "
                                                  "вдоль линий, x — от линии к линии)"))
                     : (y_across ? QStringLiteral("rows and columns read in reverse order (in the file y falls from "
                                                  "line to line and x along the lines)")
                                 : QStringLiteral("rows and columns read in reverse order (in the file y falls along "
                                                  "the lines and x from line to line)")));
    else if (placement.rows_reversed)
        notes << (ru ? (y_across ? QStringLiteral("строки прочитаны в обратном порядке (в файле y убывает от линии к линии)")
                                 : QStringLiteral("строки прочитаны в обратном порядке (в файле y убывает вдоль линий)"))
                     : (y_across ? QStringLiteral("rows read in reverse order (in the file y falls from line to line)")
                                 : QStringLiteral("rows read in reverse order (in the file y falls along the lines)")));
    else if (placement.columns_reversed)
        notes << (ru ? (y_across ? QStringLiteral("столбцы прочитаны в обратном порядке (в файле x убывает вдоль линий)")
                                 : QStringLiteral("столбцы прочитаны в обратном порядке (в файле x убывает от линии к линии)"))
                     : (y_across ? QStringLiteral("columns read in reverse order (in the file x falls along the lines)")
                                 : QStringLiteral("columns read in reverse order (in the file x falls from line to line)")));
    if (placement.serpentine)
        notes << (ru ? QStringLiteral("линии, идущие в другую сторону, чем первая, прочитаны каждая в своём "
                                      "направлении (порядок «змейкой»)")
                     : QStringLiteral("lines that run the other way than the first read each in its own direction "
                                      "(serpentine order)"));
    return notes.join(QStringLiteral("; "));
}

QString segy_rotation_text(const QString& path, const segy_placement& placement, const std::vector<double>& x,
                           const std::vector<double>& y, int language)
{
    if (placement.rotation == 0 || x.empty() || y.empty())
        return QString();
    auto number = [](double v) { return QString::number(v, 'g', 12); };
    const QString angle = QString::number(placement.rotation, 'g', 3);
    if (language == 0)
        return QStringLiteral("Съёмка в SEG-Y файле \"%1\" повёрнута примерно на %2° относительно осей x и y. "
                              "Сетка модели идёт вдоль осей, поэтому куб размещён на сетке вдоль осей между "
                              "координатами первой и последней трасс (x от %3 до %4, y от %5 до %6): его ячейки "
                              "стоят не на истинных местах своих трасс.")
            .arg(display_name(path), angle, number(x.front()), number(x.back()), number(y.front()), number(y.back()));
    return QStringLiteral("The survey in SEG-Y file \"%1\" is rotated by about %2° to the x and y axes. The model's "
                          "grid follows the axes, so the cube is placed on the axis-aligned grid between the first "
                          "and the last traces' coordinates (x %3 to %4, y %5 to %6): its cells are not at their "
                          "traces' true positions.")
        .arg(display_name(path), angle, number(x.front()), number(x.back()), number(y.front()), number(y.back()));
}
