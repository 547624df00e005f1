// The constraints of the inversion's model-filling stage on small padded
// fixtures: 3 levels of 2 x 2 model nodes inside a 4 x 4 padded grid (one
// padding row and column on each side), every cell distinct, so that each
// padded cell can be checked against the node it belongs to.
#include "common/grid_helpers.h"
#include "engine/inversion.h"
#include "engine/inversion_constraints.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace constraints;

namespace {

// Three levels of 2 x 2 nodes sit in a 4 x 4 padded grid, so the padding (PY, PX) is one row and
// one column before the window and MY - PY - NY = 1 after it.
constexpr int NZ = 3, NY = 2, NX = 2, MY = 4, MX = 4, PY = 1, PX = 1;

// Describes the inner NX x NY nodes as starting at padded row PY and column PX; the other
// ModelWindow fields keep their defaults.
ModelWindow window()
{
    ModelWindow w;
    w.nx = NX;
    w.ny = NY;
    w.px = PX;
    w.py = PY;
    return w;
}

// Maps a padded row to the node it belongs to by clamping, so padding takes the nearest edge node:
// jj = 0 gives clamp(-1) = 0, and jj = 3 gives clamp(2, 0, 1) = 1.
int node_row(int jj) { return std::clamp(jj - PY, 0, NY - 1); }
int node_column(int ii) { return std::clamp(ii - PX, 0, NX - 1); }
// True only for the NY x NX window cells, rows 1-2 and columns 1-2; padding gives false.
bool in_window(int jj, int ii) { return jj >= PY && jj < PY + NY && ii >= PX && ii < PX + NX; }

// The padded model after the inverse transform: distinct positive values.
vector3D padded_model()
{
    // Each cell is 10 + k + 0.1 jj + 0.01 ii, for example k = 2, jj = 3, ii = 1 gives 12.31. The
    // row and column steps stay below the next digit, so all 48 values differ and are positive.
    vector3D m(NZ, vector2D(MY, std::vector<float>(MX)));
    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii)
                m[k][jj][ii] = 10.0f + k + 0.1f * jj + 0.01f * ii;
    return m;
}

// The constant 7 lets the tests see whether a constraint cleared the imaginary part, which most of
// them are expected to set to zero.
vector3D imaginary(float v = 7.0f) { return vector3D(NZ, vector2D(MY, std::vector<float>(MX, v))); }

// The initial model: distinct negative values.
vector3D initial_model()
{
    // Node-sized, without padding. Each value is -(k + 1) - 0.1 r - 0.01 s, for example level 1
    // node (1, 0) is -2.1. Being negative, it never equals a padded-model value, so a restored
    // cell is told apart from an untouched one.
    vector3D d(NZ, vector2D(NY, std::vector<float>(NX)));
    for (int k = 0; k < NZ; ++k)
        for (int r = 0; r < NY; ++r)
            for (int s = 0; s < NX; ++s)
                d[k][r][s] = -(k + 1) - 0.1f * r - 0.01f * s;
    return d;
}

// Builds a cube from nested braces without checking sizes, so rows and levels may be ragged or
// mis-sized; the tests use this for inputs that must be rejected.
vector3D cube_of(std::initializer_list<std::initializer_list<std::initializer_list<float>>> levels)
{
    vector3D c;
    for (const auto& level : levels) {
        vector2D l;
        for (const auto& row : level)
            l.emplace_back(row);
        c.push_back(l);
    }
    return c;
}

// A horizon at one depth over all NY x NX nodes.
field2D flat(double depth) { return field2D(NY, std::vector<double>(NX, depth)); }

// A horizon with its four node depths in the order (0,0), (0,1), (1,0), (1,1).
field2D nodes4(double a, double b, double c, double d) { return {{a, b}, {c, d}}; }

