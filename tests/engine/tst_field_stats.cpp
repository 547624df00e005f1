// Misfit, layer statistics, horizon gradient, layer at a depth and the two
// spectral products of the per-level spectra.
#include "engine/field_stats.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

namespace {

// Builds an ny-row by nx-column field with every node set to v; the tests use it for horizons at
// one fixed depth and for filler fields whose values do not matter.
field2D constant(std::size_t ny, std::size_t nx, double v)
{
    return field2D(ny, std::vector<double>(nx, v));
}

// Fills a cube indexed [level][row][column] with uniform values in [-1, 1) from a Mersenne Twister
// seeded with seed, so a given seed yields the same cube on every run and the expected values can
// be recomputed.
vector3D random_cube(int nz, int ny, int nx, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    vector3D c(nz, vector2D(ny, std::vector<float>(nx)));
    for (auto& l : c)
        for (auto& r : l)
            for (float& v : r)
                v = u(gen);
    return c;
}

// Takes level 0 of a one-level cube, so random_grid(ny, nx, s) holds the same numbers as
// random_cube(1, ny, nx, s)[0].
vector2D random_grid(int ny, int nx, unsigned seed) { return random_cube(1, ny, nx, seed)[0]; }

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name without the suffix reads with QFETCH.
class TestFieldStats : public QObject
{
    Q_OBJECT

private slots:
    void misfitOfComparableFields();
    void misfitLeavesBlankNodesOut();
    void misfitRefusals_data();
    void misfitRefusals();
    void misfitTexts();
    void layerStatsTable_data();
    void layerStatsTable();
    void layerStatsFallingValues();
    void horizonGradientPlanes_data();
    void horizonGradientPlanes();
    void horizonGradientNarrowHorizons_data();
    void horizonGradientNarrowHorizons();
    void layerAtDepth_data();
    void layerAtDepth();
    void productSumIsComplexProduct();
    void productSumRefusesMismatch();
    void gradientStepIsComplexProduct();
    void gradientStepZeroWeightAndMismatch();
};

// Blank nodes of the observed field hold no data: the misfit, its means and
// the observed range are those of the data nodes, as if the blank nodes
// were not there.
void TestFieldStats::misfitLeavesBlankNodesOut()
{
    const field2D obs{{0, 2, 3}, {4, 0, 13}};
    const field2D calc{{50, 1, 1}, {2, -70, 3}};
    const node_mask blanks{{1, 0, 0}, {0, 1, 0}};
    const FieldMisfit m = field_misfit(BlankedMap(obs, blanks), calc);
    QVERIFY(m.valid);
    // The same four data nodes as a field of their own.
    const FieldMisfit alone = field_misfit(BlankedMap(field2D{{2, 3, 4, 13}}, kNoBlankNodes), field2D{{1, 1, 2, 3}});
    QVERIFY(std::fabs(m.rms - alone.rms) < 1e-12);
    QVERIFY(std::fabs(m.percent - alone.percent) < 1e-12);
    QVERIFY(std::fabs(field_misfit(BlankedMap(obs, kNoBlankNodes), calc).rms - m.rms) > 1);
    // An empty mask marks nothing; a field of blank nodes only has no misfit.
    QCOMPARE(field_misfit(BlankedMap(obs, node_mask()), calc).rms, field_misfit(BlankedMap(obs, kNoBlankNodes), calc).rms);
    QVERIFY(!field_misfit(BlankedMap(obs, node_mask(2, std::vector<unsigned char>(3, 1))), calc).valid);
}

void TestFieldStats::misfitOfComparableFields()
{
    // Identical up to a constant: both means removed, misfit 0.
    field2D obs{{1, 2, 3}, {4, 5, 13}};
    // calc is obs shifted by 7.5 everywhere; removing each field's own mean cancels the shift, so
    // the expected rms is 0 and the text shows 0.000 and 0.0 %.
    field2D calc = obs;
    for (auto& r : calc)
        for (double& v : r)
            v += 7.5;
    FieldMisfit m = field_misfit(BlankedMap(obs, kNoBlankNodes), calc);
    QVERIFY(m.valid);
    QVERIFY(std::fabs(m.rms) < 1e-12);
    QCOMPARE(misfit_text(m, Language::English), QStringLiteral("0.000 mGal;  0.0 % (rms of observed − calculated, means removed)"));

    // Brute force: rms of the mean-free difference, percent of the observed range.
    calc = {{0, 1, 1}, {2, 0, 3}};
    double mo = 28.0 / 6, mc = 7.0 / 6, s = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const double d = (calc[i][j] - mc) - (obs[i][j] - mo);
            s += d * d;
        }
    m = field_misfit(BlankedMap(obs, kNoBlankNodes), calc);
    QVERIFY(m.valid);
    // QCOMPARE on doubles compares fuzzily, so this value only has to match up to rounding in the
    // order of the summation.
    QCOMPARE(m.rms, std::sqrt(s / 6));
    QCOMPARE(m.percent, std::sqrt(s / 6) * 100 / 12);
}

