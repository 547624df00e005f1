// Constant-value surface and layer-density map exports of the main window,
// with the export dialog worked through the interaction seam.
#include "app/mainwindow.h"
#include "fake_interaction.h"
#include "format_test_support.h"
#include "formats/constvalueexportdialog.h"
#include "formats/surfer_grid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace fmt_test;

namespace {

// The text-grid filter given to the fake save dialog; constValueSurface expects any filter
// containing "Text" to produce a file starting with DSAA, and the binary filter one starting with
// DSRB.
const QString kTextFilter = QStringLiteral(" Surfer 6 Text Grid (*.grd)");

// Answers the export dialog with a value and a cube, pressing OK (or Cancel).
std::function<int(QDialog*)> answer(const QString& value, int cube, bool ok = true)
{
    // Captured by value, so the returned callback keeps value, cube and ok after answer returns;
    // widgets are found by object name, so renaming one in the dialog breaks every test using
    // this.
    return [=](QDialog* d) {
        d->findChild<QLineEdit*>("value")->setText(value);
        d->findChild<QComboBox*>("data_list")->setCurrentIndex(cube);
        d->findChild<QPushButton*>(ok ? "okButton" : "cancelButton")->click();
        // The click settles the dialog's result, which is returned in place of an exec call: OK
        // gives Accepted and Cancel gives Rejected, as dialogForm checks.
        return d->result();
    };
}

// Density grid of 3 x 2 nodes and 4 levels at 50, 150, 250, 350 m holding
// 2.0, 2.2, 2.4, 2.6 from the top (column 2: 2.0 everywhere).
void giveDensity(MainWindow& w)
{
    // Index order is [level][row][column]; columns 0 and 1 run 2.0, 2.2, 2.4, 2.6 down the levels,
    // so a value such as 2.3 is crossed between levels 1 and 2.
    w.den_grid.assign(4, vector2D(2, std::vector<data_type>(3)));
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                w.den_grid[k][j][i] = i == 2 ? 2.0f : 2.0f + 0.2f * k;
    // The six header numbers read back in constValueSurface come from these: 3 columns, 2 rows, x
    // 500 to 700 and y -100 to 0.
    w.x_calc = {500, 600, 700};
    w.y_calc = {-100, 0};
    w.z_calc = {50, 150, 250, 350};
}

// Layered model on 2 x 2 nodes: levels every 50 m from 0 to 400 holding
// 1 + 0.1 * level; horizons at 0, 100 (150 at node (0, 0)) and 300.
void giveLayers(MainWindow& w)
{
    // Nine levels of 2 x 2 nodes; level k at 50k m holds 1 + 0.1k, so level 2 (100 m) is 1.2 and
    // level 8 (400 m) is 1.8.
    w.den_grid.assign(9, vector2D(2, std::vector<data_type>(2)));
    for (int k = 0; k < 9; ++k)
        for (auto& row : w.den_grid[k])
            for (float& v : row)
                v = 1.0f + 0.1f * k;
    w.x_calc = {0, 10};
    w.y_calc = {0, 10};
    w.z_calc.clear();
    for (int k = 0; k < 9; ++k)
        w.z_calc.push_back(50.0 * k);
    // Three horizons bound layers 0, 1 and 2; only node (0, 0) of horizon 1 differs, which gives
    // the layer maps their one distinct cell.
    w.horizons = {field2D(2, std::vector<double>(2, 0.0)), {{150, 100}, {100, 100}},
                  field2D(2, std::vector<double>(2, 300.0))};
    // Same six-number order as a grid header; layerMaps compares the written header with this
    // geometry.
    w.horizons.set_geometry({2, 2, 0, 10, 0, 10});
    // One entry per horizon in each list, matching the three horizons above.
    w.densities = {0, 0, 0};
    w.fixed = {false, false, false};
    w.layers_names = {"", "", ""};
}

bool close(const field2D& a, const field2D& b, double tolerance)
{
    // Grids of different shape never count as close.
    if (a.size() != b.size())
        return false;
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j].size() != b[j].size())
            return false;
        for (std::size_t i = 0; i < a[j].size(); ++i)
            if (!(std::fabs(a[j][i] - b[j][i]) <= tolerance))
                return false;
    }
    return true;
}

