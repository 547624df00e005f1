// Whether two maps lie on the same nodes, the question asked when they do
// not, and the pairs agreed to.
#include "common/grid_geometry.h"
#include "common/placement.h"

#include <QtTest>

// Tests the placement checks on grid records laid out as {columns, rows, x of the first node, x of
// the last, y of the first, y of the last}. compare_nodes sorts a map against a model into Same,
// Moved or Incomparable. question_text, offset_text and off_nodes_note word an offset in English
// or Russian, and placement::Agreements remembers the map and model pairs a user accepted. map_at
// builds almost every record, so each row's offset can be read from its origin arguments. The two
// metatype declarations let QTest data columns carry these records and NodeMatch values.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(NodeMatch)

using placement::Placed;

namespace {

// A 120 x 90 map at step 50 m from (x0, y0).
std::vector<double> map_at(double x0, double y0, double step = 50, double nx = 120, double ny = 90)
{
    // The last node on each axis lies (count - 1) steps past the first: with the defaults, x runs
    // 609400–615350 (50 × 119 added) and y runs 5399150–5403600 (50 × 89 added).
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
    void offsetsPerAxis_data();
    void offsetsPerAxis();
    void offNodesNote();
    void agreementsHoldForTheirPairOnly();
};

void TestPlacement::compareNodes_data()
{
    QTest::addColumn<std::vector<double>>("map");
    QTest::addColumn<std::vector<double>>("model");
    QTest::addColumn<NodeMatch>("expected");

    // Every compare_nodes row checks a map against this one model unless it builds its own pair,
    // so each row's expected offset is its origin minus (609400, 5399150).
    const std::vector<double> model = map_at(609400, 5399150);
    QTest::newRow("the same nodes") << model << model << NodeMatch::Same;
    QTest::newRow("a rounding error away") << map_at(609400 + 1e-7, 5399150 - 1e-7) << model << NodeMatch::Same;
    // 2.5 m on a 50 m step is 0.05 step, so the expected result is Same.
    QTest::newRow("0.05 step along x") << map_at(609402.5, 5399150) << model << NodeMatch::Same;
    QTest::newRow("0.05 step along y") << map_at(609400, 5399147.5) << model << NodeMatch::Same;
    // 5 m is 0.1 step and still counts as Same, while 7.5 m (0.15 step) on the next row is Moved.
    // The expected boundary therefore lies between 0.1 and 0.15 of a step.
    QTest::newRow("0.1 step: still the same") << map_at(609405, 5399150) << model << NodeMatch::Same;
    QTest::newRow("0.15 step along x") << map_at(609407.5, 5399150) << model << NodeMatch::Moved;
    QTest::newRow("one step along x") << map_at(609450, 5399150) << model << NodeMatch::Moved;
    QTest::newRow("one step along y") << map_at(609400, 5399200) << model << NodeMatch::Moved;
    QTest::newRow("another survey") << map_at(610012, 5400037) << model << NodeMatch::Moved;
    // The same first node; 1 % longer steps put the last node 1.2 steps away.
    QTest::newRow("another step") << map_at(609400, 5399150, 50.5) << model << NodeMatch::Moved;
    // The first node matches, but the last x node falls at 609400 + 100 × 119 = 621300 instead of
    // 615350, so the pair counts as moved, not as incomparable.
    QTest::newRow("twice the step") << map_at(609400, 5399150, 100) << model << NodeMatch::Moved;
    // A square map turned by a quarter: its x extent is the model's y extent.
    const std::vector<double> square = map_at(1000, 5000, 50, 64, 64);
    const std::vector<double> turned{64, 64, 5000, 5000 + 50 * 63, 1000, 1000 + 50 * 63};
    QTest::newRow("turned by a quarter") << turned << square << NodeMatch::Moved;
    // The same extent with the rows counted the other way.
    const std::vector<double> flipped{64, 64, 1000, 1000 + 50 * 63, 5000 + 50 * 63, 5000};
    QTest::newRow("rows reversed") << flipped << square << NodeMatch::Moved;
    // A different node count on either axis gives Incomparable rather than Moved, even when the
    // origin and step match.
    QTest::newRow("other column count") << map_at(609400, 5399150, 50, 121) << model << NodeMatch::Incomparable;
    QTest::newRow("other row count") << map_at(609400, 5399150, 50, 120, 91) << model << NodeMatch::Incomparable;
    // An empty record on either side is Incomparable, which is also the case checked again with
    // the two arguments swapped.
    QTest::newRow("no map") << std::vector<double>() << model << NodeMatch::Incomparable;
    QTest::newRow("no model") << model << std::vector<double>() << NodeMatch::Incomparable;
    // The two values after the six placement entries do not change the result: the same nodes with
    // z limits still count as Same.
    QTest::newRow("a Surfer record with z limits")
        << std::vector<double>{120, 90, 609400, 609400 + 50 * 119, 5399150, 5399150 + 50 * 89, -3, 7} << model
        << NodeMatch::Same;
    // An axis of a single node is placed within a tenth of the other axis's
    // step: a rounding error is the same node, a few metres on 50 m are not.
    const std::vector<double> one_row = map_at(609400, 5399150, 50, 120, 1);
    QTest::newRow("one row, a rounding error away")
        << map_at(609400, 5399150 + 1e-6, 50, 120, 1) << one_row << NodeMatch::Same;
    // 4 m on a 50 m step along x is 0.08 step (Same); 6 m on the next row is 0.12 step (Moved).
    QTest::newRow("one row, 4 m away") << map_at(609400, 5399154, 50, 120, 1) << one_row << NodeMatch::Same;
    QTest::newRow("one row, 6 m away") << map_at(609400, 5399156, 50, 120, 1) << one_row << NodeMatch::Moved;
    const std::vector<double> one_column = map_at(609400, 5399150, 50, 1, 90);
    QTest::newRow("one column, a rounding error away")
        << map_at(609400 - 1e-6, 5399150, 50, 1, 90) << one_column << NodeMatch::Same;
    QTest::newRow("one column, 6 m away") << map_at(609406, 5399150, 50, 1, 90) << one_column << NodeMatch::Moved;
    // Only the first x value is replaced by NaN. The expected answer is Moved, not Incomparable,
    // because the node counts still agree.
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
    // same_nodes is expected to be the boolean form of compare_nodes, true only for Same.
    QCOMPARE(same_nodes(map, model), expected == NodeMatch::Same);
}

// The Placed and OnNo values travel as int columns and are cast back in the test slot, so neither
// enum needs a metatype declaration.
void TestPlacement::questionNamesBothExtents_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("onNo");
    QTest::addColumn<QString>("text");
    // The subject is left out so each row can put its own noun in front; the Russian text likewise
    // takes "занимает" or "занимают" from the row.
    const QString en_where = QString::fromUtf8("lies at x 420025–424975, y 6600025–6603975; the model at "
                                               "x 420000–424950, y 6600000–6603950.");
    const QString ru_where = QString::fromUtf8("x 420025–424975, y 6600025–6603975; модель — "
                                               "x 420000–424950, y 6600000–6603950.");
    QTest::newRow("observed, English")
        << int(Placed::ObservedField) << Language::English << int(placement::OnNo::Stops)
        << "The observed field " + en_where +
               " The field is off the model's nodes by x +25 m (+0.5 step), y +25 m (+0.5 step). Yes compares "
               "the field with the model as if their nodes were the same. No stops the command and changes "
               "nothing. Compare them anyway?";
    // OnNo::GoesOnWithoutComparison changes only the sentence about No; the extents, the offset
    // and the closing question stay the same.
    QTest::newRow("observed, English, a forward")
        << int(Placed::ObservedField) << Language::English << int(placement::OnNo::GoesOnWithoutComparison)
        << "The observed field " + en_where +
               " The field is off the model's nodes by x +25 m (+0.5 step), y +25 m (+0.5 step). Yes compares "
               "the field with the model as if their nodes were the same. No calculates the model's field "
               "without the comparison: the misfit and the residual stay empty. Compare them anyway?";
    // mid(0) gives a modifiable copy of the const string, so replace can change the verb to the
    // plural without touching en_where.
    QTest::newRow("horizons, English")
        << int(Placed::Horizons) << Language::English << int(placement::OnNo::Stops)
        << "The horizons " + en_where.mid(0).replace("lies at", "lie at") +
               " The horizons are off the model's nodes by x +25 m (+0.5 step), y +25 m (+0.5 step). Yes "
               "combines the horizons with the model as if their nodes were the same. No stops the command and "
               "changes nothing. Compare them anyway?";
    QTest::newRow("observed, Russian")
        << int(Placed::ObservedField) << Language::Russian << int(placement::OnNo::Stops)
        << QString::fromUtf8("Наблюденное поле занимает ") + ru_where +
               QString::fromUtf8(" Поле смещено от узлов модели по x на +25 м (в шагах: +0.5), по y на +25 м (в шагах: "
                                 "+0.5). «Да» — сравнить поле с моделью так, как если бы их узлы совпадали. «Нет» — "
                                 "отменить команду, ничего не изменив. Всё равно сравнить их?");
    QTest::newRow("observed, Russian, a forward")
        << int(Placed::ObservedField) << Language::Russian << int(placement::OnNo::GoesOnWithoutComparison)
        << QString::fromUtf8("Наблюденное поле занимает ") + ru_where +
               QString::fromUtf8(" Поле смещено от узлов модели по x на +25 м (в шагах: +0.5), по y на +25 м (в шагах: "
                                 "+0.5). «Да» — сравнить поле с моделью так, как если бы их узлы совпадали. «Нет» — "
                                 "рассчитать поле модели без сравнения: невязка и разностное поле останутся "
                                 "пустыми. Всё равно сравнить их?");
    QTest::newRow("horizons, Russian")
        << int(Placed::Horizons) << Language::Russian << int(placement::OnNo::Stops)
        << QString::fromUtf8("Горизонты занимают ") + ru_where +
               QString::fromUtf8(" Горизонты смещены от узлов модели по x на +25 м (в шагах: +0.5), по y на +25 м "
                                 "(в шагах: +0.5). «Да» — совместить горизонты с моделью так, как если бы их узлы "
                                 "совпадали. «Нет» — отменить команду, ничего не изменив. Всё равно сравнить их?");
}