// Exact test for zero; an empty cube also passes.
bool imaginary_is_zero(const vector3D& im)
{
    for (const auto& l : im)
        for (const auto& r : l)
            for (float v : r)
                if (v != 0.0f)
                    return false;
    return true;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the table rows for the
// slot of the same name.
class TestInversionConstraints : public QObject
{
    Q_OBJECT

private slots:
    void nodeLayer_data();
    void nodeLayer();
    void signMask_data();
    void signMask();
    void fixedLayers_data();
    void fixedLayers();
    void misfittingInputsChangeNothing();
    void positiveDensity_data();
    void positiveDensity();
    void initialModelBlend_data();
    void initialModelBlend();
    void initialModelBlendFollowsTheReference();
    void initialModelBlendDoesNothing_data();
    void initialModelBlendDoesNothing();
    void uploadedRegularizerBlend_data();
    void uploadedRegularizerBlend();
    void bothBlendsAgreeInsideTheWindow();
    void densityLimits_data();
    void densityLimits();
    void signConstraint_data();
    void signConstraint();
    void lateralMeans_data();
    void lateralMeans();
    void lateralMeansDoNotDependOnTheThreads_data();
    void lateralMeansDoNotDependOnTheThreads();
    void levelHookRunsPerLevel();
};

// ---------------------------------------------------------------------------

void TestInversionConstraints::nodeLayer_data()
{
    // Every depth becomes one horizon, so the vector's length is the number of horizons.
    QTest::addColumn<QVector<double>>("depths"); // one node's horizon depths, top first
    QTest::addColumn<double>("z");
    QTest::addColumn<int>("layer");
    // With fewer than two horizons there is no pair to lie between, and every depth is in layer 0.
    QTest::newRow("no horizons") << QVector<double>{} << 5.0 << 0;
    QTest::newRow("one horizon, above it") << QVector<double>{10} << 5.0 << 0;
    QTest::newRow("one horizon, below it") << QVector<double>{10} << 50.0 << 0;
    QTest::newRow("on horizon 0") << QVector<double>{0, 100, 200} << 0.0 << 0;
    QTest::newRow("inside layer 0") << QVector<double>{0, 100, 200} << 99.9 << 0;
    QTest::newRow("on horizon 1") << QVector<double>{0, 100, 200} << 100.0 << 1;
    QTest::newRow("on the last horizon") << QVector<double>{0, 100, 200} << 200.0 << 2;
    QTest::newRow("below the last horizon") << QVector<double>{0, 100, 200} << 1e6 << 2;
    // A depth above the top horizon lies in no pair and falls into the last layer, index 2 here,
    // as a depth below the last horizon does.
    QTest::newRow("above horizon 0: the last layer") << QVector<double>{10, 100, 200} << 5.0 << 2;
    // 0.7 has no exact single-precision value: float(0.7) lies below it.
    QTest::newRow("on horizon 0 at 0.7") << QVector<double>{0.7, 100.7} << 0.7 << 0;
    // The depth equals horizon 1 exactly in double, so it starts layer 1, just as 100.0 does on
    // horizon 1 above; comparing one side at the float precision noted above would move it.
    QTest::newRow("on horizon 1 at 0.7 + 50") << QVector<double>{0.7, 0.7 + 50} << 0.7 + 50 << 1;
    // Horizon 2 crosses above horizon 1: the first pair that holds the depth.
    QTest::newRow("crossing horizons: first match") << QVector<double>{0, 50, 30, 300} << 60.0 << 2;
    // The pairs are scanned top first and the first one holding the depth wins: 40 lies in [0, 50)
    // and gives layer 0; 60 is outside [0, 50) and [50, 30), then lies in [30, 300) and gives
    // layer 2.
    QTest::newRow("crossing horizons: layer 0") << QVector<double>{0, 50, 30, 300} << 40.0 << 0;
}

// Asks for the layer of depth z at node (1, 1) of a stack built from the row's depths.
void TestInversionConstraints::nodeLayer()
{
    QFETCH(QVector<double>, depths);
    QFETCH(double, z);
    QFETCH(int, layer);
    std::vector<field2D> horizons;
    for (double d : depths)
        horizons.push_back(field2D{{1e9, 1e9}, {1e9, d}}); // the node under test is (1, 1)
    // Row and column are both 1 here, so the order of these two arguments is not tested.
    QCOMPARE(node_layer(HorizonStack(horizons), 1, 1, z), layer);
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::signMask_data()
{
    // Source 0 takes signs from the density grid and source 1 from the regularizer. Built is the
    // expected return value, and mask is the flags written as 1 for positive and 0 otherwise.
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("regularizer"); // "same", "none", "other"
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("mask");
    // den: {{0.5, 0}, {-0.5, 1e-30}}; regularizer: {{-1, 2}, {0, 3}}
    QTest::newRow("density grid") << 0 << "none" << true << "1001";
    QTest::newRow("density grid, regularizer loaded") << 0 << "same" << true << "1001";
    // From the regularizer {{-1, 2}, {0, 3}}: only 2 and 3 are positive, giving 0101.
    QTest::newRow("regularizer") << 1 << "same" << true << "0101";
    QTest::newRow("regularizer absent") << 1 << "none" << false << "";
    // The "other" regularizer has one row, two values against the density grid's four cells, so it
    // is rejected like an absent one.
    QTest::newRow("regularizer of other rows") << 1 << "other" << false << "";
    QTest::newRow("unknown source") << 2 << "same" << false << "";
    QTest::newRow("negative source") << -1 << "same" << false << "";
}

void TestInversionConstraints::signMask()
{
    QFETCH(int, source);
    QFETCH(QString, regularizer);
    QFETCH(bool, built);
    QFETCH(QString, mask);
    const vector3D den = cube_of({{{0.5f, 0.0f}, {-0.5f, 1e-30f}}});
    vector3D reg;
    if (regularizer == "same")
        reg = cube_of({{{-1, 2}, {0, 3}}});
    else if (regularizer == "other")
        reg = cube_of({{{-1, 2}}});
    // The mask starts with two 9s. A success must replace them with four flags, and a failure must
    // leave the mask empty, which the expected "" checks.
    std::vector<unsigned char> m{9, 9};
    QCOMPARE(build_sign_mask(source, den, reg, m), built);
    QString got;
    for (unsigned char f : m)
        got += f ? '1' : '0';
    QCOMPARE(got, mask);
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::fixedLayers_data()
{
    // Horizons come flattened, four node depths each; fixed holds one flag per layer; z0 is the
    // top level's depth.
    QTest::addColumn<QVector<double>>("horizons"); // four node depths per horizon
    QTest::addColumn<QVector<int>>("fixed");
    QTest::addColumn<double>("z0");
    QTest::addColumn<QString>("restored");         // per level, per node (0,0) (0,1) (1,0) (1,1)
    // Levels lie at z0, z0 + 50, z0 + 100.
    QTest::newRow("lower layer fixed") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{0, 1} << 0.0
                                       << "0000 1111 1111";
    // Only layer 0 is fixed, and only level 0 (z = 0) lies in it, so that level alone takes the
    // initial model.
    QTest::newRow("upper layer fixed") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{1, 0} << 0.0
                                       << "1111 0000 0000";
    // Horizon 1 lies at 50, 100, 100 and 150 by node. At z = 50 only node (0, 0) has reached layer
    // 1; at z = 100 three nodes are on or below it and node (1, 1), at 150, is still in layer 0.
    QTest::newRow("horizon crossing levels") << QVector<double>{0, 0, 0, 0, 50, 100, 100, 150} << QVector<int>{0, 1}
                                             << 0.0 << "0000 1000 1110";
    // Node (0, 1) has horizon 0 at 60, so levels 0 and 50 lie above it and fall into the last,
    // fixed layer 1; at 100 every node is on horizon 1.
    QTest::newRow("above the first horizon: last layer")
        << QVector<double>{0, 60, 0, 0, 100, 100, 100, 100} << QVector<int>{0, 1} << 0.0 << "0100 0100 1111";
    // The top level lies exactly on horizon 0 at a depth a float cannot hold:
    // it belongs to layer 0, not to the last layer.
    QTest::newRow("level on horizon 0 at 0.7")
        << QVector<double>{0.7, 0.7, 0.7, 0.7, 50, 50, 50, 50} << QVector<int>{1, 0} << 0.7 << "1111 0000 0000";
    // The top level at 0.7 stays in layer 0 and is not restored, while 50.7 and 100.7 lie below
    // horizon 1 at 50 and are restored.
    QTest::newRow("level on horizon 0 at 0.7, last layer fixed")
        << QVector<double>{0.7, 0.7, 0.7, 0.7, 50, 50, 50, 50} << QVector<int>{0, 1} << 0.7 << "0000 1111 1111";
    // Layer 1 has no flag and is treated as not fixed.
    QTest::newRow("fewer flags than layers") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{1}
                                             << 0.0 << "1111 0000 0000";
    QTest::newRow("no flags") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{} << 0.0
                              << "0000 0000 0000";
    // With one horizon every level is in layer 0, and its flag restores all of them.
    QTest::newRow("one horizon") << QVector<double>{0, 0, 0, 0} << QVector<int>{1} << 0.0 << "1111 1111 1111";
}

// Each padded cell is checked against the node its padding belongs to, so restoring a node also
// restores its padding.
void TestInversionConstraints::fixedLayers()
{
    QFETCH(QVector<double>, horizons);
    QFETCH(QVector<int>, fixed);
    QFETCH(double, z0);
    QFETCH(QString, restored);
    std::vector<field2D> h;
    // Takes whole groups of four depths only; a trailing part group would be dropped.
    for (int i = 0; i + 3 < horizons.size(); i += 4)
        h.push_back(nodes4(horizons[i], horizons[i + 1], horizons[i + 2], horizons[i + 3]));
    const std::vector<bool> flags(fixed.begin(), fixed.end());
    const vector3D den = initial_model();
    const vector3D before = padded_model();
    vector3D re = before, im = imaginary();

    // Levels lie at z0 + 50 k, the last argument being the level spacing.
    QVERIFY(restore_fixed_layers(re, im, window(), den, HorizonStack(h), flags, z0, 50.0));
    const QString expect = QString(restored).remove(' ');
    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii) {
                const int r = node_row(jj), s = node_column(ii);
                // The expected string without spaces is indexed by level times four plus node, r *
                // 2 + s, matching the row's order (0,0) (0,1) (1,0) (1,1).
                const bool back = expect[k * 4 + r * 2 + s] == '1';
                // Restored cells must equal the initial value exactly; all others must stay bit
                // for bit as before.
                QCOMPARE(re[k][jj][ii], back ? den[k][r][s] : before[k][jj][ii]);
            }
    // The imaginary part is cleared in every row, even when no layer is restored.
    QVERIFY(imaginary_is_zero(im));
}

// Inputs that do not fit the padded model or the window leave everything
// as it was.
void TestInversionConstraints::misfittingInputsChangeNothing()
{
    // Each call below gets exactly one input that does not fit and must return false. Since they
    // share re and im, a call that wrote anything before failing would show in the final
    // comparisons.
    const vector3D den = initial_model();
    const vector3D before = padded_model();
    const std::vector<field2D> h{flat(0), flat(50)};
    // Horizon 1 here has a single row instead of NY.
    const std::vector<field2D> short_h{flat(0), field2D{{50, 50}}};
    const vector3D short_den(NZ - 1, vector2D(NY, std::vector<float>(NX, 1.0f)));
    ModelWindow wide = window();
    // nx = MX puts px + nx at 5, one column past the padded grid's 4.
    wide.nx = MX; // px + nx beyond the padded columns
    vector3D re = before, im = imaginary();

    QVERIFY(!restore_fixed_layers(re, im, window(), den, HorizonStack(short_h), {true, true}, 0, 50));
    QVERIFY(!restore_fixed_layers(re, im, window(), short_den, HorizonStack(h), {true, true}, 0, 50));
    QVERIFY(!restore_fixed_layers(re, im, wide, den, HorizonStack(h), {true, true}, 0, 50));
    QVERIFY(!apply_positive_density(re, im, window(), short_den, true));
    vector3D short_im(NZ, vector2D(MY - 1, std::vector<float>(MX, 7.0f)));
    // An imaginary part one row short of the padded grid.
    QVERIFY(!apply_positive_density(re, short_im, window(), den, true));
    // The reference has NZ - 1 levels against the initial model's NZ.
    vector3D ref = short_den;
    QVERIFY(!blend_initial_model(re, im, window(), den, ref, 0));
    // Five flags do not match the initial model's cells.
    QVERIFY(!apply_sign_constraint(re, window(), den, std::vector<unsigned char>(5, 1), 0));
    QVERIFY(!apply_lateral_means(re, im, window(), den, HorizonStack(short_h), {}, 0, 50, false));
    vector3D empty;
    QVERIFY(!apply_density_limits(empty, 0, 1));
    // The imaginary part must still hold its 7s, so it is cleared only after the inputs have
    // passed their checks.
    QCOMPARE(re, before);
    QCOMPARE(im, imaginary());
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::positiveDensity_data()
{
    // Positive switches the constraint on; the initial model is one constant everywhere.
    QTest::addColumn<bool>("positive");
    QTest::addColumn<float>("initial"); // the initial density of every cell
    QTest::newRow("off") << false << 0.0f;
    QTest::newRow("zero initial model") << true << 0.0f;
    QTest::newRow("positive initial model") << true << 10.5f;
    QTest::newRow("negative initial model") << true << -20.0f;
}

void TestInversionConstraints::positiveDensity()
{
    QFETCH(bool, positive);
    QFETCH(float, initial);
    // The model straddles zero and the initial values.
    vector3D before = padded_model();
    // Shifting by 11 spreads the model over roughly -1 to 1.33, so with initial 0 some cells are
    // raised and others kept; with 10.5 all are raised, and with -20 none are.
    for (auto& l : before)
        for (auto& r : l)
            for (float& v : r)
                v -= 11.0f;
    const vector3D den(NZ, vector2D(NY, std::vector<float>(NX, initial)));
    vector3D re = before, im = imaginary();
    QVERIFY(apply_positive_density(re, im, window(), den, positive));
    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii) {
                const float v = before[k][jj][ii];
                // When on, a cell below its node's initial value rises to it, for example initial
                // 0 and v = -0.89 gives 0; when off, or when already at or above it, the cell is
                // unchanged.
                const float expected = positive && initial > v ? initial : v;
                QCOMPARE(re[k][jj][ii], expected);
                if (positive)
                    QVERIFY(re[k][jj][ii] >= initial);
            }
    // The imaginary part is cleared even when the constraint is off.
    QVERIFY(imaginary_is_zero(im));
}

// ---------------------------------------------------------------------------

namespace {

// An initial model with a constant middle level.
vector3D blend_initial()
{
    // Level 0 holds 0.5, -1, 2 and -4; level 1 is 3 throughout; level 2 holds 1, 1, 1 and 2.
    return cube_of({{{0.5f, -1.0f}, {2.0f, -4.0f}}, {{3, 3}, {3, 3}}, {{1, 1}, {1, 2}}});
}

// The weight |R| of node (r, s) on level k for the initial regularizer type.
double blend_weight(const vector3D& den, int type, int k, int r, int s)
{
    // Type 1 subtracts the level's mean and type 2 its minimum; type 0 uses the raw value. For
    // example, type 1, level 0, node (1, 1) gives |-4 - (-0.625)| = 3.375.
    const vector2D& l = den[k];
    double mean = 0, lo = l[0][0];
    for (const auto& row : l)
        for (float v : row) {
            mean += v;
            lo = std::min<double>(lo, v);
        }
    mean /= NY * NX;
    const double shift = type == 1 ? mean : type == 2 ? lo : 0.0;
    // The difference is rounded to float before its magnitude is taken, so the expected weight has
    // single precision.
    return std::fabs(static_cast<float>(l[r][s] - shift));
}

} // namespace

void TestInversionConstraints::initialModelBlend_data()
{
    // Norm is the largest weight over all levels and nodes; a cell with that weight keeps its
    // whole change.
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("norm");
    // Type 0: the largest magnitude, 4.
    QTest::newRow("no recalculation") << 0 << 4.0;
    // Type 1: level 0 has mean -0.625, max 2, min -4: deviations 2.625 and 3.375.
    QTest::newRow("level means removed") << 1 << 3.375;
    // Type 2: level ranges 6, 0, 1.
    QTest::newRow("level minima removed") << 2 << 6.0;
}

// Expects each cell to be ref + (model - ref) * w / norm, where w is the weight of the node the
// cell belongs to.
void TestInversionConstraints::initialModelBlend()
{
    QFETCH(int, type);
    QFETCH(double, norm);
    const vector3D den = blend_initial();
    const vector3D before = padded_model();
    // Starts as the initial model; the blend is expected to overwrite it with the blended window
    // values.
    vector3D reference = den;
    vector3D re = before, im = imaginary();
    QVERIFY(blend_initial_model(re, im, window(), den, reference, type));

    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii) {
                const int r = node_row(jj), s = node_column(ii);
                // Cells before and inside the window blend against the
                // initial model; padding after the window (scanned later)
                // against the blended edge value.
                const bool after = jj >= PY + NY || (jj >= PY && ii >= PX + NX);
                const double ref = after ? reference[k][r][s] : den[k][r][s];
                const double w = blend_weight(den, type, k, r, s);
                // With type 0, level 0, node (1, 1) has w = 4 = norm and keeps the whole update,
                // while node (0, 0) with w = 0.5 keeps an eighth of it.
                const double expected = ref + (before[k][jj][ii] - ref) * w / norm;
                // A relative tolerance of 2e-6, with an absolute floor near zero, absorbs float
                // rounding.
                QVERIFY2(std::fabs(re[k][jj][ii] - expected) <= 2e-6 * std::max(1.0, std::fabs(expected)),
                         qPrintable(QString("k %1 row %2 col %3: %4 vs %5")
                                        .arg(k).arg(jj).arg(ii).arg(re[k][jj][ii]).arg(expected)));
                // The reference must hold exactly the blended window value, which is what the next
                // iteration blends against.
                if (in_window(jj, ii))
                    QCOMPARE(reference[k][r][s], re[k][jj][ii]);
            }
    QVERIFY(imaginary_is_zero(im));
    // With levels means or minima removed, a level that is constant in the
    // initial model has weight 0 everywhere: it keeps its reference values.
    if (type != 0)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii)
                QCOMPARE(re[1][jj][ii], 3.0f);
}

