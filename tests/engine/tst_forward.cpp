// Spectral forward calculation: geometry and padding, exactness of the
// spectral sum against a brute-force circular sum, physics against a direct
// sum of prisms, agreement of the stored, reused and storage-off forms for
// any thread count, the effects key, stops, and the single-threaded form.
#include "engine/fft.h"
#include "engine/effects_checks.h"
#include "engine/forward.h"
#include "float_node_operator.h"
#include "engine/pillar_forward.h"
#include "engine/prism.h"
#include "grid_compare_support.h"
#include "test_nodes.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Fills an nz by ny by nx cube, indexed [level][row][column], with densities drawn uniformly from
// 1.5 to 3.0. The generator is seeded by the caller, so the same seed always gives the same cube
// and every test that uses it is repeatable.
vector3D random_cube(int nz, int ny, int nx, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(1.5f, 3.0f);
    vector3D c(nz, vector2D(ny, std::vector<float>(nx)));
    for (auto& l : c)
        for (auto& r : l)
            for (float& v : r)
                v = u(gen);
    return c;
}

// Holds one test model: the density cube, the node coordinates on each axis, the calculation
// height zc (default -10) and the expansion factor p (default 0). Tests build one directly or
// through random_model and then change single members to reach a case.
struct Model
{
    vector3D den;
    std::vector<double> x, y, z;
    double zc = -10;
    double p = 0;

    // Derives the padded geometry again on each call. qFatal aborts the whole test run rather than
    // failing one row, so only models that must be valid call this; refusals are tested by calling
    // forward_geometry directly.
    ForwardGeometry geometry() const
    {
        ForwardGeometry g;
        const ForwardStatus st = forward_geometry(den, x, y, z, zc, p, g);
        if (st != ForwardStatus::Completed)
            qFatal("geometry refused");
        return g;
    }
};

// Takes its sizes in x, y, z order but calls random_cube in z, y, x order. The padding test checks
// that nodes(n, first, step) starts at its second argument and steps by its third, so x runs from
// 1000 in 100 m steps, y from 2000 in 50 m steps and z from 0 in 40 m steps.
Model random_model(int nx, int ny, int nz, double p, unsigned seed = 7)
{
    Model m;
    m.den = random_cube(nz, ny, nx, seed);
    m.x = nodes(nx, 1000, 100);
    m.y = nodes(ny, 2000, 50);
    m.z = nodes(nz, 0, 40);
    m.p = p;
    return m;
}

double max_abs(const field2D& f)
{
    // Starts from 0, so an empty field gives 0.
    double m = 0;
    for (const auto& r : f)
        for (double v : r)
            m = std::max(m, std::fabs(v));
    return m;
}

// Largest |a - b| relative to the largest |b|.
double rel_diff(const field2D& a, const field2D& b)
{
    // A shape mismatch returns 1e300, so every tolerance check fails instead of indexing out of
    // range. When b is all zero the absolute difference is returned. Example: a = {{1, 2}} and b =
    // {{1, 4}} give d = 2 and scale = 4, so the result is 0.5.
    if (a.size() != b.size())
        return 1e300;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return 1e300;
        for (size_t j = 0; j < a[i].size(); ++j)
            d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    }
    const double scale = max_abs(b);
    return scale > 0 ? d / scale : d;
}

bool all_zero(const field2D& f)
{
    // An empty field counts as all zero.
    for (const auto& r : f)
        for (double v : r)
            if (v != 0.0)
                return false;
    return true;
}

// Runs the storage-off form with a default progress, which never stops. Any status other than
// Completed aborts the test run, so callers can compare the returned field directly.
field2D run_off(const Model& m, int threads)
{
    field2D r;
    if (forward_without_store(m.den, m.geometry(), r, threads) != ForwardStatus::Completed)
        qFatal("storage-off run failed");
    return r;
}

// Runs the stored form against the caller's operator, so successive calls can build it and then
// reuse it. If reused is given, the call writes into it whether the operator was reused.
field2D run_stored(const Model& m, EffectsOperator& eff, int threads, bool* reused = nullptr)
{
    field2D r;
    if (forward_stored(m.den, m.geometry(), eff, r, threads, ForwardProgress(), reused)
        != ForwardStatus::Completed)
        qFatal("stored run failed");
    return r;
}

// Field of the model by direct summation of prism kernels, one per cell.
field2D direct_sum(const Model& m)
{
    // Sizes come from the first level and the first row. Spacings come from the first two nodes,
    // so every prism is dz thick from its own depth. With z = {0, 40, 95, 130}, dz is 40 and the
    // prisms start at 0, 40, 95 and 130. Each cell is centred on its x and y node and reaches half
    // a spacing either side.
    const int nz = int(m.den.size()), ny = int(m.den[0].size()), nx = int(m.den[0][0].size());
    const double dx = m.x[1] - m.x[0], dy = m.y[1] - m.y[0], dz = m.z[1] - m.z[0];
    field2D sum(ny, std::vector<double>(nx, 0.0)), one(ny, std::vector<double>(nx, 0.0));
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j) {
                const double rho = m.den[k][i][j];
                // A zero cell adds nothing, and skipping it saves a kernel pass over the whole
                // node grid. The isolated-block tests rely on this, since most of their cells are
                // zero.
                if (rho == 0)
                    continue;
                // The kernel writes one prism's field into one at every node; it is then added
                // into sum. The cost is nz·ny·nx kernel calls, each over ny·nx nodes, which is why
                // only small grids are summed this way.
                prism_gravity_kernel(m.x, m.y, m.zc - 1e-6, {m.x[j] - dx / 2, m.x[j] + dx / 2},
                                     {m.y[i] - dy / 2, m.y[i] + dy / 2}, {m.z[k], m.z[k] + dz}, rho,
                                     one);
                for (int a = 0; a < ny; ++a)
                    for (int b = 0; b < nx; ++b)
                        sum[a][b] += one[a][b];
            }
    return sum;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and QFETCH and QTEST read those rows.
class TestForward : public QObject
{
    Q_OBJECT

private slots:
    void geometrySizesAndPads_data();
    void geometrySizesAndPads();
    void geometryRefusals_data();
    void geometryRefusals();
    void paddingRepeatsEdgeCells();
    void spectralSumEqualsCircularSum_data();
    void spectralSumEqualsCircularSum();
    void isolatedBlockMatchesDirectSum_data();
    void isolatedBlockMatchesDirectSum();
    void irregularDepthsMatchDirectSum();
    void uniformGridGivesUniformField();
    void formsAgreeForAnyThreadCount_data();
    void formsAgreeForAnyThreadCount();
    void geometryChangeRebuildsEffects_data();
    void geometryChangeRebuildsEffects();
    void effectsWithoutKeyNeverFit();
    void buildEffectsMatchesFullTransform();
    void effectsCheckedWhole_data();
    void effectsCheckedWhole();
    void gappedLevelsNotCheckable();
    void stopsLeaveZeros();
    void fastFormConstantLevelsUseSlab();
    void fastFormMatchesStorageOff();
    void fastFormRefusesBadShapes();
    void pillarsOfFlatLayersGiveSlabs_data();
    void pillarsOfFlatLayersGiveSlabs();
    void pillarsFollowHorizonShape();
    void pillarsRefuseMismatchedInputs();
};

