// XYZDens text cubes and the cell table: round trips, the line order on
// disk, files of other software, malformed files, stops between blocks.
#include "format_test_support.h"
#include "common/grid_geometry.h"
#include "formats/xyz_cube.h"
#include "test_nodes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace fmt_test;

// Tests the XYZDens text cube codec and the cell table writer with Qt Test. Each test writes a
// file, either through the codec or by hand, then reads it back with read_xyz_cube or compares its
// exact bytes. Data-driven slots pair an X_data function, which fills rows, with X, which fetches
// them by QFETCH. Reads go into an Outputs holder pre-filled with marker values, so a failed or
// stopped read can be shown to have left every output alone. Progress callbacks either record the
// percents or return false on a chosen call, and that must give CodecError::Cancelled with no
// change to the outputs or to an existing file. The macro here lets vector3D serve as a QTest data
// column.
Q_DECLARE_METATYPE(vector3D)

namespace {

// The XYZDens text of a cube, built here line by line with printf, in the
// file's order: x slowest, then y, then levels from the deepest up, z
// negated.
QByteArray xyzText(const vector3D& cube, const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& z)
{
    // One line per cell is appended to out; 200 bytes leave room for three %.17g doubles, a %.9g
    // float, the blanks and the line feed.
    QByteArray out;
    char line[200];
    // The loops nest x outermost, then y, then levels, so each (x, y) column is written out in
    // full before the next one starts.
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = 0; j < y.size(); ++j)
            for (std::size_t k = z.size(); k-- > 0;) {
                // %.17g gives a double enough digits to read back the same value, and %.9g does
                // the same for a float, so this text returns every cell to the bit; the elevation
                // is the negated depth.
                std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.9g\n", x[i], y[j], -z[k],
                              double(cube[k][j][i]));
                out += line;
            }
    return out;
}

QList<QByteArray> fileLines(const QString& path)
{
    // A file ending in '\n' splits into one empty piece after its last line; dropping that piece
    // makes size() the number of lines, e.g. 24 for a 2 x 3 x 4 cube.
    QList<QByteArray> lines = read_file(path).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Outputs pre-filled with something recognisable, to see that a failed read
// leaves them alone.
struct Outputs {
    // One level holding one row of one cell of 7, and single nodes -1, -2 and -3; untouched()
    // compares every output with exactly these.
    vector3D cube{vector2D{std::vector<data_type>{7.0f}}};
    std::vector<double> x{-1}, y{-2}, z{-3};
    bool untouched() const
    {
        return cube == vector3D{vector2D{std::vector<data_type>{7.0f}}} && x == std::vector<double>{-1} &&
               y == std::vector<double>{-2} && z == std::vector<double>{-3};
    }
};

}  // namespace

// QTest runs each private slot as a test; where a slot X_data exists, X runs once per row that
// X_data adds.
class TestXyzCube : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fallingAxesRise_data();
    void fallingAxesRise();
    void writtenLinesRunColumnByColumnFromTheDeepest();
    void exactTextOfATinyCube();
    void fullPrecisionKeepsNeighbouringUtmNodesApart();
    void readsFilesOfOtherSoftware_data();
    void readsFilesOfOtherSoftware();
    void anyLineEndReadsAlike_data();
    void anyLineEndReadsAlike();
    void columnsFromTheTopDownAreTurnedOver();
    void sixDigitUtmFilesRead_data();
    void sixDigitUtmFilesRead();
    void malformedFilesChangeNothing_data();
    void malformedFilesChangeNothing();
    void stopBetweenBlocksChangesNothing_data();
    void stopBetweenBlocksChangesNothing();
    void progressWhileReadingBlankLines();
    void progressWhileFittingUnevenNodes();
    void stoppedOrFailedWriteLeavesTheOldFile_data();
    void stoppedOrFailedWriteLeavesTheOldFile();
    void writerRefusesGridsItCannotDescribe_data();
    void writerRefusesGridsItCannotDescribe();
    void cellTableExactText();
    void cellTableOfAnEmptyGridIsEmpty();
    void cellTableKeepsEveryDigitAndStopsBetweenLevels();
};

void TestXyzCube::roundTrip_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("dz");
    // Columns: node counts, then first node and step along x, y and z; the first row puts its last
    // x node at 1000 + 1 * 25 = 1025 and writes 24 lines.
    QTest::newRow("2 x 3 x 4") << 2 << 3 << 4 << 1000.0 << 25.0 << 5000.0 << 50.0 << 0.0 << 100.0;
    // Nodes 2 m apart at UTM magnitudes need more than six significant digits to stay distinct in
    // the text.
    QTest::newRow("UTM nodes 2 m apart") << 5 << 4 << 3 << 512345.0 << 2.0 << 6543210.0 << 2.0 << 10.0 << 5.0;
    QTest::newRow("fractional steps") << 4 << 3 << 6 << 0.1 << 0.3 << -7.7 << 0.7 << 0.25 << 0.125;
    // The single rows give an axis only one node, so the reader must build the grid without a step
    // it can measure along that axis.
    QTest::newRow("single column") << 1 << 1 << 7 << 10.0 << 1.0 << 20.0 << 1.0 << 50.0 << 50.0;
    QTest::newRow("single x block") << 1 << 5 << 3 << 10.0 << 1.0 << 20.0 << 10.0 << 0.0 << 50.0;
    QTest::newRow("single level") << 4 << 3 << 1 << 0.0 << 100.0 << 0.0 << 100.0 << 250.0 << 1.0;
    QTest::newRow("single row") << 6 << 1 << 2 << 0.0 << 10.0 << 300.0 << 1.0 << 0.0 << 10.0;
}

