// The gradient steps of the 3D inversion on a field with blank nodes, and
// the calculated field an iteration leaves: the steps against the spectral
// ones and against the form written step by step, blank nodes that pull
// nowhere, and the field of the moved model to the bit.
#include "engine/inversion.h"

#include "inversion_test_support.h"
#include "grid_compare_support.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <random>

using namespace invtest;

namespace {

// The largest magnitude of the spectrum a (re, im) and the largest difference
// of b from it, cell by cell (b has a's shape).
std::pair<double, double> spectrum_difference(const vector3D& a_re, const vector3D& a_im, const vector3D& b_re,
                                              const vector3D& b_im)
{
    double largest = 0, worst = 0;
    for (std::size_t l = 0; l < a_re.size(); ++l)
        for (std::size_t r = 0; r < a_re[l].size(); ++r)
            for (std::size_t c = 0; c < a_re[l][r].size(); ++c) {
                largest = std::max({largest, double(std::fabs(a_re[l][r][c])), double(std::fabs(a_im[l][r][c]))});
                worst = std::max({worst, double(std::fabs(a_re[l][r][c] - b_re[l][r][c])),
                                  double(std::fabs(a_im[l][r][c] - b_im[l][r][c]))});
            }
    return {largest, worst};
}

// The half spectra of an nz-level padded model that is 0 but at two cells
// (level, row, column).
void two_cell_spectra(const Problem& g, int nz, std::array<int, 3> a, float va, std::array<int, 3> b, float vb,
                      vector3D& re, vector3D& im)
{
    vector3D start(nz, vector2D(g.My, std::vector<float>(g.Mx, 0.0f)));
    start[a[0]][a[1]][a[2]] = va;
    start[b[0]][b[1]][b[2]] = vb;
    model_spectra(start, re, im);
}

// The blank nodes of a padded observed field: the window's mask padded as
// the forward pads a level.
BlankNodes padded_blank_nodes(const field2D& padded, const node_mask& blank, const Problem& g)
{
    BlankNodes b;
    b.padded_observed = &padded;
    b.blank = pad_blank_mask(blank, g.My, g.Mx, g.py, g.px);
    return b;
}

} // namespace

class TestInversionBlankSteps : public QObject
{
    Q_OBJECT

private slots:
    void blankNodeStepsMatchTheSpectralSteps();
    void blankNodesPullNowhere();
    void blankStepsFollowTheStepByStepForm_data();
    void blankStepsFollowTheStepByStepForm();
    void iterationLeavesTheFieldOfItsModel_data();
    void iterationLeavesTheFieldOfItsModel();
};

// The steps that leave blank nodes out, with no node blank, are the
// spectral steps (to float rounding): the same residual taken in the space
// domain instead of a wavenumber at a time.
void TestInversionBlankSteps::blankNodeStepsMatchTheSpectralSteps()
{
    const Problem g = make_problem(9, 7, 4, 0.5);
    const field2D padded = pad(random_field(7, 9, 21u), g);
    field2D obs_re, obs_im;
    mean_free_spectrum(padded, obs_re, obs_im);
    vector3D start(4, vector2D(g.My, std::vector<float>(g.Mx, 0.0f)));
    start[2][5][6] = 0.7f;
    vector3D a_re, a_im;
    model_spectra(start, a_re, a_im);
    vector3D b_re = a_re, b_im = a_im;
    const std::vector<double> w = depth_level_weights(4, 1, 0.3);
    field2D wr(g.My, std::vector<double>(g.Mx)), wi = wr;
    BlankNodes none;
    none.padded_observed = &padded;
    none.blank.assign(g.My, std::vector<unsigned char>(g.Mx, 0));
    QVERIFY(none.any());
    run_inversion_iteration(RunControl(), g.op, a_re, a_im, obs_re, obs_im, w, wr, wi, 2, 0, 1);
    run_inversion_iteration(RunControl(), g.op, b_re, b_im, obs_re, obs_im, w, wr, wi, 2, 0, 1, &none);
    const auto [largest, worst] = spectrum_difference(a_re, a_im, b_re, b_im);
    QVERIFY2(worst <= 1e-4 * largest, qPrintable(QString("%1 of %2").arg(worst).arg(largest)));
}

