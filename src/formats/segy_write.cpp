// Writing a cube as a SEG-Y file (the layout is described in segy.h).
#include "formats/segy.h"

#include "formats/file_io.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace codec_io;

namespace {

CodecStatus refuse(English english, Russian russian)
{
    return CodecStatus::failure(CodecError::BadGrid, std::move(english), std::move(russian));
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
        return refuse(English("The cube is empty"), Russian("Куб пуст"));
    const size_t nz = cube.size(), ny = cube[0].size(), nx = cube[0][0].size();
    for (size_t k = 0; k < nz; ++k) {
        bool regular = cube[k].size() == ny;
        for (size_t j = 0; regular && j < ny; ++j)
            regular = cube[k][j].size() == nx;
        if (!regular)
            return refuse(English(QStringLiteral("The cube is not regular: level %1 differs in size from level 1").arg(k + 1)),
                          Russian(QStringLiteral("Куб нерегулярен: размер уровня %1 отличается от уровня 1").arg(k + 1)));
    }
    if (nz > 32767)
        return refuse(English(QStringLiteral("A cube of %1 levels can't be saved as SEG-Y: at most 32767 samples per trace").arg(nz)),
                      Russian(QStringLiteral("Куб из %1 уровней нельзя сохранить в SEG-Y: не больше 32767 отсчётов в трассе").arg(nz)));
    if (nx * ny > size_t(std::numeric_limits<qint32>::max()) - 1)
        return refuse(English("The cube has too many traces for SEG-Y"),
                      Russian("В кубе слишком много трасс для SEG-Y"));
    if (x.size() != nx || y.size() != ny || z.size() != nz)
        return refuse(English("The cube's coordinates do not match its size"),
                      Russian("Координаты куба не соответствуют его размеру"));

    // Depth step: exact in the extended interval, in the 16-bit interval as
    // far as that field can hold it (see segy.h). A cube of one level has no
    // step.
    double step = 0;
    if (nz > 1) {
        step = (z.back() - z.front()) / double(nz - 1);
        if (!(std::isfinite(step) && step > 0))
            return refuse(English("The cube can't be saved as SEG-Y: its depths must increase from level to level"),
                          Russian("Куб нельзя сохранить в SEG-Y: глубины его уровней должны возрастать"));
    }
    const qint16 interval_field = qint16(segy_interval_field(step));
    const double extended_interval = step * 1000.0;

    // First depth: the delay with the time scalar that holds it exactly, or
    // as closely as the 16-bit delay allows.
    const SegyDelay delay = segy_delay(z.front());
    if (!delay.valid)
        return refuse(English(QStringLiteral("The first depth %1 m can't be stored in a SEG-Y file. Save the cube as a Tolmera "
                                             "3D grid (*.3Dgrd)")
                                  .arg(z.front())),
                      Russian(QStringLiteral("Первую глубину %1 м нельзя сохранить в SEG-Y. Сохраните куб как 3D грид Tolmera "
                                             "(*.3Dgrd)")
                                  .arg(z.front())));

    // Coordinate scalar: the fewest decimals that hold x and y exactly, or
    // as many decimals (up to four) as the 32-bit fields allow.
    double largest = 0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    for (double v : y)
        largest = std::max(largest, std::fabs(v));
    if (!std::isfinite(largest) || std::round(largest) > double(std::numeric_limits<qint32>::max()))
        return refuse(English("The cube's x or y coordinates are too large for SEG-Y"),
                      Russian("Координаты x или y куба слишком велики для SEG-Y"));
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
            // CDP x and y: the same coordinates again, where revision 1 and
            // 2 readers look for them.
            th.set_int32(181, xj);
            th.set_int32(185, yi);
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
