#include "formats/segy.h"

#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "editing/grid_memory.h"
#include "engine/memory.h"
#include "formats/file_io.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace codec_io;

// ---- header records ---------------------------------------------------------

template <int Size, int FirstPosition>
qint16 segy_record<Size, FirstPosition>::int16_at(int position) const
{
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 2 <= Size);
    return big_endian ? qFromBigEndian<qint16>(bytes.data() + offset) : qFromLittleEndian<qint16>(bytes.data() + offset);
}

template <int Size, int FirstPosition>
qint32 segy_record<Size, FirstPosition>::int32_at(int position) const
{
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 4 <= Size);
    return big_endian ? qFromBigEndian<qint32>(bytes.data() + offset) : qFromLittleEndian<qint32>(bytes.data() + offset);
}

template <int Size, int FirstPosition>
void segy_record<Size, FirstPosition>::set_int16(int position, qint16 value)
{
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 2 <= Size);
    if (big_endian)
        qToBigEndian<qint16>(value, bytes.data() + offset);
    else
        qToLittleEndian<qint16>(value, bytes.data() + offset);
}

template <int Size, int FirstPosition>
void segy_record<Size, FirstPosition>::set_int32(int position, qint32 value)
{
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 4 <= Size);
    if (big_endian)
        qToBigEndian<qint32>(value, bytes.data() + offset);
    else
        qToLittleEndian<qint32>(value, bytes.data() + offset);
}

template struct segy_record<400, 3201>;
template struct segy_record<240, 1>;

namespace {

// Byte order of a file from its sample format code (positions 3225-3226).
bool format_code_is_big_endian(const uchar* code)
{
    const qint16 little = qFromLittleEndian<qint16>(code);
    if (little >= 1 && little <= 16)
        return false;
    const qint16 big = qFromBigEndian<qint16>(code);
    return big >= 1 && big <= 16;
}

int sample_size(int format)
{
    return format == 3 ? 2 : 4;
}

QString format_name(int format)
{
    switch (format) {
    case 1: return QStringLiteral("IBM float");
    case 2: return QStringLiteral("32-bit integer");
    case 3: return QStringLiteral("16-bit integer");
    case 4: return QStringLiteral("fixed point with gain");
    case 5: return QStringLiteral("IEEE float");
    case 6: return QStringLiteral("IEEE double");
    case 7: return QStringLiteral("24-bit integer");
    case 8: return QStringLiteral("8-bit integer");
    default: return QStringLiteral("unknown");
    }
}

double apply_scalar(qint32 value, qint16 scalar)
{
    if (scalar > 0)
        return double(value) * scalar;
    if (scalar < 0)
        return double(value) / -double(scalar);
    return double(value);
}

// Revision of a binary header: 2.0 and later keep the major number in byte
// 3501 and the minor one in 3502; revision 1 wrote 0x0100 as a 16-bit value
// in the file's byte order, and some writers do so for later revisions too.
bool revision_2_or_later(const segy_binary_header& bh)
{
    return bh.bytes[3501 - 3201] >= 2 || bh.uint16_at(3501) >= 0x0200;
}

// The extended sample interval (3273-3280, an IEEE double in the file's byte
// order) of a revision 2 file with `samples` samples per trace from the
// depth `first`; 0 when the file is older or the field holds no usable
// interval: one that is not a positive finite number, that takes the last
// depth beyond the coordinate limit, or whose step the views (single
// precision) cannot tell from no step at all.
double extended_sample_interval(const segy_binary_header& bh, double first, qint64 samples)
{
    if (!revision_2_or_later(bh))
        return 0;
    const uchar* p = bh.bytes.data() + (3273 - 3201);
    const double value = double_from_bits(bh.big_endian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p));
    if (!(std::isfinite(value) && value > 0))
        return 0;
    if (samples < 2)
        return value;
    const double step = value / 1000.0;
    const double last = first + double(samples - 1) * step;
    if (!coordinate_fits(last))
        return 0;
    // Float node spacing is coarsest at the largest magnitude, at one end.
    const bool distinct = float(first) != float(first + step) && float(last - step) != float(last);
    return distinct ? value : 0;
}

CodecStatus not_a_cube(const QString& name, const QString& english, const QString& russian)
{
    return CodecStatus::failure(
        CodecError::BadHeader,
        English(QStringLiteral("SEG-Y file \"%1\" does not hold a readable cube: %2").arg(name, english)),
        Russian(QStringLiteral("SEG-Y файл \"%1\" не содержит читаемого куба: %2").arg(name, russian)));
}

// "1 trace", "2 traces" ...
QString traces_en(qint64 n)
{
    return n == 1 ? QStringLiteral("1 trace") : QStringLiteral("%1 traces").arg(n);
}

