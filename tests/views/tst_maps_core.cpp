// The arithmetic of the field maps: grids shown, colour ranges, labels,
// node picking, series positions and the equal-scale rule.
#include <QtTest>

#include "views/maps_core.h"

#include <cmath>

using namespace maps;

namespace {

// Builds a field2D row by row from nested brace lists so expected maps can be written inline; the
// rows may differ in length, which the ragged-field case below relies on.
field2D grid(std::initializer_list<std::initializer_list<double>> rows)
{
    field2D g;
    for (const auto& r : rows)
        g.emplace_back(r);
    return g;
}

// Averages every cell of the grid; a single NaN cell makes the result NaN, so it is only called
// here on grids without blanks.
double mean(const field2D& g)
{
    double s = 0;
    std::size_t n = 0;
    for (const auto& r : g)
        for (double v : r) {
            s += v;
            ++n;
        }
    return s / n;
}

}  // namespace

// Each private slot is one QtTest case, and each slot ending in _data feeds table rows to the slot
// of the same name without the suffix, which reads them back with QFETCH.
class TestMapsCore : public QObject {
    Q_OBJECT

private slots:
    void shiftToObservedMean();
    void residualHasZeroMean();
    void blankNodesLeftEmpty();
    void residualOfDifferentSizesIsEmpty();
    void thickness();
    void flatRangeIsWidened();
    void labels_data();
    void labels();
    void layerMenus();
    void layerItems();
    void nodeIndex_data();
    void nodeIndex();
    void nodePosition();
    void seriesIndex_data();
    void seriesIndex();
    void equalScale_data();
    void equalScale();
};

// The observed mean is 10 and the calculated mean is 4, so every calculated cell moves up by 6: 1
// becomes 7 and 7 becomes 13; an empty observed field leaves the calculated field as it is, and an
// empty calculated field stays empty.
void TestMapsCore::shiftToObservedMean()
{
    const field2D obs = grid({{8, 12}, {9, 11}});   // mean 10
    const field2D calc = grid({{1, 7}, {2, 6}});    // mean 4
    const field2D shifted = shifted_to_observed_mean(calc, BlankedMap(obs, kNoBlankNodes));
    QCOMPARE(shifted, grid({{7, 13}, {8, 12}}));
    QCOMPARE(shifted_to_observed_mean(calc, BlankedMap(field2D(), kNoBlankNodes)), calc);
    QVERIFY(shifted_to_observed_mean(field2D(), BlankedMap(obs, kNoBlankNodes)).empty());
    // The shift does not need equal sizes: only the two means count.
    const field2D wide = grid({{10, 10, 10}});
    // The one-row observed grid also averages 10, so the shift is the same +6 even though its
    // shape differs from the calculated field.
    QCOMPARE(shifted_to_observed_mean(calc, BlankedMap(wide, kNoBlankNodes)), grid({{7, 13}, {8, 12}}));
}

// The residual keeps the 2 by 3 shape of its inputs and is centred so that its cells average to
// zero.
void TestMapsCore::residualHasZeroMean()
{
    const field2D obs = grid({{8, 12, 3}, {9, 11, -4}});
    const field2D calc = grid({{1, 7, 0.5}, {2, 6, 2}});
    const field2D r = residual_field(BlankedMap(obs, kNoBlankNodes), calc);
    QCOMPARE(r.size(), std::size_t(2));
    QCOMPARE(r[0].size(), std::size_t(3));
    QVERIFY(std::abs(mean(r)) < 1e-12);
    // Differences keep their shape: r = (obs - calc) - mean(obs - calc).
    const double m = mean(grid({{7, 5, 2.5}, {7, 5, -6}}));
    QVERIFY(std::abs(r[0][0] - (7 - m)) < 1e-12);
    QVERIFY(std::abs(r[1][2] - (-6 - m)) < 1e-12);
}

