// Every reader against files that are no files (a pipe, a folder, a device)
// and against a file that shrinks while it is read: a clear message or a
// consistent result, never a hang or a crash, and the outputs as they were.
#include <QtTest>

#include "formats/bln.h"
#include "formats/cube_file.h"
#include "formats/effects_file.h"
#include "formats/fault_sticks.h"
#include "formats/project_file.h"
#include "formats/segy.h"
#include "formats/surfer_grid.h"
#include "formats/xyz_cube.h"

#include "format_test_support.h"

#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

using namespace fmt_test;

namespace {

enum class Reader { Cube, Segy, Project, Xyz, Surfer, Effects, Bln, FaultSticks };

const char* reader_name(Reader r)
{
    switch (r) {
    case Reader::Cube: return "own cube";
    case Reader::Segy: return "SEG-Y";
    case Reader::Project: return "project";
    case Reader::Xyz: return "XYZ";
    case Reader::Surfer: return "Surfer";
    case Reader::Effects: return "effects";
    case Reader::Bln: return "BLN";
    case Reader::FaultSticks: return "fault sticks";
    }
    return "";
}

// The outputs of every reader, with a content a failed read must leave.
struct Outputs {
    vector3D cube{vector2D{std::vector<data_type>{42.0f}}};
    std::vector<double> x{-1.0}, y{-2.0}, z{-3.0};
    ProjectData project;
    field2D grid{{7.0}};
    std::vector<double> params{-4.0};
    EffectsOperator effects = make_operator(2, 2, 1, 9.0f);
    std::vector<bln_polyline> lines{bln_polyline{}};
    FaultSticks sticks;

    bool unchanged(Reader r) const
    {
        const Outputs fresh;
        switch (r) {
        case Reader::Cube:
        case Reader::Segy:
        case Reader::Xyz:
            return cube == fresh.cube && x == fresh.x && y == fresh.y && z == fresh.z;
        case Reader::Project: return project.density.cells.empty();
        case Reader::Surfer: return grid == fresh.grid && params == fresh.params;
        case Reader::Effects: return effects.quarter == fresh.effects.quarter;
        case Reader::Bln: return lines.size() == 1;
        case Reader::FaultSticks: return true;
        }
        return false;
    }
};

CodecStatus read(Reader r, const QString& path, Outputs& o, const CodecProgress& progress = CodecProgress())
{
    switch (r) {
    case Reader::Cube: return read_cube_file(path, o.cube, o.x, o.y, o.z, nullptr, progress);
    case Reader::Segy: return read_segy_cube(path, o.cube, o.x, o.y, o.z, progress);
    case Reader::Project: return read_project_file(path, o.project, progress);
    case Reader::Xyz: return read_xyz_cube(path, o.cube, o.x, o.y, o.z, progress);
    case Reader::Surfer: return read_surfer_grid(path, o.grid, o.params, progress);
    case Reader::Effects: return read_effects_file(path, o.effects, progress);
    case Reader::Bln: return read_bln_polylines(path, o.lines);
    case Reader::FaultSticks: return read_charisma_fault_sticks(path, o.sticks);
    }
    return CodecStatus();
}

std::vector<double> axis(int n, double first, double step)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = first + step * i;
    return v;
}

}  // namespace

Q_DECLARE_METATYPE(Reader)

class TestReaderSafety : public QObject
{
    Q_OBJECT

private slots:
    void noFileIsOpened_data();
    void noFileIsOpened();
    void fileShrinksWhileRead_data();
    void fileShrinksWhileRead();
};

void TestReaderSafety::noFileIsOpened_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("kind");  // "fifo", "folder" or "device"
    QTest::addColumn<QString>("reason");
    for (Reader r : {Reader::Cube, Reader::Segy, Reader::Project, Reader::Xyz, Reader::Surfer, Reader::Effects,
                     Reader::Bln, Reader::FaultSticks}) {
        QTest::addRow("%s, FIFO", reader_name(r)) << r << "fifo" << "it is a pipe (FIFO), not a file";
        QTest::addRow("%s, folder", reader_name(r)) << r << "folder" << "it is a folder";
        QTest::addRow("%s, device", reader_name(r)) << r << "device" << "it is a device, not a file";
    }
}

