// SEG-Y cubes: written layout, round trips, every read format in both byte
// orders, bad input, and exchange with segyio.
#include "formats/segy.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "engine/memory.h"

#include "format_test_support.h"
#include "segy_test_fixtures.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace fmt_test;
using namespace segy_test;

// Registers CodecError with Qt's meta-type system, so that badFiles_data can hold it in a test
// column and badFiles can fetch it with QFETCH.
Q_DECLARE_METATYPE(CodecError)

namespace {

// Reads a little-endian 16-bit integer at a 1-based SEG-Y byte position, so the checks can quote
// the standard's byte numbers directly: position 3221 reads the bytes at indices 3220 and 3221.
// Nothing checks bounds, so the caller must pass a position inside b.
qint16 i16_at(const QByteArray& b, int position)
{
    return qFromLittleEndian<qint16>(b.constData() + position - 1);
}
// Uses the same 1-based convention for a 32-bit field. Position 1 of a 240-byte trace header slice
// is that slice's first byte.
qint32 i32_at(const QByteArray& b, int position)
{
    return qFromLittleEndian<qint32>(b.constData() + position - 1);
}
// Reads an 8-byte little-endian IEEE double at a 1-based position. The integer is assembled in
// host order and its bits are copied into a double with memcpy rather than read through a pointer
// of another type.
double f64_at(const QByteArray& b, int position)
{
    const quint64 bits = qFromLittleEndian<quint64>(b.constData() + position - 1);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The coordinates truncated to integers, as a writer that stores no
// coordinate scalar keeps them.
TraceSet truncated(TraceSet t)
{
    // std::trunc drops the fraction toward zero, so 1360.75 becomes 1360. Every trace then lies up
    // to one unit below its node, which the tolerance in tracesAtTheirCoordinates allows for.
    for (QPointF& p : t.at)
        p = QPointF(std::trunc(p.x()), std::trunc(p.y()));
    return t;
}

// How a read placed the traces: "along_y", "columns", "rows", "serpentine"
// for what it did, in that order.
QString placement_notes(const segy_placement& p)
{
    // The notes are appended in a fixed order, so the strings in the tracesAtTheirCoordinates
    // rows, such as "columns rows serpentine", must list them in that order. A placement with no
    // flag set gives an empty string, which the rows write as QString().
    QStringList notes;
    if (p.lines_along_y)
        notes << "along_y";
    if (p.columns_reversed)
        notes << "columns";
    if (p.rows_reversed)
        notes << "rows";
    if (p.serpentine)
        notes << "serpentine";
    return notes.join(' ');
}

QString segyio_script()
{
    // TOLMERA_TEST_DATA_DIR is a string-literal macro pasted onto the file name at compile time.
    // The segyio tests run the script with a "read" or "write" command.
    return QStringLiteral(TOLMERA_TEST_DATA_DIR "/segyio_fixtures.py");
}

// The system interpreter when it has segyio; empty otherwise.
QString python_with_segyio()
{
    // Only this one interpreter path is tried. A missing interpreter, or one where importing
    // segyio or numpy fails, gives an empty string, and the segyio-dependent tests turn that into
    // a skip rather than a failure.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        return QString();
    return run(python, {"-c", "import segyio, numpy"}) ? python : QString();
}

}  // namespace


// Qt Test class for the SEG-Y reader and writer. Each slot ending in _data fills the rows that the
// slot of the same name without the suffix then runs once per row.
class TestSegy : public QObject {
    Q_OBJECT

private slots:
    void writtenLayout();
    void roundTrip_data();
    void roundTrip();
    void depthFields_data();
    void depthFields();
    void degenerateShapesRoundTrip_data();
    void degenerateShapesRoundTrip();
    void readerPrefersExtendedInterval();
    void unusableExtendedIntervalIsIgnored_data();
    void unusableExtendedIntervalIsIgnored();
    void coordinateScalar_data();
    void coordinateScalar();
    void readFormats_data();
    void readFormats();
    void ibmConversion_data();
    void ibmConversion();
    void ibmRoundTrip();
    void lineDetection();
    void singleLineAndSingleColumn();
    void extendedTextualHeaders();
    void geometryScanOnAnyDevice();
    void badFiles_data();
    void badFiles();
    void coordinatesThatMakeNoGrid_data();
    void coordinatesThatMakeNoGrid();
    void tracesAtTheirCoordinates_data();
    void tracesAtTheirCoordinates();
    void countsAgreeInNumber_data();
    void countsAgreeInNumber();
    void fileChangesWhileRead_data();
    void fileChangesWhileRead();
    void cubeBeyondMemoryIsRefusedBeforeReading_data();
    void cubeBeyondMemoryIsRefusedBeforeReading();
    void nonFiniteSamplesAreRead_data();
    void nonFiniteSamplesAreRead();
    void writerRefuses_data();
    void writerRefuses();
    void failedSaveKeepsOldFile();
    void segyioReadsOurFiles_data();
    void segyioReadsOurFiles();
    void weReadSegyioFiles_data();
    void weReadSegyioFiles();
};

void TestSegy::writtenLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("l.sgy");
    const vector3D cube = make_cube(4, 2, 3);
    const std::vector<double> x{1000, 1050, 1100, 1150}, y{2000, 2025}, z{100, 110, 120};
    // This is a 4 x 2 x 3 cube at integer coordinates with a 10 m step, so the coordinate scalar
    // is 0 and every header field below can be compared with an exact integer.
    QVERIFY(write_segy_cube(path, cube, x, y, z));
    const QByteArray b = read_file(path);
    // The file is 3600 bytes of textual and binary header, then 8 traces, each a 240-byte header
    // and three 4-byte samples: 3600 + 8 × 252 = 5616.
    QCOMPARE(b.size(), 3600 + 8 * (240 + 3 * 4));  // 5616
    QCOMPARE(b.left(3200), QByteArray(3200, '\0'));
    // Bytes 3213-3214 hold 8, the 4 × 2 traces of the cube. Bytes 3217-3218 and 3219-3220 both
    // hold the 10 m step in thousandths of a metre.
    QCOMPARE(i16_at(b, 3213), qint16(8));
    QCOMPARE(i16_at(b, 3217), qint16(10000));
    QCOMPARE(i16_at(b, 3219), qint16(10000));
    // 3 samples per trace, and format code 5 (IEEE single floats), which is why the samples are
    // compared with float_at_le below.
    QCOMPARE(i16_at(b, 3221), qint16(3));
    QCOMPARE(i16_at(b, 3225), qint16(5));
    // Revision 2: the exact step in the extended interval, the byte-order
    // constant, the revision bytes and fixed-length traces.
    QCOMPARE(f64_at(b, 3273), 10000.0);
    // The constant reads as 0x01020304 only in the byte order it was written in, so a reader can
    // tell the file's byte order from it.
    QCOMPARE(i32_at(b, 3297), qint32(0x01020304));
    // QByteArray indexing is 0-based, unlike the helpers: index 3500 is byte 3501 (major revision
    // 2) and index 3501 is byte 3502 (minor revision 0).
    QCOMPARE(int(uchar(b[3500])), 2);
    QCOMPARE(int(uchar(b[3501])), 0);
    // A 1 at 3503-3504 marks every trace as having the same length.
    QCOMPARE(i16_at(b, 3503), qint16(1));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            const QByteArray t = b.mid(3600 + (i * 4 + j) * 252, 252);
            // The number at 1 counts traces through the whole file (1 to 8); the number at 5
            // restarts at 1 on each line.
            QCOMPARE(i32_at(t, 1), i * 4 + j + 1);
            QCOMPARE(i32_at(t, 5), j + 1);
            // The scalar at 71 is 0 because every coordinate is a whole number and is stored as it
            // is.
            QCOMPARE(i16_at(t, 71), qint16(0));
            // The same x and y are written as the source pair at 73-80 and as the group pair at
            // 81-88.
            QCOMPARE(i32_at(t, 73), qint32(x[j]));
            QCOMPARE(i32_at(t, 77), qint32(y[i]));
            QCOMPARE(i32_at(t, 81), qint32(x[j]));
            QCOMPARE(i32_at(t, 85), qint32(y[i]));
            // The delay at 109 is the first depth, 100. It fits without decimals, so the time
            // scalar at 215 is 0. The fields at 115 and 117 repeat the sample count and interval
            // per trace.
            QCOMPARE(i16_at(t, 109), qint16(100));
            QCOMPARE(i16_at(t, 115), qint16(3));
            QCOMPARE(i16_at(t, 117), qint16(10000));
            QCOMPARE(i16_at(t, 215), qint16(0));
            // CDP x and y as revision 1 and 2 define them: the coordinates
            // again (so the key at 181-184 rises along each line).
            QCOMPARE(i32_at(t, 181), qint32(x[j]));
            QCOMPARE(i32_at(t, 185), qint32(y[i]));
            // The line number at 189 is i + 1 and the trace number at 193 is j + 1, both counting
            // from 1.
            QCOMPARE(i32_at(t, 189), i + 1);
            QCOMPARE(i32_at(t, 193), j + 1);
            // The samples follow the 240-byte header directly, level k at offset 240 + 4k of the
            // trace.
            for (int k = 0; k < 3; ++k)
                QCOMPARE(float_at_le(t, 240 + 4 * k), cube[k][i][j]);
        }
}

void TestSegy::roundTrip_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("dz");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    QTest::newRow("10 m steps") << 4 << 2 << 3 << 0.0 << 10.0 << 1000.0 << 50.0;
    QTest::newRow("first depth 500") << 5 << 3 << 7 << 500.0 << 25.0 << 6543210.5 << 25.5;
    QTest::newRow("above sea level") << 3 << 4 << 4 << -300.0 << 0.5 << -12.25 << 0.25;
    // 65.535 m is the largest step that the unsigned 16-bit interval holds in thousandths of a
    // metre.
    QTest::newRow("65.535 m") << 2 << 2 << 2 << 0.0 << 65.535 << 0.0 << 1.0;
    QTest::newRow("smallest step") << 2 << 3 << 5 << 7.0 << 0.001 << 100.0 << 1.0;
    // A step of 0.0001 m is 0.1 thousandths, which the 16-bit field cannot hold at all, so only
    // the extended interval carries it.
    QTest::newRow("below a millimetre") << 2 << 2 << 4 << 3.25 << 0.0001 << 100.0 << 1.0;
    // This step is computed in floating point and lies near 10, so the extended interval must
    // return the computed value and not a rounded one.
    QTest::newRow("40x30x20") << 40 << 30 << 20 << 0.0 << 100.0 / 3.0 * 0.3 << 500000.0 << 100.0;
    // The steps straddle 32.767/32.768 (the signed 16-bit limit in thousandths) and 65.535 (the
    // unsigned limit), plus steps above that which the 16-bit field holds only in whole metres.
    for (double z0 : {0.0, 12.5})
        for (double dz : {0.5, 24.691224, 32.768, 50.0, 65.535, 100.02, 250.0})
            QTest::newRow(QString("dz %1 from %2").arg(dz).arg(z0).toLatin1())
                << 4 << 3 << 9 << z0 << dz << 512345.5 << 25.0;
    // A first depth of 1234.56789 needs more decimals than the 16-bit delay can take. A first
    // depth of 40000 exceeds 32767 and needs a multiplying time scalar.
    QTest::newRow("first depth 1234.56789") << 2 << 2 << 3 << 1234.56789 << 7.0 << 0.0 << 1.0;
    QTest::newRow("first depth 40000") << 2 << 2 << 3 << 40000.0 << 10.0 << 0.0 << 1.0;
}

