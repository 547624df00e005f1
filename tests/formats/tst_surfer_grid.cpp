// Surfer grids: text and binary layouts, round trips, blanks, bad input, and
// exchange with GDAL's GSAG and GS7BG drivers.
#include "common/path_text.h"
#include "formats/surfer_grid.h"

#include "format_test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cstring>
#include <limits>

using namespace fmt_test;

// Registers CodecError with Qt's meta-type system so badFiles_data can hold the expected code in a
// data column; field2D is registered the same way for the expected grids of blanks_data.
Q_DECLARE_METATYPE(CodecError)
Q_DECLARE_METATYPE(field2D)

namespace {

// The three writers the tests run; data columns carry them as int, because Kind is not a
// registered meta-type, and write_kind turns them back.
enum Kind { Binary, TextDouble, TextFloat };

// Writes grid as the chosen kind, so the round trip, refusal and GDAL tests can run one body for
// all three kinds.
CodecStatus write_kind(Kind kind, const QString& path, const field2D& grid, const std::vector<double>& params)
{
    // Binary and double text pass kNoBlankNodes, so none of the grid's nodes is written as a
    // blank.
    if (kind == Binary)
        return write_surfer7_grid(path, grid, params, kNoBlankNodes);
    if (kind == TextDouble)
        return write_surfer6_text_grid(path, grid, params, kNoBlankNodes);
    // The float text kind copies each row into floats and calls the overload without a mask, so
    // values are narrowed to single precision before writing; callers that compare afterwards
    // round their own grid through float first.
    vector2D floats(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        floats[i].assign(grid[i].begin(), grid[i].end());
    return write_surfer6_text_grid(path, floats, params);
}

// Binary grid with a free choice of every header field and section.
QByteArray binary_grid(qint32 rows, qint32 cols, double xll, double yll, double xsize, double ysize,
                       const std::vector<double>& values, double blank = surfer_blank_value,
                       const char* grid_tag = "GRID", const char* data_tag = "DATA", double rotation = 0)
{
    // Byte layout, as binaryLayout checks it: "DSRB", its size 4 and version 2 (bytes 0–11), the
    // section tag and its length 72 (12–19), rows then columns (20–27), eight doubles for origin,
    // spacing, value range, rotation and blank (28–91), then the data tag and its byte length
    // (92–99). Values therefore start at byte 100. The value range is written as −1 and 1 whatever
    // the values are.
    QByteArray b = QByteArray("DSRB") + le32(4) + le32(2) + QByteArray(grid_tag, 4) + le32(72) + le32(rows) +
                   le32(cols) + le_double(xll) + le_double(yll) + le_double(xsize) + le_double(ysize) +
                   le_double(-1) + le_double(1) + le_double(rotation) + le_double(blank) + QByteArray(data_tag, 4) +
                   le32(qint32(values.size() * 8));
    // The data length above comes from values.size(), not rows × columns. This lets a header
    // disagree with its data, as "binary data size differs" does, or carry no values at all, as
    // absurdCountsFailFast does.
    for (double v : values)
        b += le_double(v);
    return b;
}

// Outputs prefilled with values no read of these files yields; a failing read must leave them
// exactly so, which unchanged() checks.
struct Sentinel {
    field2D grid{{7.0, 8.0}};
    std::vector<double> params{1, 2, 3};
    bool unchanged() const
    {
        return grid == field2D{{7.0, 8.0}} && params == std::vector<double>{1, 2, 3};
    }
};

// Looks the tool up on PATH; an empty result makes the GDAL tests skip.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

}  // namespace

class TestSurferGrid : public QObject {
    Q_OBJECT

private slots:
    void textLayout();
    void binaryLayout();
    void roundTrip_data();
    void roundTrip();
    void binaryReadGeometry();
    void blanks_data();
    void blanks();
    void valuesBeyondFloatRefused_data();
    void valuesBeyondFloatRefused();
    void fallingNodesWrittenRising_data();
    void fallingNodesWrittenRising();
    void blanksWrittenAndReadBack_data();
    void blanksWrittenAndReadBack();
    void refusedGeometry_data();
    void refusedGeometry();
    void filterChoosesKind();
    void textVariants();
    void badFiles_data();
    void badFiles();
    void absurdCountsFailFast();
    void writersRefuse_data();
    void writersRefuse();
    void failedSaveKeepsOldFile();
    void progressAndCancel();
    void gdalReadsOurGrids_data();
    void gdalReadsOurGrids();
    void weReadGdalGrids_data();
    void weReadGdalGrids();
    void surfer6BinaryIsNamed_data();
    void surfer6BinaryIsNamed();
};

void TestSurferGrid::textLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.grd");
    // Values i × 100 + j + 0.5 make each node distinct: row 1 runs from 100.5 to 124.5, which is
    // why the header's value range line reads "0.5 124.5".
    field2D grid(2, std::vector<double>(25));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 25; ++j)
            grid[i][j] = i * 100 + j + 0.5;
    // The node counts come from the grid even when the record says otherwise.
    QVERIFY(write_surfer6_text_grid(path, grid, {99, 98, 6543210.5, 6543234.5, 7123456.25, 7123457.25}, kNoBlankNodes));
    const QStringList lines = QString::fromLatin1(read_file(path)).split('\n');
    // The header holds "DSAA", then columns and rows (25 2, not the record's 99 98), then the x
    // and y ranges from the record, then the smallest and largest value.
    QCOMPARE(lines.mid(0, 5), (QStringList{"DSAA", "25 2", "6543210.5 6543234.5", "7123456.25 7123457.25",
                                           "0.5 124.5"}));
    // 5 header lines plus 4 lines per row: a 25-value row fills lines of 10, 10 and 5 values and
    // then an empty line. The extra piece is what split leaves after the final line feed, giving 5
    // + 8 + 1 = 14.
    QCOMPARE(lines.size(), 5 + 2 * 4 + 1);  // last split piece after the final line feed
    for (int r = 0; r < 2; ++r) {
        const QStringList row = lines.mid(5 + 4 * r, 4);
        // Each value is followed by one space, so a line of ten values holds ten spaces and ends
        // with one; the last line of five holds five.
        QCOMPARE(row[0].count(' '), 10);
        QVERIFY(row[0].endsWith(' '));
        QCOMPARE(row[1].count(' '), 10);
        QCOMPARE(row[2].count(' '), 5);
        QCOMPARE(row[3], QString());
    }
    QVERIFY(lines[5].startsWith("0.5 1.5 2.5 "));
    QVERIFY(lines[9].startsWith("100.5 "));

    // A row of exactly ten values: one full line and two empty lines.
    QVERIFY(write_surfer6_text_grid(path, field2D(2, std::vector<double>(10, 1.0)), {10, 2, 0, 9, 0, 1}, kNoBlankNodes));
    const QStringList ten = QString::fromLatin1(read_file(path)).split('\n');
    // Ten values exactly fill one line; each row is then followed by two empty lines rather than
    // one.
    QCOMPARE(ten.mid(5, 6), (QStringList{"1 1 1 1 1 1 1 1 1 1 ", "", "", "1 1 1 1 1 1 1 1 1 1 ", "", ""}));
}

