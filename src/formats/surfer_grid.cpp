/*
 * Loads Surfer grids, both the DSAA text kind and the Surfer 7 DSRB binary kind, into a grid of
 * rows, eight geometry numbers (nx, ny, xmin, xmax, ymin, ymax, zmin, zmax), a blank count and a
 * blank-node mask, and saves grids back in either kind. read_surfer_grid looks at the first bytes
 * and hands the open file, or its text, to read_text_grid or read_binary_grid. Each reader
 * validates the header with check_coordinates and check_axes, fills a local grid row by row while
 * polling progress, and turns blank nodes into 0 marked in a lazily shaped mask. It swaps its
 * results into the caller's outputs only when everything has succeeded. The writers share
 * check_grid, value_range and RisingNodes, so both kinds are written with coordinates rising along
 * x and y and with a z range taken from the non-blank nodes. Every writer builds and checks its
 * header before open_for_writing, writes through a QSaveFile in row batches, and ends with
 * finish_writing, or with cancel_writing on cancel.
 */
#include "formats/surfer_grid.h"

#include "formats/file_io.h"
#include "common/text_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

using namespace codec_io;

QString surfer_unknown_format_message()
{
    return QStringLiteral("Unknown grid format. \nUse Surfer grid");
}

QString surfer_save_filter()
{
    return QStringLiteral("Surfer 7 Binary Grid (*.grd);; Surfer 6 Text Grid (*.grd);");
}

// Case-sensitive substring test: the Surfer 6 text entry of surfer_save_filter contains "Text" and
// the Surfer 7 entry does not, so write_surfer_grid writes binary for any filter string without
// that word.
bool surfer_filter_is_text(const QString& selected_filter)
{
    return selected_filter.contains(QLatin1String("Text"), Qt::CaseSensitive);
}

// A text-grid node is blank when it is NaN or lies within a relative millionth of
// surfer_blank_value, so a blank written with a few digits fewer still matches.
bool surfer_text_blank(double value)
{
    return std::isnan(value) || std::fabs(value - surfer_blank_value) <= 1e-6 * surfer_blank_value;
}

// Binary blanks follow the header's own blank value: NaN, or anything at or above that value,
// counts as blank, not only an exact match.
bool surfer_binary_blank(double value, double header_blank)
{
    return std::isnan(value) || value >= header_blank;
}

namespace {

// Both language slots carry the same English text from surfer_unknown_format_message.
CodecStatus unknown_format()
{
    return CodecStatus::failure(CodecError::UnknownFormat, English(surfer_unknown_format_message()),
                                Russian(surfer_unknown_format_message()));
}

// A Surfer 6 binary grid is a Surfer grid, only of a kind not read here:
// the message says so and names the kinds that are.
CodecStatus surfer6_binary(const QString& path)
{
    return CodecStatus::failure(
        CodecError::UnknownFormat,
        English(QStringLiteral("File \"%1\" is a Surfer 6 binary grid (DSBB), which the program does not read. "
                               "Save it as a Surfer 7 binary grid or a Surfer text grid (DSAA)")
                    .arg(display_name(path))),
        Russian(QStringLiteral("Файл \"%1\" — двоичный грид Surfer 6 (DSBB), программа такие не читает. "
                               "Сохраните его как двоичный грид Surfer 7 или текстовый грид Surfer (DSAA)")
                    .arg(display_name(path))));
}

// The phrase that not_a and check_coordinates use to say what the file failed to be.
BilingualText surfer_kind() { return BilingualText(English("valid Surfer grid"), Russian("корректным гридом Surfer")); }

// Wraps every header fault as CodecError::BadHeader through not_a, with surfer_kind naming what
// the file should have been.
CodecStatus bad_header(const QString& path, English english, Russian russian)
{
    return not_a(CodecError::BadHeader, path, surfer_kind(), BilingualText(std::move(english), std::move(russian)));
}

CodecStatus out_of_memory(const QString& path, qint64 nodes)
{
    return grid_out_of_memory(path, nodes, true);
}

// A grid the program can place: two nodes or more along each axis, and
// nodes that increase along both (a positive step).
CodecStatus check_axes(const QString& path, qint64 nx, qint64 ny, double xmin, double xmax, double ymin,
                       double ymax)
{
    // A single node along an axis gives no step to place the grid with, so both counts must be at
    // least 2.
    if (nx < 2 || ny < 2)
        return bad_header(path,
                          English(QStringLiteral("it has %1 column(s) and %2 row(s); a grid needs at least two of each")
                                      .arg(nx).arg(ny)),
                          Russian(QStringLiteral("в нём %1 столбцов и %2 строк; в гриде нужно не меньше двух тех и других")
                                      .arg(nx).arg(ny)));
    // A two-row table lets x and y share one pair of checks and one set of messages.
    const struct {
        const char* axis;
        double lo, hi;
    } axes[] = {{"x", xmin, xmax}, {"y", ymin, ymax}};
    for (const auto& a : axes) {
        // Equal ends are tested first: they also fail lo < hi and would otherwise be reported as
        // falling rather than as a zero step. A NaN end passes this test and is caught by the next
        // one.
        if (a.lo == a.hi)
            return bad_header(path,
                              English(QStringLiteral("its %1 step is 0 (%1 runs from %2 to %3)")
                                          .arg(QLatin1String(a.axis)).arg(a.lo).arg(a.hi)),
                              Russian(QStringLiteral("шаг по %1 равен 0 (%1 от %2 до %3)")
                                          .arg(QLatin1String(a.axis)).arg(a.lo).arg(a.hi)));
        if (!(a.lo < a.hi))
            return bad_header(path,
                              English(QStringLiteral("its nodes do not increase along %1 (%1 runs from %2 to %3)")
                                          .arg(QLatin1String(a.axis)).arg(a.lo).arg(a.hi)),
                              Russian(QStringLiteral("узлы не возрастают по %1 (%1 от %2 до %3)")
                                          .arg(QLatin1String(a.axis)).arg(a.lo).arg(a.hi)));
    }
    return {};
}

// Marks node (i, j) of mask, shaping it on the first mark.
void mark_blank(node_mask& mask, qint64 rows, qint64 cols, qint64 i, qint64 j)
{
    // A grid without blanks leaves the mask empty; the first blank shapes it to rows by cols
    // zeros, and later marks only set their own node.
    if (mask.empty())
        mask.assign(size_t(rows), std::vector<unsigned char>(size_t(cols), 0));
    mask[size_t(i)][size_t(j)] = 1;
}

// Turns a failed allocation into false, catching std::length_error for counts too large for a
// vector as well as std::bad_alloc. Readers can then report out_of_memory with the node count
// instead of throwing.
bool allocate(field2D& grid, qint64 rows, qint64 cols)
{
    try {
        grid.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols)));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// ---- text grid -------------------------------------------------------------