// Whatever value a blank node holds, the steps, the trial energies and the
// fitted weight factor are the same: it carries no data.
void TestInversionBlankSteps::blankNodesPullNowhere()
{
    const Problem g = make_problem(9, 7, 4, 0.5);
    field2D window = random_field(7, 9, 5u);
    node_mask blank(7, std::vector<unsigned char>(9, 0));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            blank[j][i] = 1;
    field2D other = window;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            window[j][i] = 0;
            other[j][i] = 500 + 40 * i - 70 * j;
        }
    auto run = [&](const field2D& field, vector3D& re, vector3D& im, AlphaFit& fit) {
        const field2D padded = pad(field, g);
        field2D obs_re, obs_im;
        mean_free_spectrum(padded, obs_re, obs_im);
        const BlankNodes b = padded_blank_nodes(padded, blank, g);
        vector3D start(4, vector2D(g.My, std::vector<float>(g.Mx, 0.0f)));
        model_spectra(start, re, im);
        std::vector<double> w = depth_level_weights(4, 1);
        fit = fit_alpha_decades(RunControl(), 4, g.My, g.Mx, padded, obs_re, obs_im, g.op, w, 1,
                                alpha_fit_max_trials, &b);
        field2D wr, wi;
        run_inversion_iteration(RunControl(), g.op, re, im, obs_re, obs_im, w, wr, wi, 1, 0, 1, &b);
    };
    vector3D a_re, a_im, b_re, b_im;
    AlphaFit a_fit, b_fit;
    run(window, a_re, a_im, a_fit);
    run(other, b_re, b_im, b_fit);
    QCOMPARE(a_fit.status, AlphaFitStatus::Fitted);
    QCOMPARE(a_fit.factor, b_fit.factor);
    QCOMPARE(a_fit.trials, b_fit.trials);
    QVERIFY(bit_identical(a_re, b_re));
    QVERIFY(bit_identical(a_im, b_im));
    // The padded mask copies the edge nodes outwards, as the field is padded.
    const node_mask padded = pad_blank_mask(blank, g.My, g.Mx, g.py, g.px);
    QCOMPARE(padded[0][0], (unsigned char)1);
    QCOMPARE(padded[g.py + 2][g.px + 3], (unsigned char)1);
    QCOMPARE(padded[g.py + 3][g.px + 3], (unsigned char)0);
    QCOMPARE(padded[g.My - 1][0], (unsigned char)0);
    QVERIFY(pad_blank_mask(node_mask(), g.My, g.Mx, g.py, g.px).empty());
}

void TestInversionBlankSteps::blankStepsFollowTheStepByStepForm_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("blanks");  // 0: one node, 1: a stripe of columns, 2: about a tenth, seeded
    QTest::addColumn<bool>("zeroWeight");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::newRow("one node") << 0.5 << 0 << false << 1 << 11 << 9;
    QTest::newRow("one node, 3 threads") << 0.5 << 0 << false << 3 << 11 << 9;
    QTest::newRow("stripe, no expansion") << 0.0 << 1 << false << 2 << 11 << 9;
    QTest::newRow("stripe, a level weighing 0") << 0.5 << 1 << true << 3 << 11 << 9;
    QTest::newRow("a tenth") << 0.5 << 2 << false << 4 << 11 << 9;
    QTest::newRow("a tenth, no expansion, a level weighing 0") << 0.0 << 2 << true << 1 << 11 << 9;
    // 128 x 128 padded: the steps' rows and columns cut among eight workers.
    QTest::newRow("a tenth, 128 x 128, 8 threads") << 0.5 << 2 << false << 8 << 40 << 36;
    // More parts of the steps' rows than chunks: 64 pairs of rows in 8 parts.
    QTest::newRow("a tenth, 128 x 128, 2 threads") << 0.5 << 2 << false << 2 << 40 << 36;
    QTest::newRow("a tenth, 128 x 128, 3 threads") << 0.5 << 2 << false << 3 << 40 << 36;
    QTest::newRow("stripe, 128 x 128, 4 threads, a level weighing 0") << 0.5 << 1 << true << 4 << 40 << 36;
}