void TestSegy::roundTrip()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(double, z0);
    QFETCH(double, dz);
    QFETCH(double, x0);
    QFETCH(double, dx);
    QTemporaryDir dir;
    const QString path = dir.filePath("r.sgy");
    vector3D cube = make_cube(nx, ny, nz);
    // The smallest subnormal and the most negative finite float sit at opposite corners. Format 5
    // must carry every bit, so QCOMPARE(back, cube) below demands exact equality.
    cube[0][0][0] = std::numeric_limits<float>::denorm_min();
    cube[nz - 1][ny - 1][nx - 1] = -std::numeric_limits<float>::max();
    std::vector<double> x(nx), y(ny), z(nz);
    for (int j = 0; j < nx; ++j)
        x[j] = x0 + j * dx;
    for (int i = 0; i < ny; ++i)
        y[i] = 7123456.25 + i * 12.5;
    for (int k = 0; k < nz; ++k)
        z[k] = z0 + k * dz;
    const CodecStatus written = write_segy_cube(path, cube, x, y, z);
    QVERIFY2(written, qPrintable(written.message()));
    // For "40x30x20" the size is 3600 + 1200 × (240 + 80) = 387600 bytes.
    QCOMPARE(QFileInfo(path).size(), 3600 + qint64(nx) * ny * (240 + 4 * nz));

    vector3D back;
    std::vector<double> bx, by, bz;
    const CodecStatus status = read_segy_cube(path, back, bx, by, bz);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(back, cube);
    QCOMPARE(bx.size(), size_t(nx));
    QCOMPARE(by.size(), size_t(ny));
    // The writer chooses a coordinate scalar that holds values such as 6543210.5 + j × 25.5 to
    // within 1e-9.
    for (int j = 0; j < nx; ++j)
        QVERIFY(std::fabs(bx[j] - x[j]) < 1e-9);
    for (int i = 0; i < ny; ++i)
        QVERIFY(std::fabs(by[i] - y[i]) < 1e-9);
    // The step comes back exactly from the extended interval; the first
    // depth as exactly as the 16-bit delay with its scalar holds it (to four
    // decimals while they fit, otherwise to fewer).
    const double z0_precision = z0 == 1234.56789 ? 0.05 : 0.0;
    QCOMPARE(bz.size(), size_t(nz));
    for (int k = 0; k < nz; ++k)
        QVERIFY2(std::fabs(bz[k] - z[k]) <= z0_precision + 1e-9 * std::max(1.0, std::fabs(z[k])),
                 qPrintable(QString("%1 vs %2").arg(bz[k], 0, 'g', 17).arg(z[k], 0, 'g', 17)));
    // The step is checked on its own: even when the first depth is rounded, bz[1] − bz[0] must
    // equal dz to a relative 1e-9, because the double extended interval holds it.
    if (nz > 1)
        QVERIFY(std::fabs((bz[1] - bz[0]) - dz) <= 1e-9 * std::max(1.0, dz));
}

void TestSegy::depthFields_data()
{
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("dz");
    QTest::addColumn<int>("interval");  // 16-bit field, unsigned as the standard defines it
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("time_scalar");
    // The step in thousandths of a metre up to 65.535 m, whole metres above;
    // the delay in metres, scaled for decimals.
    QTest::newRow("0.5 m") << 0.0 << 0.5 << 500 << 0 << 0;
    QTest::newRow("0.7 m") << 0.0 << 0.7 << 700 << 0 << 0;
    QTest::newRow("24.691224 m") << 0.0 << 24.691224 << 24691 << 0 << 0;
    QTest::newRow("32.767 m") << 0.0 << 32.767 << 32767 << 0 << 0;
    // 32768 exceeds the signed 16-bit maximum, so it is stored as the unsigned bit pattern.
    QTest::newRow("32.768 m") << 0.0 << 32.768 << 32768 << 0 << 0;
    QTest::newRow("50 m") << 0.0 << 50.0 << 50000 << 0 << 0;
    QTest::newRow("65.535 m") << 0.0 << 65.535 << 65535 << 0 << 0;
    // 65.536 m is 65536 thousandths, one more than 16 bits hold, so the field switches to whole
    // metres and stores 65.
    QTest::newRow("65.536 m") << 0.0 << 65.536 << 65 << 0 << 0;
    QTest::newRow("100.02 m") << 0.0 << 100.02 << 100 << 0 << 0;
    QTest::newRow("250 m") << 0.0 << 250.0 << 250 << 0 << 0;
    QTest::newRow("40000 m") << 0.0 << 40000.0 << 40000 << 0 << 0;
    QTest::newRow("65535 m") << 0.0 << 65535.0 << 65535 << 0 << 0;
    // 70000 m fits neither in thousandths nor in whole metres, so the field is 0 and only the
    // extended interval holds the step.
    QTest::newRow("70000 m") << 0.0 << 70000.0 << 0 << 0 << 0;
    // 0.0004 m is 0.4 thousandths, which becomes 0.
    QTest::newRow("below a millimetre") << 0.0 << 0.0004 << 0 << 0 << 0;
    // A negative time scalar divides: 125 / 10 = 12.5, and −25 / 100 = −0.25 in the next row.
    QTest::newRow("first depth 12.5") << 12.5 << 10.0 << 10000 << 125 << -10;
    QTest::newRow("first depth -0.25") << -0.25 << 10.0 << 10000 << -25 << -100;
    // 3.1416 × 10000 = 31416 still fits below 32767, so all four decimals are kept.
    QTest::newRow("first depth 3.1416") << 3.1416 << 10.0 << 10000 << 31416 << -10000;
    QTest::newRow("first depth 500") << 500.0 << 10.0 << 10000 << 500 << 0;
    // 40000 exceeds 32767, so it is stored as 4000 with a positive scalar of 10, which multiplies.
    QTest::newRow("first depth 40000") << 40000.0 << 10.0 << 10000 << 4000 << 10;
}

void TestSegy::depthFields()
{
    QFETCH(double, z0);
    QFETCH(double, dz);
    QFETCH(int, interval);
    QFETCH(int, delay);
    QFETCH(int, time_scalar);
    QTemporaryDir dir;
    const QString path = dir.filePath("d.sgy");
    QVERIFY(write_segy_cube(path, make_cube(2, 2, 4), {0, 1}, {0, 1}, nodes(z0, dz, 4)));
    const QByteArray b = read_file(path);
    // The quint16 cast reads the stored bits as unsigned, so 50000 comes back as 50000 and not
    // −15536. The interval is checked in both binary header fields and in the first trace header
    // (3600 + 117).
    QCOMPARE(int(quint16(i16_at(b, 3217))), interval);
    QCOMPARE(int(quint16(i16_at(b, 3219))), interval);
    QCOMPARE(int(quint16(i16_at(b, 3600 + 117))), interval);
    // Our reader prefers the exact extended interval; a reader of the
    // 16-bit field alone (unsigned, thousandths of a metre) finds the step
    // wherever it is at most 65.535 m.
    vector3D c;
    std::vector<double> x, y, z;
    QVERIFY(read_segy_cube(path, c, x, y, z));
    QVERIFY(std::fabs((z[1] - z[0]) - dz) <= 1e-9 * dz);
    // Only up to 65.535 m is the field in thousandths: 24.691224 m is stored as 24691, and 24.691
    // is within 0.001 of the step.
    if (dz <= 65.535)
        QVERIFY(std::fabs(interval / 1000.0 - dz) < 0.001);
    // The extended interval holds the step in thousandths of a metre as a double, for example
    // 24691.224 for 24.691224 m.
    QVERIFY(std::fabs(f64_at(b, 3273) - dz * 1000) <= 1e-9 * dz * 1000);
    // These fields are checked on the first trace header only, which starts at byte 3601.
    QCOMPARE(int(i16_at(b, 3600 + 109)), delay);
    QCOMPARE(int(i16_at(b, 3600 + 215)), time_scalar);
}

void TestSegy::degenerateShapesRoundTrip_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::newRow("one row") << 5 << 1 << 3;
    QTest::newRow("one column") << 1 << 4 << 3;
    QTest::newRow("one level") << 3 << 2 << 1;
    QTest::newRow("one cell") << 1 << 1 << 1;
}

void TestSegy::degenerateShapesRoundTrip()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QTemporaryDir dir;
    const QString path = dir.filePath("g.sgy");
    const vector3D cube = make_cube(nx, ny, nz);
    // The half-metre coordinates need a coordinate scalar, and the step 24.691224 needs the
    // extended interval, so even a single cell exercises both.
    const std::vector<double> x = nodes(6512345.5, 25, nx), y = nodes(512345.5, 50, ny), z = nodes(12.5, 24.691224, nz);
    const CodecStatus written = write_segy_cube(path, cube, x, y, z);
    QVERIFY2(written, qPrintable(written.message()));
    vector3D back;
    std::vector<double> bx, by, bz;
    const CodecStatus read = read_segy_cube(path, back, bx, by, bz);
    QVERIFY2(read, qPrintable(read.message()));
    QCOMPARE(back, cube);
    // x and y are compared exactly: values ending in .5 are held exactly with a scalar of −10.
    QCOMPARE(bx, x);
    QCOMPARE(by, y);
    QCOMPARE(bz.size(), z.size());
    for (int k = 0; k < nz; ++k)
        QVERIFY(std::fabs(bz[k] - z[k]) <= 1e-9 * z[k]);
}

void TestSegy::readerPrefersExtendedInterval()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.sgy");
    for (bool big : {false, true}) {
        Fixture f;
        f.big = big;
        // The 16-bit field says 24.691 m and the extended field 24.691224 m. Only the extended one
        // gives 12.5 + k × 24.691224 to within 1e-9, since the 16-bit one drifts by 0.000224 m per
        // level.
        f.interval = 24691;
        f.extended_interval = 24691.224;
        // A delay of 125 with a time scalar of −10 gives a first depth of 12.5.
        f.delay = 125;
        f.time_scalar = -10;
        // Revision 2 in single bytes, or as the 16-bit 0x0200 some writers use.
        for (int form = 0; form < 2; ++form) {
            f.revision_2_bytes = form == 0;
            f.revision = form == 0 ? 0 : 0x0200;
            QVERIFY(write_file(path, f.bytes()));
            vector3D c;
            std::vector<double> x, y, z;
            const CodecStatus status = read_segy_cube(path, c, x, y, z);
            QVERIFY2(status, qPrintable(status.message()));
            for (int k = 0; k < f.nz; ++k)
                QVERIFY2(std::fabs(z[k] - (12.5 + k * 24.691224)) < 1e-9,
                         qPrintable(QString::number(z[k], 'g', 17)));
        }
        // Before revision 2 the bytes 3273-3280 mean nothing: the 16-bit
        // interval holds.
        f.revision_2_bytes = false;
        // Under revision 1 the extended field is ignored, so z[2] = 12.5 + 2 × 24.691 = 61.882.
        f.revision = 0x0100;
        QVERIFY(write_file(path, f.bytes()));
        vector3D c;
        std::vector<double> x, y, z;
        QVERIFY(read_segy_cube(path, c, x, y, z));
        QVERIFY(std::fabs(z[2] - (12.5 + 2 * 24.691)) < 1e-9);
        // A revision 2 file without an extended interval uses the 16-bit one,
        // read unsigned (a step of 50 m written by older programs as 50000).
        f.revision_2_bytes = true;
        // With no extended interval, a delay of 100 and the unsigned 16-bit field 50000 give z[3]
        // = 100 + 3 × 50 = 250. Read as signed, 50000 would be a negative step.
        f.extended_interval = 0;
        f.interval = 50000;
        f.time_scalar = 0;
        f.delay = 100;
        QVERIFY(write_file(path, f.bytes()));
        QVERIFY(read_segy_cube(path, c, x, y, z));
        QCOMPARE(z[3], 250.0);
    }
}