bool is_space(char c)
{
    // The six ASCII white-space characters that isspace accepts in the C locale, tested directly
    // without consulting the locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads a byte range token by token without copying: each token is a pointer pair into the
// caller's buffer and is valid only as long as that buffer lives.
class Tokens {
public:
    Tokens(const char* begin, const char* end) : p_(begin), end_(end) {}
    // Next white-space separated token; false at the end of the text.
    bool next(const char*& begin, const char*& end)
    {
        // Leading white space, line breaks included, is skipped, so values may be split over lines
        // in any way.
        while (p_ < end_ && is_space(*p_))
            ++p_;
        // Only white space was left; p_ stays at the end, so later calls also return false.
        if (p_ == end_)
            return false;
        begin = p_;
        while (p_ < end_ && !is_space(*p_))
            ++p_;
        end = p_;
        return true;
    }
    // Bytes not yet consumed, used before allocation to reject a header that announces more nodes
    // than the rest of the file could hold.
    qint64 remaining() const { return end_ - p_; }

private:
    const char* p_;
    const char* end_;
};

bool parse_double(const char* begin, const char* end, double& value)
{
    // std::from_chars accepts a leading minus but not a plus, so one plus sign is stripped here:
    // "+2.5" parses as 2.5, while "++2.5" still fails.
    if (begin < end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    // The whole token must be consumed: "1.5x" stops at x and is refused rather than read as 1.5.
    // from_chars also accepts the inf and nan spellings, and the callers then judge those values.
    return result.ec == std::errc() && result.ptr == end;
}

// A node value the grids of the program can hold: finite and within the
// range of a float, as the cubes and maps built from it keep their values.
bool fits_a_float(double v)
{
    // NaN and infinities fail the comparison, so callers must test for blanks first; 3e38 fits,
    // 4e38 does not.
    return std::fabs(v) <= double(std::numeric_limits<float>::max());
}

// Node (i, j) (row from the grid's first, ymin, row) holds `v`, infinite or
// beyond the float range.
CodecStatus value_beyond_range(const QString& path, qint64 i, qint64 j, double v)
{
    // Infinities are spelled out with their sign; other values are shown to six significant
    // digits.
    const QString shown = std::isinf(v) ? (v > 0 ? QStringLiteral("+inf") : QStringLiteral("-inf")) : QString::number(v, 'g', 6);
    // Row and column are reported from 1, so node (0, 0) appears as row 1, column 1.
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\": the value %2 at row %3, column %4 is infinite or beyond the range of a float "
                               "(±3.4e38)")
                    .arg(display_name(path), shown).arg(i + 1).arg(j + 1)),
        Russian(QStringLiteral("Файл \"%1\": значение %2 в строке %3, столбце %4 бесконечно или выходит за пределы типа float "
                               "(±3.4e38)")
                    .arg(display_name(path), shown).arg(i + 1).arg(j + 1)));
}

