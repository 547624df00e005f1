/*
 * Reads and writes the binary project file: an int32 version, an int32 block count, tagged blocks,
 * then an optional calculation level and an optional key of the calculated field. Reader works
 * sequentially and checks every count against the bytes left before it allocates anything. On
 * failure it keeps a status and returns false, and the caller returns r.status(). set_block names
 * the block that error texts mention. Writer packs big-endian values into a buffer, flushes it in
 * 1 MiB chunks into a QSaveFile, and the file is committed only after the last byte. Before a file
 * is opened for writing, check_data and check_coordinates_written refuse data the writer's layout
 * or the reader's limits cannot hold.
 */
#include "formats/project_file.h"

#include "common/coordinate_limit.h"
#include "common/grid_geometry.h"
#include "formats/effects_file.h"
#include "formats/file_io.h"
#include "formats/surfer_grid.h"

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <new>

using namespace codec_io;

// Returned in both languages by read_project_file when the stored version is newer than
// project_file_version.
QString project_version_error_message()
{
    return QStringLiteral("Invalid version of project");
}

namespace {

// Bound for fits_int32: each count or size the writer stores goes out as a qint32.
constexpr qint64 int32_max = std::numeric_limits<qint32>::max();

// Any other tag, 0 included, names the header. Reader uses tag 0 while it reads the header, the
// tag of each block and the part after the blocks.
BilingualText block_name(int tag)
{
    switch (tag) {
    case project_tag_density: return BilingualText(English("density grid"), Russian("плотностная модель"));
    case project_tag_horizons: return BilingualText(English("horizons"), Russian("горизонты"));
    case project_tag_observed: return BilingualText(English("observed field"), Russian("наблюденное поле"));
    case project_tag_calculated: return BilingualText(English("calculated field"), Russian("расчетное поле"));
    case project_tag_names: return BilingualText(English("layer names"), Russian("названия слоев"));
    case project_tag_vp: return BilingualText(English("Vp grid"), Russian("модель Vp"));
    case project_tag_fixed: return BilingualText(English("fixed layers"), Russian("закрепленные слои"));
    case project_tag_vs: return BilingualText(English("Vs grid"), Russian("модель Vs"));
    case project_tag_regularizer: return BilingualText(English("regularizer"), Russian("регуляризатор"));
    case project_tag_profiles: return BilingualText(English("profiles scheme"), Russian("схема профилей"));
    case project_tag_faults: return BilingualText(English("faults"), Russian("разломы"));
    default: return BilingualText(English("header"), Russian("заголовок"));
    }
}

// Every structural fault found while reading becomes a BadHeader failure whose text names the file
// by display_name.
CodecStatus damaged(const QString& path, English english, Russian russian)
{
    return CodecStatus::failure(
        CodecError::BadHeader,
        English(QStringLiteral("Project file \"%1\" is damaged: %2").arg(display_name(path), english.text())),
        Russian(QStringLiteral("Файл проекта \"%1\" поврежден: %2").arg(display_name(path), russian.text())));
}

// Where a coordinate lies: "block 1 (density grid)", or the part after the
// blocks (the calculation level) for tag 0.
QString coordinate_place(int tag, Language language)
{
    const BilingualText b = block_name(tag);
    if (!tag)
        return BilingualText(Russian("уровень расчета"), English("the calculation level")).in(language);
    return BilingualText(Russian("блок %1 (%2)"), English("block %1 (%2)")).in(language).arg(tag).arg(b.in(language));
}

// A project holding a coordinate (or level) beyond the coordinate limit: the
// one check of the reader and the writer (coordinate_fits) and its text.
CodecStatus far_coordinate(const QString& path, int tag, double value)
{
    // The limit is printed with three significant digits ('g', 3), in both languages alike.
    const QString limit = QString::number(max_coordinate_magnitude, 'g', 3);
    return CodecStatus::failure(
        CodecError::BadHeader,
        English(QStringLiteral("Project file \"%1\" holds a coordinate beyond the ±%2 the program can show: %3 in %4")
            .arg(display_name(path), limit, coordinate_text(value), coordinate_place(tag, Language::English))),
        Russian(QStringLiteral("В файле проекта \"%1\" есть координата по модулю больше %2, такие координаты программа не "
                       "может отобразить: %3, %4")
            .arg(display_name(path), limit, coordinate_text(value), coordinate_place(tag, Language::Russian))));
}

// ---------------------------------------------------------------------------
// Reading

// Sequential big-endian reads from the file that never go past its end: every
// count is checked against the bytes left before anything is allocated for it.
class Reader
{
public:
    // The size is taken once here, and pos_ counts only what bytes() consumed, so left() stays
    // right only while every read goes through bytes().
    Reader(QFile& file, const QString& path, const CodecProgress& progress)
        : file_(file), path_(path), progress_(progress), size_(file.size())
    {
    }

    qint64 left() const { return size_ - pos_; }
    const CodecStatus& status() const { return status_; }
    void set_block(int tag) { tag_ = tag; }

