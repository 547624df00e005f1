/*
 * Checks BlankedMap, a grid of values kept together with a mask of blank nodes and a geometry
 * record, through Qt data-driven tests. Each row of the accessor table holds a Probe that turns
 * one accessor's answer into text, and the shared test function applies it to a freshly built
 * sample, so rows never see each other's state. The change table works the same way with a Change,
 * then checks the raw values, the blank count and that the mask stays empty or of the values'
 * shape. A last test gives the constructor masks that do not match the values.
 */
#include "common/blanked_map.h"

#include <QtTest>

#include <functional>

#include "field_text.h"

// A 2 x 3 map, 9 held at its blank node (row 0, column 1) as a file's blank
// would be held, so that a read which ignores the mask shows up as a 9.
namespace {
// Read as the six-value record of the grid records tests: 3 columns, 2 rows, x from 0 to 20 and y
// from 0 to 10, so it matches the 2 x 3 values.
const std::vector<double> kGeometry{3, 2, 0, 20, 0, 10};

BlankedMap sample()
{
    // Built anew on each call, so a row that changes the map changes only its own copy.
    return BlankedMap(field2D{{1, 9, 3}, {4, 5, 6}}, kGeometry, node_mask{{0, 1, 0}, {0, 0, 0}});
}

// What an accessor gives, written as text so that every row compares one value.
using Probe = std::function<QString(const BlankedMap&)>;
// A change made to the sample map.
using Change = std::function<void(BlankedMap&)>;

}  // namespace

// Registering the std::function aliases lets QTest::addColumn and QFETCH carry them as row data.
Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(Change)

class TestBlankedMap : public QObject
{
    Q_OBJECT

private slots:
    void accessors_at_a_blank_node_data();
    void accessors_at_a_blank_node();
    void changes_keep_the_mask_in_step_data();
    void changes_keep_the_mask_in_step();
    void a_mask_of_another_shape_is_fitted();
};

void TestBlankedMap::accessors_at_a_blank_node_data()
{
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QString>("expected");
    QTest::newRow("is_blank at the blank node") << Probe([](const BlankedMap& m) {
        // A node outside the map, here (5, 5), is expected to read as not blank, which gives the
        // final 0 of "100".
        return QString::number(m.is_blank(0, 1)) + QString::number(m.is_blank(0, 0)) + QString::number(m.is_blank(5, 5));
    }) << "100";
    QTest::newRow("any_blank") << Probe([](const BlankedMap& m) { return QString::number(m.any_blank()); }) << "1";
    QTest::newRow("blank_count") << Probe([](const BlankedMap& m) { return QString::number(m.blank_count()); }) << "1";
    QTest::newRow("value: none at the blank node") << Probe([](const BlankedMap& m) {
        return QString(m.value(0, 1) ? "data" : "none");
    }) << "none";
    QTest::newRow("value: the value at a data node") << Probe([](const BlankedMap& m) {
        return QString::number(m.value(1, 1).value_or(-1));
    }) << "5";
    QTest::newRow("value: none outside the map") << Probe([](const BlankedMap& m) {
        // Row 2 and column 3 are each one past the last index.
        return QString(m.value(2, 0) || m.value(0, 3) ? "data" : "none");
    }) << "none";
    QTest::newRow("value_or: the fill at the blank node") << Probe([](const BlankedMap& m) {
        // The fill replaces only the blank node; the data node (0, 2) still gives 3.
        return QString::number(m.value_or(0, 1, -7)) + ' ' + QString::number(m.value_or(0, 2, -7));
    }) << "-7 3";
    QTest::newRow("filled") << Probe([](const BlankedMap& m) { return text_of(m.filled(0)); }) << "1 0 3 | 4 5 6";
    QTest::newRow("for_each_data_node skips the blank node") << Probe([](const BlankedMap& m) {
        QStringList seen;
        m.for_each_data_node([&](std::size_t i, std::size_t j, double v) {
            seen << QStringLiteral("%1,%2=%3").arg(i).arg(j).arg(v);
        });
        return seen.join(' ');
    }) << "0,0=1 0,2=3 1,0=4 1,1=5 1,2=6";
    QTest::newRow("unmasked_values hold what the blank node was given") << Probe([](const BlankedMap& m) {
        return text_of(m.unmasked_values());
    }) << "1 9 3 | 4 5 6";
    QTest::newRow("shape") << Probe([](const BlankedMap& m) {
        // Expected "2x3 100": has_shape(2, 3) holds, the transposed shape does not, and the map is
        // not empty.
        return QStringLiteral("%1x%2 %3%4%5").arg(m.rows()).arg(m.columns()).arg(m.has_shape(2, 3)).arg(m.has_shape(3, 2)).arg(m.empty());
    }) << "2x3 100";
    QTest::newRow("geometry") << Probe([](const BlankedMap& m) { return QString::number(m.geometry() == kGeometry); }) << "1";
}