QString describe(const field2D& g)
{
    // Builds the failure text: rows joined by " | ", cells to 10 significant digits, e.g. "200 200
    // 0 | 200 200 0".
    QStringList rows;
    for (const auto& r : g) {
        QStringList cells;
        for (double v : r)
            cells << QString::number(v, 'g', 10);
        rows << cells.join(' ');
    }
    return rows.join(" | ");
}

}  // namespace

// Each slot drives a MainWindow alongside a FakeInteraction, which answers dialogs and file
// requests and records the errors and messages the window shows.
class TestExports : public QObject {
    Q_OBJECT

private slots:
    void dialogForm();
    void constValueSurface_data();
    void constValueSurface();
    void constValueOtherCubeLeavesDensityAlone();
    void constValueRefusals();
    void layerMaps_data();
    void layerMaps();
    void layerMapRefusals_data();
    void layerMapRefusals();
    void layerMapWriteFailure();
};

void TestExports::dialogForm()
{
    ConstValueExportDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("ConstValueExportDialog"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Tolmera3D"));
    QCOMPARE(d.size(), QSize(403, 100));
    QCOMPARE(d.findChild<QLabel*>("value_label")->text(), QString::fromUtf8("Значение"));
    QVERIFY(d.findChild<QLineEdit*>("value")->text().isEmpty());
    auto* list = d.findChild<QComboBox*>("data_list");
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->itemText(0), QString::fromUtf8("Плотность"));
    QCOMPARE(list->itemText(1), QStringLiteral("Vp"));
    QCOMPARE(list->itemText(2), QStringLiteral("Vs"));
    QCOMPARE(list->itemText(3), QString::fromUtf8("Регуляризатор"));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(d.findChild<QPushButton*>("okButton")->text(), QStringLiteral("Ok"));
    QCOMPARE(d.findChild<QPushButton*>("cancelButton")->text(), QString::fromUtf8("Отмена"));
    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    QVERIFY(grid);
    int row, column, rs, cs;
    // The positions of the combo box (column 3, row 0) and Cancel (column 2, row 1) pin down the
    // grid layout.
    grid->getItemPosition(grid->indexOf(list), &row, &column, &rs, &cs);
    QCOMPARE(QPoint(column, row), QPoint(3, 0));
    grid->getItemPosition(grid->indexOf(d.findChild<QPushButton*>("cancelButton")), &row, &column, &rs, &cs);
    QCOMPARE(QPoint(column, row), QPoint(2, 1));

    // OK emits first and then accepts; an unreadable value is 0.
    QSignalSpy spy(&d, &ConstValueExportDialog::valueSelected);
    d.findChild<QLineEdit*>("value")->setText("abc");
    list->setCurrentIndex(2);
    d.findChild<QPushButton*>("okButton")->click();
    // Exactly one emission, carrying the parsed value and the combo index.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toDouble(), 0.0);
    QCOMPARE(spy[0][1].toInt(), 2);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // A fresh dialog, so the Cancel check is not affected by the one accepted above.
    ConstValueExportDialog cancelled;
    QSignalSpy none(&cancelled, &ConstValueExportDialog::valueSelected);
    cancelled.findChild<QPushButton*>("cancelButton")->click();
    QCOMPARE(none.size(), 0);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
}

void TestExports::constValueSurface_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<double>("depth");  // columns 0 and 1; column 2 holds 2.0 throughout
    QTest::addColumn<double>("depthColumn2");
    // Worked: 2.3 lies between 2.2 at 150 m and 2.4 at 250 m, so 150 + (2.3 - 2.2) / 0.2 * 100 =
    // 200; column 2 never reaches 2.3 and gets 0.
    QTest::newRow("between levels 1 and 2, text") << "2.3" << kTextFilter << 200.0 << 0.0;
    QTest::newRow("between levels 1 and 2, binary") << "2.3" << "Surfer 7 Binary Grid (*.grd)" << 200.0 << 0.0;
    // 1.0 is below the top value 2.0 in every column, so each node gets 0.
    QTest::newRow("never reached") << "1.0" << kTextFilter << 0.0 << 0.0;
    // Column 2 holds the value at every level: the top level's depth, not NaN.
    QTest::newRow("the top value") << "2.0" << kTextFilter << 50.0 << 50.0;
    // 2.4 sits exactly on level 2, giving its depth of 250 with nothing to interpolate.
    QTest::newRow("on a level") << "2.4" << kTextFilter << 250.0 << 0.0;
}

