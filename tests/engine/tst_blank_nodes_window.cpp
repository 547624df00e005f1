// Blank nodes on the main window: an observed field with a blank corner,
// read in each of its spellings, fits the model that made it as well as the
// full field does (forward misfit, 3D inversion), tells the count on the
// status line, and keeps its blanks through a save and a reopen; horizons
// with blank nodes are asked about before the commands that need their
// depth at every node.
#include "app/mainwindow.h"
#include "engine/field_stats.h"
#include "engine/forward.h"
#include "formats/surfer_grid.h"
#include "inversion_records.h"
#include "window_test_support.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace windowtest;

namespace {

constexpr int kNx = 24, kNy = 20, kNz = 6;
// The blank corner: the first rows and columns (smallest y and x).
constexpr int kBlankRows = 5, kBlankColumns = 6;
constexpr double kRegional = -20.0;  // mGal added to the model's field

// A box of 0.3 g/cm3 in a zero background.
vector3D box_model()
{
    vector3D m(kNz, vector2D(kNy, std::vector<float>(kNx, 0.0f)));
    for (int k = 1; k < 4; ++k)
        for (int j = 7; j < 14; ++j)
            for (int i = 9; i < 17; ++i)
                m[k][j][i] = 0.3f;
    return m;
}

// The window's model geometry with the true model in place.
void give_model(MainWindow& w)
{
    w.x_calc = nodes(kNx, 10000, 100);
    w.y_calc = nodes(kNy, 20000, 100);
    w.z_calc = nodes(kNz, 0, 100);
    w.calc_height = -20;
    w.expansion_factor = 0.5;
    w.store_eff = true;
    w.save_log = false;
    w.den_grid = box_model();
}

// The true model's field plus the regional level.
field2D model_field(const MainWindow& w)
{
    field2D f = windowtest::window_grid_field(w);
    for (auto& row : f)
        for (double& v : row)
            v += kRegional;
    return f;
}

bool in_corner(int row, int column) { return row < kBlankRows && column < kBlankColumns; }

// A Surfer text grid of the field on the model's nodes, its corner spelled
// `blank`.
QByteArray surfer_text(const MainWindow& w, const field2D& f, const QByteArray& blank)
{
    QByteArray t = "DSAA\n" + QByteArray::number(kNx) + ' ' + QByteArray::number(kNy) + '\n';
    t += QByteArray::number(w.x_calc.front(), 'g', 17) + ' ' + QByteArray::number(w.x_calc.back(), 'g', 17) + '\n';
    t += QByteArray::number(w.y_calc.front(), 'g', 17) + ' ' + QByteArray::number(w.y_calc.back(), 'g', 17) + '\n';
    t += "-30 0\n";
    for (int j = 0; j < kNy; ++j) {
        for (int i = 0; i < kNx; ++i) {
            t += in_corner(j, i) ? blank : QByteArray::number(f[j][i], 'g', 17);
            t += ' ';
        }
        t += '\n';
    }
    return t;
}

struct Bounds
{
    double lo = 0, hi = 0;
};

Bounds bounds(const vector3D& c)
{
    Bounds b{c[0][0][0], c[0][0][0]};
    for (const auto& l : c)
        for (const auto& r : l)
            for (float v : r) {
                b.lo = std::min(b.lo, double(v));
                b.hi = std::max(b.hi, double(v));
            }
    return b;
}

// Largest |model - true model|.
double largest_change(const vector3D& c)
{
    const vector3D truth = box_model();
    double d = 0;
    for (std::size_t k = 0; k < c.size(); ++k)
        for (std::size_t j = 0; j < c[k].size(); ++j)
            for (std::size_t i = 0; i < c[k][j].size(); ++i)
                d = std::max(d, std::fabs(double(c[k][j][i]) - double(truth[k][j][i])));
    return d;
}

constexpr int kIterations = 3;

// The 3D inversion from the true model against the window's field.
void invert(MainWindow& w)
{
    w.den_grid = box_model();
    w.alpha_factor = 0;
    w.start_inversion(grid_inversion_record(kIterations));
}

node_mask corner_mask()
{
    node_mask m(kNy, std::vector<unsigned char>(kNx, 0));
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i)
            m[j][i] = in_corner(j, i) ? 1 : 0;
    return m;
}

} // namespace

class TestBlankNodesWindow : public QObject, private windowtest::FreshWindow
{
    Q_OBJECT

private slots:
    void init() { make_window(); }
    void cleanup() { drop_window(); }