void TestXyzCube::roundTrip()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(double, x0);
    QFETCH(double, dx);
    QFETCH(double, y0);
    QFETCH(double, dy);
    QFETCH(double, z0);
    QFETCH(double, dz);
    QTemporaryDir dir;
    const QString path = dir.filePath("cube.xyz");
    // Besides the fill of -3.25, the first cell holds 1e-7 and the last 3.4e38, near the float
    // maximum, so both extreme magnitudes must survive the text.
    vector3D cube = make_cube(nx, ny, nz, -3.25f);
    cube[0][0][0] = 1e-7f;
    cube.back().back().back() = 3.4e38f;
    // x is built from its first node, its last node x0 + (nx - 1) * dx and the count; y and z are
    // built from count, first node and step.
    const std::vector<double> x = even_nodes(x0, x0 + (nx - 1) * dx, nx);
    const std::vector<double> y = nodes(ny, y0, dy), z = nodes(nz, z0, dz);

    QVERIFY(write_xyz_cube(path, cube, x, y, z));
    // One line per cell, nx * ny * nz in all.
    QCOMPARE(fileLines(path).size(), nx * ny * nz);

    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    QVERIFY2(status, qPrintable(status.message()));
    QVERIFY(out.cube == cube);  // every cell to the bit
    QVERIFY(out.x == x);
    QVERIFY(out.y == y);
    QVERIFY(out.z == z);
}

// A file whose x, y or elevation runs towards smaller values (as other
// programs write them) gives a cube whose nodes rise along every axis, each
// cell at its own coordinates: no grid with falling nodes enters the
// program, so nothing it writes from the cube falls either.
void TestXyzCube::fallingAxesRise_data()
{
    QTest::addColumn<bool>("x_falls");
    QTest::addColumn<bool>("y_falls");
    QTest::addColumn<bool>("z_falls");
    for (int m = 0; m < 8; ++m)
        QTest::addRow("x %s, y %s, elevation %s", m & 1 ? "falls" : "rises", m & 2 ? "falls" : "rises",
                      m & 4 ? "falls" : "rises")
            << bool(m & 1) << bool(m & 2) << bool(m & 4);
}

void TestXyzCube::fallingAxesRise()
{
    QFETCH(bool, x_falls);
    QFETCH(bool, y_falls);
    QFETCH(bool, z_falls);
    // The nodes are x 2000 to 2300 by 100, y 7000 to 7200 by 100, and depths 0 and 10; a falling
    // axis lists them from its large end.
    const int nx = 4, ny = 3, nz = 2;
    // The value of the cell at (x, y, depth): every cell a different one.
    auto value = [](double cx, double cy, double depth) { return float(cx / 100 + cy / 10 + depth); };
    QByteArray text;
    for (int a = 0; a < nx; ++a)
        for (int b = 0; b < ny; ++b)
            for (int c = 0; c < nz; ++c) {
                // a, b and c count lines in file order, so a falling axis turns index 0 into its
                // largest node.
                const double cx = x_falls ? 2300 - 100 * a : 2000 + 100 * a;
                const double cy = y_falls ? 7200 - 100 * b : 7000 + 100 * b;
                // With z_falls a column lists elevation 0 and then -10, the shallowest first;
                // otherwise it lists -10 and then 0, the deepest first, as the writer does.
                const double elevation = z_falls ? -10.0 * c : -10.0 * (nz - 1 - c);
                text += QByteArray::number(cx) + " " + QByteArray::number(cy) + " " + QByteArray::number(elevation) + " " +
                        QByteArray::number(value(cx, cy, -elevation), 'g', 9) + "\n";
            }
    QTemporaryDir dir;
    const QString path = dir.filePath("falling.xyz");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    QVERIFY2(status, qPrintable(status.message()));
    // Whatever the order in the file, the nodes come back rising and the depths positive.
    QCOMPARE(out.x, (std::vector<double>{2000, 2100, 2200, 2300}));
    QCOMPARE(out.y, (std::vector<double>{7000, 7100, 7200}));
    QCOMPARE(out.z, (std::vector<double>{0, 10}));
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                QCOMPARE(out.cube[k][j][i], value(out.x[i], out.y[j], out.z[k]));
}

void TestXyzCube::writtenLinesRunColumnByColumnFromTheDeepest()
{
    // nx = 2, ny = 3, nz = 4: 24 lines; line 5 starts the second column with
    // the first z again, line 13 the second x block with the first y again.
    QTemporaryDir dir;
    const QString path = dir.filePath("cube.xyz");
    const vector3D cube = make_cube(2, 3, 4);
    // Four depths make four lines per column, three columns make a 12-line x block, and two blocks
    // make 24 lines.
    const std::vector<double> x{1000, 1025}, y{5000, 5050, 5100}, z{0, 100, 200, 300};
    QVERIFY(write_xyz_cube(path, cube, x, y, z));
    const QList<QByteArray> lines = fileLines(path);
    QCOMPARE(lines.size(), 24);
    int n = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 3; k >= 0; --k, ++n) {
                const QList<QByteArray> f = lines[n].split(' ');
                QCOMPARE(f.size(), 4);
                QCOMPARE(f[0].toDouble(), x[i]);
                QCOMPARE(f[1].toDouble(), y[j]);
                // The third field is the elevation, so it must equal the negated depth.
                QCOMPARE(f[2].toDouble(), -z[k]);
                // The value is parsed as a float so that it compares with the float cell.
                QCOMPARE(f[3].toFloat(), cube[k][j][i]);
            }
    // Index 4, the first line of the second column, starts again at the deepest elevation, the
    // same as index 0.
    QCOMPARE(lines[4].split(' ')[2], lines[0].split(' ')[2]);
    // Index 12 opens the second x block: y returns to its first node while x changes.
    QCOMPARE(lines[12].split(' ')[1], lines[0].split(' ')[1]);
    QVERIFY(lines[12].split(' ')[0] != lines[0].split(' ')[0]);
}