// The observed field's blank nodes are empty on the maps (NaN) and count in
// no mean or colour range.
void TestMapsCore::blankNodesLeftEmpty()
{
    // The calculated value 100 sits on the blank node, so it would pull any mean far off if that
    // node were counted.
    const field2D obs = grid({{0, 12, 3}, {9, 11, -4}});
    const field2D calc = grid({{100, 7, 0.5}, {2, 6, 2}});
    // A 1 in the mask marks a blank node; here only the top-left node is blank.
    const node_mask blanks{{1, 0, 0}, {0, 0, 0}};
    const field2D r = residual_field(BlankedMap(obs, blanks), calc);
    QVERIFY(std::isnan(r[0][0]));
    // Only the five unmasked differences count: (5 + 2.5 + 7 + 5 - 6) / 5 = 2.7.
    const double m = (5 + 2.5 + 7 + 5 - 6) / 5.0;
    QVERIFY(std::abs(r[0][1] - (5 - m)) < 1e-12);
    QVERIFY(std::abs(r[1][2] - (-6 - m)) < 1e-12);

    const field2D shifted = shifted_to_observed_mean(calc, BlankedMap(obs, blanks));
    // Both means skip the blank node, including the calculated 100: 31 / 5 - 17.5 / 5 = 6.2 - 3.5
    // = 2.7.
    const double shift = (12 + 3 + 9 + 11 - 4) / 5.0 - (7 + 0.5 + 2 + 6 + 2) / 5.0;
    QVERIFY(std::abs(shifted[1][0] - (2 + shift)) < 1e-12);
    QVERIFY(std::abs(shifted[0][0] - (100 + shift)) < 1e-12);  // the model's field is drawn everywhere

    // The range is taken from the unmasked observed nodes only, giving -4 to 12.
    const Range range = data_range(obs, blanks);
    QCOMPARE(range.lower, -4.0);
    QCOMPARE(range.upper, 12.0);
    // A NaN first cell does not stand for the range.
    const Range of_residual = data_range(r, kNoBlankNodes);
    QCOMPARE(of_residual.lower, -6 - m);
    QCOMPARE(of_residual.upper, 7 - m);
    // with_blanks_empty turns the blank nodes into NaN and leaves the fully unmasked second row
    // equal to the observed one.
    QVERIFY(std::isnan(with_blanks_empty(obs, blanks)[0][0]));
    QCOMPARE(with_blanks_empty(obs, blanks)[1], obs[1]);
}

// The residual needs the observed and calculated fields to agree in the number of rows and in each
// row's length; any mismatch, or an empty side, gives an empty field.
void TestMapsCore::residualOfDifferentSizesIsEmpty()
{
    const field2D obs = grid({{8, 12, 3}, {9, 11, -4}});
    QVERIFY(residual_field(BlankedMap(obs, kNoBlankNodes), grid({{1, 2}, {3, 4}})).empty());
    QVERIFY(residual_field(BlankedMap(obs, kNoBlankNodes), grid({{1, 2, 3}})).empty());
    QVERIFY(residual_field(BlankedMap(obs, kNoBlankNodes), field2D()).empty());
    QVERIFY(residual_field(BlankedMap(field2D(), kNoBlankNodes), obs).empty());
    // A ragged calculated field (right first row, short second) is not a match either.
    QVERIFY(residual_field(BlankedMap(obs, kNoBlankNodes), grid({{1, 2, 3}, {4, 5}})).empty());
}

