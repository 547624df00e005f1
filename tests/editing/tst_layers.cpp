// The layered model's rules and computations, on small grids.
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

#include "common/grid_geometry.h"
#include "editing/layers.h"

using namespace layers;

namespace {

// Builds ny rows of nx equal values, indexed [row][column], so constant(2, 3, v) has two rows of
// three values each.
field2D constant(std::size_t ny, std::size_t nx, double v) { return field2D(ny, std::vector<double>(nx, v)); }

// Returns the six-value record in the order nx, ny, x0, x1, y0, y1. With the defaults, geometry(3,
// 2) spans 0..100 on both axes with three columns and two rows.
std::vector<double> geometry(double nx, double ny, double x0 = 0, double x1 = 100, double y0 = 0, double y1 = 100)
{
    return {nx, ny, x0, x1, y0, y1};
}

// A cube whose cell (k, j, i) holds 1000 * k + 10 * j + i.
vector3D numbered_cube(std::size_t nz, std::size_t ny, std::size_t nx)
{
    // Each value encodes where it came from, so a value read back names its cell. For example,
    // cell (2, 1, 3) holds 2013 and cell (0, 0, 1) holds 1.
    vector3D c(nz, vector2D(ny, std::vector<data_type>(nx)));
    for (std::size_t k = 0; k < nz; ++k)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i)
                c[k][j][i] = static_cast<data_type>(1000 * k + 10 * j + i);
    return c;
}

// Level k lies at z0 + k * step. For example, levels(5, 100, 50) gives 100, 150, 200, 250, 300,
// and a step of 0 repeats z0.
std::vector<double> levels(std::size_t nz, double z0, double step)
{
    std::vector<double> z(nz);
    for (std::size_t k = 0; k < nz; ++k)
        z[k] = z0 + static_cast<double>(k) * step;
    return z;
}

// Holds the four per-horizon lists together with a LayerLists built from them. The tests edit
// through lists and then read the members directly, so lists must stay declared after the four
// members it is initialised from.
struct Model {
    HorizonStack horizons;  // with their geometry
    std::vector<double> densities;
    std::vector<bool> fixed;
    std::vector<QString> names;
    LayerLists lists{horizons, densities, fixed, names};
};

}  // namespace

// QtTest runs each private slot as one test. A slot ending in _data supplies the table rows for
// the slot of the same name without that suffix.
class TestLayers : public QObject {
    Q_OBJECT

private slots:
    // --- layer lists
    void firstHorizonBringsTheTop();
    void geometryTolerance_data();
    void geometryTolerance();
    void insertionOrder_data();
    void insertionOrder();
    void refusedHorizonChangesNothing();
    void deletionKeepsListsInStep();
    void perLayerSetterRefusesOtherLengths();

    // --- depth rules
    void levelRules_data();
    void levelRules();
    void lastLayerBottoms();
    void slabOnHorizonBelongsBelow();
    void layerSearch_data();
    void layerSearch();
    void layerWalkCrossesSeveralHorizons();
    void spacingAndMatchHelpers();

    // --- density grid from layers
    void gridFromHorizonsAt0And500();
    void levelCountTruncates();
    void gridNodesAndBounds();
    void crossingHorizonsInGrid();
    void walkAgreesWithSearchOnOrderedHorizons();
    void refusedVerticalParams_data();
    void refusedVerticalParams();
    void badGeometryRefused();

    // --- layer fills
    void addToLastLayerReachesDeepestLevel();
    void setLayerValueAndMap();
    void fillRefusals();
    void fillStopsWhenGridChangesBetweenLevels();

    // --- layer maps and samples
    void lateralMaps();
    void lateralMapsRefuseMismatch();
    void centralDensity();
    void verticalMean();
    void sampleAroundHorizon_data();
    void sampleAroundHorizon();
    void sampleRefusals();
    void fillAfterHorizonChange();
    void fillAfterHorizonChangeRefusesMismatch();
    void indicatorPlaneRepeatsEdges();
    void indicatorPlaneLastLayerAndBadIndex();
};

// ---------------------------------------------------------------------------

void TestLayers::firstHorizonBringsTheTop()
{
    // On an empty model, the first horizon also creates a flat top horizon at the given depth (-25
    // here). The model therefore holds two horizons, and each per-layer list gets one default
    // entry per horizon.
    Model m;
    // The record says nx = 3 and ny = 2, matching the 2-row by 3-column grid. The two extra values
    // after the extents are stored with the record.
    std::vector<double> p = {3, 2, 0, 200, 0, 100, 10, 90};  // from a Surfer grid: eight values
    field2D h = constant(2, 3, 300);
    h[1][2] = 50;  // shallower than the top in one node: still goes after horizon 0
    QCOMPARE(add_horizon(m.lists, BlankedMap(h, p, kNoBlankNodes), -25.0), AddResult::AddedFirst);
    QCOMPARE(m.horizons.size(), std::size_t(2));
    QCOMPARE(m.horizons.unmasked(0), constant(2, 3, -25.0));
    QCOMPARE(m.horizons.unmasked(1), h);
    // The stored record is the whole eight-value record, not just the six values that geometry()
    // builds.
    QCOMPARE(m.horizons.geometry(), p);
    QCOMPARE(m.densities, (std::vector<double>{0, 0}));
    QCOMPARE(m.fixed, (std::vector<bool>{false, false}));
    QCOMPARE(m.names, (std::vector<QString>{QString(), QString()}));
    QVERIFY(lists_in_step(m.lists));
}

void TestLayers::geometryTolerance_data()
{
    // index picks a value in the stored record and offset is added to it. The second horizon is
    // accepted only if the record still matches within tolerance.
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("accepted");
    // The x extent tolerance lies between 1e-6 and 2e-5 at these magnitudes, and it applies in
    // both directions. Changing the node count is never within tolerance. Index 6 is past the six
    // grid values and is not compared.
    QTest::newRow("x last +2e-5") << 3 << 2e-5 << false;
    QTest::newRow("x last +1e-6") << 3 << 1e-6 << true;
    QTest::newRow("x last -2e-5") << 3 << -2e-5 << false;
    QTest::newRow("y first +9e-6") << 4 << 9e-6 << true;
    QTest::newRow("nx +1") << 0 << 1.0 << false;
    QTest::newRow("z range ignored") << 6 << 1000.0 << true;
}

void TestLayers::geometryTolerance()
{
    QFETCH(int, index);
    QFETCH(double, offset);
    QFETCH(bool, accepted);
    Model m;
    std::vector<double> p = {3, 2, 0, 200, 0, 100, 10, 90};
    // The first add creates the top and horizon 1, fixing the model geometry that the second
    // horizon is compared against.
    QCOMPARE(add_horizon(m.lists, BlankedMap(constant(2, 3, 100), p, kNoBlankNodes), 0), AddResult::AddedFirst);
    std::vector<double> q = p;
    q[index] += offset;
    field2D h = constant(2, 3, 200);
    // When nx grows by one, the grid is widened to match its own record. The refusal then comes
    // from the model geometry and not from a badly shaped grid.
    if (index == 0)
        h = constant(2, 4, 200);  // a grid that fits its own record
    const AddResult r = add_horizon(m.lists, BlankedMap(h, q, kNoBlankNodes), 0);
    QCOMPARE(r, accepted ? AddResult::Inserted : AddResult::GeometryMismatch);
    // An accepted horizon gives three horizons: the top, the first grid and this one.
    QCOMPARE(m.horizons.size(), std::size_t(accepted ? 3 : 2));
    QCOMPARE(m.horizons.geometry(), p);  // the stored record never changes
    QVERIFY(lists_in_step(m.lists));
}