// A Russian count with the word's form for it: `one` after 1, 21, 31 ...,
// `few` after 2-4, 22-24 ..., `many` after the others (11-14 among them).
QString count_ru(qint64 n, const char* one, const char* few, const char* many)
{
    const qint64 last = n % 10, last_two = n % 100;
    const char* word = last == 1 && last_two != 11                              ? one
                       : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? few
                                                                                 : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// Whole traces of an open device, a block at a time: mapped from a file
// where the system allows, read into a buffer otherwise. The file is never
// held whole, so its size does not bound what can be read.
class TraceBlocks {
public:
    TraceBlocks(QIODevice& device, qint64 data_offset, qint64 trace_bytes, qint64 traces)
        : device_(device), file_(qobject_cast<QFile*>(&device)), offset_(data_offset), trace_bytes_(trace_bytes),
          traces_(traces), block_(std::max<qint64>(1, kBlockBytes / trace_bytes))
    {
    }
    ~TraceBlocks() { release(); }
    TraceBlocks(const TraceBlocks&) = delete;
    TraceBlocks& operator=(const TraceBlocks&) = delete;

    // Traces taken at once by a pass over the file.
    qint64 block() const { return block_; }

    // The bytes of `count` traces from trace `first` on, valid until the next
    // call; when they are not at hand, `window` traces (at least count) are
    // taken from `first` on. Null when they cannot be read: failure() says
    // why.
    const uchar* traces(qint64 first, qint64 count, qint64 window)
    {
        if (data_ && first >= first_ && first + count <= first_ + held_)
            return data_ + (first - first_) * trace_bytes_;
        release();
        const qint64 n = std::min(std::max(count, window), traces_ - first);
        const qint64 offset = offset_ + first * trace_bytes_, bytes = n * trace_bytes_;
        if (file_ && !map_refused_) {
            mapped_ = file_->map(offset, bytes);
            map_refused_ = mapped_ == nullptr;
            data_ = mapped_;
        }
        if (!data_) {
            try {
                buffer_.resize(size_t(bytes));
            } catch (const std::bad_alloc&) {
                failure_ = out_of_memory_reading(file_ ? file_->fileName() : QString());
                return nullptr;
            }
            errno = 0;
            if (!device_.seek(offset)) {
                failure_ = read_failure(false, errno);
                return nullptr;
            }
            qint64 done = 0;
            while (done < bytes) {
                errno = 0;
                const qint64 got = device_.read(reinterpret_cast<char*>(buffer_.data()) + done, bytes - done);
                if (got <= 0) {
                    failure_ = read_failure(got == 0, errno);
                    return nullptr;
                }
                done += got;
            }
            data_ = buffer_.data();
        }
        first_ = first;
        held_ = n;
        return data_;
    }
    // The 240-byte header of trace t, valid until the next call. Headers of
    // long traces are read alone, so that a pass over them does not take
    // in the samples between (nor disturb the traces at hand).
    const uchar* header(qint64 t)
    {
        if (trace_bytes_ < kHeaderAloneBytes)
            return traces(t, 1, block_);
        const qint64 offset = offset_ + t * trace_bytes_;
        qint64 got = -1;
        errno = 0;
#ifdef Q_OS_UNIX
        if (file_ && file_->handle() >= 0)
            got = ::pread(file_->handle(), header_.data(), header_.size(), offset);
        else
#endif
            got = device_.seek(offset) ? device_.read(reinterpret_cast<char*>(header_.data()), qint64(header_.size()))
                                       : -1;
        if (got != qint64(header_.size())) {
            failure_ = read_failure(got >= 0, errno);
            return nullptr;
        }
        return header_.data();
    }
    const CodecStatus& failure() const { return failure_; }

private:
    static constexpr qint64 kBlockBytes = qint64(32) << 20;
    static constexpr qint64 kHeaderAloneBytes = 16 << 10;

    void release()
    {
        if (mapped_)
            file_->unmap(mapped_);
        mapped_ = nullptr;
        data_ = nullptr;
        held_ = 0;
    }
    // A read that found the end of the file (it has shrunk since its size
    // was taken), or that failed with the system's error `saved_errno`.
    CodecStatus read_failure(bool ended, int saved_errno) const
    {
        const QString name = file_ ? display_name(file_->fileName()) : QString();
        QString english, russian;
        if (ended) {
            english = QStringLiteral("the file ended before its last trace");
            russian = QStringLiteral("файл закончился раньше последней трассы");
        } else {
            english = russian = file_ ? failure_reason(*file_, saved_errno) : device_.errorString();
        }
        return CodecStatus::failure(CodecError::ReadFailed, English(QStringLiteral("Can't read file \"%1\": %2").arg(name, english)),
                                    Russian(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(name, russian)));
    }

    QIODevice& device_;
    QFile* file_;
    qint64 offset_, trace_bytes_, traces_, block_;
    qint64 first_ = 0, held_ = 0;
    uchar* mapped_ = nullptr;
    const uchar* data_ = nullptr;
    bool map_refused_ = false;
    std::vector<uchar> buffer_;
    std::array<uchar, 240> header_{};
    CodecStatus failure_;
};

// What the file header tells: the shape of the traces and their number.
struct SegyLayout {
    segy_binary_header bh;
    qint64 traces = 0;
};

// Reads the file header of a device of `size` bytes into g (format, order,
// samples, trace length, first trace) and counts the whole traces.
CodecStatus scan_layout(QIODevice& device, qint64 size, const QString& name, segy_geometry& g, SegyLayout& layout)
{
    if (size < segy_file_header_size)
        return CodecStatus::failure(
            CodecError::UnknownFormat,
            English(QStringLiteral("File \"%1\" is not a SEG-Y file: it is shorter than the 3600-byte file header").arg(name)),
            Russian(QStringLiteral("Файл \"%1\" не является SEG-Y файлом: он короче заголовка в 3600 байт").arg(name)));
    segy_binary_header& bh = layout.bh;
    errno = 0;
    if (!device.seek(3200) || device.read(reinterpret_cast<char*>(bh.bytes.data()), 400) != 400) {
        auto* file = qobject_cast<QFile*>(&device);
        const QString reason = file ? failure_reason(*file, errno) : device.errorString();
        return CodecStatus::failure(CodecError::ReadFailed, English(QStringLiteral("Can't read file \"%1\": %2").arg(name, reason)),
                                    Russian(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(name, reason)));
    }
    bh.big_endian = format_code_is_big_endian(bh.bytes.data() + 24);

    segy_geometry out;
    out.big_endian = bh.big_endian;
    out.sample_format = bh.sample_format();
    if (out.sample_format != 1 && out.sample_format != 2 && out.sample_format != 3 && out.sample_format != 5)
        return CodecStatus::failure(
            CodecError::Unsupported,
            English(QStringLiteral("SEG-Y file \"%1\" uses sample format %2 (%3), which can't be read; formats 1 (IBM float), "
                           "2 (32-bit integer), 3 (16-bit integer) and 5 (IEEE float) can")
                .arg(name).arg(out.sample_format).arg(format_name(out.sample_format))),
            Russian(QStringLiteral("SEG-Y файл \"%1\" использует формат отсчётов %2 (%3), который не читается; читаются форматы "
                           "1 (IBM float), 2 (32-битное целое), 3 (16-битное целое) и 5 (IEEE float)")
                .arg(name).arg(out.sample_format).arg(format_name(out.sample_format))));
    out.samples = bh.samples_per_trace();
    if (out.samples == 0)
        return not_a_cube(name, QStringLiteral("its binary header gives 0 samples per trace"),
                          QStringLiteral("в двоичном заголовке 0 отсчётов на трассу"));

    // Extended textual headers (revision 1 and later) sit between the file
    // header and the first trace.
    if (bh.uint16_at(3501) != 0) {
        const qint16 extended = bh.int16_at(3505);
        if (extended < 0)
            return CodecStatus::failure(
                CodecError::Unsupported,
                English(QStringLiteral("SEG-Y file \"%1\" has a variable number of extended textual headers, which can't be read").arg(name)),
                Russian(QStringLiteral("SEG-Y файл \"%1\" содержит переменное число расширенных текстовых заголовков, что не поддерживается").arg(name)));
        out.data_offset = segy_file_header_size + 3200 * qint64(extended);
    }

    out.trace_bytes = 240 + out.samples * sample_size(out.sample_format);
    const qint64 data_bytes = size - out.data_offset;
    const qint64 traces = data_bytes > 0 ? data_bytes / out.trace_bytes : 0;
    if (traces == 0)
        return not_a_cube(name, QStringLiteral("it holds no whole trace of %1 bytes").arg(out.trace_bytes),
                          QStringLiteral("в нём нет ни одной целой трассы длиной %1 байт").arg(out.trace_bytes));
    if (data_bytes % out.trace_bytes != 0)
        return CodecStatus::failure(
            CodecError::Truncated,
            English(QStringLiteral("SEG-Y file \"%1\" is incomplete: its last trace has %2 of %3 bytes")
                .arg(name).arg(data_bytes % out.trace_bytes).arg(out.trace_bytes)),
            Russian(QStringLiteral("SEG-Y файл \"%1\" неполон: в последней трассе %2 из %3 байт")
                .arg(name).arg(data_bytes % out.trace_bytes).arg(out.trace_bytes)));
    g = out;
    layout.traces = traces;
    return {};
}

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
    // A coordinate (x at 73, 81 or 181, y 4 bytes on) with the coordinate
    // scalar (71-72) applied.
    double coordinate(const uchar* header, int position) const
    {
        return apply_scalar(int32_at(header, position), int16_at(header, 71));
    }
};

