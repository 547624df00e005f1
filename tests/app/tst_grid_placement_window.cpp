// Every command that puts a new density grid in place leaves the window in
// one state: model bounds of the grid's nodes, a crop inside the grid, a
// finite colour range of the grid's finite cells, the calculated field's
// geometry of the grid's nodes, the misfit and calculated map marked out of
// date, stored operators kept exactly when their key is still the model's,
// and the undo history as the command's rule says. Every command that
// changes the grid in place can be undone; the misfit of a model changed
// since the forward is never shown as current.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "editing/cube_arithmetic.h"
#include "engine/forward.h"
#include "window_bin_dir.h"
#include "formats/cube_file.h"
#include "formats/xyz_cube.h"
#include "ml/ml_exchange.h"
#include "test_nodes.h"
#include "views/surf.h"

#include <QAction>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// The model's lattice: 8 columns, 6 rows, 5 levels 50 m apart.
const std::vector<double> kXA = nodes(8, 1000, 100);
const std::vector<double> kYA = nodes(6, 2000, 100);
const std::vector<double> kZA = nodes(5, 0, 50);
// Another lattice: other counts, spacings and depths.
const std::vector<double> kXB = nodes(10, 5000, 80);
const std::vector<double> kYB = nodes(7, 6000, 80);
const std::vector<double> kZB = nodes(4, 10, 40);

vector3D cells(std::size_t nx, std::size_t ny, std::size_t nz, double base)
{
    vector3D c(nz, vector2D(ny, std::vector<data_type>(nx)));
    for (std::size_t k = 0; k < nz; ++k)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t i = 0; i < nx; ++i)
                c[k][j][i] = float(base + 0.05 * double(k) + 0.01 * double((i + 2 * j) % 5));
    return c;
}

vector3D cellsOn(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                 double base)
{
    return cells(x.size(), y.size(), z.size(), base);
}

field2D flat(std::size_t rows, std::size_t columns, double value)
{
    return field2D(rows, std::vector<double>(columns, value));
}

// A window holding a layered model on lattice A, an observed field on its
// nodes, and the forward's field, operator and misfit.
void giveModel(MainWindow& w)
{
    w.language = Language::English;
    w.store_eff = true;
    w.save_log = false;
    w.den_grid = cellsOn(kXA, kYA, kZA, 2.0);
    w.x_calc = w.x_norm = kXA;
    w.y_calc = w.y_norm = kYA;
    w.z_calc = w.z_norm = kZA;
    w.model_bounds = {{kXA.front(), kXA.back(), kYA.front(), kYA.back(), kZA.front(), kZA.back()}};
    w.minZ = 0;
    w.maxZ = 200;
    w.dz = 50;
    w.calc_height = -10;
    w.horizons = {flat(6, 8, 0), flat(6, 8, 100)};
    w.horizons.set_geometry(geometry_of_nodes(kXA, kYA));
    w.densities = {2.0, 2.5};
    w.fixed.assign(2, false);
    w.layers_names.assign(2, QString());
    w.observed_field.set_values(flat(6, 8, 0));
    for (std::size_t j = 0; j < 6; ++j)
        for (std::size_t i = 0; i < 8; ++i)
            w.observed_field.set_value(j, i, 0.1 * double(i) - 0.05 * double(j));
    w.observed_field.set_geometry(geometry_of_nodes(kXA, kYA));
    w.on_forward_grid_triggered();
}

// The key of the stored operator the model needs now (invalid without a model).
EffectsKey modelKey(const MainWindow& w)
{
    ForwardGeometry g;
    if (!w.modelGeometry(g))
        return EffectsKey();
    return g.key();
}

enum class History { Cleared, Snapshot, Popped };

using Step = std::function<void(MainWindow&, const QString& dir, FakeInteraction&)>;

// The ML exchange files of a prediction on lattice B.
void writeMlResult(const vector3D& c, const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& z)
{
    QVERIFY(write_cube_file(mlResultFilePath(), c, x, y, z).ok());
    QFile header(mlFeatureFilePath());
    QVERIFY(header.open(QIODevice::WriteOnly));
    QDataStream out(&header);
    out << qint32(x.size()) << qint32(y.size()) << qint32(z.size());
    for (double b : {x.front(), x.back(), y.front(), y.back(), z.front(), z.back()})
        out << b;
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << text;
}

