// Stored forward operator files ("*.eff" and the project's eff sidecar).
#include "formats/effects_file.h"

#include "format_test_support.h"
#include "formats/project_file.h"

#include <xxhash.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

using namespace fmt_test;

// Registers both enums with Qt's meta-type system so the data-driven tests can use them as column
// types in QTest::addColumn and read them back with QFETCH.
Q_DECLARE_METATYPE(CodecError)
Q_DECLARE_METATYPE(EffectsImaginary)

namespace {

// An operator a failed read must leave as it was.
struct Sentinel {
    // Starts as the sentinel value; tests hand `e` to a reader that is expected to fail, then
    // check with unchanged() that nothing was written into it.
    EffectsOperator e = sentinel();
    // Builds a fresh copy on each call, so unchanged() compares against an operator the reader
    // never touched. Its imaginary parts are -1.0 rather than empty, so a reader that cleared or
    // reset `im` would be caught.
    static EffectsOperator sentinel()
    {
        EffectsOperator s = make_operator(3, 2, 1, 7.0f);
        s.im = make_cube(3, 2, 1, -1.0f);
        return s;
    }
    bool unchanged() const
    {
        const EffectsOperator s = sentinel();
        // Compares shape, quarters and imaginary parts only; `key` is not part of the check.
        return e.quarter == s.quarter && e.im == s.im && e.rows == s.rows && e.columns == s.columns;
    }
};

// Builds raw file bytes with no consistency checks: three big-endian 32-bit header fields, then
// each value as a big-endian double. The header may therefore disagree with the value count. For
// example, effects_bytes(2, 3, 2, 24 doubles) gives 12 + 24 * 8 = 204 bytes.
QByteArray effects_bytes(qint32 nx, qint32 ny, qint32 planes, const std::vector<double>& pairs)
{
    QByteArray b = be32(nx) + be32(ny) + be32(planes);
    for (double v : pairs)
        b += be_double(v);
    return b;
}

// Equality on everything a file stores. `key` is ignored, because it depends on whether a trailer
// was read.
bool same_operator(const EffectsOperator& a, const EffectsOperator& b)
{
    return a.rows == b.rows && a.columns == b.columns && a.quarter == b.quarter && a.im == b.im;
}

}  // namespace

// Each private slot is a test case run by QTEST_GUILESS_MAIN. A slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
class TestEffectsFile : public QObject {
    Q_OBJECT

private slots:
    void layoutOfThreePlanes();
    void bytesOfTheFullGrid_data();
    void bytesOfTheFullGrid();
    void roundTripBitForBit();
    void sidecarHasZeroImaginaryParts();
    void zeroImaginaryPartsTakeNoMemory();
    void nearlyEvenFileAccepted();
    void widerToleranceStillRefusesOtherData();
    void badFiles_data();
    void badFiles();
    void writerRefuses();
    void failedSaveKeepsOldFile();
    void trailerAfterTheLayout_data();
    void trailerAfterTheLayout();
    void slabEffectsTrailer();
};

void TestEffectsFile::layoutOfThreePlanes()
{
    // 3 planes on a 64 x 32 padded grid: 12 + 3*32*64 pairs of doubles.
    QTemporaryDir dir;
    const QString path = dir.filePath("e.eff");
    EffectsOperator e = make_operator(64, 32, 3);
    e.im = make_cube(64, 32, 3, -9.75f);
    QVERIFY(write_effects_file(path, e, EffectsImaginary::Held));
    const QByteArray b = read_file(path);
    // 98304 = 3 planes * 32 rows * 64 columns * 16 bytes, which is one real and one imaginary
    // double per node. The header adds 12 bytes.
    QCOMPARE(b.size(), 12 + 98304);
    // Header order is columns, then rows, then planes.
    QCOMPARE(b.left(12), be32(64) + be32(32) + be32(3));
    // Plane 1, row 2, column 3: real then imaginary, big-endian doubles.
    const int at = 12 + ((1 * 32 + 2) * 64 + 3) * 16;
    // Nodes are stored plane by plane, row by row, column by column. The offset is 12 + ((1 * 32 +
    // 2) * 64 + 3) * 16 = 34876.
    QCOMPARE(b.mid(at, 16), be_double(e.at(1, 2, 3)) + be_double(e.im[1][2][3]));
    // Row 30 is row 2 mirrored, column 61 column 3 mirrored.
    const int mirrored = 12 + ((1 * 32 + 30) * 64 + 61) * 16;
    // Mirroring maps index i to n - i: row 2 goes to 32 - 2 = 30, and column 3 goes to 64 - 3 =
    // 61. Only the 8 bytes of the real part are compared here.
    QCOMPARE(b.mid(mirrored, 8), be_double(e.at(1, 2, 3)));
}