void TestXyzCube::exactTextOfATinyCube()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.xyz");
    // [level][row][column]; level 0 at depth 0 is written as z = 0, not -0.
    const vector3D cube{{{2.5f, -1.0f}}, {{2.75f, 0.1f}}};
    // x is {100, 150.5}, there is a single y, and the depths are {0, 12.5}.
    QVERIFY(write_xyz_cube(path, cube, {100, 150.5}, {6543210}, {0, 12.5}));
    // Each column starts at -12.5, then 0; the float 0.1f appears as 0.1, not as the 0.100000001
    // that %.9g gives, and -1.0f appears as -1.
    QCOMPARE(read_file(path), QByteArray("100 6543210 -12.5 2.75\n"
                                         "100 6543210 0 2.5\n"
                                         "150.5 6543210 -12.5 0.1\n"
                                         "150.5 6543210 0 -1\n"));
}

void TestXyzCube::fullPrecisionKeepsNeighbouringUtmNodesApart()
{
    // With six significant digits 6543210 and 6543212 would both be written
    // as 6.54321e+06, and the file would read with the wrong shape.
    QTemporaryDir dir;
    const QString path = dir.filePath("utm.xyz");
    const vector3D cube = make_cube(3, 3, 2);
    // x sits at half metres and y 2 m apart at 6.5 million; 1002.25 is the deepest node.
    const std::vector<double> x{512344.5, 512346.5, 512348.5}, y{6543210, 6543212, 6543214}, z{1000.25, 1002.25};
    QVERIFY(write_xyz_cube(path, cube, x, y, z));
    // The first line holds the first x, the first y and the deepest elevation, each with all its
    // digits.
    QVERIFY(read_file(path).startsWith("512344.5 6543210 -1002.25 "));
    Outputs out;
    QVERIFY(read_xyz_cube(path, out.cube, out.x, out.y, out.z));
    QVERIFY(out.cube == cube);
    QVERIFY(out.x == x && out.y == y && out.z == z);
}

void TestXyzCube::readsFilesOfOtherSoftware_data()
{
    QTest::addColumn<QByteArray>("text");
    // The same 2 x 2 x 2 cube each time: x {0, 10}, y {0, 20}, depths {5, 15};
    // value = 100 x + 10 y + depth / 5 with indexes.
    const QByteArray plain = "0 0 -15 1.3\n0 0 -5 1.1\n0 20 -15 11.3\n0 20 -5 11.1\n"
                             "10 0 -15 101.3\n10 0 -5 101.1\n10 20 -15 111.3\n10 20 -5 111.1\n";
    QTest::newRow("plain") << plain;
    // Tabs as separators and CR LF as line ends.
    QTest::newRow("tabs and CRLF") << QByteArray(plain).replace(' ', '\t').replace("\n", "\r\n");
    // Commas with or without blanks must both read as separators.
    QTest::newRow("commas with blanks") << QByteArray(plain).replace(' ', ", ");
    QTest::newRow("commas only") << QByteArray(plain).replace(' ', ',');
    QTest::newRow("byte-order mark, padding, blank lines")
        << QByteArray("\xEF\xBB\xBF  0  0 -15 1.3  \n\n") + plain.mid(plain.indexOf('\n') + 1) + "\n\n  \n";
    QTest::newRow("no final line feed") << plain.left(plain.size() - 1);
    QTest::newRow("exponents and plus signs")
        << QByteArray("0e0 0 -1.5e1 +1.3\n0 0 -5 1.1E0\n0 2e1 -15 11.3\n0 20 -5 11.1\n"
                      "1e1 0 -15 101.3\n10 0 -5 101.1\n10 20 -15 111.3\n10 20 -5 111.1\n");
    // Set against the malformed row with five fields on one line only, this shows that a fifth
    // field is accepted when every line has one.
    QTest::newRow("a fifth column on every line")
        << QByteArray(plain).replace("\n", " 3000\n");
}

void TestXyzCube::readsFilesOfOtherSoftware()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("other.xyz");
    QVERIFY(write_file(path, text));
    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    QVERIFY2(status, qPrintable(status.message()));
    // Level 0 is at depth 5; in each row x runs fastest, so {1.1, 101.1} is y 0 and {11.1, 111.1}
    // is y 20.
    const vector3D expected{{{1.1f, 101.1f}, {11.1f, 111.1f}}, {{1.3f, 101.3f}, {11.3f, 111.3f}}};
    QVERIFY(out.cube == expected);
    QVERIFY(out.x == (std::vector<double>{0, 10}));
    QVERIFY(out.y == (std::vector<double>{0, 20}));
    QVERIFY(out.z == (std::vector<double>{5, 15}));
}