// Each iteration scales its own change, not the total one: the reference
// follows the blended model.
void TestInversionConstraints::initialModelBlendFollowsTheReference()
{
    // Type 0 with norm 4: the first blend leaves the reference at the blended window values.
    const vector3D den = blend_initial();
    vector3D reference = den;
    vector3D re = padded_model(), im = imaginary();
    QVERIFY(blend_initial_model(re, im, window(), den, reference, 0));
    const vector3D first = re;
    // The next iteration moves every window cell by +1.
    for (int k = 0; k < NZ; ++k)
        for (int jj = PY; jj < PY + NY; ++jj)
            for (int ii = PX; ii < PX + NX; ++ii)
                re[k][jj][ii] += 1.0f;
    QVERIFY(blend_initial_model(re, im, window(), den, reference, 0));
    for (int k = 0; k < NZ; ++k)
        for (int r = 0; r < NY; ++r)
            for (int s = 0; s < NX; ++s) {
                // The second call blends against the first result, so the +1 step is scaled on its
                // own: level 0 node (1, 1) with |den| = 4 moves by the full 1, and node (0, 0)
                // with 0.5 moves by 0.125.
                const double expected = first[k][PY + r][PX + s] + std::fabs(den[k][r][s]) / 4.0;
                QVERIFY(std::fabs(re[k][PY + r][PX + s] - expected) < 1e-5);
            }
}