// A pipe with no writer would block the open (and the window) for good; a
// device may never end: both are refused before they are opened, as a
// folder is, with the reason.
void TestReaderSafety::noFileIsOpened()
{
#ifndef Q_OS_UNIX
    QSKIP("pipes and devices are Unix files here");
#else
    QFETCH(Reader, reader);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path;
    if (kind == "fifo") {
        path = dir.filePath("pipe.sgy");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        path = dir.filePath("folder.grd");
        QVERIFY(QDir().mkdir(path));
    } else {
        path = QStringLiteral("/dev/zero");
    }
    Outputs o;
    const CodecStatus status = read(reader, path, o);
    QVERIFY(!status);
    QVERIFY2(status.message().contains(reason), qPrintable(status.message()));
    QVERIFY(!status.message(Language::Russian).isEmpty());
    QVERIFY(o.unchanged(reader));
#endif
}

void TestReaderSafety::fileShrinksWhileRead_data()
{
    QTest::addColumn<Reader>("reader");
    for (Reader r : {Reader::Cube, Reader::Segy, Reader::Project, Reader::Xyz, Reader::Surfer, Reader::Effects})
        QTest::addRow("%s", reader_name(r)) << r;
}

// The file is cut to half its size at the reader's first progress call, as
// another program rewriting it would: the read ends with a message and the
// outputs as they were, or (a reader that had read it all by then) with the
// whole content. Nothing crashes.
void TestReaderSafety::fileShrinksWhileRead()
{
    QFETCH(Reader, reader);
    const int nx = 60, ny = 40, nz = 30;
    const vector3D cube = make_cube(nx, ny, nz);
    const std::vector<double> x = axis(nx, 1000, 50), y = axis(ny, 5000, 25), z = axis(nz, 0, 10);
    QTemporaryDir dir;
    const QString path = dir.filePath("shrinking");
    const field2D grid = make_field(nx, ny);
    const EffectsOperator effects = make_operator(64, 32, 12);
    switch (reader) {
    case Reader::Cube: QVERIFY(write_cube_file(path, cube, x, y, z)); break;
    case Reader::Segy: QVERIFY(write_segy_cube(path, cube, x, y, z)); break;
    case Reader::Project: {
        ProjectData d;
        d.density = {cube, x, y, z};
        QVERIFY(write_project_file(path, d));
        break;
    }
    case Reader::Xyz: QVERIFY(write_xyz_cube(path, cube, x, y, z)); break;
    case Reader::Surfer: QVERIFY(write_surfer7_grid(path, grid, {0, 0, 1000, 2000, 5000, 6000}, kNoBlankNodes)); break;
    case Reader::Effects: QVERIFY(write_effects_file(path, effects, EffectsImaginary::Held)); break;
    default: QFAIL("no such row");
    }
    const qint64 size = QFileInfo(path).size();
    int calls = 0;
    const CodecProgress progress = [&](int) {
        if (calls++ == 0)
            QFile::resize(path, size / 2);
        return true;
    };
    Outputs o;
    const CodecStatus status = read(reader, path, o, progress);
    QVERIFY(calls > 0);
    if (status) {
        switch (reader) {
        case Reader::Cube:
        case Reader::Segy:
        case Reader::Xyz: QCOMPARE(o.cube, cube); break;
        case Reader::Project: QCOMPARE(o.project.density.cells, cube); break;
        case Reader::Surfer: QCOMPARE(o.grid, grid); break;
        case Reader::Effects: QCOMPARE(o.effects.quarter, effects.quarter); break;
        default: break;
        }
    } else {
        // Said as such, not as an unknown error or a malformed file.
        QVERIFY2(status.message().contains("shortened while it was read"), qPrintable(status.message()));
        QVERIFY2(status.message(Language::Russian).contains(QStringLiteral("укоротили во время чтения")), qPrintable(status.message(Language::Russian)));
        QVERIFY(o.unchanged(reader));
    }
    // The SEG-Y reader has read every header before its first call: its
    // samples are gone, and it says so.
    if (reader == Reader::Segy) {
        QVERIFY(!status);
        QVERIFY2(status.message().contains("the file ended before its last trace"), qPrintable(status.message()));
    }
}

QTEST_GUILESS_MAIN(TestReaderSafety)
#include "tst_reader_safety.moc"