void TestSegy::unusableExtendedIntervalIsIgnored_data()
{
    QTest::addColumn<double>("extended");
    QTest::addColumn<int>("interval");   // 16-bit field, as stored
    QTest::addColumn<double>("step");    // depth step read, metres
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Not a positive finite number, depths beyond the coordinate limit, or a
    // step the views cannot tell from none: the 16-bit field holds.
    QTest::newRow("1e300") << 1e300 << 50000 << 50.0;
    // With the fixture's five levels from 12.5, a step of 2.5e14 m puts the last depth at 12.5 + 4
    // × 2.5e14, just above the 1e15 coordinate limit.
    QTest::newRow("last depth beyond the limit") << 1e18 / 4 << 10000 << 10.0;
    // 1e-300 thousandths is a step no view can tell from zero, so 500 (0.5 m) applies.
    QTest::newRow("1e-300") << 1e-300 << 500 << 0.5;
    QTest::newRow("NaN") << nan << 10000 << 10.0;
    QTest::newRow("infinity") << inf << 10000 << 10.0;
    QTest::newRow("negative") << -24691.224 << 24691 << 24.691;
    QTest::newRow("zero") << 0.0 << 24691 << 24.691;
    // A usable one, with the last depth near the limit, is taken.
    QTest::newRow("last depth near the limit") << 2.49e17 << 10000 << 2.49e14;
}

void TestSegy::unusableExtendedIntervalIsIgnored()
{
    QFETCH(double, extended);
    QFETCH(int, interval);
    QFETCH(double, step);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.sgy");
    for (bool big : {false, true}) {
        Fixture f;
        f.big = big;
        f.revision_2_bytes = true;
        f.interval = interval;
        f.extended_interval = extended;
        f.delay = 125;
        f.time_scalar = -10;
        QVERIFY(write_file(path, f.bytes()));
        vector3D c;
        std::vector<double> x, y, z;
        const CodecStatus status = read_segy_cube(path, c, x, y, z);
        QVERIFY2(status, qPrintable(status.message()));
        QCOMPARE(z.size(), size_t(f.nz));
        // The tolerance scales with the depth, because a step of 2.49e14 m cannot be compared to
        // within an absolute 1e-9.
        for (int k = 0; k < f.nz; ++k)
            QVERIFY2(std::fabs(z[k] - (12.5 + k * step)) <= 1e-9 * std::max(1.0, std::fabs(z[k])),
                     qPrintable(QString::number(z[k], 'g', 17)));
    }
}

void TestSegy::coordinateScalar_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    QTest::addColumn<int>("scalar");
    QTest::addColumn<double>("precision");
    // Whole metres need no decimals, so the scalar is 0.
    QTest::newRow("whole metres") << 6543210.0 << 50.0 << 0 << 0.0;
    // One decimal gives a scalar of −10: 6543210.5 is stored as 65432105.
    QTest::newRow("half metres") << 6543210.5 << 25.0 << -10 << 0.0;
    QTest::newRow("millimetres") << 1234.567 << 0.125 << -1000 << 0.0;
    // 166.6667 × 10000 = 1666667 fits a 32-bit field, so four decimals are kept and the error is
    // at most half of 1e-4.
    QTest::newRow("thirds, small") << 100.0 << 100.0 / 3 << -10000 << 0.5e-4;
    // 6543243.33 × 10000 ≈ 6.5e10 and × 1000 ≈ 6.5e9 both exceed 2147483647, while × 100 =
    // 654324333 fits. The scalar is therefore −100, with an error of up to half a hundredth.
    QTest::newRow("thirds, projected") << 6543210.0 << 100.0 / 3 << -100 << 0.5e-2;
}

void TestSegy::coordinateScalar()
{
    QFETCH(double, x0);
    QFETCH(double, dx);
    QFETCH(int, scalar);
    QFETCH(double, precision);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.sgy");
    // y reuses x's first and third values, giving a 3-column, 2-row grid.
    const std::vector<double> x{x0, x0 + dx, x0 + 2 * dx}, y{x0, x0 + 2 * dx};
    QVERIFY(write_segy_cube(path, make_cube(3, 2, 2), x, y, {0, 1}));
    const QByteArray b = read_file(path);
    // The scalar is read from the first trace header.
    QCOMPARE(int(i16_at(b, 3600 + 71)), scalar);
    vector3D c;
    std::vector<double> bx, by, bz;
    QVERIFY(read_segy_cube(path, c, bx, by, bz));
    for (int j = 0; j < 3; ++j)
        QVERIFY2(std::fabs(bx[j] - x[j]) <= precision + 1e-9 * std::fabs(x[j]),
                 qPrintable(QString("%1 vs %2").arg(bx[j], 0, 'g', 17).arg(x[j], 0, 'g', 17)));
}

void TestSegy::readFormats_data()
{
    QTest::addColumn<bool>("big");
    QTest::addColumn<int>("format");
    // Format codes 1 (IBM float), 2 (32-bit integer), 3 (16-bit integer) and 5 (IEEE float), each
    // in both byte orders.
    for (bool big : {false, true})
        for (int format : {1, 2, 3, 5})
            QTest::newRow(QString("%1-endian format %2").arg(big ? "big" : "little").arg(format).toLatin1())
                << big << format;
}

void TestSegy::readFormats()
{
    QFETCH(bool, big);
    QFETCH(int, format);
    Fixture f;
    f.big = big;
    f.format = format;
    f.nz = 100;  // format 3: traces of 240 + 200 bytes
    f.delay = 250;
    // With the scalar −10, the stored 65432105 + 250j becomes 6543210.5 + 25j, and 71234560 + 125i
    // becomes 7123456.0 + 12.5i. The expected axes below say the same.
    f.scalar = -10;
    f.x = [](int, int j) { return 65432105 + 250 * j; };
    f.y = [](int i, int) { return 71234560 + 125 * i; };
    QTemporaryDir dir;
    const QString path = dir.filePath("f.sgy");
    QVERIFY(write_file(path, f.bytes()));
    // 12 traces of 240 + 100 × 2 bytes.
    if (format == 3)
        QCOMPARE(QFileInfo(path).size(), 3600 + 12 * 440);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    segy_geometry g;
    // scan_segy_geometry works from the headers of an already opened device and is checked before
    // the full read.
    QVERIFY(scan_segy_geometry(file, g));
    QCOMPARE(g.big_endian, big);
    QCOMPARE(g.sample_format, format);
    QCOMPARE(g.traces_per_line, 4);
    QCOMPARE(g.lines, 3);
    QCOMPARE(g.samples, 100);
    // 440 bytes is 240 + 100 × 2; 640 is 240 + 100 × 4.
    QCOMPARE(g.trace_bytes, qint64(format == 3 ? 440 : 640));

    vector3D cube;
    std::vector<double> x, y, z;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(cube.size(), size_t(100));
    QCOMPARE(cube[0].size(), size_t(3));
    QCOMPARE(cube[0][0].size(), size_t(4));
    for (int k = 0; k < 100; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                QCOMPARE(cube[k][i][j], float(f.value(k, i, j)));
    QCOMPARE(x, (std::vector<double>{6543210.5, 6543235.5, 6543260.5, 6543285.5}));
    QCOMPARE(y, (std::vector<double>{7123456.0, 7123468.5, 7123481.0}));
    QCOMPARE(z.front(), 250.0);
    QCOMPARE(z[1], 260.0);
    // The 10 m step puts the last of 100 levels at 250 + 99 × 10 = 1240.
    QCOMPARE(z.back(), 250.0 + 99 * 10.0);
}

void TestSegy::ibmConversion_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<float>("value");
    // An IBM single has a sign bit, a 7-bit exponent of 16 biased by 64, and a 24-bit fraction
    // below 1. In 0x41100000 the exponent is 0x41 − 64 = 1 and the fraction is 0x100000 / 2^24 =
    // 1/16, so the value is 16 × 1/16 = 1.0.
    QTest::newRow("1.0") << quint32(0x41100000) << 1.0f;
    QTest::newRow("-1.0") << quint32(0xC1100000) << -1.0f;
    QTest::newRow("zero") << quint32(0) << 0.0f;
    // A zero fraction means zero whatever the exponent says.
    QTest::newRow("zero fraction, exponent set") << quint32(0x45000000) << 0.0f;
    QTest::newRow("0.5") << quint32(0x40800000) << 0.5f;
    QTest::newRow("100") << quint32(0x42640000) << 100.0f;
    QTest::newRow("-118.625") << quint32(0xC276A000) << -118.625f;
    QTest::newRow("0.15625") << quint32(0x40280000) << 0.15625f;
    // 0x7FFFFFFF is nearly 16^63 ≈ 7.2e75, far above the largest float (about 3.4e38), so it
    // converts to infinity.
    QTest::newRow("largest IBM is infinite") << quint32(0x7FFFFFFF) << std::numeric_limits<float>::infinity();
    // This word is 16^-64 × 1/16 = 16^-65 ≈ 5.4e-79, far below the smallest subnormal float (about
    // 1.4e-45), so it becomes 0.
    QTest::newRow("smallest IBM underflows") << quint32(0x00100000) << 0.0f;
}

void TestSegy::ibmConversion()
{
    QFETCH(quint32, word);
    QFETCH(float, value);
    QCOMPARE(ibm_to_ieee(word), value);
    // The reverse direction is checked only for finite, non-zero values: two different words give
    // 0, and infinity has no IBM word of its own.
    if (std::isfinite(value) && value != 0.0f)
        QCOMPARE(ieee_to_ibm(value), word);
}

