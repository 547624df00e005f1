// Horizon fitting with blank nodes, on the main window offscreen: under the
// observed field's blank nodes (a stripe through the apex of a dome, and
// scattered nodes) the fitted surface follows its neighbours, and at the
// horizon's own blank nodes a computed depth is no blank any more, through
// a save and a reopen of the project.
#include "app/mainwindow.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "fake_interaction.h"
#include "layered_window_support.h"
#include "tst_layered_support.h"
#include "window_test_support.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

using namespace layeredtest;
using namespace windowtest;

namespace {

const std::vector<double> densities{2.0, 2.6};

// A model of n x n columns 100 m apart, levels 20 m apart from z0, and a
// horizon 1 shaped as a dome: 600 m at the rim, 450 m at the apex, its
// width 0.15 n.
Model dome_model(int n, int nz, double z0)
{
    Model m;
    m.nx = m.ny = n;
    m.nz = nz;
    m.x = nodes(n, 10000, 100);
    m.y = nodes(n, 20000, 100);
    m.z = nodes(nz, z0, 20);
    m.expansion = 0.5;
    const double c = (n - 1) / 2.0;
    field2D top(n, std::vector<double>(n, z0)), dome = top;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double r2 = ((i - c) * (i - c) + (j - c) * (j - c)) / (0.15 * n * 0.15 * n);
            dome[j][i] = 600.0 - 150.0 * std::exp(-r2);
        }
    m.horizons = {top, dome};
    return m;
}

// The window holds the model with horizon 1 flat at 600 m and the observed
// field of the dome.
void give_flat_start(MainWindow& w, const Model& m)
{
    give_model_nodes(w, m);
    std::vector<field2D> start = m.horizons;
    for (auto& row : start[1])
        std::fill(row.begin(), row.end(), 600.0);
    w.horizons = HorizonStack(start);
    w.horizons.set_geometry(geometry_of_nodes(m.x, m.y));
    w.densities = densities;
    w.fixed.assign(2, false);
    w.layers_names.assign(2, QString());
    w.den_grid = layered_grid(m, start, densities);
    w.observed_field.set_values(field_of(m, layered_grid(m, m.horizons, densities)));
    w.observed_field.set_geometry(w.horizons.geometry());
}

QMap<QString, double> fit_params(int passes, double step)
{
    return {{"Niter", passes}, {"layer", 1}, {"stepScale", step}};
}

double rms_over(const field2D& a, const field2D& b, const node_mask& mask, bool marked)
{
    double s = 0;
    int n = 0;
    for (std::size_t j = 0; j < a.size(); ++j)
        for (std::size_t i = 0; i < a[j].size(); ++i)
            if ((mask[j][i] != 0) == marked) {
                s += (a[j][i] - b[j][i]) * (a[j][i] - b[j][i]);
                ++n;
            }
    return std::sqrt(s / n);
}

}  // namespace

class TestHorizonFitBlanksWindow : public QObject, private windowtest::FreshWindow
{
    Q_OBJECT

private slots:
    void init() { make_window(); }
    void cleanup() { drop_window(); }

    void surfaceUnderBlankNodesFollowsItsNeighbours_data();
    void surfaceUnderBlankNodesFollowsItsNeighbours();
    void depthsComputedAtHorizonBlanksStayThroughSaveAndReopen();
};

void TestHorizonFitBlanksWindow::surfaceUnderBlankNodesFollowsItsNeighbours_data()
{
    QTest::addColumn<QString>("blanks");
    QTest::newRow("3-column stripe through the apex") << "stripe";
    QTest::newRow("10 % scattered nodes") << "scattered";
}