void TestEffectsFile::bytesOfTheFullGrid_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<EffectsImaginary>("imaginary");
    // Each row is written in both modes. Since no row sets e.im, Held and Zero must give the same
    // bytes.
    QTest::newRow("8 x 4 x 3, sidecar") << 8 << 4 << 3 << EffectsImaginary::Zero;
    QTest::newRow("8 x 4 x 3, export") << 8 << 4 << 3 << EffectsImaginary::Held;
    QTest::newRow("odd sizes 7 x 5 x 2") << 7 << 5 << 2 << EffectsImaginary::Zero;
    QTest::newRow("one node") << 1 << 1 << 1 << EffectsImaginary::Held;
    QTest::newRow("one row 16 x 1") << 16 << 1 << 2 << EffectsImaginary::Zero;
    QTest::newRow("one column 1 x 6") << 1 << 6 << 2 << EffectsImaginary::Held;
    // 70000 columns * 16 bytes = 1,120,000 bytes per row, which is more than 1 MiB. The next row
    // is the opposite case: 4 columns give 64-byte rows, many of which fit in one chunk.
    QTest::newRow("rows of more than 1 MB in chunks") << 70000 << 2 << 1 << EffectsImaginary::Zero;
    QTest::newRow("many rows per chunk") << 4 << 20000 << 2 << EffectsImaginary::Held;
}

// The file holds every level on its full grid, exactly as a writer of the
// full grids gives it (here computed from the expanded levels); reading it
// folds back to the same quarters.
void TestEffectsFile::bytesOfTheFullGrid()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(EffectsImaginary, imaginary);
    QTemporaryDir dir;
    const QString path = dir.filePath("e.eff");
    const EffectsOperator e = make_operator(nx, ny, nz, -3.0f);
    QVERIFY(write_effects_file(path, e, imaginary));
    // The expected bytes are built with no imaginary argument, so every imaginary part in the file
    // must be zero.
    QVERIFY(read_file(path) == effects_file_bytes(expanded(e)));
    EffectsOperator back;
    QVERIFY(read_effects_file(path, back));
    QVERIFY(same_operator(back, e));
    // A file written without a digest has no trailer, so the operator read back carries no valid
    // key.
    QVERIFY(!back.key.valid);
}

void TestEffectsFile::roundTripBitForBit()
{
    // Export, import, export: the same bytes, and the quarters and imaginary
    // parts come back bit for bit (the quarter folds from its expansion).
    QTemporaryDir dir;
    const QString path = dir.filePath("e.eff"), again = dir.filePath("again.eff");
    EffectsOperator e = make_operator(8, 6, 5);
    // These edge values must survive the float-to-double expansion and the fold back: the smallest
    // denormal, the most negative finite float, and negative zero.
    e.quarter_row(0, 0)[0] = std::numeric_limits<float>::denorm_min();
    e.quarter_row(4, 3)[4] = -std::numeric_limits<float>::max();
    e.quarter_row(2, 1)[3] = -0.0f;
    e.im = make_cube(8, 6, 5, -3.5f);
    // Index [4][5][7] is the last node of this 8 x 6 x 5 cube: plane 4, row 5, column 7.
    e.im[4][5][7] = -std::numeric_limits<float>::max();
    QVERIFY(write_effects_file(path, e, EffectsImaginary::Held));
    // Because the imaginary parts are held, the expected bytes carry e.im as well as the expanded
    // real parts.
    QVERIFY(read_file(path) == effects_file_bytes(expanded(e), e.im));
    EffectsOperator back;
    QVERIFY(read_effects_file(path, back));
    QVERIFY(same_operator(back, e));
    // == treats -0.0 and +0.0 as equal, so same_operator alone cannot show that the sign survived;
    // signbit checks it.
    QCOMPARE(std::signbit(back.quarter_row(2, 1)[3]), true);
    QVERIFY(write_effects_file(again, back, EffectsImaginary::Held));
    // Writing what was read must reproduce the first file byte for byte.
    QVERIFY(read_file(again) == read_file(path));
}

