// What a run expects taking an operator sidecar and building the operator
// to cost (engine/operator_rates.h): typical rates before anything is
// measured, the rates measured on as many threads once there are some.
#include "engine/operator_rates.h"

#include <QtTest>

#include <cstdint>

namespace {

// Only the sizes count: levels and the padded grid's side.
ForwardGeometry sizes(int levels, int side)
{
    ForwardGeometry g;
    g.nz = levels;
    g.Mx = g.My = side;
    return g;
}

// An operator sidecar's values: two doubles a padded level cell.
std::int64_t sidecar_bytes(const ForwardGeometry& g)
{
    return std::int64_t(16) * g.nz * g.Mx * g.My;
}

}  // namespace

class TestOperatorRates : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { forget_operator_rates(); }
    void worthReading_data();
    void worthReading();
    void measuredRatesScaleWithTheCells();
};

void TestOperatorRates::worthReading_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<double>("build_s");  // measured forward that builds on `threads`, 0: none
    QTest::addColumn<double>("read_ns_per_byte");  // measured read, 0: none
    QTest::addColumn<int>("read_threads");  // the thread count the read was measured on
    QTest::addColumn<bool>("worth");
    // Nothing measured: the first open of a process. A file in the page
    // cache is read quicker than its operator is built, on one thread and
    // on four, for 150 x 150 x 40 cells at expansion factor 1 (a 512 x 512
    // padded grid) and 256 x 256 x 100 (1024 x 1024).
    for (const auto& [levels, side] : {std::pair<int, int>{40, 512}, std::pair<int, int>{100, 1024}})
        for (int threads : {1, 4})
            for (bool keyed : {true, false})
                QTest::addRow("first open, %d levels of %d^2, %d threads, %s", levels, side, threads,
                              keyed ? "keyed" : "keyless")
                    << levels << side << threads << keyed << 0.0 << 0.0 << 0 << true;
    // On sixteen threads the build spreads over them better than a read.
    QTest::newRow("first open, sixteen threads") << 100 << 1024 << 16 << true << 0.0 << 0.0 << 0 << false;
    // The check builds three levels alone: against a build of ten levels it
    // costs too much.
    QTest::newRow("first open, keyless, ten levels") << 10 << 512 << 4 << false << 0.0 << 0.0 << 0 << false;
    QTest::newRow("first open, keyed, ten levels") << 10 << 512 << 4 << true << 0.0 << 0.0 << 0 << true;
    // Measured rates take the typical ones' place.
    QTest::newRow("build measured quicker than a read") << 40 << 512 << 1 << true << 0.05 << 0.0 << 0 << false;
    QTest::newRow("build measured slower") << 40 << 512 << 4 << false << 1.0 << 0.0 << 0 << true;
    QTest::newRow("read measured from a disk") << 40 << 512 << 1 << true << 0.0 << 2.0 << 1 << false;
    QTest::newRow("a slow read measured on other threads") << 40 << 512 << 4 << true << 0.0 << 2.0 << 1 << true;
    // A machine whose build was measured quicker than the typical one
    // checks and runs the forward on the operator held quicker as well.
    QTest::newRow("keyless, measured build quicker than typical") << 40 << 512 << 1 << false << 0.08 << 0.15 << 1
                                                                 << true;
}

// Taking the file is worth it when its read, the check of a keyless file
// and the forward on the operator held stay below nine tenths of the
// forward that builds.
void TestOperatorRates::worthReading()
{
    QFETCH(int, levels);
    QFETCH(int, side);
    QFETCH(int, threads);
    QFETCH(bool, keyed);
    QFETCH(double, build_s);
    QFETCH(double, read_ns_per_byte);
    QFETCH(int, read_threads);
    QFETCH(bool, worth);
    const ForwardGeometry g = sizes(levels, side);
    const std::int64_t bytes = sidecar_bytes(g);
    if (build_s > 0)
        note_forward_seconds(g, threads, true, build_s);
    if (read_ns_per_byte > 0)
        note_sidecar_read(bytes, read_threads, read_ns_per_byte * 1e-9 * double(bytes));
    const SidecarCosts c = expected_sidecar_costs(g, threads, bytes, keyed);
    QVERIFY(c.read > 0 && c.held > 0 && c.build > 0);
    QCOMPARE(c.check > 0, !keyed);
    if (build_s > 0)
        QCOMPARE(c.build, build_s);
    if (read_ns_per_byte > 0 && read_threads == threads)
        QCOMPARE(c.read, read_ns_per_byte * 1e-9 * double(bytes));
    QCOMPARE(c.read + c.check + c.held < 0.9 * c.build, worth);
    QCOMPARE(c.worth_reading(), worth);
}

// A rate measured on one size serves every size on as many threads, by the
// cells of the padded levels (or the bytes of the file).
void TestOperatorRates::measuredRatesScaleWithTheCells()
{
    const ForwardGeometry small = sizes(10, 256), large = sizes(40, 512);
    QCOMPARE(expected_forward_seconds(large, 2, true), 0.0);
    note_forward_seconds(small, 2, true, 0.5);
    note_forward_seconds(small, 2, false, 0.25);
    note_sidecar_read(1000, 2, 1e-6);
    QCOMPARE(expected_forward_seconds(large, 2, true), 8.0);
    QCOMPARE(expected_forward_seconds(large, 2, false), 4.0);
    QCOMPARE(expected_sidecar_read_seconds(4000, 2), 4e-6);
    QCOMPARE(expected_forward_seconds(large, 3, true), 0.0);
    QCOMPARE(expected_sidecar_read_seconds(4000, 1), 0.0);
    forget_operator_rates();
    QCOMPARE(expected_forward_seconds(large, 2, true), 0.0);
    QCOMPARE(expected_sidecar_read_seconds(4000, 2), 0.0);
}

QTEST_APPLESS_MAIN(TestOperatorRates)
#include "tst_operator_rates.moc"