void TestExports::constValueSurface()
{
    QFETCH(QString, value);
    QFETCH(QString, filter);
    QFETCH(double, depth);
    QFETCH(double, depthColumn2);
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveDensity(w);
    // Upper-case suffix: the export still succeeds with this .GRD name, so the suffix check
    // ignores case.
    const QString path = dir.filePath("surface.GRD");
    fake.onDialog = answer(value, 0);
    fake.saveNames << path;
    fake.saveFilters << filter;
    // The slot runs the dialog through fake.onDialog, then takes the file name and filter from
    // saveNames and saveFilters.
    w.on_export_const_value_surface_triggered();
    QCOMPARE(fake.dialogs, QStringList{"ConstValueExportDialog"});
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    QCOMPARE(fake.fileRequests[0].caption, QStringLiteral("Save Vz calc"));
    // The format follows the chosen filter, not the name: both the text and binary rows write to
    // the same .GRD name.
    QCOMPARE(read_file(path).left(4), filter.contains("Text") ? QByteArray("DSAA") : QByteArray("DSRB"));
    field2D back;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(path, back, p));
    // First six header values: columns, rows, x min, x max, y min and y max of the density grid.
    QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{3, 2, 500, 700, -100, 0}));
    const field2D expected = {{depth, depth, depthColumn2}, {depth, depth, depthColumn2}};
    QVERIFY2(close(back, expected, 1e-4), qPrintable(describe(back)));
    // The progress bar must be hidden again once the export is done.
    QVERIFY(w.progress_bar.isHidden());
}

void TestExports::constValueOtherCubeLeavesDensityAlone()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveDensity(w);
    // Snapshots taken before the Vp export and compared at the end, showing that choosing another
    // cube leaves the density grid and its coordinates unchanged.
    const vector3D density = w.den_grid;
    const std::vector<double> xs = w.x_calc, zs = w.z_calc;
    // Vp on its own 2 x 2 grid: 1500 m/s at the top, +500 per 10 m.
    w.Vp_grid.assign(3, vector2D(2, std::vector<data_type>(2)));
    for (int k = 0; k < 3; ++k)
        for (auto& row : w.Vp_grid[k])
            for (float& v : row)
                v = 1500.0f + 500.0f * k;
    // Vp levels are 1500 at 10 m, 2000 at 20 m and 2500 at 30 m.
    w.x_vp = {0, 1}, w.y_vp = {5, 6}, w.z_vp = {10, 20, 30};
    // Index 1 is Vp in the dialog's list; 2250 lies halfway between 2000 and 2500, so every node
    // should read 20 + 0.5 * 10 = 25.
    fake.onDialog = answer("2250", 1);
    fake.saveNames << dir.filePath("vp.grd");
    w.on_export_const_value_surface_triggered();
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    field2D back;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(dir.filePath("vp.grd"), back, p));
    // The header comes from the Vp grid's own coordinates, not from the density grid's.
    QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{2, 2, 0, 1, 5, 6}));
    QVERIFY2(close(back, field2D(2, std::vector<double>(2, 25.0)), 1e-9), qPrintable(describe(back)));
    QCOMPARE(w.den_grid, density);
    QCOMPARE(w.x_calc, xs);
    QCOMPARE(w.z_calc, zs);
}

