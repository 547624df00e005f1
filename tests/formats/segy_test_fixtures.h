#pragma once
// SEG-Y files for the reader's tests: a file made field by field, and the
// traces of a survey in the file's order, each sample telling its node.
#include "formats/segy.h"

#include "format_test_support.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace segy_test {

using namespace fmt_test;

// A SEG-Y file made field by field, for fixtures the writer cannot make.
struct Fixture {
    bool big = false;
    int format = 5;
    int nx = 4, ny = 3, nz = 5;
    int interval = 10000;  // sample interval as stored
    int delay = 0;
    qint16 time_scalar = 0;           // positions 215-216
    double extended_interval = 0;     // positions 3273-3280
    bool revision_2_bytes = false;    // bytes 3501, 3502 = 2, 0
    qint16 scalar = 0;
    int extended_headers = 0;
    int extra_trace_headers = 0;  // revision 2: 3507-3508, and as many 240-byte headers after each trace header
    quint16 revision = 0;
    std::function<qint32(int i, int j)> key = [](int, int j) { return j + 1; };
    std::function<qint32(int i, int j)> inline_no = [](int i, int) { return i + 1; };
    std::function<qint32(int i, int j)> x = [](int, int j) { return 1000 + 50 * j; };
    std::function<qint32(int i, int j)> y = [](int i, int) { return 2000 + 25 * i; };
    std::function<qint32(int i, int j)> cdp_y = [](int, int) { return 0; };  // 185-188 (181-184 is the key)
    std::function<qint32(int i, int j)> source_x = [](int, int) { return 0; };  // 73-76
    std::function<qint32(int i, int j)> source_y = [](int, int) { return 0; };  // 77-80
    // Further int32 fields of trace (i, j): position and value.
    std::function<QList<QPair<int, qint32>>(int i, int j)> more = [](int, int) { return QList<QPair<int, qint32>>(); };
    // Exactly representable in every sample format.
    std::function<double(int k, int i, int j)> value = [](int k, int i, int j) {
        return 100.0 * k + 10.0 * i + j - 7.0;
    };

    QByteArray i16(qint16 v) const { return big ? be16(v) : le16(v); }
    QByteArray i32(qint32 v) const { return big ? be32(v) : le32(v); }

    QByteArray sample(double v) const
    {
        switch (format) {
        case 1: return i32(qint32(ieee_to_ibm(float(v))));
        case 2: return i32(qint32(v));
        case 3: return i16(qint16(v));
        default: {
            const float f = float(v);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            return i32(qint32(bits));
        }
        }
    }

    QByteArray bytes() const
    {
        QByteArray b(3600, '\0');
        auto put = [&](int position, const QByteArray& field) { b.replace(position - 1, field.size(), field); };
        put(3217, i16(qint16(interval)));
        put(3221, i16(qint16(nz)));
        put(3225, i16(qint16(format)));
        put(3501, i16(qint16(revision)));
        if (revision_2_bytes)
            put(3501, QByteArray("\x02\x00", 2));
        {
            quint64 bits;
            std::memcpy(&bits, &extended_interval, 8);
            QByteArray field(8, '\0');
            if (big)
                qToBigEndian<quint64>(bits, field.data());
            else
                qToLittleEndian<quint64>(bits, field.data());
            put(3273, field);
        }
        put(3505, i16(qint16(extended_headers)));
        if (extra_trace_headers > 0)
            put(3507, i16(qint16(extra_trace_headers)));
        if (extended_headers > 0)
            b += QByteArray(3200 * extended_headers, ' ');
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j) {
                QByteArray h(240, '\0');
                auto set = [&](int position, const QByteArray& field) { h.replace(position - 1, field.size(), field); };
                set(71, i16(scalar));
                set(81, i32(x(i, j)));
                set(85, i32(y(i, j)));
                set(109, i16(qint16(delay)));
                set(215, i16(time_scalar));
                set(181, i32(key(i, j)));
                set(185, i32(cdp_y(i, j)));
                set(73, i32(source_x(i, j)));
                set(77, i32(source_y(i, j)));
                set(189, i32(inline_no(i, j)));
                for (const auto& field : more(i, j))
                    set(field.first, i32(field.second));
                b += h;
                // Extra trace headers of revision 2: filled, so that a reader
                // taking them for samples is seen.
                b += QByteArray(240 * extra_trace_headers, '\x7f');
                for (int k = 0; k < nz; ++k)
                    b += sample(value(k, i, j));
            }
        return b;
    }
};

// Nodes first + i * step, as the program builds them.
inline std::vector<double> nodes(double first, double step, int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + i * step;
    return v;
}

// Sample k of a trace at (x, y) in the files of the placement tests: its
// value tells where it belongs.
inline double placed_value(double x, double y, int k)
{
    return 1000.0 * (y - 5000) + (x - 1000) + 0.25 * k;
}

// The traces of a test file in the file's order: N lines of P traces.
struct TraceSet {
    int P = 0, N = 0;
    QVector<QPointF> at;
    QPointF& operator()(int i, int j) { return at[i * P + j]; }
    QPointF operator()(int i, int j) const { return at[i * P + j]; }
};

// Lines along x: trace j of line i at (x0 + dx j, y0 + dy i).
inline TraceSet along_x(int P, int N, double x0, double dx, double y0, double dy)
{
    TraceSet t{P, N, {}};
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < P; ++j)
            t.at.push_back(QPointF(x0 + dx * j, y0 + dy * i));
    return t;
}

// Lines along y: trace j of line i at (x0 + dx i, y0 + dy j).
inline TraceSet along_y(int P, int N, double x0, double dx, double y0, double dy)
{
    TraceSet t{P, N, {}};
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < P; ++j)
            t.at.push_back(QPointF(x0 + dx * i, y0 + dy * j));
    return t;
}

// The second, fourth ... lines turned round.
inline TraceSet serpentine(TraceSet t)
{
    for (int i = 1; i < t.N; i += 2)
        std::reverse(t.at.begin() + i * t.P, t.at.begin() + (i + 1) * t.P);
    return t;
}

// The outputs of a read that must stay as they were.
struct Sentinel {
    vector3D cube{vector2D{std::vector<data_type>{42.0f}}};
    std::vector<double> x{-1.0}, y{-2.0}, z{-3.0};
    bool unchanged() const
    {
        return cube == vector3D{vector2D{std::vector<data_type>{42.0f}}} && x == std::vector<double>{-1.0} &&
               y == std::vector<double>{-2.0} && z == std::vector<double>{-3.0};
    }
};

// Writes `bytes` as the file `name` in a new temporary folder and reads it:
// the read must fail with a message naming the file in both languages and
// leave its outputs as they were. The status is left in `status`.
inline void read_refused(const QByteArray& bytes, const QString& name, CodecStatus& status)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(write_file(path, bytes));
    Sentinel s;
    status = read_segy_cube(path, s.cube, s.x, s.y, s.z);
    QVERIFY(!status);
    QVERIFY2(status.message().contains(name), qPrintable(status.message()));
    QVERIFY(!status.message(Language::Russian).isEmpty());
    QVERIFY(s.unchanged());
}

}  // namespace segy_test

Q_DECLARE_METATYPE(segy_test::TraceSet)