void TestXyzCube::anyLineEndReadsAlike_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    // A line padded with blanks between its second and third fields to the
    // given length (0: none).
    QTest::addColumn<int>("longLine");
    QTest::addColumn<int>("length");
    // Each end gets its own group of rows, named after it.
    const QList<QPair<const char*, QByteArray>> ends{{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
    for (const auto& end : ends) {
        const QByteArray name(end.first);
        QTest::newRow(name + ", six cells") << end.second << 2 << 1 << 3 << 0 << 0;
        // 64 * 40 * 20 = 51200 cells, enough to push the file past 1 MiB, which the test checks.
        QTest::newRow(name + ", over 1 MB") << end.second << 64 << 40 << 20 << 0 << 0;
        // The third line is padded out to 300000 bytes.
        QTest::newRow(name + ", line 3 of 300 kB") << end.second << 3 << 2 << 4 << 3 << 300000;
        // A first line that ends around 64 KiB into the file, so that its
        // line end falls on the edge of a read.
        for (int length = 65533; length <= 65538; ++length)
            QTest::newRow(name + ", line 1 of " + QByteArray::number(length) + " bytes")
                << end.second << 2 << 2 << 2 << 1 << length;
    }
}

// Files of older tools end their lines with a bare carriage return; one with
// six cells once read as a single cell. A line feed, a carriage return and
// both together all end a line, also where a line runs past what one read
// of the file brings in.
void TestXyzCube::anyLineEndReadsAlike()
{
    QFETCH(QByteArray, end);
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(int, longLine);
    QFETCH(int, length);
    const vector3D cube = make_cube(nx, ny, nz);
    const std::vector<double> x = nodes(nx, 1000, 25), y = nodes(ny, 5000, 50), z = nodes(nz, 0, 10);
    QList<QByteArray> lines = xyzText(cube, x, y, z).split('\n');
    // xyzText ends with '\n', so the split leaves an empty last piece; it is removed before the
    // lines are joined with the chosen end.
    QCOMPARE(lines.back(), QByteArray());
    lines.removeLast();
    if (longLine > 0) {
        QByteArray& line = lines[longLine - 1];
        const QList<QByteArray> f = line.split(' ');
        // The padding takes the place of the single blank between the second and third fields:
        // four field sizes, plus the two blanks kept, plus the padding equals length.
        const int blanks = length - (f[0].size() + f[1].size() + f[2].size() + f[3].size() + 2);
        line = f[0] + ' ' + f[1] + QByteArray(blanks, ' ') + f[2] + ' ' + f[3];
        QCOMPARE(line.size(), length);
    }
    // The end is appended once more so that the last line also ends with it.
    const QByteArray text = lines.join(end) + end;
    // Only the rows over 1 MB have more than 20000 cells.
    if (nx * ny * nz > 20000)
        QVERIFY(text.size() > (1 << 20));
    QTemporaryDir dir;
    const QString path = dir.filePath("ends.xyz");
    QVERIFY(write_file(path, text));
    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    QVERIFY2(status, qPrintable(status.message()));
    QVERIFY(out.cube == cube);
    QVERIFY(out.x == x);
    QVERIFY(out.y == y);
    QVERIFY(out.z == z);
}

void TestXyzCube::sixDigitUtmFilesRead_data()
{
    QTest::addColumn<bool>("exponents");
    QTest::addColumn<int>("rows");
    QTest::newRow("6.54321e+06 style") << true << 8;
    QTest::newRow("6-digit values without exponents") << false << 8;
    QTest::newRow("three rows") << true << 3;
}

// Other programs write coordinates with six significant digits: the UTM
// northings 6543210 + 25 i become 6.54321e+06, 6.54324e+06, 6.54326e+06, ...
// (or 6543240 without an exponent) and the eastings 512345.5 + 25 j 512346,
// 512370, 512396, ... The nodes are uneven in the text by up to the rounding
// of its digits; the file reads, and the nodes are the evenly spaced ones
// those digits stand for.
void TestXyzCube::sixDigitUtmFilesRead()
{
    QFETCH(bool, exponents);
    QFETCH(int, rows);
    const int nx = 4, ny = rows, nz = 5;
    // The z step puts the deepest node at 12.5 + 4 * 24.691224 = 111.264896, which becomes
    // -111.265 in six digits.
    const std::vector<double> x = nodes(nx, 512345.5, 25), y = nodes(ny, 6543210, 25), z = nodes(nz, 12.5, 24.691224);
    const vector3D cube = make_cube(nx, ny, nz);
    // six prints a value with six significant digits; when exponents are off, an exponent form is
    // read back and printed as a whole number, so 6.54321e+06 becomes 6543210.
    auto six = [exponents](double v) {
        QByteArray text = QByteArray::number(v, 'g', 6);
        if (!exponents && text.contains('e'))
            text = QByteArray::number(text.toDouble(), 'f', 0);
        return text;
    };
    QByteArray text;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = nz - 1; k >= 0; --k)
                text += six(x[i]) + ' ' + six(y[j]) + ' ' + six(-z[k]) + ' ' + six(cube[k][j][i]) + '\n';
    // The first easting, 512345.5, is written 512346; the northing 6543210 appears in the form the
    // row asks for.
    QVERIFY(text.startsWith(exponents ? "512346 6.54321e+06 -111.265 " : "512346 6543210 -111.265 "));
    QTemporaryDir dir;
    const QString path = dir.filePath("six.xyz");
    QVERIFY(write_file(path, text));
    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(out.cube.size(), size_t(nz));
    QCOMPARE(out.cube[0].size(), size_t(ny));
    QCOMPARE(out.cube[0][0].size(), size_t(nx));
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                QVERIFY(std::fabs(out.cube[k][j][i] - cube[k][j][i]) <= 5e-6 * std::fabs(cube[k][j][i]));
    // Every node lies within the rounding of the digits written; with enough
    // rows the round northings come back exactly. (The eastings were all
    // rounded up from .5, so 512346 + 25 i fits the text as well as the
    // truth does.)
    for (int i = 0; i < nx; ++i)
        QVERIFY2(std::fabs(out.x[i] - x[i]) <= 0.5 + 1e-9, qPrintable(QString::number(out.x[i], 'g', 17)));
    // A six-digit northing is rounded to tens, so a node may be off by up to 5.
    for (int j = 0; j < ny; ++j)
        QVERIFY2(std::fabs(out.y[j] - y[j]) <= 5, qPrintable(QString::number(out.y[j], 'g', 17)));
    // Depths are written with three decimals here, so 5e-4 is half of their last digit.
    for (int k = 0; k < nz; ++k)
        QVERIFY2(std::fabs(out.z[k] - z[k]) <= 5e-4, qPrintable(QString::number(out.z[k], 'g', 17)));
    // The northings that are read keep one even step, whatever its size.
    for (int j = 1; j < ny; ++j)
        QCOMPARE(out.y[j] - out.y[j - 1], out.y[1] - out.y[0]);
    // The eastings read back with a step of exactly 25.
    for (int i = 1; i < nx; ++i)
        QCOMPARE(out.x[i] - out.x[i - 1], 25.0);
    if (ny >= 8)
        QCOMPARE(out.y, y);
}

