// The operator sidecar weighed from the rates this process measured
// (engine/operator_rates.h): the first forward after an open decides from
// the sizes before it reads any value.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "engine/operator_rates.h"
#include "formats/effects_trailer.h"
#include "layered_window_support.h"
#include "tst_layered_support.h"
#include "window_bin_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

using namespace layeredtest;

namespace {

// Eight columns, six rows, ten levels 50 m apart, with its stored operator.
void give_model(MainWindow& w)
{
    const Model m = make_model(2, 8, 6, 10, 50);
    w.language = Language::English;
    give_model_nodes(w, m);
    w.den_grid = layered_grid(m, m.horizons, {2.1, 2.4});
}

}  // namespace

class TestSidecarRatesWindow : public QObject, private windowtest::FakeAndBinDir
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(set_up()); }
    void cleanup()
    {
        forget_operator_rates();
        tear_down();
    }
    void measuredRatesDecideBeforeReading_data();
    void measuredRatesDecideBeforeReading();
};

void TestSidecarRatesWindow::measuredRatesDecideBeforeReading_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("damaged");  // a value changed: a file read says so, one not read does not
    QTest::addColumn<int>("threads");
    QTest::addColumn<double>("build_s");
    QTest::addColumn<double>("read_s");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("noted");
    QTest::addColumn<bool>("rated");  // false: nothing measured yet, the first open of a process
    QTest::newRow("keyed, building cheaper: not read") << true << true << 1 << 0.01 << 1.0 << false << false
                                                       << true;
    QTest::newRow("keyless, building cheaper: not read") << false << true << 1 << 0.01 << 1.0 << false << false
                                                         << true;
    QTest::newRow("keyed, reading cheaper") << true << false << 2 << 100.0 << 0.001 << true << false << true;
    QTest::newRow("keyed, reading cheaper, damaged: read") << true << true << 2 << 100.0 << 0.001 << false << true
                                                           << true;
    QTest::newRow("keyless, reading and check cheaper") << false << false << 1 << 100.0 << 0.001 << true << false
                                                        << true;
    QTest::newRow("keyless, reading cheaper, damaged: read") << false << true << 1 << 100.0 << 0.001 << false
                                                             << true << true;
    // A read of half the build: worth it for a keyed file (with the
    // forward on the operator held), not with the check of a keyless one on
    // top.
    QTest::newRow("keyed, read half the build") << true << false << 1 << 1.0 << 0.5 << true << false << true;
    QTest::newRow("keyless, read half the build and the check: not read") << false << true << 1 << 1.0 << 0.5
                                                                         << false << false << true;
    // Nothing measured yet: typical rates decide, before anything is read.
    // On four threads reading a file from memory beats building its
    // operator; on sixteen the build spreads over them better than a read.
    // The check of a keyless file builds three levels alone, too dear
    // against the build of ten.
    QTest::newRow("first open, keyed, four threads") << true << false << 4 << 0.0 << 0.0 << true << false << false;
    QTest::newRow("first open, keyed, four threads, damaged: read") << true << true << 4 << 0.0 << 0.0 << false
                                                                    << true << false;
    QTest::newRow("first open, keyed, sixteen threads: not read") << true << true << 16 << 0.0 << 0.0 << false
                                                                  << false << false;
    QTest::newRow("first open, keyless, ten levels: not read") << false << true << 4 << 0.0 << 0.0 << false
                                                                << false << false;
}

// Once this process has measured a build on as many threads and a sidecar's
// read, the first forward weighs the operator sidecar against the build
// from the sizes alone: a file it does not take is not read (a damaged one
// says nothing), one it takes is read and checked as ever. Before anything
// is measured, typical rates decide the same way.
void TestSidecarRatesWindow::measuredRatesDecideBeforeReading()
{
    QFETCH(bool, keyed);
    QFETCH(bool, damaged);
    QFETCH(int, threads);
    QFETCH(double, build_s);
    QFETCH(double, read_s);
    QFETCH(bool, taken);
    QFETCH(bool, noted);
    QFETCH(bool, rated);
    QString path = dir->path() + "/rated.3Dproj";
    const QString eff_path = dir->path() + "/rated.eff";
    MainWindow own;
    give_model(own);
    own.on_forward_grid_triggered();
    QVERIFY(own.effectsMatchModel());
    QCOMPARE(own.save_project(path), 1);
    {
        QFile file(eff_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (!keyed)
            QVERIFY(file.resize(file.size() - effects_trailer_size));
        if (damaged) {
            // The sign and exponent byte of the first value.
            QVERIFY(file.seek(12));
            char b = 0;
            QVERIFY(file.getChar(&b));
            QVERIFY(file.seek(12));
            QVERIFY(file.putChar(char(b ^ 0x10)));
        }
    }
    MainWindow opened;
    opened.language = Language::English;
    opened.store_eff = true;
    opened.save_log = false;
    opened.thread_count = threads;
    fake->openNames << path;
    opened.on_open_project_triggered();
    QVERIFY(fake->errors().isEmpty());
    ForwardGeometry g;
    QVERIFY(opened.modelGeometry(g));
    forget_operator_rates();
    if (rated) {
        note_forward_seconds(g, threads, true, build_s);
        note_sidecar_read(QFileInfo(eff_path).size(), threads, read_s);
    }
    opened.on_forward_grid_triggered();
    forget_operator_rates();
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(opened.effectsMatchModel());
    QVERIFY(opened.pending_eff.isEmpty());
    QCOMPARE(opened.effects_source == eff_path, taken);
    QCOMPARE(opened.progress_label->text().contains("not used"), noted);
    // Taken or built, the model's own field.
    QVERIFY(opened.Vz_calculated == own.Vz_calculated);
}

QTEST_MAIN(TestSidecarRatesWindow)
#include "tst_sidecar_rates_window.moc"