void TestLayers::insertionOrder_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("expected");
    // Existing: horizon 0 at 0 m, horizon 1 at 200 m, horizon 2 at 400 m.
    QTest::newRow("equal to horizon 1 goes before it") << 200.0 << 1;
    QTest::newRow("between 1 and 2") << 300.0 << 2;
    QTest::newRow("deeper than all is appended") << 900.0 << 3;
    QTest::newRow("equal to the top becomes horizon 0") << 0.0 << 0;
    QTest::newRow("above the top becomes horizon 0") << -50.0 << 0;
}

void TestLayers::insertionOrder()
{
    QFETCH(double, depth);
    QFETCH(int, expected);
    Model m;
    const auto p = geometry(2, 2);
    // With depth 0 the top lies at 0 m and this grid becomes horizon 1 at 200 m. The next add, at
    // 400 m, is appended as horizon 2.
    add_horizon(m.lists, BlankedMap(constant(2, 2, 200), p, kNoBlankNodes), 0.0);
    QCOMPARE(add_horizon(m.lists, BlankedMap(constant(2, 2, 400), p, kNoBlankNodes), 0.0), AddResult::Inserted);
    // Distinct values in each list let the test follow every entry as the new horizon shifts the
    // others.
    m.densities = {1.0, 2.0, 3.0};
    m.fixed = {true, true, true};
    m.names = {"a", "b", "c"};

    field2D h = constant(2, 2, depth);
    // insertion_index predicts, before any change, the position that add_horizon then uses.
    QCOMPARE(insertion_index(m.horizons, h), std::size_t(expected));
    QCOMPARE(add_horizon(m.lists, BlankedMap(h, p, kNoBlankNodes), 0.0), AddResult::Inserted);
    QCOMPARE(m.horizons.size(), std::size_t(4));
    QCOMPARE(m.horizons.unmasked(expected), h);
    // The inserted entry gets the defaults 0, false and an empty name, whatever the lists held
    // before.
    QCOMPARE(m.densities[expected], 0.0);
    QCOMPARE(bool(m.fixed[expected]), false);
    QVERIFY(m.names[expected].isEmpty());
    // The other entries keep their order and stay with their horizons.
    std::vector<double> others;
    // Skipping the new index should leave 1, 2, 3 in order. This shows the old entries moved
    // together with their horizons.
    for (int i = 0; i < 4; ++i)
        if (i != expected)
            others.push_back(m.densities[i]);
    QCOMPARE(others, (std::vector<double>{1, 2, 3}));
    QVERIFY(lists_in_step(m.lists));
}

void TestLayers::refusedHorizonChangesNothing()
{
    Model m;
    // The first horizon must fit its own record.
    QCOMPARE(add_horizon(m.lists, BlankedMap(constant(2, 3, 10), geometry(2, 2), kNoBlankNodes), 0), AddResult::BadHorizon);
    QCOMPARE(add_horizon(m.lists, BlankedMap(constant(2, 2, 10), {2, 2, 0}, kNoBlankNodes), 0), AddResult::BadHorizon);
    // A refused first horizon leaves nothing behind: no top and no stored geometry.
    QVERIFY(m.horizons.empty());
    QVERIFY(m.horizons.geometry().empty());

    add_horizon(m.lists, BlankedMap(constant(2, 2, 100), geometry(2, 2), kNoBlankNodes), 0);
    // A ragged grid with the right record is refused too.
    field2D ragged = constant(2, 2, 50);
    // Row 1 now has one value fewer than row 0, although the record still says 2 by 2.
    ragged[1].pop_back();
    QCOMPARE(add_horizon(m.lists, BlankedMap(ragged, geometry(2, 2), kNoBlankNodes), 0), AddResult::BadHorizon);
    // The refusal leaves the model with the top and the one horizon added before it.
    QCOMPARE(m.horizons.size(), std::size_t(2));
    QVERIFY(lists_in_step(m.lists));
}

void TestLayers::deletionKeepsListsInStep()
{
    Model m;
    const auto p = geometry(2, 2);
    add_horizon(m.lists, BlankedMap(constant(2, 2, 100), p, kNoBlankNodes), 0);
    add_horizon(m.lists, BlankedMap(constant(2, 2, 200), p, kNoBlankNodes), 0);
    add_horizon(m.lists, BlankedMap(constant(2, 2, 300), p, kNoBlankNodes), 0);
    m.densities = {0, 1, 2, 3};
    m.fixed = {false, true, false, true};
    m.names = {"", "one", "two", "three"};

    // The top (index 0) cannot be deleted, and neither can indices outside 0..size-1. None of
    // these calls changes the model.
    QCOMPARE(delete_horizon(m.lists, 0), DeleteResult::NotRemoved);
    QCOMPARE(delete_horizon(m.lists, 4), DeleteResult::NotRemoved);
    QCOMPARE(delete_horizon(m.lists, -1), DeleteResult::NotRemoved);
    QCOMPARE(m.horizons.size(), std::size_t(4));

    // Deleting horizon 2 removes entry 2 from all four lists. The horizon at 300 m moves down to
    // index 2 and keeps its density, fixed flag and name.
    QCOMPARE(delete_horizon(m.lists, 2), DeleteResult::Removed);
    QCOMPARE(m.horizons.size(), std::size_t(3));
    QCOMPARE(m.horizons.unmasked(2), constant(2, 2, 300));
    QCOMPARE(m.densities, (std::vector<double>{0, 1, 3}));
    QCOMPARE(m.fixed, (std::vector<bool>{false, true, true}));
    QCOMPARE(m.names, (std::vector<QString>{"", "one", "three"}));

    QCOMPARE(delete_horizon(m.lists, 1), DeleteResult::Removed);
    // With only the top and one horizon left, deleting that horizon empties the whole model,
    // including the top and the stored geometry.
    QCOMPARE(delete_horizon(m.lists, 1), DeleteResult::Emptied);
    QVERIFY(m.horizons.empty());
    QVERIFY(m.horizons.geometry().empty());
    QVERIFY(m.densities.empty() && m.fixed.empty() && m.names.empty());

    // After emptying, the next horizon starts a new model with a new geometry.
    QCOMPARE(add_horizon(m.lists, BlankedMap(constant(3, 3, 50), geometry(3, 3), kNoBlankNodes), 5), AddResult::AddedFirst);
    // The new top lies at the depth passed in (5) on the new 3x3 geometry. The old 2x2 record no
    // longer applies.
    QCOMPARE(m.horizons.unmasked(0), constant(3, 3, 5));
}