    // The check against left() comes first, so a count past the end is reported as truncation
    // inside the current block, not as a read error. An n of 0 reads nothing and succeeds, and
    // only a short read from the device gives read_error.
    bool bytes(void* out, qint64 n)
    {
        if (n > left())
            return ends();
        if (n > 0 && file_.read(static_cast<char*>(out), n) != n) {
            status_ = read_error(file_);
            return false;
        }
        pos_ += n;
        return true;
    }
    // Signed, so a count can come back negative; the callers pass counts through count or count3,
    // which refuse negatives.
    bool i32(qint32& v)
    {
        uchar b[4];
        if (!bytes(b, 4))
            return false;
        v = qint32(be32(b));
        return true;
    }
    // The raw bits are reinterpreted, so NaN and infinities can come out; finite and coordinate
    // reject them where a value must be a number.
    bool f64(double& v)
    {
        uchar b[8];
        if (!bytes(b, 8))
            return false;
        v = double_from_bits(be64(b));
        return true;
    }
    // A non-finite value becomes damage named after `what` in the current block, e.g. "block 3
    // (observed field) holds a grid limit is not a number".
    bool finite(double& v, const English& what, const Russian& what_russian)
    {
        if (!f64(v))
            return false;
        if (std::isfinite(v))
            return true;
        return fail(English(QStringLiteral("%1 is not a number").arg(what.text())),
                    Russian(QStringLiteral("%1 не является числом").arg(what_russian.text())));
    }
    // A node coordinate, a grid limit or a level the views must be able to hold.
    bool coordinate(double& v, const English& what, const Russian& what_russian)
    {
        // finite runs first, so NaN or infinity is reported as damage rather than as a coordinate
        // beyond the limit.
        return finite(v, what, what_russian) && within_limit(v);
    }
    // A coordinate read otherwise (NaN included) that the views must hold.
    bool within_limit(double v)
    {
        // The failure text uses tag_, so set_block must already name the block that holds the
        // value.
        if (coordinate_fits(v))
            return true;
        status_ = far_coordinate(path_, tag_, v);
        return false;
    }
    // Any nonzero byte reads as true, not only 1.
    bool boolean(bool& v)
    {
        char c;
        if (!bytes(&c, 1))
            return false;
        v = c != 0;
        return true;
    }
    // Layout: an int32 byte length, then that many UTF-8 bytes. The length is checked at one byte
    // each before the QByteArray is allocated, so a length of 5 with 3 bytes left fails in count
    // as damage ("a count of 5 that the file cannot hold") and never reaches ends().
    bool string(QString& s)
    {
        qint32 n = 0;
        if (!i32(n) || !count(n, 1))
            return false;
        QByteArray utf8(n, Qt::Uninitialized);
        if (!bytes(utf8.data(), n))
            return false;
        s = QString::fromUtf8(utf8.constData(), utf8.size());  // every stored byte, NULs too
        return true;
    }
    // Doubles into a row.
    bool doubles(double* out, qint64 n)
    {
        // The reused buffer is resized before bytes() checks what is left, so callers bound n with
        // count or count3 before calling.
        buffer_.resize(std::size_t(n) * 8);
        if (!bytes(buffer_.data(), n * 8))
            return false;
        const uchar* p = buffer_.data();
        for (qint64 i = 0; i < n; ++i, p += 8)
            out[i] = double_from_bits(be64(p));
        return true;
    }
    // Cells of a cube row: little-endian float32, or big-endian doubles in version 1.
    bool cells(data_type* out, qint64 n, bool doubles_be)
    {
        // Version 1 stores 8 bytes per cell, later versions 4; the matching count3 call in
        // read_cube uses the same widths.
        const qint64 each = doubles_be ? 8 : 4;
        buffer_.resize(std::size_t(n * each));
        if (!bytes(buffer_.data(), n * each))
            return false;
        const uchar* p = buffer_.data();
        if (doubles_be) {
            for (qint64 i = 0; i < n; ++i, p += 8)
                out[i] = data_type(double_from_bits(be64(p)));
        } else {
            for (qint64 i = 0; i < n; ++i, p += 4)
                out[i] = float_from_bits(le32(p));
        }
        return true;
    }

    // True when n items of `each` bytes fit in what is left; n must not be
    // negative.
    bool count(qint64 n, qint64 each) { return count3(n, 1, 1, each); }
    // Same for a product of counts a*b*c.
    bool count3(qint64 a, qint64 b, qint64 c, qint64 each)
    {
        // Any negative factor is damage, even when another factor is 0.
        if (a < 0 || b < 0 || c < 0)
            return fail(English("a negative count"), Russian("отрицательное количество"));
        // room is how many items of `each` bytes fit in what is left, and it shrinks by each
        // factor in turn, so no product is formed that could overflow. Example: 800 bytes left,
        // each 8 gives room 100; a = 10 leaves 10, b = 5 leaves 2, and c = 3 exceeds 2, so the
        // count fails. `each` must be positive.
        qint64 room = left() / each;
        for (qint64 n : {a, b, c}) {
            // A zero factor means no values at all, so whatever follows fits.
            if (n == 0)
                return true;
            if (n > room)
                return fail(English(b == 1 && c == 1
                                        ? QStringLiteral("a count of %1 that the file cannot hold").arg(a)
                                        : QStringLiteral("%1 x %2 x %3 values that the file cannot hold").arg(a).arg(b).arg(c)),
                            Russian(b == 1 && c == 1
                                        ? QStringLiteral("количество %1, которое не помещается в файле").arg(a)
                                        : QStringLiteral("%1 x %2 x %3 значений, которые не помещаются в файле")
                                              .arg(a).arg(b).arg(c)));
            // Integer division: whatever is left over in room cannot hold another full row of the
            // next factor.
            room /= n;
        }
        return true;
    }

    // Always returns false, so a reader can write `return r.fail(...)`. Tag 0 phrases the fault as
    // the header's, any other tag as "block N (name)".
    bool fail(const English& english, const Russian& russian)
    {
        const BilingualText b = block_name(tag_);
        if (tag_ == 0)
            status_ = damaged(path_, English(QStringLiteral("its header holds %1").arg(english.text())),
                              Russian(QStringLiteral("в заголовке %1").arg(russian.text())));
        else
            status_ = damaged(path_, English(QStringLiteral("block %1 (%2) holds %3").arg(tag_).arg(b.english(), english.text())),
                              Russian(QStringLiteral("блок %1 (%2): %3").arg(tag_).arg(b.russian(), russian.text())));
        return false;
    }
    // Memory cannot hold what the current block holds (`what`): the file
    // itself may be sound.
    bool no_memory(const English& what, const Russian& what_russian)
    {
        // For tag 0 no detail is given, and out_of_memory_reading gets an empty text.
        const BilingualText b = block_name(tag_);
        status_ = out_of_memory_reading(
            path_, tag_ ? BilingualText(English(QStringLiteral("block %1 (%2) holds %3")
                                                    .arg(tag_).arg(b.english(), what.text())),
                                        Russian(QStringLiteral("блок %1 (%2): %3")
                                                    .arg(tag_).arg(b.russian(), what_russian.text())))
                        : BilingualText());
        return false;
    }
    // The percentage is bytes consumed over the file size; a false answer from the callback turns
    // into the cancelled status, which the callers of the reader leave unreported.
    bool progress()
    {
        if (codec_continue(progress_, codec_percent(pos_, size_)))
            return true;
        status_ = CodecStatus::cancelled();
        return false;
    }

private:
    // Truncation: a read asked for more bytes than the file still holds, named after the current
    // block or the header.
    bool ends()
    {
        const BilingualText b = block_name(tag_);
        status_ = truncated(path_,
                            English(tag_ ? QStringLiteral("it ends inside block %1 (%2)").arg(tag_).arg(b.english())
                                         : QStringLiteral("it ends inside its header")),
                            Russian(tag_ ? QStringLiteral("он кончается внутри блока %1 (%2)").arg(tag_).arg(b.russian())
                                         : QStringLiteral("он кончается внутри заголовка")));
        return false;
    }