void TestEffectsFile::sidecarHasZeroImaginaryParts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("project.eff");
    EffectsOperator e = make_operator(4, 4, 2);
    e.im = make_cube(4, 4, 2, 5.0f);  // held, but the sidecar's form writes 0
    // In Zero mode the held imaginary parts are ignored when writing.
    QVERIFY(write_effects_file(path, e, EffectsImaginary::Zero));
    // These are the same bytes as an operator with no imaginary parts, so the 5.0 values never
    // reach the file.
    QVERIFY(read_file(path) == effects_file_bytes(expanded(e)));
    EffectsOperator back;
    QVERIFY(read_effects_file(path, back));
    QCOMPARE(back.quarter, e.quarter);
    // A file whose imaginary parts are all zero reads back with an empty `im`.
    QVERIFY(back.im.empty());
}

// Imaginary parts of +0.0 need no memory: they are written back as 0.0
// from an empty im. Any other value, -0.0 included, is kept.
void TestEffectsFile::zeroImaginaryPartsTakeNoMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("e.eff"), again = dir.filePath("again.eff");
    const EffectsOperator e = make_operator(4, 2, 2);
    const vector3D re = expanded(e);
    // Indexed [level][row][column]: 2 levels, 2 rows, 4 columns, all +0.0 except the single -0.0
    // set below.
    vector3D im(2, vector2D(2, std::vector<data_type>(4, 0.0f)));
    im[1][1][2] = -0.0f;
    QVERIFY(write_file(path, effects_file_bytes(re, im)));
    EffectsOperator back;
    QVERIFY(read_effects_file(path, back));
    // The single -0.0 is enough to make the reader keep the whole cube of imaginary parts.
    QCOMPARE(back.im.size(), std::size_t(2));
    QCOMPARE(std::signbit(back.im[1][1][2]), true);
    QVERIFY(write_effects_file(again, back, EffectsImaginary::Held));
    // Writing back in Held mode reproduces the -0.0 sign bit exactly.
    QVERIFY(read_file(again) == read_file(path));

    // An imaginary part too small for a float is +0.0 once read.
    QByteArray tiny = effects_file_bytes(re);
    // Offset 12 + 8 is the imaginary part of the first node. 1e-300 is far below the smallest
    // float, so converting it gives +0.0.
    tiny.replace(12 + 8, 8, be_double(1e-300));
    QVERIFY(write_file(path, tiny));
    QVERIFY(read_effects_file(path, back));
    // With every imaginary part +0.0 after conversion, the reader keeps no cube.
    QVERIFY(back.im.empty());
    QCOMPARE(back.quarter, e.quarter);
}

// A file of an earlier version holds the full grids of an operator that is
// even only to float rounding: it is accepted and folded to the mean of the
// mirrors. Unevenness beyond rounding is refused.
void TestEffectsFile::nearlyEvenFileAccepted()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.eff");
    const EffectsOperator e = make_operator(8, 6, 3, 100.0f);
    vector3D re = expanded(e);
    // One ulp up or down, differently for each mirror.
    for (std::size_t k = 0; k < re.size(); ++k)
        for (std::size_t j = 0; j < re[k].size(); ++j)
            for (std::size_t i = 0; i < re[k][j].size(); ++i)
                if ((i + 2 * j + k) % 3 != 0)
                    re[k][j][i] = std::nextafter(re[k][j][i], (i + j) % 2 ? 1e30f : -1e30f);
    QVERIFY(write_file(path, effects_file_bytes(re)));
    EffectsOperator back;
    QVERIFY(read_effects_file(path, back));
    QCOMPARE(back.levels(), 3);
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < back.quarter_rows(); ++q)
            for (int c = 0; c < back.quarter_columns(); ++c) {
                const float got = back.quarter_row(k, q)[c], want = e.quarter_row(k, q)[c];
                // Allows two ulps of the expected value. Folding averages mirrors that are each at
                // most one ulp off, so the mean can differ from the original by rounding.
                QVERIFY2(std::fabs(got - want) <= 2 * (std::nextafter(want, 1e30f) - want),
                         qPrintable(QString("level %1, %2, %3").arg(k).arg(q).arg(c)));
            }

    // A hundredth of the level's largest value apart from its mirror, beyond
    // the check tolerance: not an operator.
    re = expanded(e);
    re[2][1][5] += 1e-2f * 2100.0f;
    QVERIFY(write_file(path, effects_file_bytes(re)));
    Sentinel s;
    const CodecStatus refused = read_effects_file(path, s.e);
    // Unevenness beyond the tolerance is reported as an unknown format, not as a bad header.
    QCOMPARE(refused.code(), CodecError::UnknownFormat);
    QVERIFY(refused.message().startsWith("Can't import layers effects"));
    // The message counts levels from one: re[2] is reported as "Level 3".
    QVERIFY(refused.message().contains("Level 3"));
    // A refused file must not overwrite any part of the caller's operator.
    QVERIFY(s.unchanged());
}

