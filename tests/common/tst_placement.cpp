// Whether two maps lie on the same nodes, the question asked when they do
// not, and the pairs agreed to.
#include "common/grid_geometry.h"
#include "common/placement.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(NodeMatch)

using placement::Placed;

namespace {

// A 120 x 90 map at step 50 m from (x0, y0).
std::vector<double> map_at(double x0, double y0, double step = 50, double nx = 120, double ny = 90)
{
    return {nx, ny, x0, x0 + step * (nx - 1), y0, y0 + step * (ny - 1)};
}

}  // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void compareNodes_data();
    void compareNodes();
    void questionNamesBothExtents_data();
    void questionNamesBothExtents();
    void questionShowsNodeOrder();
    void agreementsHoldForTheirPairOnly();
};

void TestPlacement::compareNodes_data()
{
    QTest::addColumn<std::vector<double>>("map");
    QTest::addColumn<std::vector<double>>("model");
    QTest::addColumn<NodeMatch>("expected");

    const std::vector<double> model = map_at(609400, 5399150);
    QTest::newRow("the same nodes") << model << model << NodeMatch::Same;
    QTest::newRow("a rounding error away") << map_at(609400 + 1e-7, 5399150 - 1e-7) << model << NodeMatch::Same;
    QTest::newRow("0.05 step along x") << map_at(609402.5, 5399150) << model << NodeMatch::Same;
    QTest::newRow("0.05 step along y") << map_at(609400, 5399147.5) << model << NodeMatch::Same;
    QTest::newRow("0.1 step: still the same") << map_at(609405, 5399150) << model << NodeMatch::Same;
    QTest::newRow("0.15 step along x") << map_at(609407.5, 5399150) << model << NodeMatch::Moved;
    QTest::newRow("one step along x") << map_at(609450, 5399150) << model << NodeMatch::Moved;
    QTest::newRow("one step along y") << map_at(609400, 5399200) << model << NodeMatch::Moved;
    QTest::newRow("another survey") << map_at(610012, 5400037) << model << NodeMatch::Moved;
    // The same first node; 1 % longer steps put the last node 1.2 steps away.
    QTest::newRow("another step") << map_at(609400, 5399150, 50.5) << model << NodeMatch::Moved;
    QTest::newRow("twice the step") << map_at(609400, 5399150, 100) << model << NodeMatch::Moved;
    // A square map turned by a quarter: its x extent is the model's y extent.
    const std::vector<double> square = map_at(1000, 5000, 50, 64, 64);
    const std::vector<double> turned{64, 64, 5000, 5000 + 50 * 63, 1000, 1000 + 50 * 63};
    QTest::newRow("turned by a quarter") << turned << square << NodeMatch::Moved;
    // The same extent with the rows counted the other way.
    const std::vector<double> flipped{64, 64, 1000, 1000 + 50 * 63, 5000 + 50 * 63, 5000};
    QTest::newRow("rows reversed") << flipped << square << NodeMatch::Moved;
    QTest::newRow("other column count") << map_at(609400, 5399150, 50, 121) << model << NodeMatch::Incomparable;
    QTest::newRow("other row count") << map_at(609400, 5399150, 50, 120, 91) << model << NodeMatch::Incomparable;
    QTest::newRow("no map") << std::vector<double>() << model << NodeMatch::Incomparable;
    QTest::newRow("no model") << model << std::vector<double>() << NodeMatch::Incomparable;
    QTest::newRow("a Surfer record with z limits")
        << std::vector<double>{120, 90, 609400, 609400 + 50 * 119, 5399150, 5399150 + 50 * 89, -3, 7} << model
        << NodeMatch::Same;
    std::vector<double> nan_map = model;
    nan_map[2] = std::nan("");
    QTest::newRow("not a number") << nan_map << model << NodeMatch::Moved;
}

void TestPlacement::compareNodes()
{
    QFETCH(std::vector<double>, map);
    QFETCH(std::vector<double>, model);
    QFETCH(NodeMatch, expected);
    QCOMPARE(compare_nodes(map, model), expected);
    // The rule does not depend on which of the two is the model.
    QCOMPARE(compare_nodes(model, map), expected);
    QCOMPARE(same_nodes(map, model), expected == NodeMatch::Same);
}

void TestPlacement::questionNamesBothExtents_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("observed, English")
        << int(Placed::ObservedField) << 1
        << QString::fromUtf8("The observed field lies at x 610012–615962, y 5400037–5404487; the model at "
                          "x 609431–615022, y 5399154–5405371. Compare them anyway?");
    QTest::newRow("horizons, English")
        << int(Placed::Horizons) << 1
        << QString::fromUtf8("The horizons lie at x 610012–615962, y 5400037–5404487; the model at "
                          "x 609431–615022, y 5399154–5405371. Compare them anyway?");
    QTest::newRow("observed, Russian")
        << int(Placed::ObservedField) << 0
        << QString::fromUtf8("Наблюденное поле занимает x 610012–615962, y 5400037–5404487; модель — "
                             "x 609431–615022, y 5399154–5405371. Всё равно сравнить их?");
    QTest::newRow("horizons, Russian")
        << int(Placed::Horizons) << 0
        << QString::fromUtf8("Горизонты занимают x 610012–615962, y 5400037–5404487; модель — "
                             "x 609431–615022, y 5399154–5405371. Всё равно сравнить их?");
}

void TestPlacement::questionNamesBothExtents()
{
    QFETCH(int, what);
    QFETCH(int, language);
    QFETCH(QString, text);
    const std::vector<double> field{120, 90, 610012, 615962, 5400037, 5404487};
    const std::vector<double> model{120, 90, 609431, 615022, 5399154, 5405371};
    QCOMPARE(placement::question_text(Placed(what), field, model, language), text);
}

void TestPlacement::questionShowsNodeOrder()
{
    // Each axis from its first node to its last: rows counted from the north
    // show it, fractions of a metre too.
    const std::vector<double> field{64, 64, 1000.5, 4150.5, 8150, 5000};
    const std::vector<double> model{64, 64, 1000, 4150, 5000, 8150};
    QCOMPARE(placement::question_text(Placed::ObservedField, field, model, 1),
             QString::fromUtf8("The observed field lies at x 1000.5–4150.5, y 8150–5000; the model at "
                               "x 1000–4150, y 5000–8150. Compare them anyway?"));
}

void TestPlacement::agreementsHoldForTheirPairOnly()
{
    const std::vector<double> model = map_at(609400, 5399150);
    const std::vector<double> field = map_at(610012, 5400037);
    placement::Agreements agreed;
    QVERIFY(agreed.allows(Placed::ObservedField, model, model));
    QVERIFY(!agreed.must_ask(Placed::ObservedField, map_at(609402.5, 5399150), model));
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, model));

    agreed.agree(Placed::ObservedField, field, model);
    QVERIFY(agreed.allows(Placed::ObservedField, field, model));
    // Not for the horizons at the same place, nor for the model moved.
    QVERIFY(agreed.must_ask(Placed::Horizons, field, model));
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, map_at(609450, 5399150)));
    QVERIFY(agreed.must_ask(Placed::ObservedField, map_at(610062, 5400037), model));

    agreed.agree(Placed::Horizons, field, model);
    agreed.forget(Placed::ObservedField);
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, model));
    QVERIFY(agreed.allows(Placed::Horizons, field, model));
    agreed.clear();
    QVERIFY(agreed.must_ask(Placed::Horizons, field, model));
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