    // The file is read in place; the Reader owns neither it nor the callback.
    QFile& file_;
    QString path_;
    // Held by reference: the callback must outlive the Reader.
    const CodecProgress& progress_;
    qint64 size_ = 0;
    qint64 pos_ = 0;
    // Block being read: 0 for the header, the tag reads and everything after the last block.
    int tag_ = 0;
    // One scratch buffer reused by doubles and cells for each row, so a long read does not
    // allocate once per row.
    std::vector<uchar> buffer_;
    // The last failure; stays default while every read succeeds.
    CodecStatus status_;
};

// Layout: nx, ny, nz as int32, six coordinates, then nz levels of ny rows of nx cells. The
// coordinates are used in pairs as the x, y and z limits of evenly spaced nodes.
bool read_cube(Reader& r, ProjectCube& cube, int version)
{
    qint32 nx = 0, ny = 0, nz = 0;
    double b[6];
    if (!r.i32(nx) || !r.i32(ny) || !r.i32(nz))
        return false;
    for (double& v : b)
        if (!r.coordinate(v, English("a node coordinate"), Russian("координата узла")))
            return false;
    // Zero or negative node counts are refused, so a cube read from a file is never empty.
    if (nx <= 0 || ny <= 0 || nz <= 0)
        return r.fail(English(QStringLiteral("%1 x %2 x %3 nodes").arg(nx).arg(ny).arg(nz)),
                      Russian(QStringLiteral("%1 x %2 x %3 узлов").arg(nx).arg(ny).arg(nz)));
    const bool doubles = version == 1;
    // All nx*ny*nz cells must fit in what is left before any level is allocated. Example: 2 x 2 x
    // 2 float cells need 32 bytes.
    if (!r.count3(nx, ny, nz, doubles ? 8 : 4))
        return false;
    // Level by level after each progress call, so that the window repaints
    // from the start of a long read.
    cube.cells.clear();
    for (qint32 k = 0; k < nz; ++k) {
        // Checked before each level, so Esc can stop a long read between levels.
        if (!r.progress())
            return false;
        vector2D* level = nullptr;
        try {
            // The reserve sits inside the try, so a failure here also becomes a named
            // out-of-memory status.
            if (k == 0)
                cube.cells.reserve(std::size_t(nz));
            // emplace_back returns the new level, so its rows are filled in place without copying.
            level = &cube.cells.emplace_back(std::size_t(ny), std::vector<data_type>(std::size_t(nx)));
        } catch (const std::bad_alloc&) {
            return r.no_memory(English(QStringLiteral("%1 x %2 x %3 cells").arg(nx).arg(ny).arg(nz)),
                               Russian(QStringLiteral("%1 x %2 x %3 ячеек").arg(nx).arg(ny).arg(nz)));
        }
        // Each row of nx cells is read directly into the level just allocated.
        for (auto& row : *level)
            if (!r.cells(row.data(), nx, doubles))
                return false;
    }
    // Only the limits are stored; e.g. 0, 100 and nx = 3 give the nodes the even_nodes rule
    // derives from them.
    cube.x = even_nodes(b[0], b[1], nx);
    cube.y = even_nodes(b[2], b[3], ny);
    cube.z = even_nodes(b[4], b[5], nz);
    return true;
}

// nx, ny, x min, x max, y min, y max of a field or the horizons.
bool read_geometry(Reader& r, qint32& nx, qint32& ny, std::vector<double>& params)
{
    // The four limits follow the two counts; their order matches the slots 2 to 5 of the record,
    // which write_field writes back.
    double g[4];
    if (!r.i32(nx) || !r.i32(ny))
        return false;
    for (double& v : g)
        if (!r.coordinate(v, English("a grid limit"), Russian("граница грида")))
            return false;
    // Zero or negative sizes are refused after the limits are read, so a bad limit is reported
    // first.
    if (nx <= 0 || ny <= 0)
        return r.fail(English(QStringLiteral("%1 x %2 nodes").arg(nx).arg(ny)), Russian(QStringLiteral("%1 x %2 узлов").arg(nx).arg(ny)));
    params = GridGeometry{double(nx), double(ny), g[0], g[1], g[2], g[3]}.record();
    return true;
}

// A stored blank: the Surfer blank value (within the rounding other
// programs give it). NaN stays a value, as it always was.
bool stored_blank(double v)
{
    // The tolerance is relative: a millionth of the blank value, so nearby rounded values also
    // count as blank. NaN fails the comparison and is never a blank.
    return std::fabs(v - surfer_blank_value) <= 1e-6 * surfer_blank_value;
}

// Reads the grid; its stored blanks become 0 and are marked in `blanks`
// (left empty when there are none).
bool read_grid(Reader& r, field2D& grid, qint32 nx, qint32 ny, node_mask* blanks = nullptr)
{
    // All ny rows of nx zeros are allocated before any value is read; callers have already bounded
    // nx*ny with count3.
    try {
        grid.assign(std::size_t(ny), std::vector<double>(std::size_t(nx)));
    } catch (const std::bad_alloc&) {
        return r.no_memory(English(QStringLiteral("%1 x %2 nodes").arg(nx).arg(ny)), Russian(QStringLiteral("%1 x %2 узлов").arg(nx).arg(ny)));
    }
    // The mask is cleared up front and allocated only when the first blank turns up, so a grid
    // without blanks leaves it empty.
    if (blanks)
        blanks->clear();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        auto& row = grid[i];
        if (!r.doubles(row.data(), nx))
            return false;
        if (!blanks)
            continue;
        for (std::size_t j = 0; j < row.size(); ++j)
            if (stored_blank(row[j])) {
                // The blank becomes 0 in the grid and is remembered in the mask only; write_rows
                // turns it back into the blank value.
                row[j] = 0.0;
                if (blanks->empty())
                    blanks->assign(grid.size(), std::vector<unsigned char>(row.size(), 0));
                (*blanks)[i][j] = 1;
            }
    }
    return true;
}