void TestForward::geometrySizesAndPads_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("Mx");
    QTest::addColumn<int>("My");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    // The expected sizes follow one rule: n·(1 + 2p) rounded up to a power of two, with floor((M −
    // n) / 2) pad cells before. Traced for 100x75 at p 0: 100 → 128 with pad 14, and 75 → 128 with
    // pad 26 (from 26.5). For 100 at p 1: 300 → 512 with pad 206.
    QTest::newRow("100x75 p0") << 100 << 75 << 0.0 << 128 << 128 << 14 << 26;
    // A size that is already a power of two at p 0 is kept as it is and needs no pad.
    QTest::newRow("64x64 p0") << 64 << 64 << 0.0 << 64 << 64 << 0 << 0;
    QTest::newRow("100 p0.5") << 100 << 2 << 0.5 << 256 << 4 << 78 << 1;
    QTest::newRow("100 p1") << 100 << 3 << 1.0 << 512 << 16 << 206 << 6;
    QTest::newRow("12x10 p0.5") << 12 << 10 << 0.5 << 32 << 32 << 10 << 11;
}

void TestForward::geometrySizesAndPads()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(double, p);
    Model m;
    // Two constant levels suffice here, because only the node counts, the spacings and p decide
    // the sizes.
    m.den = vector3D(2, vector2D(ny, std::vector<float>(nx, 1.0f)));
    m.x = nodes(nx, 500, 25);
    m.y = nodes(ny, -300, 10);
    m.z = nodes(2, 0, 5);
    m.p = p;
    const ForwardGeometry g = m.geometry();
    QTEST(g.Mx, "Mx");
    QTEST(g.My, "My");
    QTEST(g.px, "px");
    QTEST(g.py, "py");
    // Padded nodes continue the model's nodes outwards with the same spacing.
    QCOMPARE(g.x_padded[g.px], 500.0);
    QCOMPARE(g.x_padded[g.px + nx - 1], 500.0 + 25.0 * (nx - 1));
    QCOMPARE(g.x_padded[0], 500.0 - 25.0 * g.px);
    QCOMPARE(g.y_padded[g.py], -300.0);
    // Checks the far end of the padded y nodes. For 100x75 at p 0, My is 128 and py is 26, so the
    // last node is -300 + 10·101 = 710.
    QCOMPARE(g.y_padded[g.My - 1], -300.0 + 10.0 * (g.My - 1 - g.py));
}

void TestForward::geometryRefusals_data()
{
    // kind selects one change applied to a valid model. The status is kept as an int so the column
    // needs no registered metatype, which is also why results are cast to int before comparing.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("empty grid") << 0 << int(ForwardStatus::EmptyGrid);
    QTest::newRow("ragged row") << 1 << int(ForwardStatus::IrregularGrid);
    QTest::newRow("level of other size") << 2 << int(ForwardStatus::IrregularGrid);
    QTest::newRow("x nodes short") << 3 << int(ForwardStatus::CoordinatesMismatch);
    QTest::newRow("z nodes long") << 4 << int(ForwardStatus::CoordinatesMismatch);
    QTest::newRow("single column") << 5 << int(ForwardStatus::TooFewNodes);
    QTest::newRow("single level") << 6 << int(ForwardStatus::TooFewNodes);
    QTest::newRow("decreasing y") << 7 << int(ForwardStatus::NodesNotIncreasing);
    QTest::newRow("repeated z") << 8 << int(ForwardStatus::NodesNotIncreasing);
    QTest::newRow("negative factor") << 9 << int(ForwardStatus::BadExpansionFactor);
    QTest::newRow("huge factor") << 10 << int(ForwardStatus::BadExpansionFactor);
    QTest::newRow("NaN factor") << 11 << int(ForwardStatus::BadExpansionFactor);
}

void TestForward::geometryRefusals()
{
    QFETCH(int, kind);
    // The base model has 4 columns, 3 rows and 2 levels at p 0, and is valid; each case breaks
    // exactly one thing.
    Model m = random_model(4, 3, 2, 0);
    switch (kind) {
    case 0: m.den.clear(); break;
    case 1: m.den[1][2].pop_back(); break;
    // Removes a whole row from level 1, so that level has 2 rows where level 0 has 3.
    case 2: m.den[1].pop_back(); break;
    case 3: m.x.pop_back(); break;
    case 4: m.z.push_back(200); break;
    case 5:
        // Every row is cut to one column and x to one node, so the shapes still agree and only the
        // node count is refused.
        for (auto& l : m.den)
            for (auto& r : l)
                r.resize(1);
        m.x.resize(1);
        break;
    case 6: m.den.resize(1); m.z.resize(1); break;
    case 7: m.y = {10, 0, -10}; break;
    // Equal depths are refused as well as decreasing ones, so the nodes must strictly increase.
    case 8: m.z = {5, 5}; break;
    case 9: m.p = -0.5; break;
    case 10: m.p = 1e9; break;
    case 11: m.p = std::nan(""); break;
    }
    ForwardGeometry g;
    QTEST(int(forward_geometry(m.den, m.x, m.y, m.z, m.zc, m.p, g)), "status");
}

void TestForward::paddingRepeatsEdgeCells()
{
    Model m;
    m.den = {{{1, 2, 3}, {4, 5, 6}}, {{0, 0, 0}, {0, 0, 0}}};
    m.x = nodes(3, 0, 1);
    m.y = nodes(2, 0, 1);
    m.z = nodes(2, 0, 1);
    // This also checks the rule above: with p = 1 the grid is three times its size before rounding
    // up to a power of two.
    m.p = 1;  // 3*3 = 9 -> 16 columns (6 before), 2*3 = 6 -> 8 rows (3 before)
    const ForwardGeometry g = m.geometry();
    QCOMPARE(g.Mx, 16);
    QCOMPARE(g.My, 8);
    vector2D out;
    pad_level(m.den[0], g, out);
    QCOMPARE(int(out.size()), 8);
    for (int j = 0; j < 8; ++j) {
        QCOMPARE(int(out[j].size()), 16);
        // Maps padded row j back to a model row, clamped to the first or last row. Example: j = 0
        // gives row 0 and j = 7 gives row 1. Columns map the same way with the pad of 6, so
        // out[7][15] must hold model cell [1][2], which is 6.
        const int r = std::min(std::max(j - 3, 0), 1);
        for (int i = 0; i < 16; ++i) {
            const int c = std::min(std::max(i - 6, 0), 2);
            QCOMPARE(out[j][i], m.den[0][r][c]);
        }
    }
    field2D outd;
    // pad_level also has a form that writes double output; it must place the same edge values.
    pad_level(m.den[0], g, outd);
    QCOMPARE(outd[0][0], 1.0);
    QCOMPARE(outd[7][15], 6.0);
}

