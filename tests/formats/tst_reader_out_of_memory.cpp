// Every reader under an allocation failure: a sound file that memory cannot
// hold is reported as such (OutOfMemory, "Not enough memory to read file
// ..." in English and Russian), never as a damaged or malformed file, and
// the reader's outputs keep what they held. The failure is injected into
// every allocation of at least kLargeAllocation bytes made while reading.
#include <QtTest>

#include "allocation_failure.h"
#include "editing/mean_density_tables.h"
#include "format_test_support.h"
#include "formats/bln.h"
#include "formats/cube_file.h"
#include "formats/effects_file.h"
#include "formats/fault_sticks.h"
#include "formats/project_file.h"
#include "formats/segy.h"
#include "formats/surfer_grid.h"
#include "formats/xyz_cube.h"

#include <QTemporaryDir>

#include <functional>

using namespace fmt_test;

namespace {

// The fixtures' rows (and the readers' buffers for them) are larger than
// this; the small allocations of opening a file are not.
constexpr std::size_t kLargeAllocation = 4096;
// Columns of the fixture grids: a row of floats is 6000 bytes.
constexpr int kColumns = 1500;

// Writes the fixture at the path given; false when it cannot.
using Writer = std::function<bool(const QString& path)>;
// Reads the file at path into outputs holding earlier contents; `kept` says
// whether they still hold them afterwards.
using Reader = std::function<CodecStatus(const QString& path, bool& kept)>;

// Builds nz × ny rows of kColumns values, with each value set from its indices. For example, i =
// 1, j = 0, k = 1 gives 2.101.
vector3D wide_cube(int ny, int nz)
{
    vector3D cube(static_cast<std::size_t>(nz),
                  vector2D(static_cast<std::size_t>(ny), std::vector<data_type>(static_cast<std::size_t>(kColumns))));
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < kColumns; ++i)
                cube[std::size_t(k)][std::size_t(j)][std::size_t(i)] = data_type(2.0 + 0.001 * i + 0.01 * j + 0.1 * k);
    return cube;
}

// Builds n evenly spaced values from first; axis(3, 0, 5) gives 0, 5, 10.
std::vector<double> axis(int n, double first, double step)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = first + step * i;
    return v;
}

// Builds ny rows of kColumns doubles, 12000 bytes a row, so each row is above kLargeAllocation.
field2D wide_field(int ny)
{
    field2D f(static_cast<std::size_t>(ny), std::vector<double>(static_cast<std::size_t>(kColumns)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < kColumns; ++i)
            f[std::size_t(j)][std::size_t(i)] = 0.5 * i - j;
    return f;
}

// What a cube reader's outputs hold before the read.
struct CubeOutputs
{
    // Starts with a one-cell cube holding 7 and one-element axes, which no fixture matches. A
    // sound read therefore makes kept() false, and a failed one must leave it true.
    vector3D cube{vector2D{std::vector<data_type>{7.0f}}};
    std::vector<double> x{1}, y{2}, z{3};
    bool kept() const
    {
        return cube == vector3D{vector2D{std::vector<data_type>{7.0f}}} && x == std::vector<double>{1}
               && y == std::vector<double>{2} && z == std::vector<double>{3};
    }
};

// Writes a 1500 × 2 × 2 cube with x stepping by 10, y by 10 and z by 5.
bool write_cube(const QString& path) { return write_cube_file(path, wide_cube(2, 2), axis(kColumns, 0, 10), axis(2, 0, 10), axis(2, 0, 5)).ok(); }

// A file of the effects layout: nx, ny, planes, then (re, im) per value;
// planes of one value are even, as an operator's are.
QByteArray effects_bytes(int nx, int ny, int planes, qint64 value_bytes)
{
    // The header is 12 bytes. A value_bytes of 16 writes the pair (1.5, 0); any other value writes
    // 1.5 alone. For example, effects_bytes(1500, 2, 2, 16) is 12 + 6000 × 16 = 96012 bytes.
    QByteArray b = be32(nx) + be32(ny) + be32(planes);
    const QByteArray one = value_bytes == 16 ? be_double(1.5) + be_double(0) : be_double(1.5);
    // Reserving once keeps the append loop from growing the array repeatedly.
    b.reserve(int(12 + qint64(nx) * ny * planes * value_bytes));
    for (qint64 n = 0; n < qint64(nx) * ny * planes; ++n)
        b += one;
    return b;
}

const EffectsOperator& earlier_operator()
{
    // Built once with rows 3 and columns 5 and the other fields left at their defaults. It serves
    // both as the value a reader starts from and as the value compared against afterwards.
    static const EffectsOperator op = [] {
        EffectsOperator e;
        e.rows = 3;
        e.columns = 5;
        return e;
    }();
    return op;
}

bool same_operator(const EffectsOperator& a, const EffectsOperator& b)
{
    // Compares only these four fields; kept means none of them changed.
    return a.rows == b.rows && a.columns == b.columns && a.quarter == b.quarter && a.im == b.im;
}

}  // namespace