// How far a trace may lie from its node, in steps of the grid along each of
// its axes: also how far a survey's lines may drift off the x or y axis
// before it counts as rotated.
constexpr double kOffNode = 0.1;

// Where every trace of a file belongs. The lines are found from the keys;
// the grid's nodes from the first trace, the last trace of the first line
// and the ends of the last line.
//
// The lattice: node (column c, row r) of the cube lies at origin + c u + r v;
// a trace at p is on it when p - node = a u + b v with |a| and |b| at most
// kOffNode. For a survey along the axes u and v are the cube's steps in x
// and in y; for a rotated one, the survey's own steps. Along an axis of one
// node the step across the other stands in.
class TracePlacer {
public:
    qint64 P = 0, N = 0;   // traces per line, lines
    qint64 nx = 0, ny = 0;  // columns and rows of the cube
    bool along_y = false;   // the lines run along y: line i fills column i
    bool x_falls = false, y_falls = false;
    bool serpentine = false;  // a line runs the other way than the first

    // Finds the lines and the lattice from the headers at hand; refuses a
    // file whose traces make no grid of lines.
    CodecStatus scan(TraceBlocks& blocks, qint64 traces, bool big, const QString& name, segy_geometry& g);

    // Trace j of line i, in the file's order: false when it breaks the
    // lines or lies off its node (failure() then says which and where).
    // Where it goes in the cube: along its line, cell line_first + j *
    // line_step of the cube's row (lines along x) or column (along y);
    // across, row (or column) line_index.
    Q_ALWAYS_INLINE bool place(qint64 i, qint64 j, const uchar* header)
    {
        if (starts_line(header) != (j == 0) && (i > 0 || j > 0))
            return broken_line(i, j);
        const qint16 scalar = fields_.int16_at(header, 71);
        const double x = apply_scalar(fields_.int32_at(header, 81), scalar),
                     y = apply_scalar(fields_.int32_at(header, 85), scalar);
        if (j == 0)
            start_line(i, x, y);
        if (check_) {
            // The node: where the line starts, a step along it per trace.
            const double dx = x - (node_x_ + double(j) * step_x_), dy = y - (node_y_ + double(j) * step_y_);
            const bool off = aligned_ ? std::fabs(dx) > tolerance_x_ || std::fabs(dy) > tolerance_y_
                                      : std::fabs(dx * vy_ - dy * vx_) > tolerance_ ||
                                            std::fabs(ux_ * dy - uy_ * dx) > tolerance_;
            if (off)
                return off_node(i, j, x, y);
        }
        return true;
    }
    qint64 line_first = 0, line_step = 1, line_index = 0;

    const CodecStatus& failure() const { return failure_; }

private:
    // The lattice's node of trace `along` of line i.
    double node_x(qint64 i, qint64 along) const
    {
        const double c = double(along_y ? i : along), r = double(along_y ? along : i);
        return ox_ + c * ux_ + r * vx_;
    }
    double node_y(qint64 i, qint64 along) const
    {
        const double c = double(along_y ? i : along), r = double(along_y ? along : i);
        return oy_ + c * uy_ + r * vy_;
    }
    // Whether a trace starts a line, by its key (or its inline number) and
    // the trace's before; the trace's then stands for the next.
    Q_ALWAYS_INLINE bool starts_line(const uchar* header)
    {
        if (!key_changes_) {
            const qint32 line = fields_.int32_at(header, 189);
            const bool starts = line != previous_;
            previous_ = line;
            return starts;
        }
        const qint32 key = fields_.int32_at(header, 181);
        const bool starts = key_falls_ ? key > previous_ : key < previous_;
        previous_ = key;
        return starts;
    }
    Q_NEVER_INLINE bool broken_line(qint64 i, qint64 j)
    {
        failure_ = not_a_cube(name_,
                              QStringLiteral("its lines differ in length (trace %1 breaks the pattern of %2 per line)")
                                  .arg(i * P + j + 1).arg(traces_en(P)),
                              QStringLiteral("его линии разной длины (трасса %1 нарушает порядок из %2 в линии)")
                                  .arg(i * P + j + 1).arg(count_ru(P, "трассы", "трасс", "трасс")));
        return false;
    }
    // Line i starts with a trace at (x, y): the line runs the way of the
    // first unless that trace lies nearer the far end of the grid's row (or
    // column).
    Q_NEVER_INLINE void start_line(qint64 i, double x, double y)
    {
        forward_ = true;
        if (i > 0 && P > 1) {
            const double fx = node_x(i, 0), fy = node_y(i, 0), rx = node_x(i, P - 1), ry = node_y(i, P - 1);
            if ((x - rx) * (x - rx) + (y - ry) * (y - ry) < (x - fx) * (x - fx) + (y - fy) * (y - fy)) {
                forward_ = false;
                serpentine = true;
            }
        }
        const qint64 first = forward_ ? 0 : P - 1, step = forward_ ? 1 : -1;
        node_x_ = node_x(i, first);
        node_y_ = node_y(i, first);
        step_x_ = double(step) * (along_y ? vx_ : ux_);
        step_y_ = double(step) * (along_y ? vy_ : uy_);
        // The cube's cells along the line and across, turned round where
        // the nodes would fall.
        const bool along_reversed = along_y ? y_falls : x_falls, across_reversed = along_y ? x_falls : y_falls;
        line_first = along_reversed ? P - 1 - first : first;
        line_step = along_reversed ? -step : step;
        line_index = across_reversed ? N - 1 - i : i;
    }
    Q_NEVER_INLINE bool off_node(qint64 i, qint64 j, double x, double y)
    {
        auto number = [](double v) { return QString::number(v, 'g', 12); };
        const qint64 along = forward_ ? j : P - 1 - j;
        const QString t = QString::number(i * P + j + 1), px = number(x), py = number(y),
                      nodex = number(node_x(i, along)), nodey = number(node_y(i, along));
        failure_ = not_a_cube(
            name_,
            QStringLiteral("its traces do not lie on the nodes of a grid: trace %1 lies at x %2, y %3 (read from the "
                           "group coordinates, bytes 81-88 of the trace headers), off the node it would take at x %4, "
                           "y %5")
                .arg(t, px, py, nodex, nodey),
            QStringLiteral("его трассы не лежат в узлах сетки: трасса %1 лежит в точке x = %2, y = %3 (по координатам "
                           "группы, байты 81-88 заголовков трасс), а не в узле, который она заняла бы: x = %4, y = %5")
                .arg(t, px, py, nodex, nodey));
        return false;
    }