// Three horizons give layers 0 to 2; a layer's thickness is the next horizon minus its own, for
// example 110 - 10 = 100 and 160 - 30 = 130, and the last argument is only used for the last
// layer.
void TestMapsCore::thickness()
{
    const std::vector<field2D> h = {grid({{0, 10}, {20, 30}}), grid({{100, 110}, {120, 160}}),
                                    grid({{200, 250}, {300, 350}})};
    QCOMPARE(layer_thickness(HorizonStack(h), 0, 999), grid({{100, 100}, {100, 130}}));
    QCOMPARE(layer_thickness(HorizonStack(h), 1, 999), grid({{100, 140}, {180, 190}}));
    // The last layer without a density grid: its top's deepest node shows 0.
    const double bottom = last_layer_bottom(h[2], {0, 500}, false);
    QCOMPARE(bottom, 350.0);
    QCOMPARE(layer_thickness(HorizonStack(h), 2, bottom), grid({{150, 100}, {50, 0}}));
    // With a grid, the model's bottom (the last level).
    QCOMPARE(last_layer_bottom(h[2], {0, 250, 500}, true), 500.0);
    QCOMPARE(layer_thickness(HorizonStack(h), 2, 500), grid({{300, 250}, {200, 150}}));
    // Out of range or mismatched horizons give nothing.
    QVERIFY(layer_thickness(HorizonStack(h), 3, 0).empty());
    QVERIFY(layer_thickness(HorizonStack(h), -1, 0).empty());
    const std::vector<field2D> bad = {grid({{0, 10}, {20, 30}}), grid({{100, 110, 120}})};
    QVERIFY(layer_thickness(HorizonStack(bad), 0, 0).empty());
}

// An all-12.5 field has a zero-width range, which is widened by 0.001 on each side; a range that
// already has width (-1 to 5) is kept.
void TestMapsCore::flatRangeIsWidened()
{
    const Range r = widen_flat_range(data_range(field2D(3, std::vector<double>(4, 12.5)), kNoBlankNodes));
    QCOMPARE(r.lower, 12.5 - 0.001);
    QCOMPARE(r.upper, 12.5 + 0.001);
    const Range kept = widen_flat_range(data_range(grid({{-1, 2}, {5, 0}}), kNoBlankNodes));
    QCOMPARE(kept.lower, -1.0);
    QCOMPARE(kept.upper, 5.0);
}

// Kind 1 with index 1 or 2 picks the calculated or the residual gravity label; kinds 2, 3 and 6
// give a density label, 4 a depth label and 5 a thickness label, each built around the layer name.
void TestMapsCore::labels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("calculated") << 1 << 1 << "Δg calculated, mGal" << "Δg рассчитанное, мГал";
    QTest::newRow("residual") << 1 << 2 << "Δg obs - Δg calc, mGal" << "Остаточное поле, мГал";
    QTest::newRow("top density") << 2 << 0 << "σ Sand , g/cm3" << "σ Sand , г/см3";
    QTest::newRow("central density") << 3 << 0 << "σ Sand , g/cm3" << "σ Sand , г/см3";
    QTest::newRow("top depth") << 4 << 0 << "z Sand , m" << "z Sand , м";
    QTest::newRow("thickness") << 5 << 0 << "h Sand , m" << "h Sand , м";
    QTest::newRow("mean density") << 6 << 0 << "σ Sand , g/cm3" << "σ Sand , г/см3";
}

// Each row is checked in both languages; the observed and axis labels do not depend on the row and
// are checked every time.
void TestMapsCore::labels()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QCOMPARE(calculated_label(kind, index, "Sand", Language::English), english);
    QCOMPARE(calculated_label(kind, index, "Sand", Language::Russian), russian);
    QCOMPARE(observed_label(Language::English), QString("Δg observed, mGal"));
    QCOMPARE(observed_label(Language::Russian), QString("Δg наблюденное, мГал"));
    QCOMPARE(x_axis_label(Language::Russian), QString("X, м"));
    QCOMPARE(y_axis_label(Language::English), QString("Y, m"));
}