void TestLayers::perLayerSetterRefusesOtherLengths()
{
    std::vector<double> dens = {1, 2, 3};
    // assign_per_layer replaces the target only when the new list has exactly the given length.
    // Shorter or longer lists are refused, and the target keeps its old contents.
    QVERIFY(!assign_per_layer(dens, std::vector<double>{9, 9}, 3));
    QVERIFY(!assign_per_layer(dens, std::vector<double>{9, 9, 9, 9}, 3));
    QCOMPARE(dens, (std::vector<double>{1, 2, 3}));
    QVERIFY(assign_per_layer(dens, std::vector<double>{4, 5, 6}, 3));
    QCOMPARE(dens, (std::vector<double>{4, 5, 6}));
    std::vector<QString> names = {"a", "b"};
    // The same rule holds for name lists, not only for numbers.
    QVERIFY(!assign_per_layer(names, std::vector<QString>{"x"}, 2));
    QCOMPARE(names, (std::vector<QString>{"a", "b"}));
}

// ---------------------------------------------------------------------------

void TestLayers::levelRules_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("z0");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("above");
    QTest::addColumn<int>("below");
    // The rows match above = (depth - z0) / step truncated toward zero and below = the same
    // quotient rounded up. For example, 250 with step 100 gives 2.5, so above is 2 and below is 3.
    // Depths above the grid give equal, non-positive values.
    QTest::newRow("on level 3") << 300.0 << 0.0 << 100.0 << 3 << 3;
    QTest::newRow("between 2 and 3") << 250.0 << 0.0 << 100.0 << 2 << 3;
    QTest::newRow("on the first level") << 0.0 << 0.0 << 100.0 << 0 << 0;
    QTest::newRow("just under the first") << 1e-9 << 0.0 << 100.0 << 0 << 1;
    QTest::newRow("offset grid") << 175.0 << 50.0 << 50.0 << 2 << 3;
    QTest::newRow("above the grid truncates toward zero") << -50.0 << 0.0 << 100.0 << 0 << 0;
    QTest::newRow("far above") << -250.0 << 0.0 << 100.0 << -2 << -2;
    // With step 0 there is one level at z0, and only the side of z0 matters. Depth 10 below z0 = 5
    // gives 0 and 1, and depth 1 above it gives -1 and 0.
    QTest::newRow("single level, below") << 10.0 << 5.0 << 0.0 << 0 << 1;
    QTest::newRow("single level, above") << 1.0 << 5.0 << 0.0 << -1 << 0;
    // A depth that is not a number gives -1000000000 for both results, and 1e300 gives 1000000000
    // for both, instead of an undefined conversion.
    QTest::newRow("not a number") << std::nan("") << 0.0 << 100.0 << -1000000000 << -1000000000;
    QTest::newRow("huge depth") << 1e300 << 0.0 << 1.0 << 1000000000 << 1000000000;
}

void TestLayers::levelRules()
{
    QFETCH(double, depth);
    QFETCH(double, z0);
    QFETCH(double, step);
    QFETCH(int, above);
    QFETCH(int, below);
    QCOMPARE(level_at_or_above(depth, z0, step), above);
    QCOMPARE(level_at_or_below(depth, z0, step), below);
}

void TestLayers::lastLayerBottoms()
{
    // last_layer_bottom chooses how deep the last layer reaches. Open gives infinity, Extended
    // gives the last level plus one step (300 + 50 = 350), and LastNode gives the last level
    // itself (300).
    const auto z = levels(5, 100, 50);  // 100 .. 300
    QVERIFY(std::isinf(last_layer_bottom(LastBottom::Open, z)));
    QCOMPARE(last_layer_bottom(LastBottom::Extended, z), 350.0);
    QCOMPARE(last_layer_bottom(LastBottom::LastNode, z), 300.0);
    // level_depth returns the depth of level k, here z[3] = 250.
    QCOMPARE(level_depth(z, 3), 250.0);
    // A single level stays inside the extended bottom.
    QVERIFY(std::isinf(last_layer_bottom(LastBottom::Extended, {100.0})));
}

void TestLayers::slabOnHorizonBelongsBelow()
{
    // Three horizons at one node: layer 0 spans 0..200, layer 1 spans 200..400, and layer 2 spans
    // 400 down to the bottom argument.
    std::vector<field2D> h = {constant(1, 1, 0), constant(1, 1, 200), constant(1, 1, 400)};
    const double bottom = 1000;
    // Each slab includes its top horizon and excludes the next one. At 200 m a point belongs to
    // layer 1 and not to layer 0, and the bottom (1000) is excluded from the last layer.
    QVERIFY(in_layer_slab(HorizonStack(h), 0, 0, 0, 0, bottom));
    QVERIFY(in_layer_slab(HorizonStack(h), 0, 0, 0, 199.999, bottom));
    QVERIFY(!in_layer_slab(HorizonStack(h), 0, 0, 0, 200, bottom));
    QVERIFY(in_layer_slab(HorizonStack(h), 1, 0, 0, 200, bottom));
    QVERIFY(in_layer_slab(HorizonStack(h), 2, 0, 0, 400, bottom));
    QVERIFY(in_layer_slab(HorizonStack(h), 2, 0, 0, 999.9, bottom));
    QVERIFY(!in_layer_slab(HorizonStack(h), 2, 0, 0, 1000, bottom));
    // Layer indices outside 0..2 are in no slab, and a depth above horizon 0 is outside layer 0.
    QVERIFY(!in_layer_slab(HorizonStack(h), 3, 0, 0, 500, bottom));
    QVERIFY(!in_layer_slab(HorizonStack(h), -1, 0, 0, 500, bottom));
    QVERIFY(!in_layer_slab(HorizonStack(h), 0, 0, 0, -1, bottom));
}

void TestLayers::layerSearch_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("layer");
    // Horizons at 0, 200 and 400 m.
    QTest::newRow("on horizon 0") << 0.0 << 0;
    QTest::newRow("inside layer 0") << 100.0 << 0;
    QTest::newRow("on horizon 1") << 200.0 << 1;
    QTest::newRow("on the last horizon") << 400.0 << 2;
    QTest::newRow("below all") << 5000.0 << 2;
    QTest::newRow("above horizon 0 goes to the last layer") << -10.0 << 2;
}

void TestLayers::layerSearch()
{
    QFETCH(double, depth);
    QFETCH(int, layer);
    std::vector<field2D> h = {constant(1, 1, 0), constant(1, 1, 200), constant(1, 1, 400)};
    QCOMPARE(layer_search(HorizonStack(h), 0, 0, depth), layer);
    // With only the top, every depth is layer 0. With no horizons the search returns -1.
    QCOMPARE(layer_search({constant(1, 1, 0)}, 0, 0, depth), 0);
    QCOMPARE(layer_search({}, 0, 0, depth), -1);
}