void TestSurferGrid::binaryLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("b.grd");
    const field2D grid{{1, 2, 3}, {4, -5, 6}};
    // Record {3, 2, 100, 200, 200, 225}: x spacing (200 − 100)/(3 − 1) = 50 and y spacing (225 −
    // 200)/(2 − 1) = 25. The header stores these spacings in place of the last nodes.
    QVERIFY(write_surfer7_grid(path, grid, {3, 2, 100, 200, 200, 225}, kNoBlankNodes));
    const QByteArray b = read_file(path);
    // 100 header bytes plus 6 nodes of 8 bytes each.
    QCOMPARE(b.size(), 100 + 6 * 8);
    QCOMPARE(b.left(4), QByteArray("DSRB"));
    QCOMPARE(b.mid(4, 8), le32(4) + le32(2));
    QCOMPARE(b.mid(12, 4), QByteArray("GRID"));
    // The section length 72, then rows (2) before columns (3), the opposite order to the text
    // header's counts.
    QCOMPARE(b.mid(16, 12), le32(72) + le32(2) + le32(3));
    // The expected header holds the origin, the spacing, the value range (−5 to 6, from the
    // values), rotation 0 and the blank written by default; the loop compares these eight doubles.
    const double header[9] = {100, 200, 50, 25, -5, 6, 0, 1.70141e38};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(double_at_le(b, 28 + 8 * i), header[i]);
    // The data tag with its byte length, 6 × 8 = 48.
    QCOMPARE(b.mid(92, 8), QByteArray("DATA") + le32(48));
    // Values run row by row from grid row 0, with no reordering.
    const double values[6] = {1, 2, 3, 4, -5, 6};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(double_at_le(b, 100 + 8 * i), values[i]);
}

// Each kind gets the smallest grid (2 × 2) and one with unequal odd counts, so rows and columns
// swapped would show.
void TestSurferGrid::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    for (auto [kind, name] : {std::pair{Binary, "binary"}, {TextDouble, "text double"}, {TextFloat, "text float"}}) {
        QTest::newRow(QByteArray(name).append(" 2x2").constData()) << int(kind) << 2 << 2;
        QTest::newRow(QByteArray(name).append(" 23x7").constData()) << int(kind) << 23 << 7;
    }
}

void TestSurferGrid::roundTrip()
{
    QFETCH(int, kind);
    QFETCH(int, nx);
    QFETCH(int, ny);
    QTemporaryDir dir;
    const QString path = dir.filePath("r.grd");
    field2D grid = make_field(nx, ny);
    // The largest and the tiniest magnitude: the exact comparison below holds only if the double
    // text writer keeps all their digits.
    grid[0][0] = 6543210.123456789;
    grid[ny - 1][nx - 1] = -1.5e-300;
    // Rounding the source through float first gives the grid the float writer will hold, so both
    // sides compare as the same floats.
    if (kind == TextFloat)
        for (auto& row : grid)
            for (double& v : row)
                v = float(v);
    // Last nodes built from the non-integral spacings 25.5 and 12.75; the binary reader recomputes
    // them from the spacing, which the 1e-9 tolerance below allows for.
    const std::vector<double> params{double(nx), double(ny), 6543210.5, 6543210.5 + 25.5 * (nx - 1),
                                     7123456.25, 7123456.25 + 12.75 * (ny - 1)};
    const CodecStatus written = write_kind(Kind(kind), path, grid, params);
    QVERIFY2(written, qPrintable(written.message()));

    field2D back;
    std::vector<double> p;
    const CodecStatus status = read_surfer_grid(path, back, p);
    QVERIFY2(status, qPrintable(status.message()));
    if (kind == TextFloat) {
        // Float values are written with the digits a float needs: they read
        // back as the same floats.
        QCOMPARE(back.size(), grid.size());
        for (size_t i = 0; i < grid.size(); ++i)
            for (size_t j = 0; j < grid[i].size(); ++j)
                QCOMPARE(float(back[i][j]), float(grid[i][j]));
    } else {
        QCOMPARE(back, grid);
    }
    // The record read back holds columns, rows, x min and max, y min and max, then the value
    // range.
    QCOMPARE(p.size(), size_t(8));
    QCOMPARE(p[0], double(nx));
    QCOMPARE(p[1], double(ny));
    QCOMPARE(p[2], params[2]);
    QCOMPARE(p[4], params[4]);
    // Last nodes: exact from a text grid, recomputed from the spacing in a binary one.
    QVERIFY(std::fabs(p[3] - params[3]) <= 1e-9);
    QVERIFY(std::fabs(p[5] - params[5]) <= 1e-9);
    // The expected value range is the grid's own minimum and maximum, found by this scan.
    double lo = grid[0][0], hi = grid[0][0];
    for (const auto& row : grid)
        for (double v : row) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    QCOMPARE(p[6], lo);
    QCOMPARE(p[7], hi);
}

void TestSurferGrid::binaryReadGeometry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("g.grd");
    // Two rows of three from origin (100, 200), spacing 50 along x and 25 along y.
    QVERIFY(write_file(path, binary_grid(2, 3, 100, 200, 50, 25, {1, 2, 3, 4, 5, 6})));
    field2D grid;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(path, grid, p));
    QCOMPARE(grid, (field2D{{1, 2, 3}, {4, 5, 6}}));
    // Last nodes 100 + 50 × 2 = 200 and 200 + 25 × 1 = 225; the value range is the header's −1 and
    // 1, not the values' 1 to 6.
    QCOMPARE(p, (std::vector<double>{3, 2, 100, 200, 200, 225, -1, 1}));
}