void TestForward::spectralSumEqualsCircularSum_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("threads");
    QTest::newRow("12x10x3 p0.5") << 12 << 10 << 3 << 0.5 << 1;
    QTest::newRow("12x10x3 p0.5, 3 threads") << 12 << 10 << 3 << 0.5 << 3;
    QTest::newRow("12x5x3 p0 (16 x 8)") << 12 << 5 << 3 << 0.0 << 2;
    QTest::newRow("7x9x2 p1.3") << 7 << 9 << 2 << 1.3 << 1;
    // Forty threads for only five levels checks that thread counts above the level count still
    // give the exact sum.
    QTest::newRow("5x3x5 p0 (8 x 4), 40 threads") << 5 << 3 << 5 << 0.0 << 40;
}

// The field at node (i, j) is the circular sum, over the padded and
// edge-repeated grid, of each cell's density times the unit-cell field of
// its level at the circular offset between node and cell. The operator keeps
// the real part of the spectrum, that is the even part of the swapped field.
void TestForward::spectralSumEqualsCircularSum()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(double, p);
    QFETCH(int, threads);
    // Seed 11 fixes the densities, so the reference and all three runs see the same model.
    const Model m = random_model(nx, ny, nz, p, 11);
    const ForwardGeometry g = m.geometry();
    const int Mx = g.Mx, My = g.My;

    // ref is filled by brute force in O(nz·ny·nx·My·Mx) steps, which is why the data rows keep the
    // grids tiny.
    field2D ref(ny, std::vector<double>(nx, 0.0));
    field2D K(My, std::vector<double>(Mx));
    field2D P;
    for (int k = 0; k < nz; ++k) {
        unit_cell_field(g, k, K);
        pad_level(m.den[k], g, P);
        // Swapped field: cell at the origin.
        auto Ks = [&](int a, int b) {
            // The double modulo brings negative offsets into range, because % in C++ keeps the
            // sign of the dividend. The half-size shift then makes Ks(0, 0) read K[My/2][Mx/2].
            // Example: My = 8 and a = -1 give 7, which reads row (7 + 4) % 8 = 3.
            a = ((a % My) + My) % My;
            b = ((b % Mx) + Mx) % Mx;
            return K[(a + My / 2) % My][(b + Mx / 2) % Mx];
        };
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j) {
                // The model node (i, j) sits at padded position (py + i, px + j).
                const int I = g.py + i, J = g.px + j;
                double s = 0;
                for (int a = 0; a < My; ++a)
                    for (int b = 0; b < Mx; ++b)
                        s += P[a][b] * 0.5 * (Ks(I - a, J - b) + Ks(a - I, b - J));
                ref[i][j] += s;
            }
    }
    // Guards against a reference that is zero or tiny, which would make the relative comparisons
    // below meaningless.
    QVERIFY(max_abs(ref) > 0.1);

    const field2D off = run_off(m, threads);
    // The storage-off form must agree to near double rounding, 1e-11. The stored forms below are
    // held to only 1e-6 because the stored operator's values are floats.
    QVERIFY2(rel_diff(off, ref) < 1e-11, qPrintable(QString::number(rel_diff(off, ref))));

    EffectsOperator eff;
    // Starting from true proves that the call itself reported a build.
    bool reused = true;
    const field2D built = run_stored(m, eff, threads, &reused);
    QVERIFY(!reused);
    QVERIFY2(rel_diff(built, ref) < 1e-6, qPrintable(QString::number(rel_diff(built, ref))));
    // The second call with the same operator and model must reuse it and give the same field
    // within the same tolerance.
    const field2D again = run_stored(m, eff, threads, &reused);
    QVERIFY(reused);
    QVERIFY2(rel_diff(again, ref) < 1e-6, qPrintable(QString::number(rel_diff(again, ref))));
}

void TestForward::isolatedBlockMatchesDirectSum_data()
{
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("tolerance");
    // nx = ny = 24 with a block near one edge. Without expansion (FFT size 32)
    // the offsets between the far nodes and the block exceed half the FFT
    // size and wrap around; from p = 0.5 on (64, 128, 256) every offset
    // within the model is represented and the sum is exact up to rounding.
    QTest::newRow("p0") << 0.0 << 5e-3;
    QTest::newRow("p0.5") << 0.5 << 1e-11;
    QTest::newRow("p1") << 1.0 << 1e-11;
    QTest::newRow("p3") << 3.0 << 1e-11;
}

void TestForward::isolatedBlockMatchesDirectSum()
{
    QFETCH(double, p);
    QFETCH(double, tolerance);
    Model m;
    // One block of density 0.4 fills levels 1 and 2, rows 2 to 5 and columns 1 to 4 of a 24 by 24
    // grid, near one corner, so the far nodes see it at large offsets.
    const int n = 24, nz = 5;
    m.den = vector3D(nz, vector2D(n, std::vector<float>(n, 0.0f)));
    for (int k = 1; k < 3; ++k)
        for (int i = 2; i < 6; ++i)
            for (int j = 1; j < 5; ++j)
                m.den[k][i][j] = 0.4f;
    m.x = nodes(n, 0, 100);
    m.y = nodes(n, 0, 100);
    m.z = nodes(nz, 0, 50);
    m.zc = -5;
    m.p = p;
    const field2D direct = direct_sum(m);
    const field2D off = run_off(m, 2);
    EffectsOperator eff;
    const field2D stored = run_stored(m, eff, 2);
    // Interior nodes: two nodes in from every edge.
    double worst_off = 0, worst_stored = 0;
    // Deviations are scaled by the largest direct value, not by each node's own value, so nodes
    // with a small field do not inflate the measure.
    const double scale = max_abs(direct);
    for (int i = 2; i < n - 2; ++i)
        for (int j = 2; j < n - 2; ++j) {
            worst_off = std::max(worst_off, std::fabs(off[i][j] - direct[i][j]) / scale);
            worst_stored = std::max(worst_stored, std::fabs(stored[i][j] - direct[i][j]) / scale);
        }
    qInfo("p = %g: largest relative deviation %.3g (storage off), %.3g (stored)", p, worst_off,
          worst_stored);
    QVERIFY(worst_off < tolerance);
    // The stored form is never held tighter than 2e-6, because its operator is kept in floats.
    QVERIFY(worst_stored < std::max(tolerance, 2e-6));
    if (p == 0)
        QVERIFY(worst_off > 1e-4);  // the wrap-around is real without expansion
}