// Five menus in kind order 2, 3, 6, 4, 5; a menu title in either language maps back to its kind,
// and any other text, or empty text, gives 0.
void TestMapsCore::layerMenus()
{
    const std::vector<LayerMenu>& m = layer_menus();
    QCOMPARE(m.size(), std::size_t(5));
    const int kinds[] = {2, 3, 6, 4, 5};
    for (std::size_t i = 0; i < m.size(); ++i) {
        QCOMPARE(m[i].kind, kinds[i]);
        QCOMPARE(layer_menu_kind(layer_menu_title(m[i], Language::Russian)), kinds[i]);
        QCOMPARE(layer_menu_kind(layer_menu_title(m[i], Language::English)), kinds[i]);
    }
    QCOMPARE(layer_menu_title(m[1], Language::English), QString("Layers densities (center)"));
    QCOMPARE(layer_menu_title(m[4], Language::Russian), QString("Мощность слоя"));
    QCOMPARE(layer_menu_kind("Color scale"), 0);
    QCOMPARE(layer_menu_kind(QString()), 0);
}

// An empty name, or an index past the end of the names, shows the 1-based layer number, while
// lookup returns the first match, so the number "3" finds nothing because layer index 2 is shown
// by its name.
void TestMapsCore::layerItems()
{
    const std::vector<QString> names = {"Sediments", QString(), "Basement", "Sediments"};
    QCOMPARE(layer_item_text(names, 0), QString("Sediments"));
    QCOMPARE(layer_item_text(names, 1), QString("2"));
    QCOMPARE(layer_item_text(names, 2), QString("Basement"));
    QCOMPARE(layer_item_text(names, 5), QString("6"));  // more horizons than names
    QCOMPARE(find_layer_by_text(names, "2"), 1);
    QCOMPARE(find_layer_by_text(names, "Basement"), 2);
    QCOMPARE(find_layer_by_text(names, "Sediments"), 0);  // the first of two equal names
    QCOMPARE(find_layer_by_text(names, "3"), -1);         // layer 3 has a name
    QCOMPARE(find_layer_by_text(names, "Nothing"), -1);
}

// The five nodes are 100 apart; the expected index is the offset in steps cut toward zero, so -99
// gives -0.99 → 0, 500 gives 5, and 250 on the descending axis gives 1.5 → 1.
void TestMapsCore::nodeIndex_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    // Five nodes 0, 100, ..., 400.
    QTest::newRow("first node") << 0.0 << 0.0 << 400.0 << 5 << 0;
    QTest::newRow("just left of first") << -99.0 << 0.0 << 400.0 << 5 << 0;
    QTest::newRow("one cell left") << -100.0 << 0.0 << 400.0 << 5 << -1;
    QTest::newRow("between nodes") << 199.9 << 0.0 << 400.0 << 5 << 1;
    QTest::newRow("last node") << 400.0 << 0.0 << 400.0 << 5 << 4;
    QTest::newRow("just right of last") << 499.0 << 0.0 << 400.0 << 5 << 4;
    QTest::newRow("one cell right") << 500.0 << 0.0 << 400.0 << 5 << 5;
    QTest::newRow("offset grid") << 1050.0 << 1000.0 << 1400.0 << 5 << 0;
    QTest::newRow("descending axis") << 250.0 << 400.0 << 0.0 << 5 << 1;
    QTest::newRow("one node") << 1234.0 << 50.0 << 50.0 << 1 << 0;
    QTest::newRow("zero extent") << 10.0 << 50.0 << 50.0 << 4 << 0;
    // A huge offset is expected to stop at INT_MAX / 2 rather than overflow; NaN, a single node
    // and a zero extent all give 0.
    QTest::newRow("far away") << 1e300 << 0.0 << 1.0 << 2 << std::numeric_limits<int>::max() / 2;
    QTest::newRow("not a number") << std::nan("") << 0.0 << 1.0 << 2 << 0;
}

void TestMapsCore::nodeIndex()
{
    QFETCH(double, value);
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(node_index(value, first, last, std::size_t(count)), index);
}