void TestFieldStats::misfitRefusals_data()
{
    // kind selects which shape fault misfitRefusals applies to the two otherwise valid 3 by 4
    // fields.
    QTest::addColumn<int>("kind");
    QTest::newRow("empty observed") << 0;
    QTest::newRow("row counts differ") << 1;
    QTest::newRow("first rows differ") << 2;
    QTest::newRow("ragged calculated") << 3;
    QTest::newRow("ragged observed") << 4;
    QTest::newRow("empty calculated") << 5;
}

void TestFieldStats::misfitRefusals()
{
    QFETCH(int, kind);
    field2D obs = constant(3, 4, 1), calc = constant(3, 4, 2);
    // Cases: 0 and 5 empty a field, 1 drops a calculated row, 2 lengthens the first calculated row
    // to 5, 3 and 4 shorten the last calculated or the middle observed row; each must give an
    // invalid result with rms 0.
    switch (kind) {
    case 0: obs.clear(); break;
    case 1: calc.pop_back(); break;
    case 2: calc[0].push_back(1); break;
    case 3: calc[2].pop_back(); break;
    case 4: obs[1].pop_back(); break;
    case 5: calc.clear(); break;
    }
    const FieldMisfit m = field_misfit(BlankedMap(obs, kNoBlankNodes), calc);
    QVERIFY(!m.valid);
    QCOMPARE(m.rms, 0.0);
}

void TestFieldStats::misfitTexts()
{
    // The result is filled in by hand, so only the formatting is tested: 0.5321 prints as 0.532,
    // and 0.5321 * 100 / 13 ≈ 4.093 prints as 4.1.
    FieldMisfit m;
    m.valid = true;
    m.rms = 0.5321;
    m.percent = 0.5321 * 100 / 13;
    // Each misfit says what it is.
    QCOMPARE(misfit_text(m, Language::English), QStringLiteral("0.532 mGal;  4.1 % (rms of observed − calculated, means removed)"));
    QCOMPARE(misfit_text(m, Language::Russian), QStringLiteral("0.532 мГал;  4.1 % (СКО наблюдённого − рассчитанного, средние вычтены)"));
    QCOMPARE(misfit_kind_text(MisfitKind::Raw, Language::English), QStringLiteral("rms of observed − calculated, raw"));
    QCOMPARE(misfit_kind_text(MisfitKind::Raw, Language::Russian),
             QStringLiteral("СКО наблюдённого − рассчитанного, без вычета средних"));
    // A constant observed field has no range: the share is not finite, the rms still is.
    const FieldMisfit flat = field_misfit(BlankedMap(constant(2, 2, 3), kNoBlankNodes), field2D{{0, 1}, {0, 1}});
    QVERIFY(flat.valid);
    QCOMPARE(flat.rms, 0.5);
    QVERIFY(!std::isfinite(flat.percent));
    QVERIFY(misfit_text(flat, Language::English).startsWith(QStringLiteral("0.500 mGal;  ")));
}