// Levels whose bottom is not the next level's top (irregular depths) do not
// share a depth face; the field still equals the direct sum of prisms, for
// any thread count and in both forms.
void TestForward::irregularDepthsMatchDirectSum()
{
    Model m;
    const int n = 12;
    m.den = vector3D(4, vector2D(n, std::vector<float>(n, 0.0f)));
    for (int k = 0; k < 4; ++k)
        for (int i = 3; i < 7; ++i)
            for (int j = 4; j < 8; ++j)
                m.den[k][i][j] = 0.3f + 0.1f * k;
    m.x = nodes(n, 0, 100);
    m.y = nodes(n, 0, 80);
    // direct_sum takes dz = 40 from the first two depths, so every level is a 40 m prism starting
    // at its own depth, and the spectral forms must handle those depths the same way.
    m.z = {0.0, 40.0, 95.0, 130.0};  // levels 40 m thick, gaps below levels 1 and 2
    m.zc = -5;
    m.p = 1;
    const field2D direct = direct_sum(m);
    // Each thread count gets a fresh operator, so both counts build the operator rather than reuse
    // it.
    for (int threads : {1, 3}) {
        const field2D off = run_off(m, threads);
        EffectsOperator eff;
        const field2D stored = run_stored(m, eff, threads);
        QVERIFY2(rel_diff(off, direct) < 1e-11, qPrintable(QString::number(rel_diff(off, direct))));
        QVERIFY2(rel_diff(stored, direct) < 2e-6, qPrintable(QString::number(rel_diff(stored, direct))));
    }
}

void TestForward::uniformGridGivesUniformField()
{
    Model m = random_model(9, 6, 3, 0.5);
    // Edge repetition keeps the padded grid constant too. A circular sum of a constant grid is
    // that constant times the sum of the kernel, which is the same at every node.
    for (auto& l : m.den)
        for (auto& r : l)
            for (float& v : r)
                v = 2.1f;
    const field2D f = run_off(m, 1);
    for (const auto& r : f)
        for (double v : r)
            QVERIFY(std::fabs(v - f[0][0]) < 1e-9 * std::fabs(f[0][0]));
    EffectsOperator eff;
    const field2D s = run_stored(m, eff, 2);
    for (const auto& r : s)
        for (double v : r)
            QVERIFY(std::fabs(v - s[0][0]) < 1e-6 * std::fabs(s[0][0]));
}

void TestForward::formsAgreeForAnyThreadCount_data()
{
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("nz");
    QTest::newRow("p0, 5 levels") << 0.0 << 5;
    QTest::newRow("p0.5, 7 levels") << 0.5 << 7;
    QTest::newRow("p1, 1 thread worth of levels") << 1.0 << 2;
}

void TestForward::formsAgreeForAnyThreadCount()
{
    QFETCH(double, p);
    QFETCH(int, nz);
    // A 16 by 12 grid with seed 3. The level count comes from the row, so the level work is split
    // across threads differently.
    const Model m = random_model(16, 12, nz, p, 3);
    const field2D off1 = run_off(m, 1);
    EffectsOperator eff1;
    const field2D built1 = run_stored(m, eff1, 1);
    const field2D reused1 = run_stored(m, eff1, 1);
    QVERIFY2(rel_diff(built1, off1) < 1e-6, qPrintable(QString::number(rel_diff(built1, off1))));
    QVERIFY2(rel_diff(reused1, off1) < 1e-6, qPrintable(QString::number(rel_diff(reused1, off1))));
    // The same arithmetic whether the run builds the operator or reuses it.
    QVERIFY(bit_identical(reused1, built1));

    for (int threads : {2, 3, 8, 40}) {
        // Every thread count must give a result that passes bit_identical with the single-threaded
        // one, not merely one within a tolerance.
        QCOMPARE(bit_identical(run_off(m, threads), off1), true);
        EffectsOperator eff;
        bool reused = true;
        QVERIFY(bit_identical(run_stored(m, eff, threads, &reused), built1));
        QVERIFY(!reused);
        QVERIFY(bit_identical(run_stored(m, eff, threads, &reused), reused1));
        QVERIFY(reused);
        // The operator built with any thread count must compare equal to the one built on one
        // thread.
        QVERIFY(eff.quarter == eff1.quarter);
    }
}

void TestForward::geometryChangeRebuildsEffects_data()
{
    // Each row names one change to the geometry. Every change must alter the key, so the operator
    // built for the first model is not reused.
    QTest::addColumn<QString>("change");
    QTest::newRow("dz") << "dz";
    QTest::newRow("calculation height") << "zc";
    QTest::newRow("first depth") << "z0";
    QTest::newRow("x spacing") << "dx";
    QTest::newRow("y spacing") << "dy";
    QTest::newRow("expansion factor, same FFT size") << "p";
    QTest::newRow("more levels") << "levels";
    QTest::newRow("fewer levels") << "fewer";
    QTest::newRow("first node moved") << "x0";
}

void TestForward::geometryChangeRebuildsEffects()
{
    QFETCH(QString, change);
    // Model a has 10 columns, 8 rows and 4 levels at p 0.5, and its operator is built once; b
    // starts as a copy and gets one change.
    Model a = random_model(10, 8, 4, 0.5, 5);
    EffectsOperator eff;
    const field2D fa = run_stored(a, eff, 2);
    QCOMPARE(eff.key, a.geometry().key());

    Model b = a;
    if (change == "dz")
        b.z = nodes(4, 0, 60);
    else if (change == "zc")
        b.zc = -200;
    else if (change == "z0")
        b.z = nodes(4, 100, 40);
    else if (change == "dx")
        b.x = nodes(10, 1000, 120);
    else if (change == "dy")
        b.y = nodes(8, 2000, 70);
    else if (change == "p")
        b.p = 0.45;  // 10 * 1.9 = 19 -> still 32 columns, 8 * 1.9 = 15.2 -> still 16 rows
    else if (change == "levels") {
        // A 9-level cube whose first four levels copy a's, so the extra levels and depths are the
        // only change.
        b.den = random_cube(9, 8, 10, 5);
        for (int k = 0; k < 4; ++k)
            b.den[k] = a.den[k];
        b.z = nodes(9, 0, 40);
    } else if (change == "fewer") {
        b.den.resize(2);
        b.z.resize(2);
    } else if (change == "x0") {
        b.x = nodes(10, 0, 100);  // the kernel's coordinates round otherwise
    }
    if (change == "p") {
        // For the p row the FFT sizes must stay the same, so only the key can force the rebuild.
        QCOMPARE(b.geometry().Mx, a.geometry().Mx);
        QCOMPARE(b.geometry().My, a.geometry().My);
    }
    bool reused = true;
    const field2D fb = run_stored(b, eff, 2, &reused);
    QVERIFY(!reused);
    QCOMPARE(eff.key, b.geometry().key());
    // The rebuilt operator has one level per level of b, whether levels were added or removed.
    QCOMPARE(eff.levels(), int(b.den.size()));
    const field2D fresh = run_off(b, 1);
    // The rebuilt stored result must match a storage-off run of b, which shares no state with a.
    QVERIFY2(rel_diff(fb, fresh) < 1e-6, qPrintable(QString::number(rel_diff(fb, fresh))));
    // The p row keeps the FFT sizes, and the x0 row only shifts the x nodes with the same spacing,
    // so the field need not change. Every other change must move it by more than 1e-4 relative.
    if (change != "p" && change != "x0")
        QVERIFY(rel_diff(fb, fa) > 1e-4);
}