// On any failure or cancel, rows, params, blanks and mask keep what they held: all results go into
// locals and are swapped in only at the end.
CodecStatus read_text_grid(const QString& path, const QByteArray& text, field2D& rows,
                           std::vector<double>& params, const CodecProgress& progress, long long& blanks,
                           node_mask& mask)
{
    Tokens tokens(text.constData(), text.constData() + text.size());
    const char* b;
    const char* e;
    // The first token, not just the first four bytes, must be DSAA, so a file starting with a
    // token such as DSAA2 is refused.
    if (!tokens.next(b, e) || QByteArray(b, int(e - b)) != "DSAA")
        return unknown_format();

    // Header field names in file order, used to name the field that is missing or unreadable.
    static const char* const names[8] = {"nx", "ny", "xmin", "xmax", "ymin", "ymax", "zmin", "zmax"};
    double header[8];
    // All eight header fields are parsed as doubles, node counts included; a count written as 10.0
    // passes the whole-number test below, while 10.5 does not.
    for (int i = 0; i < 8; ++i) {
        if (!tokens.next(b, e))
            return bad_header(path, English(QStringLiteral("the header ends before %1").arg(names[i])),
                              Russian(QStringLiteral("заголовок обрывается перед %1").arg(names[i])));
        if (!parse_double(b, e, header[i]))
            return bad_header(path,
                              English(QStringLiteral("%1 \"%2\" is not a number").arg(names[i], QString::fromLatin1(b, int(e - b)))),
                              Russian(QStringLiteral("%1 \"%2\" не является числом").arg(names[i], QString::fromLatin1(b, int(e - b)))));
    }
    for (int i = 0; i < 2; ++i) {
        const double n = header[i];
        // The negated form also refuses NaN. Counts run from 1 to the largest qint32, and
        // check_axes then raises the minimum to 2.
        if (!(n >= 1 && n <= std::numeric_limits<qint32>::max() && n == std::floor(n)))
            return bad_header(path, English(QStringLiteral("the node count %1 = %2 is not a positive whole number").arg(names[i]).arg(n)),
                              Russian(QStringLiteral("число узлов %1 = %2 не является целым положительным").arg(names[i]).arg(n)));
    }
    // Only the four coordinates must be finite; zmin and zmax are not checked and reach params as
    // read.
    for (int i = 2; i < 6; ++i) {
        if (!std::isfinite(header[i]))
            return bad_header(path, English(QStringLiteral("%1 is not a finite number").arg(names[i])),
                              Russian(QStringLiteral("%1 не является конечным числом").arg(names[i])));
    }
    if (CodecStatus status = check_coordinates(path, surfer_kind(), {header[2], header[3], header[4], header[5]});
        !status)
        return status;
    // Both conversions are exact because the counts are whole numbers no larger than the largest
    // qint32, and their product fits a qint64.
    const qint64 nx = qint64(header[0]), ny = qint64(header[1]);
    if (CodecStatus status = check_axes(path, nx, ny, header[2], header[3], header[4], header[5]); !status)
        return status;
    const qint64 nodes = nx * ny;
    // Every value takes at least one character and a separator.
    if (nodes > (tokens.remaining() + 1) / 2)
        return truncated(path,
                         English(QStringLiteral("its header announces %1 x %2 nodes but only %3 bytes of values follow")
                                     .arg(nx).arg(ny).arg(tokens.remaining())),
                         Russian(QStringLiteral("в заголовке объявлено %1 x %2 узлов, а значений только %3 байт")
                                     .arg(nx).arg(ny).arg(tokens.remaining())));

    // Allocated only after the size plausibility test, so a header that announces a huge grid in a
    // short file is refused before any allocation.
    field2D local;
    if (!allocate(local, ny, nx))
        return out_of_memory(path, nodes);
    long long blank_count = 0;
    node_mask local_mask;
    // File rows fill the grid in order, the first at ymin; any tokens after the last announced
    // node are ignored.
    for (qint64 i = 0; i < ny; ++i) {
        // Progress is polled once per row; a cancel returns before any output is touched.
        if (!codec_continue(progress, codec_percent(i, ny)))
            return CodecStatus::cancelled();
        double* row = local[size_t(i)].data();
        for (qint64 j = 0; j < nx; ++j) {
            // The count in the message is the number of values read so far: with nx = 3, running
            // out at i = 1, j = 2 reports 5.
            if (!tokens.next(b, e))
                return truncated(path,
                                 English(QStringLiteral("it holds %1 of the %2 values its header announces").arg(i * nx + j).arg(nodes)),
                                 Russian(QStringLiteral("в нём %1 из %2 значений, объявленных в заголовке").arg(i * nx + j).arg(nodes)));
            double v;
            // The message quotes at most 40 bytes of the token.
            if (!parse_double(b, e, v))
                return CodecStatus::failure(
                    CodecError::BadValue,
                    English(QStringLiteral("File \"%1\": the value \"%2\" at row %3, column %4 is not a number")
                        .arg(display_name(path), QString::fromLatin1(b, int(std::min<qint64>(e - b, 40))))
                        .arg(i + 1).arg(j + 1)),
                    Russian(QStringLiteral("Файл \"%1\": значение \"%2\" в строке %3, столбце %4 не является числом")
                        .arg(display_name(path), QString::fromLatin1(b, int(std::min<qint64>(e - b, 40))))
                        .arg(i + 1).arg(j + 1)));
            // The blank test must come first: NaN, which marks a blank, would otherwise fail
            // fits_a_float and be refused.
            if (!surfer_text_blank(v) && !fits_a_float(v))
                return value_beyond_range(path, i, j, v);
            // A blank node stores 0 in the grid and is remembered only through the count and the
            // mask.
            if (surfer_text_blank(v)) {
                v = 0.0;
                ++blank_count;
                mark_blank(local_mask, ny, nx, i, j);
            }
            row[j] = v;
        }
    }
    // A cancel at the final 100 percent still discards the whole read.
    if (!codec_continue(progress, 100))
        return CodecStatus::cancelled();
    rows.swap(local);
    // params keeps the header exactly as written: nx, ny, xmin, xmax, ymin, ymax, zmin, zmax.
    params.assign(header, header + 8);
    blanks = blank_count;
    mask.swap(local_mask);
    return {};
}