void TestFieldStats::layerStatsTable_data()
{
    // Grid: 5 levels at depths 0, 10, 20, 30, 40 on 2 x 2 nodes; cell value
    // = 100 * level + 10 * row + column. Horizons as given per case.
    QTest::addColumn<QVector<double>>("depths");  // one constant depth per horizon
    QTest::addColumn<int>("n");
    QTest::addColumn<QVector<double>>("expected");
    // Each expected record is {minimum, maximum, mean}. Here layer 1 runs from depth 10 down to 30
    // and holds levels 1 and 2 (cells 100..111 and 200..211): minimum 100, maximum 211, mean
    // (105.5 + 205.5) / 2 = 155.5; the level at 30 goes to the layer below.
    QTest::newRow("middle layer 10..30") << QVector<double>{0, 10, 30} << 1
                                         << QVector<double>{100, 211, 155.5};
    QTest::newRow("level on a horizon belongs below")
        << QVector<double>{0, 20} << 0 << QVector<double>{0, 111, 55.5};
    QTest::newRow("last layer reaches down") << QVector<double>{0, 30} << 1
                                             << QVector<double>{300, 411, 355.5};
    // Equal horizons leave layer 1 with no level, and an index outside 0..count−1 or a layer
    // beyond or above the grid's depths gives the all-zero record too.
    QTest::newRow("coinciding horizons") << QVector<double>{0, 20, 20} << 1
                                         << QVector<double>{0, 0, 0};
    QTest::newRow("index -1") << QVector<double>{0, 20} << -1 << QVector<double>{0, 0, 0};
    QTest::newRow("index = horizon count") << QVector<double>{0, 20} << 2
                                           << QVector<double>{0, 0, 0};
    QTest::newRow("below the grid") << QVector<double>{0, 500} << 1 << QVector<double>{0, 0, 0};
    QTest::newRow("above the grid") << QVector<double>{-500, -400} << 0
                                    << QVector<double>{0, 0, 0};
}

void TestFieldStats::layerStatsTable()
{
    QFETCH(QVector<double>, depths);
    QFETCH(int, n);
    QFETCH(QVector<double>, expected);
    // Cell value 100 * level + 10 * row + column lets the expected minimum, maximum and mean be
    // read off by hand.
    vector3D grid(5, vector2D(2, std::vector<float>(2)));
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                grid[k][i][j] = 100 * k + 10 * i + j;
    const std::vector<double> z{0, 10, 20, 30, 40};
    std::vector<field2D> horizons;
    for (double d : depths)
        horizons.push_back(constant(2, 2, d));
    const std::vector<double> s = layer_stats(grid, z, HorizonStack(horizons), n);
    QCOMPARE(s, std::vector<double>(expected.begin(), expected.end()));
}