void TestSurferGrid::blanks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<field2D>("expected");  // NaN where NaN is expected
    QTest::addColumn<long long>("count");   // blank nodes, as the status note gives them
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Text grids: the first node's spelling decides.
    auto text = [](const char* first) {
        // A 2 × 2 grid over [0, 1] × [0, 1] whose first value is spelled by the caller; its other
        // values 1, −2.5 and 3 are never blanks.
        return QByteArray("DSAA\n2 2\n0 1\n0 1\n0 5\n") + first + " 1\n-2.5 3\n";
    };
    // A blank first node is expected as 0 and counted once.
    const field2D blank_first{{0, 1}, {-2.5, 3}};
    QTest::newRow("text 1.70141e+38") << text("1.70141e+38") << blank_first << 1LL;
    QTest::newRow("text 1.70141E+38") << text("1.70141E+38") << blank_first << 1LL;
    QTest::newRow("text 1.7014100091878E+38") << text("1.7014100091878E+38") << blank_first << 1LL;
    // Values near the blank but not spelled as it are data: 1.7e38, 1.70142e38 and the negative
    // blank are kept as given, with no blank counted.
    QTest::newRow("text 1.7e38") << text("1.7e38") << field2D{{1.7e38, 1}, {-2.5, 3}} << 0LL;
    QTest::newRow("text 1.70142e38") << text("1.70142e38") << field2D{{1.70142e38, 1}, {-2.5, 3}} << 0LL;
    QTest::newRow("text -1.70141e38") << text("-1.70141e38") << field2D{{-1.70141e38, 1}, {-2.5, 3}} << 0LL;
    // Three columns: the first row's first and third values and the second row's last are blank
    // spellings (3 blanks); 1.7e+38 stays, and "+2.5" and "-0" read as 2.5 and 0.
    QTest::newRow("text several") << QByteArray("DSAA\n3 2\n0 2\n0 1\n0 5\n1.70141e+38 1.7e+38 1.70141E+38\n"
                                               "+2.5 -0 1.7014100091878E+38\n")
                                  << field2D{{0, 1.7e38, 0}, {2.5, 0, 0}} << 3LL;
    // GMT writes its blanks as NaN, in any case.
    QTest::newRow("text NaN") << text("NaN") << blank_first << 1LL;
    QTest::newRow("text nan") << text("nan") << blank_first << 1LL;
    QTest::newRow("text -nan") << text("-nan") << blank_first << 1LL;
    // Binary grids: at or above the header's blank value.
    QTest::newRow("binary blank 1e30")
        << binary_grid(2, 2, 0, 0, 1, 1, {1e30, 5e29, 7, 2e30}, 1e30) << field2D{{0, 5e29}, {7, 0}} << 2LL;
    // In the row above, header blank 1e30 makes 1e30 and 2e30 blanks (at or above it) and keeps
    // 5e29. Here NaN of either sign is blank under the default blank value.
    QTest::newRow("binary NaN") << binary_grid(2, 2, 0, 0, 1, 1, {1, nan, -nan, 4}) << field2D{{1, 0}, {0, 4}} << 2LL;
    // The default blank rounded to single precision and back is larger than the double 1.70141e38,
    // so it lies at or above the blank and counts as one.
    QTest::newRow("binary blank rounded through single precision")
        << binary_grid(2, 2, 0, 0, 1, 1, {1.7014100091878e38, 1, 2, 3}) << field2D{{0, 1}, {2, 3}} << 1LL;
    // 1.7e38 lies below the default blank and is kept.
    QTest::newRow("binary 1.7e38")
        << binary_grid(2, 2, 0, 0, 1, 1, {1.7e38, 1, 2, 3}) << field2D{{1.7e38, 1}, {2, 3}} << 0LL;
    // A header blank rounded through single precision: the exact value lies
    // below it and is data, as the rule has it.
    QTest::newRow("binary below a single-precision blank")
        << binary_grid(2, 2, 0, 0, 1, 1, {1.70141e38, 1.701410009187828e38, 2, 3}, 1.701410009187828e38)
        << field2D{{1.70141e38, 0}, {2, 3}} << 1LL;
}

void TestSurferGrid::blanks()
{
    QFETCH(QByteArray, file);
    QFETCH(field2D, expected);
    QFETCH(long long, count);
    QTemporaryDir dir;
    const QString path = dir.filePath("b.grd");
    QVERIFY(write_file(path, file));
    field2D grid;
    std::vector<double> p;
    // Starts at −1 so the comparison shows the reader set the count, a count of zero included.
    long long blanks = -1;
    const CodecStatus status = read_surfer_grid(path, grid, p, CodecProgress(), &blanks);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(blanks, count);
    QCOMPARE(grid.size(), expected.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        QCOMPARE(grid[i].size(), expected[i].size());
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            // NaN never equals itself, so a NaN expectation is checked with isnan.
            if (std::isnan(expected[i][j]))
                QVERIFY(std::isnan(grid[i][j]));
            else
                QCOMPARE(grid[i][j], expected[i][j]);
        }
    }
    // The blank count is not needed to read.
    field2D again;
    // A null count pointer, the default, still reads.
    QVERIFY(read_surfer_grid(path, again, p));
    // The mask marks the blank nodes: as many as counted, each read as 0.
    node_mask mask{{1}};
    // A null count and a mask: either output can be asked for alone.
    QVERIFY(read_surfer_grid(path, again, p, CodecProgress(), nullptr, &mask));
    long long marked = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        QCOMPARE(mask[i].size(), grid[i].size());
        for (std::size_t j = 0; j < mask[i].size(); ++j)
            if (mask[i][j]) {
                ++marked;
                QCOMPARE(grid[i][j], 0.0);
            }
    }
    QCOMPARE(marked, count);
    // Without blanks the reader leaves the mask empty; with any, the mask has one row per grid
    // row, each as long as that row.
    if (count == 0)
        QVERIFY(mask.empty());
    else
        QCOMPARE(mask.size(), grid.size());
}

void TestSurferGrid::blanksWrittenAndReadBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("binary") << int(Binary);
    QTest::newRow("text") << int(TextDouble);
}

void TestSurferGrid::blanksWrittenAndReadBack()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("m.grd");
    const field2D grid{{1, 2, 3}, {4, 5, 600}};
    // Two nodes are masked, one of them the 600 that would otherwise be the largest value.
    const node_mask mask{{0, 1, 0}, {0, 0, 1}};
    const CodecStatus written = kind == Binary ? write_surfer7_grid(path, grid, {3, 2, 0, 2, 0, 1}, mask)
                                               : write_surfer6_text_grid(path, grid, {3, 2, 0, 2, 0, 1}, mask);
    QVERIFY2(written, qPrintable(written.message()));
    field2D back;
    std::vector<double> p;
    node_mask back_mask;
    long long blanks = 0;
    // Reading back gives the count 2, the same mask, and 0 at each masked node.
    QVERIFY(read_surfer_grid(path, back, p, CodecProgress(), &blanks, &back_mask));
    QCOMPARE(blanks, 2LL);
    QCOMPARE(back_mask, mask);
    QCOMPARE(back, (field2D{{1, 0, 3}, {4, 5, 0}}));
    // The value range leaves the blanks out.
    QCOMPARE(p[6], 1.0);
    // 5 rather than 600, the largest node left unmasked.
    QCOMPARE(p[7], 5.0);
}