// A dome of 150 m relief fitted from a flat start: the depths at the
// field's blank nodes come close to the truth (rms at most 1.5 times that
// at its data nodes, and at most 1.1 times that of a fit of the whole field
// at the same nodes), none stays at its starting depth, and the grid
// follows the fitted surface.
void TestHorizonFitBlanksWindow::surfaceUnderBlankNodesFollowsItsNeighbours()
{
    QFETCH(QString, blanks);
    const int n = 64;
    const Model m = dome_model(n, 51, 0);
    give_flat_start(*w, m);
    node_mask mask(n, std::vector<unsigned char>(n, 0));
    if (blanks == "stripe") {
        for (int j = 0; j < n; ++j)
            for (int i = n / 2 - 2; i <= n / 2; ++i)
                mask[j][i] = 1;
    } else {
        std::mt19937 gen(5);
        std::uniform_int_distribution<int> node(0, n * n - 1);
        int marked = 0;
        while (marked < n * n / 10) {
            const int k = node(gen);
            if (!mask[k / n][k % n]) {
                mask[k / n][k % n] = 1;
                ++marked;
            }
        }
    }
    long long count = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (mask[j][i]) {
                w->observed_field.set_value(j, i, 0);  // held as 0, read as blank
                ++count;
            }
    w->observed_field.set_blanks(mask);
    QCOMPARE(w->observed_field.blank_count(), count);

    auto p = fit_params(30, 6);
    w->fitHorizon(p);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    const field2D fitted = w->horizons.unmasked(1);
    QCOMPARE(w->den_grid, layered_grid(m, w->horizons.unmasked_depths(), densities));

    // The same fit on the whole field, for the depths it reaches at the
    // nodes that were blank.
    give_flat_start(*w, m);
    w->observed_field.set_blanks(node_mask());
    w->fitHorizon(p);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    const field2D fitted_whole = w->horizons.unmasked(1);

    const double at_blanks = rms_over(fitted, m.horizons[1], mask, true);
    const double at_data = rms_over(fitted, m.horizons[1], mask, false);
    const double whole_at_blanks = rms_over(fitted_whole, m.horizons[1], mask, true);
    const QString shown = QString("rms at blank nodes %1 m, at data nodes %2 m, at the same nodes with the whole "
                                  "field %3 m").arg(at_blanks).arg(at_data).arg(whole_at_blanks);
    QVERIFY2(at_blanks <= 1.5 * at_data, qPrintable(shown));
    QVERIFY2(at_blanks <= 1.1 * whole_at_blanks, qPrintable(shown));
    // The fit did its work at the data nodes (a 150 m dome from flat).
    QVERIFY2(at_data < 15, qPrintable(shown));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (mask[j][i])
                QVERIFY2(fitted[j][i] != 600.0, qPrintable(QString("node %1, %2").arg(j).arg(i)));
}

// The horizon holds blank nodes (taken as depth 0, which lies inside this
// model: its top is at -300 m). After the user's Yes the fit computes
// depths there: those nodes are blank no more, and a saved and reopened
// project holds the fitted depths.
void TestHorizonFitBlanksWindow::depthsComputedAtHorizonBlanksStayThroughSaveAndReopen()
{
    const int n = 24;
    const Model m = dome_model(n, 61, -300);
    give_flat_start(*w, m);
    node_mask mask(n, std::vector<unsigned char>(n, 0));
    for (int i = 3; i < 7; ++i) {
        mask[10][i] = 1;
        w->horizons.set_depth(1, 10, i, 0);
    }
    w->horizons.set_blanks(1, mask);
    w->den_grid = layered_grid(m, w->horizons.unmasked_depths(), densities);

    fake->answers << QMessageBox::Yes;
    auto p = fit_params(3, 2);
    w->fitHorizon(p);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(fake->questions.size(), 1);
    const field2D fitted = w->horizons.unmasked(1);
    for (int i = 3; i < 7; ++i)
        QVERIFY(fitted[10][i] != 0.0);
    // No blank left: the horizon holds no mask, as one opened without blanks.
    QVERIFY(w->horizons.blanks(1).empty());
    QCOMPARE(w->horizons.blank_count(1), 0LL);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString project = dir.filePath("fitted.3Dproj");
    fake->saveNames << project;
    w->on_save_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    drop_window();
    make_window();
    fake->openNames << project;
    w->on_open_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->horizons.size(), std::size_t(2));
    QCOMPARE(w->horizons.unmasked(1), fitted);
    QVERIFY(w->horizons.size() < 2 || blank_count(w->horizons.blanks(1)) == 0);
    QVERIFY(w->horizons.size() < 2 || w->horizons.blank_count(1) == 0);
}

QTEST_MAIN(TestHorizonFitBlanksWindow)
#include "tst_horizon_fit_blanks_window.moc"
