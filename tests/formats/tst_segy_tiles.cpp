// The SEG-Y reader lays the samples into the cube a tile of cells and a few
// levels at a time, on one thread or several: every cell of the cube holds
// the samples of the trace at its node, on the edges of the tiles too.
#include "formats/segy.h"

#include "format_test_support.h"
#include "segy_test_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace segy_test;

namespace {

// The traces at (line a, column ja) and (line b, column jb) exchanged in
// the file's order.
TraceSet exchanged(TraceSet t, int a, int ja, int b, int jb)
{
    std::swap(t(a, ja), t(b, jb));
    return t;
}

// Writes the traces, nz samples each telling the trace's place
// (placed_value), as the SEG-Y file `path`.
bool write_traces(const QString& path, const TraceSet& traces, int nz)
{
    Fixture f;
    f.nx = traces.P;
    f.ny = traces.N;
    f.nz = nz;
    f.x = [traces](int i, int j) { return qint32(qRound(traces(i, j).x())); };
    f.y = [traces](int i, int j) { return qint32(qRound(traces(i, j).y())); };
    f.value = [traces](int k, int i, int j) { return placed_value(traces(i, j).x(), traces(i, j).y(), k); };
    return fmt_test::write_file(path, f.bytes());
}

}  // namespace

Q_DECLARE_METATYPE(vector3D)

class TestSegyTiles : public QObject {
    Q_OBJECT

private slots:
    void everyCellAtItsTrace_data();
    void everyCellAtItsTrace();
    void aLineWrittenTwiceIsRefused_data();
    void aLineWrittenTwiceIsRefused();
    void aFilledCubeIsReplaced_data();
    void aFilledCubeIsReplaced();
};

void TestSegyTiles::everyCellAtItsTrace_data()
{
    QTest::addColumn<TraceSet>("traces");
    QTest::addColumn<int>("nz");
    QTest::addColumn<int>("threads");
    // Short traces: one tile holds the cube, the levels go 16 at a time
    // (19 = 16 + 3). Traces of 2001 samples: tiles of whole rows, 3 rows
    // each (the last of 2) when the lines run along x; of 16 columns (the
    // last of 5) and 7 rows (the last of 2) when they run along y. Long
    // traces (20003 samples, some 80 kB): a tile holds 13 traces, but a
    // line of 29 along x (2.3 MB) is held whole; lines along y make tiles
    // of 16 and 13 columns, a row each. A line of 223 long traces (18 MB) is
    // too long to be held whole: tiles of 13 traces, the last of 2. Rows of
    // 64 columns or more are written by streaming stores, four columns at a
    // time and the rest one by one (70 = 68 + 2): rows of 70 along x, and
    // lines of 9 traces along y, whose tiles then hold all 70 columns. 150
    // lines of 24 traces of 1001 samples along y are read 64 lines at a
    // time (the last 22), 3 traces of each line at once. Lines along x
    // fill whole rows of the cube, written as they come; when two traces of
    // lines read apart (the 20th and the 23rd, 3 lines at a time) are
    // exchanged, the pass stops writing them and the cube, some rows
    // written and some not, is filled a tile at a time after all. The
    // cells are guessed from a sixteenth of the traces (at least 64; 112 of
    // 1800 here) and the last, then from the whole first block: lines of
    // 300 need the block.
    const struct {
        const char* name;
        TraceSet traces;
        int nz;
    } cases[] = {
        {"lines along x", along_x(37, 23, 1000, 50, 5000, 25), 19},
        {"lines along x, x and y fall", along_x(37, 23, 2800, -50, 5550, -25), 19},
        {"lines along y", along_y(23, 37, 1000, 50, 5000, 25), 19},
        {"lines along x, serpentine", serpentine(along_x(37, 23, 1000, 50, 5000, 25)), 19},
        {"lines along y, serpentine", serpentine(along_y(23, 37, 1000, 50, 5000, 25)), 19},
        {"one sample", along_x(37, 23, 1000, 50, 5000, 25), 1},
        {"one trace per line along x", along_x(1, 23, 1000, 0, 5000, 25), 19},
        {"one trace per line along y", along_y(1, 37, 1000, 50, 5000, 0), 19},
        {"tiles of whole rows", along_x(37, 23, 1000, 50, 5000, 25), 2001},
        {"tiles of 16 columns, lines along y", along_y(23, 37, 1000, 50, 5000, 25), 2001},
        {"long traces, lines along x", along_x(29, 3, 1000, 50, 5000, 25), 20003},
        {"long traces, lines along x, serpentine, y falls", serpentine(along_x(29, 3, 1000, 50, 5050, -25)), 20003},
        {"long traces, lines along y", along_y(3, 29, 1000, 50, 5000, 25), 20003},
        {"long traces, a line cut into tiles", along_x(223, 2, 1000, 50, 5000, 25), 20003},
        {"long traces, lines along y, serpentine, x falls", serpentine(along_y(3, 29, 2400, -50, 5000, 25)), 20003},
        {"rows of 70 columns, lines along x", along_x(70, 9, 1000, 50, 5000, 25), 37},
        {"rows of 70 columns, lines along x, x falls", along_x(70, 9, 4450, -50, 5000, 25), 37},
        {"rows of 70 columns, lines along y", along_y(9, 70, 1000, 50, 5000, 25), 37},
        {"150 lines along y, 64 at a time", along_y(24, 150, 1000, 50, 5000, 25), 1001},
        {"lines of 300 along x: the first few traces hold one line alone", along_x(300, 6, 1000, 50, 5000, 25), 19},
        {"lines along x, two traces of lines read apart exchanged",
         exchanged(along_x(37, 23, 1000, 50, 5000, 25), 19, 5, 22, 7), 2001},
        {"lines along x, y falls, two traces of lines read apart exchanged",
         exchanged(along_x(37, 23, 1000, 50, 5550, -25), 19, 5, 22, 7), 2001},
    };
    for (const auto& c : cases)
        for (int threads : {1, 3})
            QTest::newRow(qPrintable(QString("%1, %2 thread(s)").arg(c.name).arg(threads)))
                << c.traces << c.nz << threads;
}