using TableReader = std::function<mean_density::TableResult(QTextStream& in, vector3D& grid)>;

// Declaring the std::function types lets them be QTest data columns.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(TableReader)

class TestReaderOutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    // Runs every file reader with large allocations failing and checks the status code, both
    // messages and the untouched outputs.
    void reader_reports_out_of_memory_data();
    void reader_reports_out_of_memory();
    // Runs the same check on the mean-density table readers, which report through a TableResult
    // instead of a CodecStatus.
    void table_reader_reports_out_of_memory_data();
    void table_reader_reports_out_of_memory();
};

void TestReaderOutOfMemory::reader_reports_out_of_memory_data()
{
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<Reader>("reader");
    // What the English text says after the file's name (empty: nothing
    // more is asked of it).
    QTest::addColumn<QString>("detail");

    // Reads into outputs that hold earlier contents and reports through kept whether they
    // survived.
    const Reader cube_reader = [](const QString& path, bool& kept) {
        CubeOutputs o;
        const CodecStatus s = read_cube_file(path, o.cube, o.x, o.y, o.z);
        kept = o.kept();
        return s;
    };
    // The cube has 1500 × 2 × 2 = 6000 cells, so the English detail reads ": a grid of 6000
    // cells".
    QTest::newRow("3D grid file") << "model.3Dgrd" << Writer(write_cube) << cube_reader
                                  << QStringLiteral(": a grid of %1 cells").arg(kColumns * 4);

    // Starts the project with one layer name. kept holds only if the density and observed blocks
    // are still empty and that name is unchanged.
    const Reader project_reader = [](const QString& path, bool& kept) {
        ProjectData d;
        d.layers_names = {QStringLiteral("earlier")};
        const CodecStatus s = read_project_file(path, d);
        kept = d.density.empty() && d.observed.empty() && d.layers_names == std::vector<QString>{QStringLiteral("earlier")};
        return s;
    };
    QTest::newRow("project, density block")
        << "model.3Dproj"
        << Writer([](const QString& path) {
               ProjectData d;
               d.density.cells = wide_cube(2, 3);
               d.density.x = axis(kColumns, 0, 10);
               d.density.y = axis(2, 0, 10);
               d.density.z = axis(3, 0, 5);
               return write_project_file(path, d).ok();
           })
        << project_reader << QStringLiteral(": block 1 (density grid) holds %1 x 2 x 3 cells").arg(kColumns);
    QTest::newRow("project, observed field block")
        << "field.3Dproj"
        << Writer([](const QString& path) {
               ProjectData d;
               d.observed = wide_field(2);
               // The fifth value, 10 × (kColumns − 1), is 14990.
               d.observed_params = {double(kColumns), 2, 0, 10.0 * (kColumns - 1), 0, 10};
               return write_project_file(path, d).ok();
           })
        << project_reader << QStringLiteral(": block 3 (observed field) holds %1 x 2 nodes").arg(kColumns);

    // Writes 1500 × 2 × 2 values of 16 bytes; the row for the standalone effects file reads the
    // same bytes.
    const Writer effects_sidecar = [](const QString& path) { return write_file(path, effects_bytes(kColumns, 2, 2, 16)); };
    QTest::newRow("project effects sidecar")
        << "model.eff" << effects_sidecar
        << Reader([](const QString& path, bool& kept) {
               EffectsOperator e = earlier_operator();
               const CodecStatus s = read_effects_sidecar(path, kColumns, 2, 2, e);
               kept = same_operator(e, earlier_operator());
               return s;
           })
        << QString();
    // Writes three planes of 8-byte values, matching the 3 planes the reader is asked for.
    QTest::newRow("project layer effects sidecar")
        << "model.effh" << Writer([](const QString& path) { return write_file(path, effects_bytes(kColumns, 2, 3, 8)); })
        << Reader([](const QString& path, bool& kept) {
               std::vector<field2D> layers{field2D{{1.0}}};
               const CodecStatus s = read_layer_effects_sidecar(path, kColumns, 2, 3, layers);
               kept = layers == std::vector<field2D>{field2D{{1.0}}};
               return s;
           })
        << QStringLiteral(": the layers effects");
    QTest::newRow("effects file")
        << "operator.eff" << effects_sidecar
        << Reader([](const QString& path, bool& kept) {
               EffectsOperator e = earlier_operator();
               const CodecStatus s = read_effects_file(path, e);
               kept = same_operator(e, earlier_operator());
               return s;
           })
        << QString();

    // Starts from a 1 × 1 grid holding 4 and eight parameters that no fixture reproduces.
    const Reader surfer_reader = [](const QString& path, bool& kept) {
        field2D rows{{4.0}};
        std::vector<double> params{1, 1, 0, 0, 0, 0, 4, 4};
        const CodecStatus s = read_surfer_grid(path, rows, params);
        kept = rows == field2D{{4.0}} && params == std::vector<double>{1, 1, 0, 0, 0, 0, 4, 4};
        return s;
    };
    // Both Surfer writers use this geometry for the three-row field.
    const std::vector<double> surfer_geometry{double(kColumns), 3, 0, 10.0 * (kColumns - 1), 0, 20};
    QTest::newRow("Surfer 7 binary grid")
        << "field7.grd"
        << Writer([=](const QString& path) { return write_surfer7_grid(path, wide_field(3), surfer_geometry, kNoBlankNodes).ok(); })
        << surfer_reader << QString();
    QTest::newRow("Surfer 6 text grid")
        << "field6.grd"
        << Writer([=](const QString& path) { return write_surfer6_text_grid(path, wide_field(3), surfer_geometry, kNoBlankNodes).ok(); })
        << surfer_reader << QString();

    QTest::newRow("SEG-Y cube")
        << "cube.sgy"
        << Writer([](const QString& path) {
               return write_segy_cube(path, wide_cube(2, 2), axis(kColumns, 0, 10), axis(2, 0, 10), axis(2, 0, 5)).ok();
           })
        << Reader([](const QString& path, bool& kept) {
               CubeOutputs o;
               const CodecStatus s = read_segy_cube(path, o.cube, o.x, o.y, o.z);
               kept = o.kept();
               return s;
           })
        << QString();
    QTest::newRow("XYZDens cube")
        << "cube.xyz"
        << Writer([](const QString& path) {
               return write_xyz_cube(path, wide_cube(2, 2), axis(kColumns, 0, 10), axis(2, 0, 10), axis(2, 0, 5)).ok();
           })
        << Reader([](const QString& path, bool& kept) {
               CubeOutputs o;
               const CodecStatus s = read_xyz_cube(path, o.cube, o.x, o.y, o.z);
               kept = o.kept();
               return s;
           })
        << QString();

    // Writes one polyline of 1500 points, whose buffers exceed kLargeAllocation.
    QTest::newRow("BLN polylines")
        << "scheme.bln"
        << Writer([](const QString& path) { return write_bln_polyline(path, axis(kColumns, 0, 10), axis(kColumns, 5, 1)).ok(); })
        << Reader([](const QString& path, bool& kept) {
               std::vector<bln_polyline> lines{{1, 2}};
               const CodecStatus s = read_bln_polylines(path, lines);
               kept = lines == std::vector<bln_polyline>{{1, 2}};
               return s;
           })
        << QString();
    // Writes 1500 stick lines; i / 10 groups them into 150 sticks of 10 points each.
    QTest::newRow("Charisma fault sticks")
        << "faults.txt"
        << Writer([](const QString& path) {
               QByteArray text;
               for (int i = 0; i < kColumns; ++i)
                   text += QByteArray("INLINE-   ") + QByteArray::number(100.0 + i) + " 200.5 " + QByteArray::number(10 * i)
                           + " 1 2 F1 " + QByteArray::number(i / 10) + "\n";
               return write_file(path, text);
           })
        << Reader([](const QString& path, bool& kept) {
               FaultSticks f;
               f.names = {QStringLiteral("earlier")};
               f.sticks = {{{FaultPoint{1, 2, 3}}}};
               const CodecStatus s = read_charisma_fault_sticks(path, f);
               kept = f.names == std::vector<QString>{QStringLiteral("earlier")}
                      && f.sticks == std::vector<std::vector<std::vector<FaultPoint>>>{{{FaultPoint{1, 2, 3}}}};
               return s;
           })
        << QString();
}