// An iteration that leaves blank nodes out makes the steps of the form
// written step by step here (the predicted field brought back, the mean-free
// residual of the data nodes, 0 at the blank ones, transformed forward, every
// level moved by -w * operator * D), to float rounding, and the same bits on
// any thread count.
void TestInversionBlankSteps::blankStepsFollowTheStepByStepForm()
{
    QFETCH(double, factor);
    QFETCH(int, blanks);
    QFETCH(bool, zeroWeight);
    QFETCH(int, threads);
    QFETCH(int, nx);
    QFETCH(int, ny);
    const int nz = 4;
    const Problem g = make_problem(nx, ny, nz, factor);
    const field2D window = random_field(ny, nx, 31u);
    node_mask blank(ny, std::vector<unsigned char>(nx, 0));
    std::mt19937 rng(77u);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            blank[j][i] = blanks == 0 ? (j == 4 && i == 6) : blanks == 1 ? (i >= 3 && i < 6) : rng() % 10 == 0;
    const field2D padded = pad(window, g);
    field2D obs_re, obs_im;
    mean_free_spectrum(padded, obs_re, obs_im);
    const BlankNodes b = padded_blank_nodes(padded, blank, g);
    QVERIFY(b.any());
    vector3D start_re, start_im;
    two_cell_spectra(g, nz, {1, 4, 5}, 0.4f, {3, 6, 2}, -0.3f, start_re, start_im);
    std::vector<double> w = depth_level_weights(nz, 1, 2.0);
    if (zeroWeight)
        w[2] = 0.0;

    // Step by step.
    vector3D a_re = start_re, a_im = start_im;
    field2D fr(g.My, std::vector<double>(g.Mx)), fi = fr;
    for (int s = 0; s < inner_steps_per_iteration; ++s) {
        predicted_field(g.op, a_re, a_im, fr, fi, 1);
        double sum = 0;
        int n = 0;
        for (int j = 0; j < g.My; ++j)
            for (int i = 0; i < g.Mx; ++i)
                if (!b.blank[j][i]) {
                    sum += fr[j][i] - padded[j][i];
                    ++n;
                }
        for (int j = 0; j < g.My; ++j)
            for (int i = 0; i < g.Mx; ++i) {
                fr[j][i] = b.blank[j][i] ? 0.0 : fr[j][i] - padded[j][i] - sum / n;
                fi[j][i] = 0.0;
            }
        fft_2d(fr, fi, fft_forward);
        for (int l = 0; l < nz; ++l)
            for (int r = 0; r < g.My; ++r)
                for (int c = 0; c < g.half(); ++c) {
                    const double o = g.op.half_row(l, r)[c];
                    a_re[l][r][c] = float(a_re[l][r][c] - o * fr[r][c] * w[l]);
                    a_im[l][r][c] = float(a_im[l][r][c] - o * fi[r][c] * w[l]);
                }
    }

    vector3D b_re = start_re, b_im = start_im, c_re = start_re, c_im = start_im;
    field2D wr, wi;
    QCOMPARE(run_inversion_iteration(RunControl(), g.op, b_re, b_im, obs_re, obs_im, w, wr, wi, threads, 0, 1, &b),
             inner_steps_per_iteration);
    run_inversion_iteration(RunControl(), g.op, c_re, c_im, obs_re, obs_im, w, wr, wi, 1, 0, 1, &b);
    QVERIFY(bit_identical(b_re, c_re));
    QVERIFY(bit_identical(b_im, c_im));
    const auto [largest, worst] = spectrum_difference(a_re, a_im, b_re, b_im);
    QVERIFY(!bit_identical(b_re, start_re));
    QVERIFY2(worst <= 1e-5 * largest, qPrintable(QString("%1 of %2").arg(worst).arg(largest)));
    if (zeroWeight)
        QVERIFY(bit_identical({b_re[2]}, {start_re[2]}));
}

