// A SEG-Y file shortened while it is read: the read ends with the message
// of a file that ended before its last trace and leaves its outputs as they
// were, whenever the file is cut and wherever its new end falls; on one
// thread, which reads the file where it lies (mapped), and on several, which
// copy it.
#include "formats/segy.h"

#include "format_test_support.h"
#include "segy_test_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace segy_test;

class TestSegyMapped : public QObject {
    Q_OBJECT
private slots:
    void shortenedWhileRead_data();
    void shortenedWhileRead();
    void noMappingIsLeft_data();
    void noMappingIsLeft();
};

namespace {

// Whether the process maps the file `path` now (Linux; false elsewhere).
bool mapped_now(const QString& path)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    return !name.isEmpty() && maps.readAll().contains(name);
}

}  // namespace

void TestSegyMapped::shortenedWhileRead_data()
{
    QTest::addColumn<int>("at");          // the progress value from which on the file is cut (once)
    QTest::addColumn<qint64>("removed");  // bytes cut from its end; -1: all
    QTest::addColumn<int>("threads");
    // 256 x 160 traces of 100 samples (26 MB): the pass over the samples
    // takes three calls of the progress on three threads, more on one.
    const qint64 trace = 240 + 4 * 100, half = qint64(256) * 160 / 2 * trace;
    for (int threads : {1, 3}) {
        QTest::addRow("to nothing before the first block, %d threads", threads) << 0 << qint64(-1) << threads;
        QTest::addRow("to half before the first block, %d threads", threads) << 0 << half << threads;
        QTest::addRow("to half halfway, %d threads", threads) << 50 << half << threads;
        QTest::addRow("its last trace in part, %d threads", threads) << 0 << qint64(100) << threads;
        QTest::addRow("its last trace in part halfway, %d threads", threads) << 50 << qint64(100) << threads;
    }
}

void TestSegyMapped::shortenedWhileRead()
{
    QFETCH(int, at);
    QFETCH(qint64, removed);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("shortened.sgy");
    const int nx = 256, ny = 160, nz = 100;
    QVERIFY(write_segy_cube(path, fmt_test::make_cube(nx, ny, nz), nodes(500000, 25, nx), nodes(6000000, 25, ny),
                            nodes(0, 10, nz)));
    const qint64 size = QFileInfo(path).size();
    bool cut = false;
    const CodecProgress progress = [&](int percent) {
        if (!cut && percent >= at) {
            cut = true;
            QFile::resize(path, removed < 0 ? 0 : size - removed);
        }
        return true;
    };
    Sentinel s;
    const CodecStatus status =
        read_segy_cube(path, s.cube, s.x, s.y, s.z, progress, nullptr, CodecMemoryCheck(), threads);
    QVERIFY(cut);
    QVERIFY(!status);
    QCOMPARE(status.code(), CodecError::ReadFailed);
    QVERIFY2(status.message().contains("shortened.sgy\": the file ended before its last trace (it was shortened "
                                       "while it was read)"),
             qPrintable(status.message()));
    QVERIFY2(status.message(Language::Russian).contains(QStringLiteral("укоротили во время чтения")),
             qPrintable(status.message(Language::Russian)));
    QVERIFY(s.unchanged());
}

void TestSegyMapped::noMappingIsLeft_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("threads");
    for (int threads : {1, 3})
        for (const char* outcome : {"read", "cancelled", "shortened", "rewritten"})
            QTest::addRow("%s, %d threads", outcome, threads) << QString(outcome) << threads;
}

// However the read ends (the cube read, the user's cancel, the file cut or
// rewritten with other coordinates while read), the file is no longer
// mapped afterwards. One thread maps it; several copy it and never map it.
void TestSegyMapped::noMappingIsLeft()
{
    QFETCH(QString, outcome);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("mapped.sgy");
    const int nx = 256, ny = 160, nz = 100;
    const vector3D cube = fmt_test::make_cube(nx, ny, nz);
    const std::vector<double> x = nodes(500000, 25, nx), y = nodes(6000000, 25, ny), z = nodes(0, 10, nz);
    QVERIFY(write_segy_cube(path, cube, x, y, z));
    const QByteArray other = [&] {
        const QString moved = dir.filePath("moved.sgy");
        return write_segy_cube(moved, cube, nodes(600000, 25, nx), y, z) ? fmt_test::read_file(moved) : QByteArray();
    }();
    QVERIFY(!other.isEmpty());
    bool seen_mapped = false, changed = false;
    const CodecProgress progress = [&](int percent) {
        if (percent < 50 || changed)
            return true;
        changed = true;
        seen_mapped = mapped_now(path);
        if (outcome == "cancelled")
            return false;
        if (outcome == "shortened")
            QFile::resize(path, 3600);
        else if (outcome == "rewritten")
            fmt_test::write_file(path, other);
        return true;
    };
    Sentinel s;
    const CodecStatus status =
        read_segy_cube(path, s.cube, s.x, s.y, s.z, progress, nullptr, CodecMemoryCheck(), threads);
    QVERIFY(changed);
#ifdef Q_OS_LINUX
    QCOMPARE(seen_mapped, threads == 1);  // whether the read took the file mapped
#endif
    QVERIFY(!mapped_now(path));
    if (outcome == "read") {
        QVERIFY2(status, qPrintable(status.message()));
        QCOMPARE(s.cube, cube);
    } else {
        QVERIFY(!status);
        QVERIFY(s.unchanged());
    }
}

QTEST_GUILESS_MAIN(TestSegyMapped)
#include "tst_segy_mapped.moc"