void TestXyzCube::columnsFromTheTopDownAreTurnedOver()
{
    // Columns listed from the shallowest cell down are stored by their
    // depths all the same: level 0 is always the shallowest.
    QTemporaryDir dir;
    const QString path = dir.filePath("topdown.xyz");
    // Each column lists the depths 5, 15 and 25 from the top down.
    QVERIFY(write_file(path, "0 0 -5 1\n0 0 -15 2\n0 0 -25 3\n"
                             "10 0 -5 4\n10 0 -15 5\n10 0 -25 6\n"));
    Outputs out;
    QVERIFY(read_xyz_cube(path, out.cube, out.x, out.y, out.z));
    QVERIFY(out.z == (std::vector<double>{5, 15, 25}));
    // Level 0, at depth 5, holds the first cell of each column, 1 and 4.
    const vector3D expected{{{1, 4}}, {{2, 5}}, {{3, 6}}};
    QVERIFY(out.cube == expected);
}

void TestXyzCube::malformedFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("names");  // a piece the message must hold

    // The codes are stored as ints so that they fit the int data column.
    const int bad_value = int(CodecError::BadValue), bad_grid = int(CodecError::BadGrid),
              truncated = int(CodecError::Truncated);
    // A good 2 x 2 x 2 file to spoil: lines 1-8.
    const QByteArray good = "0 0 -15 1\n0 0 -5 2\n0 20 -15 3\n0 20 -5 4\n"
                            "10 0 -15 5\n10 0 -5 6\n10 20 -15 7\n10 20 -5 8\n";
    // line counts from 1; splitting good leaves an empty last piece, so the joined text keeps its
    // final line feed.
    auto replaceLine = [&good](int line, const QByteArray& with) {
        QList<QByteArray> lines = good.split('\n');
        lines[line - 1] = with;
        return lines.join('\n');
    };

    QTest::newRow("empty file") << QByteArray() << bad_grid << "holds no grid cells";
    QTest::newRow("blank lines only") << QByteArray("\n  \n\t\n") << bad_grid << "holds no grid cells";
    QTest::newRow("three fields on line 1") << replaceLine(1, "0 0 -15") << bad_value << "line 1 ";
    QTest::newRow("three fields on line 6") << replaceLine(6, "10 0 2") << bad_value << "line 6 ";
    QTest::newRow("five fields on line 3") << replaceLine(3, "0 20 -15 3 9") << bad_value << "line 3 ";
    // Eight fields: the fourth and fifth lines run together on one.
    QTest::newRow("two lines run together") << replaceLine(4, "0 20 -5 4 10 0 -15 5") << bad_value << "line 4 ";
    QTest::newRow("unreadable value") << replaceLine(5, "10 0 -15 2.6x7") << bad_value << "\"2.6x7\"";
    // The first field begins with the letter O, not a zero.
    QTest::newRow("unreadable x") << replaceLine(7, "1O 20 -15 7") << bad_value << "line 7 ";
    QTest::newRow("decimal comma") << replaceLine(2, "0 0 -5 2,5") << bad_value << "line 2 ";
    QTest::newRow("two signs") << replaceLine(2, "0 0 -5 +-2") << bad_value << "line 2 ";
    QTest::newRow("coordinate not finite") << replaceLine(3, "0 nan -15 3") << bad_value << "line 3 ";
    QTest::newRow("value beyond a float") << replaceLine(8, "10 20 -5 1e39") << bad_value << "line 8 ";
    QTest::newRow("number beyond a double") << replaceLine(8, "10 20 -5 1e400") << bad_value << "line 8 ";
    // The second column skips depth 15, which shows up at its second line, the fifth line of the
    // file.
    QTest::newRow("level missing from the second column")
        << QByteArray("0 0 -25 1\n0 0 -15 2\n0 0 -5 3\n0 20 -25 4\n0 20 -5 6\n") << bad_grid << "line 5 ";
    QTest::newRow("second column starts at another depth")
        << QByteArray("0 0 -15 1\n0 0 -5 2\n0 20 -5 3\n0 20 -15 4\n") << bad_grid << "line 3 ";
    QTest::newRow("x changes inside a column") << replaceLine(4, "5 20 -5 4") << bad_grid << "line 4 ";
    QTest::newRow("x changes inside an x block") << replaceLine(7, "11 20 -15 7") << bad_grid << "line 7 ";
    // The second block lists y 40 before 20, against the order set by the first block.
    QTest::newRow("rows in another order in the second block")
        << QByteArray("0 0 -5 1\n0 20 -5 2\n0 40 -5 3\n10 0 -5 4\n10 40 -5 5\n10 20 -5 6\n") << bad_grid
        << "line 5 ";
    QTest::newRow("second block starts at another y")
        << QByteArray("0 0 -5 1\n0 20 -5 2\n10 20 -5 3\n10 0 -5 4\n") << bad_grid << "line 3 ";
    QTest::newRow("first column repeated") << QByteArray("0 0 -15 1\n0 0 -5 2\n0 0 -15 3\n0 0 -5 4\n")
                                           << bad_grid << "line 3 ";
    QTest::newRow("x block repeated")
        << QByteArray("0 0 -5 1\n0 20 -5 2\n10 0 -5 3\n10 20 -5 4\n10 0 -5 5\n10 20 -5 6\n") << bad_grid
        << "line 5 ";
    // One more line after the good file opens a third x block that holds one of its four cells.
    QTest::newRow("file ends inside an x block") << good + "20 0 -15 9\n" << truncated << "x block 3";
    QTest::newRow("file ends inside a column") << QByteArray("0 0 -15 1\n0 0 -5 2\n0 20 -15 3\n") << truncated
                                               << "inside a column";
    // x steps by 10 and then by 15.
    QTest::newRow("uneven x")
        << QByteArray("0 0 -5 1\n10 0 -5 2\n25 0 -5 3\n") << bad_grid << "x nodes are not evenly spaced";
    QTest::newRow("uneven y")
        << QByteArray("0 0 -5 1\n0 10 -5 2\n0 30 -5 3\n") << bad_grid << "y nodes are not evenly spaced";
    // The northings step by 30 and then 70, far beyond the 5 that six-digit rounding can account
    // for, while sixDigitUtmFilesRead accepts such text when the steps agree within the rounding.
    QTest::newRow("uneven beyond the rounding of six digits")
        << QByteArray("0 6.54321e+06 -5 1\n0 6.54324e+06 -5 2\n0 6.54331e+06 -5 3\n") << bad_grid
        << "y nodes are not evenly spaced";
    QTest::newRow("uneven depths")
        << QByteArray("0 0 -30 1\n0 0 -10 2\n0 0 -5 3\n") << bad_grid << "z nodes are not evenly spaced";
    QTest::newRow("depth repeated inside a column")
        << QByteArray("0 0 -15 1\n0 0 -10 2\n0 0 -10 3\n0 0 -5 4\n") << bad_grid << "not distinct";
    QTest::newRow("depths out of order")
        << QByteArray("0 0 -15 1\n0 0 -5 2\n0 0 -10 3\n") << bad_grid << "not distinct and in order";
    // Coordinates too large in magnitude give BadHeader, and the message quotes the value in
    // exponent form.
    QTest::newRow("x beyond what the views hold")
        << QByteArray("1e20 0 -5 1\n1.000001e20 0 -5 2\n") << int(CodecError::BadHeader) << "a coordinate of 1e+20";
    QTest::newRow("depth beyond what the views hold")
        << QByteArray("0 0 -2e15 1\n0 0 -1e15 2\n") << int(CodecError::BadHeader) << "a coordinate of -2e+15";
    // 3 MiB of a single letter with no line end anywhere.
    QTest::newRow("binary, no line ends") << QByteArray(3 << 20, 'A') << bad_value << "longer than 1 MB";
}