// ---- binary grid -----------------------------------------------------------

CodecStatus read_binary_grid(const QString& path, QFile& file, field2D& rows, std::vector<double>& params,
                             const CodecProgress& progress, long long& blanks, node_mask& mask)
{
    // Every offset is checked against this size before seeking, so a short file yields truncated
    // or bad_header rather than a partial read.
    const qint64 size = file.size();
    auto read_exact = [&](qint64 offset, uchar* out, qint64 n) -> bool {
        return offset >= 0 && offset + n <= size && file.seek(offset) &&
               file.read(reinterpret_cast<char*>(out), n) == n;
    };

    uchar head[8];
    // Bytes 0 to 3 hold the DSRB tag already matched by read_surfer_grid. Bytes 4 to 7 give the
    // length of the header section, whose contents are skipped.
    if (!read_exact(4, head, 4))
        return truncated(path, English("it ends inside its header"), Russian("он обрывается в заголовке"));
    // Read as signed 32 bits, so a length of 2^31 or more turns negative and fails the lower
    // bound.
    const qint64 header_size = qint32(le32(head));
    if (header_size < 4 || 8 + header_size > size)
        return bad_header(path, English(QStringLiteral("its header section size %1 is not valid").arg(header_size)),
                          Russian(QStringLiteral("неверный размер секции заголовка %1").arg(header_size)));

    // Sections follow the header section back to back, each an 8-byte tag and size followed by its
    // body.
    qint64 offset = 8 + header_size;
    bool have_grid = false;
    qint64 n_row = 0, n_col = 0;
    double x_ll = 0, y_ll = 0, x_size = 0, y_size = 0, z_min = 0, z_max = 0, blank = surfer_blank_value;
    while (true) {
        // Running out of sections means the file lacks GRID, or has GRID but lacks DATA.
        if (!read_exact(offset, head, 8)) {
            if (!have_grid)
                return bad_header(path, English("it has no GRID section"), Russian("в нём нет секции GRID"));
            return truncated(path, English("it has no DATA section"), Russian("в нём нет секции DATA"));
        }
        const QByteArray tag(reinterpret_cast<const char*>(head), 4);
        // Section sizes are unsigned 32 bits, so they are never negative.
        const qint64 section_size = quint32(le32(head + 4));
        offset += 8;
        if (tag == "GRID") {
            // GRID must hold at least its 72 bytes; any bytes beyond that are skipped when offset
            // advances by section_size.
            if (section_size < 72)
                return bad_header(path, English(QStringLiteral("its GRID section is %1 bytes long instead of 72").arg(section_size)),
                                  Russian(QStringLiteral("секция GRID длиной %1 байт вместо 72").arg(section_size)));
            uchar g[72];
            if (!read_exact(offset, g, 72))
                return truncated(path, English("it ends inside its GRID section"),
                                 Russian("он обрывается в секции GRID"));
            n_row = qint32(le32(g));
            n_col = qint32(le32(g + 4));
            double d[8];
            // Eight little-endian doubles at bytes 8 to 71: origin x and y, spacing x and y, zmin,
            // zmax, rotation, and the blank value.
            for (int i = 0; i < 8; ++i)
                d[i] = double_from_bits(le64(g + 8 + 8 * i));
            x_ll = d[0];
            y_ll = d[1];
            x_size = d[2];
            y_size = d[3];
            z_min = d[4];
            z_max = d[5];
            const double rotation = d[6];
            blank = d[7];
            // Counts are read as signed, so values of 2^31 and above arrive negative and are
            // refused here.
            if (n_row <= 0 || n_col <= 0)
                return bad_header(path, English(QStringLiteral("its header gives %1 rows and %2 columns").arg(n_row).arg(n_col)),
                                  Russian(QStringLiteral("в заголовке %1 строк и %2 столбцов").arg(n_row).arg(n_col)));
            if (!std::isfinite(x_ll) || !std::isfinite(y_ll) || !std::isfinite(x_size) || !std::isfinite(y_size))
                return bad_header(path, English("its grid origin or spacing is not a finite number"),
                                  Russian("начало или шаг грида не являются конечными числами"));
            // The far corner is derived from the origin and spacing: x_ll = 100, x_size = 10 and
            // n_col = 11 give xmax = 200.
            if (CodecStatus status = check_coordinates(path, surfer_kind(),
                                                       {x_ll, y_ll, x_size, y_size, x_ll + (n_col - 1) * x_size,
                                                        y_ll + (n_row - 1) * y_size});
                !status)
                return status;
            // Columns are the x count. A negative spacing makes xmax fall below xmin and a zero
            // spacing makes the two equal; check_axes refuses both.
            if (CodecStatus status = check_axes(path, n_col, n_row, x_ll, x_ll + (n_col - 1) * x_size, y_ll,
                                                y_ll + (n_row - 1) * y_size);
                !status)
                return status;
            // Geometry is validated before rotation, so a rotated grid with broken geometry is
            // reported for its geometry.
            if (rotation != 0)
                return CodecStatus::failure(
                    CodecError::Unsupported,
                    English(QStringLiteral("File \"%1\" holds a rotated grid (%2 degrees); only unrotated grids can be read")
                        .arg(display_name(path)).arg(rotation)),
                    Russian(QStringLiteral("Файл \"%1\" содержит повёрнутый грид (%2 градусов); читаются только неповёрнутые гриды")
                        .arg(display_name(path)).arg(rotation)));
            // A later GRID section replaces the values of an earlier one.
            have_grid = true;
        } else if (tag == "DATA") {
            // DATA is decoded only after a GRID section; the loop returns at the first DATA.
            if (!have_grid)
                return bad_header(path, English("its DATA section comes before a GRID section"),
                                  Russian("секция DATA идёт раньше секции GRID"));
            const qint64 nodes = n_row * n_col;  // below 2^62, but nodes * 8 may overflow
            // The size field is checked only while nodes * 8 fits its 32 bits (1000 nodes need
            // exactly 8000 bytes). Larger grids cannot state their size there, so only the file
            // length below bounds them.
            if (nodes <= std::numeric_limits<quint32>::max() / 8 && section_size != nodes * 8)
                return bad_header(path, English(QStringLiteral("its DATA section holds %1 bytes, not the %2 of %3 x %4 nodes")
                                                    .arg(section_size).arg(nodes * 8).arg(n_row).arg(n_col)),
                                  Russian(QStringLiteral("в секции DATA %1 байт вместо %2 для %3 x %4 узлов")
                                              .arg(section_size).arg(nodes * 8).arg(n_row).arg(n_col)));
            // offset is at most size here, since the section tag was read in full; dividing the
            // remaining bytes avoids forming nodes * 8.
            if (nodes > (size - offset) / 8)
                return truncated(path,
                                 English(QStringLiteral("its header announces %1 x %2 nodes but only %3 bytes of values follow")
                                             .arg(n_row).arg(n_col).arg(std::max<qint64>(0, size - offset))),
                                 Russian(QStringLiteral("в заголовке объявлено %1 x %2 узлов, а значений только %3 байт")
                                             .arg(n_row).arg(n_col).arg(std::max<qint64>(0, size - offset))));
            field2D local;
            if (!allocate(local, n_row, n_col))
                return out_of_memory(path, nodes);
            // read_exact left the file position elsewhere, so it is set to the start of the data
            // before the rows are read in sequence.
            if (!file.seek(offset))
                return read_error(file);
            // One file row, n_col doubles of 8 bytes each, is read at a time into this buffer.
            std::vector<uchar> buffer(size_t(n_col) * 8);
            long long blank_count = 0;
            node_mask local_mask;
            for (qint64 i = 0; i < n_row; ++i) {
                if (!codec_continue(progress, codec_percent(i, n_row)))
                    return CodecStatus::cancelled();
                if (file.read(reinterpret_cast<char*>(buffer.data()), n_col * 8) != n_col * 8)
                    return read_error(file);
                double* row = local[size_t(i)].data();
                for (qint64 j = 0; j < n_col; ++j) {
                    const double v = double_from_bits(le64(buffer.data() + 8 * j));
                    // Only the exact blank value and NaN skip the range check; any other value
                    // beyond the float range is refused, even one above the blank value.
                    if (v != blank && !std::isnan(v) && !fits_a_float(v))
                        return value_beyond_range(path, i, j, v);
                    // Blank nodes store 0, as in the text reader, and are counted and marked.
                    if (surfer_binary_blank(v, blank)) {
                        row[j] = 0.0;
                        ++blank_count;
                        mark_blank(local_mask, n_row, n_col, i, j);
                    } else {
                        row[j] = v;
                    }
                }
            }
            if (!codec_continue(progress, 100))
                return CodecStatus::cancelled();
            rows.swap(local);
            // params takes the text header's layout, with the far ends derived from the spacing,
            // so callers get the same eight values from either kind.
            params = {double(n_col), double(n_row), x_ll, x_ll + (n_col - 1) * x_size,
                      y_ll, y_ll + (n_row - 1) * y_size, z_min, z_max};
            blanks = blank_count;
            mask.swap(local_mask);
            return {};
        } else if (tag == "FLTI") {
            // Fault traces carry nothing for the grid; skip them.
        } else {
            // Tag bytes outside printable ASCII are shown as ?, which keeps the message readable.
            QString shown;
            for (uchar c : tag)
                shown += (c >= 32 && c < 127) ? QChar(c) : QChar('?');
            // offset has already moved past the tag, so offset - 8 is where the section starts.
            return bad_header(path, English(QStringLiteral("it has an unknown section \"%1\" at byte %2").arg(shown).arg(offset - 8)),
                              Russian(QStringLiteral("неизвестная секция \"%1\" в байте %2").arg(shown).arg(offset - 8)));
        }
        // Reached for GRID and FLTI: the body must lie within the file before it is skipped, or
        // the next tag would be read past the end.
        if (section_size > size - offset)
            return truncated(path, English(QStringLiteral("it ends inside its %1 section").arg(QString::fromLatin1(tag))),
                             Russian(QStringLiteral("он обрывается в секции %1").arg(QString::fromLatin1(tag))));
        offset += section_size;
    }
}