bool read_field(Reader& r, field2D& field, std::vector<double>& params, node_mask* blanks = nullptr)
{
    qint32 nx = 0, ny = 0;
    // nx*ny doubles must fit in what is left before read_grid allocates them.
    if (!read_geometry(r, nx, ny, params) || !r.count3(nx, ny, 1, 8))
        return false;
    return read_grid(r, field, nx, ny, blanks);
}

bool read_horizons(Reader& r, ProjectData& d)
{
    // Layout: n, the shared geometry, n densities, then n grids of ny rows of nx depths.
    qint32 n = 0, nx = 0, ny = 0;
    if (!r.i32(n) || !read_geometry(r, nx, ny, d.horizons_params))
        return false;
    // At least one horizon is required once the block is present.
    if (n <= 0)
        return r.fail(English(QStringLiteral("%1 horizons").arg(n)), Russian(QStringLiteral("%1 горизонтов").arg(n)));
    // n densities and n grids of ny*nx depths: n * (1 + ny*nx) doubles.
    if (!r.count3(n, qint64(nx) * ny + 1, 1, 8))
        return false;
    d.densities.assign(std::size_t(n), 0.0);
    if (!r.doubles(d.densities.data(), n))
        return false;
    d.horizons.assign(std::size_t(n), field2D());
    // Each horizon gets its own mask, left empty when it holds no blanks.
    d.horizon_blanks.assign(std::size_t(n), node_mask());
    for (std::size_t i = 0; i < d.horizons.size(); ++i) {
        // One progress call per horizon, before its grid is read.
        if (!r.progress() || !read_grid(r, d.horizons[i], nx, ny, &d.horizon_blanks[i]))
            return false;
    }
    return true;
}

bool read_names(Reader& r, std::vector<QString>& names)
{
    qint32 n = 0;
    // Each name takes at least its 4-byte length, which bounds n before the list is allocated.
    if (!r.i32(n) || !r.count(n, 4))
        return false;
    names.assign(std::size_t(n), QString());
    for (QString& s : names)
        if (!r.string(s))
            return false;
    return true;
}

bool read_flags(Reader& r, std::vector<bool>& flags)
{
    qint32 n = 0;
    // One byte per flag, so n may not exceed the bytes left.
    if (!r.i32(n) || !r.count(n, 1))
        return false;
    flags.assign(std::size_t(n), false);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        bool b = false;
        if (!r.boolean(b))
            return false;
        flags[i] = b;
    }
    return true;
}

// A scheme holding a coordinate beyond the limit is read through and then
// dropped (profiles_dropped), so that the rest of the project opens: files
// written before the writer checked them hold such schemes.
bool read_profiles(Reader& r, ProjectData& d)
{
    // Layout: a count of lines, then per line an int32 point count and two doubles per point (16
    // bytes).
    std::vector<std::vector<double>>& profiles = d.profiles;
    qint32 n = 0;
    if (!r.i32(n) || !r.count(n, 4))
        return false;
    profiles.assign(std::size_t(n), std::vector<double>());
    bool dropped = false;
    double far = 0;
    for (auto& line : profiles) {
        qint32 p = 0;
        if (!r.i32(p) || !r.count(p, 16))
            return false;
        // A line with p points holds 2p values, x and y in turn.
        line.assign(std::size_t(p) * 2, 0.0);
        if (!r.doubles(line.data(), qint64(p) * 2))
            return false;
        // Only the first line that fails sets `far`; later lines are still read so the reader
        // stays at the next block.
        if (!dropped)
            dropped = !coordinates_fit(line, far);
    }
    if (dropped) {
        // Swapping with an empty vector releases the memory of the dropped scheme.
        std::vector<std::vector<double>>().swap(profiles);
        // The caller learns of the drop through these two fields instead of a failure.
        d.profiles_dropped = true;
        d.profiles_far_value = far;
    }
    return true;
}

// Layout: the inline_type byte, a fault count, then per fault a name, a stick count and per stick
// a point count, each point two int32 numbers and three doubles.
bool read_faults(Reader& r, FaultSticks& f)
{
    // Reset first, so vectors left over from earlier data do not survive into the result.
    f = FaultSticks();
    qint32 n = 0;
    // Each fault takes at least 8 bytes: its name length and its stick count.
    if (!r.boolean(f.inline_type) || !r.i32(n) || !r.count(n, 8))
        return false;
    f.sticks.resize(std::size_t(n));
    f.inlines.resize(std::size_t(n));
    f.crosslines.resize(std::size_t(n));
    f.names.resize(std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        qint32 sticks = 0;
        if (!r.string(f.names[i]) || !r.i32(sticks) || !r.count(sticks, 4))
            return false;
        f.sticks[i].resize(std::size_t(sticks));
        f.inlines[i].resize(std::size_t(sticks));
        f.crosslines[i].resize(std::size_t(sticks));
        for (std::size_t s = 0; s < std::size_t(sticks); ++s) {
            qint32 points = 0;
            // Each point takes 32 bytes: two int32 and three doubles.
            if (!r.i32(points) || !r.count(points, 32))
                return false;
            auto& stick = f.sticks[i][s];
            auto& in = f.inlines[i][s];
            auto& cross = f.crosslines[i][s];
            stick.resize(std::size_t(points));
            in.resize(std::size_t(points));
            cross.resize(std::size_t(points));
            for (std::size_t p = 0; p < std::size_t(points); ++p) {
                qint32 a = 0, b = 0;
                double xyz[3];
                if (!r.i32(a) || !r.i32(b) || !r.doubles(xyz, 3))
                    return false;
                // Each coordinate is held to the limit while still a double, before it is narrowed
                // to float.
                for (double v : xyz)
                    if (!r.within_limit(v))
                        return false;
                in[p] = a;
                cross[p] = b;
                stick[p] = FaultPoint{float(xyz[0]), float(xyz[1]), float(xyz[2])};
            }
        }
    }
    return true;
}