void TestSegyTiles::everyCellAtItsTrace()
{
    QFETCH(TraceSet, traces);
    QFETCH(int, nz);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("tiles.sgy");
    QVERIFY(write_traces(path, traces, nz));

    vector3D cube;
    std::vector<double> x, y, z;
    const CodecStatus status =
        read_segy_cube(path, cube, x, y, z, CodecProgress(), nullptr, CodecMemoryCheck(), threads);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(int(cube.size()), nz);
    QCOMPARE(x.size() * y.size(), size_t(traces.at.size()));
    for (const vector2D& level : cube) {
        QCOMPARE(level.size(), y.size());
        for (const auto& row : level)
            QCOMPARE(row.size(), x.size());
    }
    // The nodes are exact here: each trace's cell is found by its
    // coordinates, and all its samples must be there.
    for (const QPointF& p : traces.at) {
        const auto j = std::find(x.begin(), x.end(), p.x()) - x.begin();
        const auto i = std::find(y.begin(), y.end(), p.y()) - y.begin();
        QVERIFY(j < qint64(x.size()) && i < qint64(y.size()));
        for (int k = 0; k < nz; ++k)
            if (cube[k][i][j] != float(placed_value(p.x(), p.y(), k)))
                QFAIL(qPrintable(QString("level %1 of the trace at %2, %3 (cell %4, %5) holds %6")
                                     .arg(k)
                                     .arg(p.x())
                                     .arg(p.y())
                                     .arg(j)
                                     .arg(i)
                                     .arg(cube[k][i][j])));
    }
}

void TestSegyTiles::aLineWrittenTwiceIsRefused_data()
{
    QTest::addColumn<int>("nz");
    QTest::addColumn<int>("threads");
    // 19 samples: the file is read in one piece; 2001: 3 lines at a time,
    // the two copies in pieces of their own, read by different workers.
    for (int nz : {19, 2001})
        for (int threads : {1, 3, 8})
            QTest::addRow("%d samples, %d thread(s)", nz, threads) << nz << threads;
}

