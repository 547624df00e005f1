// The named grid records and the plain vectors the dialogs and the project
// model hold them as.
#include "common/grid_geometry.h"
#include "common/grid_records.h"

#include <QtTest>

#include <cstring>

// Lets the row table hold std::vector<double> columns.
Q_DECLARE_METATYPE(std::vector<double>)

class TestGridRecords : public QObject
{
    Q_OBJECT

private slots:
    void geometryFieldsFollowTheRecord();
    void regridFieldsFollowTheRecord();
    void shortRecordsAreRefused();
    void geometryOfNodes_data();
    void geometryOfNodes();
};

void TestGridRecords::geometryFieldsFollowTheRecord()
{
    // A Surfer header's eight values: the first six are the geometry.
    const std::vector<double> surfer{120, 90, 1000, 6950, -200, 4250, -3.5, 7.25};
    GridGeometry g;
    // The eight-value record is accepted, and record() gives back only its first six values.
    QVERIFY(GridGeometry::from_record(surfer, g));
    QCOMPARE(g.nx, 120.0);
    QCOMPARE(g.ny, 90.0);
    QCOMPARE(g.x_first, 1000.0);
    QCOMPARE(g.x_last, 6950.0);
    QCOMPARE(g.y_first, -200.0);
    QCOMPARE(g.y_last, 4250.0);
    QCOMPARE(g.record(), std::vector<double>(surfer.begin(), surfer.begin() + 6));
}

void TestGridRecords::regridFieldsFollowTheRecord()
{
    // Three min, max, step triples, for x, y and z in that order.
    const std::vector<double> record{10, 990, 20, -50, 450, 25, 0, 3000, 100};
    RegridParams p;
    QVERIFY(RegridParams::from_record(record, p));
    QCOMPARE(p.x.min, 10.0);
    QCOMPARE(p.x.max, 990.0);
    QCOMPARE(p.x.step, 20.0);
    QCOMPARE(p.y.min, -50.0);
    QCOMPARE(p.y.max, 450.0);
    QCOMPARE(p.y.step, 25.0);
    QCOMPARE(p.z.min, 0.0);
    QCOMPARE(p.z.max, 3000.0);
    QCOMPARE(p.z.step, 100.0);
    QCOMPARE(p.record(), record);
}

void TestGridRecords::shortRecordsAreRefused()
{
    GridGeometry g{3, 4, 1, 2, 5, 6};
    // Five values are too few: from_record returns false and g keeps its earlier record.
    QVERIFY(!GridGeometry::from_record({120, 90, 1000, 6950, -200}, g));
    QCOMPARE(g.record(), (std::vector<double>{3, 4, 1, 2, 5, 6}));

    RegridParams p;
    QVERIFY(RegridParams::from_record({1, 2, 3, 4, 5, 6, 7, 8, 9}, p));
    // Eight values are one short of the nine needed, so p keeps the record from the call before.
    QVERIFY(!RegridParams::from_record({10, 990, 20, -50, 450, 25, 0, 3000}, p));
    QCOMPARE(p.record(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

void TestGridRecords::geometryOfNodes_data()
{
    QTest::addColumn<std::vector<double>>("x");
    QTest::addColumn<std::vector<double>>("y");
    QTest::addColumn<std::vector<double>>("record");
    // The record is the node counts, then x first and last, then y first and last.
    QTest::newRow("whole steps") << std::vector<double>{1000, 1050, 1100, 1150} << std::vector<double>{-200, -175, -150}
                                 << std::vector<double>{4, 3, 1000, 1150, -200, -150};
    // The ends as the vectors hold them, not as first + (n - 1) * step
    // gives them (3 * 0.1 is 0.30000000000000004).
    QTest::newRow("decimal steps") << std::vector<double>{0.0, 0.1, 0.2, 0.30000000000000004}
                                   << std::vector<double>{6100000.25, 6100000.35}
                                   << std::vector<double>{4, 2, 0.0, 0.30000000000000004, 6100000.25, 6100000.35};
    // A falling axis keeps its order: y first is 20 and y last is 0.
    QTest::newRow("falling y, one column") << std::vector<double>{500000.5} << std::vector<double>{20, 10, 0}
                                           << std::vector<double>{1, 3, 500000.5, 500000.5, 20, 0};
    // An axis with no node gives an empty record.
    QTest::newRow("no x node") << std::vector<double>{} << std::vector<double>{1, 2} << std::vector<double>{};
    QTest::newRow("no y node") << std::vector<double>{1, 2} << std::vector<double>{} << std::vector<double>{};
}

// The six-value record of a map on nodes x and y, bit for bit.
void TestGridRecords::geometryOfNodes()
{
    QFETCH(std::vector<double>, x);
    QFETCH(std::vector<double>, y);
    QFETCH(std::vector<double>, record);
    const std::vector<double> got = geometry_of_nodes(x, y);
    QCOMPARE(got.size(), record.size());
    // Compared bit for bit, since QCOMPARE on doubles is fuzzy and would pass a last-digit
    // difference.
    QVERIFY(record.empty() || std::memcmp(got.data(), record.data(), record.size() * sizeof(double)) == 0);
}

QTEST_GUILESS_MAIN(TestGridRecords)
#include "tst_grid_records.moc"