void TestSurferGrid::refusedGeometry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const std::vector<double> four{1, 2, 3, 4}, two{1, 2};
    // The caller gives the header lines whole, then the value range and four values follow, so
    // only the geometry varies.
    auto text = [](const char* header) { return QByteArray("DSAA\n") + header + "\n0 5\n1 2 3 4\n"; };
    // "100 0": x max below x min.
    QTest::newRow("text xmin > xmax") << text("2 2\n100 0\n0 1") << "do not increase along x";
    QTest::newRow("text ymin > ymax") << text("2 2\n0 1\n5 -5") << "do not increase along y";
    // Equal min and max with two columns make a step of 0.
    QTest::newRow("text x step 0") << text("2 2\n5 5\n0 1") << "x step is 0";
    QTest::newRow("text y step 0") << text("2 2\n0 1\n3 3") << "y step is 0";
    // One column is refused for its count below two, even though x min equals x max there.
    QTest::newRow("text one column") << QByteArray("DSAA\n1 2\n5 5\n0 1\n0 5\n1 2\n") << "at least two";
    QTest::newRow("text one row") << QByteArray("DSAA\n2 1\n0 1\n5 5\n0 5\n1 2\n") << "at least two";
    // Spacing −10 from origin 100 is the binary form of falling x.
    QTest::newRow("binary negative x step") << binary_grid(2, 2, 100, 0, -10, 1, four) << "do not increase along x";
    QTest::newRow("binary zero y step") << binary_grid(2, 2, 0, 0, 1, 0, four) << "y step is 0";
    QTest::newRow("binary one column") << binary_grid(2, 1, 0, 0, 1, 1, two) << "at least two";
}

void TestSurferGrid::refusedGeometry()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("g.grd");
    QVERIFY(write_file(path, file));
    // Outputs prefilled; a refused header must leave both untouched.
    field2D grid{{7}};
    std::vector<double> p{9};
    const CodecStatus status = read_surfer_grid(path, grid, p);
    QVERIFY(!status);
    QCOMPARE(status.code(), CodecError::BadHeader);
    // The English text must give the reason; the Russian text only has to exist.
    QVERIFY2(status.message(Language::English).contains(reason), qPrintable(status.message(Language::English)));
    QVERIFY(!status.message(Language::Russian).isEmpty());
    QCOMPARE(grid, field2D{{7}});
    QCOMPARE(p, std::vector<double>{9});
}

void TestSurferGrid::filterChoosesKind()
{
    QTemporaryDir dir;
    // Split on ";;", the filter gives the binary entry first and the text entry second; the text
    // entry has a leading space, which trimmed() removes.
    const QStringList filters = surfer_save_filter().split(";;");
    QCOMPARE(surfer_save_filter(), QStringLiteral("Surfer 7 Binary Grid (*.grd);; Surfer 6 Text Grid (*.grd);"));
    const field2D grid = make_field(3, 2);
    // An upper-case extension still gets the text layout, chosen by the filter and not by the
    // name.
    QVERIFY(write_surfer_grid(dir.filePath("a.GRD"), grid, {3, 2, 0, 1, 0, 1}, filters[1].trimmed(), kNoBlankNodes));
    QCOMPARE(read_file(dir.filePath("a.GRD")).left(5), QByteArray("DSAA\n"));
    QVERIFY(write_surfer_grid(dir.filePath("b.grd"), grid, {3, 2, 0, 1, 0, 1}, filters[0], kNoBlankNodes));
    QCOMPARE(read_file(dir.filePath("b.grd")).left(4), QByteArray("DSRB"));
    // A name that matches the text entry only loosely, in other case and without the extension, is
    // not taken as text.
    QVERIFY(!surfer_filter_is_text("Surfer 6 text grid"));
}

void TestSurferGrid::textVariants()
{
    // Windows line ends, tabs, a byte order mark, values split across lines
    // at will: only white space separates the numbers.
    QTemporaryDir dir;
    const QString path = dir.filePath("v.grd");
    // 3 columns by 2 rows: the first row's 1 2 / 3 spans two lines, and its last value shares a
    // line with the second row, so rows follow the counts, not the lines.
    QVERIFY(write_file(path, "\xEF\xBB\xBF" "DSAA\r\n3\t2\r\n6543210.5 6543310.5\r\n-10 10\r\n1 6\r\n1 2\r\n3\t4 5 6\r\n"));
    field2D grid;
    std::vector<double> p;
    const CodecStatus status = read_surfer_grid(path, grid, p);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(grid, (field2D{{1, 2, 3}, {4, 5, 6}}));
    // The value range 1 to 6 comes from the header line, which matches the values here.
    QCOMPARE(p, (std::vector<double>{3, 2, 6543210.5, 6543310.5, -10, 10, 1, 6}));
}

// A value that is infinite or beyond the range of a float is refused,
// naming its node, and the outputs stay as they were; the blank value and
// NaN stay blanks.
void TestSurferGrid::valuesBeyondFloatRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("node");
    const double inf = std::numeric_limits<double>::infinity();
    // The last node, row 2, column 2, takes the caller's value.
    auto text = [](const char* value) { return QByteArray("DSAA\n2 2\n0 1\n0 1\n0 5\n1 2\n3 ") + value + "\n"; };
    QTest::newRow("text inf") << text("inf") << "row 2, column 2";
    QTest::newRow("text -inf") << text("-inf") << "row 2, column 2";
    QTest::newRow("text 1e300") << text("1e300") << "row 2, column 2";
    QTest::newRow("text -1e300") << text("-1e300") << "row 2, column 2";
    // 3.5e38 is finite as a double but larger than the largest float, about 3.4e38.
    QTest::newRow("text 3.5e38") << text("3.5e38") << "row 2, column 2";
    // Nodes are named in file order, counting from 1: the second stored value is row 1, column 2,
    // and the third is row 2, column 1.
    QTest::newRow("binary +inf") << binary_grid(2, 2, 0, 0, 1, 1, {1, inf, 2, 3}) << "row 1, column 2";
    QTest::newRow("binary -inf") << binary_grid(2, 2, 0, 0, 1, 1, {1, 2, -inf, 3}) << "row 2, column 1";
    QTest::newRow("binary 1e300") << binary_grid(2, 2, 0, 0, 1, 1, {1e300, 1, 2, 3}) << "row 1, column 1";
    QTest::newRow("binary -1e300") << binary_grid(2, 2, 0, 0, 1, 1, {1, 2, 3, -1e300}) << "row 2, column 2";
}