void TestLayers::layerWalkCrossesSeveralHorizons()
{
    // Horizon 2 (150 m) above horizon 1 (300 m) at this node.
    std::vector<field2D> h = {constant(1, 1, 0), constant(1, 1, 300), constant(1, 1, 150)};
    // Levels at -100, 0, 100, 200, 300, 400 m. Level 200 m is already below horizon 2 (150 m), but
    // the walk only moves on when it reaches horizon 1 (300 m), and it then jumps past the crossed
    // horizon straight to layer 2.
    const auto z = levels(6, -100, 100);  // -100 .. 400
    const auto walk = layer_walk(HorizonStack(h), 0, 0, z);
    // Above horizon 1 layer 0 (also above horizon 0), at and below it layer 2.
    QCOMPARE(walk, (std::vector<int>{0, 0, 0, 0, 2, 2}));
    // Ordered horizons: a level exactly on a horizon takes the layer below.
    std::vector<field2D> ordered = {constant(1, 1, 0), constant(1, 1, 100), constant(1, 1, 250)};
    // Levels 0..400 m against horizons at 0, 100 and 250 m: 0 and 100 fall on horizons and take
    // the layer below them, while 200 and 300 lie inside layers 1 and 2.
    QCOMPARE(layer_walk(HorizonStack(ordered), 0, 0, levels(5, 0, 100)), (std::vector<int>{0, 1, 1, 2, 2}));
}

void TestLayers::spacingAndMatchHelpers()
{
    // node_step returns 0 for fewer than two nodes. For evenly spaced nodes it returns the
    // spacing, here 7.5 - 5 = 2.5.
    QCOMPARE(node_step({}), 0.0);
    QCOMPARE(node_step({5.0}), 0.0);
    QCOMPARE(node_step({5.0, 7.5, 10.0}), 2.5);

    vector3D grid = numbered_cube(3, 2, 4);
    std::vector<field2D> h = {constant(2, 4, 0), constant(2, 4, 10)};
    // The horizons must match every level of the grid in both row count (2) and column count (4).
    // An empty horizon list or an empty grid never matches.
    QVERIFY(horizons_match_grid(h, grid));
    QVERIFY(!horizons_match_grid(std::vector<field2D>{}, grid));
    QVERIFY(!horizons_match_grid(h, {}));
    // A third value in row 1 of one horizon makes that horizon ragged.
    h[1][1].push_back(3);  // one ragged row
    QVERIFY(!horizons_match_grid(h, grid));
    h = {constant(2, 4, 0), constant(3, 4, 10)};
    QVERIFY(!horizons_match_grid(h, grid));
    h = {constant(2, 4, 0)};
    // Level 2 now has one row instead of two. The check therefore reaches past the first level,
    // not only level 0.
    grid[2].pop_back();  // one level short of a row
    QVERIFY(!horizons_match_grid(h, grid));
}

// ---------------------------------------------------------------------------

void TestLayers::gridFromHorizonsAt0And500()
{
    std::vector<field2D> h = {constant(2, 3, 0), constant(2, 3, 500)};
    // A default VerticalParams has all three values at 0. The build then fills them in from the
    // horizons and writes them back into v.
    VerticalParams v;  // all 0
    LayerGrid g;
    // geometry(3, 2) matches the 2-row by 3-column horizons, and there is one density per horizon.
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(3, 2), {}), {2.1, 2.6}, v, g), BuildStatus::Ok);
    // With zero parameters, the deepest horizon (500) becomes maxZ and minZ becomes 0. The step
    // comes out as 10, giving (500 - 0) / 10 + 1 = 51 levels.
    QCOMPARE(v.maxZ, 500.0);
    QCOMPARE(v.dz, 10.0);
    QCOMPARE(v.minZ, 0.0);
    QCOMPARE(g.z.size(), std::size_t(51));
    QCOMPARE(g.cells.size(), std::size_t(51));
    QCOMPARE(g.z.back(), 500.0);
    // Levels 0..490 m lie in layer 0 and take 2.1. Only the last level, at 500 m on horizon 1,
    // takes 2.6.
    for (std::size_t k = 0; k < 51; ++k)
        for (const auto& row : g.cells[k])
            for (data_type c : row)
                QCOMPARE(c, k < 50 ? 2.1f : 2.6f);
}

void TestLayers::levelCountTruncates()
{
    // The count is the whole number of steps that fit plus one: 1000 / 300 = 3.33 gives 4 levels,
    // and 1000 / 250 = 4 gives 5.
    QCOMPARE(level_count({0, 1000, 300}), std::size_t(4));
    QCOMPARE(level_count({0, 1000, 250}), std::size_t(5));
    // Zero levels when maxZ is not above minZ, when the step is not positive, when the range is
    // infinite, or when the quotient (1e600 here) cannot be represented.
    QCOMPARE(level_count({100, 100, 10}), std::size_t(0));
    QCOMPARE(level_count({100, 50, 10}), std::size_t(0));
    QCOMPARE(level_count({0, 100, 0}), std::size_t(0));
    QCOMPARE(level_count({0, 100, -5}), std::size_t(0));
    QCOMPARE(level_count({0, std::numeric_limits<double>::infinity(), 10}), std::size_t(0));
    QCOMPARE(level_count({0, 1e300, 1e-300}), std::size_t(0));

    std::vector<field2D> h = {constant(1, 2, 0), constant(1, 2, 700)};
    VerticalParams v{0, 1000, 300};
    LayerGrid g;
    // Levels stop at 900 because 1200 would pass maxZ. v keeps its given values, since they were
    // not all zero.
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(2, 1), {}), {1, 2}, v, g), BuildStatus::Ok);
    QCOMPARE(g.z, (std::vector<double>{0, 300, 600, 900}));
    QCOMPARE(v.maxZ, 1000.0);  // set parameters are kept, not the last level
    // Level 600 m lies above horizon 1 (700 m) and takes density 1. Level 900 m lies below it and
    // takes density 2.
    QCOMPARE(g.cells[2][0][0], 1.0f);
    QCOMPARE(g.cells[3][0][1], 2.0f);
}

void TestLayers::gridNodesAndBounds()
{
    std::vector<field2D> h = {constant(3, 5, 0), constant(3, 5, 100)};
    VerticalParams v{0, 100, 50};
    LayerGrid g;
    // x nodes are spaced (1400 - 1000) / (5 - 1) = 100 apart, and y nodes (300 - 200) / (3 - 1) =
    // 50 apart. Each level holds ny rows of nx values.
    QCOMPARE(build_grid_from_layers(HorizonStack(h, {5, 3, 1000, 1400, 200, 300}, {}), {0, 1}, v, g), BuildStatus::Ok);
    QCOMPARE(g.x, (std::vector<double>{1000, 1100, 1200, 1300, 1400}));
    QCOMPARE(g.y, (std::vector<double>{200, 250, 300}));
    QCOMPARE(g.cells.front().size(), std::size_t(3));
    QCOMPARE(g.cells.front().front().size(), std::size_t(5));

    // One column: the only node is the first, not a division by zero.
    std::vector<field2D> single = {constant(2, 1, 0), constant(2, 1, 100)};
    // With nx = 1 and x0 = x1 = 7 the spacing would be 0 / 0, but the build places the single node
    // at x0.
    QCOMPARE(build_grid_from_layers(HorizonStack(single, {1, 2, 7, 7, 0, 10}, {}), {0, 1}, v, g), BuildStatus::Ok);
    QCOMPARE(g.x, (std::vector<double>{7}));
    QCOMPARE(g.y, (std::vector<double>{0, 10}));
}