void TestFieldStats::layerStatsFallingValues()
{
    // Values fall from the first cell to the last: the maximum is the first one.
    vector3D grid(3, vector2D(2, std::vector<float>(3)));
    // The 18 cells take 10, 9, …, −7 in level, row, column order; the single horizon at 0 puts all
    // three levels in layer 0, so the minimum is −7, the maximum 10 and the mean (10 − 7) / 2 =
    // 1.5.
    float v = 10;
    for (auto& l : grid)
        for (auto& r : l)
            for (float& c : r)
                c = v--;
    const std::vector<double> z{0, 5, 10};
    std::vector<field2D> horizons{constant(2, 3, 0)};
    std::vector<double> s = layer_stats(grid, z, HorizonStack(horizons), 0);
    QCOMPARE(s[0], -7.0);
    QCOMPARE(s[1], 10.0);
    QCOMPARE(s[2], 1.5);

    // Horizons that do not have the grid's rows and columns give the empty record,
    // never an out-of-range read.
    std::vector<field2D> small{constant(1, 3, 0)};
    QCOMPARE(layer_stats(grid, z, HorizonStack(small), 0), (std::vector<double>{0, 0, 0}));
    std::vector<field2D> narrow{constant(2, 2, 0)};
    QCOMPARE(layer_stats(grid, z, HorizonStack(narrow), 0), (std::vector<double>{0, 0, 0}));
    std::vector<field2D> ragged{constant(2, 3, 0)};
    ragged[0][1].pop_back();
    QCOMPARE(layer_stats(grid, z, HorizonStack(ragged), 0), (std::vector<double>{0, 0, 0}));
    // Fewer depths than levels: nothing read past the depth vector.
    QCOMPARE(layer_stats(grid, {0, 5}, HorizonStack(horizons), 0), (std::vector<double>{0, 0, 0}));
    // A single level: every level is scanned.
    vector3D one(1, grid[0]);
    s = layer_stats(one, {0}, HorizonStack(horizons), 0);
    QCOMPARE(s[1], 10.0);
}

void TestFieldStats::horizonGradientPlanes_data()
{
    // ax and ay are the depth slopes along x and y; the expected value is their magnitude, e.g.
    // sqrt(0.3² + 0.4²) = 0.5.
    QTest::addColumn<double>("ax");  // depth slope along x (m per m)
    QTest::addColumn<double>("ay");
    QTest::addColumn<double>("expected");
    QTest::newRow("constant depth") << 0.0 << 0.0 << 0.0;
    QTest::newRow("10 m per 100 m along x") << 0.1 << 0.0 << 0.1;
    QTest::newRow("tilted both ways") << 0.3 << -0.4 << 0.5;
}

void TestFieldStats::horizonGradientPlanes()
{
    QFETCH(double, ax);
    QFETCH(double, ay);
    QFETCH(double, expected);
    const int ny = 4, nx = 5;
    const double dx = 100, dy = 50;
    field2D h(ny, std::vector<double>(nx));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j)
            h[i][j] = 500 + ax * j * dx + ay * i * dy;
    // The output starts as a 1 by 1 field of 123 to show that horizon_gradient resizes it to the
    // horizon's ny by nx and overwrites every node.
    field2D g{{123}};
    horizon_gradient(h, dx, dy, g);
    QCOMPARE(int(g.size()), ny);
    for (const auto& r : g) {
        QCOMPARE(int(r.size()), nx);
        for (double v : r)
            QVERIFY(std::fabs(v - expected) < 1e-12);
    }
}

void TestFieldStats::horizonGradientNarrowHorizons_data()
{
    // Horizons with fewer than three rows or columns must give an all-zero gradient of the
    // horizon's own shape, although 10 * j² + i is not flat; the empty horizon gives an empty
    // output.
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nx");
    QTest::newRow("single row") << 1 << 6;
    QTest::newRow("single column") << 6 << 1;
    QTest::newRow("two rows") << 2 << 6;
    QTest::newRow("two columns") << 6 << 2;
    QTest::newRow("empty") << 0 << 0;
}

void TestFieldStats::horizonGradientNarrowHorizons()
{
    QFETCH(int, ny);
    QFETCH(int, nx);
    field2D h(ny, std::vector<double>(nx));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j)
            h[i][j] = 10.0 * j * j + i;
    field2D g{{1, 2}};
    horizon_gradient(h, 10, 10, g);
    QCOMPARE(g, field2D(ny, std::vector<double>(nx, 0.0)));
    // Zero spacings (a degenerate extent) give zeros, not infinities.
    field2D wide = constant(4, 4, 1);
    // The bump at (1, 2) would give a nonzero gradient with proper spacings; a zero x spacing must
    // still give zeros everywhere.
    wide[1][2] = 5;
    horizon_gradient(wide, 0, 10, g);
    QCOMPARE(g, constant(4, 4, 0));
}

