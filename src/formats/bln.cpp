/*
 * Reads and writes BLN polyline text and turns polylines into vertical faults. The reader walks
 * the lines in order. A line whose first field is a whole count of at least 1 opens a polyline,
 * and that many non-blank point lines are then consumed before the next header is sought. The
 * writers build the whole text in memory, in the same header and point layout, and hand it to a
 * single whole-file write.
 */
#include "formats/bln.h"

#include "common/coordinate_limit.h"
#include "common/text_lines.h"
#include "common/number_fields.h"
#include "common/text_numbers.h"
#include "formats/file_io.h"


#include <algorithm>
#include <cmath>
#include <new>

using namespace codec_io;

namespace {


// The point count of a header line: a whole number; false otherwise.
bool header_count(const QStringList& fields, qint64& count)
{
    // Only the first field decides, so a flag after the count is ignored; the caller refuses an
    // empty field list before this is called.
    bool ok = false;
    const qlonglong v = fields.front().toLongLong(&ok);
    if (!ok)
        return false;
    count = v;
    return true;
}

// Line numbers count every line read from 1, blank ones included, so they match the line an editor
// shows.
CodecStatus bad_point(const QString& path, qint64 line)
{
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\", line %2: a point needs two numbers, x and y").arg(display_name(path)).arg(line)),
        Russian(QStringLiteral("Файл \"%1\", строка %2: у точки должны быть два числа, x и y").arg(display_name(path)).arg(line)));
}

}  // namespace