void TestLayers::crossingHorizonsInGrid()
{
    // Node 0: ordered horizons 0, 200, 400. Node 1: horizon 2 (100 m) above horizon 1 (300 m).
    std::vector<field2D> h = {constant(1, 2, 0), field2D{{200, 300}}, field2D{{400, 100}}};
    VerticalParams v{0, 500, 100};
    LayerGrid g;
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(2, 1), {}), {1, 2, 3}, v, g), BuildStatus::Ok);
    std::vector<float> node0, node1;
    for (const auto& level : g.cells) {
        node0.push_back(level[0][0]);
        node1.push_back(level[0][1]);
    }
    QCOMPARE(node0, (std::vector<float>{1, 1, 2, 2, 3, 3}));
    QCOMPARE(node1, (std::vector<float>{1, 1, 1, 3, 3, 3}));  // layer 1 gets no cell
}

void TestLayers::walkAgreesWithSearchOnOrderedHorizons()
{
    // Independent reference: on ordered horizons with the top at the first
    // level, the walk and the search must give every cell the same layer.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Four horizons, the top included, on a 4 by 5 grid. Each deeper horizon adds a multiple of 10
    // between 0 and 300, so depths never decrease and two horizons can coincide.
    const std::size_t ny = 4, nx = 5, n = 4;
    std::vector<field2D> h(n, constant(ny, nx, 0));
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            double d = 0;
            for (std::size_t m = 1; m < n; ++m) {
                d += std::round(u(rng) * 30) * 10;  // often exactly on a level
                h[m][j][i] = d;
            }
        }
    const std::vector<double> dens = {1.5, 2.0, 2.5, 3.0};
    // Levels 0..1000 m in steps of 10, so every horizon (at most 900 m) lies within the grid and
    // often exactly on a level.
    VerticalParams v{0, 1000, 10};
    LayerGrid g;
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(nx, ny), {}), dens, v, g), BuildStatus::Ok);
    for (std::size_t k = 0; k < g.z.size(); ++k)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i) {
                // layer_search is the per-cell reference that the grid built by the walk is
                // checked against, level by level.
                const int m = layer_search(HorizonStack(h), j, i, g.z[k]);
                QCOMPARE(g.cells[k][j][i], static_cast<float>(dens[m]));
            }
}

void TestLayers::refusedVerticalParams_data()
{
    QTest::addColumn<double>("minZ");
    QTest::addColumn<double>("maxZ");
    QTest::addColumn<double>("dz");
    QTest::addColumn<double>("deepest");
    QTest::addColumn<int>("status");
    // An explicit range must have maxZ above minZ and a positive step. Otherwise the build reports
    // BadVertical.
    QTest::newRow("max equal to min") << 100.0 << 100.0 << 10.0 << 500.0 << int(BuildStatus::BadVertical);
    QTest::newRow("max above min") << 100.0 << 50.0 << 10.0 << 500.0 << int(BuildStatus::BadVertical);
    QTest::newRow("negative step") << 0.0 << 500.0 << -10.0 << 500.0 << int(BuildStatus::BadVertical);
    // With all parameters at zero the range comes from the deepest horizon. That horizon must lie
    // below 0 m and below minZ, and a depth that is not a number is also refused.
    QTest::newRow("deepest horizon at 0 m") << 0.0 << 0.0 << 0.0 << 0.0 << int(BuildStatus::DeepestAboveTop);
    QTest::newRow("deepest horizon above 0 m") << 0.0 << 0.0 << 0.0 << -20.0 << int(BuildStatus::DeepestAboveTop);
    QTest::newRow("deepest horizon above the top") << 300.0 << 0.0 << 0.0 << 200.0 << int(BuildStatus::DeepestAboveTop);
    QTest::newRow("deepest horizon not a number") << 0.0 << 0.0 << 0.0 << std::nan("") << int(BuildStatus::DeepestAboveTop);
}

void TestLayers::refusedVerticalParams()
{
    QFETCH(double, minZ);
    QFETCH(double, maxZ);
    QFETCH(double, dz);
    QFETCH(double, deepest);
    QFETCH(int, status);
    // The top lies at minZ and horizon 1 at the row's deepest depth, so the deepest horizon alone
    // decides the DeepestAboveTop rows.
    std::vector<field2D> h = {constant(2, 2, minZ), constant(2, 2, deepest)};
    VerticalParams v{minZ, maxZ, dz};
    LayerGrid g;
    // A marker value in g.z shows that a refused build leaves the output grid as it was.
    g.z = {42};
    QCOMPARE(int(build_grid_from_layers(HorizonStack(h, geometry(2, 2), {}), {1, 2}, v, g)), status);
    // A refused build writes nothing back into the parameters either.
    QCOMPARE(v.minZ, minZ);
    QCOMPARE(v.maxZ, maxZ);
    QCOMPARE(v.dz, dz);
    QVERIFY(g.cells.empty());
    QCOMPARE(g.z, (std::vector<double>{42}));
}

void TestLayers::badGeometryRefused()
{
    VerticalParams v{0, 100, 10};
    LayerGrid g;
    // No horizons gives NoHorizons before anything else is checked.
    QCOMPARE(build_grid_from_layers(HorizonStack({}, geometry(2, 2), {}), {}, v, g), BuildStatus::NoHorizons);
    std::vector<field2D> h = {constant(2, 2, 0), constant(2, 2, 50)};
    // One density for two horizons is refused as BadGeometry, the same status as a short record or
    // a horizon with a missing row.
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(2, 2), {}), {1}, v, g), BuildStatus::BadGeometry);
    QCOMPARE(build_grid_from_layers(HorizonStack(h, {2, 2, 0}, {}), {1, 2}, v, g), BuildStatus::BadGeometry);
    // Removes the last row of horizon 1, so it no longer matches the 2 by 2 record.
    h[1].pop_back();
    QCOMPARE(build_grid_from_layers(HorizonStack(h, geometry(2, 2), {}), {1, 2}, v, g), BuildStatus::BadGeometry);
    QVERIFY(g.cells.empty());
}

// ---------------------------------------------------------------------------

void TestLayers::addToLastLayerReachesDeepestLevel()
{
    // Six levels of one row by two columns, all at 1.0, so each changed cell shows the added
    // amount.
    vector3D grid(6, vector2D(1, std::vector<data_type>(2, 1.0f)));
    const auto z = levels(6, 0, 100);  // 0 .. 500
    std::vector<field2D> h = {constant(1, 2, 0), field2D{{200, 300}}};
    int calls = 0;
    // Layer 1 is the last layer, and the fill reaches the deepest level. Node 0 (horizon at 200 m)
    // changes levels 200..500, and node 1 (300 m) changes 300..500. The callback runs 6 times for
    // these 6 levels.
    QCOMPARE(add_to_layer(grid, z, HorizonStack(h), 1, 0.5, [&] { ++calls; }), FillStatus::Ok);
    QCOMPARE(calls, 6);
    std::vector<float> n0, n1;
    for (const auto& level : grid) {
        n0.push_back(level[0][0]);
        n1.push_back(level[0][1]);
    }
    QCOMPARE(n0, (std::vector<float>{1, 1, 1.5, 1.5, 1.5, 1.5}));
    QCOMPARE(n1, (std::vector<float>{1, 1, 1, 1.5, 1.5, 1.5}));

    // Layer 0 at node 0 covers levels 0 and 100 m, so 1 - 1 = 0 there. Level 200 m keeps its
    // earlier 1.5.
    QCOMPARE(add_to_layer(grid, z, HorizonStack(h), 0, -1.0), FillStatus::Ok);
    QCOMPARE(grid[1][0][0], 0.0f);
    QCOMPARE(grid[2][0][0], 1.5f);
}