void TestFieldStats::layerAtDepth_data()
{
    // i is the row, j the column, z the depth and expected the layer index; −1 means the node lies
    // outside the horizons.
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("j");
    QTest::addColumn<double>("z");
    QTest::addColumn<int>("expected");
    // Horizons at 0, 100, 250 (node (1, 1) of the middle one at 150).
    QTest::newRow("inside layer 0") << 0 << 0 << 50.0 << 0;
    QTest::newRow("exactly on horizon 1") << 0 << 0 << 100.0 << 1;
    QTest::newRow("exactly on horizon 0") << 0 << 0 << 0.0 << 0;
    // At node (1, 1) horizon 1 lies at 150, so depth 120 is still in layer 0, while at 100 node
    // (0, 0) already belongs to layer 1.
    QTest::newRow("node-dependent horizon") << 1 << 1 << 120.0 << 0;
    QTest::newRow("above horizon 0: last layer") << 0 << 1 << -10.0 << 2;
    QTest::newRow("below the last horizon") << 0 << 0 << 300.0 << 2;
    QTest::newRow("row outside") << 2 << 0 << 50.0 << -1;
    QTest::newRow("negative column") << 0 << -1 << 50.0 << -1;
}

void TestFieldStats::layerAtDepth()
{
    QFETCH(int, i);
    QFETCH(int, j);
    QFETCH(double, z);
    std::vector<field2D> horizons{constant(2, 2, 0), constant(2, 2, 100), constant(2, 2, 250)};
    horizons[1][1][1] = 150;
    QTEST(layer_at_depth(HorizonStack(horizons), i, j, z), "expected");
    // An empty stack has no layer; with a single horizon, a depth above it still yields layer 0,
    // the last and only layer, as for −10 in the table.
    QCOMPARE(layer_at_depth({}, 0, 0, 1.0), -1);
    QCOMPARE(layer_at_depth({constant(2, 2, 0)}, 1, 1, -5.0), 0);
}

void TestFieldStats::productSumIsComplexProduct()
{
    // Each output node must equal the sum over levels of (er + i·ei)(dr + i·di); the tolerance of
    // 1e-5 allows for the float inputs.
    const int nz = 3, ny = 4, nx = 8;
    const vector3D er = random_cube(nz, ny, nx, 1), ei = random_cube(nz, ny, nx, 2);
    const vector3D dr = random_cube(nz, ny, nx, 3), di = random_cube(nz, ny, nx, 4);
    const vector2D shape(ny, std::vector<float>(nx, 9.0f));
    vector2D outr, outi;
    int calls = 0;
    // The callback's two int arguments are not checked here; it must run once per level and
    // returns true. The shape grid of 9s leaves the sums as they are.
    QVERIFY(spectral_product_sum(er, ei, dr, di, outr, outi, shape, [&](int, int) {
        ++calls;
        return true;
    }));
    QCOMPARE(calls, nz);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            std::complex<double> s;
            for (int k = 0; k < nz; ++k)
                s += std::complex<double>(er[k][y][x], ei[k][y][x])
                     * std::complex<double>(dr[k][y][x], di[k][y][x]);
            QVERIFY(std::fabs(outr[y][x] - s.real()) < 1e-5);
            QVERIFY(std::fabs(outi[y][x] - s.imag()) < 1e-5);
        }
    // All effect spectra zero: both outputs zero.
    const vector3D zero(nz, vector2D(ny, std::vector<float>(nx, 0.0f)));
    // Called without a callback; zero effect spectra must give exact zeros in both outputs.
    QVERIFY(spectral_product_sum(zero, zero, dr, di, outr, outi, shape));
    QCOMPARE(outr, vector2D(ny, std::vector<float>(nx, 0.0f)));
    QCOMPARE(outi, vector2D(ny, std::vector<float>(nx, 0.0f)));
}