    HeaderFields fields_;
    QString name_;
    bool key_changes_ = false, key_falls_ = false;
    qint32 previous_ = 0;  // key (or inline number) of the trace before
    bool forward_ = true;
    bool check_ = false;
    double ox_ = 0, oy_ = 0, ux_ = 0, uy_ = 0, vx_ = 0, vy_ = 0, tolerance_ = 0;
    double node_x_ = 0, node_y_ = 0, step_x_ = 0, step_y_ = 0;  // the line's first node, and its step
    bool aligned_ = false;                       // u along x, v along y: the offsets are x's and y's own
    double tolerance_x_ = 0, tolerance_y_ = 0;  // then, how far x and y may be off
    CodecStatus failure_;
};

CodecStatus TracePlacer::scan(TraceBlocks& blocks, qint64 traces, bool big, const QString& name, segy_geometry& g)
{
    fields_.big = big;
    name_ = name;
    auto header = [&](qint64 t) { return blocks.header(t); };
    // The first trace's header, kept: the blocks it came from move on.
    std::array<uchar, 240> first_header;
    if (const uchar* th = header(0))
        std::copy(th, th + 240, first_header.begin());
    else
        return blocks.failure();
    const uchar* h = first_header.data();
    const qint32 first_key = fields_.int32_at(h, 181);
    const double x0 = fields_.coordinate(h, 81), y0 = fields_.coordinate(h, 85);
    // Which fields hold the positions of the first two traces: the group
    // coordinates, else the CDP (181-188), else the source coordinates.
    double first_pair[3][2] = {{x0, y0}, {fields_.coordinate(h, 181), fields_.coordinate(h, 185)},
                               {fields_.coordinate(h, 73), fields_.coordinate(h, 77)}};

    // Lines: where the key at 181-184 falls; when that key never changes,
    // where the inline number at 189-192 changes. A key that falls from the
    // first trace to the second while these two lie along x (their x differs
    // more than their y, in the first fields that tell them apart) runs down
    // the lines, as the CDP x (which the standard keeps there) of lines
    // whose x falls does: then a line starts where the key rises.
    key_changes_ = false;
    for (qint64 t = 1; t < traces && !key_changes_; ++t) {
        const uchar* th = header(t);
        if (!th)
            return blocks.failure();
        key_changes_ = fields_.int32_at(th, 181) != first_key;
    }
    if (key_changes_) {
        const uchar* second = header(1);
        if (!second)
            return blocks.failure();
        const int positions[3] = {81, 181, 73};
        double dx = 0, dy = 0;
        for (int f = 0; f < 3; ++f) {
            dx = fields_.coordinate(second, positions[f]) - first_pair[f][0];
            dy = fields_.coordinate(second, positions[f] + 4) - first_pair[f][1];
            if (dx != 0 || dy != 0)
                break;
        }
        key_falls_ = fields_.int32_at(second, 181) < first_key && std::fabs(dx) > std::fabs(dy);
    }
    qint64 per_line = traces;
    const qint32 first_mark = key_changes_ ? first_key : fields_.int32_at(h, 189);
    previous_ = first_mark;
    for (qint64 t = 1; t < traces; ++t) {
        const uchar* th = header(t);
        if (!th)
            return blocks.failure();
        if (starts_line(th)) {
            per_line = t;
            break;
        }
    }
    if (traces % per_line != 0)
        return not_a_cube(name,
                          QStringLiteral("its %1 do not form whole lines of %2").arg(traces_en(traces), traces_en(per_line)),
                          QStringLiteral("его трассы (%1) не составляют целых линий по %2")
                              .arg(traces)
                              .arg(count_ru(per_line, "трассе", "трассы", "трасс")));
    // A file whose keys never fall is a single line.
    P = per_line;
    N = traces / per_line;

    // The ends of the first and of the last line. The last line may run the
    // other way than the first: its start is the end nearer the first
    // line's start along the lines.
    struct Point {
        double x = 0, y = 0;
    };
    auto point = [&](qint64 t, Point& p) {
        const uchar* th = header(t);
        if (!th)
            return false;
        p = {fields_.coordinate(th, 81), fields_.coordinate(th, 85)};
        return true;
    };
    Point o{x0, y0}, end0, last_start, last_end;
    if (!point(P - 1, end0) || !point((N - 1) * P, last_start) || !point(N * P - 1, last_end))
        return blocks.failure();
    const double lx = end0.x - o.x, ly = end0.y - o.y;
    if (P > 1 && (last_end.x - last_start.x) * lx + (last_end.y - last_start.y) * ly < 0)
        std::swap(last_start, last_end);

    // Lines along y: the first line runs more along y than along x (or, of
    // one trace each, the lines step more along x than along y). The cube's
    // columns then are the lines.
    along_y = P > 1 ? std::fabs(ly) > std::fabs(lx)
                    : N > 1 && std::fabs(last_start.x - o.x) > std::fabs(last_start.y - o.y);
    nx = along_y ? N : P;
    ny = along_y ? P : N;
    // The corners of the cube: its last column on the first row, its last
    // row on the first column, and the last node.
    const Point corner_x = along_y ? last_start : end0, corner_y = along_y ? end0 : last_start;
    const Point& corner_xy = last_end;

    segy_geometry out = g;
    out.traces_per_line = P;
    out.lines = N;
    out.lines_along_y = along_y;
    out.x_first = o.x;
    out.y_first = o.y;
    out.x_last = corner_x.x;
    out.y_last = corner_xy.y;

    // The nodes are spread evenly between the first and the last traces'
    // coordinates, in increasing order: x falling along the rows of the
    // cube, or y along its columns, reads the columns, or the rows, in
    // reverse. Traces at one point along an axis of several nodes make no
    // grid. Files that keep their positions in other fields are told so, but
    // read only from the group coordinates.
    auto number = [](double v) { return QString::number(v, 'g', 12); };
    if ((nx > 1 && out.x_last == out.x_first) || (ny > 1 && out.y_last == out.y_first)) {
        QString english = QStringLiteral("its traces' x and y, read from the group coordinates (bytes 81-88 of the "
                                         "trace headers), stay the same along the lines or from line to line "
                                         "(x %1 to %2, y %3 to %4)")
                              .arg(number(out.x_first), number(out.x_last), number(out.y_first), number(out.y_last));
        QString russian = QStringLiteral("координаты x и y трасс, читаемые из координат группы (байты 81-88 "
                                         "заголовков трасс), не меняются вдоль линий или от линии к линии "
                                         "(x от %1 до %2, y от %3 до %4)")
                              .arg(number(out.x_first), number(out.x_last), number(out.y_first), number(out.y_last));
        // Do the other fields spread: the first line's ends apart, and the
        // first and the last lines' starts?
        auto spread = [&](int x_position, int y_position, bool& spreads) {
            const uchar* th = header(0);
            if (!th)
                return false;
            const double fx = fields_.coordinate(th, x_position), fy = fields_.coordinate(th, y_position);
            if (!(th = header(P - 1)))
                return false;
            const double ex = fields_.coordinate(th, x_position), ey = fields_.coordinate(th, y_position);
            if (!(th = header((N - 1) * P)))
                return false;
            const double lx2 = fields_.coordinate(th, x_position), ly2 = fields_.coordinate(th, y_position);
            spreads = (P == 1 || ex != fx || ey != fy) && (N == 1 || lx2 != fx || ly2 != fy);
            return true;
        };
        bool cdp = false, source = false;
        if (!spread(181, 185, cdp) || !spread(73, 77, source))
            return blocks.failure();
        if (cdp || source) {
            const QString en_fields = cdp && source ? QStringLiteral("the CDP coordinates (bytes 181-188) and the "
                                                                     "source coordinates (bytes 73-80) do not")
                                      : cdp ? QStringLiteral("the CDP coordinates (bytes 181-188) do not")
                                            : QStringLiteral("the source coordinates (bytes 73-80) do not");
            const QString ru_fields = cdp && source ? QStringLiteral("меняются координаты CDP (байты 181-188) и "
                                                                     "координаты источника (байты 73-80)")
                                      : cdp ? QStringLiteral("меняются координаты CDP (байты 181-188)")
                                            : QStringLiteral("меняются координаты источника (байты 73-80)");
            english += QStringLiteral("; %1, but the cube's nodes are taken from bytes 81-88").arg(en_fields);
            russian += QStringLiteral("; %1, но узлы куба берутся из байтов 81-88").arg(ru_fields);
        }
        return not_a_cube(name, english, russian);
    }
    x_falls = out.x_falls = nx > 1 && out.x_last < out.x_first;
    y_falls = out.y_falls = ny > 1 && out.y_last < out.y_first;

    // A rotated survey: y drifts along the first row of the cube, or x along
    // its first column, by more than a tenth of a step (of the rows' spacing,
    // or of the columns' in a single row).
    const double x_step = nx > 1 ? std::fabs(out.x_last - out.x_first) / double(nx - 1) : 0.0;
    const double y_step = ny > 1 ? std::fabs(out.y_last - out.y_first) / double(ny - 1) : 0.0;
    const double row_drift = nx > 1 ? std::fabs(corner_x.y - o.y) : 0.0;
    const double column_drift = ny > 1 ? std::fabs(corner_y.x - o.x) : 0.0;
    constexpr double degrees = 180.0 / 3.14159265358979323846;
    if (row_drift > kOffNode * (ny > 1 ? y_step : x_step))
        out.rotation = std::atan2(row_drift, std::fabs(corner_x.x - o.x)) * degrees;
    else if (column_drift > kOffNode * (nx > 1 ? x_step : y_step))
        out.rotation = std::atan2(column_drift, std::fabs(corner_y.y - o.y)) * degrees;

    // The lattice the traces are checked against: the cube's own nodes, or
    // the rotated survey's.
    ox_ = o.x;
    oy_ = o.y;
    if (out.rotation != 0) {
        ux_ = nx > 1 ? (corner_x.x - o.x) / double(nx - 1) : 0.0;
        uy_ = nx > 1 ? (corner_x.y - o.y) / double(nx - 1) : 0.0;
        vx_ = ny > 1 ? (corner_y.x - o.x) / double(ny - 1) : 0.0;
        vy_ = ny > 1 ? (corner_y.y - o.y) / double(ny - 1) : 0.0;
    } else {
        ux_ = nx > 1 ? (out.x_last - out.x_first) / double(nx - 1) : 0.0;
        uy_ = 0;
        vx_ = 0;
        vy_ = ny > 1 ? (out.y_last - out.y_first) / double(ny - 1) : 0.0;
    }
    if (nx == 1) {
        ux_ = -vy_;
        uy_ = vx_;
    } else if (ny == 1) {
        vx_ = -uy_;
        vy_ = ux_;
    }
    const double det = ux_ * vy_ - uy_ * vx_;
    if (traces > 1 && !(det != 0))
        return not_a_cube(name,
                          QStringLiteral("its traces, read from the group coordinates (bytes 81-88 of the trace "
                                         "headers), lie on one straight line, not on a grid of lines"),
                          QStringLiteral("его трассы по координатам группы (байты 81-88 заголовков трасс) лежат на "
                                         "одной прямой, а не на сетке из линий"));
    check_ = traces > 1;
    tolerance_ = kOffNode * std::fabs(det);
    aligned_ = uy_ == 0 && vx_ == 0;
    tolerance_x_ = kOffNode * std::fabs(ux_);
    tolerance_y_ = kOffNode * std::fabs(vy_);
    previous_ = first_mark;
    forward_ = true;
    serpentine = false;
    g = out;
    return {};
}