// An operator whose geometry is unknown (its key reset) serves no grid, even
// with the grid's sizes: it is rebuilt and keyed.
void TestForward::effectsWithoutKeyNeverFit()
{
    const Model m = random_model(10, 8, 3, 0, 9);
    const ForwardGeometry g = m.geometry();
    EffectsOperator eff;
    const field2D built = run_stored(m, eff, 1);
    QVERIFY(effects_fit(eff, g));
    // A default-constructed key replaces the built one while the values stay; matching sizes alone
    // must not make the operator fit.
    eff.key = EffectsKey();
    QVERIFY(!effects_fit(eff, g));
    bool reused = true;
    const field2D again = run_stored(m, eff, 1, &reused);
    QVERIFY(!reused);
    QCOMPARE(eff.key, g.key());
    // The rebuild must give what the first build gave, within 1e-12 relative.
    QVERIFY(rel_diff(again, built) < 1e-12);
    // An emptied operator keeps no key that could make it fit.
    eff.clear();
    QVERIFY(!eff.key.valid);
    QVERIFY(!effects_fit(eff, g));
}

// The operator built alone is the one the stored form builds, and it is the
// quarter of the spectrum of the swapped unit-cell field transformed whole.
void TestForward::buildEffectsMatchesFullTransform()
{
    const Model m = random_model(10, 8, 3, 0.5, 9);
    const ForwardGeometry g = m.geometry();
    EffectsOperator stored;
    run_stored(m, stored, 1);
    // The stored form keeps no imaginary part, only the real quarter.
    QVERIFY(stored.im.empty());
    for (int threads : {1, 4}) {
        EffectsOperator op;
        QCOMPARE(int(build_effects(g, op, threads)), int(ForwardStatus::Completed));
        // Building through build_effects with one or four threads must give a quarter equal to the
        // one the stored form built.
        QVERIFY(op.quarter == stored.quarter);
        QVERIFY(op.im.empty());
        QCOMPARE(op.key, g.key());
        QCOMPARE(op.rows, g.My);
        QCOMPARE(op.columns, g.Mx);
        for (int k = 0; k < 3; ++k) {
            // The whole unit-cell field is transformed with a zero imaginary part, as a reference
            // for every spectrum entry.
            vector2D re(g.My, std::vector<float>(g.Mx)), im(g.My, std::vector<float>(g.Mx, 0.0f));
            swapped_unit_cell_field(g, k, re);
            fft_2d(re, im, fft_forward);
            float re_max = 0, im_max = 0, diff = 0;
            for (int r = 0; r < g.My; ++r)
                for (int c = 0; c < g.Mx; ++c) {
                    re_max = std::max(re_max, std::fabs(re[r][c]));
                    im_max = std::max(im_max, std::fabs(im[r][c]));
                    // op.at is read at every one of the My by Mx entries, although the operator
                    // stores only a quarter, so at must give the whole spectrum from that quarter.
                    diff = std::max(diff, std::fabs(op.at(k, r, c) - re[r][c]));
                }
            // The field is even, so its spectrum is real and even.
            QVERIFY(im_max < 1e-5f * re_max);
            QVERIFY2(diff < 1e-5f * re_max, qPrintable(QString::number(diff / re_max)));
        }
    }
}

void TestForward::effectsCheckedWhole_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("verdict");
    // The model has as many rows as columns minus 4. held names what is done to the operator
    // before checking it, and verdict is the EffectsCheck expected.
    QTest::addColumn<int>("columns");      // of the model (its rows: 4 fewer)
    QTest::addColumn<double>("level_step");
    QTest::addColumn<double>("expansion");
    // own and differs are short names for the two verdicts that most rows expect.
    const int own = int(EffectsCheck::Own), differs = int(EffectsCheck::Differs);
    QTest::newRow("built on 1 thread") << 1000.0 << 2000.0 << 100.0 << "threads 1" << own << 24 << 40.0 << 0.5;
    QTest::newRow("built on 4 threads") << 1000.0 << 2000.0 << 100.0 << "threads 4" << own << 24 << 40.0 << 0.5;
    QTest::newRow("built on 8 threads") << 1000.0 << 2000.0 << 100.0 << "threads 8" << own << 24 << 40.0 << 0.5;
    QTest::newRow("float nodes, origin 0, 100 m") << 0.0 << 0.0 << 100.0 << "float nodes" << own << 24 << 40.0 << 0.5;
    QTest::newRow("float nodes, 1234.5 / 2345.6, 99.9 m")
        << 1234.5 << 2345.6 << 99.9 << "float nodes" << own << 24 << 40.0 << 0.5;
    QTest::newRow("float nodes, 500000.37 / 7650000.37, 250.1 m")
        << 500000.37 << 7650000.37 << 250.1 << "float nodes" << own << 24 << 40.0 << 0.5;
    // At y = 7.0e6 float holds coordinates to half a metre: a step of whole
    // metres moves every node alike (no value changes), others unevenly.
    QTest::newRow("float nodes, 500000.37 / 7000000.37, 10 m")
        << 500000.37 << 7000000.37 << 10.0 << "float nodes" << own << 24 << 40.0 << 0.5;
    QTest::newRow("float nodes, 500000.37 / 7000000.37, 3.3 m")
        << 500000.37 << 7000000.37 << 3.3 << "float nodes" << own << 24 << 40.0 << 0.5;
    QTest::newRow("float nodes, 500000.37 / 7000000.37, 10.1 m")
        << 500000.37 << 7000000.37 << 10.1 << "float nodes" << differs << 24 << 40.0 << 0.5;
    // The rows from here on build or change the operator so that it belongs to another model, and
    // each must be judged as differing.
    QTest::newRow("level step 1 % off") << 1000.0 << 2000.0 << 100.0 << "dz" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("spacing 1 % off") << 1000.0 << 2000.0 << 100.0 << "spacing" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("calculation height 1 m off")
        << 1000.0 << 2000.0 << 100.0 << "height" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("one level x 1.01") << 1000.0 << 2000.0 << 100.0 << "level x1.01" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("one value x 1000") << 1000.0 << 2000.0 << 100.0 << "value x1000" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("self-mirror value x 1000")
        << 1000.0 << 2000.0 << 100.0 << "mirror x1000" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("first level of another height")
        << 1000.0 << 2000.0 << 100.0 << "level 0" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("last level of another height")
        << 1000.0 << 2000.0 << 100.0 << "level 6" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("zeros") << 1000.0 << 2000.0 << 100.0 << "zeros" << differs << 24 << 40.0 << 0.5;
    QTest::newRow("a value not a number")
        << 1000.0 << 2000.0 << 100.0 << "nan" << int(EffectsCheck::NotFinite) << 24 << 40.0 << 0.5;
    QTest::newRow("other level count")
        << 1000.0 << 2000.0 << 100.0 << "levels" << int(EffectsCheck::OtherSizes) << 24 << 40.0 << 0.5;
    // Thin levels on a wide padded grid: the frequency-0 values of two
    // adjacent levels differ by less than the tolerance, yet the field of
    // such a model moves by a few percent of its range with them swapped.
    QTest::newRow("adjacent levels swapped, 5 m levels, 50 m cells, 256 x 256 padded")
        << 1000.0 << 2000.0 << 50.0 << "swap 2" << differs << 128 << 5.0 << 0.5;
    QTest::newRow("deeper adjacent levels swapped, 5 m levels, 50 m cells, 256 x 256 padded")
        << 1000.0 << 2000.0 << 50.0 << "swap 4" << differs << 128 << 5.0 << 0.5;
    QTest::newRow("adjacent levels swapped, 10 m levels, expansion 1")
        << 1000.0 << 2000.0 << 50.0 << "swap 3" << differs << 64 << 10.0 << 1.0;
    QTest::newRow("5 m levels, 50 m cells, 256 x 256 padded, built on 4 threads")
        << 1000.0 << 2000.0 << 50.0 << "threads 4" << own << 128 << 5.0 << 0.5;
    QTest::newRow("float nodes, 500000.37 / 7650000.37, 250.1 m, 5 m levels")
        << 500000.37 << 7650000.37 << 250.1 << "float nodes" << own << 64 << 5.0 << 1.0;
}