// A file whose 11th line is a copy of its 5th (where the 11th should be):
// as many traces as the grid its corners make has nodes, but two at each
// node of the 5th line. Refused, naming the first two, on every thread
// count; the outputs stay as they were.
void TestSegyTiles::aLineWrittenTwiceIsRefused()
{
    QFETCH(int, nz);
    QFETCH(int, threads);
    TraceSet traces = along_x(37, 23, 1000, 50, 5000, 25);
    for (int j = 0; j < traces.P; ++j)
        traces(10, j) = traces(4, j);
    QTemporaryDir dir;
    const QString path = dir.filePath("twice.sgy");
    QVERIFY(write_traces(path, traces, nz));

    Sentinel s;
    const CodecStatus status =
        read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), nullptr, CodecMemoryCheck(), threads);
    QVERIFY(!status);
    QVERIFY2(status.message().contains("traces 149 and 371 lie at one node, x 1000, y 5100"),
             qPrintable(status.message()));
    QVERIFY(s.unchanged());
}

void TestSegyTiles::aFilledCubeIsReplaced_data()
{
    QTest::addColumn<vector3D>("before");
    QTest::addColumn<int>("nz");
    QTest::addColumn<int>("threads");
    // What the cube read into held: its rows are freed as the read ends,
    // whatever their shape.
    const std::vector<std::pair<const char*, vector3D>> shapes = {
        {"empty", vector3D()},
        {"the cube the file holds", vector3D(19, vector2D(23, std::vector<data_type>(37, 1.5f)))},
        {"a larger cube", vector3D(40, vector2D(50, std::vector<data_type>(60, -2.0f)))},
        {"one level of one row", vector3D(1, vector2D(1, std::vector<data_type>(5, 3.0f)))},
        {"rows of every length, some empty",
         [] {
             vector3D c(7);
             for (size_t k = 0; k < c.size(); ++k)
                 for (size_t r = 0; r < 40; ++r)
                     c[k].push_back(std::vector<data_type>((k * 40 + r) % 9, float(r)));
             return c;
         }()},
        {"levels without rows", vector3D(6)},
    };
    for (const auto& [name, before] : shapes)
        for (int nz : {19, 2001})
            for (int threads : {1, 3})
                QTest::addRow("%s, %d samples, %d thread(s)", name, nz, threads) << before << nz << threads;
}

// A read into a cube that holds something gives what a read into an empty
// one gives, to the bit, on every thread count.
void TestSegyTiles::aFilledCubeIsReplaced()
{
    QFETCH(vector3D, before);
    QFETCH(int, nz);
    QFETCH(int, threads);
    const TraceSet traces = along_x(37, 23, 1000, 50, 5000, 25);
    QTemporaryDir dir;
    const QString path = dir.filePath("survey.sgy");
    QVERIFY(write_traces(path, traces, nz));

    vector3D fresh, cube = before;
    std::vector<double> x0, y0, z0, x = {1, 2}, y = {3}, z = {4, 5, 6};
    CodecStatus status = read_segy_cube(path, fresh, x0, y0, z0, CodecProgress(), nullptr, CodecMemoryCheck(), threads);
    QVERIFY2(status, qPrintable(status.message()));
    status = read_segy_cube(path, cube, x, y, z, CodecProgress(), nullptr, CodecMemoryCheck(), threads);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(cube.size(), size_t(nz));
    QVERIFY(cube == fresh);
    QVERIFY(x == x0 && y == y0 && z == z0);
    for (int i = 0; i < traces.N; ++i)
        for (int j = 0; j < traces.P; ++j)
            QCOMPARE(cube[size_t(nz - 1)][size_t(i)][size_t(j)],
                     data_type(placed_value(traces(i, j).x(), traces(i, j).y(), nz - 1)));
}

QTEST_GUILESS_MAIN(TestSegyTiles)
#include "tst_segy_tiles.moc"