void TestSegy::ibmRoundTrip()
{
    // Floats whose significand fits IBM's 21 to 24 bits survive both ways.
    for (float v : {1.0f, 3.0f, -0.375f, 1e-20f, 6.5e20f, 123456.0f, -7.25f, 1.0f / 1024})
        QCOMPARE(ibm_to_ieee(ieee_to_ibm(v)), v);
    // Others round to the nearest IBM single.
    const float third = 1.0f / 3;
    // IBM's leading hex digit can waste up to 3 bits, which costs at most 2^-21 ≈ 4.8e-7 relative.
    // The 1e-6 bound covers that.
    QVERIFY(std::fabs(ibm_to_ieee(ieee_to_ibm(third)) - third) <= third * 1e-6f);
}

void TestSegy::lineDetection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.sgy");
    // Key at 181 constant: the inline number at 189 gives the lines.
    Fixture f;
    f.key = [](int, int) { return 0; };
    QVERIFY(write_file(path, f.bytes()));
    vector3D c;
    std::vector<double> x, y, z;
    QVERIFY(read_segy_cube(path, c, x, y, z));
    // The fixture's 12 traces still form 3 lines of 4, so the line breaks came from the inline
    // numbers.
    QCOMPARE(c[0].size(), size_t(3));
    QCOMPARE(c[0][0].size(), size_t(4));
    // Key at 181 a falling coordinate-like number per line.
    f.key = [](int, int j) { return 500000 + 25 * j; };
    f.inline_no = [](int, int) { return 0; };
    QVERIFY(write_file(path, f.bytes()));
    QVERIFY(read_segy_cube(path, c, x, y, z));
    // The right value at cube[2][2][3] shows that each trace kept its line and position.
    QCOMPARE(c[2][2][3], float(f.value(2, 2, 3)));
    // Key at 181 the CDP x of lines whose x falls: it falls along each line
    // and rises where the next line starts.
    Fixture cdp_x;
    cdp_x.x = [](int, int j) { return 1150 - 50 * j; };
    // The key equals x, falling 1150, 1100, 1050, 1000 along each line and jumping back up at the
    // next one. The read must still find 3 lines of 4.
    cdp_x.key = cdp_x.x;
    cdp_x.inline_no = [](int, int) { return 0; };
    segy_placement placement;
    QVERIFY(write_file(path, cdp_x.bytes()));
    const CodecStatus status = read_segy_cube(path, c, x, y, z, CodecProgress(), &placement);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(c[0].size(), size_t(3));
    QCOMPARE(c[0][0].size(), size_t(4));
    // After the columns are reversed, the axis rises.
    QCOMPARE(x, (std::vector<double>{1000, 1050, 1100, 1150}));
    QVERIFY(placement.columns_reversed && !placement.rows_reversed);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            QCOMPARE(c[4][i][j], float(cdp_x.value(4, i, 3 - j)));
    // A key that breaks the pattern of the lines moves no trace: the
    // coordinates place them.
    Fixture uneven;
    // Only trace (1, 2) breaks the key's pattern; x and y, which rise normally, decide where every
    // trace goes.
    uneven.key = [](int i, int j) { return i == 1 && j == 2 ? 0 : j + 1; };
    QVERIFY(write_file(path, uneven.bytes()));
    QVERIFY(read_segy_cube(path, c, x, y, z));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            QCOMPARE(c[1][i][j], float(uneven.value(1, i, j)));
}

void TestSegy::singleLineAndSingleColumn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one.sgy");
    // Keys that never fall: all traces form one line, read as one row.
    Fixture one_line;
    // The keys run 0, 1, 2, 3, 10, 11, … 23 and never fall, so all 12 traces form one line.
    one_line.key = [](int i, int j) { return i * 10 + j; };
    one_line.inline_no = [](int, int) { return 1; };
    one_line.x = [](int i, int j) { return 1000 + 50 * (i * 4 + j); };
    one_line.y = [](int, int) { return 2000; };
    QVERIFY(write_file(path, one_line.bytes()));
    vector3D c;
    std::vector<double> x, y, z;
    CodecStatus status = read_segy_cube(path, c, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(c.size(), size_t(5));
    QCOMPARE(c[0].size(), size_t(1));
    QCOMPARE(c[0][0].size(), size_t(12));
    QCOMPARE(y, std::vector<double>{2000});
    QCOMPARE(x.front(), 1000.0);
    // The last trace lies at 1000 + 50 × 11 = 1550.
    QCOMPARE(x.back(), 1550.0);
    QCOMPARE(c[3][0][9], float(one_line.value(3, 2, 1)));
    // Keys that fall at every trace: lines of one trace, one column.
    Fixture single_traces;
    // The keys run 100, 99, … 89 and fall at every trace, giving twelve lines of one trace each.
    single_traces.key = [](int i, int j) { return 100 - i * 4 - j; };
    single_traces.x = [](int, int) { return 1000; };
    single_traces.y = [](int i, int j) { return 2000 + 25 * (i * 4 + j); };
    QVERIFY(write_file(path, single_traces.bytes()));
    status = read_segy_cube(path, c, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(c[0].size(), size_t(12));
    QCOMPARE(c[0][0].size(), size_t(1));
    QCOMPARE(x, std::vector<double>{1000});
    // The last trace lies at 2000 + 25 × 11 = 2275.
    QCOMPARE(y.back(), 2275.0);
}

void TestSegy::extendedTextualHeaders()
{
    Fixture f;
    f.revision = 0x0100;
    // The two extended headers are 3200 bytes each. They lie between the binary header and the
    // first trace, and the read must step over them to find the samples.
    f.extended_headers = 2;
    QTemporaryDir dir;
    const QString path = dir.filePath("e.sgy");
    QVERIFY(write_file(path, f.bytes()));
    vector3D c;
    std::vector<double> x, y, z;
    const CodecStatus status = read_segy_cube(path, c, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(c[4][2][3], float(f.value(4, 2, 3)));
    // Extended headers are counted only from revision 1 on.
    f.revision = 0;
    f.extended_headers = 0;
    QByteArray b = f.bytes();
    // Index 3504 is 0-based, so this writes 3 into bytes 3505-3506 of a revision 0 file that holds
    // no such headers. The read still succeeds.
    b.replace(3504, 2, le16(3));
    QVERIFY(write_file(path, b));
    QVERIFY(read_segy_cube(path, c, x, y, z));
}

void TestSegy::geometryScanOnAnyDevice()
{
    Fixture f;
    f.big = true;
    f.format = 1;
    f.delay = 20;
    QByteArray bytes = f.bytes();
    // A QBuffer over the bytes shows that the scan and the header helpers need only a QIODevice,
    // not a file.
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    segy_geometry g;
    QVERIFY(scan_segy_geometry(buffer, g));
    QCOMPARE(g.traces_per_line, 4);
    QCOMPARE(g.lines, 3);
    QCOMPARE(g.samples, 5);
    // These are the fixture's defaults: x from 1000 to 1150 on 4 traces, y from 2000 to 2050 on 3
    // lines, a 10 m step, and the delay of 20 set above.
    QCOMPARE(g.x_first, 1000.0);
    QCOMPARE(g.x_last, 1150.0);
    QCOMPARE(g.y_first, 2000.0);
    QCOMPARE(g.y_last, 2050.0);
    QCOMPARE(g.z_first, 20.0);
    QCOMPARE(g.z_step, 10.0);

    segy_binary_header h;
    QVERIFY(read_segy_binary_header(buffer, h));
    QVERIFY(h.big_endian);
    QCOMPARE(h.sample_format(), 1);
    QCOMPARE(h.samples_per_trace(), 5);
    QCOMPARE(h.sample_interval(), 10000);
    segy_trace_header t;
    // Traces are 240 + 5 × 4 = 260 bytes, so the second trace starts at 3860.
    QVERIFY(buffer.seek(3600 + 260));
    QVERIFY(read_segy_trace_header(buffer, t, true));
    // The second trace has key 2 and x 1050.
    QCOMPARE(t.int32_at(181), 2);
    QCOMPARE(t.int32_at(81), 1050);
    QCOMPARE(t.int16_at(109), qint16(20));

    // Headers written back field by field come out as read.
    QByteArray copy;
    QBuffer out(&copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(write_segy_binary_header(out, h));
    QVERIFY(write_segy_trace_header(out, t));
    // The binary header is bytes 3200-3599 (0-based) and the second trace header the 240 bytes
    // from 3860. Writing both back must reproduce the big-endian bytes exactly.
    QCOMPARE(copy, bytes.mid(3200, 400) + bytes.mid(3600 + 260, 240));
}

void TestSegy::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CodecError>("error");
    Fixture f;
    const QByteArray good = f.bytes();
    // Overwrites a field at a 1-based byte position, as the helpers above do.
    auto with = [](QByteArray b, int position, const QByteArray& field) {
        b.replace(position - 1, field.size(), field);
        return b;
    };
    // 3000 bytes cannot even hold the 3600 bytes of file header.
    QTest::newRow("shorter than the file header") << good.left(3000) << CodecError::UnknownFormat;
    QTest::newRow("format 8") << with(good, 3225, le16(8)) << CodecError::Unsupported;
    QTest::newRow("format 6 big-endian") << with(good, 3225, be16(6)) << CodecError::Unsupported;
    QTest::newRow("format 4") << with(good, 3225, le16(4)) << CodecError::Unsupported;
    QTest::newRow("format 0") << with(good, 3225, le16(0)) << CodecError::Unsupported;
    QTest::newRow("no samples") << with(good, 3221, le16(0)) << CodecError::BadHeader;
    // The headers are complete but no trace follows them.
    QTest::newRow("no traces") << good.left(3600) << CodecError::BadHeader;
    // le16(-1) stores 0xFFFF, which is 65535 samples. One trace would then need 240 + 262140
    // bytes, more than the whole file.
    QTest::newRow("65535 samples in a short file") << with(good, 3221, le16(-1)) << CodecError::BadHeader;
    // Seven bytes of the last trace are missing, so the file ends inside a trace.
    QTest::newRow("last trace cut") << good.left(good.size() - 7) << CodecError::Truncated;
    // A whole 260-byte trace is missing. The 11 remaining traces are complete, but the last line
    // has only 3 of its 4.
    QTest::newRow("last line short") << good.left(good.size() - 260) << CodecError::BadHeader;
    QTest::newRow("zero sample interval") << with(good, 3217, le16(0)) << CodecError::BadHeader;
    // Sets the revision field to 0x100 and the extended header count to −1, which declares a
    // variable number of extended headers.
    QTest::newRow("variable extended headers") << with(with(good, 3501, le16(0x100)), 3505, le16(-1))
                                               << CodecError::Unsupported;
    // Revision 2 in single bytes, with 1 at 3507-3508 declaring an extra 240-byte trace header per
    // trace. The file holds none, so the traces no longer fit in it.
    QTest::newRow("revision 2 extra trace headers not in the file")
        << with(with(good, 3501, QByteArray("\x02\x00", 2)), 3507, le16(1)) << CodecError::Truncated;
}

void TestSegy::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CodecError, error);
    CodecStatus status;
    read_refused(bytes, "bad.sgy", status);
    // read_refused reports through QVERIFY, which returns only from the helper. This return stops
    // the test before comparing a code the helper never got.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(status.code(), error);
}