void TestSurferGrid::valuesBeyondFloatRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, node);
    QTemporaryDir dir;
    const QString path = dir.filePath("inf.grd");
    QVERIFY(write_file(path, file));
    field2D grid{{7}};
    std::vector<double> p{-1};
    const CodecStatus status = read_surfer_grid(path, grid, p);
    // An out-of-range value is BadValue, not a header error.
    QCOMPARE(status.code(), CodecError::BadValue);
    QVERIFY2(status.message().contains(node) && status.message().contains("beyond the range of a float"),
             qPrintable(status.message()));
    // The Russian text names the row too.
    QVERIFY2(status.message(Language::Russian).contains(QStringLiteral("строке")), qPrintable(status.message(Language::Russian)));
    QCOMPARE(grid, (field2D{{7}}));
    QCOMPARE(p, std::vector<double>{-1});
}

// A grid whose nodes fall along x or y is written with nodes rising, each
// node at its own coordinates, in both kinds: the file reads back (here and
// in GMT or GDAL) with every value where it was.
void TestSurferGrid::fallingNodesWrittenRising_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("x_falls");
    QTest::addColumn<bool>("y_falls");
    // The bits of m choose the case: 1 for falling x, 2 for falling y, 4 for text, giving all
    // eight combinations.
    for (int m = 0; m < 8; ++m)
        QTest::addRow("%s, x %s, y %s", m & 4 ? "text" : "binary", m & 1 ? "falls" : "rises", m & 2 ? "falls" : "rises")
            << bool(m & 4) << bool(m & 1) << bool(m & 2);
}

void TestSurferGrid::fallingNodesWrittenRising()
{
    QFETCH(bool, text);
    QFETCH(bool, x_falls);
    QFETCH(bool, y_falls);
    const int nx = 4, ny = 3;
    // Node (i, j) of the grid lies at x0 + j dx, y0 + i dy; its value names it.
    const double x0 = x_falls ? 2300 : 2000, dx = x_falls ? -100 : 100;
    // Falling x runs 2300, 2200, 2100, 2000 and falling y 2100, 2050, 2000, so each case covers
    // the same span as the rising one.
    const double y0 = y_falls ? 2100 : 2000, dy = y_falls ? -50 : 50;
    // Each value encodes its coordinates: x 2100, y 2050 gives 2100.205, so a value laid at a
    // wrong node shows.
    auto value = [](double x, double y) { return x + y / 10000; };
    field2D grid(ny, std::vector<double>(nx));
    node_mask blanks(ny, std::vector<unsigned char>(nx, 0));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j)
            grid[i][j] = value(x0 + j * dx, y0 + i * dy);
    blanks[0][0] = 1;  // the node at (x0, y0)
    QTemporaryDir dir;
    const QString path = dir.filePath("falling.grd");
    // The record is built from the first and last nodes, so for falling x it reads x min 2300, x
    // max 2000.
    const std::vector<double> params{nx, ny, x0, x0 + (nx - 1) * dx, y0, y0 + (ny - 1) * dy};
    QVERIFY(text ? write_surfer6_text_grid(path, grid, params, blanks)
                 : write_surfer7_grid(path, grid, params, blanks));
    field2D back;
    std::vector<double> p;
    node_mask mask;
    const CodecStatus status = read_surfer_grid(path, back, p, CodecProgress(), nullptr, &mask);
    QVERIFY2(status, qPrintable(status.message()));
    // Read back, both ranges rise whatever the write order: 2000 to 2300 and 2000 to 2100.
    QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{nx, ny, 2000, 2300, 2000, 2100}));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            // Coordinates of read node (i, j) in rising order; the node at (x0, y0) must be the
            // blank wherever the falls moved it.
            const double x = 2000 + 100 * j, y = 2000 + 50 * i;
            if (x == x0 && y == y0)
                QVERIFY(node_is_blank(mask, i, j));
            else
                QCOMPARE(back[i][j], value(x, y));
        }
}

void TestSurferGrid::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CodecError>("error");
    const std::vector<double> six{1, 2, 3, 4, 5, 6};
    QTest::newRow("empty") << QByteArray() << CodecError::UnknownFormat;
    QTest::newRow("other format") << QByteArray("GRD1\x03\x00\x02\x00", 8) << CodecError::UnknownFormat;
    // "DSAAX" is not a text grid: the magic word must end where the line does.
    QTest::newRow("text word goes on") << QByteArray("DSAAX\n2 2\n0 1\n0 1\n0 1\n1 2 3 4\n") << CodecError::UnknownFormat;
    // Six values expected and four given: Truncated.
    QTest::newRow("text cut in the values") << QByteArray("DSAA\n3 2\n0 1\n0 1\n0 1\n1 2 3 4") << CodecError::Truncated;
    // Ending before the value range line is a header fault, BadHeader, not Truncated.
    QTest::newRow("text cut in the header") << QByteArray("DSAA\n3 2\n0 1\n0 1\n") << CodecError::BadHeader;
    QTest::newRow("text value not a number") << QByteArray("DSAA\n2 2\n0 1\n0 1\n0 1\n1 2 x3 4\n") << CodecError::BadValue;
    // A comma inside a number makes the value bad; it is not taken as a separator.
    QTest::newRow("text value with junk") << QByteArray("DSAA\n2 2\n0 1\n0 1\n0 1\n1 2,5 3 4\n") << CodecError::BadValue;
    QTest::newRow("text negative count") << QByteArray("DSAA\n-2 2\n0 1\n0 1\n0 1\n1 2 3 4\n") << CodecError::BadHeader;
    // Counts must be whole numbers.
    QTest::newRow("text fractional count") << QByteArray("DSAA\n2.5 2\n0 1\n0 1\n0 1\n1 2 3 4 5\n") << CodecError::BadHeader;
    QTest::newRow("text coordinate not a number") << QByteArray("DSAA\n2 2\n0 abc\n0 1\n0 1\n1 2 3 4\n") << CodecError::BadHeader;
    QTest::newRow("binary GRID tag wrong") << binary_grid(2, 3, 0, 0, 1, 1, six, surfer_blank_value, "GRIX")
                                           << CodecError::BadHeader;
    QTest::newRow("binary DATA tag wrong") << binary_grid(2, 3, 0, 0, 1, 1, six, surfer_blank_value, "GRID", "DAXA")
                                           << CodecError::BadHeader;
    // The two section tags are swapped.
    QTest::newRow("binary DATA before GRID") << binary_grid(2, 3, 0, 0, 1, 1, six, surfer_blank_value, "DATA", "GRID")
                                             << CodecError::BadHeader;
    // 100 header bytes and 40 of the 48 data bytes.
    QTest::newRow("binary values cut") << binary_grid(2, 3, 0, 0, 1, 1, six).left(100 + 40) << CodecError::Truncated;
    // 60 bytes end inside the section's doubles.
    QTest::newRow("binary header cut") << binary_grid(2, 3, 0, 0, 1, 1, six).left(60) << CodecError::Truncated;
    // 92 bytes end just before the data tag.
    QTest::newRow("binary no DATA") << binary_grid(2, 3, 0, 0, 1, 1, six).left(92) << CodecError::Truncated;
    QTest::newRow("binary zero rows") << binary_grid(0, 3, 0, 0, 1, 1, six) << CodecError::BadHeader;
    // Two by two nodes, but data for six.
    QTest::newRow("binary data size differs") << binary_grid(2, 2, 0, 0, 1, 1, six) << CodecError::BadHeader;
    QTest::newRow("binary spacing not a number")
        << binary_grid(2, 3, 0, 0, std::numeric_limits<double>::quiet_NaN(), 1, six) << CodecError::BadHeader;
    // Coordinates the 3D view cannot hold, as given or as the spacing makes them.
    QTest::newRow("text x min 1e39") << QByteArray("DSAA\n2 2\n1e39 2e39\n0 1\n0 1\n1 2 3 4\n") << CodecError::BadHeader;
    QTest::newRow("text y max -1e16") << QByteArray("DSAA\n2 2\n0 1\n0 -1e16\n0 1\n1 2 3 4\n") << CodecError::BadHeader;
    QTest::newRow("binary origin 1e39") << binary_grid(2, 3, 1e39, 0, 1, 1, six) << CodecError::BadHeader;
    // Spacing 6e14 over two steps puts the last column at 1.2e15, past the bound the name gives,
    // while the origin itself is 0.
    QTest::newRow("binary spacing takes the last column past 1e15")
        << binary_grid(2, 3, 0, 0, 6e14, 1, six) << CodecError::BadHeader;
    // A node count whose byte size does not fit 64 bits.
    QTest::newRow("binary largest counts")
        << binary_grid(std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max(), 0, 0, 1, 1, six)
        << CodecError::Truncated;
    // A rotation of 30 is Unsupported rather than a header error.
    QTest::newRow("binary rotated") << binary_grid(2, 3, 0, 0, 1, 1, six, surfer_blank_value, "GRID", "DATA", 30)
                                    << CodecError::Unsupported;
}

