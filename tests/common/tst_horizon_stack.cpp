/*
 * Checks HorizonStack, an ordered list of depth grids on one geometry record with one blank mask
 * per horizon, in the same data-driven way as the BlankedMap tests. Accessor rows render one
 * answer as text on a fresh three-horizon sample. Change rows alter a fresh sample, then compare
 * horizon 1's raw depths, the per-horizon blank counts and the geometry, and check one mask per
 * horizon, each empty or shaped like its horizon with at least one mark. Further tests fit mask
 * lists at construction, lend a stack's parts out and back, swap stacks, and make geometry part of
 * equality.
 */
#include "common/horizon_stack.h"

#include <QtTest>

#include <functional>

#include "field_text.h"

// Three 2 x 3 horizons on the nodes of kGeometry: the top (0), horizon 1
// with one blank node (row 0, column 1) holding 9, so that a read which
// ignores the mask shows up as a 9, and horizon 2 with none.
namespace {
const std::vector<double> kGeometry{3, 2, 0, 20, 0, 10};

HorizonStack sample()
{
    // Only two masks are passed for three horizons: horizon 0 gets an empty one, and horizon 2,
    // with none given, marks nothing.
    return HorizonStack({field2D{{0, 0, 0}, {0, 0, 0}}, field2D{{1, 9, 3}, {4, 5, 6}}, field2D{{7, 7, 7}, {8, 8, 8}}},
                        kGeometry, {node_mask(), node_mask{{0, 1, 0}, {0, 0, 0}}});
}

// Joins the numbers with single spaces; an empty vector gives an empty string.
QString values_of(const std::vector<double>& values)
{
    QStringList text;
    for (double v : values)
        text << QString::number(v);
    return text.join(' ');
}

// What an accessor gives, written as text so that every row compares one value.
using Probe = std::function<QString(const HorizonStack&)>;
// A change made to the sample stack.
using Change = std::function<void(HorizonStack&)>;

// Each horizon's blank count in order, "0 1 0" for the sample.
QString counts_of(const HorizonStack& s)
{
    QStringList counts;
    for (long long n : s.blank_counts())
        counts << QString::number(n);
    return counts.join(' ');
}
}  // namespace

Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(Change)

class TestHorizonStack : public QObject
{
    Q_OBJECT

private slots:
    void accessors_at_a_blank_node_data();
    void accessors_at_a_blank_node();
    void changes_keep_one_fitted_mask_per_horizon_data();
    void changes_keep_one_fitted_mask_per_horizon();
    void masks_of_another_count_or_shape_are_fitted();
    void a_lent_stack_comes_back_whole();
    void the_geometry_makes_two_stacks_differ();
};