void TestSegy::coordinatesThatMakeNoGrid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");  // what the message says is wrong
    auto zero = [](int, int) { return 0; };
    Fixture none;
    none.x = zero;
    none.y = zero;
    none.key = zero;
    // Every coordinate field is zero, and so is the key at 181.
    QTest::newRow("no coordinates anywhere")
        << none.bytes()
        << "its traces have no coordinates: x and y are 0 in bytes 81-88, 181-188 and 73-80 of every trace header";
    Fixture one_point = none;
    one_point.x = [](int, int) { return 1000; };
    one_point.y = [](int, int) { return 2000; };
    // The default fixture's 4 × 3 traces all lie at (1000, 2000).
    QTest::newRow("every trace at one point")
        << one_point.bytes() << "all its 12 traces lie at one point: x and y (bytes 81-88, 181-188 and 73-80";
    // The key at 181-184 (1, 2, ... along each line) is the first pair that
    // varies: it makes no lattice, and no later pair does.
    Fixture key_only;
    key_only.x = zero;
    key_only.y = zero;
    QTest::newRow("only the key at 181-184 varies")
        << key_only.bytes() << "traces 1 and 5 lie at one node, x 1, y 0 (bytes 181-188 of the trace headers)";
    Fixture flat;
    flat.x = [](int, int) { return 1000; };
    // x is 1000 for every trace while y rises from line to line, so traces 1 and 2 share a node.
    QTest::newRow("x the same along a line")
        << flat.bytes() << "traces 1 and 2 lie at one node, x 1000, y 2000 (bytes 81-88 of the trace headers)";
    Fixture flat_y;
    flat_y.y = [](int, int) { return 2000; };
    QTest::newRow("y the same from line to line")
        << flat_y.bytes() << "traces 1 and 5 lie at one node, x 1000, y 2000 (bytes 81-88 of the trace headers)";
}

// A file whose traces cannot be the nodes of a grid is refused at open,
// naming the bytes the coordinates were read from and the first traces
// concerned.
void TestSegy::coordinatesThatMakeNoGrid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.sgy");
    QVERIFY(write_file(path, bytes));
    Sentinel s;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z);
    QVERIFY(!status);
    QCOMPARE(status.code(), CodecError::BadHeader);
    // The message names the file, closes its quotes, and then gives the reason.
    QVERIFY2(status.message().contains("flat.sgy\" does not hold a readable cube: "), qPrintable(status.message()));
    QVERIFY2(status.message().contains(reason), qPrintable(status.message()));
    // The Russian text also names the bytes the coordinates were read from.
    QVERIFY(status.message(Language::Russian).contains(QString::fromUtf8("байт")));
    QVERIFY(s.unchanged());
}