void TestLayers::setLayerValueAndMap()
{
    vector3D grid = numbered_cube(5, 2, 2);
    const auto z = levels(5, 0, 100);
    std::vector<field2D> h = {constant(2, 2, 0), constant(2, 2, 150), constant(2, 2, 300)};
    // Only level 200 m lies in layer 1 (150..300 m). Levels 100 and 300 m keep their numbered
    // values, which name their cells.
    QCOMPARE(set_layer_value(grid, z, HorizonStack(h), 1, 2.25), FillStatus::Ok);
    QCOMPARE(grid[1][1][1], 1011.0f);  // 100 m: layer 0
    QCOMPARE(grid[2][1][1], 2.25f);     // 200 m: layer 1
    QCOMPARE(grid[3][1][1], 3011.0f);  // 300 m exactly on horizon 2: layer 2

    const field2D map = {{1.0, 2.0}, {3.0, 4.0}};
    // The map gives one value per node, written into every level of layer 2 at that node:
    // map[0][1] = 2 at level 300 m and map[1][0] = 3 at level 400 m.
    QCOMPARE(set_layer_from_map(grid, z, HorizonStack(h), 2, map), FillStatus::Ok);
    QCOMPARE(grid[3][0][1], 2.0f);
    QCOMPARE(grid[4][1][0], 3.0f);  // the deepest level too
    QCOMPARE(grid[2][1][0], 2.25f);
}

void TestLayers::fillRefusals()
{
    const vector3D original = numbered_cube(3, 2, 2);
    vector3D grid = original;
    const auto z = levels(3, 0, 100);
    std::vector<field2D> h = {constant(2, 2, 0), constant(2, 2, 150)};
    // With two horizons the valid layers are 0 and 1.
    QCOMPARE(set_layer_value(grid, z, HorizonStack(h), 2, 9), FillStatus::BadLayer);
    QCOMPARE(set_layer_value(grid, z, HorizonStack(h), -1, 9), FillStatus::BadLayer);
    // Horizons of the wrong shape, no horizons, a level list shorter than the grid, or an empty
    // grid all report NotReady.
    QCOMPARE(add_to_layer(grid, z, {constant(2, 3, 0)}, 0, 9), FillStatus::NotReady);
    QCOMPARE(add_to_layer(grid, z, {}, 0, 9), FillStatus::NotReady);
    QCOMPARE(add_to_layer(grid, levels(2, 0, 100), HorizonStack(h), 0, 9), FillStatus::NotReady);
    vector3D empty;
    QCOMPARE(set_layer_value(empty, z, HorizonStack(h), 0, 9), FillStatus::NotReady);
    // A map must have the grid's row and column counts. A 2 by 1 map or an empty map is refused.
    QCOMPARE(set_layer_from_map(grid, z, HorizonStack(h), 0, constant(2, 1, 5)), FillStatus::BadMap);
    QCOMPARE(set_layer_from_map(grid, z, HorizonStack(h), 0, field2D{}), FillStatus::BadMap);
    // None of the refused calls wrote into the grid.
    QCOMPARE(grid, original);
}

void TestLayers::fillStopsWhenGridChangesBetweenLevels()
{
    vector3D grid = numbered_cube(4, 2, 2);
    const auto z = levels(4, 0, 100);
    std::vector<field2D> h = {constant(2, 2, 0), constant(2, 2, 150)};
    int calls = 0;
    // Another command empties the grid while the fill waits for events.
    const FillStatus s = set_layer_value(grid, z, HorizonStack(h), 1, 7, [&] {
        if (++calls == 3)
            grid.clear();
    });
    QCOMPARE(s, FillStatus::Interrupted);
    QVERIFY(grid.empty());

    grid = numbered_cube(4, 2, 2);
    calls = 0;
    HorizonStack stack(h);
    // Clearing the horizon stack passed in also stops the fill.
    QCOMPARE(set_layer_value(grid, z, stack, 1, 7, [&] {
                 if (++calls == 2)
                     stack.clear();
             }),
             FillStatus::Interrupted);
}

// ---------------------------------------------------------------------------

void TestLayers::lateralMaps()
{
    const vector3D grid = numbered_cube(6, 1, 4);  // levels 0 .. 500 m
    const auto z = levels(6, 0, 100);
    std::vector<field2D> h = {constant(1, 4, 0), field2D{{250, 300, 0, 900}}, field2D{{500, 499.5, 501, 100}}};
    // One placeholder map shows that the output is replaced: it ends with one map per horizon.
    std::vector<field2D> maps = {constant(1, 1, 77)};
    QVERIFY(lateral_density_maps(grid, z, HorizonStack(h), maps));
    QCOMPARE(maps.size(), std::size_t(3));
    QCOMPARE(maps[0], (field2D{{0, 1, 2, 3}}));
    // 250 m takes level 3 (300 m), 300 m level 3, 0 m level 0, deeper than the grid 0.
    QCOMPARE(maps[1], (field2D{{3000, 3001, 2, 0}}));
    // 500 and 499.5 both give level 5, 501 lies past the last level (500 m) and gives 0, and 100
    // gives level 1 at column 3, which is 1003.
    QCOMPARE(maps[2], (field2D{{5000, 5001, 0, 1003}}));
}

void TestLayers::lateralMapsRefuseMismatch()
{
    const vector3D grid = numbered_cube(3, 2, 2);
    const auto z = levels(3, 0, 100);
    std::vector<field2D> maps = {constant(1, 1, 77)};
    const auto before = maps;
    // A horizon shape that differs from the grid, no horizons, an empty grid or a level count that
    // differs from the grid all return false and leave the maps as they were.
    QVERIFY(!lateral_density_maps(grid, z, {constant(2, 3, 0)}, maps));
    QVERIFY(!lateral_density_maps(grid, z, {}, maps));
    QVERIFY(!lateral_density_maps({}, z, {constant(2, 2, 0)}, maps));
    QVERIFY(!lateral_density_maps(grid, levels(2, 0, 100), {constant(2, 2, 0)}, maps));
    QCOMPARE(maps, before);
}