// ---- writers ---------------------------------------------------------------

template <class Grid>
CodecStatus check_grid(const Grid& rows, const std::vector<double>& params)
{
    // params needs at least six entries, but only entries 2 to 5 (the coordinate ends) are used:
    // rows give the counts, and value_range gives the z range.
    if (rows.empty() || rows[0].empty())
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The grid is empty")),
                                    Russian(QStringLiteral("Грид пуст")));
    if (params.size() < 6)
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The grid has no geometry")),
                                    Russian(QStringLiteral("Не заданы параметры грида")));
    const size_t cols = rows[0].size();
    // Every row must match the first row's length.
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() != cols)
            return CodecStatus::failure(
                CodecError::BadGrid,
                English(QStringLiteral("The grid is not regular: row %1 has %2 values, row 1 has %3").arg(i + 1).arg(rows[i].size()).arg(cols)),
                Russian(QStringLiteral("Грид нерегулярен: в строке %1 %2 значений, в строке 1 %3").arg(i + 1).arg(rows[i].size()).arg(cols)));
    }
    if (rows.size() < 2 || cols < 2)
        return CodecStatus::failure(
            CodecError::BadGrid,
            English(QStringLiteral("A grid of %1 row(s) and %2 column(s) can't be saved as a Surfer grid: it needs at least two of each")
                .arg(rows.size()).arg(cols)),
            Russian(QStringLiteral("Грид из %1 строк и %2 столбцов нельзя сохранить в формате Surfer: нужно не меньше двух строк и столбцов")
                .arg(rows.size()).arg(cols)));
    // The binary header holds the counts as signed 32-bit integers; the same limit applies to the
    // text writer.
    if (rows.size() > size_t(std::numeric_limits<qint32>::max()) || cols > size_t(std::numeric_limits<qint32>::max()))
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The grid is too large for a Surfer grid")),
                                    Russian(QStringLiteral("Грид слишком велик для формата Surfer")));
    for (int i = 2; i < 6; ++i) {
        if (!std::isfinite(params[i]))
            return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The grid's coordinates are not finite numbers")),
                                        Russian(QStringLiteral("Координаты грида не являются конечными числами")));
    }
    return {};
}