// Writes a cube on grid A with every cell `base` into `d` and queues it as
// the next file the open dialog gives.
void queueOperand(const QString& d, FakeInteraction& f, double base, const QString& name = QStringLiteral("operand"))
{
    const QString path = d + "/" + name + ".3Dgrd";
    QVERIFY(write_cube_file(path, cellsOn(kXA, kYA, kZA, base), kXA, kYA, kZA).ok());
    f.openNames << path;
}

// Imports a mean-density table by depth.
Step importMeanDensityByDepth()
{
    return [](MainWindow& w, const QString& d, FakeInteraction& f) {
        const QString path = d + "/depth.txt";
        writeText(path, "z dens\n0 2.1\n50 2.2\n100 2.3\n150 2.4\n200 2.5\n");
        f.openNames << path;
        w.on_import_total_mean_dens_triggered();
    };
}

// Imports a mean-density table by layer (two layers).
Step importMeanDensityByLayer()
{
    return [](MainWindow& w, const QString& d, FakeInteraction& f) {
        const QString path = d + "/layers.txt";
        writeText(path, "z1 dens1 z2 dens2\n0 2.1 0 2.6\n50 2.1 50 2.6\n100 2.1 100 2.7\n150 2.1 150 2.7\n200 2.1 200 2.8\n");
        f.openNames << path;
        w.on_import_layers_mean_dens_triggered();
    };
}

QString calculatedMapLabel(const MainWindow& w)
{
    return w.calculated_scale ? w.calculated_scale->axis()->label() : QString();
}

}  // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(History)

class TestGridPlacementWindow : public QObject, private windowtest::FakeAndBinDir
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(set_up()); }
    void cleanup() { tear_down(); }

    void commandsPutTheGridInPlaceAlike_data();
    void commandsPutTheGridInPlaceAlike();
    void firstCellNaNColourRangeIsTheFiniteOne();
    void inPlaceChangesCanBeUndone_data();
    void inPlaceChangesCanBeUndone();
    void misfitMarkedOutOfDateUntilTheNextForward_data();
    void misfitMarkedOutOfDateUntilTheNextForward();
    void misfitMarkedAfterAnOpen_data();
    void misfitMarkedAfterAnOpen();
    void calculatedFieldOfUnknownOriginMarkedAtOnce();
    void editsThatChangeNothingKeepNoSnapshot_data();
    void editsThatChangeNothingKeepNoSnapshot();
    void undoAfterConversionOntoEmptiedGridKeepsVerticalParameters();
    void clearingTheGridLeavesNoModel();
    void cubeReadLeavesModelBounds();

};