// Each case gives a zero norm or an unsupported type: a zero model under type 0, zero deviations
// from a constant model under types 1 and 2, and types 3 and -1.
void TestInversionConstraints::initialModelBlendDoesNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("initial");
    QTest::newRow("zero initial model, type 0") << 0 << "zero";
    QTest::newRow("constant initial model, type 1") << 1 << "constant";
    QTest::newRow("levels constant, type 2") << 2 << "constant";
    QTest::newRow("unknown type") << 3 << "distinct";
    QTest::newRow("negative type") << -1 << "distinct";
}

void TestInversionConstraints::initialModelBlendDoesNothing()
{
    QFETCH(int, type);
    QFETCH(QString, initial);
    const vector3D den = initial == "zero"       ? vector3D(NZ, vector2D(NY, std::vector<float>(NX, 0.0f)))
                         : initial == "constant" ? vector3D(NZ, vector2D(NY, std::vector<float>(NX, 2.5f)))
                                                 : blend_initial();
    vector3D reference = den;
    vector3D re = padded_model(), im = imaginary();
    // A refusal must leave the model, the imaginary 7s and the reference exactly as they were.
    QVERIFY(!blend_initial_model(re, im, window(), den, reference, type));
    QCOMPARE(re, padded_model());
    QCOMPARE(im, imaginary());
    QCOMPARE(reference, den);
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::uploadedRegularizerBlend_data()
{
    // Applied is the expected return value of the blend.
    QTest::addColumn<QString>("regularizer");
    QTest::addColumn<bool>("applied");
    QTest::newRow("signed values: magnitudes count") << "signed" << true;
    QTest::newRow("all zero") << "zero" << false;
    QTest::newRow("other level count") << "levels" << false;
    QTest::newRow("other columns") << "columns" << false;
    QTest::newRow("absent") << "absent" << false;
}

void TestInversionConstraints::uploadedRegularizerBlend()
{
    QFETCH(QString, regularizer);
    QFETCH(bool, applied);
    vector3D reg;
    // The largest magnitude is 8, from -8 and 8, so it is the norm; a cell gets |reg| / 8 of its
    // change.
    if (regularizer == "signed")
        reg = cube_of({{{-8, 4}, {0, 2}}, {{1, -1}, {6, 0.5f}}, {{-2, 0}, {0, 8}}});
    else if (regularizer == "zero")
        reg = vector3D(NZ, vector2D(NY, std::vector<float>(NX, 0.0f)));
    else if (regularizer == "levels")
        reg = vector3D(NZ + 1, vector2D(NY, std::vector<float>(NX, 1.0f)));
    else if (regularizer == "columns")
        reg = vector3D(NZ, vector2D(NY, std::vector<float>(NX + 1, 1.0f)));
    const vector3D den = initial_model();
    vector3D reference = den;
    const vector3D before = padded_model();
    vector3D re = before, im = imaginary();
    // The reference enters as the initial model and is updated to the blended window on success.
    QCOMPARE(blend_uploaded_regularizer(re, im, window(), reg, reference), applied);
    if (!applied) {
        QCOMPARE(re, before);
        QCOMPARE(im, imaginary());
        QCOMPARE(reference, den);
        return;
    }
    for (int k = 0; k < NZ; ++k)
        for (int r = 0; r < NY; ++r)
            for (int s = 0; s < NX; ++s) {
                const double ref = den[k][r][s];
                // For example, reg 4 at level 0 node (0, 1) keeps half of the step from the
                // reference to the model.
                const double expected = ref + std::fabs(reg[k][r][s]) * (before[k][PY + r][PX + s] - ref) / 8.0;
                QVERIFY(std::fabs(re[k][PY + r][PX + s] - expected) < 1e-5);
                QCOMPARE(reference[k][r][s], re[k][PY + r][PX + s]);
            }
    // Where the regularizer is 0 the cell keeps the reference; where its
    // magnitude is largest (-8 and 8) the whole update.
    QCOMPARE(re[0][PY + 1][PX], den[0][1][0]);
    // reg[0][0][0] is -8, the largest magnitude, so the cell keeps the whole update.
    QCOMPARE(re[0][PY][PX], before[0][PY][PX]);
    QCOMPARE(re[2][PY + 1][PX + 1], before[2][PY + 1][PX + 1]);
    // The padding before the window, at the corner of node (0, 0).
    QCOMPARE(re[0][0][0], before[0][0][0]);
    // A successful blend clears the imaginary part.
    QVERIFY(imaginary_is_zero(im));
}

// With both blends on, the initial-model blend has already moved the
// reference to the model inside the window: the regularizer blend changes
// nothing there.
void TestInversionConstraints::bothBlendsAgreeInsideTheWindow()
{
    // The same initial model and signed regularizer as the tests above.
    const vector3D den = blend_initial();
    const vector3D reg = cube_of({{{-8, 4}, {0, 2}}, {{1, -1}, {6, 0.5f}}, {{-2, 0}, {0, 8}}});
    vector3D reference = den;
    vector3D re = padded_model(), im = imaginary();
    QVERIFY(blend_initial_model(re, im, window(), den, reference, 0));
    const vector3D after_initial = re;
    // The reference now equals the window model, so each window cell's change is zero and stays
    // zero whatever its weight; only window cells are compared.
    QVERIFY(blend_uploaded_regularizer(re, im, window(), reg, reference));
    for (int k = 0; k < NZ; ++k)
        for (int jj = PY; jj < PY + NY; ++jj)
            for (int ii = PX; ii < PX + NX; ++ii)
                QCOMPARE(re[k][jj][ii], after_initial[k][jj][ii]);
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::densityLimits_data()
{
    // A limit at or beyond plus or minus open_limit marks that side as unbounded.
    const double open = inversion_record::open_limit;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    QTest::newRow("below the lower limit") << 0.1 << 0.3 << 0.05f << 0.1f;
    QTest::newRow("inside") << 0.1 << 0.3 << 0.2f << 0.2f;
    QTest::newRow("on the upper limit") << 0.1 << 0.3 << 0.3f << 0.3f;
    QTest::newRow("above the upper limit") << 0.1 << 0.3 << 0.5f << 0.3f;
    // The limit is applied as a float, so the result is the float nearest 0.1, not that value in
    // double.
    QTest::newRow("limits rounded to float") << 0.1 << 0.3 << -1.0f << static_cast<float>(0.1);
    // An open side is no bound at all, not a clamp at its stand-in value.
    QTest::newRow("open lower, far below") << -open << 0.3 << -5e6f << -5e6f;
    // An open lower side still leaves the upper limit in force.
    QTest::newRow("open lower, above the upper") << -open << 0.3 << 2.0f << 0.3f;
    QTest::newRow("open upper, far above") << 0.1 << open << 5e6f << 5e6f;
    QTest::newRow("open upper, below the lower") << 0.1 << open << -2.0f << 0.1f;
    QTest::newRow("both open") << -open << open << -7e7f << -7e7f;
    // Values past twice open_limit are also open, not clamped.
    QTest::newRow("beyond the open values") << -2 * open << 2 * open << 3e6f << 3e6f;
    // A limit that is not a number bounds nothing on its side.
    QTest::newRow("lower not a number") << nan << 0.3 << -9.0f << -9.0f;
    QTest::newRow("upper not a number") << 0.1 << nan << 9.0f << 9.0f;
    QTest::newRow("zero limits") << 0.0 << 0.0 << -0.5f << 0.0f;
    // A value below both limits ends at the lower one, 0.5, and is not then pulled down to the
    // upper one, 0.1.
    QTest::newRow("lower above upper: lower first") << 0.5 << 0.1 << 0.0f << 0.5f;
}

void TestInversionConstraints::densityLimits()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(float, value);
    QFETCH(float, expected);
    // Every padded cell holds the value, since the limits take no window and act on the whole
    // grid.
    vector3D re(NZ, vector2D(MY, std::vector<float>(MX, value)));
    QVERIFY(apply_density_limits(re, lower, upper));
    QCOMPARE(re, vector3D(NZ, vector2D(MY, std::vector<float>(MX, expected))));
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::signConstraint_data()
{
    // Type 0 is sign-direction and type 1 keeps the sign; source picks where the signs come from,
    // as in build_sign_mask.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("source");
    // The model holds -0.3, 0.1 and 0.9 around the initial values; the
    // initial model {{0.5, 0}, {-0.5, 0.2}} on every level, the regularizer
    // {{-1, 0}, {2, 3}}.
    QTest::newRow("sign-direction, density grid") << 0 << 0;
    QTest::newRow("sign-direction, regularizer") << 0 << 1;
    QTest::newRow("keep sign, density grid") << 1 << 0;
    QTest::newRow("keep sign, regularizer") << 1 << 1;
    // An unsupported type must return false and leave the model as it was.
    QTest::newRow("unknown type") << 2 << 0;
}

void TestInversionConstraints::signConstraint()
{
    QFETCH(int, type);
    QFETCH(int, source);
    // Every level repeats the same nodes. The mask from the density grid is 1001 and from the
    // regularizer 0011.
    const vector3D den(NZ, vector2D{{0.5f, 0.0f}, {-0.5f, 0.2f}});
    const vector3D reg(NZ, vector2D{{-1.0f, 0.0f}, {2.0f, 3.0f}});
    std::vector<unsigned char> mask;
    QVERIFY(build_sign_mask(source, den, reg, mask));
    const float values[] = {-0.3f, 0.1f, 0.9f};
    for (float v : values) {
        vector3D re(NZ, vector2D(MY, std::vector<float>(MX, v)));
        vector3D im = imaginary();
        // Only types 0 and 1 are applied and return true.
        QCOMPARE(apply_sign_constraint(re, window(), den, mask, type), type == 0 || type == 1);
        for (int k = 0; k < NZ; ++k)
            for (int jj = 0; jj < MY; ++jj)
                for (int ii = 0; ii < MX; ++ii) {
                    const int r = node_row(jj), s = node_column(ii);
                    const bool positive = (source == 0 ? den : reg)[k][r][s] > 0;
                    const float d = den[k][r][s];
                    float expected = v;
                    // Sign-direction bounds by the initial value: a positive node keeps at least
                    // d, so v = 0.1 at d = 0.5 becomes 0.5, and any other node keeps at most d.
                    // The sign may come from the regularizer, but the bound is always the initial
                    // value.
                    if (type == 0)
                        expected = positive ? std::max(v, d) : std::min(v, d);
                    else if (type == 1 && positive)
                        expected = std::max(v, 0.0f);
                    else if (type == 1)
                        expected = std::min(v, 0.0f);
                    QCOMPARE(re[k][jj][ii], expected);
                    // The properties the user relies on.
                    if (type == 0 && source == 0 && d > 0)
                        QVERIFY(re[k][jj][ii] >= d);
                    if (type == 0 && source == 0 && d <= 0)
                        QVERIFY(re[k][jj][ii] <= d);
                    if (type == 1 && source == 1 && !positive)
                        QVERIFY(re[k][jj][ii] <= 0);
                }
        // This constraint takes no imaginary part, so the 7s must remain.
        QCOMPARE(im, imaginary()); // not touched
    }
}

// ---------------------------------------------------------------------------

void TestInversionConstraints::lateralMeans_data()
{
    // Layers gives each level's layer at each node, in the same index order as the fixedLayers
    // strings; F marks a level in a fixed layer, which must keep the initial value.
    QTest::addColumn<QVector<double>>("horizons");
    QTest::addColumn<QVector<int>>("fixed");
    QTest::addColumn<double>("z0");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<QString>("layers"); // node-wise layer per level, per node
    // With one horizon all three levels at a node share layer 0, so each node gets the mean of its
    // whole column of levels.
    QTest::newRow("one horizon: vertical means") << QVector<double>{0, 0, 0, 0} << QVector<int>{0} << 0.0 << false
                                                 << "0000 0000 0000";
    QTest::newRow("no horizons") << QVector<double>{} << QVector<int>{} << 0.0 << false << "0000 0000 0000";
    // At z = 0 every node is in layer 0, and at 50 and 100 in layer 1; node (0, 0) thus keeps 1 on
    // level 0 and gets (2 + 3) / 2 = 2.5 on levels 1 and 2.
    QTest::newRow("two flat layers") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{0, 0} << 0.0
                                     << false << "0000 1111 1111";
    QTest::newRow("layer boundary varies by node") << QVector<double>{0, 0, 0, 0, 50, 100, 100, 150}
                                                   << QVector<int>{0, 0} << 0.0 << false << "0000 1000 1110";
    // Level 0 is in the fixed layer 0 and keeps the initial model, while levels 1 and 2 are
    // averaged within layer 1.
    QTest::newRow("upper layer fixed") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50} << QVector<int>{1, 0} << 0.0
                                       << false << "FFFF 1111 1111";
    // The top level lies on horizon 0 at 0.7: it is averaged with layer 0,
    // not with the deepest layer.
    QTest::newRow("level on horizon 0 at 0.7") << QVector<double>{0.7, 0.7, 0.7, 0.7, 100, 100, 100, 100}
                                               << QVector<int>{0, 0} << 0.7 << false << "0000 0000 1111";
    // Node (1, 1) is negative on every level, so with positive on, its means fall below 0 and its
    // cells take the initial model.
    QTest::newRow("positive: negative means give way") << QVector<double>{0, 0, 0, 0, 50, 50, 50, 50}
                                                       << QVector<int>{0, 0} << 0.0 << true << "0000 1111 1111";
}

void TestInversionConstraints::lateralMeans()
{
    QFETCH(QVector<double>, horizons);
    QFETCH(QVector<int>, fixed);
    QFETCH(double, z0);
    QFETCH(bool, positive);
    QFETCH(QString, layers);
    std::vector<field2D> h;
    // As in fixedLayers, only whole groups of four depths form horizons.
    for (int i = 0; i + 3 < horizons.size(); i += 4)
        h.push_back(nodes4(horizons[i], horizons[i + 1], horizons[i + 2], horizons[i + 3]));
    const std::vector<bool> flags(fixed.begin(), fixed.end());
    const vector3D den = initial_model();
    // Window values: level k at node (r, s) is (k + 1) * sign, where node
    // (1, 1) is negative on every level, so its means are negative.
    vector3D before = padded_model();
    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii) {
                const int r = node_row(jj), s = node_column(ii);
                const float sign = (r == 1 && s == 1) ? -1.0f : 1.0f;
                // Window cells get sign * (k + 1) * (1 + r + 10 s), for example node (0, 1) on
                // level 2 is 3 * 11 = 33. Padding gets 1000, so a padding value leaking into a
                // mean would be visible.
                before[k][jj][ii] = in_window(jj, ii) ? sign * (k + 1) * (1 + r + 10 * s) : 1000.0f;
            }
    vector3D re = before, im = imaginary();
    QVERIFY(apply_lateral_means(re, im, window(), den, HorizonStack(h), flags, z0, 50.0, positive));

    const QString code = QString(layers).remove(' ');
    auto layer_of = [&](int k, int r, int s) {
        const QChar c = code[k * 4 + r * 2 + s];
        // F groups with layer 0; in the row that uses it, no other level at that node is in layer
        // 0.
        return c == 'F' ? 0 : c.digitValue();
    };
    for (int k = 0; k < NZ; ++k)
        for (int jj = 0; jj < MY; ++jj)
            for (int ii = 0; ii < MX; ++ii) {
                const int r = node_row(jj), s = node_column(ii);
                const int l = layer_of(k, r, s);
                // The independent mean over the levels of this layer at this node.
                double sum = 0;
                int n = 0;
                for (int q = 0; q < NZ; ++q)
                    if (layer_of(q, r, s) == l) {
                        // Sums only window values at this node, so padding cells are expected to
                        // take their edge node's mean.
                        sum += before[q][PY + r][PX + s];
                        ++n;
                    }
                const double mean = sum / n;
                const bool fixed_here = code[k * 4 + r * 2 + s] == 'F';
                // The mean is taken in double and rounded to float once, and the comparison below
                // is exact, so the constraint's result must round the same way.
                const float expected = (fixed_here || (positive && mean < 0)) ? den[k][r][s]
                                                                              : static_cast<float>(mean);
                QVERIFY2(re[k][jj][ii] == expected, qPrintable(QString("k %1 row %2 col %3: %4 vs %5")
                                                                   .arg(k).arg(jj).arg(ii).arg(re[k][jj][ii])
                                                                   .arg(expected)));
            }
    QVERIFY(imaginary_is_zero(im));
}