void TestXyzCube::malformedFilesChangeNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(int, error);
    QFETCH(QString, names);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.xyz");
    QVERIFY(write_file(path, text));
    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z);
    // A CodecStatus tests false when the read failed.
    QVERIFY(!status);
    QCOMPARE(int(status.code()), error);
    QVERIFY2(status.message().contains(names), qPrintable(status.message()));
    // The message must also name the file that was read.
    QVERIFY2(status.message().contains("bad.xyz"), qPrintable(status.message()));
    // A Russian message must exist and differ from the default one.
    QVERIFY(!status.message(Language::Russian).isEmpty() && status.message(Language::Russian) != status.message());
    QVERIFY(out.untouched());
}

void TestXyzCube::stopBetweenBlocksChangesNothing_data()
{
    QTest::addColumn<int>("stopAtCall");
    QTest::newRow("before the first block") << 1;
    QTest::newRow("between blocks") << 3;
    QTest::newRow("while the levels are laid out") << 8;
    QTest::newRow("after the last level") << 0;  // 0: the last call
}

void TestXyzCube::stopBetweenBlocksChangesNothing()
{
    QFETCH(int, stopAtCall);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.xyz");
    // 20 x 25 x 40 = 20000 lines: five blocks of lines.
    const vector3D cube = make_cube(20, 25, 40);
    // Nodes 10 apart from 0 along every axis.
    const std::vector<double> x = nodes(20, 0, 10), y = nodes(25, 0, 10), z = nodes(40, 0, 10);
    QVERIFY(write_file(path, xyzText(cube, x, y, z)));

    // Count the calls of a read that runs to its end.
    QList<int> percents;
    Outputs all;
    QVERIFY(read_xyz_cube(path, all.cube, all.x, all.y, all.z, [&](int p) {
        percents << p;
        return true;
    }));
    QVERIFY(all.cube == cube);
    // Once before each block of lines, once before each level is laid out,
    // once at the end.
    const int blocks = (20000 + xyz_lines_per_block - 1) / xyz_lines_per_block;
    // With the five blocks that makes 5 + 40 + 1 = 46 calls.
    QCOMPARE(percents.size(), blocks + 40 + 1);
    QCOMPARE(percents.back(), 100);
    // Percents never go down.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents[i] >= percents[i - 1]);

    // stopAtCall 0 maps to the number of calls in a full read, so the stop comes at the final
    // call.
    const int stop = stopAtCall == 0 ? percents.size() : stopAtCall;
    int calls = 0;
    Outputs out;
    const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z, [&](int) {
        // The callback returns true until the stop-th call and false on it; calls then equals stop
        // only if the reader makes no call after the false.
        return ++calls < stop;
    });
    QCOMPARE(int(status.code()), int(CodecError::Cancelled));
    QCOMPARE(calls, stop);
    QVERIFY(out.untouched());
}