void TestGridPlacementWindow::commandsPutTheGridInPlaceAlike_data()
{
    QTest::addColumn<Step>("prepare");
    QTest::addColumn<Step>("command");
    QTest::addColumn<History>("history");
    QTest::addColumn<bool>("stale");  // the misfit is marked out of date afterwards

    const Step nothing = [](MainWindow&, const QString&, FakeInteraction&) {};

    QTest::newRow("open project") << nothing
                                  << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
                                         MainWindow other;
                                         other.language = Language::English;
                                         other.den_grid = cellsOn(kXB, kYB, kZB, 2.3);
                                         other.x_calc = other.x_norm = kXB;
                                         other.y_calc = other.y_norm = kYB;
                                         other.z_calc = other.z_norm = kZB;
                                         QString path = d + "/other.3Dproj";
                                         QCOMPARE(other.save_project(path), 1);
                                         f.openNames << path;
                                         w.on_open_project_triggered();
                                     })
                                  << History::Cleared << false;
    QTest::newRow("open cube") << nothing
                               << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
                                      const QString path = d + "/other.3Dgrd";
                                      QVERIFY(write_cube_file(path, cellsOn(kXB, kYB, kZB, 2.3), kXB, kYB, kZB).ok());
                                      f.openNames << path;
                                      w.on_open3Dgrd_triggered();
                                  })
                               << History::Cleared << true;
    QTest::newRow("XYZ import") << nothing
                                << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
                                       const QString path = d + "/other.xyz";
                                       QVERIFY(write_xyz_cube(path, cellsOn(kXB, kYB, kZB, 2.3), kXB, kYB, kZB).ok());
                                       f.openNames << path;
                                       w.on_importXYZDens_triggered();
                                   })
                                << History::Cleared << true;
    QTest::newRow("new grid") << nothing
                              << Step([](MainWindow& w, const QString&, FakeInteraction&) {
                                     w.create_grid({5000, 5720, 80, 6000, 6480, 80, 10, 130, 40, 2.0, 2.6});
                                 })
                              << History::Cleared << true;
    QTest::newRow("rebuild from layers") << nothing
                                         << Step([](MainWindow& w, const QString&, FakeInteraction&) {
                                                w.setZparams(0, 300, 30);
                                            })
                                         << History::Snapshot << true;
    QTest::newRow("regrid") << nothing
                            << Step([](MainWindow& w, const QString&, FakeInteraction&) {
                                   w.regrid3Dgrid({1000, 1700, 50, 2000, 2500, 50, 0, 200, 25});
                               })
                            << History::Cleared << true;
    QTest::newRow("undo") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
                                 // A snapshot of a grid on lattice B; the model stays on A.
                                 vector3D c = cellsOn(kXB, kYB, kZB, 2.3);
                                 std::vector<double> x = kXB, y = kYB, z = kZB;
                                 std::swap(w.den_grid, c);
                                 std::swap(w.x_calc, x), std::swap(w.y_calc, y), std::swap(w.z_calc, z);
                                 w.update_undo(1);
                                 std::swap(w.den_grid, c);
                                 std::swap(w.x_calc, x), std::swap(w.y_calc, y), std::swap(w.z_calc, z);
                             })
                          << Step([](MainWindow& w, const QString&, FakeInteraction&) { w.on_actionUndo_triggered(); })
                          << History::Popped << true;
    QTest::newRow("machine-learning result")
        << nothing
        << Step([](MainWindow& w, const QString&, FakeInteraction&) {
               writeMlResult(cellsOn(kXB, kYB, kZB, 2.3), kXB, kYB, kZB);
               w.loadMlResult();
           })
        << History::Snapshot << true;
    QTest::newRow("velocity conversion, Vp on the model's nodes")
        << Step([](MainWindow& w, const QString&, FakeInteraction&) {
               w.Vp_grid = cellsOn(kXA, kYA, kZA, 3000);
               w.x_vp = kXA, w.y_vp = kYA, w.z_vp = kZA;
           })
        << Step([](MainWindow& w, const QString&, FakeInteraction&) { w.on_gardner_formula_triggered(); })
        << History::Snapshot << true;
    QTest::newRow("velocity conversion, Vp elsewhere")
        << Step([](MainWindow& w, const QString&, FakeInteraction&) {
               w.Vp_grid = cellsOn(kXB, kYB, kZB, 3000);
               w.x_vp = kXB, w.y_vp = kYB, w.z_vp = kZB;
           })
        << Step([](MainWindow& w, const QString&, FakeInteraction&) { w.on_gardner_formula_triggered(); })
        << History::Snapshot << true;
}