// The field of the survey half a cell off the model's nodes (the case of a
// grid of cell centres against one of cell corners).
void TestPlacement::questionNamesBothExtents()
{
    QFETCH(int, what);
    QFETCH(Language, language);
    QFETCH(int, onNo);
    QFETCH(QString, text);
    // Both records have a 50 m step on each axis: (424975 − 420025) / 99 = 50 and (6603975 −
    // 6600025) / 79 = 50. A 25 m shift is therefore +0.5 step on both axes.
    const std::vector<double> field{100, 80, 420025, 424975, 6600025, 6603975};
    const std::vector<double> model{100, 80, 420000, 424950, 6600000, 6603950};
    QCOMPARE(placement::question_text(Placed(what), field, model, language, placement::OnNo(onNo)), text);
}

void TestPlacement::offsetsPerAxis_data()
{
    QTest::addColumn<std::vector<double>>("map");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // The model: 120 x 90 nodes at step 50 m from (609400, 5399150).
    QTest::newRow("one step back along y") << map_at(609400, 5399100) << "x 0 m, y -50 m (-1 step)"
                                           << QString::fromUtf8("по x на 0 м, по y на -50 м (в шагах: -1)");
    // 16.6667 / 50 is 0.333…, which is expected to be shown as +0.33 step, while the metres keep
    // four decimals.
    QTest::newRow("a third of a step") << map_at(609416.6667, 5399150) << "x +16.6667 m (+0.33 step), y 0 m"
                                       << QString::fromUtf8("по x на +16.6667 м (в шагах: +0.33), по y на 0 м");
    // When the step differs, the expected text gives each axis's first-node offset with no
    // fraction of a step, followed by the map's step beside the model's.
    QTest::newRow("another step")
        << map_at(609400, 5399150, 50.5) << "x 0 m, step 50.5 m instead of 50 m, y 0 m, step 50.5 m instead of 50 m"
        << QString::fromUtf8("по x на 0 м, шаг 50.5 м вместо 50 м, по y на 0 м, шаг 50.5 м вместо 50 м");
    // The rows counted the other way: the first row lies at the model's last.
    QTest::newRow("rows reversed") << std::vector<double>{120, 90, 609400, 609400 + 50 * 119, 5399150 + 50 * 89, 5399150}
                                   << "x 0 m, y +4450 m (+89 steps), step -50 m instead of 50 m"
                                   << QString::fromUtf8("по x на 0 м, по y на +4450 м (в шагах: +89), шаг -50 м вместо 50 м");
}