// Smallest and largest finite value of the nodes not marked blank (0, 0
// when there is none).
template <class Grid>
std::pair<double, double> value_range(const Grid& rows, const node_mask& blanks)
{
    // lo starts at +inf and hi at -inf, so if no node is both finite and non-blank they stay
    // crossed and the range falls back to (0, 0).
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = 0; j < rows[i].size(); ++j) {
            if (node_is_blank(blanks, i, j))
                continue;
            // Converting to double lets one template serve whatever element type Grid holds.
            const double d = double(rows[i][j]);
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
    }
    if (lo > hi)
        return {0.0, 0.0};
    return {lo, hi};
}

// Appends v as 4 little-endian bytes, the form the Surfer 7 header uses for integers.
void put_le32(std::vector<uchar>& out, qint32 v)
{
    uchar b[4];
    qToLittleEndian<qint32>(v, b);
    out.insert(out.end(), b, b + 4);
}

void put_le64(std::vector<uchar>& out, double v)
{
    uchar b[8];
    qToLittleEndian<quint64>(bits_of(v), b);
    out.insert(out.end(), b, b + 8);
}

// Copies exactly four characters with no terminator, since each tag occupies four bytes.
void put_tag(std::vector<uchar>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}


// A grid as the writers write it: nodes rising along x and y, whichever way
// the grid's geometry runs them, so that each node is written at its own
// coordinates and every reader (this program's included) takes the file. A
// grid whose x (or y) falls from its first node to its last is written from
// its last column (row) to its first.
struct RisingNodes {
    size_t n_row, n_col;
    // True when the last column (row) has a smaller coordinate than the first, taken from
    // params[3] < params[2] (params[5] < params[4]).
    bool x_falls, y_falls;
    // The ends sorted into rising order; these, not params, go into the written header.
    double xmin, xmax, ymin, ymax;