void TestExports::constValueRefusals()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveDensity(w);
    // Empty cubes: no file dialog.
    for (int cube : {1, 2, 3}) {
        fake.clear();
        fake.onDialog = answer("1", cube);
        w.on_export_const_value_surface_triggered();
        QCOMPARE(fake.errors(), QStringList{"Selected model is empty"});
        QVERIFY(fake.fileRequests.isEmpty());
    }
    w.language = Language::Russian;
    fake.clear();
    // Called directly without the dialog, to check the Russian wording of the same refusal.
    w.export_const_value_surface(1, 2);
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Выбранный тип модели пуст")});
    w.language = Language::English;
    // Cancel: nothing at all.
    fake.clear();
    fake.onDialog = answer("2.3", 0, false);
    w.on_export_const_value_surface_triggered();
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(fake.fileRequests.isEmpty());
    // Another suffix: nothing written, the reason shown.
    fake.clear();
    fake.onDialog = answer("2.3", 0);
    fake.saveNames << dir.filePath("surface.txt");
    w.on_export_const_value_surface_triggered();
    // No "Ok" message, so the export was not reported as done.
    QCOMPARE(fake.messages(), QStringList());
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0].contains("surface.txt"));
    // A folder that does not exist.
    fake.clear();
    fake.saveNames << dir.filePath("missing/surface.grd");
    w.on_export_const_value_surface_triggered();
    QCOMPARE(fake.messages(), QStringList());
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0].contains("surface.grd"));
    // The temporary folder is still empty after both failures, so neither the .txt file nor any
    // partial file was written.
    QCOMPARE(files_in(dir.path()), QStringList());
}

void TestExports::layerMaps_data()
{
    QTest::addColumn<int>("kind");  // 0 top, 1 central, 2 vertical mean
    QTest::addColumn<int>("layer");
    QTest::addColumn<field2D>("expected");
    // Layer 1: 100 (150) to 300 m. Top: the first level at or below the
    // horizon; mid-depth 200 (225) lies in level 4; levels 2..5 (3..5) average.
    QTest::newRow("top of layer 1") << 0 << 1 << field2D{{1.3, 1.2}, {1.2, 1.2}};
    QTest::newRow("central of layer 1") << 1 << 1 << field2D{{1.4, 1.4}, {1.4, 1.4}};
    // Worked: top takes 100 m at level 2 (1.2) or 150 m at level 3 (1.3); mean gives (1.2 + 1.3 +
    // 1.4 + 1.5) / 4 = 1.35 and (1.3 + 1.4 + 1.5) / 3 = 1.4, leaving out the level at 300 m.
    QTest::newRow("mean of layer 1") << 2 << 1 << field2D{{1.4, 1.35}, {1.35, 1.35}};
    // Last layer: 300 m to the last level (400 m), which it does not include.
    QTest::newRow("top of the last layer") << 0 << 2 << field2D{{1.6, 1.6}, {1.6, 1.6}};
    QTest::newRow("central of the last layer") << 1 << 2 << field2D{{1.7, 1.7}, {1.7, 1.7}};
    // Only levels 6 and 7 count: (1.6 + 1.7) / 2 = 1.65; the central depth of 350 m falls on level
    // 7.
    QTest::newRow("mean of the last layer") << 2 << 2 << field2D{{1.65, 1.65}, {1.65, 1.65}};
}

void TestExports::layerMaps()
{
    QFETCH(int, kind);
    QFETCH(int, layer);
    QFETCH(field2D, expected);
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveLayers(w);
    // Builds the per-layer maps from den_grid and the horizons; the top-of-layer export relies on
    // them, as the stale-maps case in layerMapRefusals shows.
    w.extract_horizons_lateral_densities();
    const vector3D density = w.den_grid;
    const QString path = dir.filePath("layer.grd");
    fake.saveNames << path;
    switch (kind) {
    case 0: w.export_layers_densities(layer); break;
    case 1: w.export_layers_densities_central(layer); break;
    case 2: w.export_layers_densities_vert_mean(layer); break;
    }
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    // The layer exports ask with their own caption and a bare *.grd filter, and here they write a
    // text grid.
    QCOMPARE(fake.fileRequests[0].caption, QStringLiteral("Save file"));
    QCOMPARE(fake.fileRequests[0].filter, QStringLiteral("*.grd"));
    QCOMPARE(read_file(path).left(4), QByteArray("DSAA"));
    field2D back;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(path, back, p));
    // The output header takes the horizons' geometry.
    QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), w.horizons.geometry());
    QVERIFY2(close(back, expected, 1e-6), qPrintable(describe(back)));
    // den_grid must come through the export unchanged.
    QCOMPARE(w.den_grid, density);
}