// An operator read from a file is taken for a model when the whole check
// finds it the one built for it: this program's at any thread count and
// one built at float node coordinates whose rounding keeps it within the
// tolerance (at any step that float holds alike at every node, such as
// 10 m at y = 7.0e6, and at many others; not at 10.1 m there); not one of
// another geometry, with a level or a value changed, or with two adjacent
// levels swapped.
void TestForward::effectsCheckedWhole()
{
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, step);
    QFETCH(QString, held);
    QFETCH(int, verdict);
    QFETCH(int, columns);
    QFETCH(double, level_step);
    QFETCH(double, expansion);
    // Every row uses 7 levels, and the model is n columns by n − 4 rows.
    const int n = columns, levels = 7;
    const double dz = level_step, height = -10;
    // Uses the forward_geometry form that takes counts instead of a density cube. The y nodes use
    // the same spacing as x, and z starts at 0.
    auto geometry = [&](double dx, double zstep, double level) {
        ForwardGeometry g;
        if (forward_geometry(n, n - 4, levels, nodes(n, x0, dx), nodes(n - 4, y0, dx), nodes(levels, 0, zstep),
                             level, expansion, g)
            != ForwardStatus::Completed)
            qFatal("geometry refused");
        return g;
    };
    const ForwardGeometry g = geometry(step, dz, height);
    // other differs from g only in what the row holds: spacing or level step times 1.01, or a
    // calculation height 1 m lower for the height and level rows. For all other rows it equals g.
    const ForwardGeometry other = geometry(held == "spacing" ? step * 1.01 : step, held == "dz" ? dz * 1.01 : dz,
                                           held == "height" || held.startsWith("level ") ? height - 1 : height);
    EffectsOperator op;
    const int threads = held.startsWith("threads") ? held.mid(8).toInt() : 2;
    // For the level rows the operator is built for g; for every other row it is built for other.
    QCOMPARE(int(build_effects(held.startsWith("level ") ? g : other, op, threads)), int(ForwardStatus::Completed));
    if (held.startsWith("level ")) {
        EffectsOperator theirs;
        QCOMPARE(int(build_effects(other, theirs, 1)), int(ForwardStatus::Completed));
        // held.mid(6) reads the level index from names such as "level 6". That level is then
        // swapped in from an operator built 1 m lower, so exactly one level is wrong.
        const std::size_t k = std::size_t(held.mid(6).toInt());
        std::swap(op.quarter[k], theirs.quarter[k]);
    } else if (held == "level x1.01") {
        for (float& v : op.quarter[3])
            v *= 1.01f;
    } else if (held == "value x1000") {
        op.quarter[3][std::size_t(op.quarter_columns()) + 1] *= 1000;  // row 1, column 1
    } else if (held == "mirror x1000") {
        op.quarter[2][0] *= 1000;  // row 0, column 0: its own mirror in both axes
    } else if (held == "zeros") {
        // shape gives the operator g's sizes, so the check cannot refuse it for its sizes and has
        // to judge its values.
        op.shape(g.nz, g.My, g.Mx);
    } else if (held == "nan") {
        op.quarter[3][5] = std::numeric_limits<float>::quiet_NaN();
    } else if (held.startsWith("swap ")) {
        const std::size_t k = std::size_t(held.mid(5).toInt());
        // "swap 2" exchanges levels 2 and 3, so each level keeps its own values and only their
        // order is wrong.
        std::swap(op.quarter[k], op.quarter[k + 1]);
    } else if (held == "levels") {
        op.quarter.pop_back();
    } else if (held == "float nodes") {
        // Each level is replaced by one folded from the unit-cell field at float node coordinates.
        // The worst deviation from the built level is only reported, while the row still expects
        // the operator to be taken as the model's own.
        double worst = 0;
        for (int k = 0; k < g.nz; ++k) {
            const vector2D level = float_node_level(g, k);
            std::vector<float> folded;
            QVERIFY(effects_fold_level(level.data(), g.My, g.Mx, folded, 0.5));
            EffectsAgreement a;
            a.add(folded.data(), op.quarter[std::size_t(k)].data(), folded.size());
            worst = std::max(worst, a.worst / a.largest);
            op.quarter[std::size_t(k)] = folded;
        }
        qInfo("float nodes lie %.3g of a level's largest value from the lattice", worst);
    }
    // The key is reset for every row, so the check must reach its verdict from the values alone
    // and not from the key.
    op.key = EffectsKey();
    // Checked with another thread count than it was built with.
    QCOMPARE(int(check_effects(op, g, 3)), verdict);
}

// A model whose levels leave gaps cannot be checked without a build.
void TestForward::gappedLevelsNotCheckable()
{
    ForwardGeometry g;
    // Three levels at depths 0, 10 and 30 are 10 m apart, and the second step is 20 m, so the
    // levels leave a gap.
    QCOMPARE(int(forward_geometry(8, 8, 3, nodes(8, 0, 10), nodes(8, 0, 10), {0.0, 10.0, 30.0}, -5, 0, g)),
             int(ForwardStatus::Completed));
    QVERIFY(!effects_checkable(g));
    EffectsOperator op;
    QCOMPARE(int(build_effects(g, op, 1)), int(ForwardStatus::Completed));
    // Even a freshly built operator for this geometry cannot be checked.
    QCOMPARE(int(check_effects(op, g, 1)), int(EffectsCheck::NotCheckable));
}