void TestHorizonStack::accessors_at_a_blank_node_data()
{
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QString>("expected");
    QTest::newRow("is_blank") << Probe([](const HorizonStack& s) {
        // Horizon 7 does not exist, and its node reads as not blank, giving "1000".
        return QStringLiteral("%1%2%3%4").arg(s.is_blank(1, 0, 1)).arg(s.is_blank(1, 0, 0)).arg(s.is_blank(2, 0, 1))
            .arg(s.is_blank(7, 0, 1));
    }) << "1000";
    QTest::newRow("any_blank") << Probe([](const HorizonStack& s) {
        // The overall answer first, then horizons 0, 1 and 2: "1 010".
        return QStringLiteral("%1 %2%3%4").arg(s.any_blank()).arg(s.any_blank(0)).arg(s.any_blank(1)).arg(s.any_blank(2));
    }) << "1 010";
    QTest::newRow("blank counts") << Probe([](const HorizonStack& s) {
        // "0 1 0" from counts_of, a space, then blank_count(1) = 1 and blank_count(9) = 0 for a
        // missing horizon, giving "0 1 0 10".
        return counts_of(s) + ' ' + QString::number(s.blank_count(1)) + QString::number(s.blank_count(9));
    }) << "0 1 0 10";
    QTest::newRow("depth: none at the blank node") << Probe([](const HorizonStack& s) {
        return QString(s.depth(1, 0, 1) ? "data" : "none");
    }) << "none";
    QTest::newRow("depth: the depth at a data node") << Probe([](const HorizonStack& s) {
        return QString::number(s.depth(1, 1, 1).value_or(-1));
    }) << "5";
    QTest::newRow("depth: none outside the horizons") << Probe([](const HorizonStack& s) {
        // Row 2, column 3 and horizon 3 are each one past the end.
        return QString(s.depth(1, 2, 0) || s.depth(1, 0, 3) || s.depth(3, 0, 0) ? "data" : "none");
    }) << "none";
    QTest::newRow("depth_or: the fill at the blank node") << Probe([](const HorizonStack& s) {
        return QString::number(s.depth_or(1, 0, 1, -7)) + ' ' + QString::number(s.depth_or(1, 0, 2, -7));
    }) << "-7 3";
    QTest::newRow("filled") << Probe([](const HorizonStack& s) { return text_of(s.filled(1, 0)); }) << "1 0 3 | 4 5 6";
    QTest::newRow("all_filled") << Probe([](const HorizonStack& s) {
        // Each horizon with its blanks filled with -1: horizon 1 shows -1 at (0, 1), and horizon
        // 2, with no blank, is unchanged.
        const std::vector<field2D> all = s.all_filled(-1);
        return QString::number(all.size()) + ' ' + text_of(all[1]) + ' ' + text_of(all[2]);
    }) << "3 1 -1 3 | 4 5 6 7 7 7 | 8 8 8";
    QTest::newRow("map carries the blanks and the geometry") << Probe([](const HorizonStack& s) {
        // The single-horizon map keeps horizon 1's mask and the stack's geometry.
        const BlankedMap m = s.map(1);
        return QStringLiteral("%1 %2 %3").arg(m.blank_count()).arg(m.geometry() == kGeometry).arg(text_of(m.filled(0)));
    }) << "1 1 1 0 3 | 4 5 6";
    QTest::newRow("for_each_data_node skips the blank node") << Probe([](const HorizonStack& s) {
        QStringList seen;
        s.for_each_data_node(1, [&](std::size_t i, std::size_t j, double v) {
            seen << QStringLiteral("%1,%2=%3").arg(i).arg(j).arg(v);
        });
        return seen.join(' ');
    }) << "0,0=1 0,2=3 1,0=4 1,1=5 1,2=6";
    QTest::newRow("unmasked depths hold what the blank node was given") << Probe([](const HorizonStack& s) {
        // The raw depths keep the 9 at the blank node, and all three horizons come back.
        return text_of(s.unmasked(1)) + " / " + QString::number(s.unmasked_depths().size());
    }) << "1 9 3 | 4 5 6 / 3";
    QTest::newRow("shape") << Probe([](const HorizonStack& s) {
        // has_shape takes a horizon index then rows and columns: true for horizon 2 as 2 x 3,
        // false transposed, false for horizon 5.
        return QStringLiteral("%1 %2x%3 %4%5%6").arg(s.size()).arg(s.rows()).arg(s.columns()).arg(s.has_shape(2, 2, 3))
            .arg(s.has_shape(2, 3, 2)).arg(s.has_shape(5, 2, 3));
    }) << "3 2x3 100";
}

void TestHorizonStack::accessors_at_a_blank_node()
{
    QFETCH(Probe, probe);
    QFETCH(QString, expected);
    QCOMPARE(probe(sample()), expected);
}