void TestBlankedMap::accessors_at_a_blank_node()
{
    QFETCH(Probe, probe);
    QFETCH(QString, expected);
    QCOMPARE(probe(sample()), expected);
}

void TestBlankedMap::changes_keep_the_mask_in_step_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("values");
    QTest::addColumn<long long>("blanks");
    // Writing a value at the blank node turns it into data, so the count drops from 1 to 0.
    QTest::newRow("set_value at the blank node makes it data")
        << Change([](BlankedMap& m) { m.set_value(0, 1, 2); }) << "1 2 3 | 4 5 6" << 0LL;
    QTest::newRow("set_value at a data node leaves the blank")
        << Change([](BlankedMap& m) { m.set_value(1, 0, 8); }) << "1 9 3 | 8 5 6" << 1LL;
    // The 2 x 2 values replace the 2 x 3 ones, so the old mask no longer fits and is dropped.
    QTest::newRow("set_values without a mask: every node data")
        << Change([](BlankedMap& m) { m.set_values(field2D{{1, 1}, {1, 1}}); }) << "1 1 | 1 1" << 0LL;
    QTest::newRow("set_values with a mask")
        << Change([](BlankedMap& m) { m.set_values(field2D{{1, 1}, {1, 1}}, node_mask{{0, 0}, {1, 1}}); })
        << "1 1 | 1 1" << 2LL;
    QTest::newRow("edit_values dropping the last row")
        << Change([](BlankedMap& m) { m.edit_values([](field2D& v) { v.pop_back(); }); }) << "1 9 3" << 1LL;
    // Column 1 held the only blank, so once the mask is fitted to 2 x 1 no blank is left.
    QTest::newRow("edit_values dropping the blank's column")
        << Change([](BlankedMap& m) { m.edit_values([](field2D& v) { for (auto& r : v) r.resize(1); }); }) << "1 | 4" << 0LL;
    // The new row's nodes count as data; the blank at (0, 1) is untouched.
    QTest::newRow("edit_values adding a row: data")
        << Change([](BlankedMap& m) { m.edit_values([](field2D& v) { v.push_back({7, 8, 9}); }); })
        << "1 9 3 | 4 5 6 | 7 8 9" << 1LL;
    // Clearing leaves no values, so the text is empty and no node is blank.
    QTest::newRow("clear") << Change([](BlankedMap& m) { m.clear(); }) << "" << 0LL;
}

void TestBlankedMap::changes_keep_the_mask_in_step()
{
    QFETCH(Change, change);
    QFETCH(QString, values);
    QFETCH(long long, blanks);
    BlankedMap m = sample();
    change(m);
    QCOMPARE(text_of(m.unmasked_values()), values);
    QCOMPARE(m.blank_count(), blanks);
    // The mask is empty or of the values' shape.
    QVERIFY(m.blanks().empty() || (m.blanks().size() == m.rows() && m.blanks().front().size() == m.columns()));
    // any_blank is checked against the count, so the two answers cannot drift apart after a
    // change.
    QCOMPARE(m.any_blank(), blanks > 0);
}

void TestBlankedMap::a_mask_of_another_shape_is_fitted()
{
    // The mask is trimmed to the values' 1 x 2 shape: its second row and third column go.
    const BlankedMap wide(field2D{{1, 2}}, kGeometry, node_mask{{0, 1, 1}, {1, 1, 1}});
    QCOMPARE(wide.blanks(), (node_mask{{0, 1}}));
    // A mask smaller than the values is widened with data nodes (0).
    const BlankedMap short_mask(field2D{{1, 2}, {3, 4}}, kGeometry, node_mask{{1}});
    QCOMPARE(short_mask.blanks(), (node_mask{{1, 0}, {0, 0}}));
    // A mask of the right shape with no mark is kept as an empty mask.
    const BlankedMap none(field2D{{1, 2}}, kGeometry, node_mask{{0, 0}});
    QVERIFY(none.blanks().empty());
}

QTEST_APPLESS_MAIN(TestBlankedMap)
#include "tst_blanked_map.moc"
