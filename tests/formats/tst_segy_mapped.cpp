// A SEG-Y file read where it lies (mapped) that is shortened while it is
// read: the read ends with the message of a file that ended before its last
// trace and leaves its outputs as they were, on one thread or several,
// whenever the file is cut and wherever its new end falls.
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
};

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

QTEST_GUILESS_MAIN(TestSegyMapped)
#include "tst_segy_mapped.moc"