    RisingNodes(size_t rows, size_t cols, const std::vector<double>& params)
        : n_row(rows), n_col(cols), x_falls(params[3] < params[2]), y_falls(params[5] < params[4]),
          xmin(std::min(params[2], params[3])), xmax(std::max(params[2], params[3])),
          ymin(std::min(params[4], params[5])), ymax(std::max(params[4], params[5]))
    {
    }
    // The grid's row and column written as row i, column j.
    size_t row(size_t i) const { return y_falls ? n_row - 1 - i : i; }
    // With x_falls and n_col = 4, written column 0 is grid column 3, and written column 3 is grid
    // column 0.
    size_t column(size_t j) const { return x_falls ? n_col - 1 - j : j; }
};

// Shared by the vector2D and field2D text writers; value_type is the grid's element type, which
// append_shortest writes.
template <class Grid>
CodecStatus write_text_grid(const QString& path, const Grid& rows, const std::vector<double>& params,
                            const CodecProgress& progress, const node_mask& blanks)
{
    using value_type = typename Grid::value_type::value_type;
    if (CodecStatus status = check_grid(rows, params); !status)
        return status;
    const size_t n_row = rows.size(), n_col = rows[0].size();
    // Computed on the grid as held; reordering the nodes so they rise does not change the range.
    const auto range = value_range(rows, blanks);
    const RisingNodes nodes(n_row, n_col, params);

    // The header is built in memory before the file is opened: DSAA, then the counts as columns
    // and rows, then the x, y and z ranges, one pair per line.
    QByteArray text;
    text += "DSAA\n";
    text += QByteArray::number(qint64(n_col)) + ' ' + QByteArray::number(qint64(n_row)) + '\n';
    for (const auto& [lo, hi] : {std::pair<double, double>{nodes.xmin, nodes.xmax}, {nodes.ymin, nodes.ymax}}) {
        text_numbers::append_shortest(text, lo);
        text += ' ';
        text_numbers::append_shortest(text, hi);
        text += '\n';
    }
    text_numbers::append_shortest(text, range.first);
    text += ' ';
    text_numbers::append_shortest(text, range.second);
    text += '\n';

    // Opened only after check_grid has passed, so an invalid grid never creates or replaces the
    // file.
    QSaveFile file;
    if (CodecStatus status = open_for_writing(file, path); !status)
        return status;
    // Written row i is the grid row chosen so that y rises, so the first row written lies at ymin.
    for (size_t i = 0; i < n_row; ++i) {
        if (!codec_continue(progress, codec_percent(qint64(i), qint64(n_row))))
            return cancel_writing(file);
        const size_t r = nodes.row(i);
        const value_type* row = rows[r].data();
        for (size_t j = 0; j < n_col; ++j) {
            const size_t c = nodes.column(j);
            // Blank nodes are written as surfer_blank_value, which surfer_text_blank recognises on
            // reading.
            if (node_is_blank(blanks, r, c))
                text_numbers::append_shortest(text, surfer_blank_value);
            else
                text_numbers::append_shortest(text, row[c]);
            text += ' ';
            // At most ten values go on a line, with an empty line after each grid row: 25 columns
            // make lines of 10, 10 and 5 values.
            if ((j + 1) % 10 == 0)
                text += '\n';
        }
        text += "\n\n";
        // Text is flushed once it passes 1 MiB and after the last row, so memory stays bounded;
        // the header goes out with the first batch.
        if (text.size() > (1 << 20) || i + 1 == n_row) {
            if (CodecStatus status = write_bytes(file, text.constData(), text.size()); !status)
                return status;
            text.clear();
        }
    }
    return finish_writing(file, progress);
}

}  // namespace

// A function-try-block: a std::bad_alloc thrown anywhere inside, as in readAll or a reader,
// becomes out_of_memory_reading.
CodecStatus read_surfer_grid(const QString& path, field2D& rows, std::vector<double>& params,
                             const CodecProgress& progress, long long* blanks, node_mask* mask)