void TestPlacement::offsetsPerAxis()
{
    QFETCH(std::vector<double>, map);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const std::vector<double> model = map_at(609400, 5399150);
    QCOMPARE(placement::offset_text(map, model, Language::English), english);
    QCOMPARE(placement::offset_text(map, model, Language::Russian), russian);
}

void TestPlacement::questionShowsNodeOrder()
{
    // Each axis from its first node to its last: rows counted from the north
    // show it, fractions of a metre too.
    const std::vector<double> field{64, 64, 1000.5, 4150.5, 8150, 5000};
    const std::vector<double> model{64, 64, 1000, 4150, 5000, 8150};
    // Only the start of the text is checked: the extents and the offset sentence, not the
    // sentences about Yes and No that follow.
    QVERIFY(placement::question_text(Placed::ObservedField, field, model, Language::English)
                .startsWith(QString::fromUtf8("The observed field lies at x 1000.5–4150.5, y 8150–5000; the model at "
                                              "x 1000–4150, y 5000–8150. The field is off the model's nodes by "
                                              "x +0.5 m (+0.01 step), y +3150 m (+63 steps), step -50 m instead of 50 m. ")));
}

void TestPlacement::offNodesNote()
{
    const std::vector<double> model = map_at(609400, 5399150);
    // A 25 m shift along x with y unchanged gives a note with the same offset wording that
    // question_text uses.
    QCOMPARE(placement::off_nodes_note(Placed::ObservedField, map_at(609425, 5399150), model, Language::English),
             QString("The observed field lies off the model's nodes: x +25 m (+0.5 step), y 0 m; the "
                     "commands that compare them will ask first."));
    QCOMPARE(placement::off_nodes_note(Placed::Horizons, map_at(609425, 5399150), model, Language::Russian),
             QString::fromUtf8("Горизонты лежат не в узлах модели: по x на +25 м (в шагах: +0.5), по y на 0 м; "
                               "команды, совмещающие их, спросят, как быть."));
    // On the nodes, or not comparable: nothing to say.
    QVERIFY(placement::off_nodes_note(Placed::ObservedField, map_at(609402.5, 5399150), model, Language::English).isEmpty());
    // With 121 columns the pair is Incomparable, so no note is expected even though x is 25 m off.
    QVERIFY(placement::off_nodes_note(Placed::ObservedField, map_at(609425, 5399150, 50, 121), model, Language::English).isEmpty());
    QVERIFY(placement::off_nodes_note(Placed::ObservedField, map_at(609425, 5399150), {}, Language::English).isEmpty());
}