void TestSegy::tracesAtTheirCoordinates_data()
{
    // "own": the fixture above, its x and y where `fields` says; "own:inline9":
    // inline and crossline numbers at 9 and 21 and nothing at 181 or 189;
    // "own:extra": revision 2 with an extra trace header after every trace
    // header; "segyio": lines along x, group coordinates; "segyio:cdp",
    // "segyio:crossline", "segyio:turned270": the layouts of the script.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("big");
    QTest::addColumn<int>("format");
    QTest::addColumn<TraceSet>("traces");
    QTest::addColumn<int>("fields");       // where the positions are: 81 (group), 181 (CDP) or 73 (source)
    QTest::addColumn<QString>("refusal");  // part of the message; empty when the file is read
    QTest::addColumn<QString>("notes");    // how the read placed the traces (placement_notes)
    // Starts a row named after the case and the writer, with the writer already in its first
    // column.
    auto row = [](const QString& name, const char* writer) -> QTestData& {
        return QTest::newRow(qPrintable(name + ", " + writer)) << QString(writer);
    };
    // Each basic layout is written both by the fixture and by the segyio script.
    for (const char* writer : {"own", "segyio"}) {
        // along_x takes traces per line, lines, x0, dx, y0 and dy, as the TraceSet{4, 3, …} below
        // and f.nx = traces.P in the test show.
        row("rising", writer) << false << 5 << along_x(4, 3, 1000, 50, 5000, 25) << 81 << QString() << QString();
        row("y falls", writer) << false << 5 << along_x(4, 3, 1000, 50, 5100, -50) << 81 << QString() << "rows";
        row("x falls", writer) << false << 5 << along_x(4, 3, 1150, -50, 5000, 25) << 81 << QString() << "columns";
        row("both fall, big-endian IBM", writer)
            << true << 1 << along_x(4, 3, 1150, -50, 5100, -50) << 81 << QString() << "columns rows";
        // A single line with dy 0 still has a direction: x falls along it.
        row("one line, x falls", writer) << false << 5 << along_x(5, 1, 1200, -50, 5000, 0) << 81 << QString()
                                         << "columns";
        row("one trace per line, y falls", writer)
            << true << 5 << along_x(1, 4, 1000, 0, 5150, -50) << 81 << QString() << "rows";
    }
    // segyio's own layouts: crossline sorting, the coordinates only as CDP x
    // and y, a survey turned by 270 degrees (its lines run down y, x rises
    // from line to line).
    row("CDP coordinates only", "segyio:cdp") << false << 5 << along_x(4, 3, 1000, 50, 5000, 25) << 181 << QString()
                                              << QString();
    row("crossline sorting", "segyio:crossline")
        << false << 5 << along_x(4, 3, 1000, 50, 5000, 25) << 181 << QString() << "along_y";
    row("crossline sorting, big-endian IBM", "segyio:crossline")
        << true << 1 << along_x(5, 3, 1000.25, 4.5, 5000.25, 6.5) << 181 << QString() << "along_y";
    {
        // Each line keeps one x and runs down y, and x rises by 25 from line to line.
        TraceSet t{4, 3, {}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                t.at.push_back(QPointF(1000 + 25 * i, 5150 - 50 * j));
        row("turned by 270 degrees", "segyio:turned270") << false << 5 << t << 181 << QString() << "along_y rows";
    }

    // Shorthand for fixture rows in little-endian IEEE floats.
    auto own = [&](const char* name) -> QTestData& { return row(name, "own") << false << 5; };
    // Lines that run the other way than the first are read in their own
    // direction.
    own("serpentine, 3 lines") << serpentine(along_x(5, 3, 1000, 50, 5000, 50)) << 81 << QString() << "serpentine";
    own("serpentine, 4 lines") << serpentine(along_x(5, 4, 1000, 50, 5000, 50)) << 81 << QString() << "serpentine";
    own("serpentine, 5 lines, x falls on the first, y falls")
        << serpentine(along_x(4, 5, 1150, -50, 5200, -50)) << 81 << QString() << "columns rows serpentine";
    own("serpentine, CDP x at 181") << serpentine(along_x(8, 5, 1000, 25, 5000, 12.5)) << 181 << QString()
                                    << "serpentine";
    // Lines along y: rows and columns exchanged.
    own("lines along y") << along_y(4, 3, 1000, 50, 5000, 25) << 81 << QString() << "along_y";
    own("lines along y, both fall") << along_y(4, 3, 1100, -50, 5075, -25) << 81 << QString()
                                    << "along_y columns rows";
    own("lines along y, serpentine, 4 lines") << serpentine(along_y(3, 4, 1000, 50, 5000, 25)) << 81 << QString()
                                              << "along_y serpentine";
    own("lines along y, serpentine, 3 lines, x falls")
        << serpentine(along_y(5, 3, 1100, -50, 5000, 25)) << 81 << QString() << "along_y columns serpentine";
    own("one line along y") << along_y(4, 1, 1000, 0, 5000, 25) << 81 << QString() << QString();
    // The order of the traces does not matter, only their coordinates.
    {
        TraceSet t = along_x(5, 3, 1000, 50, 5000, 50);
        std::swap(t(1, 2), t(1, 3));
        own("two traces swapped inside line 2") << t << 81 << QString() << QString();
    }
    {
        TraceSet t = along_x(4, 3, 1000, 50, 5000, 25);
        for (int i = 0; i < 3; ++i) {
            // In every line x runs 1000, 1100, 1050, 1150, out of order.
            t(i, 1).rx() = 1100;
            t(i, 2).rx() = 1050;
        }
        own("x turns back along every line") << t << 81 << QString() << QString();
    }
    // Positions in other fields: the first pair of 81-88, 181-188 and 73-80
    // that varies (181-184 holding a trace number makes no lattice and is
    // passed over).
    own("coordinates only in 181-188, x rises") << along_x(4, 3, 1000, 50, 5000, 25) << 181 << QString() << QString();
    own("coordinates only in 181-188, x falls") << along_x(4, 3, 1150, -50, 5000, 25) << 181 << QString()
                                                << "columns";
    own("coordinates only in 73-80, x falls") << along_x(4, 3, 1150, -50, 5000, 25) << 73 << QString() << "columns";
    // The x0 of 1358.5 has a fraction, so the fixture stores coordinates × 100 with a scalar of
    // −100.
    row("inline at 9, crossline at 21, nothing at 181 or 189", "own:inline9")
        << false << 5 << along_x(4, 3, 1358.5, 12.5, 5000, 25) << 81 << QString() << QString();
    // Big-endian IBM samples, with one extra 240-byte header after every trace header that the
    // read must step over.
    row("revision 2, an extra trace header per trace", "own:extra")
        << true << 1 << along_x(4, 3, 1000, 50, 5000, 25) << 81 << QString() << QString();
    // Integer coordinates truncated from real ones: up to a unit off their
    // nodes, which are spread evenly between the corners.
    own("integer coordinates at 6.25 m") << truncated(along_x(6, 4, 1354.5, 6.25, 5002.75, 6.25)) << 81 << QString()
                                         << QString();
    own("integer coordinates at 3.125 m, lines along y")
        << truncated(along_y(7, 5, 1354.5, 3.125, 5001.9, 3.125)) << 81 << QString() << "along_y";

    // Traces that do not fill a lattice refuse the file, naming the first
    // trace (or node) concerned and why.
    {
        TraceSet t = along_x(4, 3, 83358, 50, 1000000, 25);
        // A trace at (0, 0) counts as having no coordinates.
        t(0, 0) = QPointF(0, 0);
        own("dead first trace") << t << 81 << "trace 1 has no coordinates" << QString();
        t = along_x(4, 3, 83358, 50, 1000000, 25);
        t(2, 3) = QPointF(0, 0);
        own("dead last trace") << t << 81 << "trace 12 has no coordinates" << QString();
    }
    {
        TraceSet t = along_x(5, 3, 1000, 50, 5000, 50);
        t(1, 2).rx() += 20;
        own("a trace 20 m off its node")
            << t << 81
            << "its traces do not lie on the nodes of a grid: trace 8 lies at x 1120, y 5050 (bytes 81-88 of the "
               "trace headers), off every node of the grid the traces make (the nearest lies at x 1100, y 5050)"
            << QString();
    }
    {
        TraceSet t = along_y(4, 3, 1000, 50, 5000, 25);
        // Trace 12 is 7 m off in x, beyond a tenth of the 50 m step. The 2 m off in y of another
        // trace stays inside the 2.5 m tenth of 25 m.
        t(2, 3).rx() += 7;
        t(1, 2).ry() -= 2;  // within a tenth of a step
        own("lines along y, one trace 7 m off in x") << t << 81 << "trace 12 lies at x 1107, y 5075" << QString();
    }
    {
        TraceSet t = along_x(5, 3, 1000, 50, 5000, 50);
        for (int j = 0; j < 5; ++j)
            t(1, j).rx() += 100;
        own("line 2 shifted by 100 m")
            << t << 81
            << "its traces do not fill a grid: no trace lies at the node x 1250, y 5000 (column 6, row 1 of the 7 x 3 "
               "nodes the traces span; 15 traces, bytes 81-88 of the trace headers)"
            << QString();
    }
    {
        TraceSet t = along_x(5, 4, 1000, 50, 5000, 50);
        for (int j = 0; j < 5; ++j)
            t(2, j).ry() = 5050;
        own("y 5000, 5050, 5050, 5150")
            << t << 81 << "traces 6 and 11 lie at one node, x 1000, y 5050 (bytes 81-88 of the trace headers)"
            << QString();
    }
    {
        TraceSet t = along_x(5, 3, 1000, 50, 5000, 50);
        t(0, 2).rx() = 1050;
        own("x repeated inside line 1") << t << 81 << "traces 2 and 3 lie at one node, x 1050, y 5000" << QString();
    }
    {
        TraceSet t = along_x(4, 3, 1000, 50, 5000, 25);
        // The stray trace stretches the span to x 1000-2000 at 50 (21 columns) and y 5000-6000 at
        // 25 (41 rows). Row 1 then lacks a trace at x 1200.
        t(1, 1) = QPointF(2000, 6000);
        own("a trace far beyond the others")
            << t << 81 << "no trace lies at the node x 1200, y 5000 (column 5, row 1 of the 21 x 41 nodes" << QString();
    }
}

// Whichever way the lines and the traces in them run in the file, every
// trace of a file read fills one cell of the cube, whose node lies within a
// tenth of a step plus a unit of its stored coordinates and whose samples
// are its own; or the file is refused with the reason and the outputs stay
// as they were. A save writes the same cells at the same coordinates in
// increasing order, lines along x.
void TestSegy::tracesAtTheirCoordinates()
{
    QFETCH(QString, writer);
    QFETCH(bool, big);
    QFETCH(int, format);
    QFETCH(TraceSet, traces);
    QFETCH(int, fields);
    QFETCH(QString, refusal);
    QFETCH(QString, notes);
    const int nz = 3;
    QTemporaryDir dir;
    const QString path = dir.filePath("placed.sgy");
    if (writer.startsWith("segyio")) {
        const QString python = python_with_segyio();
        if (python.isEmpty())
            QSKIP("python3-segyio is not installed");
        // A plain "segyio" row uses the script's "group" layout; otherwise the text after the
        // colon names the layout.
        const QString layout = writer.contains(':') ? writer.section(':', 1) : QStringLiteral("group");
        // The script's grid: trace (i, j) at (x0 + j dx, y0 + i dy), or
        // turned, at (x0 + i dy, y0 - j dx).
        const QPointF o = traces(0, 0);
        // For the turned row, dx = 5150 − 5100 = 50 and dy = 1025 − 1000 = 25.
        double dx = 0, dy = 0;
        if (layout == "turned270") {
            dx = traces.P > 1 ? o.y() - traces(0, 1).y() : 0;
            dy = traces.N > 1 ? traces(1, 0).x() - o.x() : 0;
        } else {
            dx = traces.P > 1 ? traces(0, 1).x() - o.x() : 0;
            dy = traces.N > 1 ? traces(1, 0).y() - o.y() : 0;
        }
        // The scalar is −100 only when the first trace's coordinates have a fraction, as with
        // 1000.25.
        const QString scalar = o.x() != std::floor(o.x()) || o.y() != std::floor(o.y()) ? "-100" : "0";
        QString log;
        QVERIFY2(run(python, {segyio_script(), "write", path, big ? "big" : "little", QString::number(format),
                              QString::number(traces.P), QString::number(traces.N), QString::number(nz), "10000", "0",
                              scalar, QString::number(o.x(), 'g', 17), QString::number(dx, 'g', 17),
                              QString::number(o.y(), 'g', 17), QString::number(dy, 'g', 17), "1000", "5000", layout},
                     nullptr, &log),
                 qPrintable(log));
    } else {
        Fixture f;
        f.big = big;
        f.format = format;
        f.nx = traces.P;
        f.ny = traces.N;
        f.nz = nz;
        // Whole-number coordinates are rounded to integers and stored unscaled.
        auto px = [traces](int i, int j) { return qint32(qRound(traces.at[i * traces.P + j].x())); };
        auto py = [traces](int i, int j) { return qint32(qRound(traces.at[i * traces.P + j].y())); };
        auto zero = [](int, int) { return 0; };
        bool scaled = false;
        // One coordinate with a fraction switches the whole file to scaled storage.
        for (const QPointF& p : traces.at)
            scaled = scaled || p.x() != std::floor(p.x()) || p.y() != std::floor(p.y());
        std::function<qint32(int, int)> sx = px, sy = py;
        if (scaled) {
            f.scalar = -100;
            // Coordinates are stored × 100: 1000.25 becomes 100025, which matches the scalar of
            // −100.
            sx = [traces](int i, int j) { return qint32(std::lround(traces.at[i * traces.P + j].x() * 100)); };
            sy = [traces](int i, int j) { return qint32(std::lround(traces.at[i * traces.P + j].y() * 100)); };
        }
        // For the 181 rows, x goes into the key field as CDP x and y into the CDP y field. The
        // inline numbers are zeroed, so only the coordinates say where the lines are.
        if (fields == 181) {
            f.key = sx;  // CDP x
            f.cdp_y = sy;
            f.inline_no = zero;
        } else if (fields == 73) {
            f.source_x = sx;
            f.source_y = sy;
        }
        // The group pair is written only for the 81 rows. Otherwise it is zero, so the read must
        // pass over a pair that never varies.
        f.x = fields == 81 ? sx : zero;
        f.y = fields == 81 ? sy : zero;
        // 181 and 189 are cleared, and the line and trace numbers go to 9 and 21 instead.
        if (writer == "own:inline9") {
            f.key = zero;
            f.inline_no = zero;
            f.more = [](int i, int j) { return QList<QPair<int, qint32>>{{9, i + 1}, {21, j + 1}}; };
        } else if (writer == "own:extra") {
            f.revision_2_bytes = true;
            f.extra_trace_headers = 1;
        }
        // Each trace's samples are derived from its coordinates, so after any reordering the check
        // can tell whether it landed in its own cell.
        f.value = [traces](int k, int i, int j) {
            const QPointF p = traces.at[i * traces.P + j];
            return placed_value(p.x(), p.y(), k);
        };
        QVERIFY(write_file(path, f.bytes()));
    }

    if (!refusal.isEmpty()) {
        Sentinel s;
        segy_placement placement;
        const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), &placement);
        QVERIFY(!status);
        QCOMPARE(status.code(), CodecError::BadHeader);
        QVERIFY2(status.message().contains("placed.sgy\" does not hold a readable cube: "), qPrintable(status.message()));
        QVERIFY2(status.message().contains(refusal), qPrintable(status.message()));
        QVERIFY(status.message(Language::Russian).contains(QString::fromUtf8("не содержит читаемого куба")));
        QVERIFY(s.unchanged());
        return;
    }

    vector3D cube;
    std::vector<double> x, y, z;
    segy_placement placement;
    // −1 cannot come from a read, so the later check that rotation is 0 shows the read set it.
    placement.rotation = -1;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z, CodecProgress(), &placement);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(int(cube.size()), nz);
    QCOMPARE(cube[0].size(), y.size());
    QCOMPARE(cube[0][0].size(), x.size());
    // Distinct, sorted axes whose product equals the number of traces, together with the per-cell
    // count below, mean that each cell holds exactly one trace.
    QCOMPARE(x.size() * y.size(), size_t(traces.at.size()));
    QVERIFY(std::is_sorted(x.begin(), x.end()) && std::adjacent_find(x.begin(), x.end()) == x.end());
    QVERIFY(std::is_sorted(y.begin(), y.end()) && std::adjacent_find(y.begin(), y.end()) == y.end());
    // Every trace in its own cell, at its coordinates.
    const double x_step = x.size() > 1 ? x[1] - x[0] : 0, y_step = y.size() > 1 ? y[1] - y[0] : 0;
    std::vector<std::vector<int>> taken(y.size(), std::vector<int>(x.size(), 0));
    for (const QPointF& p : traces.at) {
        // A linear search for the closest node; on a tie the lower index wins.
        auto nearest = [](const std::vector<double>& v, double value) {
            size_t best = 0;
            for (size_t k = 1; k < v.size(); ++k)
                if (std::fabs(v[k] - value) < std::fabs(v[best] - value))
                    best = k;
            return best;
        };
        const size_t j = nearest(x, p.x()), i = nearest(y, p.y());
        // The allowance is a tenth of a step plus one unit: for the 6.25 m rows that is 1.625.
        QVERIFY2(std::fabs(x[j] - p.x()) <= 0.1 * x_step + 1 && std::fabs(y[i] - p.y()) <= 0.1 * y_step + 1,
                 qPrintable(QString("trace at %1, %2; node %3, %4").arg(p.x()).arg(p.y()).arg(x[j]).arg(y[i])));
        // The post-increment makes a second trace arriving in an occupied cell fail the
        // comparison.
        QCOMPARE(taken[i][j]++, 0);
        for (int k = 0; k < nz; ++k)
            QCOMPARE(cube[k][i][j], float(placed_value(p.x(), p.y(), k)));
    }
    // Coordinates that are exact come back exactly.
    std::vector<double> xs, ys;
    for (const QPointF& p : traces.at) {
        xs.push_back(p.x());
        ys.push_back(p.y());
    }
    for (std::vector<double>* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    // Exactness is demanded only when the distinct coordinates are evenly spaced. The truncated
    // rows are not, and are held only to the tolerance above.
    if (xs == even_nodes(xs.front(), xs.back(), int(xs.size())))
        QCOMPARE(x, xs);
    if (ys == even_nodes(ys.front(), ys.back(), int(ys.size())))
        QCOMPARE(y, ys);
    QCOMPARE(placement_notes(placement), notes);
    QCOMPARE(placement.rotation, 0.0);
    // The explanatory text is empty exactly when the read changed nothing about the order.
    QCOMPARE(segy_reversal_text(placement, Language::English).isEmpty(), notes.isEmpty());
    QCOMPARE(segy_reversal_text(placement, Language::Russian).isEmpty(), notes.isEmpty());
    QCOMPARE(segy_reversal_text(placement, Language::English).contains("exchanged"), placement.lines_along_y);
    QCOMPARE(segy_reversal_text(placement, Language::English).contains("serpentine"), placement.serpentine);
    // The rotation is 0, so there is no turn note.
    QVERIFY(segy_turn_note(placement, Language::English).isEmpty());

    const QString saved = dir.filePath("saved.sgy");
    QVERIFY(write_segy_cube(saved, cube, x, y, z));
    vector3D back;
    std::vector<double> bx, by, bz;
    segy_placement again;
    QVERIFY(read_segy_cube(saved, back, bx, by, bz, CodecProgress(), &again));
    QCOMPARE(back, cube);
    // Nodes the writer's four decimals hold exactly come back exactly.
    QCOMPARE(bx.size(), x.size());
    QCOMPARE(by.size(), y.size());
    for (size_t j = 0; j < x.size(); ++j)
        QVERIFY2(std::fabs(bx[j] - x[j]) <= 5e-5 + 1e-12 * std::fabs(x[j]), qPrintable(QString::number(bx[j], 'g', 17)));
    for (size_t i = 0; i < y.size(); ++i)
        QVERIFY2(std::fabs(by[i] - y[i]) <= 5e-5 + 1e-12 * std::fabs(y[i]), qPrintable(QString::number(by[i], 'g', 17)));
    // The writer saves lines along x in rising order, so re-reading needs no reversal.
    QCOMPARE(placement_notes(again), QString());
}