try {
    // Callers may pass null for blanks and mask, in which case the readers write into these locals
    // instead.
    long long ignored = 0;
    long long& blank_count = blanks ? *blanks : ignored;
    node_mask ignored_mask;
    node_mask& blank_mask = mask ? *mask : ignored_mask;
    QFile file;
    if (CodecStatus status = open_for_reading(file, path); !status)
        return status;
    // Up to seven bytes: room for a three-byte UTF-8 byte order mark followed by a four-byte tag.
    char magic[7];
    const qint64 got = file.read(magic, 7);
    // A text grid saved by an editor may start with a UTF-8 byte order mark.
    const qint64 skip = got == 7 && std::equal(magic, magic + 3, "\xEF\xBB\xBF") ? 3 : 0;
    // Fewer than four bytes cannot hold any tag.
    if (got < 4)
        return unknown_format();
    if (std::equal(magic + skip, magic + skip + 4, "DSAA")) {
        // The text reader gets everything after the mark, starting with DSAA, as one buffer.
        if (!file.seek(skip))
            return read_error(file);
        const QByteArray text = file.readAll();
        if (file.error() != QFile::NoError)
            return read_error(file);
        return read_text_grid(path, text, rows, params, progress, blank_count, blank_mask);
    }
    // Binary tags are matched at byte 0 only; read_binary_grid does its own seeking, so the
    // position left by the seven-byte read does not matter.
    if (std::equal(magic, magic + 4, "DSRB"))
        return read_binary_grid(path, file, rows, params, progress, blank_count, blank_mask);
    if (std::equal(magic, magic + 4, "DSBB"))
        return surfer6_binary(path);
    // Only the bytes actually read are tested.
    if (text_lines::looks_like_utf16(QByteArray::fromRawData(magic, int(got))))
        return utf16_text(path);
    return unknown_format();
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

// Builds the whole 100-byte header first (the DSRB section holding the single value 2, the 72-byte
// GRID section, then the DATA tag and length) and only then writes the rows.
CodecStatus write_surfer7_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                               const node_mask& blanks, const CodecProgress& progress)
{
    if (CodecStatus status = check_grid(rows, params); !status)
        return status;
    const size_t n_row = rows.size(), n_col = rows[0].size();
    const auto range = value_range(rows, blanks);
    const RisingNodes nodes(n_row, n_col, params);

    std::vector<uchar> head;
    head.reserve(100);
    put_tag(head, "DSRB");
    put_le32(head, 4);
    put_le32(head, 2);
    put_tag(head, "GRID");
    put_le32(head, 72);
    put_le32(head, qint32(n_row));
    put_le32(head, qint32(n_col));
    put_le64(head, nodes.xmin);
    put_le64(head, nodes.ymin);
    // The spacing comes from the rising ends: xmin = 100, xmax = 200 and n_col = 11 give 10.
    // check_grid's two-column minimum keeps the divisor nonzero.
    put_le64(head, (nodes.xmax - nodes.xmin) / double(n_col - 1));
    put_le64(head, (nodes.ymax - nodes.ymin) / double(n_row - 1));
    // zmin and zmax come from the finite non-blank nodes, not from params.
    put_le64(head, range.first);
    put_le64(head, range.second);
    // Rotation 0, the only kind read_binary_grid accepts.
    put_le64(head, 0.0);
    put_le64(head, surfer_blank_value);
    put_tag(head, "DATA");
    // Computed in 64 bits: a data section of more than 4294967295 bytes cannot be described, so it
    // is refused before the file is opened.
    const quint64 data_size = quint64(n_row) * n_col * 8;
    if (data_size > std::numeric_limits<quint32>::max())
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The grid is too large for a Surfer grid")),
                                    Russian(QStringLiteral("Грид слишком велик для формата Surfer")));
    // The size is narrowed through quint32, so put_le32 writes the unsigned bit pattern even above
    // 2^31.
    put_le32(head, qint32(quint32(data_size)));

    QSaveFile file;
    if (CodecStatus status = open_for_writing(file, path); !status)
        return status;
    if (CodecStatus status = write_bytes(file, reinterpret_cast<const char*>(head.data()), qint64(head.size())); !status)
        return status;
    // Holds one written row at a time, n_col doubles.
    std::vector<uchar> buffer(n_col * 8);
    for (size_t i = 0; i < n_row; ++i) {
        if (!codec_continue(progress, codec_percent(qint64(i), qint64(n_row))))
            return cancel_writing(file);
        const size_t r = nodes.row(i);
        for (size_t j = 0; j < n_col; ++j) {
            const size_t c = nodes.column(j);
            // Blank nodes take surfer_blank_value, which is also written as the header's blank
            // value, so read_binary_grid counts them as blank again.
            qToLittleEndian<quint64>(bits_of(node_is_blank(blanks, r, c) ? surfer_blank_value : rows[r][c]),
                                     buffer.data() + 8 * j);
        }
        if (CodecStatus status = write_bytes(file, reinterpret_cast<const char*>(buffer.data()), qint64(buffer.size()));
            !status)
            return status;
    }
    return finish_writing(file, progress);
}

CodecStatus write_surfer6_text_grid(const QString& path, const vector2D& rows, const std::vector<double>& params,
                                    const CodecProgress& progress)
{
    // A vector2D carries no mask, so kNoBlankNodes is passed as the blank mask.
    return write_text_grid(path, rows, params, progress, kNoBlankNodes);
}

CodecStatus write_surfer6_text_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                                    const node_mask& blanks, const CodecProgress& progress)
{
    return write_text_grid(path, rows, params, progress, blanks);
}

CodecStatus write_surfer_grid(const QString& path, const field2D& rows, const std::vector<double>& params,
                              const QString& selected_filter, const node_mask& blanks, const CodecProgress& progress)
{
    // The filter text picks the kind: a filter containing Text writes a Surfer 6 text grid, and
    // any other filter writes Surfer 7 binary.
    if (surfer_filter_is_text(selected_filter))
        return write_surfer6_text_grid(path, rows, params, blanks, progress);
    return write_surfer7_grid(path, rows, params, blanks, progress);
}