// Writes the fixture, reads it once normally, and then reads it again with large allocations
// failing.
void TestReaderOutOfMemory::reader_reports_out_of_memory()
{
    QFETCH(QString, file_name);
    QFETCH(Writer, writer);
    QFETCH(Reader, reader);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    const QString path = dir.filePath(file_name);
    QVERIFY(writer(path));

    // The fixture reads when memory allows.
    bool kept = true;
    // A sound first read shows the fixture is valid, so the later failure can come only from the
    // injected allocation failure. The !kept check shows a successful read does replace the
    // outputs, so kept means something afterwards.
    const CodecStatus sound = reader(path, kept);
    QVERIFY2(sound.ok(), qPrintable(sound.message()));
    QVERIFY(!kept);

    // Counting failures before arming lets the test prove that this read hit at least one injected
    // failure.
    const int failures_before = allocation_failure::failures();
    allocation_failure::arm(0, kLargeAllocation, true);
    const CodecStatus status = reader(path, kept);
    // Disarming at once keeps the comparisons below from having their own allocations fail.
    allocation_failure::disarm();

    QVERIFY2(allocation_failure::failures() > failures_before, "no allocation of the read was made to fail");
    QCOMPARE(status.code(), CodecError::OutOfMemory);
    const QString english = status.message(Language::English);
    const QString russian = status.message(Language::Russian);
    // The expected path uses native separators, as the messages show it.
    const QString shown = QDir::toNativeSeparators(path);
    const QString said_english = QStringLiteral("Not enough memory to read file \"%1\"").arg(shown);
    const QString said_russian = QStringLiteral("Недостаточно памяти, чтобы прочитать файл \"%1\"").arg(shown);
    QVERIFY2(english.contains(said_english), qPrintable(english));
    QVERIFY2(russian.contains(said_russian), qPrintable(russian));
    // Where the row names a detail, it must follow the file's name directly.
    if (!detail.isEmpty())
        QVERIFY2(english.contains(said_english + detail), qPrintable(english));
    // Guards against the failure being reported as a damaged or malformed file.
    QVERIFY2(!english.contains(QStringLiteral("damaged")) && !english.contains(QStringLiteral("is not a")), qPrintable(english));
    QVERIFY(kept);
}