void TestSegy::countsAgreeInNumber_data()
{
    QTest::addColumn<int>("headers");  // extended textual headers declared (3505-3506), none present
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // The Russian noun follows the count's last digits: 1 and 21 take the singular, 2 the genitive
    // singular, and 5 and 12 (a teen) the genitive plural. The English rows check "header" against
    // "headers".
    QTest::newRow("1") << 1 << "does not hold the 1 extended textual header its binary header declares"
                       << QString::fromUtf8("1 расширенный текстовый заголовок");
    QTest::newRow("2") << 2 << "does not hold the 2 extended textual headers its binary header declares"
                       << QString::fromUtf8("2 расширенных текстовых заголовка");
    QTest::newRow("5") << 5 << "does not hold the 5 extended textual headers" << QString::fromUtf8("5 расширенных текстовых заголовков");
    QTest::newRow("12") << 12 << "the 12 extended textual headers" << QString::fromUtf8("12 расширенных текстовых заголовков");
    QTest::newRow("21") << 21 << "the 21 extended textual headers" << QString::fromUtf8("21 расширенный текстовый заголовок");
}

// A file that declares extended textual headers its traces do not fit
// after is refused with the headers as the reason; the counts agree with
// their words in both languages.
void TestSegy::countsAgreeInNumber()
{
    QFETCH(int, headers);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    Fixture f;
    f.revision = 0x0100;
    QByteArray b = f.bytes();
    // Index 3504 is 0-based, which is bytes 3505-3506. For example, 12 declared headers are 38400
    // bytes the file does not have.
    b.replace(3504, 2, le16(qint16(headers)));
    QTemporaryDir dir;
    const QString path = dir.filePath("headers.sgy");
    QVERIFY(write_file(path, b));
    Sentinel s;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z);
    QCOMPARE(status.code(), CodecError::Truncated);
    QVERIFY2(status.message().contains(english), qPrintable(status.message()));
    QVERIFY2(status.message().contains("(bytes 3505-3506)"), qPrintable(status.message()));
    QVERIFY2(status.message(Language::Russian).contains(russian), qPrintable(status.message(Language::Russian)));
    QVERIFY(s.unchanged());
}

void TestSegy::cubeBeyondMemoryIsRefusedBeforeReading_data()
{
    QTest::addColumn<bool>("asked");  // the caller weighs the need (and says no); otherwise the reader refuses
    QTest::newRow("beyond all memory") << false;
    QTest::newRow("the caller says no") << true;
}

// The size of a file tells its cube's cells: a cube beyond the memory is
// refused, or put to the caller, before any trace is read. The file here
// holds 40000 traces of 2000 samples (a cube of 320 MB) and no data (it is
// sparse); the machine is made to have 64 MB in all.
void TestSegy::cubeBeyondMemoryIsRefusedBeforeReading()
{
    QFETCH(bool, asked);
    const qint64 traces = 40000, samples = 2000;
    Fixture f;
    f.nx = 1;
    f.ny = 1;
    f.nz = int(samples);
    QTemporaryDir dir;
    const QString path = dir.filePath("sparse.sgy");
    QVERIFY(write_file(path, f.bytes()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // 3600 + 40000 × (240 + 8000) = 329603600 bytes. resize extends the file with zeros
        // without writing them.
        QVERIFY(file.resize(3600 + traces * (240 + 4 * samples)));
    }
    SystemMemory small;
    // 64 << 20 = 67108864 bytes, which is the 0.0625 GB (in units of 2^30) in the expected
    // message.
    small.total_bytes = small.available_bytes = small.ceiling_bytes = 64 << 20;
    const MemoryFigures previous = set_memory_figures([small] { return small; });
    // The destructor puts the previous figures back on every exit, including an early return from
    // a failing QVERIFY, so later tests see the real memory.
    struct Restore {
        MemoryFigures figures;
        ~Restore() { set_memory_figures(figures); }
    } restore{previous};

    Sentinel s;
    int progress_calls = 0;
    double need = 0;
    const CodecProgress progress = [&](int) {
        ++progress_calls;
        return true;
    };
    // A default-constructed check leaves the decision to the reader; the "asked" row instead
    // records the bytes and declines.
    CodecMemoryCheck check;
    if (asked)
        check = [&need](double bytes) {
            need = bytes;
            return false;
        };
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, progress, nullptr, check);
    QVERIFY(!status);
    // No progress call means the refusal came before any trace was read.
    QCOMPARE(progress_calls, 0);
    QVERIFY(s.unchanged());
    if (asked) {
        QCOMPARE(status.code(), CodecError::Cancelled);
        // The cells alone take 40000 × 2000 × 4 = 320000000 bytes. The estimate must be at least
        // that and less than 1% above it.
        QVERIFY2(need >= double(traces * samples * 4) && need < 1.01 * double(traces * samples * 4),
                 qPrintable(QString::number(need)));
    } else {
        // A sound file beyond the memory, named as such: never as a file
        // without a readable cube.
        QCOMPARE(status.code(), CodecError::OutOfMemory);
        // 320000000 / 2^30 ≈ 0.298 GB, set against the 0.0625 GB made to look like the whole
        // machine.
        QVERIFY2(status.message().contains("Not enough memory to read file \"" + QDir::toNativeSeparators(path)
                                           + "\": its 40000 traces of 2000 samples need 0.298 GB, more than all the "
                                           "memory of this computer (0.0625 GB)"),
                 qPrintable(status.message()));
        QVERIFY2(status.message(Language::Russian).contains(QString::fromUtf8("(40000, по 2000 отсчётов)")), qPrintable(status.message(Language::Russian)));
    }
}

void TestSegy::nonFiniteSamplesAreRead_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("big");
    QTest::newRow("IEEE little-endian") << 5 << false;
    QTest::newRow("IEEE big-endian") << 5 << true;
}

// NaN and infinite samples are read as they are; the command counts them.
void TestSegy::nonFiniteSamplesAreRead()
{
    QFETCH(int, format);
    QFETCH(bool, big);
    Fixture f;
    f.format = format;
    f.big = big;
    // Keeps the fixture's own values for every other cell.
    const auto plain = f.value;
    f.value = [plain](int k, int i, int j) {
        if (k == 1 && i == 2 && j == 3)
            return std::numeric_limits<double>::quiet_NaN();
        if (k == 4 && i == 0 && j == 1)
            return -std::numeric_limits<double>::infinity();
        return plain(k, i, j);
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("nan.sgy");
    QVERIFY(write_file(path, f.bytes()));
    vector3D cube;
    std::vector<double> x, y, z;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    // A NaN never compares equal, even to itself, so isnan is used instead of QCOMPARE.
    QVERIFY(std::isnan(cube[1][2][3]));
    QCOMPARE(cube[4][0][1], -std::numeric_limits<float>::infinity());
    QCOMPARE(cube[0][0][0], float(plain(0, 0, 0)));
    const NonFiniteCells cells = non_finite_cells(cube);
    // The NaN at level 1 and the infinity at level 4 make two cells; level 1 is where the NaN
    // lies.
    QCOMPARE(cells.count, 2LL);
    QCOMPARE(cells.level, 1);
}

void TestSegy::writerRefuses_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("dz");
    QTest::addColumn<double>("x0");
    // No cells at all; the z axis is empty too.
    QTest::newRow("empty") << 0 << 0 << 0 << 0.0 << 10.0 << 0.0;
    QTest::newRow("depth decreasing") << 3 << 3 << 3 << 0.0 << -10.0 << 0.0;
    // A step of 0 gives equal depths.
    QTest::newRow("equal depths") << 3 << 3 << 3 << 0.0 << 0.0 << 0.0;
    // 4e8 is beyond what a 16-bit delay can hold with a scalar of up to 10000 (32767 × 10000 ≈
    // 3.3e8).
    QTest::newRow("first depth beyond the delay") << 3 << 3 << 3 << 4e8 << 10.0 << 0.0;
    // x from 3e9 exceeds the signed 32-bit maximum, 2147483647.
    QTest::newRow("coordinates too large") << 3 << 3 << 3 << 0.0 << 10.0 << 3e9;
}

void TestSegy::writerRefuses()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(double, z0);
    QFETCH(double, dz);
    QFETCH(double, x0);
    const vector3D cube = nz > 0 ? make_cube(nx, ny, nz) : vector3D();
    std::vector<double> x(nx), y(ny), z(nz);
    for (int j = 0; j < nx; ++j)
        x[j] = x0 + j;
    for (int i = 0; i < ny; ++i)
        y[i] = i;
    for (int k = 0; k < nz; ++k)
        z[k] = z0 + k * dz;
    QTemporaryDir dir;
    const CodecStatus status = write_segy_cube(dir.filePath("w.sgy"), cube, x, y, z);
    QCOMPARE(status.code(), CodecError::BadGrid);
    QVERIFY(!status.message().isEmpty());
    // Neither the file nor anything else is left in the directory.
    QVERIFY(files_in(dir.path()).isEmpty());
}

void TestSegy::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.sgy");
    QVERIFY(write_file(path, "precious"));
    const vector3D cube = make_cube(3, 4, 2);
    // The progress callback returns false from 50% on, which stops the write partway through.
    const CodecStatus stopped =
        write_segy_cube(path, cube, {0, 1, 2}, {0, 1, 2, 3}, {0, 10}, [](int p) { return p < 50; });
    QCOMPARE(stopped.code(), CodecError::Cancelled);
    // The eight bytes that were there before are still there.
    QCOMPARE(read_file(path), QByteArray("precious"));
    // Decreasing depths are refused before anything is written.
    QVERIFY(!write_segy_cube(path, cube, {0, 1, 2}, {0, 1, 2, 3}, {10, 0}));
    QCOMPARE(read_file(path), QByteArray("precious"));
    // No temporary or partial file is left beside the old one.
    QCOMPARE(files_in(dir.path()), QStringList{"keep.sgy"});
    // A stopped read leaves the outputs alone.
    QVERIFY(write_segy_cube(path, cube, {0, 1, 2}, {0, 1, 2, 3}, {0, 10}));
    Sentinel s;
    // The read is stopped the same way, at 50%.
    QCOMPARE(read_segy_cube(path, s.cube, s.x, s.y, s.z, [](int p) { return p < 50; }).code(), CodecError::Cancelled);
    QVERIFY(s.unchanged());
}