// Reads the depth fields of the binary header and the first trace into g.
CodecStatus scan_depths(TraceBlocks& blocks, const segy_binary_header& bh, const QString& name, segy_geometry& g)
{
    const uchar* h = blocks.header(0);
    if (!h)
        return blocks.failure();
    const HeaderFields fields{g.big_endian};
    // The time scalar (215-216) applies to the delay (109-110).
    g.z_first = apply_scalar(fields.int16_at(h, 109), fields.int16_at(h, 215));
    int interval = bh.sample_interval();
    if (interval == 0)
        interval = quint16(fields.int16_at(h, 117));
    g.sample_interval = interval;
    g.extended_interval = extended_sample_interval(bh, g.z_first, g.samples);
    if (interval == 0 && g.extended_interval == 0 && g.samples > 1)
        return not_a_cube(name, QStringLiteral("its sample interval is 0"), QStringLiteral("интервал дискретизации равен 0"));
    g.z_step = (g.extended_interval != 0 ? g.extended_interval : double(interval)) / 1000.0;
    return {};
}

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

}  // namespace

bool read_segy_binary_header(QIODevice& file, segy_binary_header& header)
{
    segy_binary_header h;
    if (!file.seek(3200) || file.read(reinterpret_cast<char*>(h.bytes.data()), 400) != 400)
        return false;
    h.big_endian = format_code_is_big_endian(h.bytes.data() + 24);
    header = h;
    return true;
}