// The mean-density tables are read whole before any cell changes: a table
// whose lines memory cannot hold leaves the grid as it was.
void TestReaderOutOfMemory::table_reader_reports_out_of_memory_data()
{
    // Each row is a table text and a reader that applies it to a grid.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<TableReader>("reader");

    const std::vector<double> z{0, 10, 20};
    QByteArray by_depth = "z dens\n";
    QByteArray by_layer = "z1 dens1\n";
    // Writes 3000 lines, with z cycling through 0, 10, 20 and density rising by 1e-4 a line, so
    // the reader's line storage passes kLargeAllocation.
    for (int n = 0; n < 3000; ++n) {
        by_depth += QByteArray::number(10 * (n % 3)) + " " + QByteArray::number(2.0 + n * 1e-4) + "\n";
        by_layer += QByteArray::number(10 * (n % 3)) + " " + QByteArray::number(2.0 + n * 1e-4) + "\n";
    }
    QTest::newRow("table by depth") << by_depth << TableReader([=](QTextStream& in, vector3D& grid) {
        return mean_density::read_depth_table(in, grid, z);
    });
    QTest::newRow("table by depth and layer") << by_layer << TableReader([=](QTextStream& in, vector3D& grid) {
        // The layer reader also takes one 2 × 2 field of zeros.
        return mean_density::read_layer_table(in, grid, z, {field2D(2, std::vector<double>(2, 0.0))});
    });
}

void TestReaderOutOfMemory::table_reader_reports_out_of_memory()
{
    QFETCH(QByteArray, table);
    QFETCH(TableReader, reader);
    // Three layers of 2 × 2 cells, all 1.0, that the tables overwrite.
    const vector3D earlier(3, vector2D(2, std::vector<data_type>(2, 1.0f)));

    vector3D grid = earlier;
    {
        // The sound read shows the table changes the grid, so an unchanged grid afterwards is
        // meaningful.
        QTextStream in(table);
        const mean_density::TableResult sound = reader(in, grid);
        QVERIFY(sound.ok());
        QVERIFY(grid != earlier);
    }

    // The grid is restored and a new stream is used, because the first stream was read to its end.
    grid = earlier;
    QTextStream in(table);
    const int failures_before = allocation_failure::failures();
    allocation_failure::arm(0, kLargeAllocation, true);
    const mean_density::TableResult r = reader(in, grid);
    allocation_failure::disarm();
    QVERIFY2(allocation_failure::failures() > failures_before, "no allocation of the read was made to fail");
    QCOMPARE(int(r.status), int(mean_density::TableStatus::OutOfMemory));
    // No cell may be set before the failure, since the tables are read whole first.
    QCOMPARE(r.cells_set, 0);
    QVERIFY(grid == earlier);
}

QTEST_GUILESS_MAIN(TestReaderOutOfMemory)
#include "tst_reader_out_of_memory.moc"