// ---- segyio -------------------------------------------------------------------

void TestSegy::segyioReadsOurFiles_data()
{
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("dz");
    for (double z0 : {0.0, 12.5})
        for (double dz : {0.5, 24.691224, 32.768, 50.0, 65.535, 100.02, 250.0})
            QTest::newRow(QString("dz %1 from %2").arg(dz).arg(z0).toLatin1()) << z0 << dz;
}

void TestSegy::segyioReadsOurFiles()
{
    QFETCH(double, z0);
    QFETCH(double, dz);
    const QString python = python_with_segyio();
    if (python.isEmpty())
        QSKIP("python3-segyio is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.sgy");
    const int nx = 5, ny = 4, nz = 6;
    const vector3D cube = make_cube(nx, ny, nz);
    const std::vector<double> x = nodes(6543210.5, 25.5, nx), y = nodes(7123456.25, 12.5, ny), z = nodes(z0, dz, nz);
    QVERIFY(write_segy_cube(path, cube, x, y, z));

    QString out, log;
    // The "read" command prints JSON on standard output; the samples it read are checked through
    // path + ".ref" below.
    QVERIFY2(run(python, {segyio_script(), "read", path}, &out, &log), qPrintable(log));
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    QCOMPARE(o["binary_format"].toInt(), 5);
    QCOMPARE(o["binary_samples"].toInt(), nz);
    QCOMPARE(o["tracecount"].toInt(), nx * ny);
    QCOMPARE(o["ilines"].toArray().size(), ny);
    QCOMPARE(o["xlines"].toArray().size(), nx);
    QCOMPARE(o["samples"].toArray().size(), nz);
    // Every trace at its node as group and as CDP coordinates, with its
    // inline (row) and crossline (column) number.
    const QJsonArray tx = o["x"].toArray(), ty = o["y"].toArray(), cx = o["cdp_x"].toArray(),
                     cy = o["cdp_y"].toArray(), il = o["inline"].toArray(), xl = o["crossline"].toArray();
    for (int t = 0; t < nx * ny; ++t) {
        // Trace t is row t / nx, column t % nx: with nx 5, trace 7 is row 1, column 2.
        QCOMPARE(tx[t].toDouble(), x[t % nx]);
        QCOMPARE(ty[t].toDouble(), y[t / nx]);
        QCOMPARE(cx[t].toDouble(), x[t % nx]);
        QCOMPARE(cy[t].toDouble(), y[t / nx]);
        QCOMPARE(il[t].toInt(), t / nx + 1);
        QCOMPARE(xl[t].toInt(), t % nx + 1);
    }

    // Sample positions as a SEG-Y reader finds them: the first depth is the
    // delay with the time scalar applied (both as segyio reads them); the
    // step the revision 2 extended interval.
    QCOMPARE(o["revision_major"].toInt(), 2);
    const double first = o["first_depth"].toDouble();
    const double step = o["extended_interval"].toDouble() / 1000.0;
    // The delay with its scalar, as segyio reads them, must give z0 exactly.
    QCOMPARE(first, z0);
    for (int k = 0; k < nz; ++k)
        QVERIFY2(std::fabs(first + k * step - z[k]) <= 1e-9 * std::max(1.0, z[k]),
                 qPrintable(QString("%1: %2").arg(k).arg(first + k * step, 0, 'g', 17)));
    // The 16-bit interval, unsigned as the standard defines it: thousandths
    // of a metre up to 65.535 m (50 m is 50000), whole metres above. The
    // trace headers agree with the binary header (so segyio does not fall
    // back to a default). Where the step fits in thousandths of a metre, the
    // samples an unsigned reader finds through segyio step by it: a 50 m cube
    // reads 0, 50, 100 ... or 12.5, 62.5, ...
    const int interval = o["binary_interval"].toInt() & 0xffff;
    QCOMPARE(o["trace_interval"].toInt() & 0xffff, interval);
    const QJsonArray samples = o["unsigned_samples"].toArray();
    QCOMPARE(samples.size(), nz);
    if (dz <= 65.535) {
        // The added 1e-6 keeps the floor at 65535 should 65.535 × 1000 come out just below it in
        // doubles. 24.691224 gives 24691.
        QCOMPARE(interval, int(std::floor(dz * 1000 + 1e-6)));
        for (int k = 0; k < nz; ++k)
            QVERIFY2(std::fabs(samples[k].toDouble() - (z0 + k * interval / 1000.0)) < 1e-9,
                     qPrintable(QString("%1: %2").arg(k).arg(samples[k].toDouble(), 0, 'g', 17)));
        // 500 and 50000 hold 0.5 m and 50 m exactly, so these samples match the depths to the bit.
        if (dz == 0.5 || dz == 50.0)
            for (int k = 0; k < nz; ++k)
                QCOMPARE(samples[k].toDouble(), z[k]);
    } else {
        // Above 65.535 m the field holds whole metres: 100.02 becomes 100 and 250 stays 250.
        QCOMPARE(interval, int(std::floor(dz + 1e-9)));
    }
    // segyio's own positions step by the field as it takes it: unsigned, or
    // (segyio 1.8) signed, which no 16-bit value can serve above 32.767 m.
    const QJsonArray own = o["samples"].toArray();
    const double own_step = own[1].toDouble() - own[0].toDouble();
    // Read as signed, 50000 is −15536, a step of −15.536 m. Either reading is accepted.
    QVERIFY2(std::fabs(own_step - interval / 1000.0) < 1e-9 || std::fabs(own_step - qint16(interval) / 1000.0) < 1e-9,
             qPrintable(QString::number(own_step, 'g', 17)));

    const QByteArray ref = read_file(path + ".ref");
    QCOMPARE(ref.size(), nx * ny * nz * 4);
    for (int t = 0; t < nx * ny; ++t)
        for (int k = 0; k < nz; ++k)
            QCOMPARE(float_at_le(ref, (t * nz + k) * 4), cube[k][t / nx][t % nx]);
}

void TestSegy::weReadSegyioFiles_data()
{
    QTest::addColumn<QString>("endian");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("interval");  // 16-bit sample interval segyio writes
    for (const char* endian : {"big", "little"})
        for (int format : {1, 5})
            for (int interval : {10000, 50000})
                QTest::newRow(QString("%1-endian format %2, interval %3").arg(endian).arg(format).arg(interval).toLatin1())
                    << endian << format << interval;
}

void TestSegy::weReadSegyioFiles()
{
    QFETCH(QString, endian);
    QFETCH(int, format);
    QFETCH(int, interval);
    const QString python = python_with_segyio();
    if (python.isEmpty())
        QSKIP("python3-segyio is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("theirs.sgy");
    const int nx = 6, ny = 4, nz = 9;
    QString log;
    // After the sizes come the 16-bit interval, 100 (the first depth, as the check on z shows), a
    // coordinate scalar of −100, and then x0, dx, y0 and dy.
    QVERIFY2(run(python, {segyio_script(), "write", path, endian, QString::number(format), QString::number(nx),
                          QString::number(ny), QString::number(nz), QString::number(interval), "100", "-100", "6543210.5", "25.25",
                          "7123456.25", "12.5"},
                 nullptr, &log),
             qPrintable(log));
    vector3D cube;
    std::vector<double> x, y, z;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(cube.size(), size_t(nz));
    QCOMPARE(cube[0].size(), size_t(ny));
    QCOMPARE(cube[0][0].size(), size_t(nx));
    const QByteArray ref = read_file(path + ".ref");  // what segyio itself reads
    QCOMPARE(ref.size(), nx * ny * nz * 4);
    for (int t = 0; t < nx * ny; ++t)
        for (int k = 0; k < nz; ++k)
            QCOMPARE(cube[k][t / nx][t % nx], float_at_le(ref, (t * nz + k) * 4));
    for (int j = 0; j < nx; ++j)
        QCOMPARE(x[j], 6543210.5 + 25.25 * j);
    for (int i = 0; i < ny; ++i)
        QCOMPARE(y[i], 7123456.25 + 12.5 * i);
    // The interval taken unsigned, as the standard defines it: 50000 is 50 m.
    for (int k = 0; k < nz; ++k)
        QCOMPARE(z[k], 100.0 + interval / 1000.0 * k);
}

void TestSegy::fileChangesWhileRead_data()
{
    QTest::addColumn<QString>("change");  // done at the first progress call
    QTest::addColumn<QString>("message");  // empty: the cube as it was when the read began
    QTest::newRow("cut to its file header") << "header" << "the file ended before its last trace";
    QTest::newRow("its last trace cut off") << "last" << "the file ended before its last trace";
    QTest::newRow("a trace added") << "grow" << QString();
    QTest::newRow("rewritten with other coordinates")
        << "moved" << "it changed while it was read (trace 1 no longer holds the coordinates it had)";
}

// Another program changes the file while it is read (after the headers, at
// the first progress call): the read ends with a message and the outputs
// as they were, or gives the whole cube it began with.
void TestSegy::fileChangesWhileRead()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("changing.sgy");
    const vector3D cube = make_cube(6, 5, 4);
    const std::vector<double> x = nodes(1000, 50, 6), y = nodes(5000, 25, 5), z = nodes(0, 10, 4);
    QVERIFY(write_segy_cube(path, cube, x, y, z));
    const QByteArray original = read_file(path);
    // Each trace is a 240-byte header plus 4 floats, 256 bytes.
    const int trace = 240 + 4 * 4;
    int calls = 0;
    const CodecProgress progress = [&](int) {
        // Only the first call changes the file; later calls just let the read go on.
        if (calls++ > 0)
            return true;
        if (change == "header")
            QFile::resize(path, 3600);
        else if (change == "last")
            QFile::resize(path, original.size() - trace);
        else if (change == "grow")
            write_file(path, original + original.right(trace));
        else if (change == "moved") {
            // Rewritten in place, as a program writing straight into it does.
            const QString moved = dir.filePath("moved.sgy");
            // The same size and samples with x shifted to start at 2000, so only the coordinates
            // show the change.
            if (write_segy_cube(moved, cube, nodes(2000, 50, 6), y, z))
                write_file(path, read_file(moved));
        }
        return true;
    };
    Sentinel s;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, progress);
    QVERIFY(calls > 0);
    if (message.isEmpty()) {
        QVERIFY2(status, qPrintable(status.message()));
        QCOMPARE(s.cube, cube);
        QCOMPARE(s.x, x);
        QCOMPARE(s.y, y);
        return;
    }
    QVERIFY(!status);
    // The same code covers the cut file and the rewritten one.
    QCOMPARE(status.code(), CodecError::ReadFailed);
    QVERIFY2(status.message().contains("changing.sgy\": " + message), qPrintable(status.message()));
    QVERIFY(!status.message(Language::Russian).isEmpty());
    QVERIFY(s.unchanged());
}

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication only; nothing in these tests opens a
// window.
QTEST_GUILESS_MAIN(TestSegy)
#include "tst_segy.moc"