bool read_block(Reader& r, int tag, ProjectData& d)
{
    switch (tag) {
    case project_tag_density: {
        // The density block stores its cube followed by the expansion factor.
        if (!read_cube(r, d.density, d.version) ||
            !r.finite(d.expansion_factor, English("the expansion factor"), Russian("коэффициент расширения")))
            return false;
        // The writer refuses a negative or non-finite factor too, so a file saved by this code
        // passes.
        if (d.expansion_factor < 0)
            return r.fail(English("a negative expansion factor"), Russian("отрицательный коэффициент расширения"));
        const ProjectCube& c = d.density;
        // Derived from the density's node coordinates; a calculated-field block read later
        // replaces it through read_geometry.
        d.calculated_params = geometry_of_nodes(c.x, c.y);
        return true;
    }
    case project_tag_horizons: return read_horizons(r, d);
    case project_tag_observed: return read_field(r, d.observed, d.observed_params, &d.observed_blanks);
    case project_tag_calculated: return read_field(r, d.calculated, d.calculated_params);
    case project_tag_names: return read_names(r, d.layers_names);
    case project_tag_vp: return read_cube(r, d.vp, d.version);
    case project_tag_fixed: return read_flags(r, d.fixed);
    case project_tag_vs: return read_cube(r, d.vs, d.version);
    case project_tag_regularizer: return read_cube(r, d.regularizer, d.version);
    case project_tag_profiles: return read_profiles(r, d);
    case project_tag_faults: return read_faults(r, d.faults);
    default: return r.fail(English("an unknown tag"), Russian("неизвестный тег"));
    }
}

// ---------------------------------------------------------------------------
// Writing

// Big-endian values through a buffer into the save file.
class Writer
{
public:
    // total is only an estimate for the progress percentage; the buffer is reserved slightly past
    // one chunk.
    Writer(QSaveFile& file, qint64 total, const CodecProgress& progress)
        : file_(file), total_(total), progress_(progress)
    {
        buffer_.reserve(chunk + 64);
    }

    const CodecStatus& status() const { return status_; }

    // Takes qint64 but stores the low 32 bits as qint32; check_data has already refused sizes
    // beyond int32_max.
    bool i32(qint64 v)
    {
        uchar b[4];
        qToBigEndian<qint32>(qint32(v), b);
        return append(b, 4);
    }
    bool f64(double v)
    {
        uchar b[8];
        qToBigEndian<quint64>(bits_of(v), b);
        return append(b, 8);
    }
    bool boolean(bool v)
    {
        const uchar b = v ? 1 : 0;
        return append(&b, 1);
    }
    // Stores the UTF-8 byte length, then the bytes, the layout Reader::string reads back.
    bool string(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        return i32(utf8.size()) && append(reinterpret_cast<const uchar*>(utf8.constData()), utf8.size());
    }
    // Values are converted straight into the grown tail of the buffer, with no copy in between.
    bool doubles(const double* v, std::size_t n)
    {
        uchar* p = grow(n * 8);
        for (std::size_t i = 0; i < n; ++i, p += 8)
            qToBigEndian<quint64>(bits_of(v[i]), p);
        return committed(n * 8);
    }
    // Cells always go out as little-endian float32, the layout Reader::cells reads for any version
    // other than 1.
    bool cells(const data_type* v, std::size_t n)
    {
        uchar* p = grow(n * 4);
        for (std::size_t i = 0; i < n; ++i, p += 4)
            qToLittleEndian<quint32>(bits_of(float(v[i])), p);
        return committed(n * 4);
    }
    // The percentage is bytes written over the estimated total.
    bool progress()
    {
        if (codec_continue(progress_, codec_percent(written_, total_)))
            return true;
        status_ = CodecStatus::cancelled();
        return false;
    }
    // The buffer is cleared even when the write fails; status_ then holds the failure that
    // failed() returns.
    bool flush()
    {
        if (buffer_.empty())
            return true;
        status_ = write_bytes(file_, reinterpret_cast<const char*>(buffer_.data()), qint64(buffer_.size()));
        buffer_.clear();
        return status_.ok();
    }

private:
    // Once the buffer reaches 1 MiB it is flushed.
    static constexpr std::size_t chunk = 1 << 20;

    bool append(const uchar* p, qint64 n)
    {
        buffer_.insert(buffer_.end(), p, p + n);
        return committed(std::size_t(n));
    }
    // Room for n more bytes at the end of the buffer.
    uchar* grow(std::size_t n)
    {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + n);
        return buffer_.data() + at;
    }
    // Counts the bytes for progress and flushes once the buffer reaches chunk; one large row can
    // push it past chunk before that flush.
    bool committed(std::size_t n)
    {
        written_ += qint64(n);
        return buffer_.size() < chunk || flush();
    }

    QSaveFile& file_;
    qint64 total_ = 0;
    qint64 written_ = 0;
    const CodecProgress& progress_;
    // Holds the pending bytes until the next flush.
    std::vector<uchar> buffer_;
    CodecStatus status_;
};

// BadGrid failure: the data in memory cannot be stored, not a file fault.
CodecStatus refuse(English english, Russian russian)
{
    return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("The project cannot be saved: ") + english.text()),
                                Russian(QStringLiteral("Проект не может быть сохранен: ") + russian.text()));
}

bool fits_int32(std::size_t n) { return n <= std::size_t(int32_max); }