// A reader given a wider tolerance (2e-2) takes a level a hundredth uneven,
// while random values, or a level a tenth uneven, are still not an
// operator's.
void TestEffectsFile::widerToleranceStillRefusesOtherData()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.eff");
    const EffectsOperator e = make_operator(8, 6, 3, 100.0f);
    const float largest = std::fabs(e.at(2, 3, 4));  // the largest value of level 3
    // A hundredth falls inside the wider 2e-2 tolerance; a tenth falls outside it.
    for (float off : {1e-2f, 1e-1f}) {
        vector3D re = expanded(e);
        re[2][1][5] += off * largest;
        QVERIFY(write_file(path, effects_file_bytes(re)));
        EffectsOperator back;
        // The default tolerance refuses both offsets.
        QCOMPARE(read_effects_file(path, back).code(), CodecError::UnknownFormat);
        // With a tolerance of 2e-2, only the 1e-2 offset is accepted.
        QCOMPARE(read_effects_file(path, back, CodecProgress(), 2e-2).ok(), off < 2e-2f);
    }
    // A fixed seed keeps the random cube, and so the outcome, the same on every run.
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // 3 levels of 6 rows and 8 columns of uniform values in [-1, 1]. These have no mirror symmetry
    // to fold.
    vector3D random(3, vector2D(6, std::vector<data_type>(8)));
    for (auto& level : random)
        for (auto& row : level)
            for (float& v : row)
                v = u(gen);
    QVERIFY(write_file(path, effects_file_bytes(random)));
    Sentinel s;
    QCOMPARE(read_effects_file(path, s.e, CodecProgress(), 2e-2).code(), CodecError::UnknownFormat);
    QVERIFY(s.unchanged());
}

void TestEffectsFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CodecError>("error");
    // 2 columns * 3 rows * 2 planes = 12 nodes of 2 doubles each, which is 24 doubles. The good
    // file is 12 + 192 = 204 bytes.
    const std::vector<double> pairs(2 * 2 * 3 * 2, 0.5);
    const QByteArray good = effects_bytes(2, 3, 2, pairs);
    QTest::newRow("empty") << QByteArray() << CodecError::Truncated;
    // 10 bytes are fewer than the 12-byte header.
    QTest::newRow("header cut") << good.left(10) << CodecError::Truncated;
    // 96 bytes are half of the 192 value bytes.
    QTest::newRow("half the values") << good.left(12 + 96) << CodecError::Truncated;
    QTest::newRow("one byte short") << good.left(good.size() - 1) << CodecError::Truncated;
    QTest::newRow("zero planes") << effects_bytes(2, 3, 0, pairs) << CodecError::BadHeader;
    QTest::newRow("negative columns") << effects_bytes(-2, 3, 2, pairs) << CodecError::BadHeader;
    // The header promises 65536 * 32768 = 2^31 nodes, but the file is only 100 bytes. This must
    // fail as Truncated within the time limit that badFiles checks.
    QTest::newRow("2^31 values in 100 bytes") << effects_bytes(65536, 32768, 1, {}).leftJustified(100, '\0')
                                              << CodecError::Truncated;
    // The product of three maximal 32-bit sizes is about 2^93, which does not fit in 64 bits. The
    // reader must still report Truncated.
    QTest::newRow("product beyond 64 bits")
        << effects_bytes(std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max(),
                         std::numeric_limits<qint32>::max(), pairs)
        << CodecError::Truncated;
    // A cube written directly rather than expanded from an operator's quarters is expected to fail
    // the evenness check.
    QTest::newRow("not even") << effects_file_bytes(make_cube(4, 4, 2)) << CodecError::UnknownFormat;
    QByteArray nan = good;
    // 12 + 3 * 16 is the real part of the fourth node, in the first plane.
    nan.replace(12 + 3 * 16, 8, be_double(std::numeric_limits<double>::quiet_NaN()));
    QTest::newRow("not a number") << nan << CodecError::UnknownFormat;
    QByteArray infinite = good;
    // Each plane holds 2 * 3 = 6 nodes, so 12 + 16 * 6 is the real part of the first node of the
    // second plane.
    infinite.replace(12 + 16 * 6, 8, be_double(std::numeric_limits<double>::infinity()));
    QTest::newRow("infinite in the second plane") << infinite << CodecError::UnknownFormat;
}

void TestEffectsFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CodecError, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.eff");
    QVERIFY(write_file(path, bytes));
    Sentinel s;
    QElapsedTimer timer;
    timer.start();
    const CodecStatus status = read_effects_file(path, s.e);
    // Caps the reader's time, so a header that claims huge sizes cannot make it allocate or scan
    // for long.
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(status.code(), error);
    QVERIFY(status.message().startsWith("Can't import layers effects"));
    QVERIFY(s.unchanged());
    // A path that does not exist gives OpenFailed, again without touching the operator.
    QCOMPARE(read_effects_file(dir.filePath("missing.eff"), s.e).code(), CodecError::OpenFailed);
    QVERIFY(s.unchanged());
}

void TestEffectsFile::writerRefuses()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.eff");
    // An empty operator has no grid to write.
    QCOMPARE(write_effects_file(path, EffectsOperator(), EffectsImaginary::Held).code(), CodecError::BadGrid);
    EffectsOperator short_level = make_operator(4, 4, 2);
    // Level 1 loses a quarter row, so the levels no longer agree in shape.
    short_level.quarter[1].pop_back();
    QCOMPARE(write_effects_file(path, short_level, EffectsImaginary::Zero).code(), CodecError::BadGrid);
    EffectsOperator im_levels = make_operator(4, 4, 2);
    // The imaginary parts have 3 levels against 2 real levels.
    im_levels.im = make_cube(4, 4, 3);
    QCOMPARE(write_effects_file(path, im_levels, EffectsImaginary::Held).code(), CodecError::BadGrid);
    EffectsOperator im_rows = make_operator(4, 4, 2);
    // The imaginary parts have 2 rows against 4.
    im_rows.im = make_cube(4, 2, 2);
    QCOMPARE(write_effects_file(path, im_rows, EffectsImaginary::Held).code(), CodecError::BadGrid);
    EffectsOperator im_ragged = make_operator(4, 4, 2);
    im_ragged.im = make_cube(4, 4, 2);
    // One imaginary row is a value short.
    im_ragged.im[1][2].pop_back();
    QCOMPARE(write_effects_file(path, im_ragged, EffectsImaginary::Held).code(), CodecError::BadGrid);
    // Every refusal happens before anything is written: no file and no temporary file remain in
    // the directory.
    QVERIFY(files_in(dir.path()).isEmpty());
}

void TestEffectsFile::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.eff");
    // Stands for an existing file that a cancelled save must not damage.
    QVERIFY(write_file(path, "precious"));
    const CodecStatus stopped =
        write_effects_file(path, make_operator(4, 4, 4), EffectsImaginary::Zero, [](int p) { return p < 50; });
    QCOMPARE(stopped.code(), CodecError::Cancelled);
    QCOMPARE(read_file(path), QByteArray("precious"));
    // The only file left is the original, so no partial or temporary file was left behind.
    QCOMPARE(files_in(dir.path()), QStringList{"keep.eff"});
}

namespace {

// The trailer's checksum computed from the file's bytes: XXH3-64 of the
// header and of every row's XXH3-64 (8 bytes big-endian), rows of
// `row_bytes` after the header, up to `values_end`.
quint64 reference_checksum(const QByteArray& file, int row_bytes, int values_end)
{
    // The hash input is the 12 header bytes followed by each row's 64-bit hash in big-endian. For
    // nx = 8 and complex pairs, each row is 128 bytes.
    QByteArray all = file.left(12);
    for (int at = 12; at < values_end; at += row_bytes)
        all += big_endian(quint64(XXH3_64bits(file.constData() + at, std::size_t(row_bytes))));
    return XXH3_64bits(all.constData(), std::size_t(all.size()));
}

// Fills the digest with first, first + 3, first + 6, and so on, wrapping modulo 256 through the
// uint8 cast. For example, digest_of(200) reaches 257, stored as 1, at index 19.
EffectsDigest digest_of(unsigned char first)
{
    EffectsDigest d;
    for (std::size_t i = 0; i < d.bytes.size(); ++i)
        d.bytes[i] = static_cast<std::uint8_t>(first + 3 * i);
    return d;
}

}  // namespace