void TestInversionConstraints::lateralMeansDoNotDependOnTheThreads_data()
{
    QTest::addColumn<int>("threads");
    // Thread counts both above and below the 11 rows and 13 columns, and ones that do not divide
    // them evenly.
    for (int t : {2, 3, 4, 8, 16})
        QTest::newRow(qPrintable(QString("%1 threads").arg(t))) << t;
}

// A seeded model of 7 levels of 11 x 13 nodes in a 16 x 16 padded grid,
// three layers between undulating horizons, the middle one fixed: the means
// on any number of workers are those of one, to the bit, and so are those
// of a run's second call, which reuses the node-wise layers.
void TestInversionConstraints::lateralMeansDoNotDependOnTheThreads()
{
    QFETCH(int, threads);
    // Window rows 2 to 12 and columns 1 to 13 both fit inside the 16 x 16 padded grid.
    constexpr int nz = 7, ny = 11, nx = 13, M = 16, py = 2, px = 1;
    ModelWindow w;
    w.nx = nx;
    w.ny = ny;
    w.px = px;
    w.py = py;
    // A fixed seed makes every run see the same model; values in -0.3 to 0.4 include negative
    // means, so the positive fallback is exercised.
    std::mt19937 gen(77);
    std::uniform_real_distribution<float> u(-0.3f, 0.4f);
    vector3D re(nz, vector2D(M, std::vector<float>(M))), den(nz, vector2D(ny, std::vector<float>(nx)));
    for (auto& l : re)
        for (auto& r : l)
            for (float& v : r)
                v = u(gen);
    for (auto& l : den)
        for (auto& r : l)
            for (float& v : r)
                v = u(gen);
    // Horizon 0 is flat at 0, horizon 1 swings between about 60 and 180, and horizon 2 between
    // about 200 and 280. The seven levels at 0 to 300 therefore change layer at different nodes.
    field2D h0(ny, std::vector<double>(nx, 0.0)), h1 = h0, h2 = h0;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            h1[r][c] = 120 + 60 * std::sin(0.7 * c) * std::cos(0.4 * r);
            h2[r][c] = 240 + 40 * std::sin(0.5 * r);
        }
    const HorizonStack horizons{h0, h1, h2};
    const std::vector<bool> fixed{false, true, false};
    const vector3D im(nz, vector2D(M, std::vector<float>(M, 7.0f)));
    for (const bool positive : {false, true}) {
        vector3D one = re, one_im = im, many = re, many_im = im;
        // Each run gets its own work state; many_work is kept for the third call, which reuses it.
        LateralMeansWork one_work, many_work;
        // The empty argument is the level hook, and the last argument is the number of workers.
        QVERIFY(apply_lateral_means(one, one_im, w, den, horizons, fixed, 0, 50, positive, one_work, {}, 1));
        QVERIFY(apply_lateral_means(many, many_im, w, den, horizons, fixed, 0, 50, positive, many_work, {}, threads));
        // Makes sure the pass changed something, so the equality below is not trivially met.
        QVERIFY(one != re);
        // QCOMPARE on float vectors checks every cell exactly, not within a tolerance.
        QCOMPARE(many, one);
        QVERIFY(imaginary_is_zero(many_im));
        vector3D again = re, again_im = im;
        // Reuses the state left by the previous multi-worker call, and must still give the
        // single-worker result.
        QVERIFY(apply_lateral_means(again, again_im, w, den, horizons, fixed, 0, 50, positive, many_work, {}, threads));
        QCOMPARE(again, one);
    }
}