void TestGridPlacementWindow::commandsPutTheGridInPlaceAlike()
{
    QFETCH(Step, prepare);
    QFETCH(Step, command);
    QFETCH(History, history);
    QFETCH(bool, stale);

    MainWindow w;
    giveModel(w);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(!w.effects.empty());
    QVERIFY(!w.calculatedOutOfDate());
    QVERIFY(!w.misfit_label->text().isEmpty());
    prepare(w, dir->path(), *fake);
    // A crop that no command would choose.
    w.crop_borders = {{1, 6, 4, 1, 1, 3}};
    const std::array<int, 6> crop_before = w.crop_borders;
    const std::vector<double> x_before = w.x_calc, y_before = w.y_calc, z_before = w.z_calc;
    const vector3D grid_before = w.den_grid;
    const std::size_t undo_before = w.undo_stack.size();
    const EffectsKey key_before = modelKey(w);
    QVERIFY(key_before.valid);

    command(w, dir->path(), *fake);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(cube_is_regular(w.den_grid));
    QVERIFY(w.den_grid != grid_before);
    const int nx = int(w.den_grid.front().front().size()), ny = int(w.den_grid.front().size()),
              nz = int(w.den_grid.size());
    QCOMPARE(w.x_calc.size(), std::size_t(nx));
    QCOMPARE(w.y_calc.size(), std::size_t(ny));
    QCOMPARE(w.z_calc.size(), std::size_t(nz));
    QCOMPARE(w.x_norm, w.x_calc);
    QCOMPARE(w.z_norm, w.z_calc);

    // Bounds: the first and last node of each axis.
    const std::array<double, 6> bounds{
        {w.x_calc.front(), w.x_calc.back(), w.y_calc.front(), w.y_calc.back(), w.z_calc.front(), w.z_calc.back()}};
    QCOMPARE(w.model_bounds, bounds);

    // Crop: kept on the same nodes, else the whole grid (a regrid maps it).
    const bool same_nodes = w.x_calc == x_before && w.y_calc == y_before && w.z_calc == z_before;
    if (same_nodes) {
        QCOMPARE(w.crop_borders, crop_before);
    } else if (QTest::currentDataTag() != QByteArray("regrid")) {
        const std::array<int, 6> whole{{0, nx - 1, ny - 1, 0, 0, nz - 1}};
        QCOMPARE(w.crop_borders, whole);
    }
    const int last[6] = {nx - 1, nx - 1, ny - 1, ny - 1, nz - 1, nz - 1};
    for (int b = 0; b < 6; ++b)
        QVERIFY2(w.crop_borders[b] >= 0 && w.crop_borders[b] <= last[b], qPrintable(QString::number(b)));

    // Colour range: finite, the grid's finite range.
    const auto range = finite_range(w.den_grid);
    QVERIFY(std::isfinite(w.surf->texture_min) && std::isfinite(w.surf->texture_max));
    QCOMPARE(w.surf->texture_min, range.first);
    QCOMPARE(w.surf->texture_max, range.second);

    // Calculated field's geometry: the grid's x and y nodes.
    QCOMPARE(w.calculated_params, geometry_of_nodes(w.x_calc, w.y_calc));

    // Misfit and calculated map.
    QCOMPARE(w.calculatedOutOfDate(), stale);
    if (stale) {
        QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));
        QVERIFY2(calculatedMapLabel(w).endsWith(" (out of date)"), qPrintable(calculatedMapLabel(w)));
    } else {
        QVERIFY(w.misfit_label->text() != MainWindow::misfitOutOfDateText(Language::English));
        QVERIFY(!calculatedMapLabel(w).contains("out of date"));
    }

    // Stored operators: kept exactly while their key is the model's.
    const bool same_key = modelKey(w) == key_before;
    QCOMPARE(!w.effects.empty(), same_key);
    QVERIFY(w.effects.empty() || w.effectsMatchModel());

    // Undo history.
    switch (history) {
    case History::Cleared:
        QVERIFY(w.undo_stack.empty());
        break;
    case History::Snapshot:
        QCOMPARE(w.undo_stack.size(), undo_before + 1);
        QCOMPARE(w.undo_stack.back().grid, grid_before);
        QCOMPARE(w.undo_stack.back().x, x_before);
        QCOMPARE(w.undo_stack.back().z, z_before);
        break;
    case History::Popped:
        QCOMPARE(w.undo_stack.size(), undo_before - 1);
        break;
    }

    // The next forward computes the field of the model now in place (the
    // observed field compared anyway where it lies elsewhere, as a Yes would).
    fake->answers << QMessageBox::Yes;
    w.on_forward_grid_triggered();
    QVERIFY(!w.calculatedOutOfDate());
    QVERIFY(w.misfit_label->text() != MainWindow::misfitOutOfDateText(Language::English));
    QVERIFY(!calculatedMapLabel(w).contains("out of date"));
}