    void blankCornerFitsTheModel_data();
    void blankCornerFitsTheModel();
    void gridFromLayersAsksAboutHorizonBlanks();
    void horizonFitAsksAndNamesTheBlanks();
};

void TestBlankNodesWindow::blankCornerFitsTheModel_data()
{
    QTest::addColumn<QByteArray>("blank");
    QTest::newRow("NaN, as GMT writes it") << QByteArray("NaN");
    QTest::newRow("Surfer's 1.70141e38") << QByteArray("1.70141e38");
    QTest::newRow("rounded through single precision") << QByteArray("1.7014100091878E+38");
}

void TestBlankNodesWindow::blankCornerFitsTheModel()
{
    QFETCH(QByteArray, blank);
    const int blanks = kBlankRows * kBlankColumns;
    const QString note = QStringLiteral("Blank nodes of the observed field (no data) left out: %1").arg(blanks);

    // The reference: the same field without blanks, inverted from the true model.
    give_model(*w);
    const field2D full = model_field(*w);
    w->observed_field.set_values(full);
    w->observed_field.set_geometry({kNx, kNy, w->x_calc.front(), w->x_calc.back(), w->y_calc.front(), w->y_calc.back()});
    invert(*w);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    const Bounds reference = bounds(w->den_grid);
    const double reference_change = largest_change(w->den_grid);
    QVERIFY2(reference.lo > -0.05 && reference.hi < 0.35, qPrintable(QString("%1 %2").arg(reference.lo).arg(reference.hi)));

    // The field with a blank corner, read from a file.
    drop_window();
    make_window();
    give_model(*w);
    QTemporaryDir dir;
    const QString path = dir.filePath("obs.grd");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(surfer_text(*w, full, blank));
    }
    fake->openNames << path;
    w->on_open_observed_field_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->observed_field.blank_count(), static_cast<long long>(blanks));
    QCOMPARE(w->observed_field.blanks(), corner_mask());

    auto check_runs = [&](const char* when) {
        // The forward: the model fits the data nodes exactly; taken as 0 mGal
        // the corner would be a step of 20 mGal.
        w->progress_label->clear();
        w->den_grid = box_model();
        w->on_forward_grid_triggered();
        QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
        const FieldMisfit fit = field_misfit(w->observed_field, w->Vz_calculated);
        QVERIFY2(fit.valid && fit.rms < 1e-4, qPrintable(QString("%1: rms %2").arg(when).arg(fit.rms)));
        QVERIFY(field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), w->Vz_calculated).rms > 1.0);
        QVERIFY2(w->misfit_label->text().startsWith("0.000 mGal;  0.0 %"), qPrintable(w->misfit_label->text()));
        QVERIFY2(w->progress_label->text().contains(note), qPrintable(w->progress_label->text()));

        // The 3D inversion keeps the model within the bounds of the full field's run.
        w->progress_label->clear();
        invert(*w);
        QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
        const Bounds b = bounds(w->den_grid);
        const QString shown = QString("%1: %2 .. %3 against %4 .. %5")
                                  .arg(when).arg(b.lo).arg(b.hi).arg(reference.lo).arg(reference.hi);
        QVERIFY2(b.lo >= reference.lo - 0.01 && b.hi <= reference.hi + 0.01, qPrintable(shown));
        QVERIFY2(largest_change(w->den_grid) <= reference_change + 0.01, qPrintable(shown));
        QVERIFY2(w->progress_label->text().contains(note), qPrintable(w->progress_label->text()));
        // The weight factor fitted on the field with its blank corner serves
        // the next run on the same field, and no longer once a blank node
        // holds data.
        ForwardGeometry g;
        QVERIFY(w->modelGeometry(g));
        QVERIFY(w->alpha_factor != 0 && w->alphaFactorServes(w->alphaKeyFor(g)));
        BlankedMap filled = w->observed_field;
        filled.set_value(0, 0, filled.unmasked_values()[0][0]);
        std::swap(filled, w->observed_field);
        QVERIFY(!w->alphaFactorServes(w->alphaKeyFor(g)));
        std::swap(filled, w->observed_field);
    };
    check_runs("as read");

    // Saved and opened again: the blanks come back as blanks.
    const QString project = dir.filePath("blanks.3Dproj");
    fake->saveNames << project;
    w->on_save_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    const field2D observed = w->observed_field.unmasked_values();
    drop_window();
    make_window();
    fake->openNames << project;
    w->on_open_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->observed_field.blank_count(), static_cast<long long>(blanks));
    QCOMPARE(w->observed_field.blanks(), corner_mask());
    QCOMPARE(w->observed_field.unmasked_values(), observed);
    w->store_eff = true;
    w->save_log = false;
    check_runs("after a reopen");

    // Exported as a Surfer grid, the corner is blank in the file.
    for (const QString& filter : surfer_save_filter().split(";;")) {
        const QString exported = dir.filePath("exported.grd");
        fake->saveNames << exported;
        fake->saveFilters << filter.trimmed();
        w->on_save_obs_field_triggered();
        field2D back;
        std::vector<double> p;
        node_mask mask;
        QVERIFY(read_surfer_grid(exported, back, p, CodecProgress(), nullptr, &mask));
        QCOMPARE(mask, corner_mask());
        QCOMPARE(back, observed);
    }
}