CodecStatus read_bln_polylines(const QString& path, std::vector<bln_polyline>& out, int min_points)
try {
    QFile file;
    if (CodecStatus status = open_text_for_reading(file, path); !status)
        return status;
    // CR, LF and CR LF end lines alike; a line that is not UTF-8 is CP1251.
    text_lines::Reader in(file);

    // Polylines are gathered here and moved into `out` only after the whole file reads without
    // error, so a failure leaves the caller's vector as it was.
    std::vector<bln_polyline> read;
    qint64 line_number = 0;
    QString text;
    while (in.next(text)) {
        const QStringList header = number_fields::split(text).fields;
        ++line_number;
        qint64 count = 0;
        if (header.isEmpty() || !header_count(header, count) || count < 1)
            continue;
        const qint64 header_line = line_number;

        // Points are appended as they are read, so a count larger than the
        // file never reserves memory for points that are not there.
        bln_polyline polyline;
        // A header announcing 1000000000 points reserves only 8192 doubles; the vector grows
        // beyond that only as lines arrive.
        polyline.reserve(std::size_t(std::min<qint64>(count, 4096)) * 2);
        // v counts points taken, not lines: a blank line inside a polyline does not advance it.
        for (qint64 v = 0; v < count;) {
            if (!in.next(text)) {
                // A failure of the reader itself is returned ahead of the shorter-than-announced
                // message.
                if (CodecStatus status = text_read_status(path, in, file); !status)
                    return status;
                return truncated(path,
                                 English(QStringLiteral("the polyline of line %1 announces %2 points, the file ends after %3")
                                             .arg(header_line).arg(count).arg(v)),
                                 Russian(QStringLiteral("в ломаной строки %1 объявлено %2 точек, файл кончается после %3")
                                             .arg(header_line).arg(count).arg(v)));
            }
            const number_fields::Split split = number_fields::split(text);
            const QStringList& f = split.fields;
            ++line_number;
            if (f.isEmpty())
                continue;
            if (split.ambiguous)
                return numbers_apart_on_line(path, line_number);
            double x = 0, y = 0;
            if (f.size() < 2 || !number_fields::read_number(f[0], x) || !number_fields::read_number(f[1], y))
                return bad_point(path, line_number);
            for (double c : {x, y})
                if (!coordinate_fits(c))
                    return coordinate_on_line(path, line_number, c);
            polyline.push_back(x);
            polyline.push_back(y);
            ++v;
        }
        // A short polyline is still read to its end, so its point lines are not taken for headers;
        // only then is it dropped.
        if (count >= min_points)
            read.push_back(std::move(polyline));
    }
    // The loop also ends on a read failure, which is told apart from a clean end of file here.
    if (CodecStatus status = text_read_status(path, in, file); !status)
        return status;
    out = std::move(read);
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

FaultSticks bln_vertical_faults(const std::vector<bln_polyline>& polylines, double top, double bottom)
{
    FaultSticks faults;
    faults.inline_type = false;
    // n counts only polylines with at least one whole x, y pair, so names run fault_N1, fault_N2,
    // ... without gaps; an odd trailing value is lost to the halving.
    int n = 0;
    for (const bln_polyline& line : polylines) {
        const std::size_t points = line.size() / 2;
        if (points == 0)
            continue;
        ++n;
        std::vector<std::vector<FaultPoint>> sticks(points);
        for (std::size_t v = 0; v < points; ++v) {
            const float x = float(line[2 * v]), y = float(line[2 * v + 1]);
            // Coordinates and both depths are narrowed to float; each stick is a vertical segment
            // at one vertex.
            sticks[v] = {FaultPoint{x, y, float(top)}, FaultPoint{x, y, float(bottom)}};
        }
        faults.sticks.push_back(std::move(sticks));
        // Inline and crossline numbers parallel the sticks: one entry per stick, each a pair of
        // zeros for its two points.
        faults.inlines.emplace_back(points, std::vector<int>(2, 0));
        faults.crosslines.emplace_back(points, std::vector<int>(2, 0));
        faults.names.push_back(QStringLiteral("fault_N%1").arg(n));
    }
    return faults;
}

namespace {

void append_polyline_text(QByteArray& text, const double* xy, std::size_t points, std::size_t stride)
{
    // stride is the step in doubles from one point's x to the next, 2 for an interleaved
    // bln_polyline; the header is the count followed by the flag 1.
    text += QByteArray::number(qulonglong(points)) + ",1\n";
    for (std::size_t i = 0; i < points; ++i)
        text += (text_numbers::shortest(xy[i * stride]) + QStringLiteral(", ") +
                 text_numbers::shortest(xy[i * stride + 1]) + QLatin1Char('\n')).toLatin1();
}

CodecStatus write_bln_text(const QString& path, const QByteArray& text)
{
    return write_whole_file(path, text);
}

}  // namespace

CodecStatus write_bln_polylines(const QString& path, const std::vector<bln_polyline>& polylines)
{
    // All polylines are checked before any text is built: nothing is written unless the list is
    // non-empty and each polyline holds a whole number of pairs, at least one.
    bool usable = !polylines.empty();
    for (const bln_polyline& line : polylines)
        usable = usable && line.size() >= 2 && line.size() % 2 == 0;
    if (!usable)
        return CodecStatus::failure(CodecError::BadGrid,
                                    English(QStringLiteral("Every polyline needs pairs of x and y, at least one")),
                                    Russian(QStringLiteral("В каждой ломаной должны быть пары x и y, хотя бы одна")));
    QByteArray text;
    for (const bln_polyline& line : polylines)
        append_polyline_text(text, line.data(), line.size() / 2, 2);
    return write_bln_text(path, text);
}

CodecStatus write_bln_polyline(const QString& path, const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.empty() || x.size() != y.size())
        return CodecStatus::failure(CodecError::BadGrid,
                                    English(QStringLiteral("A polyline needs as many y values as x values, at least one")),
                                    Russian(QStringLiteral("У ломаной должно быть столько же значений y, сколько x, хотя бы одно")));
    // Same layout as append_polyline_text, with x and y taken from two separate vectors.
    QByteArray text = QByteArray::number(qulonglong(x.size())) + ",1\n";
    for (std::size_t i = 0; i < x.size(); ++i)
        text += (text_numbers::shortest(x[i]) + QStringLiteral(", ") + text_numbers::shortest(y[i]) +
                 QLatin1Char('\n')).toLatin1();
    return write_whole_file(path, text);
}