void TestEffectsFile::trailerAfterTheLayout_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<EffectsImaginary>("imaginary");
    // The thread count is used only by the sidecar reader.
    QTest::addColumn<int>("threads");
    QTest::newRow("8 x 4 x 3, sidecar") << 8 << 4 << 3 << EffectsImaginary::Zero << 1;
    QTest::newRow("8 x 4 x 3, export") << 8 << 4 << 3 << EffectsImaginary::Held << 1;
    QTest::newRow("odd sizes 7 x 5 x 2, sidecar read on 3 threads") << 7 << 5 << 2 << EffectsImaginary::Zero << 3;
    QTest::newRow("64 x 32 x 3, sidecar read on 4 threads") << 64 << 32 << 3 << EffectsImaginary::Zero << 4;
}

// The file this program writes holds the layout's bytes unchanged, then the
// trailer: the mark, version 1, the digest given and the checksum of the
// header and values. A reader of the layout reads the same operator; the
// readers that look for the trailer find it, and its checksum holds until
// a value changes. A file without the mark is keyless.
void TestEffectsFile::trailerAfterTheLayout()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(EffectsImaginary, imaginary);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString bare = dir.filePath("bare.eff"), keyed = dir.filePath("keyed.eff");
    EffectsOperator e = make_operator(nx, ny, nz, -3.0f);
    e.im = make_cube(nx, ny, nz, 1.5f);
    const EffectsDigest digest = digest_of(11);
    QVERIFY(write_effects_file(bare, e, imaginary));
    QVERIFY(write_effects_file(keyed, e, imaginary, CodecProgress(), &digest));
    const QByteArray plain = read_file(bare), b = read_file(keyed);
    // For 8 x 4 x 3 this is 12 + 96 * 16 = 1548 bytes.
    const int values_end = 12 + nx * ny * nz * 16;
    QCOMPARE(plain.size(), values_end);
    // The trailer is 36 bytes: an 8-byte mark, a 4-byte version, a 16-byte digest and an 8-byte
    // checksum.
    QCOMPARE(b.size(), values_end + 36);
    QVERIFY(b.left(values_end) == plain);
    QCOMPARE(b.mid(values_end, 8), QByteArray("TLMEFKEY"));
    QCOMPARE(b.mid(values_end + 8, 4), be32(1));
    QCOMPARE(b.mid(values_end + 12, 16),
             QByteArray(reinterpret_cast<const char*>(digest.bytes.data()), 16));
    // Checksum rows are one grid row of complex pairs: nx * 16 bytes.
    QCOMPARE(b.mid(values_end + 28, 8), big_endian(quint64(reference_checksum(b, nx * 16, values_end))));

    // Read as the layout says, and with the trailer looked for.
    EffectsOperator back;
    EffectsKeying keying;
    QVERIFY(read_effects_file(keyed, back, CodecProgress(), effects_fold_tolerance, &keying));
    EffectsOperator plain_back;
    QVERIFY(read_effects_file(bare, plain_back));
    // The trailer has no effect on the values: reading the file with the trailer gives the same
    // operator as reading the one without.
    QVERIFY(same_operator(back, plain_back));
    QVERIFY(keying.trailer.present && keying.trailer.digest == digest && keying.checksum_holds);
    // The sidecar form is read only for the Zero rows, whose files have zero imaginary parts.
    if (imaginary == EffectsImaginary::Zero) {
        EffectsOperator side;
        QVERIFY(read_effects_sidecar(keyed, nx, ny, nz, side, CodecProgress(), effects_fold_tolerance, threads,
                                     &keying));
        QCOMPARE(side.quarter, e.quarter);
        QVERIFY(keying.trailer.present && keying.trailer.digest == digest && keying.checksum_holds);
        // Given the grid size, sidecar_trailer finds the trailer after the values, and finds none
        // in the bare file.
        QVERIFY(sidecar_trailer(keyed, nx, ny, nz, SidecarKind::Effects).present);
        QVERIFY(!sidecar_trailer(bare, nx, ny, nz, SidecarKind::Effects).present);
    }

    // One bit of the last value changed: the values read, the checksum fails.
    QByteArray changed = b;
    // values_end - 9 is the last byte of the last node's big-endian real part. Flipping its low
    // bit still leaves a readable file, but the checksum fails.
    changed[values_end - 9] = char(changed[values_end - 9] ^ 1);
    QVERIFY(write_file(keyed, changed));
    QVERIFY(read_effects_file(keyed, back, CodecProgress(), effects_fold_tolerance, &keying));
    QVERIFY(keying.trailer.present && !keying.checksum_holds);
    if (imaginary == EffectsImaginary::Zero) {
        EffectsOperator side;
        QVERIFY(read_effects_sidecar(keyed, nx, ny, nz, side, CodecProgress(), effects_fold_tolerance, threads,
                                     &keying));
        QVERIFY(keying.trailer.present && !keying.checksum_holds);
    }
    // Without the mark, or with bytes missing, the file is keyless.
    QByteArray unmarked = b;
    // The first byte of the mark is replaced, so the reader no longer recognises a trailer.
    unmarked[values_end] = 'X';
    QVERIFY(write_file(keyed, unmarked));
    QVERIFY(read_effects_file(keyed, back, CodecProgress(), effects_fold_tolerance, &keying));
    QVERIFY(!keying.trailer.present);
    // A trailer missing one of its 36 bytes is not taken as a trailer.
    QVERIFY(write_file(keyed, b.left(b.size() - 1)));
    QVERIFY(read_effects_file(keyed, back, CodecProgress(), effects_fold_tolerance, &keying));
    QVERIFY(!keying.trailer.present);
    // Neither a damaged mark nor a short trailer changes the operator that is read.
    QVERIFY(same_operator(back, plain_back));
}