// The step is (1400 - 1000) / 4 = 100, so index -1 lies one step before the first node at 900, and
// a one-node axis gives the first position for any index.
void TestMapsCore::nodePosition()
{
    QCOMPARE(node_position(0, 1000, 1400, 5), 1000.0);
    QCOMPARE(node_position(4, 1000, 1400, 5), 1400.0);
    QCOMPARE(node_position(2, 1000, 1400, 5), 1200.0);
    QCOMPARE(node_position(-1, 1000, 1400, 5), 900.0);
    QCOMPARE(node_position(3, 50, 50, 1), 50.0);
    // node_index undoes node_position on each of seven nodes spaced 100 apart from -300.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(node_index(node_position(i, -300, 300, 7), -300, 300, 7), i);
}

// With horizons only, the series equals the horizon when the top is shown and is one less when it
// is hidden; the cube-and-horizons view puts six more series in front (8 instead of 2).
void TestMapsCore::seriesIndex_data()
{
    QTest::addColumn<bool>("showTop");
    QTest::addColumn<bool>("cubeAndHorizons");
    QTest::addColumn<int>("horizon");
    QTest::addColumn<int>("series");
    QTest::newRow("horizons, top shown") << true << false << 2 << 2;
    QTest::newRow("horizons, top hidden") << false << false << 2 << 1;
    QTest::newRow("cube and horizons, top shown") << true << true << 2 << 8;
    QTest::newRow("cube and horizons, top hidden") << false << true << 2 << 7;
    QTest::newRow("first editable, top hidden") << false << false << 1 << 0;
}

// Each row checks the mapping in both directions, so the two functions must stay inverses of each
// other.
void TestMapsCore::seriesIndex()
{
    QFETCH(bool, showTop);
    QFETCH(bool, cubeAndHorizons);
    QFETCH(int, horizon);
    QFETCH(int, series);
    QCOMPARE(horizon_series_index(horizon, showTop, cubeAndHorizons), series);
    QCOMPARE(series_horizon_index(series, showTop, cubeAndHorizons), horizon);
    // A cube face in the cube-and-horizons view is no editable horizon.
    if (cubeAndHorizons)
        QVERIFY(series_horizon_index(0, showTop, true) < 1);
}

// The field spans 10000 by 5000; the shorter axis is widened about its centre until both axes have
// the same units per pixel, for example 400 by 400 pixels gives a y range of -2500 to 7500.
void TestMapsCore::equalScale_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("xlo");
    QTest::addColumn<double>("xhi");
    QTest::addColumn<double>("ylo");
    QTest::addColumn<double>("yhi");
    // A field 10 km wide and 5 km high from (0, 0).
    QTest::newRow("square area") << 400.0 << 400.0 << 0.0 << 10000.0 << -2500.0 << 7500.0;
    // 800 by 200 pixels is a 4:1 area, so x grows to a 20000 span centred on 5000; 600 by 300
    // already matches, and zero width leaves the ranges unchanged.
    QTest::newRow("wide area") << 800.0 << 200.0 << -5000.0 << 15000.0 << 0.0 << 5000.0;
    QTest::newRow("matching area") << 600.0 << 300.0 << 0.0 << 10000.0 << 0.0 << 5000.0;
    QTest::newRow("no size") << 0.0 << 300.0 << 0.0 << 10000.0 << 0.0 << 5000.0;
}

void TestMapsCore::equalScale()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, xlo);
    QFETCH(double, xhi);
    QFETCH(double, ylo);
    QFETCH(double, yhi);
    Range x{0, 10000}, y{0, 5000};
    equal_scale(x, y, width, height);
    QCOMPARE(x.lower, xlo);
    QCOMPARE(x.upper, xhi);
    QCOMPARE(y.lower, ylo);
    QCOMPARE(y.upper, yhi);
    // The pixels-per-unit check is skipped at zero width, where the ranges are left as they are
    // and the two ratios do not match.
    if (width > 0)
        QCOMPARE(width / (x.upper - x.lower), height / (y.upper - y.lower));
}

// The tests run without a QApplication; the moc include that follows is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestMapsCore)
#include "tst_maps_core.moc"