void TestSurferGrid::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CodecError, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.grd");
    QVERIFY(write_file(path, bytes));
    Sentinel s;
    const CodecStatus status = read_surfer_grid(path, s.grid, s.params);
    QVERIFY(!status);
    QCOMPARE(status.code(), error);
    // The unknown-format text is fixed and names no file; every other error must name the file.
    if (error == CodecError::UnknownFormat) {
        // The same text whatever the language.
        for (Language language : {Language::Russian, Language::English})
            QCOMPARE(status.message(language), QStringLiteral("Unknown grid format. \nUse Surfer grid"));
    } else
        QVERIFY(status.message().contains("bad.grd"));
    QVERIFY(s.unchanged());
}

void TestSurferGrid::absurdCountsFailFast()
{
    QTemporaryDir dir;
    Sentinel s;
    QElapsedTimer timer;
    timer.start();
    const QString text = dir.filePath("t.grd");
    // 65536 × 32768 = 2^31 nodes claimed, with only 19 values given: Truncated.
    QVERIFY(write_file(text, "DSAA\n65536 32768\n0 1\n0 1\n0 1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n"));
    QCOMPARE(read_surfer_grid(text, s.grid, s.params).code(), CodecError::Truncated);
    const QString bin = dir.filePath("b.grd");
    // A header claiming 32768 rows by 65536 columns, cut to its first 100 bytes.
    QVERIFY(write_file(bin, binary_grid(32768, 65536, 0, 0, 1, 1, {}).left(100)));
    QVERIFY(!read_surfer_grid(bin, s.grid, s.params));
    // The limit asks both refusals to come without building the grid their counts claim.
    QVERIFY(timer.elapsed() < 500);
    QVERIFY(s.unchanged());
    // A missing file gives OpenFailed and also leaves the outputs as they were.
    QCOMPARE(read_surfer_grid(dir.filePath("missing.grd"), s.grid, s.params).code(), CodecError::OpenFailed);
    QVERIFY(s.unchanged());
}

void TestSurferGrid::writersRefuse_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("params");
    QTest::addColumn<bool>("ragged");
    for (auto [kind, name] : {std::pair{Binary, "binary"}, {TextDouble, "text double"}, {TextFloat, "text float"}}) {
        const QByteArray n(name);
        // Each kind refuses one row, one column, no nodes, a record of five numbers instead of
        // six, and a grid whose third row is one short.
        QTest::newRow(n + " one row") << int(kind) << 1 << 5 << 6 << false;
        QTest::newRow(n + " one column") << int(kind) << 5 << 1 << 6 << false;
        QTest::newRow(n + " empty") << int(kind) << 0 << 0 << 6 << false;
        QTest::newRow(n + " short record") << int(kind) << 3 << 3 << 5 << false;
        QTest::newRow(n + " ragged rows") << int(kind) << 3 << 3 << 6 << true;
    }
}

void TestSurferGrid::writersRefuse()
{
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, params);
    QFETCH(bool, ragged);
    field2D grid(rows, std::vector<double>(cols, 1.0));
    if (ragged)
        grid[2].pop_back();
    QTemporaryDir dir;
    const CodecStatus status =
        write_kind(Kind(kind), dir.filePath("w.grd"), grid, std::vector<double>(params, 1.0));
    QCOMPARE(status.code(), CodecError::BadGrid);
    QVERIFY(!status.message(Language::Russian).isEmpty());
    // Refusal comes before anything is written: the directory stays empty.
    QVERIFY(files_in(dir.path()).isEmpty());
}

void TestSurferGrid::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.grd");
    QVERIFY(write_file(path, "precious"));
    for (Kind kind : {Binary, TextDouble}) {
        // A single row is refused before the old file is touched.
        const CodecStatus refused = write_kind(kind, path, field2D(1, std::vector<double>(4, 1.0)), {4, 1, 0, 1, 0, 1});
        QVERIFY(!refused);
        QCOMPARE(read_file(path), QByteArray("precious"));
    }
    // Progress returns false from 50 on, so the write is cancelled midway.
    const CodecStatus stopped =
        write_surfer7_grid(path, make_field(4, 6), {4, 6, 0, 1, 0, 1}, kNoBlankNodes, [](int p) { return p < 50; });
    QCOMPARE(stopped.code(), CodecError::Cancelled);
    QCOMPARE(read_file(path), QByteArray("precious"));
    // Only the old file remains; no temporary or partial file is left beside it.
    QCOMPARE(files_in(dir.path()), QStringList{"keep.grd"});
}