void TestForward::stopsLeaveZeros()
{
    const Model m = random_model(10, 8, 6, 0.5, 2);
    const ForwardGeometry g = m.geometry();
    int calls = 0;
    // Returns true on the first call and false on the second. The tests below show that a false
    // return stops the run, so the run stops at its second progress call.
    auto stop_second = [&](int, int) { return ++calls < 2; };

    // r starts with one 1 by 2 row, so the checks show that a stop still sizes the result to the
    // grid and zeroes it.
    field2D r{{1, 2}};
    EffectsOperator eff;
    QCOMPARE(int(forward_stored(m.den, g, eff, r, 2, stop_second)), int(ForwardStatus::Stopped));
    QCOMPARE(int(r.size()), 8);
    QVERIFY(all_zero(r));
    QVERIFY(eff.empty());  // a stop during the build empties the operator
    QVERIFY(!eff.key.valid);

    run_stored(m, eff, 2);
    // A copy of the built operator, against which the reuse stop is compared.
    const EffectsOperator kept = eff;
    // A stop while reusing keeps the operator (all six levels form one group
    // here, so the only test comes before it).
    r = field2D{{1, 2}};
    QCOMPARE(int(forward_stored(m.den, g, eff, r, 2, [](int, int) { return false; })),
             int(ForwardStatus::Stopped));
    QVERIFY(all_zero(r));
    QCOMPARE(int(r.size()), 8);
    QVERIFY(eff.quarter == kept.quarter);
    QCOMPARE(eff.key, kept.key);

    calls = 0;
    // calls is reset so the storage-off form also stops at its second progress call; it too leaves
    // 10 zero columns.
    QCOMPARE(int(forward_without_store(m.den, g, r, 2, stop_second)), int(ForwardStatus::Stopped));
    QVERIFY(all_zero(r));
    QCOMPARE(int(r[0].size()), 10);

    calls = 0;
    EffectsOperator both;
    // Building the operator alone stops the same way and leaves it empty.
    QCOMPARE(int(build_effects(g, both, 1, stop_second)), int(ForwardStatus::Stopped));
    QVERIFY(both.empty());

    // The callback sees the levels done out of the total.
    std::vector<int> seen;
    field2D q;
    forward_without_store(m.den, g, q, 2, [&](int done, int total) {
        seen.push_back(done);
        // Always continues, because total stays 6.
        return total == 6;
    });
    // With 6 levels and 2 threads the callback is called with 0, 2 and 4 levels done, once before
    // each pair of levels and not after the last.
    QCOMPARE(seen, (std::vector<int>{0, 2, 4}));
}

void TestForward::fastFormConstantLevelsUseSlab()
{
    const int nz = 3, ny = 5, nx = 6;
    std::vector<std::vector<std::vector<double>>> cube(nz, field2D(ny, std::vector<double>(nx)));
    // Each level is constant, one of them zero and one negative, so the forward_fast run needs no
    // transform.
    const double values[nz] = {1.5, 0.0, -0.25};
    for (int k = 0; k < nz; ++k)
        for (auto& r : cube[k])
            for (double& v : r)
                v = values[k];
    const auto x = nodes(nx, 0, 10), y = nodes(ny, 0, 10), z = nodes(nz, 0, 20);
    field2D result;
    int transforms = -1;
    QCOMPARE(int(forward_fast(cube, x, y, z, -1, 0.5, result, ForwardProgress(), &transforms)),
             int(ForwardStatus::Completed));
    // A count of zero transforms shows that constant levels are handled without any FFT.
    QCOMPARE(transforms, 0);
    // Levels are 20 m thick, so the expected value is the constant times 20·(1.5 + 0 − 0.25) = 25,
    // the same at every node.
    const double expected = 0.0419339786922 * 20 * (1.5 + 0.0 - 0.25);
    for (const auto& r : result)
        for (double v : r)
            QVERIFY(std::fabs(v - expected) < 1e-12);

    for (auto& l : cube)
        for (auto& r : l)
            for (double& v : r)
                v = 0;
    // A cube of zeros also needs no transform, and the result is still sized to the ny rows.
    QCOMPARE(int(forward_fast(cube, x, y, z, -1, 0.5, result, ForwardProgress(), &transforms)),
             int(ForwardStatus::Completed));
    QCOMPARE(transforms, 0);
    QVERIFY(all_zero(result));
    QCOMPARE(int(result.size()), ny);
}

void TestForward::fastFormMatchesStorageOff()
{
    const Model m = random_model(12, 9, 4, 0.5, 21);
    // The fast form takes double densities, so the float cube of the model is copied level by
    // level.
    std::vector<std::vector<std::vector<double>>> cube(4);
    for (int k = 0; k < 4; ++k) {
        cube[k].resize(9);
        for (int i = 0; i < 9; ++i)
            cube[k][i].assign(m.den[k][i].begin(), m.den[k][i].end());
    }
    field2D fast;
    int transforms = 0;
    QCOMPARE(int(forward_fast(cube, m.x, m.y, m.z, m.zc, m.p, fast, ForwardProgress(), &transforms)),
             int(ForwardStatus::Completed));
    // Four random levels take one transform each.
    QCOMPARE(transforms, 4);
    const field2D off = run_off(m, 1);
    // The storage-off form is the reference, and 1e-6 relative is allowed.
    QVERIFY2(rel_diff(fast, off) < 1e-6, qPrintable(QString::number(rel_diff(fast, off))));
}

void TestForward::fastFormRefusesBadShapes()
{
    const auto x = nodes(4, 0, 10), y = nodes(3, 0, 10), z = nodes(2, 0, 10);
    std::vector<std::vector<std::vector<double>>> cube(2, field2D(3, std::vector<double>(4, 1.0)));
    // result holds a value that each refusal must leave as it is.
    field2D result{{7}};
    auto run = [&](const std::vector<std::vector<std::vector<double>>>& c,
                   const std::vector<double>& xs, const std::vector<double>& ys) {
        return forward_fast(c, xs, ys, z, -1, 0, result);
    };
    auto ragged = cube;
    // Removes one value from the last row of level 1.
    ragged[1][2].pop_back();
    QCOMPARE(int(run(ragged, x, y)), int(ForwardStatus::IrregularGrid));
    QCOMPARE(int(run(cube, nodes(5, 0, 10), y)), int(ForwardStatus::CoordinatesMismatch));
    std::vector<std::vector<std::vector<double>>> one_row(2, field2D(1, std::vector<double>(4, 1.0)));
    // One row with a single y node is refused for too few nodes, not for its shape.
    QCOMPARE(int(run(one_row, x, nodes(1, 0, 10))), int(ForwardStatus::TooFewNodes));
    QCOMPARE(int(run({}, x, y)), int(ForwardStatus::EmptyGrid));
    QCOMPARE(result, (field2D{{7}}));  // untouched by every refusal
}