// The first cell (and a few others) not a number: the colour range of the
// cube opened is that of the finite cells, whichever command puts it in place.
void TestGridPlacementWindow::firstCellNaNColourRangeIsTheFiniteOne()
{
    MainWindow w;
    giveModel(w);
    vector3D c = cellsOn(kXB, kYB, kZB, 2.3);
    const auto finite = finite_range(c);
    c[0][0][0] = std::numeric_limits<float>::quiet_NaN();
    c[1][2][3] = std::numeric_limits<float>::quiet_NaN();
    c[3][6][9] = std::numeric_limits<float>::infinity();
    const auto expected = finite_range(c);
    QVERIFY(std::isfinite(expected.first) && std::isfinite(expected.second));
    QVERIFY(expected.first < expected.second);
    QCOMPARE(expected.second, finite.second);

    const QString path = dir->path() + "/nan.3Dgrd";
    QVERIFY(write_cube_file(path, c, kXB, kYB, kZB).ok());
    fake->openNames << path;
    w.on_open3Dgrd_triggered();
    QCOMPARE(w.surf->texture_min, expected.first);
    QCOMPARE(w.surf->texture_max, expected.second);

    // Undo of a grid holding NaN first, back over a snapshot.
    w.update_undo(1);
    w.den_grid = cellsOn(kXB, kYB, kZB, 5.0);
    w.on_actionUndo_triggered();
    QVERIFY(std::isnan(w.den_grid[0][0][0]));
    QCOMPARE(w.surf->texture_min, expected.first);
    QCOMPARE(w.surf->texture_max, expected.second);
}

void TestGridPlacementWindow::inPlaceChangesCanBeUndone_data()
{
    QTest::addColumn<Step>("command");

    QTest::newRow("machine-learning result, same lattice") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        writeMlResult(cellsOn(kXA, kYA, kZA, 2.7), kXA, kYA, kZA);
        w.loadMlResult();
    });
    QTest::newRow("mean-density table by depth") << importMeanDensityByDepth();
    QTest::newRow("mean-density table by layer") << importMeanDensityByLayer();
    QTest::newRow("Gardner's conversion") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.Vp_grid = cellsOn(kXA, kYA, kZA, 3000);
        w.x_vp = kXA, w.y_vp = kYA, w.z_vp = kZA;
        w.on_gardner_formula_triggered();
    });
    QTest::newRow("cube arithmetic") << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        queueOperand(d, f, 0.1);
        w.on_add_cube_triggered();
    });
    QTest::newRow("level means of a cube added") << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        queueOperand(d, f, 0.1, QStringLiteral("means"));
        w.on_add_means_triggered();
    });
    QTest::newRow("level means") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_calc_means_triggered();
    });
    QTest::newRow("grid moved to zero") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_move_3Dgrid_tozero_triggered();
    });
    QTest::newRow("horizon fitting") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        // A denser lower layer than the model holds pulls the horizon.
        QMap<QString, double> p{{"Niter", 2}, {"layer", 1}, {"stepScale", 1}};
        w.fitHorizon(p);
    });
}

// Each command is undone by one Undo, which brings back the grid with its
// nodes, and the command before it is undone by the next.
void TestGridPlacementWindow::inPlaceChangesCanBeUndone()
{
    QFETCH(Step, command);

    MainWindow w;
    giveModel(w);
    // An earlier undoable command: a snapshot of a grid of other values.
    const vector3D earlier = w.den_grid;
    w.update_undo(1);
    for (auto& level : w.den_grid)
        for (auto& row : level)
            for (data_type& v : row)
                v += 0.25f;
    const vector3D before = w.den_grid;
    const std::vector<double> x_before = w.x_calc, y_before = w.y_calc, z_before = w.z_calc;
    const std::size_t undo_before = w.undo_stack.size();

    command(w, dir->path(), *fake);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(w.den_grid != before || w.x_calc != x_before || w.y_calc != y_before);
    QCOMPARE(w.undo_stack.size(), undo_before + 1);

    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, before);
    QCOMPARE(w.x_calc, x_before);
    QCOMPARE(w.y_calc, y_before);
    QCOMPARE(w.z_calc, z_before);
    QCOMPARE(w.calculated_params, geometry_of_nodes(x_before, y_before));
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, earlier);
}