// An empty cube is not written, so it passes. Otherwise the node vectors must be non-empty because
// write_cube stores their first and last entries, and every size must fit an int32.
CodecStatus check_cube(const ProjectCube& c, int tag)
{
    if (c.empty())
        return {};
    const BilingualText b = block_name(tag);
    if (!cube_is_regular(c.cells) || c.x.empty() || c.y.empty() || c.z.empty() || !fits_int32(c.cells.size()) ||
        !fits_int32(c.cells[0].size()) || !fits_int32(c.cells[0][0].size()))
        return refuse(English(QStringLiteral("the %1 is not a regular grid with node coordinates").arg(b.english())),
                      Russian(QStringLiteral("%1 не является регулярным гридом с координатами узлов").arg(b.russian())));
    return {};
}

bool is_regular_grid(const field2D& g)
{
    // The rows must share one length; the first row's length and the row count are what
    // write_field stores.
    return !g.empty() && !g[0].empty() && grid_has_shape(g, g.size(), g[0].size()) && fits_int32(g.size()) &&
           fits_int32(g[0].size());
}

CodecStatus check_field(const field2D& g, const std::vector<double>& params, int tag)
{
    if (g.empty())
        return {};
    const BilingualText b = block_name(tag);
    // write_field writes slots 2 to 5 of params, so at least six entries are required.
    if (!is_regular_grid(g) || params.size() < 6)
        return refuse(English(QStringLiteral("the %1 is not a regular grid with known node coordinates").arg(b.english())),
                      Russian(QStringLiteral("%1: не регулярный грид или неизвестны координаты узлов").arg(b.russian())));
    return {};
}

CodecStatus check_data(const ProjectData& d)
{
    // The first failing check is returned, cubes first in tag order.
    const std::pair<const ProjectCube*, int> cubes[] = {{&d.density, project_tag_density},
                                                         {&d.vp, project_tag_vp},
                                                         {&d.vs, project_tag_vs},
                                                         {&d.regularizer, project_tag_regularizer}};
    for (const auto& [cube, tag] : cubes)
        if (CodecStatus s = check_cube(*cube, tag); !s)
            return s;
    // write_horizons stores the size of horizons[0] and slots 2 to 5 of horizons_params for all of
    // them, so every horizon must share one regular grid.
    if (!d.horizons.empty() && (!horizons_are_regular(d.horizons) || d.horizons_params.size() < 6 ||
                                !is_regular_grid(d.horizons[0]) || !fits_int32(d.horizons.size())))
        return refuse(English("the horizons do not all have one regular grid with known node coordinates"),
                      Russian("горизонты не образуют общий регулярный грид с известными координатами узлов"));
    if (CodecStatus s = check_field(d.observed, d.observed_params, project_tag_observed); !s)
        return s;
    if (CodecStatus s = check_field(d.calculated, d.calculated_params, project_tag_calculated); !s)
        return s;
    // These counts are stored as int32 by the blocks that hold them.
    if (!fits_int32(d.layers_names.size()) || !fits_int32(d.fixed.size()) || !fits_int32(d.profiles.size()) ||
        !fits_int32(d.faults.sticks.size()))
        return refuse(English("too many items"), Russian("слишком много элементов"));
    // Checked only when the density block is written, the same rule the reader applies to the
    // factor.
    if (!d.density.empty() && !(std::isfinite(d.expansion_factor) && d.expansion_factor >= 0))
        return refuse(English("the expansion factor is not a number of at least 0"),
                      Russian("коэффициент расширения не является неотрицательным числом"));
    return {};
}

// The coordinates the reader holds to the limit, as written: success, or the
// refusal naming the block and the first value that does not fit.
CodecStatus check_coordinates_written(const ProjectData& d)
{
    // coordinates_fit sets `far` to the value that fails, and the refusal text reports it.
    double far = 0;
    const auto refused = [&far](int tag, double) {
        return refuse(English(QStringLiteral("%1 holds %2").arg(coordinate_place(tag, Language::English), coordinate_refusal(far).english())),
                      Russian(QStringLiteral("%1: %2").arg(coordinate_place(tag, Language::Russian), coordinate_refusal(far).russian())));
    };
    const std::pair<const ProjectCube*, int> cubes[] = {{&d.density, project_tag_density},
                                                         {&d.vp, project_tag_vp},
                                                         {&d.vs, project_tag_vs},
                                                         {&d.regularizer, project_tag_regularizer}};
    // Only the first and last node of each axis are checked: the six values write_cube stores.
    for (const auto& [c, tag] : cubes)
        if (!c->empty() && !coordinates_fit({c->x.front(), c->x.back(), c->y.front(), c->y.back(), c->z.front(),
                                             c->z.back()},
                                            far))
            return refused(tag, far);
    // Empty data gets a null entry and is skipped, since its block is not written.
    const std::pair<const std::vector<double>*, int> grids[] = {
        {d.horizons.empty() ? nullptr : &d.horizons_params, project_tag_horizons},
        {d.observed.empty() ? nullptr : &d.observed_params, project_tag_observed},
        {d.calculated.empty() ? nullptr : &d.calculated_params, project_tag_calculated}};
    for (const auto& [params, tag] : grids)
        if (params && !coordinates_fit(std::vector<double>(params->begin() + 2, params->begin() + 6), far))
            return refused(tag, far);
    // The reader drops such a scheme and opens the rest, but the writer refuses to store one.
    for (const auto& line : d.profiles)
        if (!coordinates_fit(line, far))
            return refused(project_tag_profiles, far);
    for (const auto& fault : d.faults.sticks)
        for (const auto& stick : fault)
            for (const FaultPoint& p : stick)
                if (!coordinates_fit({double(p.x), double(p.y), double(p.z)}, far))
                    return refused(project_tag_faults, far);
    // The level is always written after the blocks, so it is always checked; tag 0 names it "the
    // calculation level".
    if (!coordinates_fit({d.calc_level}, far))
        return refused(0, far);
    return {};
}

bool write_cube(Writer& w, const ProjectCube& c)
{
    const vector3D& g = c.cells;
    // nx goes first: the row length, then the row count, then the level count, the order read_cube
    // reads them in.
    if (!w.i32(qint64(g[0][0].size())) || !w.i32(qint64(g[0].size())) || !w.i32(qint64(g.size())))
        return false;
    for (double v : {c.x.front(), c.x.back(), c.y.front(), c.y.back(), c.z.front(), c.z.back()})
        if (!w.f64(v))
            return false;
    for (const auto& level : g) {
        if (!w.progress())
            return false;
        for (const auto& row : level)
            if (!w.cells(row.data(), row.size()))
                return false;
    }
    return true;
}