// Blank lines hold no cells, yet reading them takes time: the reader calls
// progress at least once per block of bytes, and a stop there changes
// nothing.
void TestXyzCube::progressWhileReadingBlankLines()
{
    // The 6-byte pattern mixes blanks, tabs, CR and LF; it is repeated until it fills about three
    // xyz_bytes_per_block of bytes that hold no cells.
    const QByteArray blanks = QByteArray(" \t\r\n\n\r").repeated(int(3 * xyz_bytes_per_block / 6));
    // Two columns sit around the blanks, the second one ending its lines with CR LF.
    const QByteArray text = "0 0 -15 1.3\n0 0 -5 1.1\n" + blanks + "10 0 -15 101.3\r\n10 0 -5 101.1\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("blank.xyz");
    QVERIFY(write_file(path, text));

    QList<int> percents;
    Outputs all;
    const CodecStatus status = read_xyz_cube(path, all.cube, all.x, all.y, all.z, [&](int p) {
        percents << p;
        return true;
    });
    QVERIFY2(status, qPrintable(status.message()));
    QVERIFY(all.cube == (vector3D{{{1.1f, 101.1f}}, {{1.3f, 101.3f}}}));
    // The calls while lines are read, beside one per level and the last.
    const int reading = percents.size() - 3;
    // At least one call per full block of blank bytes, about 3 here.
    QVERIFY2(reading >= int(blanks.size() / xyz_bytes_per_block), qPrintable(QString::number(reading)));
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents[i] >= percents[i - 1]);
    // The second call already reports progress above 0, and the last reading call stays below 90,
    // before the levels are laid out.
    QVERIFY(percents[1] > 0 && percents[reading - 1] < 90);

    int calls = 0;
    Outputs out;
    // The stop comes at the second call, which falls while the lines are being read.
    const CodecStatus stopped = read_xyz_cube(path, out.cube, out.x, out.y, out.z, [&](int) { return ++calls < 2; });
    QCOMPARE(int(stopped.code()), int(CodecError::Cancelled));
    QCOMPARE(calls, 2);
    QVERIFY(out.untouched());
}

// Nodes written with six significant digits are uneven in the text; finding
// the even nodes they stand for visits every node many times, and on a long
// axis that takes a while: progress is called during it, and a stop there
// changes nothing.
void TestXyzCube::progressWhileFittingUnevenNodes()
{
    // There are 40000 x nodes, a single y and a single elevation of -100, so the cube is one level
    // of one row.
    const int nx = 40000;
    const std::vector<double> x = nodes(nx, 512345.5, 25);
    QByteArray exact, six;
    for (int i = 0; i < nx; ++i) {
        const QByteArray tail = " 6543210 -100 " + QByteArray::number(i % 7) + '\n';
        exact += QByteArray::number(x[i], 'g', 17) + tail;
        // The last node, 512345.5 + 39999 * 25 = 1512320.5, is written as 1.51232e+06, so the
        // six-digit text is uneven.
        six += QByteArray::number(x[i], 'g', 6) + tail;
    }
    QTemporaryDir dir;
    auto percentsOf = [&](const QByteArray& text, Outputs& out) {
        const QString path = dir.filePath("long.xyz");
        write_file(path, text);
        QList<int> percents;
        const CodecStatus status = read_xyz_cube(path, out.cube, out.x, out.y, out.z, [&](int p) {
            percents << p;
            return true;
        });
        // A failed read returns an empty list, which the check that follows rejects.
        return status ? percents : QList<int>();
    };
    Outputs even, uneven;
    const QList<int> plain = percentsOf(exact, even);
    const QList<int> fitted = percentsOf(six, uneven);
    QVERIFY(!plain.isEmpty() && !fitted.isEmpty());
    // The cells, i % 7 in file order, must match whichever way the nodes were written.
    QVERIFY(uneven.cube == even.cube);
    QCOMPARE(uneven.x.size(), even.x.size());
    // The fitted eastings may differ from the exact ones by up to half of the ten that six digits
    // keep.
    for (int i = 0; i < nx; ++i)
        QVERIFY(std::fabs(uneven.x[i] - even.x[i]) <= 5);
    // The reading calls, one level and the last call, and those of the fit.
    QVERIFY2(fitted.size() > plain.size() + 1, qPrintable(QString("%1 %2").arg(fitted.size()).arg(plain.size())));
    for (int i = 1; i < fitted.size(); ++i)
        QVERIFY(fitted[i] >= fitted[i - 1]);

    // Stop at the last call of the fit.
    const int stop = fitted.size() - 2;
    int calls = 0;
    Outputs out;
    // long.xyz still holds the six-digit text, which was written last.
    const CodecStatus status = read_xyz_cube(dir.filePath("long.xyz"), out.cube, out.x, out.y, out.z,
                                             [&](int) { return ++calls < stop; });
    QCOMPARE(int(status.code()), int(CodecError::Cancelled));
    QCOMPARE(calls, stop);
    QVERIFY(out.untouched());
}

void TestXyzCube::stoppedOrFailedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("stopAtCall");
    QTest::newRow("stop in the middle, old file") << true << 3;
    QTest::newRow("stop at the end, old file") << true << 0;
    QTest::newRow("stop in the middle, no file") << false << 3;
}

void TestXyzCube::stoppedOrFailedWriteLeavesTheOldFile()
{
    QFETCH(bool, oldFile);
    QFETCH(int, stopAtCall);
    QTemporaryDir dir;
    const QString path = dir.filePath("cube.xyz");
    const QByteArray old = "old contents\n";
    // Without oldFile the folder starts empty, and a stopped write must leave it so.
    if (oldFile)
        QVERIFY(write_file(path, old));
    const vector3D cube = make_cube(6, 2, 3);
    const std::vector<double> x = nodes(6, 0, 1), y = nodes(2, 0, 1), z = nodes(3, 0, 1);

    for (int pass = 0; pass < 2; ++pass) {
        // Calls: one per x block (6) or level (3), and one at the end.
        const int stop = stopAtCall == 0 ? (pass == 0 ? 7 : 4) : stopAtCall;
        int calls = 0;
        const auto progress = [&](int) { return ++calls < stop; };
        // The first pass stops the cube writer and the second the cell table writer, both aimed at
        // the same path.
        const CodecStatus status = pass == 0 ? write_xyz_cube(path, cube, x, y, z, progress)
                                             : write_cell_table(path, cube, x, y, z, progress);
        QCOMPARE(int(status.code()), int(CodecError::Cancelled));
        QCOMPARE(calls, stop);
        if (oldFile) {
            QCOMPARE(read_file(path), old);
            // Besides the old contents, no other file may remain in the folder.
            QCOMPARE(files_in(dir.path()), QStringList{"cube.xyz"});
        } else {
            QVERIFY(files_in(dir.path()).isEmpty());
        }
    }

    // A folder that cannot hold the file.
    const CodecStatus failed = write_xyz_cube(dir.filePath("missing/cube.xyz"), cube, x, y, z);
    QCOMPARE(int(failed.code()), int(CodecError::OpenFailed));
    QVERIFY(failed.message().contains("cube.xyz"));
}