bool write_segy_binary_header(QIODevice& file, const segy_binary_header& header)
{
    return file.write(reinterpret_cast<const char*>(header.bytes.data()), 400) == 400;
}

bool read_segy_trace_header(QIODevice& file, segy_trace_header& header, bool big_endian)
{
    segy_trace_header h;
    if (file.read(reinterpret_cast<char*>(h.bytes.data()), 240) != 240)
        return false;
    h.big_endian = big_endian;
    header = h;
    return true;
}

bool write_segy_trace_header(QIODevice& file, const segy_trace_header& header)
{
    return file.write(reinterpret_cast<const char*>(header.bytes.data()), 240) == 240;
}

float ibm_to_ieee(quint32 word)
{
    const bool negative = word & 0x80000000u;
    const int exponent = int((word >> 24) & 0x7f);
    const quint32 fraction = word & 0x00ffffffu;
    if (fraction == 0)
        return 0.0f;
    const double magnitude = std::ldexp(double(fraction), 4 * (exponent - 64) - 24);
    if (magnitude > double(std::numeric_limits<float>::max()))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    const float value = float(magnitude);
    return negative ? -value : value;
}

quint32 ieee_to_ibm(float value)
{
    const quint32 sign = std::signbit(value) ? 0x80000000u : 0u;
    if (value == 0.0f)
        return 0;
    if (!std::isfinite(value))
        return sign | 0x7fffffffu;
    int exponent2;
    const double mantissa = std::frexp(std::fabs(double(value)), &exponent2);  // [0.5, 1)
    // Hexadecimal exponent: ceil(exponent2 / 4), so that the fraction is in [1/16, 1).
    int exponent16 = exponent2 >= 0 ? (exponent2 + 3) / 4 : -(-exponent2 / 4);
    const double fraction = std::ldexp(mantissa, exponent2 - 4 * exponent16);        // [1/16, 1)
    quint64 bits = quint64(std::llround(std::ldexp(fraction, 24)));
    if (bits >= (quint64(1) << 24)) {
        bits >>= 4;
        ++exponent16;
    }
    const int biased = exponent16 + 64;  // within 0..127 for every finite float
    return sign | (quint32(biased) << 24) | quint32(bits);
}

CodecStatus scan_segy_geometry(QIODevice& file, segy_geometry& geometry)
{
    QString name;
    if (auto* f = qobject_cast<QFile*>(&file))
        name = display_name(f->fileName());
    segy_geometry g;
    SegyLayout layout;
    if (CodecStatus status = scan_layout(file, file.size(), name, g, layout); !status)
        return status;
    TraceBlocks blocks(file, g.data_offset, g.trace_bytes, layout.traces);
    TracePlacer placer;
    if (CodecStatus status = placer.scan(blocks, layout.traces, g.big_endian, name, g); !status)
        return status;
    if (CodecStatus status = scan_depths(blocks, layout.bh, name, g); !status)
        return status;
    // Every trace on its node.
    qint64 i = 0, j = 0;
    for (qint64 t = 0; t < layout.traces; ++t) {
        const uchar* th = blocks.header(t);
        if (!th)
            return blocks.failure();
        if (!placer.place(i, j, th))
            return placer.failure();
        if (++j == placer.P) {
            j = 0;
            ++i;
        }
    }
    g.serpentine = placer.serpentine;
    geometry = g;
    return {};
}