void TestGridPlacementWindow::misfitMarkedOutOfDateUntilTheNextForward_data()
{
    QTest::addColumn<Step>("change");

    QTest::newRow("mean-density table") << importMeanDensityByDepth();
    QTest::newRow("x-gradient") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_x_gradient_triggered();
    });
    QTest::newRow("smoothing") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.smoothDensity({0, 200, 200, 100, 0, 0});
    });
    QTest::newRow("layer densities") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.setHorizonsDensities({2.1, 2.9});
    });
    QTest::newRow("grid formula") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.denGridMath("dens * 2");
    });
    QTest::newRow("calculation height") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.set_calc_height(50);
    });
    QTest::newRow("observed field moved to zero") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_move_observed_tozero_triggered();
    });
    QTest::newRow("observed field regridded") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.regridObserved({11, 6, 1000, 1700, 2000, 2500});
    });
}

void TestGridPlacementWindow::misfitMarkedOutOfDateUntilTheNextForward()
{
    QFETCH(Step, change);

    MainWindow w;
    giveModel(w);
    const QString misfit = w.misfit_label->text();
    QVERIFY(!misfit.isEmpty());
    QVERIFY(misfit != MainWindow::misfitOutOfDateText(Language::English));

    change(w, dir->path(), *fake);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(w.calculatedOutOfDate());
    QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));
    QVERIFY2(calculatedMapLabel(w).endsWith(" (out of date)"), qPrintable(calculatedMapLabel(w)));
    // Any redraw keeps the mark.
    w.plotCalculated();
    QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));

    // The observed field placed elsewhere is compared anyway, as a Yes would.
    fake->answers << QMessageBox::Yes;
    w.on_forward_grid_triggered();
    QVERIFY(!w.calculatedOutOfDate());
    QVERIFY(w.misfit_label->text() != MainWindow::misfitOutOfDateText(Language::English));
    QVERIFY(!calculatedMapLabel(w).contains("out of date"));
}

// A project saved right after a forward, opened in a new window: the
// calculated field read is the model's (the file keeps the key of its
// inputs), so the misfit shows unmarked; every command that changes the
// grid in place, its nodes, the calculation height or the field then marks
// it, though no forward has run in this window.
void TestGridPlacementWindow::misfitMarkedAfterAnOpen_data()
{
    QTest::addColumn<Step>("change");

    QTest::newRow("add cube") << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        queueOperand(d, f, 0.1);
        w.on_add_cube_triggered();
    });
    QTest::newRow("multiply by cube") << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        queueOperand(d, f, 1.5);
        w.on_multiply_cube_triggered();
    });
    QTest::newRow("add level means") << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        queueOperand(d, f, 0.1);
        w.on_add_means_triggered();
    });
    QTest::newRow("level means") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_calc_means_triggered();
    });
    QTest::newRow("delete means") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_delete_mean_triggered();
    });
    QTest::newRow("delete minima") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_delete_min_triggered();
    });
    QTest::newRow("fill zeros") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_fill_zeros_triggered();
    });
    QTest::newRow("smoothing") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.smoothDensity({0, 200, 200, 100, 0, 0});
    });
    QTest::newRow("x-gradient") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_x_gradient_triggered();
    });
    QTest::newRow("full gradient") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_full_gradient_triggered();
    });
    QTest::newRow("mean-density table by depth") << importMeanDensityByDepth();
    QTest::newRow("mean-density table by layer") << importMeanDensityByLayer();
    QTest::newRow("layer filled with a density") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.recalcLayerDensity_const(1, 2.9);
    });
    QTest::newRow("vertical parameters") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.setZparams(0, 250, 50);
    });
    QTest::newRow("grid moved to zero") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_move_3Dgrid_tozero_triggered();
    });
    QTest::newRow("calculation height") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.set_calc_height(50);
    });
    QTest::newRow("observed field moved to zero") << Step([](MainWindow& w, const QString&, FakeInteraction&) {
        w.on_move_observed_tozero_triggered();
    });
}