void TestXyzCube::writerRefusesGridsItCannotDescribe_data()
{
    QTest::addColumn<vector3D>("cube");
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    const vector3D regular = make_cube(3, 2, 2);
    vector3D ragged = regular;
    // Row 1 of level 1 loses its last cell.
    ragged[1][1].pop_back();
    vector3D fewer_rows = regular;
    // Level 1 loses its last row.
    fewer_rows[1].pop_back();
    QTest::newRow("empty") << vector3D() << 0 << 0 << 0;
    QTest::newRow("ragged row") << ragged << 3 << 2 << 2;
    QTest::newRow("level with fewer rows") << fewer_rows << 3 << 2 << 2;
    // These rows keep the cube regular, but one node list has the wrong length.
    QTest::newRow("x nodes missing") << regular << 2 << 2 << 2;
    QTest::newRow("y nodes too many") << regular << 3 << 3 << 2;
    QTest::newRow("z nodes missing") << regular << 3 << 2 << 1;
}

void TestXyzCube::writerRefusesGridsItCannotDescribe()
{
    QFETCH(vector3D, cube);
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QTemporaryDir dir;
    const std::vector<double> x = nodes(nx, 0, 1), y = nodes(ny, 0, 1), z = nodes(nz, 0, 1);
    CodecStatus status = write_xyz_cube(dir.filePath("a.xyz"), cube, x, y, z);
    QCOMPARE(int(status.code()), int(CodecError::BadGrid));
    // The cell table writer accepts an empty grid and writes an empty file (see
    // cellTableOfAnEmptyGridIsEmpty), so only non-empty cubes are tried on it.
    if (!cube.empty()) {
        status = write_cell_table(dir.filePath("a.txt"), cube, x, y, z);
        QCOMPARE(int(status.code()), int(CodecError::BadGrid));
    }
    // A refused write creates no file at all.
    QVERIFY(files_in(dir.path()).isEmpty());
}

void TestXyzCube::cellTableExactText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.txt");
    // Level by level from level 0, row by row, x fastest; depths positive.
    const vector3D cube{{{1.5f, 2.0f}, {-0.25f, 3.0f}}, {{2.67f, 0.0f}, {1e-5f, 12345.6789f}}};
    // x is {0, 10}, y is {100, 150}, and the depths are {0, 250.5}.
    QVERIFY(write_cell_table(path, cube, {0, 10}, {100, 150}, {0, 250.5}));
    // 12345.6789f, held as 12345.6787..., appears as 12345.679, and 1e-5f as 1e-05.
    QCOMPARE(read_file(path), QByteArray("0 100 0 1.5\n"
                                         "10 100 0 2\n"
                                         "0 150 0 -0.25\n"
                                         "10 150 0 3\n"
                                         "0 100 250.5 2.67\n"
                                         "10 100 250.5 0\n"
                                         "0 150 250.5 1e-05\n"
                                         "10 150 250.5 12345.679\n"));
}

void TestXyzCube::cellTableOfAnEmptyGridIsEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.txt");
    // An old file exists first, so the test shows that it is truncated, not deleted.
    QVERIFY(write_file(path, "old\n"));
    QVERIFY(write_cell_table(path, vector3D(), {}, {}, {}));
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(read_file(path), QByteArray());
}

void TestXyzCube::cellTableKeepsEveryDigitAndStopsBetweenLevels()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.txt");
    const vector3D cube = make_cube(2, 2, 3);
    // 0.30000000000000004 differs from 0.3 only in its seventeenth digit, so it reads back exactly
    // only if every digit is written.
    const std::vector<double> x{512344.5, 512346.5}, y{6543210, 6543212}, z{0.1, 0.2, 0.30000000000000004};
    QList<int> percents;
    QVERIFY(write_cell_table(path, cube, x, y, z, [&](int p) {
        percents << p;
        return true;
    }));
    // One call per level, at 0, 33 and 66 percent, and a final 100.
    QCOMPARE(percents, (QList<int>{0, 33, 66, 100}));
    const QList<QByteArray> lines = fileLines(path);
    QCOMPARE(lines.size(), 12);
    int n = 0;
    // The cell table runs level by level, row by row, x fastest, which is the opposite nesting to
    // the XYZDens file.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i, ++n) {
                const QList<QByteArray> f = lines[n].split(' ');
                QCOMPARE(f.size(), 4);
                QCOMPARE(f[0].toDouble(), x[i]);
                QCOMPARE(f[1].toDouble(), y[j]);
                // The depths are written positive, not negated as in the cube file.
                QCOMPARE(f[2].toDouble(), z[k]);
                QCOMPARE(f[3].toFloat(), cube[k][j][i]);
            }
}

// Builds main on a QCoreApplication, so the tests run without a GUI; the moc include supplies the
// Q_OBJECT code.
QTEST_GUILESS_MAIN(TestXyzCube)
#include "tst_xyz_cube.moc"