void TestHorizonStack::changes_keep_one_fitted_mask_per_horizon_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("horizon1");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("geometry");
    // Writing a depth at the blank node turns it into data, so horizon 1's count drops to 0.
    QTest::newRow("set_depth at the blank node makes it data")
        << Change([](HorizonStack& s) { s.set_depth(1, 0, 1, 2); }) << "1 2 3 | 4 5 6" << "0 0 0" << "3 2 0 20 0 10";
    QTest::newRow("set_depth at a data node leaves the blank")
        << Change([](HorizonStack& s) { s.set_depth(1, 1, 0, 8); }) << "1 9 3 | 8 5 6" << "0 1 0" << "3 2 0 20 0 10";
    // New 2 x 2 depths with their own mask replace horizon 1: row 1 is blank, 2 blanks.
    QTest::newRow("set with a mask")
        << Change([](HorizonStack& s) { s.set(1, field2D{{1, 1}, {1, 1}}, node_mask{{0, 0}, {1, 1}}); })
        << "1 1 | 1 1" << "0 2 0" << "3 2 0 20 0 10";
    QTest::newRow("set from a map") << Change([](HorizonStack& s) {
        // The map is built without a geometry record and the stack keeps its own; horizon 2 takes
        // the map's 3 blanks.
        s.set(2, BlankedMap(field2D{{3, 3, 3}, {3, 3, 3}}, node_mask{{1, 1, 1}, {0, 0, 0}}));
    }) << "1 9 3 | 4 5 6" << "0 1 3" << "3 2 0 20 0 10";
    QTest::newRow("set_blanks") << Change([](HorizonStack& s) { s.set_blanks(1, node_mask{{1, 1, 1}, {1, 0, 0}}); })
                                << "1 9 3 | 4 5 6" << "0 4 0" << "3 2 0 20 0 10";
    // A mask with no mark is stored empty, as the check that every kept mask has a blank requires.
    QTest::newRow("set_blanks with no mark empties the mask")
        << Change([](HorizonStack& s) { s.set_blanks(1, node_mask{{0, 0, 0}, {0, 0, 0}}); }) << "1 9 3 | 4 5 6"
        << "0 0 0" << "3 2 0 20 0 10";
    // Changing a blank node's depth does not make it data; only the raw value shows 0.
    QTest::newRow("edit_depths changing a blank depth: still blank")
        << Change([](HorizonStack& s) { s.edit_depths(1, [](field2D& d) { d[0][1] = 0; }); }) << "1 0 3 | 4 5 6"
        << "0 1 0" << "3 2 0 20 0 10";
    // With column 1 gone the mask is fitted to the new shape, and the only blank goes with it.
    QTest::newRow("edit_depths dropping the blank's column")
        << Change([](HorizonStack& s) { s.edit_depths(1, [](field2D& d) { for (auto& r : d) r.resize(1); }); })
        << "1 | 4" << "0 0 0" << "3 2 0 20 0 10";
    // Removing the last horizon drops its mask too, leaving two counts.
    QTest::newRow("edit_all_depths dropping horizon 2")
        << Change([](HorizonStack& s) { s.edit_all_depths([](std::vector<field2D>& d) { d.pop_back(); }); })
        << "1 9 3 | 4 5 6" << "0 1" << "3 2 0 20 0 10";
    // The copied horizon arrives as data, with no mask of its own.
    QTest::newRow("edit_all_depths adding a horizon: data")
        << Change([](HorizonStack& s) { s.edit_all_depths([](std::vector<field2D>& d) { d.push_back(d.back()); }); })
        << "1 9 3 | 4 5 6" << "0 1 0 0" << "3 2 0 20 0 10";
    // The new horizon becomes index 1 with its 2 blanks; the old horizon 1 moves to 2 with its 1
    // blank.
    QTest::newRow("insert before horizon 1 with its blanks")
        << Change([](HorizonStack& s) { s.insert(1, field2D{{0, 0, 0}, {0, 0, 0}}, node_mask{{0, 0, 0}, {1, 1, 0}}); })
        << "0 0 0 | 0 0 0" << "0 2 1 0" << "3 2 0 20 0 10";
    // push_back without a mask adds a horizon with no blank.
    QTest::newRow("push_back") << Change([](HorizonStack& s) { s.push_back(field2D{{1, 1, 1}, {1, 1, 1}}); })
                               << "1 9 3 | 4 5 6" << "0 1 0 0" << "3 2 0 20 0 10";
    // After erasing horizon 0 the old horizon 2 is at index 1, and the old horizon 1's blank is
    // now first: "1 0".
    QTest::newRow("erase takes the mask along")
        << Change([](HorizonStack& s) { s.erase(0); }) << "7 7 7 | 8 8 8" << "1 0" << "3 2 0 20 0 10";
    // Index 3 is past the last horizon, so nothing changes.
    QTest::newRow("erase outside the horizons: nothing") << Change([](HorizonStack& s) { s.erase(3); })
                                                         << "1 9 3 | 4 5 6" << "0 1 0" << "3 2 0 20 0 10";
    // Only the record changes; depths and masks are kept as they were.
    QTest::newRow("set_geometry: the depths and the masks stay")
        << Change([](HorizonStack& s) { s.set_geometry({3, 2, 100, 120, 50, 60}); }) << "1 9 3 | 4 5 6" << "0 1 0"
        << "3 2 100 120 50 60";
    // Erased from the back so each index still names a horizon; the geometry outlives the
    // horizons.
    QTest::newRow("erase of every horizon keeps the geometry")
        << Change([](HorizonStack& s) { s.erase(2); s.erase(1); s.erase(0); }) << "" << "" << "3 2 0 20 0 10";
    // Unlike erasing every horizon, clear also empties the geometry record.
    QTest::newRow("clear takes the geometry too") << Change([](HorizonStack& s) { s.clear(); }) << "" << "" << "";
}