void TestGridPlacementWindow::misfitMarkedAfterAnOpen()
{
    QFETCH(Step, change);

    QString path = dir->path() + "/saved.3Dproj";
    {
        MainWindow before;
        giveModel(before);
        QCOMPARE(before.save_project(path), 1);
    }
    MainWindow w;
    w.language = Language::English;
    fake->openNames << path;
    w.on_open_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(!w.Vz_calculated.empty());
    QVERIFY(!w.calculatedOutOfDate());
    QVERIFY(w.misfit_label->text() != MainWindow::misfitOutOfDateText(Language::English));

    change(w, dir->path(), *fake);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(w.calculatedOutOfDate());
    QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));
    QVERIFY2(calculatedMapLabel(w).endsWith(" (out of date)"), qPrintable(calculatedMapLabel(w)));
}

// A calculated field read from a file that does not say what it was
// computed from (one written before the key was kept) is marked at once;
// the file of this program is read by readers that do not know the key.
void TestGridPlacementWindow::calculatedFieldOfUnknownOriginMarkedAtOnce()
{
    QString path = dir->path() + "/saved.3Dproj";
    {
        MainWindow before;
        giveModel(before);
        QCOMPARE(before.save_project(path), 1);
    }
    // The same file without the key: what an earlier version writes.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.mid(bytes.size() - 12, 4), QByteArray("TKEY"));
    QVERIFY(file.resize(bytes.size() - 12));
    file.close();

    MainWindow w;
    w.language = Language::English;
    fake->openNames << path;
    w.on_open_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(!w.Vz_calculated.empty());
    QVERIFY(w.calculatedOutOfDate());
    QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));
    // A forward computes the field of the model read: no mark.
    fake->answers << QMessageBox::Yes;
    w.on_forward_grid_triggered();
    QVERIFY(!w.calculatedOutOfDate());
}

// An in-place edit that refuses, or leaves every cell as it was, takes no
// undo snapshot and leaves the misfit as it was.
void TestGridPlacementWindow::editsThatChangeNothingKeepNoSnapshot_data()
{
    QTest::addColumn<Step>("prepare");
    QTest::addColumn<Step>("command");
    QTest::addColumn<bool>("refused");  // an error is told

    const Step nothing = [](MainWindow&, const QString&, FakeInteraction&) {};
    QTest::newRow("fill zeros on a grid of zeros")
        << Step([](MainWindow& w, const QString&, FakeInteraction&) { gridops::fill_zeros(w.den_grid); })
        << Step([](MainWindow& w, const QString&, FakeInteraction&) { w.on_fill_zeros_triggered(); }) << false;
    QTest::newRow("level means of a grid of level means")
        << Step([](MainWindow& w, const QString&, FakeInteraction&) {
               gridops::replace_by_level_means(w.den_grid);
           })
        << Step([](MainWindow& w, const QString&, FakeInteraction&) { w.on_calc_means_triggered(); }) << false;
    QTest::newRow("cube of other sizes") << nothing << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        const QString path = d + "/other.3Dgrd";
        QVERIFY(write_cube_file(path, cellsOn(kXB, kYB, kZB, 0.1), kXB, kYB, kZB).ok());
        f.openNames << path;
        w.on_add_cube_triggered();
    }) << true;
    QTest::newRow("division by a zero cell") << nothing << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        vector3D zero = cellsOn(kXA, kYA, kZA, 1.0);
        zero[2][3][4] = 0.0f;
        const QString path = d + "/zero.3Dgrd";
        QVERIFY(write_cube_file(path, zero, kXA, kYA, kZA).ok());
        f.openNames << path;
        w.on_divide_cube_triggered();
    }) << true;
    QTest::newRow("mean-density table with a bad line") << nothing << Step([](MainWindow& w, const QString& d, FakeInteraction& f) {
        const QString path = d + "/bad.txt";
        writeText(path, "z dens\n0 2.1\n50 x\n");
        f.openNames << path;
        w.on_import_total_mean_dens_triggered();
    }) << true;
}