void TestFieldStats::productSumRefusesMismatch()
{
    const vector3D a = random_cube(2, 3, 4, 1);
    const vector3D fewer = random_cube(1, 3, 4, 1);
    vector3D ragged = a;
    ragged[1][2].pop_back();
    const vector2D shape(3, std::vector<float>(4));
    // Refusals come from fewer levels, a shortened row, or a shape with 2 rows instead of 3;
    // outputs preset to 5 and 6 show that a refused call leaves them untouched.
    vector2D outr{{5}}, outi{{6}};
    QVERIFY(!spectral_product_sum(fewer, a, a, a, outr, outi, shape));
    QVERIFY(!spectral_product_sum(a, a, ragged, a, outr, outi, shape));
    QVERIFY(!spectral_product_sum(a, a, a, a, outr, outi, vector2D(2, std::vector<float>(4))));
    QCOMPARE(outr, (vector2D{{5}}));
    QCOMPARE(outi, (vector2D{{6}}));
}

void TestFieldStats::gradientStepIsComplexProduct()
{
    const int nz = 2, ny = 4, nx = 4;
    const vector3D er = random_cube(nz, ny, nx, 5), ei = random_cube(nz, ny, nx, 6);
    const vector3D dr0 = random_cube(nz, ny, nx, 7), di0 = random_cube(nz, ny, nx, 8);
    const vector2D rr = random_grid(ny, nx, 9), ri = random_grid(ny, nx, 10);
    const std::vector<double> alpha{0.5, -2.0};
    vector3D dr = dr0, di = di0;
    // For each level k the step must subtract alpha[k] · (er + i·ei)(rr + i·ri) from (dr, di) in
    // place; the weights 0.5 and −2.0 differ per level.
    QVERIFY(spectral_gradient_step(er, ei, dr, di, rr, ri, alpha));
    for (int k = 0; k < nz; ++k)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const std::complex<double> step = std::complex<double>(er[k][y][x], ei[k][y][x])
                                                  * std::complex<double>(rr[y][x], ri[y][x])
                                                  * alpha[k];
                QVERIFY(std::fabs(dr[k][y][x] - (dr0[k][y][x] - step.real())) < 1e-5);
                QVERIFY(std::fabs(di[k][y][x] - (di0[k][y][x] - step.imag())) < 1e-5);
            }
}

void TestFieldStats::gradientStepZeroWeightAndMismatch()
{
    const vector3D e = random_cube(2, 3, 4, 1);
    const vector2D r = random_grid(3, 4, 2);
    vector3D dr = random_cube(2, 3, 4, 3), di = random_cube(2, 3, 4, 4);
    const vector3D dr0 = dr, di0 = di;
    const vector3D e2 = random_cube(2, 3, 4, 11);
    // Weight 0 for level 0 must leave its rows bit for bit as they were, which memcmp checks on
    // one row of dr and one of di, while weight 1 must change level 1.
    QVERIFY(spectral_gradient_step(e, e2, dr, di, r, r, {0.0, 1.0}));
    QVERIFY(std::memcmp(dr[0][1].data(), dr0[0][1].data(), 4 * sizeof(float)) == 0);
    QVERIFY(std::memcmp(di[0][2].data(), di0[0][2].data(), 4 * sizeof(float)) == 0);
    QVERIFY(dr[1] != dr0[1]);
    QVERIFY(di[1] != di0[1]);
    dr = dr0;
    di = di0;
    QVERIFY(!spectral_gradient_step(e, e, dr, di, r, r, {1.0}));  // one weight for two levels
    QVERIFY(!spectral_gradient_step(e, e, dr, di, vector2D(2, std::vector<float>(4)), r, {1.0, 1.0}));
    QVERIFY(!spectral_gradient_step(random_cube(1, 3, 4, 1), e, dr, di, r, r, {1.0, 1.0}));
    QVERIFY(dr == dr0 && di == di0);
}

// Runs the tests without creating an application object; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestFieldStats)
#include "tst_field_stats.moc"