CodecStatus read_segy_cube(const QString& path, vector3D& cube, std::vector<double>& x, std::vector<double>& y,
                           std::vector<double>& z, const CodecProgress& progress, segy_placement* placement,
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

    TraceBlocks blocks(file, g.data_offset, g.trace_bytes, T);
    TracePlacer placer;
    if (CodecStatus status = placer.scan(blocks, T, g.big_endian, name, g); !status)
        return status;
    if (CodecStatus status = scan_depths(blocks, layout.bh, name, g); !status)
        return status;
    const qint64 P = placer.P, N = placer.N, nx = placer.nx, ny = placer.ny;
    for (double v : {g.x_first, g.x_last, g.y_first, g.y_last, g.z_first, g.z_first + double(S - 1) * g.z_step})
        if (!coordinate_fits(v))
            return not_a_cube(name, coordinate_refusal(v, 1, true), coordinate_refusal(v, 0, true));
    if (nx > std::numeric_limits<int>::max() || ny > std::numeric_limits<int>::max())
        return not_a_cube(name, QStringLiteral("it has too many traces"), QStringLiteral("в нём слишком много трасс"));
    const auto out_of_memory = [&] {
        return out_of_memory_reading(path, BilingualText(English(QStringLiteral("a cube of %1 x %2 x %3 cells").arg(nx).arg(ny).arg(S)),
                                                         Russian(QStringLiteral("куб %1 x %2 x %3 ячеек").arg(nx).arg(ny).arg(S))));
    };
    // A line of traces along x fills one row of every level: those rows are
    // allocated line by line after each progress call, so that the window
    // repaints from the start of a long read (the rows come in the file's
    // order and are turned round at the end when y falls). Lines along y
    // fill a column of every row: the cube is allocated first.
    vector3D local;
    std::vector<data_type*> level_rows(size_t(S), nullptr);
    try {
        local.assign(size_t(S), vector2D());
        for (vector2D& level : local) {
            if (placer.along_y)
                level.assign(size_t(ny), std::vector<data_type>(size_t(nx)));
            else
                level.reserve(size_t(ny));
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
    const bool big = g.big_endian;
    const bool along_x = !placer.along_y;
    qint64 i = 0, j = 0;
    for (qint64 t = 0; t < T; t += blocks.block()) {
        const qint64 n = std::min(blocks.block(), T - t);
        const uchar* b = blocks.traces(t, n, n);
        if (!b)
            return blocks.failure();
        for (qint64 k = 0; k < n; ++k) {
            if (j == 0) {
                if (!codec_continue(progress, codec_percent(i, N)))
                    return CodecStatus::cancelled();
                if (along_x) {
                    try {
                        for (qint64 level = 0; level < S; ++level)
                            level_rows[size_t(level)] = local[size_t(level)].emplace_back(size_t(nx)).data();
                    } catch (const std::bad_alloc&) {
                        return out_of_memory();
                    } catch (const std::length_error&) {
                        return out_of_memory();
                    }
                }
            }
            const uchar* th = b + k * g.trace_bytes;
            if (!placer.place(i, j, th))
                return placer.failure();
            const qint64 along = placer.line_first + j * placer.line_step;
            qint64 c = along;  // a line along x fills the row allocated at its start, in the file's order
            if (!along_x) {
                c = placer.line_index;
                for (qint64 level = 0; level < S; ++level)
                    level_rows[size_t(level)] = local[size_t(level)][size_t(along)].data();
            }
            const uchar* s = th + 240;
            switch (g.sample_format) {
            case 1:
                for (qint64 level = 0; level < S; ++level, s += 4)
                    level_rows[size_t(level)][c] = ibm_to_ieee(big ? be32(s) : le32(s));
                break;
            case 2:
                for (qint64 level = 0; level < S; ++level, s += 4)
                    level_rows[size_t(level)][c] = data_type(qint32(big ? be32(s) : le32(s)));
                break;
            case 3:
                for (qint64 level = 0; level < S; ++level, s += 2)
                    level_rows[size_t(level)][c] = data_type(qint16(big ? be16(s) : le16(s)));
                break;
            default:  // 5
                if (big) {
                    for (qint64 level = 0; level < S; ++level, s += 4)
                        level_rows[size_t(level)][c] = float_from_bits(be32(s));
                } else {
                    for (qint64 level = 0; level < S; ++level, s += 4)
                        level_rows[size_t(level)][c] = float_from_bits(le32(s));
                }
                break;
            }
            if (++j == P) {
                j = 0;
                ++i;
            }
        }
    }
    if (!codec_continue(progress, 100))
        return CodecStatus::cancelled();
    // Lines along x were read in the file's order: the last line holds the
    // smallest y.
    if (along_x && placer.y_falls)
        for (vector2D& level : local)
            std::reverse(level.begin(), level.end());

    std::vector<double> zz(static_cast<size_t>(S));
    for (qint64 k = 0; k < S; ++k)
        zz[size_t(k)] = g.z_first + double(k) * g.z_step;
    x = g.x_falls ? even_nodes(g.x_last, g.x_first, int(nx)) : even_nodes(g.x_first, g.x_last, int(nx));
    y = g.y_falls ? even_nodes(g.y_last, g.y_first, int(ny)) : even_nodes(g.y_first, g.y_last, int(ny));
    z.swap(zz);
    cube.swap(local);
    if (placement)
        *placement = segy_placement{g.x_falls, g.y_falls, g.rotation, placer.along_y, placer.serpentine};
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

namespace {

CodecStatus refuse(const QString& english, const QString& russian)
{
    return CodecStatus::failure(CodecError::BadGrid, English(english), Russian(russian));
}

// A whole number within a millionth of value, else value truncated: a step
// computed from node depths (0.7 m, 700 mm) may fall a rounding error short.
double whole_part(double value)
{
    const double nearest = std::round(value);
    return std::fabs(value - nearest) <= 1e-6 * std::max(1.0, std::fabs(value)) ? nearest : std::trunc(value);
}

// The 16-bit sample interval, unsigned as the format defines it, for a depth
// step in metres: thousandths of a metre up to 65.535 m, whole metres above,
// 0 beyond.
quint16 segy_interval_field(double step)
{
    const double millimetres = whole_part(step * 1000.0);
    if (millimetres <= 65535)
        return quint16(millimetres);
    const double metres = whole_part(step);
    return metres <= 65535 ? quint16(metres) : quint16(0);
}

struct SegyDelay {
    bool valid = false;
    qint16 value = 0;   // delay recording time, positions 109-110
    qint16 scalar = 0;  // time scalar, positions 215-216
};

// The delay and time scalar for a first depth in metres: the fewest decimals
// (up to four) that hold it exactly within 16 bits, else as many as fit; a
// depth beyond 32767 m is held in tens to ten thousands of metres.
SegyDelay segy_delay(double depth)
{
    SegyDelay out;
    if (!std::isfinite(depth))
        return out;
    auto fits = [](double v) { return v >= -32768 && v <= 32767; };
    int best = -1;  // most decimals that fit
    for (int d = 0; d <= 4; ++d) {
        const double scaled = depth * std::pow(10.0, d);
        if (!fits(std::round(scaled)))
            break;
        best = d;
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, std::fabs(scaled)))
            break;
    }
    if (best >= 0) {
        out.valid = true;
        out.value = qint16(std::round(depth * std::pow(10.0, best)));
        out.scalar = best == 0 ? qint16(0) : qint16(-std::lround(std::pow(10.0, best)));
        return out;
    }
    for (int d = 1; d <= 4; ++d) {
        const double scale = std::pow(10.0, d);
        const double scaled = std::round(depth / scale);
        if (fits(scaled)) {
            out.valid = true;
            out.value = qint16(scaled);
            out.scalar = qint16(std::lround(scale));
            return out;
        }
    }
    return out;
}

}  // namespace

CodecStatus write_segy_cube(const QString& path, const vector3D& cube, const std::vector<double>& x,
                            const std::vector<double>& y, const std::vector<double>& z, const CodecProgress& progress)
{
    if (cube.empty() || cube[0].empty() || cube[0][0].empty())
        return refuse(QStringLiteral("The cube is empty"), QStringLiteral("Куб пуст"));
    const size_t nz = cube.size(), ny = cube[0].size(), nx = cube[0][0].size();
    for (size_t k = 0; k < nz; ++k) {
        bool regular = cube[k].size() == ny;
        for (size_t j = 0; regular && j < ny; ++j)
            regular = cube[k][j].size() == nx;
        if (!regular)
            return refuse(QStringLiteral("The cube is not regular: level %1 differs in size from level 1").arg(k + 1),
                          QStringLiteral("Куб нерегулярен: размер уровня %1 отличается от уровня 1").arg(k + 1));
    }
    if (nz > 32767)
        return refuse(QStringLiteral("A cube of %1 levels can't be saved as SEG-Y: at most 32767 samples per trace").arg(nz),
                      QStringLiteral("Куб из %1 уровней нельзя сохранить в SEG-Y: не больше 32767 отсчётов в трассе").arg(nz));
    if (nx * ny > size_t(std::numeric_limits<qint32>::max()) - 1)
        return refuse(QStringLiteral("The cube has too many traces for SEG-Y"),
                      QStringLiteral("В кубе слишком много трасс для SEG-Y"));
    if (x.size() != nx || y.size() != ny || z.size() != nz)
        return refuse(QStringLiteral("The cube's coordinates do not match its size"),
                      QStringLiteral("Координаты куба не соответствуют его размеру"));

    // Depth step: exact in the extended interval, in the 16-bit interval as
    // far as that field can hold it (see segy.h). A cube of one level has no
    // step.
    double step = 0;
    if (nz > 1) {
        step = (z.back() - z.front()) / double(nz - 1);
        if (!(std::isfinite(step) && step > 0))
            return refuse(QStringLiteral("The cube can't be saved as SEG-Y: its depths must increase from level to level"),
                          QStringLiteral("Куб нельзя сохранить в SEG-Y: глубины его уровней должны возрастать"));
    }
    const qint16 interval_field = qint16(segy_interval_field(step));
    const double extended_interval = step * 1000.0;

    // First depth: the delay with the time scalar that holds it exactly, or
    // as closely as the 16-bit delay allows.
    const SegyDelay delay = segy_delay(z.front());
    if (!delay.valid)
        return refuse(QStringLiteral("The first depth %1 m can't be stored in a SEG-Y file. Save the cube as a Tolmera "
                                     "3D grid (*.3Dgrd)")
                          .arg(z.front()),
                      QStringLiteral("Первую глубину %1 м нельзя сохранить в SEG-Y. Сохраните куб как 3D грид Tolmera "
                                     "(*.3Dgrd)")
                          .arg(z.front()));

    // Coordinate scalar: the fewest decimals that hold x and y exactly, or
    // as many decimals (up to four) as the 32-bit fields allow.
    double largest = 0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    for (double v : y)
        largest = std::max(largest, std::fabs(v));
    if (!std::isfinite(largest) || std::round(largest) > double(std::numeric_limits<qint32>::max()))
        return refuse(QStringLiteral("The cube's x or y coordinates are too large for SEG-Y"),
                      QStringLiteral("Координаты x или y куба слишком велики для SEG-Y"));
    int decimals = 0;
    for (int d = 0; d <= 4; ++d) {
        const double scale = std::pow(10.0, d);
        if (std::round(largest * scale) > double(std::numeric_limits<qint32>::max()))
            break;
        decimals = d;
        bool exact = true;
        for (const std::vector<double>* axis : {&x, &y}) {
            for (double v : *axis) {
                const double s = v * scale;
                // A thousandth of the last kept decimal absorbs the rounding of
                // computed node coordinates.
                if (std::fabs(s - std::round(s)) > 1e-3) {
                    exact = false;
                    break;
                }
            }
        }
        if (exact)
            break;
    }
    const double coordinate_scale = std::pow(10.0, decimals);
    const qint16 scalar_field = decimals == 0 ? qint16(0) : qint16(-qint32(coordinate_scale));
    auto scaled = [&](double v) { return qint32(std::llround(v * coordinate_scale)); };

    segy_binary_header bh;
    bh.set_int16(3213, qint16(quint16((nx * ny) & 0xffff)));
    bh.set_int16(3217, interval_field);
    bh.set_int16(3219, interval_field);
    bh.set_int16(3221, qint16(nz));
    bh.set_int16(3225, 5);
    qToLittleEndian<quint64>(bits_of(extended_interval), bh.bytes.data() + (3273 - 3201));
    bh.set_int32(3297, 16909060);  // byte-order constant 0x01020304
    bh.bytes[3501 - 3201] = 2;     // revision 2.0: major, minor
    bh.bytes[3502 - 3201] = 0;
    bh.set_int16(3503, 1);  // every trace has the same length

    QSaveFile file;
    if (CodecStatus status = open_for_writing(file, path); !status)
        return status;
    const std::vector<char> text_header(3200, 0);
    if (CodecStatus status = write_bytes(file, text_header.data(), 3200); !status)
        return status;
    if (CodecStatus status = write_bytes(file, reinterpret_cast<const char*>(bh.bytes.data()), 400); !status)
        return status;

    const size_t trace_bytes = 240 + 4 * nz;
    std::vector<uchar> line(trace_bytes * nx);
    segy_trace_header th;
    th.set_int16(71, scalar_field);
    th.set_int16(109, delay.value);
    th.set_int16(215, delay.scalar);
    th.set_int16(115, qint16(nz));
    th.set_int16(117, interval_field);
    for (size_t i = 0; i < ny; ++i) {
        if (!codec_continue(progress, codec_percent(qint64(i), qint64(ny))))
            return cancel_writing(file);
        const qint32 yi = scaled(y[i]);
        for (size_t j = 0; j < nx; ++j) {
            const qint32 xj = scaled(x[j]);
            th.set_int32(1, qint32(i * nx + j + 1));
            th.set_int32(5, qint32(j + 1));
            th.set_int32(73, xj);
            th.set_int32(77, yi);
            th.set_int32(81, xj);
            th.set_int32(85, yi);
            th.set_int32(181, qint32(j + 1));
            th.set_int32(185, qint32(i + 1));
            th.set_int32(189, qint32(i + 1));
            th.set_int32(193, qint32(j + 1));
            uchar* out = line.data() + j * trace_bytes;
            std::copy(th.bytes.begin(), th.bytes.end(), out);
            out += 240;
            for (size_t k = 0; k < nz; ++k, out += 4)
                qToLittleEndian<quint32>(bits_of(cube[k][i][j]), out);
        }
        if (CodecStatus status = write_bytes(file, reinterpret_cast<const char*>(line.data()), qint64(line.size()));
            !status)
            return status;
    }
    return finish_writing(file, progress);
}