// Writes the rows of a grid, the nodes marked in `blanks` as the blank value.
bool write_rows(Writer& w, const field2D& g, const node_mask& blanks)
{
    // A copy is made only for rows that hold a blank, and it is reused from row to row.
    std::vector<double> marked;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const auto& row = g[i];
        const double* values = row.data();
        // Rows at or beyond the mask's size are written unchanged, so an empty mask writes the
        // grid as it is.
        if (i < blanks.size()) {
            bool any = false;
            for (std::size_t j = 0; j < row.size() && !any; ++j)
                any = node_is_blank(blanks, i, j);
            if (any) {
                // Only the copy receives the blank value; the grid in memory keeps its 0.
                marked = row;
                for (std::size_t j = 0; j < marked.size(); ++j)
                    if (node_is_blank(blanks, i, j))
                        marked[j] = surfer_blank_value;
                values = marked.data();
            }
        }
        if (!w.doubles(values, row.size()))
            return false;
    }
    return true;
}

bool write_field(Writer& w, const field2D& g, const std::vector<double>& params, const node_mask& blanks)
{
    // nx and ny, then slots 2 to 5 of params, mirroring read_geometry.
    if (!w.i32(qint64(g[0].size())) || !w.i32(qint64(g.size())))
        return false;
    for (int i = 2; i < 6; ++i)
        if (!w.f64(params[std::size_t(i)]))
            return false;
    return write_rows(w, g, blanks);
}

bool write_horizons(Writer& w, const ProjectData& d)
{
    const std::size_t n = d.horizons.size();
    if (!w.i32(qint64(n)) || !w.i32(qint64(d.horizons[0][0].size())) || !w.i32(qint64(d.horizons[0].size())))
        return false;
    for (int i = 2; i < 6; ++i)
        if (!w.f64(d.horizons_params[std::size_t(i)]))
            return false;
    // A density list shorter than the horizons is padded with 0.
    for (std::size_t i = 0; i < n; ++i)
        if (!w.f64(i < d.densities.size() ? d.densities[i] : 0.0))
            return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!w.progress())
            return false;
        // A horizon without its own mask is written without blanks.
        if (!write_rows(w, d.horizons[i], i < d.horizon_blanks.size() ? d.horizon_blanks[i] : node_mask()))
            return false;
    }
    return true;
}

bool write_faults(Writer& w, const FaultSticks& f)
{
    if (!w.boolean(f.inline_type) || !w.i32(qint64(f.sticks.size())))
        return false;
    // Inline and crossline numbers missing for a point are written as 0.
    auto number = [](const std::vector<std::vector<std::vector<int>>>& n, std::size_t i, std::size_t s,
                     std::size_t p) {
        return i < n.size() && s < n[i].size() && p < n[i][s].size() ? n[i][s][p] : 0;
    };
    for (std::size_t i = 0; i < f.sticks.size(); ++i) {
        // A fault without a name gets an empty string.
        if (!w.string(i < f.names.size() ? f.names[i] : QString()) || !w.i32(qint64(f.sticks[i].size())))
            return false;
        for (std::size_t s = 0; s < f.sticks[i].size(); ++s) {
            const auto& stick = f.sticks[i][s];
            if (!w.i32(qint64(stick.size())))
                return false;
            for (std::size_t p = 0; p < stick.size(); ++p) {
                if (!w.i32(number(f.inlines, i, s, p)) || !w.i32(number(f.crosslines, i, s, p)) ||
                    !w.f64(double(stick[p].x)) || !w.f64(double(stick[p].y)) || !w.f64(double(stick[p].z)))
                    return false;
            }
        }
    }
    return true;
}

// 4 bytes per cell, as Writer::cells stores them; used only for the progress total.
qint64 cube_bytes(const ProjectCube& c)
{
    return c.empty() ? 0 : qint64(c.cells.size()) * qint64(c.cells[0].size()) * qint64(c.cells[0][0].size()) * 4;
}

// 8 bytes per node; headers, names, profiles and faults are not counted.
qint64 grid_bytes(const field2D& g)
{
    return g.empty() ? 0 : qint64(g.size()) * qint64(g[0].size()) * 8;
}

}  // namespace

// The names, flags and densities are resized to the number of horizons: extra entries go, missing
// ones become an empty name, false and 0.
void normalize_layer_lists(ProjectData& data)
{
    const std::size_t n = data.horizons.size();
    data.layers_names.resize(n);
    data.fixed.resize(n, false);
    data.densities.resize(n, 0.0);
}

// A function-try-block, so a bad_alloc anywhere in the read becomes an out-of-memory status.
CodecStatus read_project_file(const QString& path, ProjectData& out, const CodecProgress& progress,
                              const ProjectBlockNotice& notice)