void TestInversionBlankSteps::iterationLeavesTheFieldOfItsModel_data()
{
    QTest::addColumn<int>("blanks");  // 0: none, 1: one node, 2: about a tenth, seeded
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("weights");  // "depth", "one zero", "all zero"
    QTest::addColumn<int>("stopAfter");    // steps before the run is stopped; 0: not stopped
    QTest::addColumn<bool>("otherGrid");   // the operator of another grid
    for (int blanks : {0, 1, 2})
        for (int threads : {1, 3}) {
            const QString kind = blanks == 0 ? "no blanks" : blanks == 1 ? "one blank node" : "a tenth blank";
            const QString name = QString("%1, %2 thread(s)").arg(kind).arg(threads);
            QTest::newRow(qPrintable(name)) << blanks << threads << QString("depth") << 0 << false;
            QTest::newRow(qPrintable(name + ", a level weighing 0")) << blanks << threads << QString("one zero") << 0
                                                                     << false;
            QTest::newRow(qPrintable(name + ", stopped after 3 steps")) << blanks << threads << QString("depth") << 3
                                                                        << false;
        }
    QTest::newRow("no blanks, every weight 0") << 0 << 2 << QString("all zero") << 0 << false;
    QTest::newRow("a tenth blank, every weight 0") << 2 << 2 << QString("all zero") << 0 << false;
    QTest::newRow("no blanks, operator of another grid") << 0 << 2 << QString("depth") << 0 << true;
    QTest::newRow("a tenth blank, operator of another grid") << 2 << 2 << QString("depth") << 0 << true;
}

// An iteration asked for the field leaves in its work grids what
// predicted_field gives for the model it made, to the bit: the spectrum its
// last pass over the model formed is that of the moved model, on every kind
// of steps and wherever the steps end. Steps that move nothing leave the
// field predicted_field gives for the model as it stands.
void TestInversionBlankSteps::iterationLeavesTheFieldOfItsModel()
{
    QFETCH(int, blanks);
    QFETCH(int, threads);
    QFETCH(QString, weights);
    QFETCH(int, stopAfter);
    QFETCH(bool, otherGrid);
    const int nx = 11, ny = 9, nz = 4;
    const Problem g = make_problem(nx, ny, nz, 0.5);
    const Problem other = make_problem(nx + 9, ny, nz, 0.5);
    const field2D padded = pad(random_field(ny, nx, 41u), g);
    field2D obs_re, obs_im;
    mean_free_spectrum(padded, obs_re, obs_im);
    node_mask blank(ny, std::vector<unsigned char>(nx, 0));
    std::mt19937 rng(78u);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            blank[j][i] = blanks == 1 ? (j == 3 && i == 7) : blanks == 2 ? rng() % 10 == 0 : 0;
    const BlankNodes b = blanks > 0 ? padded_blank_nodes(padded, blank, g) : BlankNodes();
    QCOMPARE(b.any(), blanks > 0);
    vector3D re, im;
    two_cell_spectra(g, nz, {0, 2, 3}, 0.2f, {2, 5, 6}, -0.5f, re, im);
    std::vector<double> w = depth_level_weights(nz, 1, 2.0);
    if (weights == "one zero")
        w[1] = 0.0;
    if (weights == "all zero")
        w.assign(nz, 0.0);
    RunControl control;
    int asked = 0;
    if (stopAfter > 0)
        control.running = [&] { return ++asked < stopAfter; };
    const EffectsOperator& op = otherGrid ? other.op : g.op;
    const vector3D start_re = re;
    field2D wr, wi;  // shaped by the iteration
    const int made = run_inversion_iteration(control, op, re, im, obs_re, obs_im, w, wr, wi, threads, 0, 1, &b, true);
    QCOMPARE(made, stopAfter > 0 ? stopAfter : inner_steps_per_iteration);
    QCOMPARE(bit_identical(re, start_re), weights == "all zero" || otherGrid);
    field2D fr(g.My, std::vector<double>(g.Mx)), fi = fr;
    predicted_field(op, re, im, fr, fi, 1);
    QVERIFY(bit_identical(wr, fr));
    QVERIFY(bit_identical(wi, fi));
    QCOMPARE(bit_identical(fr, field2D(g.My, std::vector<double>(g.Mx, 0.0))), otherGrid);
    // The same from the start with the kept working grids let go first: the
    // steps read nothing of an earlier call's grids.
    inversion_release_work();
    vector3D again, again_im;
    two_cell_spectra(g, nz, {0, 2, 3}, 0.2f, {2, 5, 6}, -0.5f, again, again_im);
    asked = 0;
    field2D ar, ai;
    run_inversion_iteration(control, op, again, again_im, obs_re, obs_im, w, ar, ai, threads, 0, 1, &b, true);
    QVERIFY(bit_identical(again, re));
    QVERIFY(bit_identical(ar, wr));
}

QTEST_GUILESS_MAIN(TestInversionBlankSteps)
#include "tst_inversion_blank_steps.moc"