void TestExports::layerMapRefusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fault");  // 0 layer beyond the horizons, 1 negative layer, 2 no density grid,
                                     // 3 horizons not on the grid's nodes, 4 stale layer maps
    QTest::addColumn<QStringList>("errors");
    const QString failure = QStringLiteral("Export error. Check parameters of horizons and 3D density grid");
    const QString mismatch = QStringLiteral("Horizons and 3D grid have different parameters");
    const char* kinds[] = {"top", "central", "mean"};
    for (int k = 0; k < 3; ++k) {
        QTest::addRow("%s, layer beyond", kinds[k]) << k << 0 << QStringList{failure};
        QTest::addRow("%s, negative layer", kinds[k]) << k << 1 << QStringList{failure};
    }
    QTest::addRow("central, no density grid") << 1 << 2 << QStringList{failure};
    QTest::addRow("mean, no density grid") << 2 << 2 << QStringList{failure};
    QTest::addRow("central, horizons off the grid") << 1 << 3 << QStringList{failure};
    // Only the vertical mean reports the parameter mismatch before the general failure; the
    // central map gives just the general failure.
    QTest::addRow("mean, horizons off the grid") << 2 << 3 << QStringList{mismatch, failure};
    QTest::addRow("top, stale layer maps") << 0 << 4 << QStringList{failure};
}

void TestExports::layerMapRefusals()
{
    QFETCH(int, kind);
    QFETCH(int, fault);
    QFETCH(QStringList, errors);
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveLayers(w);
    w.extract_horizons_lateral_densities();
    // Layer 1 is valid unless fault 0 or 1 changes it; with three horizons, layer 3 is out of
    // range.
    int layer = 1;
    switch (fault) {
    case 0: layer = 3; break;
    case 1: layer = -1; break;
    case 2: w.den_grid.clear(); break;
    case 3:
        // Every horizon gets a third row copied from its last, and the geometry becomes 2 x 3 with
        // y up to 20, so the horizons no longer share the density grid's 2 x 2 nodes.
        w.horizons.edit_all_depths([](std::vector<field2D>& all) {
            for (field2D& h : all)
                h.push_back(h.back());
        });
        w.horizons.set_geometry({2, 3, 0, 10, 0, 20});
        break;
    case 4:
        // Dropping the last row of every layer map after extraction leaves the maps smaller than
        // the horizons.
        for (field2D& m : w.lateral_densities)
            m.pop_back();
        break;
    }
    fake.saveNames << dir.filePath("never.grd");
    switch (kind) {
    case 0: w.export_layers_densities(layer); break;
    case 1: w.export_layers_densities_central(layer); break;
    case 2: w.export_layers_densities_vert_mean(layer); break;
    }
    // Exact list comparison, so both the order and the number of error messages matter.
    QCOMPARE(fake.errors(), errors);
    QVERIFY(fake.messages().isEmpty());
    // Every refusal happens before the save dialog, so no file name is taken from the fake.
    QVERIFY(fake.fileRequests.isEmpty());
    QCOMPARE(files_in(dir.path()), QStringList());
}

void TestExports::layerMapWriteFailure()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::Russian;
    giveLayers(w);
    fake.saveNames << dir.filePath("missing/layer.grd");
    // No extraction call precedes this: the central export still reaches the save dialog and fails
    // only when writing into the missing folder.
    w.export_layers_densities_central(1);
    QCOMPARE(fake.messages(), QStringList());
    QCOMPARE(fake.errors().size(), 1);
    // Under Russian the check goes by the file name, which appears in the error whatever the
    // wording.
    QVERIFY2(fake.errors()[0].contains("layer.grd"), qPrintable(fake.errors()[0]));
    // Cancelled file dialog: nothing.
    fake.clear();
    w.export_layers_densities_vert_mean(1);
    QVERIFY(fake.notes.isEmpty());
}

// QTEST_MAIN supplies main with an application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestExports)
#include "tst_exports.moc"