void TestLayers::centralDensity()
{
    const vector3D grid = numbered_cube(11, 1, 2);  // 0 .. 1000 m
    const auto z = levels(11, 0, 100);
    std::vector<field2D> h = {constant(1, 2, 0), field2D{{400, 150}}};
    // Last layer: top 400, bottom the last level 1000, mid 700: level 7.
    QCOMPARE(layer_central_density(grid, z, HorizonStack(h), 1), (field2D{{7000, 5001}}));
    // Layer 0: mid 200 -> level 2; mid 75 -> level 0 (truncation).
    QCOMPARE(layer_central_density(grid, z, HorizonStack(h), 0), (field2D{{2000, 1}}));
    // With two horizons the valid layers are 0 and 1. Bad layers, an empty grid and mismatched
    // horizons all give an empty map.
    QVERIFY(layer_central_density(grid, z, HorizonStack(h), 2).empty());
    QVERIFY(layer_central_density(grid, z, HorizonStack(h), -1).empty());
    QVERIFY(layer_central_density({}, z, HorizonStack(h), 0).empty());
    QVERIFY(layer_central_density(grid, z, {constant(1, 3, 0)}, 0).empty());
    // A top far below the grid gives 0, never a read outside it.
    std::vector<field2D> deep = {constant(1, 2, 0), constant(1, 2, 5000), constant(1, 2, 9000)};
    QCOMPARE(layer_central_density(grid, z, HorizonStack(deep), 1), (field2D{{0, 0}}));
}

void TestLayers::verticalMean()
{
    vector3D grid(6, vector2D(1, std::vector<data_type>(2)));
    for (std::size_t k = 0; k < 6; ++k) {
        // Node 0 holds k and node 1 holds 10k, so each mean shows which levels were averaged.
        grid[k][0][0] = static_cast<data_type>(k);
        grid[k][0][1] = static_cast<data_type>(10 * k);
    }
    const auto z = levels(6, 0, 100);  // 0 .. 500
    std::vector<field2D> h = {constant(1, 2, 0), field2D{{200, 500}}, field2D{{400, 500}}};
    field2D out;
    // Layer 1 at node 1 spans 500..500 m, which contains no level.
    QCOMPARE(layer_vertical_mean(grid, z, HorizonStack(h), 1, out), MapStatus::Ok);
    // 200 .. 400 m averages levels 200 and 300 m; an empty layer gives 0.
    QCOMPARE(out, (field2D{{2.5, 0}}));
    // Last layer: 400 m .. the last level, which never counts.
    QCOMPARE(layer_vertical_mean(grid, z, HorizonStack(h), 2, out), MapStatus::Ok);
    // At node 0 only level 400 m counts, giving 4. Node 1's only candidate is level 500 m, the
    // last level, so it has no levels and gives 0.
    QCOMPARE(out, (field2D{{4, 0}}));
    QCOMPARE(layer_vertical_mean(grid, z, HorizonStack(h), 0, out), MapStatus::Ok);
    // Node 0 averages levels 0 and 100 m (0 and 1, mean 0.5). Node 1 averages levels 0..400 m: 10
    // * (0 + 1 + 2 + 3 + 4) / 5 = 20.
    QCOMPARE(out, (field2D{{0.5, 20}}));

    // A refused call also empties out, so a stale map from the previous call is never left behind.
    QCOMPARE(layer_vertical_mean(grid, z, HorizonStack(h), 3, out), MapStatus::BadLayer);
    QVERIFY(out.empty());
    QCOMPARE(layer_vertical_mean(grid, z, {constant(2, 2, 0)}, 0, out), MapStatus::Mismatch);
    QVERIFY(out.empty());
}

void TestLayers::sampleAroundHorizon_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("topLevel");
    QTest::addColumn<int>("bottomLevel");
    // Levels 0 .. 900 m in steps of 100.
    QTest::newRow("exactly on level 5") << 500.0 << int(SampleStatus::Ok) << 4 << 5;
    QTest::newRow("550 m") << 550.0 << int(SampleStatus::Ok) << 5 << 6;
    QTest::newRow("exactly on level 1") << 100.0 << int(SampleStatus::Ok) << 0 << 1;
    // OutOfModel rows: depths above level 1, including 50 m inside the first interval, and a depth
    // exactly on the last level.
    QTest::newRow("within the first interval") << 50.0 << int(SampleStatus::OutOfModel) << -1 << -1;
    QTest::newRow("above the grid") << -150.0 << int(SampleStatus::OutOfModel) << -1 << -1;
    QTest::newRow("between the last two levels") << 850.0 << int(SampleStatus::Ok) << 8 << 9;
    QTest::newRow("exactly on the last level") << 900.0 << int(SampleStatus::OutOfModel) << -1 << -1;
    QTest::newRow("just above level 8") << 799.999 << int(SampleStatus::Ok) << 7 << 8;
}

void TestLayers::sampleAroundHorizon()
{
    QFETCH(double, depth);
    QFETCH(int, status);
    QFETCH(int, topLevel);
    QFETCH(int, bottomLevel);
    const vector3D grid = numbered_cube(10, 1, 2);
    const auto z = levels(10, 0, 100);
    // Node 0's horizon at 300 m always samples levels 2 and 3. Node 1's horizon takes the row's
    // depth.
    std::vector<field2D> h = {constant(1, 2, 0), field2D{{300, depth}}};
    vector2D top, bot;
    QCOMPARE(int(sample_around_horizon(grid, z, HorizonStack(h), 1, top, bot)), status);
    QCOMPARE(top.size(), std::size_t(1));
    // Node 0 is sampled before node 1. Its values stay in top and bot even when node 1 ends the
    // call with OutOfModel.
    QCOMPARE(top[0][0], 2000.0f);  // the good node before stays filled
    QCOMPARE(bot[0][0], 3000.0f);
    if (status == int(SampleStatus::Ok)) {
        // Level k at column 1 holds 1000k + 1, so the sampled value names the level it came from.
        QCOMPARE(top[0][1], static_cast<float>(1000 * topLevel + 1));
        QCOMPARE(bot[0][1], static_cast<float>(1000 * bottomLevel + 1));
    }
}

void TestLayers::sampleRefusals()
{
    const vector3D grid = numbered_cube(10, 1, 2);
    const auto z = levels(10, 0, 100);
    std::vector<field2D> h = {constant(1, 2, 0), constant(1, 2, 300)};
    vector2D top, bot;
    // With two horizons the valid indices are 0 and 1.
    QCOMPARE(sample_around_horizon(grid, z, HorizonStack(h), 2, top, bot), SampleStatus::BadIndex);
    QCOMPARE(sample_around_horizon(grid, z, HorizonStack(h), -1, top, bot), SampleStatus::BadIndex);
    // The horizons are 1 by 3 against a grid row of 2, and an empty grid is refused the same way.
    QCOMPARE(sample_around_horizon(grid, z, {constant(1, 3, 0), constant(1, 3, 300)}, 1, top, bot),
             SampleStatus::Mismatch);
    QCOMPARE(sample_around_horizon({}, z, HorizonStack(h), 1, top, bot), SampleStatus::Mismatch);
    // Horizon 0 at the first level lies within the first interval.
    QCOMPARE(sample_around_horizon(grid, z, HorizonStack(h), 0, top, bot), SampleStatus::OutOfModel);
}