// Every constraint lets the window process events once per level.
void TestInversionConstraints::levelHookRunsPerLevel()
{
    // Only the number of hook calls is checked; each constraint runs on the model left by the
    // previous one.
    const vector3D den = initial_model();
    const std::vector<field2D> h{flat(0), flat(50)};
    int calls = 0;
    const LevelHook hook = [&] { ++calls; };
    vector3D re = padded_model(), im = imaginary();
    vector3D reference = den;
    std::vector<unsigned char> mask;
    // Signs come from the density grid, so an empty regularizer is accepted.
    QVERIFY(build_sign_mask(0, den, {}, mask));
    QVERIFY(restore_fixed_layers(re, im, window(), den, HorizonStack(h), {true, false}, 0, 50, hook));
    // Each constraint adds exactly NZ calls, one per level, so the count is checked after every
    // call.
    QCOMPARE(calls, NZ);
    QVERIFY(apply_positive_density(re, im, window(), den, true, hook));
    QCOMPARE(calls, 2 * NZ);
    QVERIFY(blend_initial_model(re, im, window(), den, reference, 0, hook));
    QCOMPARE(calls, 3 * NZ);
    QVERIFY(apply_sign_constraint(re, window(), den, mask, 1, hook));
    QCOMPARE(calls, 4 * NZ);
    QVERIFY(apply_lateral_means(re, im, window(), den, HorizonStack(h), {false, false}, 0, 50, false, hook));
    QCOMPARE(calls, 6 * NZ); // the sums and the fill each pass every level
}

// Generates a main that runs the test class without creating a Qt application object.
QTEST_APPLESS_MAIN(TestInversionConstraints)
#include "tst_inversion_constraints.moc"