void TestForward::pillarsOfFlatLayersGiveSlabs_data()
{
    QTest::addColumn<double>("second");  // depth of the second horizon
    QTest::addColumn<double>("expected_thickness_weighted");  // sum of density * thickness
    // Levels 0, 100, ..., 900: the model reaches down to 900 m inside the grid
    // and beside it. Densities 0.2 above the second horizon, 0.5 below it.
    QTest::newRow("horizons 0 and 300") << 300.0 << (0.2 * 300 + 0.5 * 600);
    // The expected value is the one for 300, so a horizon at 330 is placed at the level boundary
    // of 300.
    QTest::newRow("second horizon snapped from 330 to 300") << 330.0 << (0.2 * 300 + 0.5 * 600);
    // With the second horizon at the bottom only the upper density contributes: 0.2·900 = 180.
    QTest::newRow("second horizon at the bottom") << 900.0 << (0.2 * 900);
}

// Flat layers continue laterally far beyond the grid, so the field is that
// of horizontal slabs, 2*pi*G*sum(density * thickness), at every node.
void TestForward::pillarsOfFlatLayersGiveSlabs()
{
    QFETCH(double, second);
    QFETCH(double, expected_thickness_weighted);
    // Seven columns and six rows with 100 m spacing, and 10 levels from 0 to 900 m.
    const auto x = nodes(7, 0, 100), y = nodes(6, 500, 100), z = nodes(10, 0, 100);
    const std::vector<field2D> horizons{field2D(6, std::vector<double>(7, 0.0)),
                                        field2D(6, std::vector<double>(7, second))};
    field2D result;
    // One density per horizon: 0.2 from the first horizon down and 0.5 from the second.
    QCOMPARE(int(pillar_forward(x, y, z, HorizonStack(horizons), {0.2, 0.5}, -1, result)),
             int(ForwardStatus::Completed));
    const double expected = 2 * M_PI * gravity_constant_mgal * expected_thickness_weighted;
    QCOMPARE(int(result.size()), 6);
    for (const auto& r : result) {
        QCOMPARE(int(r.size()), 7);
        // Every node is held within 0.1 % of the slab value.
        for (double v : r)
            QVERIFY2(std::fabs(v - expected) < 1e-3 * expected,
                     qPrintable(QString("%1 vs %2").arg(v).arg(expected)));
    }
}

// Deepening the second horizon under one inner node replaces the lower
// density by the upper one in the cells between the two depths there: the
// change of the field is the field of those cells with the density difference.
void TestForward::pillarsFollowHorizonShape()
{
    const auto x = nodes(7, 0, 100), y = nodes(6, 500, 100), z = nodes(10, 0, 100);
    std::vector<field2D> flat{field2D(6, std::vector<double>(7, 0.0)),
                              field2D(6, std::vector<double>(7, 300.0))};
    std::vector<field2D> bent = flat;
    // Row 2, column 3 of the second horizon is the node x = 300, y = 700; the horizon there moves
    // from 300 to 500 m.
    bent[1][2][3] = 500;
    field2D f_flat, f_bent;
    QCOMPARE(int(pillar_forward(x, y, z, HorizonStack(flat), {0.2, 0.5}, -1, f_flat)), int(ForwardStatus::Completed));
    int rows_seen = 0;
    QCOMPARE(int(pillar_forward(x, y, z, HorizonStack(bent), {0.2, 0.5}, -1, f_bent, [&](int, int total) {
                 ++rows_seen;
                 // Continues only while the total is 12, which is 6 node rows times 2 layers.
                 return total == 12;
             })),
             int(ForwardStatus::Completed));
    QCOMPARE(rows_seen, 12);  // once per node row and layer
    field2D cell(6, std::vector<double>(7)), expected(6, std::vector<double>(7, 0.0));
    // The cells 300 to 400 and 400 to 500 m under the moved node change density.
    for (double top : {300.0, 400.0}) {
        // The prism spans the node's cell, 250 to 350 in x and 650 to 750 in y, with density 0.2 −
        // 0.5 = −0.3 for the upper density replacing the lower one.
        prism_gravity_kernel(x, y, -1 - 1e-6, {250, 350}, {650, 750}, {top, top + 100}, 0.2 - 0.5, cell);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 7; ++j)
                expected[i][j] += cell[i][j];
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 7; ++j)
            QVERIFY2(std::fabs((f_bent[i][j] - f_flat[i][j]) - expected[i][j]) < 1e-9,
                     qPrintable(QString("%1 vs %2").arg(f_bent[i][j] - f_flat[i][j]).arg(expected[i][j])));
}

void TestForward::pillarsRefuseMismatchedInputs()
{
    const auto x = nodes(5, 0, 100), y = nodes(4, 0, 100), z = nodes(6, 0, 50);
    const field2D good(4, std::vector<double>(5, 0.0));
    // Every refusal must leave this value in place.
    field2D result{{42}};
    auto run = [&](const std::vector<double>& xs, const std::vector<double>& ys,
                   const std::vector<field2D>& hs, const std::vector<double>& dens) {
        return int(pillar_forward(xs, ys, z, HorizonStack(hs), dens, -1, result));
    };
    QCOMPARE(run(x, y, {good, field2D(3, std::vector<double>(5, 0.0))}, {1, 2}),
             int(ForwardStatus::CoordinatesMismatch));  // smaller than the grid
    // This horizon has the grid's 4 rows but only 4 columns where the grid has 5.
    QCOMPARE(run(x, y, {good, field2D(4, std::vector<double>(4, 0.0))}, {1, 2}),
             int(ForwardStatus::CoordinatesMismatch));
    // Two horizons with one density are refused as a mismatch.
    QCOMPARE(run(x, y, {good, good}, {1}), int(ForwardStatus::CoordinatesMismatch));
    // A single y node is refused even though the one horizon matches it.
    QCOMPARE(run(x, nodes(1, 0, 100), {field2D(1, std::vector<double>(5, 0.0))}, {1}),
             int(ForwardStatus::TooFewNodes));
    QCOMPARE(run(nodes(1, 0, 100), y, {field2D(4, std::vector<double>(1, 0.0))}, {1}),
             int(ForwardStatus::TooFewNodes));
    // No horizons at all is refused as an empty grid.
    QCOMPARE(run(x, y, {}, {}), int(ForwardStatus::EmptyGrid));
    QCOMPARE(result, (field2D{{42}}));
    // Horizons above zero depth are held at level 0 (no negative level index).
    std::vector<field2D> high{field2D(4, std::vector<double>(5, -400.0))};
    // A horizon 400 m above zero depth still completes, and the result takes the grid's 4 rows.
    QCOMPARE(run(x, y, high, {1}), int(ForwardStatus::Completed));
    QCOMPARE(int(result.size()), 4);
}

// Gives the test a main without an application object. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestForward)
#include "tst_forward.moc"