void TestLayers::fillAfterHorizonChange()
{
    const auto z = levels(8, 0, 100);  // 0 .. 700
    vector3D grid(8, vector2D(1, std::vector<data_type>(2, 5.0f)));
    // top holds the density above the horizon and bot the density below it, one value per node.
    const vector2D top = {{1.0f, 1.0f}};
    const vector2D bot = {{2.0f, 2.0f}};
    const field2D before = {{250, 250}};
    const field2D after = {{450, std::nan("")}};
    // Moved down from 250 to 450 m: the levels at 300 and 400 m take the density above.
    QVERIFY(fill_after_horizon_change(grid, z, top, bot, before, after));
    std::vector<float> n0, n1;
    for (const auto& level : grid) {
        n0.push_back(level[0][0]);
        n1.push_back(level[0][1]);
    }
    QCOMPARE(n0, (std::vector<float>{5, 5, 5, 1, 1, 5, 5, 5}));
    QCOMPARE(n1, (std::vector<float>(8, 5.0f)));  // a node that is not a number is left alone
    // Moved back up: the same cells take the density below.
    QVERIFY(fill_after_horizon_change(grid, z, top, bot, after, before));
    n0.clear();
    for (const auto& level : grid)
        n0.push_back(level[0][0]);
    QCOMPARE(n0, (std::vector<float>{5, 5, 5, 2, 2, 5, 5, 5}));

    // Outside the grid the level range is clamped; a move to exactly a level excludes it.
    vector3D g2(3, vector2D(1, std::vector<data_type>(1, 0.0f)));
    // Levels are 0, 100, 200. The range -500..100 is clamped to the grid and fills only level 0,
    // since level 100 m is exactly the new depth.
    QVERIFY(fill_after_horizon_change(g2, levels(3, 0, 100), {{7.0f}}, {{8.0f}}, {{-500}}, {{100}}));
    QCOMPARE(g2[0][0][0], 7.0f);
    QCOMPARE(g2[1][0][0], 0.0f);
    // Moving up from 5000 m to 150 m fills level 200 m with the bottom density. Level 100 m, above
    // the new depth, stays 0.
    QVERIFY(fill_after_horizon_change(g2, levels(3, 0, 100), {{7.0f}}, {{8.0f}}, {{5000}}, {{150}}));
    QCOMPARE(g2[2][0][0], 8.0f);
    QCOMPARE(g2[1][0][0], 0.0f);
}

void TestLayers::fillAfterHorizonChangeRefusesMismatch()
{
    const auto z = levels(4, 0, 100);
    const vector3D original(4, vector2D(2, std::vector<data_type>(2, 5.0f)));
    vector3D grid = original;
    const vector2D ok2 = {{1, 1}, {1, 1}};
    const field2D h2 = {{0, 0}, {0, 0}};
    const field2D h2deep = {{300, 300}, {300, 300}};
    // A new horizon with one row against two is refused. So are a top map of the wrong shape and a
    // level list shorter than the grid's levels.
    QVERIFY(!fill_after_horizon_change(grid, z, ok2, ok2, h2, field2D{{300, 300}}));
    QVERIFY(!fill_after_horizon_change(grid, z, vector2D{{1, 1}}, ok2, h2, h2deep));
    QVERIFY(!fill_after_horizon_change(grid, levels(3, 0, 100), ok2, ok2, h2, h2deep));
    QCOMPARE(grid, original);
    // With matching shapes, moving from 0 m to 300 m rewrites levels 0..200 m.
    QVERIFY(fill_after_horizon_change(grid, z, ok2, ok2, h2, h2deep));
    QVERIFY(grid != original);
}

void TestLayers::indicatorPlaneRepeatsEdges()
{
    // Model 3 x 2 (rows x columns): layer 1 contains z_top = 150 only at row 0, column 1.
    std::vector<field2D> h = {constant(3, 2, 0), field2D{{200, 100}, {200, 200}, {200, 200}},
                              constant(3, 2, 400)};
    // The plane is larger than the 3 by 2 model, and im starts with another shape.
    vector2D re(11, std::vector<data_type>(10, 9.0f));
    vector2D im(3, std::vector<data_type>(1, 9.0f));
    // With 4 and 4 as the last grid arguments, plane cell (r, j) reads model cell (r - 4, j - 4)
    // clamped to the model. Cells outside the model therefore repeat the nearest edge.
    layer_indicator_plane(HorizonStack(h), 150.0, re, im, 1, 3, 2, 4, 4, 1000.0);
    for (int r = 0; r < 11; ++r)
        for (int j = 0; j < 10; ++j) {
            const int mr = std::clamp(r - 4, 0, 2);
            const int mc = std::clamp(j - 4, 0, 1);
            // 150 m lies in layer 1 (from horizon 1 down to horizon 2) only where horizon 1 is 100
            // m, at row 0, column 1. Everywhere else horizon 1 is 200 m, which is below 150.
            const float expected = (mr == 0 && mc == 1) ? 1.0f : 0.0f;
            QCOMPARE(re[r][j], expected);
        }
    // Padded rows 0 .. 4 all read model row 0.
    for (int r = 0; r <= 4; ++r)
        QCOMPARE(re[r][9], 1.0f);
    QCOMPARE(re[5][9], 0.0f);
    // The imaginary plane is resized to the real plane's shape and set to zero everywhere.
    QCOMPARE(im.size(), re.size());
    for (const auto& row : im)
        QCOMPARE(row, std::vector<data_type>(10, 0.0f));

    // Layer 0 is the complement above horizon 1.
    layer_indicator_plane(HorizonStack(h), 150.0, re, im, 0, 3, 2, 4, 4, 1000.0);
    // Plane cell (0, 9) reads model row 0, column 1, where 150 m is below horizon 1 and so outside
    // layer 0. Cell (10, 0) reads row 2, column 0, where it is inside.
    QCOMPARE(re[0][9], 0.0f);
    QCOMPARE(re[10][0], 1.0f);
}

void TestLayers::indicatorPlaneLastLayerAndBadIndex()
{
    std::vector<field2D> h = {constant(2, 2, 0), constant(2, 2, 100)};
    vector2D re(4, std::vector<data_type>(4, 9.0f)), im;
    // Layer 1 is the last layer, bounded by the last argument (600 m). 500 m lies between horizon
    // 1 (100 m) and that bottom.
    layer_indicator_plane(HorizonStack(h), 500.0, re, im, 1, 2, 2, 1, 1, 600.0);
    QCOMPARE(re[3][3], 1.0f);
    layer_indicator_plane(HorizonStack(h), 600.0, re, im, 1, 2, 2, 1, 1, 600.0);
    QCOMPARE(re[0][0], 0.0f);  // bottom itself is outside

    vector2D untouched(2, std::vector<data_type>(2, 9.0f));
    vector2D im2 = untouched;
    // Layer index 2 does not exist with two horizons, so neither plane is written.
    layer_indicator_plane(HorizonStack(h), 50.0, untouched, im2, 2, 2, 2, 0, 0, 600.0);
    QCOMPARE(untouched, vector2D(2, std::vector<data_type>(2, 9.0f)));
    QCOMPARE(im2, vector2D(2, std::vector<data_type>(2, 9.0f)));
    // A model size larger than the horizons never reads past them.
    layer_indicator_plane(HorizonStack(h), 50.0, untouched, im2, 0, 50, 50, 0, 0, 600.0);
    QCOMPARE(untouched[1][1], 1.0f);
}

// Runs the tests with a QCoreApplication, so no windowing system is needed.
QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