// The slab effects sidecar: the layout, then the trailer, rows of one
// double per value.
void TestEffectsFile::slabEffectsTrailer()
{
    QTemporaryDir dir;
    const QString bare = dir.filePath("bare.effh"), keyed = dir.filePath("keyed.effh");
    // 3 layers, each 4 rows of 5 doubles, stored one double per value rather than as complex
    // pairs.
    std::vector<field2D> layers(3, field2D(4, std::vector<double>(5)));
    for (std::size_t k = 0; k < layers.size(); ++k)
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t i = 0; i < 5; ++i)
                layers[k][j][i] = 0.25 * double(k) - 0.125 * double(j) + 1e-3 * double(i);
    const EffectsDigest digest = digest_of(200);
    QVERIFY(write_layer_effects_sidecar(bare, layers));
    QVERIFY(write_layer_effects_sidecar(keyed, layers, CodecProgress(), &digest));
    const QByteArray plain = read_file(bare), b = read_file(keyed);
    // 12 + 60 values * 8 bytes = 492 bytes.
    const int values_end = 12 + 3 * 4 * 5 * 8;
    QCOMPARE(plain.size(), values_end);
    QVERIFY(b.left(values_end) == plain);
    QCOMPARE(b.size(), values_end + 36);
    QCOMPARE(b.mid(values_end, 8), QByteArray("TLMEFKEY"));
    // Rows here are 5 doubles, which is 40 bytes.
    QCOMPARE(b.mid(values_end + 28, 8), big_endian(quint64(reference_checksum(b, 5 * 8, values_end))));
    std::vector<field2D> back;
    EffectsKeying keying;
    // The sizes are passed as columns, rows and layers.
    QVERIFY(read_layer_effects_sidecar(keyed, 5, 4, 3, back, CodecProgress(), &keying));
    // The doubles come back exactly, with no conversion to float.
    QCOMPARE(back, layers);
    QVERIFY(keying.trailer.present && keying.trailer.digest == digest && keying.checksum_holds);
    QVERIFY(sidecar_trailer(keyed, 5, 4, 3, SidecarKind::LayerEffects).digest == digest);
    QVERIFY(read_layer_effects_sidecar(bare, 5, 4, 3, back, CodecProgress(), &keying));
    QVERIFY(!keying.trailer.present);
    QByteArray changed = b;
    // Values start at byte 12 and are 8 bytes each, so byte 20 is the first byte of the second
    // value. The file still reads, but its checksum fails.
    changed[20] = char(changed[20] ^ 4);
    QVERIFY(write_file(keyed, changed));
    QVERIFY(read_layer_effects_sidecar(keyed, 5, 4, 3, back, CodecProgress(), &keying));
    QVERIFY(keying.trailer.present && !keying.checksum_holds);
}

// Runs the slots without a GUI application. The moc include that follows is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEffectsFile)
#include "tst_effects_file.moc"