void TestGridPlacementWindow::editsThatChangeNothingKeepNoSnapshot()
{
    QFETCH(Step, prepare);
    QFETCH(Step, command);
    QFETCH(bool, refused);

    MainWindow w;
    giveModel(w);
    prepare(w, dir->path(), *fake);
    w.update_undo(1);
    const std::size_t depth = w.undo_stack.size();
    const vector3D before = w.den_grid;
    const QString misfit = w.misfit_label->text();

    command(w, dir->path(), *fake);
    QCOMPARE(fake->errors().isEmpty(), !refused);
    QCOMPARE(w.den_grid, before);
    QCOMPARE(w.undo_stack.size(), depth);
    QCOMPARE(w.misfit_label->text(), misfit);
}

// Clear 3D grid, a velocity-to-density conversion, Undo: the grid is empty
// again with no nodes, and the vertical parameters are those it was taken
// with, not the horizons' defaults.
void TestGridPlacementWindow::undoAfterConversionOntoEmptiedGridKeepsVerticalParameters()
{
    MainWindow w;
    giveModel(w);
    w.minZ = 100;
    w.maxZ = 1900;
    w.dz = 200;
    w.on_clear_3D_grid_triggered();
    QVERIFY(w.den_grid.empty());
    w.Vp_grid = cellsOn(kXA, kYA, kZA, 3000);
    w.x_vp = kXA, w.y_vp = kYA, w.z_vp = kZA;
    w.on_gardner_formula_triggered();
    QVERIFY(!w.den_grid.empty());
    QCOMPARE(w.x_calc, kXA);

    w.on_actionUndo_triggered();
    QVERIFY(w.den_grid.empty());
    QCOMPARE(w.minZ, 100.0);
    QCOMPARE(w.maxZ, 1900.0);
    QCOMPARE(w.dz, 200.0);
    QVERIFY(w.x_calc.empty());
    QVERIFY(w.y_calc.empty());
    QVERIFY(w.z_calc.empty());
    QVERIFY(w.effects.empty());
}

// Clear 3D grid puts "no grid" in place as any grid is put: no nodes, no
// operator of the grid, the misfit and calculated map of the grid cleared
// marked out of date, the undo history as it was.
void TestGridPlacementWindow::clearingTheGridLeavesNoModel()
{
    MainWindow w;
    giveModel(w);
    w.update_undo(1);
    const std::size_t undo = w.undo_stack.size();
    QVERIFY(undo > 0);
    QVERIFY(!w.effects.empty());
    QVERIFY(!w.calculatedOutOfDate());
    w.on_clear_3D_grid_triggered();
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(w.den_grid.empty());
    QVERIFY(w.x_calc.empty() && w.y_calc.empty() && w.z_calc.empty());
    QVERIFY(w.x_norm.empty() && w.y_norm.empty() && w.z_norm.empty());
    QVERIFY(w.effects.empty());
    QCOMPARE(w.undo_stack.size(), undo);
    QVERIFY(w.calculatedOutOfDate());
    QCOMPARE(w.misfit_label->text(), MainWindow::misfitOutOfDateText(Language::English));
    QVERIFY2(calculatedMapLabel(w).endsWith(" (out of date)"), qPrintable(calculatedMapLabel(w)));
}

// Reading a cube that does not become the density grid (a Vp cube, an
// operand) leaves the model's bounds as they are.
void TestGridPlacementWindow::cubeReadLeavesModelBounds()
{
    MainWindow w;
    giveModel(w);
    const std::array<double, 6> bounds = w.model_bounds;
    const QString path = dir->path() + "/vp.3Dgrd";
    QVERIFY(write_cube_file(path, cellsOn(kXB, kYB, kZB, 3000), kXB, kYB, kZB).ok());
    fake->openNames << path;
    w.on_open_vel_vp_triggered();
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w.x_vp, kXB);
    QCOMPARE(w.model_bounds, bounds);

    vector3D c;
    std::vector<double> x, y, z;
    std::array<double, 6> read{};
    QVERIFY(w.import3Dgrid(path, c, x, y, z, &read));
    QCOMPARE(w.model_bounds, bounds);
    const std::array<double, 6> file{{kXB.front(), kXB.back(), kYB.front(), kYB.back(), kZB.front(), kZB.back()}};
    QCOMPARE(read, file);
}

QTEST_MAIN(TestGridPlacementWindow)
#include "tst_grid_placement_window.moc"