void TestHorizonStack::changes_keep_one_fitted_mask_per_horizon()
{
    QFETCH(Change, change);
    QFETCH(QString, horizon1);
    QFETCH(QString, counts);
    QFETCH(QString, geometry);
    HorizonStack s = sample();
    change(s);
    // With fewer than two horizons there is no horizon 1, so an empty text is compared.
    QCOMPARE(s.size() > 1 ? text_of(s.unmasked(1)) : QString(), horizon1);
    QCOMPARE(counts_of(s), counts);
    QCOMPARE(values_of(s.geometry()), geometry);
    // One mask per horizon, each empty or of its horizon's shape.
    QCOMPARE(s.all_blanks().size(), s.size());
    for (std::size_t h = 0; h < s.size(); ++h) {
        const node_mask& m = s.blanks(h);
        // The free any_blank on the mask itself: a kept mask must mark at least one node.
        QVERIFY(m.empty() || (s.has_shape(h, m.size(), m.front().size()) && ::any_blank(m)));
    }
}

void TestHorizonStack::masks_of_another_count_or_shape_are_fitted()
{
    const std::vector<field2D> depths{field2D{{1, 2}}, field2D{{1, 2}, {3, 4}}};
    // Too few masks: the missing ones mark nothing; a short mask is widened
    // with data nodes, a wide one trimmed; extra masks are dropped.
    const HorizonStack few(depths, {node_mask{{0, 1, 1}, {1, 1, 1}}});
    // The first mask is trimmed to 1 x 2; the second horizon, with no mask given, gets an empty
    // one.
    QCOMPARE(few.all_blanks(), (std::vector<node_mask>{{{0, 1}}, {}}));
    const HorizonStack many(depths, {node_mask{{0, 0}}, node_mask{{1}}, node_mask{{1}}});
    // The first mask has no mark and is stored empty, the second is widened with data nodes, and
    // the third has no horizon and is dropped.
    QCOMPARE(many.all_blanks(), (std::vector<node_mask>{{}, {{1, 0}, {0, 0}}}));
    // Depths alone, from a list or a vector: no blank node.
    QCOMPARE(HorizonStack(depths).blank_counts(), (std::vector<long long>{0, 0}));
    const HorizonStack listed{field2D{{1, 2}}};
    // The list form gives one horizon with one empty mask.
    QCOMPARE(listed.all_blanks(), std::vector<node_mask>(1));
}

void TestHorizonStack::a_lent_stack_comes_back_whole()
{
    HorizonStack s = sample();
    const HorizonStack before = s;
    std::vector<field2D> depths;
    std::vector<double> geometry;
    std::vector<node_mask> masks;
    // The stack's depths, geometry and masks trade places with the three empty vectors, leaving
    // the stack empty with no geometry.
    s.swap_parts(depths, geometry, masks);
    QVERIFY(s.empty());
    QVERIFY(s.geometry().empty());
    QCOMPARE(depths, before.unmasked_depths());
    QCOMPARE(geometry, kGeometry);
    QCOMPARE(masks, before.all_blanks());
    // Swapping back restores the stack exactly and leaves the vectors empty again.
    s.swap_parts(depths, geometry, masks);
    QCOMPARE(s, before);
    QVERIFY(depths.empty() && geometry.empty() && masks.empty());
    // swap exchanges the geometry with the horizons, both ways.
    HorizonStack other({field2D{{5}}}, {1, 1, 7, 7, 8, 8}, {});
    const HorizonStack other_before = other;
    other.swap(s);
    QCOMPARE(other, before);
    QCOMPARE(other.geometry(), kGeometry);
    QCOMPARE(s, other_before);
    QCOMPARE(s.geometry(), (std::vector<double>{1, 1, 7, 7, 8, 8}));
}

void TestHorizonStack::the_geometry_makes_two_stacks_differ()
{
    // The same depths and blanks on other nodes are other horizons.
    HorizonStack moved = sample();
    QCOMPARE(moved, sample());
    // Only the last geometry value changes, and the stacks no longer compare equal.
    moved.set_geometry({3, 2, 0, 20, 0, 11});
    QVERIFY(moved != sample());
    // The constructors without a record leave it empty.
    QVERIFY(HorizonStack(sample().unmasked_depths()).geometry().empty());
    // Passing masks as well still gives no geometry.
    QVERIFY(HorizonStack(sample().unmasked_depths(), sample().all_blanks()).geometry().empty());
}

QTEST_APPLESS_MAIN(TestHorizonStack)
#include "tst_horizon_stack.moc"