void TestBlankNodesWindow::gridFromLayersAsksAboutHorizonBlanks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("h.grd");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("DSAA\n4 3\n0 300\n0 200\n0 500\n"
                "500 500 NaN 500\n500 500 500 500\n1.70141e38 500 500 1.70141e38\n");
    }
    fake->openNameLists << QStringList{path};
    w->on_open_horizon_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->horizons.blank_counts(), (std::vector<long long>{0, 3}));
    const HorizonStack horizons = w->horizons;

    // No leaves the project as it was.
    fake->answers << QMessageBox::No;
    w->setZparams(0, 1000, 100);
    QCOMPARE(fake->questions.size(), 1);
    QCOMPARE(fake->questions[0].text,
             QStringLiteral("Horizon 1 (file \"h.grd\") holds 3 blank nodes. Its depth there is taken as 0: the layers "
                            "above it vanish at those nodes and the layer below it reaches up to depth 0 as a "
                            "column.\nGo on?"));
    QCOMPARE(fake->questions[0].defaultButton, QMessageBox::No);
    QVERIFY(w->den_grid.empty());
    QCOMPARE(w->horizons, horizons);

    // Yes builds the grid as before.
    fake->answers << QMessageBox::Yes;
    w->setZparams(0, 1000, 100);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(fake->questions.size(), 2);
    QVERIFY(!w->den_grid.empty());
}

void TestBlankNodesWindow::horizonFitAsksAndNamesTheBlanks()
{
    const int nx = 8, ny = 6, nz = 10;
    w->x_calc = nodes(nx, 0, 100);
    w->y_calc = nodes(ny, 0, 100);
    w->z_calc = nodes(nz, 0, 100);
    w->calc_height = -20;
    w->store_eff = true;
    w->save_log = false;
    w->minZ = 0;
    w->den_grid.assign(nz, vector2D(ny, std::vector<float>(nx, 0.0f)));
    for (int k = 5; k < nz; ++k)
        for (auto& row : w->den_grid[k])
            std::fill(row.begin(), row.end(), 0.2f);
    w->observed_field.set_values(field2D(ny, std::vector<double>(nx, 0.0)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            w->observed_field.set_value(j, i, 0.1 * i - 0.05 * j);
    w->observed_field.set_geometry({double(nx), double(ny), 0, double(100 * (nx - 1)), 0, double(100 * (ny - 1))});
    field2D horizon(ny, std::vector<double>(nx, 450.0));
    node_mask mask(ny, std::vector<unsigned char>(nx, 0));
    for (int i = 0; i < 4; ++i) {
        horizon[0][i] = 0;
        mask[0][i] = 1;
    }
    std::vector<double> params = w->observed_field.geometry();
    w->addHorizon(BlankedMap(horizon, params, mask));
    QCOMPARE(w->horizons.size(), std::size_t(2));
    const HorizonStack horizons = w->horizons;
    const vector3D grid = w->den_grid;

    QMap<QString, double> fit{{"Niter", 2}, {"layer", 1}, {"stepScale", 1}};
    fake->answers << QMessageBox::No;
    w->fitHorizon(fit);
    QCOMPARE(fake->questions.size(), 1);
    QCOMPARE(fake->questions[0].text,
             QStringLiteral("Horizon 1 holds 4 blank nodes. Its depth there is taken as 0: the layers above it vanish "
                            "at those nodes and the layer below it reaches up to depth 0 as a column.\nGo on?"));
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->den_grid, grid);

    // Yes: the blank nodes, at depth 0, lie above the model: the refusal
    // names them.
    fake->answers << QMessageBox::Yes;
    w->fitHorizon(fit);
    QCOMPARE(fake->errors(),
             QStringList{"Horizon 2 is out of the density model at its blank nodes: 4 nodes taken as depth 0"});
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->den_grid, grid);
}

QTEST_MAIN(TestBlankNodesWindow)
#include "tst_blank_nodes_window.moc"