void TestPlacement::agreementsHoldForTheirPairOnly()
{
    const std::vector<double> model = map_at(609400, 5399150);
    const std::vector<double> field = map_at(610012, 5400037);
    // A fresh Agreements holds no pairs. It still allows a map on the model's nodes and does not
    // ask for one within tolerance, but it must ask for a moved field.
    placement::Agreements agreed;
    QVERIFY(agreed.allows(Placed::ObservedField, model, model));
    QVERIFY(!agreed.must_ask(Placed::ObservedField, map_at(609402.5, 5399150), model));
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, model));

    // The agreement is expected to cover only this exact map, model and Placed value together.
    agreed.agree(Placed::ObservedField, field, model);
    QVERIFY(agreed.allows(Placed::ObservedField, field, model));
    // Not for the horizons at the same place, nor for the model moved.
    QVERIFY(agreed.must_ask(Placed::Horizons, field, model));
    // Moving the model one step, or the field 50 m along x on the next line, brings the question
    // back.
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, map_at(609450, 5399150)));
    QVERIFY(agreed.must_ask(Placed::ObservedField, map_at(610062, 5400037), model));

    agreed.agree(Placed::Horizons, field, model);
    // forget drops only the ObservedField agreement; the Horizons agreement made just before it
    // still allows its pair.
    agreed.forget(Placed::ObservedField);
    QVERIFY(agreed.must_ask(Placed::ObservedField, field, model));
    QVERIFY(agreed.allows(Placed::Horizons, field, model));
    // clear drops every agreement, including the one for the horizons.
    agreed.clear();
    QVERIFY(agreed.must_ask(Placed::Horizons, field, model));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, since none of the placement calls
// needs widgets.
QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