void TestSurferGrid::progressAndCancel()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.grd");
    QList<int> seen;
    // make_field(3, 4) gives four rows of three.
    QVERIFY(write_surfer6_text_grid(path, make_field(3, 4), {3, 4, 0, 1, 0, 1}, kNoBlankNodes, [&](int p) {
        seen << p;
        return true;
    }));
    // Five reports, from 0 to 100 in steps of 25, for a grid of four rows.
    QCOMPARE(seen, (QList<int>{0, 25, 50, 75, 100}));
    Sentinel s;
    // Returning false once progress reaches 50 ends the read Cancelled, with the outputs
    // untouched.
    QCOMPARE(read_surfer_grid(path, s.grid, s.params, [](int p) { return p < 50; }).code(), CodecError::Cancelled);
    QVERIFY(s.unchanged());
}

// ---- GDAL --------------------------------------------------------------------

void TestSurferGrid::gdalReadsOurGrids_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("driver");
    QTest::newRow("binary as GS7BG") << int(Binary) << "GS7BG";
    QTest::newRow("text double as GSAG") << int(TextDouble) << "GSAG";
    QTest::newRow("text float as GSAG") << int(TextFloat) << "GSAG";
}

void TestSurferGrid::gdalReadsOurGrids()
{
    QFETCH(int, kind);
    QFETCH(QString, driver);
    const QString translate = tool("gdal_translate");
    if (translate.isEmpty())
        QSKIP("gdal_translate (gdal-bin) is not installed");
    QTemporaryDir dir;
    const int nx = 13, ny = 7;
    field2D grid = make_field(nx, ny);
    // A large negative value at row 3, column 4, so its full digits are checked through GDAL.
    grid[3][4] = -6543210.123456789;
    if (kind == TextFloat)
        for (auto& row : grid)
            for (double& v : row)
                v = float(v);
    const double x0 = 6543210.5, dx = 25.5, y0 = 7123456.25, dy = 12.75;
    const QString ours = dir.filePath("ours.grd");
    // The record's nodes run from x0 by dx and from y0 by dy, matching the transform checks below.
    QVERIFY(write_kind(Kind(kind), ours, grid, {nx, ny, x0, x0 + dx * (nx - 1), y0, y0 + dy * (ny - 1)}));

    // What GDAL sees: its driver, the size and the node positions...
    const QString info = tool("gdalinfo");
    QVERIFY(!info.isEmpty());
    QString json, log;
    QVERIFY2(run(info, {"-json", ours}, &json, &log), qPrintable(log));
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    QCOMPARE(o["driverShortName"].toString(), driver);
    QCOMPARE(o["size"].toArray()[0].toInt(), nx);
    QCOMPARE(o["size"].toArray()[1].toInt(), ny);
    const QJsonArray gt = o["geoTransform"].toArray();
    // GDAL's transform places the first pixel's corner; the pixel's centre, half a step in, must
    // be our node: gt[0] + (j + 0.5) gt[1] = x0 + j dx.
    for (int j = 0; j < nx; ++j)  // pixel centres are our nodes
        QVERIFY(std::fabs(gt[0].toDouble() + (j + 0.5) * gt[1].toDouble() - (x0 + j * dx)) < 1e-6);
    // GDAL's line l counts from the top with a negative gt[5], so it is our row ny − 1 − l.
    for (int l = 0; l < ny; ++l)  // lines from the top (largest y)
        QVERIFY(std::fabs(gt[3].toDouble() + (l + 0.5) * gt[5].toDouble() - (y0 + (ny - 1 - l) * dy)) < 1e-6);

    // ...and every value, through raw doubles.
    const QString raw = dir.filePath("out.raw");
    // ENVI with Float64 gives a raw file of nx × ny doubles, which the size check confirms.
    QVERIFY2(run(translate, {"-q", "-if", driver, "-of", "ENVI", "-ot", "Float64", ours, raw}, nullptr, &log),
             qPrintable(log));
    const QByteArray bytes = read_file(raw);
    QCOMPARE(bytes.size(), nx * ny * 8);
    for (int l = 0; l < ny; ++l)
        for (int j = 0; j < nx; ++j) {
            const double z = double_at_le(bytes, (l * nx + j) * 8);
            // The same flip: GDAL line l is grid row ny − 1 − l.
            const double expected = grid[ny - 1 - l][j];
            // Float values carry the digits a float needs.
            const bool same = kind == TextFloat ? float(z) == float(expected) : z == expected;
            QVERIFY2(same, qPrintable(QString("line %1 column %2: %3 expected %4").arg(l).arg(j)
                                                   .arg(z, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
}

void TestSurferGrid::weReadGdalGrids_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<double>("tolerance");  // GDAL writes text values with 14 significant digits
    QTest::addColumn<bool>("single");       // a single-precision source, its no-data the Surfer blank
    QTest::addColumn<QString>("spelling");  // how a text grid spells the blank
    // Each driver runs with a double source and with a single-precision one.
    QTest::newRow("GS7BG") << "GS7BG" << 0.0 << false << QString();
    QTest::newRow("GSAG") << "GSAG" << 1e-13 << false << "1.70141E+38";
    QTest::newRow("GS7BG single") << "GS7BG" << 0.0 << true << QString();
    QTest::newRow("GSAG single") << "GSAG" << 1e-13 << true << "1.7014100091878E+38";
}

void TestSurferGrid::weReadGdalGrids()
{
    QFETCH(QString, driver);
    QFETCH(double, tolerance);
    QFETCH(bool, single);
    QFETCH(QString, spelling);
    const QString translate = tool("gdal_translate");
    if (translate.isEmpty())
        QSKIP("gdal_translate (gdal-bin) is not installed");
    QTemporaryDir dir;
    // Source: raw little-endian doubles (or floats) described by a VRT, north
    // up, with one no-data node, which Surfer grids store as a blank.
    const int nx = 11, ny = 6;
    const double x0 = 6543210.5, dx = 50, ytop = 7123518.75, dy = 25;
    // The single case uses the Surfer blank value as no-data; the double case uses −9999.
    const double nodata = single ? 1.70141e38 : -9999;
    const int width = single ? 4 : 8;
    // The little-endian bytes of v: 8 as a double, or 4 as the bits of its float.
    auto bytes_of = [single](double v) {
        if (!single)
            return le_double(v);
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        return le32(qint32(bits));
    };
    QByteArray raw;
    std::vector<std::vector<double>> src(ny, std::vector<double>(nx));  // [line from the top][column]
    for (int l = 0; l < ny; ++l)
        for (int j = 0; j < nx; ++j) {
            // Values grow by 1.1 per node and carry 15 fractional digits, and column 3 is shifted
            // by −654321, so values of very different size share the grid.
            src[l][j] = (l * nx + j) * 1.1 + 0.123456789012345 - (j == 3 ? 654321.0 : 0);
            // In the single case the expected value is the float that is stored.
            if (single)
                src[l][j] = float(src[l][j]);
            raw += bytes_of(src[l][j]);
        }
    src[2][5] = nodata;
    raw = raw.left((2 * nx + 5) * width) + bytes_of(nodata) + raw.mid((2 * nx + 6) * width);
    QVERIFY(write_file(dir.filePath("raw.bin"), raw));
    // The transform places the pixel corner half a step left of x0 and above ytop, with a negative
    // y step for lines from the top; each arg call fills the next placeholder, %1 to %10 in order.
    const QString vrt = QString(R"(<VRTDataset rasterXSize="%1" rasterYSize="%2">
  <GeoTransform>%3, %4, 0, %5, 0, %6</GeoTransform>
  <VRTRasterBand dataType="%9" band="1" subClass="VRTRawRasterBand">
    <NoDataValue>%7</NoDataValue>
    <SourceFilename relativetoVRT="1">raw.bin</SourceFilename>
    <ImageOffset>0</ImageOffset><PixelOffset>%10</PixelOffset><LineOffset>%8</LineOffset><ByteOrder>LSB</ByteOrder>
  </VRTRasterBand>
</VRTDataset>)")
                            .arg(nx).arg(ny)
                            .arg(x0 - dx / 2, 0, 'g', 17).arg(dx, 0, 'g', 17)
                            .arg(ytop + dy / 2, 0, 'g', 17).arg(-dy, 0, 'g', 17)
                            .arg(nodata, 0, 'g', 17).arg(nx * width)
                            .arg(single ? "Float32" : "Float64").arg(width);
    QVERIFY(write_file(dir.filePath("src.vrt"), vrt.toLatin1()));
    const QString theirs = dir.filePath("theirs.grd");
    QString log;
    // GDAL writes the Surfer grid with the driver under test.
    QVERIFY2(run(translate, {"-q", "-of", driver, dir.filePath("src.vrt"), theirs}, nullptr, &log), qPrintable(log));
    // The blank as GDAL spells it in a text grid.
    if (!spelling.isEmpty())
        QVERIFY2(read_file(theirs).contains(" " + spelling.toLatin1() + " "), read_file(theirs).constData());

    field2D grid;
    std::vector<double> p;
    long long blanks = -1;
    const CodecStatus status = read_surfer_grid(theirs, grid, p, CodecProgress(), &blanks);
    QVERIFY2(status, qPrintable(status.message()));
    // The single no-data node comes back as one blank.
    QCOMPARE(blanks, 1LL);
    QCOMPARE(grid.size(), size_t(ny));
    QCOMPARE(grid[0].size(), size_t(nx));
    QCOMPARE(p[0], double(nx));
    QCOMPARE(p[1], double(ny));
    QVERIFY(std::fabs(p[2] - x0) < 1e-6);
    QVERIFY(std::fabs(p[3] - (x0 + dx * (nx - 1))) < 1e-6);
    // y min is the bottom line, ytop − dy (ny − 1).
    QVERIFY(std::fabs(p[4] - (ytop - dy * (ny - 1))) < 1e-6);
    QVERIFY(std::fabs(p[5] - ytop) < 1e-6);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            // Our row i is GDAL's line ny − 1 − i, and the blank reads as 0.
            const double expected = src[ny - 1 - i][j] == nodata ? 0.0 : src[ny - 1 - i][j];
            // The tolerance is relative: 0 for binary demands exact values, and a blank expected
            // as 0 must read as exactly 0 either way.
            QVERIFY2(std::fabs(grid[i][j] - expected) <= tolerance * std::fabs(expected),
                     qPrintable(QString("row %1 column %2: %3 expected %4").arg(i).arg(j)
                                    .arg(grid[i][j], 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
}

// A Surfer 6 binary grid is refused, but by a message that says what the
// file is and which Surfer kinds are read, not as an unknown format.
void TestSurferGrid::surfer6BinaryIsNamed_data()
{
    QTest::addColumn<QString>("driver"); // empty: a grid laid out by hand
    QTest::newRow("hand-made DSBB") << QString();
    QTest::newRow("GDAL GSBG") << "GSBG";
}

void TestSurferGrid::surfer6BinaryIsNamed()
{
    QFETCH(QString, driver);
    QTemporaryDir dir;
    const QString path = dir.filePath("six.grd");
    // With no driver the DSBB bytes are laid out here; otherwise GDAL makes them.
    if (driver.isEmpty()) {
        // "DSBB", int16 columns and rows, six doubles of ranges, float values.
        QByteArray b = QByteArray("DSBB") + QByteArray("\x03\x00\x02\x00", 4);
        for (double v : {0.0, 2.0, 0.0, 1.0, 1.0, 6.0})
            b += le_double(v);
        // Values 1 to 6, stored as the bits of floats.
        for (int i = 1; i <= 6; ++i) {
            const float f = float(i);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            b += le32(qint32(bits));
        }
        QVERIFY(write_file(path, b));
    } else {
        const QString translate = tool("gdal_translate");
        if (translate.isEmpty())
            QSKIP("gdal_translate (gdal-bin) is not installed");
        const QString ascii = dir.filePath("src.asc");
        // A small ASCII raster of 3 columns and 2 rows is the source that GDAL turns into the DSBB
        // layout.
        QVERIFY(write_file(ascii, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n"));
        QString log;
        QVERIFY2(run(translate, {"-q", "-of", driver, ascii, path}, nullptr, &log), qPrintable(log));
        // Checks that GDAL produced the DSBB kind this test needs.
        QVERIFY(read_file(path).startsWith("DSBB"));
    }
    Sentinel s;
    const CodecStatus status = read_surfer_grid(path, s.grid, s.params);
    QVERIFY(!status);
    // Still UnknownFormat, but with its own message rather than the fixed one badFiles checks.
    QCOMPARE(status.code(), CodecError::UnknownFormat);
    const QString english = status.message(Language::English), russian = status.message(Language::Russian);
    // The path appears as shown_path gives it, in both languages.
    QCOMPARE(english, QStringLiteral("File \"%1\" is a Surfer 6 binary grid (DSBB), which the program does not "
                                     "read. Save it as a Surfer 7 binary grid or a Surfer text grid (DSAA)")
                          .arg(shown_path(path)));
    QCOMPARE(russian, QString::fromUtf8("Файл \"%1\" — двоичный грид Surfer 6 (DSBB), программа такие не "
                                        "читает. Сохраните его как двоичный грид Surfer 7 или текстовый грид Surfer "
                                        "(DSAA)")
                          .arg(shown_path(path)));
    QVERIFY(s.unchanged());
}

// A main without a GUI, since none of these tests creates a widget.
QTEST_GUILESS_MAIN(TestSurferGrid)
#include "tst_surfer_grid.moc"