try {
    QFile file;
    if (CodecStatus status = open_for_reading(file, path); !status)
        return status;
    Reader r(file, path, progress);
    // Built on the side and moved into `out` only on success, so a failure leaves `out` as it was.
    ProjectData d;
    qint32 version = 0, count = 0;
    if (!r.i32(version))
        return r.status();
    // Older versions are accepted; the version is kept because read_cube chooses the cell width by
    // it.
    if (version > project_file_version)
        return CodecStatus::failure(CodecError::Unsupported, English(project_version_error_message()),
                                    Russian(project_version_error_message()));
    d.version = version;
    // Every block holds at least its tag.
    if (!r.i32(count) || !r.count(count, 4))
        return r.status();

    for (qint32 i = 0; i < count; ++i) {
        // Set back to the header before each tag read, so truncation inside a tag is reported as
        // the header's.
        r.set_block(0);
        qint32 tag = 0;
        if (!r.i32(tag))
            return r.status();
        // A tag outside the known range is refused here with the block's position in the count.
        if (tag < project_tag_density || tag > project_tag_faults)
            return damaged(path, English(QStringLiteral("block %1 of %2 has the unknown tag %3").arg(i + 1).arg(count).arg(tag)),
                           Russian(QStringLiteral("у блока %1 из %2 неизвестный тег %3").arg(i + 1).arg(count).arg(tag)));
        r.set_block(tag);
        // Called before the block is read, e.g. so the window can show which block is loading.
        if (notice)
            notice(tag);
        if (!r.progress() || !read_block(r, tag, d))
            return r.status();
    }
    // The part after the blocks reads as tag 0, so errors there name the calculation level.
    r.set_block(0);
    // The level is optional: a file that ends right after its blocks has none and has_calc_level
    // stays false.
    if (r.left() > 0) {
        if (!r.coordinate(d.calc_level, English("the calculation level"), Russian("уровень расчета")))
            return r.status();
        d.has_calc_level = true;
    }
    // The key of the calculated field's inputs (12 bytes, read whole when
    // there); other bytes after the level are passed over, as earlier
    // versions pass over the key.
    qint32 mark = 0, high = 0, low = 0;
    // Example: high 1 and low -1 give the key 0x1FFFFFFFF; the quint32 cast of low keeps its sign
    // from spreading into the high half.
    if (r.left() >= 12 && r.i32(mark) && mark == project_calculated_key_mark && r.i32(high) && r.i32(low)) {
        d.calculated_key = (quint64(quint32(high)) << 32) | quint32(low);
        // The key counts only when the file also holds a calculated field.
        d.has_calculated_key = !d.calculated.empty();
    }
    if (!r.progress())
        return r.status();
    normalize_layer_lists(d);
    out = std::move(d);
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

CodecStatus write_project_file(const QString& path, const ProjectData& d, const CodecProgress& progress,
                               const ProjectBlockNotice& notice)
{
    // Both checks run before the file is opened, so a refusal creates and touches nothing.
    if (CodecStatus s = check_data(d); !s)
        return s;
    if (CodecStatus s = check_coordinates_written(d); !s)
        return s;

    // Indexed by tag, entry 0 unused; a block is written only when its data is non-empty.
    const bool present[12] = {false,
                              !d.density.empty(),
                              !d.horizons.empty(),
                              !d.observed.empty(),
                              !d.calculated.empty(),
                              !d.layers_names.empty(),
                              !d.vp.empty(),
                              !d.fixed.empty(),
                              !d.vs.empty(),
                              !d.regularizer.empty(),
                              !d.profiles.empty(),
                              !d.faults.sticks.empty()};
    // The header stores the number of blocks that follow.
    int count = 0;
    for (bool p : present)
        count += p ? 1 : 0;
    // Estimate for the progress bar: the cubes at 4 bytes a cell, the grids at 8 bytes a node,
    // plus 64.
    qint64 total = cube_bytes(d.density) + cube_bytes(d.vp) + cube_bytes(d.vs) + cube_bytes(d.regularizer) +
                   grid_bytes(d.observed) + grid_bytes(d.calculated) + 64;
    for (const field2D& h : d.horizons)
        total += grid_bytes(h);

    // QSaveFile keeps the old file until commit, so a failure or an abort leaves it untouched.
    QSaveFile file;
    if (CodecStatus s = open_for_writing(file, path); !s)
        return s;
    Writer w(file, total, progress);
    // Discards everything written so far and returns the status that caused the stop.
    auto failed = [&]() {
        file.cancelWriting();
        return w.status();
    };
    if (!w.i32(project_file_version) || !w.i32(count))
        return failed();
    // Blocks go out in ascending tag order, each preceded by its tag.
    for (int tag = project_tag_density; tag <= project_tag_faults; ++tag) {
        if (!present[tag])
            continue;
        if (notice)
            notice(tag);
        if (!w.progress() || !w.i32(tag))
            return failed();
        bool ok = true;
        switch (tag) {
        case project_tag_density: ok = write_cube(w, d.density) && w.f64(d.expansion_factor); break;
        case project_tag_horizons: ok = write_horizons(w, d); break;
        case project_tag_observed: ok = write_field(w, d.observed, d.observed_params, d.observed_blanks); break;
        // The calculated field is always written without blank marks.
        case project_tag_calculated: ok = write_field(w, d.calculated, d.calculated_params, kNoBlankNodes); break;
        case project_tag_names:
            // ok is chained, so writing stops at the first failed string.
            ok = w.i32(qint64(d.layers_names.size()));
            for (const QString& s : d.layers_names)
                ok = ok && w.string(s);
            break;
        case project_tag_vp: ok = write_cube(w, d.vp); break;
        case project_tag_fixed:
            ok = w.i32(qint64(d.fixed.size()));
            for (bool f : d.fixed)
                ok = ok && w.boolean(f);
            break;
        case project_tag_vs: ok = write_cube(w, d.vs); break;
        case project_tag_regularizer: ok = write_cube(w, d.regularizer); break;
        case project_tag_profiles:
            ok = w.i32(qint64(d.profiles.size()));
            for (const auto& line : d.profiles) {
                // An odd trailing value is dropped: a line of 5 values is stored as 2 points, i.e.
                // 4 doubles.
                const std::size_t points = line.size() / 2;
                ok = ok && w.i32(qint64(points)) && w.doubles(line.data(), points * 2);
            }
            break;
        case project_tag_faults: ok = write_faults(w, d.faults); break;
        }
        if (!ok)
            return failed();
    }
    // The level is always written, so a file saved here always reads back with has_calc_level set.
    if (!w.f64(d.calc_level))
        return failed();
    // Written only together with a calculated field, as the mark followed by the high and low 32
    // bits.
    if (d.has_calculated_key && !d.calculated.empty() &&
        !(w.i32(project_calculated_key_mark) && w.i32(qint32(quint32(d.calculated_key >> 32))) &&
          w.i32(qint32(quint32(d.calculated_key & 0xffffffffu)))))
        return failed();
    // The final flush sends whatever is left in the buffer below one chunk.
    if (!w.progress() || !w.flush())
        return failed();
    // Only here does the saved file replace the file at `path`.
    return commit(file);
}
