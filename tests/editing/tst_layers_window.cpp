// The layered model's main-window commands, offscreen, with scripted message boxes.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "editing/inputvaluedialog.h"
#include "formats/surfer_grid.h"
#include "fake_interaction.h"

namespace {

// Builds ny rows of nx values, all v; the tests index these maps [row][column], so constant(2, 3,
// ...) matches the 2-row, 3-column grid of give_grid.
field2D constant(std::size_t ny, std::size_t nx, double v) { return field2D(ny, std::vector<double>(nx, v)); }

// A density grid of nz levels (0, 100, ...) on 2 rows and 3 columns, every cell 1.
void give_grid(MainWindow& w, std::size_t nz = 6)
{
    // den_grid is indexed [level][row][column]; x_calc and y_calc give one coordinate per column
    // and per row, and z_calc gives level k the depth 100·k, so the default six levels span 0 to
    // 500 m.
    w.den_grid.assign(nz, vector2D(2, std::vector<data_type>(3, 1.0f)));
    w.x_calc = {0, 50, 100};
    w.y_calc = {0, 50};
    w.z_calc.clear();
    for (std::size_t k = 0; k < nz; ++k)
        w.z_calc.push_back(100.0 * k);
}

// Runs `action` while a timer fills in and confirms (or cancels) the one-value dialog.
bool answer_value_dialog(const QString& text, bool confirm, const std::function<void()>& action)
{
    // Records whether the dialog ever appeared, so a command that never opens it makes the
    // caller's QVERIFY fail.
    bool seen = false;
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    // The action runs the dialog's own modal loop and does not return while it is open; the timer
    // fires inside that loop every 20 ms.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only an InputValueDialog is answered; its line edit and buttons are found by object
        // name.
        auto* dialog = qobject_cast<InputValueDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            seen = true;
            dialog->findChild<QLineEdit*>("inputValue")->setText(text);
            dialog->findChild<QPushButton*>(confirm ? "OkButton" : "CancelButton")->click();
        } else if (clock.elapsed() > 5000) {
            // After 5 s, any other modal window (such as an unscripted message box) is closed so
            // the test cannot block forever.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

}  // namespace

class TestLayersWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test slot, so messages recorded by one test never count in the next.
    void init() { fake.clear(); }

    void constantHorizonThroughDialog();
    void constantHorizonCancelled();
    void constantHorizonRefusals();
    void inputDialogTexts();
    void gridFromLayersAt0And500();
    void gridFromLayersRefusesBadVerticalParams();
    void staleTableIsRefused();
    void deleteAndClearHorizons();
    void layerFillsAndRefusals();
    void horizonSamplesReportToCaller();
    void layerMapsOnMismatch();
    void loadLayerDensityRefusals();
    void loadLayerDensityFromSurferGrid();

private:
    // The tests read errors(), notes and fileRequests from it and queue answers to file dialogs in
    // openNames.
    FakeInteraction fake;
};

void TestLayersWindow::constantHorizonThroughDialog()
{
    MainWindow w;
    give_grid(w);
    w.minZ = 0;
    // Results computed before the horizon is added are set up here so the test can check that
    // adding a horizon discards both effects and layer_effects.
    w.effects.shape(1, 1, 1);
    w.effects.quarter[0][0] = 1.0f;
    w.layer_effects.assign(1, constant(1, 1, 1));
    // With no horizons yet, two appear: a top one at 0 and the typed 250 m. The geometry is traced
    // from the grid: 3 columns, 2 rows, x from 0 to 100 and y from 0 to 50.
    QVERIFY(answer_value_dialog("250", true, [&] { w.on_add_constant_horizon_triggered(); }));
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(w.horizons.size(), std::size_t(2));
    QCOMPARE(w.horizons.unmasked(0), constant(2, 3, 0));
    QCOMPARE(w.horizons.unmasked(1), constant(2, 3, 250));
    QCOMPARE(w.horizons.geometry(), (std::vector<double>{3, 2, 0, 100, 0, 50}));
    QCOMPARE(w.densities.size(), std::size_t(2));
    QCOMPARE(w.fixed.size(), std::size_t(2));
    QCOMPARE(w.layers_names.size(), std::size_t(2));
    QVERIFY(w.effects.empty());
    QVERIFY(w.layer_effects.empty());

    // A second one by the same command goes between by its depth.
    QVERIFY(answer_value_dialog("100", true, [&] { w.on_add_constant_horizon_triggered(); }));
    QCOMPARE(w.horizons.size(), std::size_t(3));
    QCOMPARE(w.horizons.unmasked(1), constant(2, 3, 100));
}

void TestLayersWindow::constantHorizonCancelled()
{
    MainWindow w;
    give_grid(w);
    // Cancel still counts as the dialog being seen, but no horizon is added and no message is
    // shown.
    QVERIFY(answer_value_dialog("250", false, [&] { w.on_add_constant_horizon_triggered(); }));
    QVERIFY(w.horizons.empty());
    QVERIFY(fake.notes.isEmpty());
}

void TestLayersWindow::constantHorizonRefusals()
{
    MainWindow w;
    w.language = Language::English;
    // With neither a density grid nor horizons, the command shows an error instead of the dialog.
    // The direct call with a depth is refused in the same way.
    w.on_add_constant_horizon_triggered();  // nothing to put it on: no dialog
    QCOMPARE(fake.errors(), QStringList{"To add horizons project must contain density model or imported horizons"});
    fake.clear();
    w.add_constant_horizon(10);
    QCOMPARE(fake.errors().size(), 1);

    give_grid(w);
    // The first grid level at 10 m becomes the minimum model depth. Any depth below it, even
    // 9.999, is refused, while 10 itself yields the top horizon plus the new one.
    w.z_calc = {10, 110, 210, 310, 410, 510};
    fake.clear();
    w.add_constant_horizon(9.999);
    QCOMPARE(fake.errors(), QStringList{"Horizon's depth can't be less than min model depth"});
    QVERIFY(w.horizons.empty());
    fake.clear();
    w.add_constant_horizon(10);  // exactly the first node is accepted
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.horizons.size(), std::size_t(2));

    // A horizon of another geometry is refused with the size message.
    fake.clear();
    // This 3-row map differs from the 2-row horizons already held. It is refused, the count stays
    // at 2, and the message follows the window's language.
    field2D other = constant(3, 3, 50);
    std::vector<double> p = {3, 3, 0, 100, 0, 100};
    w.addHorizon(BlankedMap(other, p, kNoBlankNodes));
    QCOMPARE(fake.errors(), QStringList{"All horizons must have the same size"});
    QCOMPARE(w.horizons.size(), std::size_t(2));
    w.language = Language::Russian;
    fake.clear();
    w.addHorizon(BlankedMap(other, p, kNoBlankNodes));
    QCOMPARE(fake.errors(),
             QStringList{QString::fromUtf8("Все горизонты должны иметь одинаковые параметры разбиения")});
}

void TestLayersWindow::inputDialogTexts()
{
    InputValueDialog d;
    d.setValue(1234567.0);
    // Large values come back with all their digits rather than in exponent form.
    QCOMPARE(d.findChild<QLineEdit*>("inputValue")->text(), QString("1234567"));  // every digit
    d.setValue(1234.5612);
    QCOMPARE(d.findChild<QLineEdit*>("inputValue")->text(), QString("1234.5612"));
    d.setCaption("Depth");
    QCOMPARE(d.findChild<QLabel*>("label")->text(), QString("Depth"));
    d.setLanguage(Language::Russian);
    QCOMPARE(d.windowTitle(), QString::fromUtf8("Введите значение"));
    QCOMPARE(d.findChild<QPushButton*>("CancelButton")->text(), QString::fromUtf8("Отмена"));
    d.setLanguage(Language::English);
    QCOMPARE(d.windowTitle(), QString("Input value"));
    QCOMPARE(d.findChild<QPushButton*>("CancelButton")->text(), QString("Cancel"));
    QCOMPARE(d.findChild<QPushButton*>("OkButton")->text(), QString("Ok"));

    // Unreadable text gives 0; the value arrives after the dialog closed.
    QSignalSpy spy(&d, SIGNAL(valueSelected(double)));
    d.findChild<QLineEdit*>("inputValue")->setText("abc");
    d.findChild<QPushButton*>("OkButton")->click();
    QCOMPARE(spy.size(), 1);
    // Text that cannot be parsed comes out as 0, and the dialog still ends as Accepted.
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.0);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestLayersWindow::gridFromLayersAt0And500()
{
    MainWindow w;
    w.horizons = {constant(2, 3, 0), constant(2, 3, 500)};
    w.horizons.set_geometry({3, 2, 1000, 1200, 50, 150});
    w.densities = {2.1, 2.6};
    w.fixed = {false, false};
    w.layers_names = {"", ""};
    // The deepest horizon sets maxZ to 500. With dz 10 that gives 500/10 + 1 = 51 levels. Level 49
    // (490 m) lies above the 500 m horizon and gets layer 0's 2.1; level 50, exactly at 500 m,
    // gets layer 1's 2.6.
    w.recalc3Dgrid();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(w.maxZ, 500.0);
    QCOMPARE(w.dz, 10.0);
    QCOMPARE(w.den_grid.size(), std::size_t(51));
    QCOMPARE(w.z_calc.size(), std::size_t(51));
    QCOMPARE(w.den_grid[49][1][2], 2.1f);
    QCOMPARE(w.den_grid[50][0][0], 2.6f);
    // The three columns are spread evenly over the horizons' x range from 1000 to 1200.
    QCOMPARE(w.x_calc, (std::vector<double>{1000, 1100, 1200}));
    QCOMPARE(w.y_norm, w.y_calc);
    QCOMPARE(w.model_bounds[4], 0.0);
    QCOMPARE(w.model_bounds[5], 500.0);
    QCOMPARE(w.crop_borders[1], 2);
    QCOMPARE(w.crop_borders[5], 50);
    // The label may be absent in this offscreen window, so the text is checked only when it
    // exists.
    if (w.progress_label)
        QCOMPARE(w.progress_label->text(), QString("(Nx, Ny, Nz) = (3, 2, 51)"));

    // New densities through the table's setter rebuild the grid.
    w.setHorizonsDensities({1.0, 3.0});
    QCOMPARE(w.den_grid[0][0][0], 1.0f);
    QCOMPARE(w.den_grid[50][0][0], 3.0f);
}

void TestLayersWindow::gridFromLayersRefusesBadVerticalParams()
{
    MainWindow w;
    w.language = Language::English;
    // With both horizons at 0 m there is no depth range. The call reports one error, builds no
    // grid and leaves maxZ and dz at 0.
    w.horizons = {constant(2, 2, 0), constant(2, 2, 0)};  // deepest horizon at 0 m
    w.horizons.set_geometry({2, 2, 0, 1, 0, 1});
    w.densities = {1, 2};
    w.fixed = {false, false};
    w.layers_names = {"", ""};
    w.recalc3Dgrid();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(w.den_grid.empty());
    QCOMPARE(w.maxZ, 0.0);
    QCOMPARE(w.dz, 0.0);

    fake.clear();
    // The lower horizon now reaches 300 m, but minZ is set above maxZ, so the vertical parameters
    // conflict and the call is again refused.
    w.horizons.set(1, constant(2, 2, 300), {});
    w.minZ = 200;
    w.maxZ = 100;
    w.dz = 10;
    w.recalc3Dgrid();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(w.den_grid.empty());

    // Without horizons nothing happens, silently.
    fake.clear();
    // A window without horizons gives no message at all.
    MainWindow empty;
    empty.recalc3Dgrid();
    QVERIFY(fake.notes.isEmpty());
}

void TestLayersWindow::staleTableIsRefused()
{
    MainWindow w;
    w.horizons = {constant(1, 1, 0), constant(1, 1, 100), constant(1, 1, 200)};
    w.horizons.set_geometry({1, 1, 0, 0, 0, 0});
    w.densities = {1, 2, 3};
    w.fixed = {false, true, false};
    w.layers_names = {"a", "b", "c"};
    // Each table setter needs exactly one entry per horizon, here three. The density setters
    // report a wrong count, while set_fixed and set_layers_names skip it silently, since the error
    // count stays at 2.
    w.setHorizonsDensities_norecalc({7, 8});
    QCOMPARE(fake.errors().size(), 1);
    w.setHorizonsDensities({7, 8, 9, 10});
    QCOMPARE(fake.errors().size(), 2);
    w.set_fixed({true});
    w.set_layers_names({"x", "y", "z", "w"});
    QCOMPARE(w.densities, (std::vector<double>{1, 2, 3}));
    QCOMPARE(w.fixed, (std::vector<bool>{false, true, false}));
    QCOMPARE(w.layers_names, (std::vector<QString>{"a", "b", "c"}));

    w.setHorizonsDensities_norecalc({7, 8, 9});
    w.set_fixed({true, true, true});
    w.set_layers_names({"x", "y", "z"});
    QCOMPARE(w.densities, (std::vector<double>{7, 8, 9}));
    QCOMPARE(w.fixed, (std::vector<bool>{true, true, true}));
    QCOMPARE(w.layers_names, (std::vector<QString>{"x", "y", "z"}));
    QCOMPARE(fake.errors().size(), 2);
    // The _norecalc setter only stores the values; no grid is built from them.
    QVERIFY(w.den_grid.empty());  // the no-recalc setter builds nothing
}

void TestLayersWindow::deleteAndClearHorizons()
{
    MainWindow w;
    w.horizons = {constant(1, 1, 0), constant(1, 1, 100), constant(1, 1, 200)};
    w.horizons.set_geometry({1, 1, 0, 0, 0, 0});
    w.densities = {1, 2, 3};
    w.fixed = {false, true, false};
    w.layers_names = {"a", "b", "c"};
    w.layer_effects.assign(2, constant(1, 1, 1));
    w.lateral_densities.assign(3, constant(1, 1, 1));

    // Index 0 leaves all three horizons in place, yet layer_effects is still dropped.
    w.delete_horizon(0);
    QCOMPARE(w.horizons.size(), std::size_t(3));
    QVERIFY(w.layer_effects.empty());
    // Removing the middle horizon also removes its density, but the per-horizon lateral maps are
    // left as they were.
    w.delete_horizon(1);
    QCOMPARE(w.densities, (std::vector<double>{1, 3}));
    QCOMPARE(w.lateral_densities.size(), std::size_t(3));  // kept
    // Once only two horizons are left, deleting one clears horizons, geometry and densities
    // together.
    w.delete_horizon(1);
    QVERIFY(w.horizons.empty() && w.horizons.geometry().empty() && w.densities.empty());

    w.horizons = {constant(1, 1, 0), constant(1, 1, 100)};
    w.horizons.set_geometry({1, 1, 0, 0, 0, 0});
    w.densities = {1, 2};
    w.fixed = {false, false};
    w.layers_names = {"", ""};
    w.on_clear_horizons_triggered();
    QVERIFY(w.horizons.empty() && w.horizons.geometry().empty() && w.densities.empty() && w.fixed.empty() &&
            w.layers_names.empty());

    give_grid(w);
    w.effects.shape(1, 1, 1);
    w.effects.quarter[0][0] = 1.0f;
    // Clearing the 3D grid also empties the coordinate vectors and effects, without any message.
    w.on_clear_3D_grid_triggered();
    QVERIFY(w.den_grid.empty() && w.x_calc.empty() && w.z_calc.empty());
    QVERIFY(w.effects.empty());
    QVERIFY(fake.notes.isEmpty());
}

void TestLayersWindow::layerFillsAndRefusals()
{
    MainWindow w;
    give_grid(w);  // 0 .. 500 m
    w.horizons = {constant(2, 3, 0), constant(2, 3, 200)};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {1, 2};
    w.fixed = {false, false};
    w.layers_names = {"", ""};

    // Layer 1 starts at the 200 m horizon. Level 1 (100 m) keeps 1, while levels 2 (200 m, on the
    // horizon) through 5 become 2.5, so a level at a horizon's depth belongs to the layer below
    // it.
    w.recalcLayerDensity_const(1, 2.5);
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid[1][0][0], 1.0f);
    QCOMPARE(w.den_grid[2][0][0], 2.5f);
    QCOMPARE(w.den_grid[5][1][2], 2.5f);

    // The increment reaches only layer 0's cells: 1 becomes 1.25, and layer 1 stays at 2.5.
    w.addDensitytToLayer(0, 0.25);
    QCOMPARE(w.den_grid[0][1][1], 1.25f);
    QCOMPARE(w.den_grid[2][1][1], 2.5f);

    const vector3D before = w.den_grid;
    // Two horizons give only layers 0 and 1, and no lateral maps exist yet. Each of the three
    // calls reports the same error and leaves the grid exactly as before.
    w.recalcLayerDensity_const(2, 9);  // no such layer
    w.recalcLayerDensity(1);           // no lateral maps
    w.addDensitytToLayer(5, 1);
    QCOMPARE(fake.errors(), (QStringList{"Recalc grid error", "Recalc grid error", "Recalc grid error"}));
    QCOMPARE(w.den_grid, before);

    // A density typed in the table that no cell can hold is named; nothing
    // of the table is taken and the grid is not rebuilt.
    fake.clear();
    w.language = Language::English;
    // 1e39 and -4e38 exceed the float limit of about 3.4e38. The message numbers layers from 1
    // (index 1 is "layer 2"), the stored densities remain {1, 2} and the grid is not rebuilt.
    w.setHorizonsDensities({2.0, 1e39});
    w.setHorizonsDensities_norecalc({-4e38, 2.0});
    QCOMPARE(fake.errors(),
             (QStringList{"The density of layer 2 1e+39 is beyond the single-precision range of the grid's cells "
                          "(at most 3.4e+38 in magnitude)",
                          "The density of layer 1 -4e+38 is beyond the single-precision range of the grid's cells "
                          "(at most 3.4e+38 in magnitude)"}));
    QCOMPARE(w.densities, (std::vector<double>{1, 2}));
    QCOMPARE(w.den_grid, before);
    w.language = Language::Russian;

    fake.clear();
    // One map per horizon is sampled from the grid; map 1 reads the 2.5 found at the 200 m level.
    w.extract_horizons_lateral_densities();
    QCOMPARE(w.lateral_densities.size(), std::size_t(2));
    QCOMPARE(w.lateral_densities[1][0][0], 2.5);  // the cell at 200 m
    w.lateral_densities[1] = {{3, 3, 3}, {3, 3, 4}};
    // Layer 1 is refilled column by column from map 1, so column [1][2] holds 4 down to level 5
    // and [0][0] holds 3.
    w.recalcLayerDensity(1);
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid[5][1][2], 4.0f);
    QCOMPARE(w.den_grid[3][0][0], 3.0f);
}

void TestLayersWindow::horizonSamplesReportToCaller()
{
    MainWindow w;
    // Ten levels span 0 to 900 m, so the 450 m horizon lies inside the model and yields two rows
    // of samples.
    give_grid(w, 10);
    w.horizons = {constant(2, 3, 0), constant(2, 3, 450)};
    std::vector<std::vector<float>> top, bot;
    QString why;
    QVERIFY(w.collectDensFromHorizon(1, top, bot, &why));
    QCOMPARE(top.size(), std::size_t(2));
    // Failures are explained only through the optional text pointer, never as window messages, and
    // a null pointer is accepted.
    QVERIFY(!w.collectDensFromHorizon(2, top, bot, &why));
    QCOMPARE(why, QString("Invalid number of horizon"));
    QVERIFY(!w.collectDensFromHorizon(0, top, bot, &why));
    QCOMPARE(why, QString("Horizon is out of density model"));
    QVERIFY(!w.collectDensFromHorizon(-1, top, bot));  // no text wanted
    QVERIFY(fake.notes.isEmpty());

    field2D small = constant(1, 1, 100);
    // 1×1 maps do not fit the 2×3 grid, which gives one error.
    QVERIFY(!w.fillDensAfterHorizonChange(top, bot, small, small));
    QCOMPARE(fake.errors().size(), 1);
    field2D b = constant(2, 3, 450), a = constant(2, 3, 250);
    w.den_grid[3][0][0] = 7;
    // With the maps b at 450 m and a at 250 m, level 3 (300 m) lies between them and ends up
    // holding the sample bot[0][0] instead of the planted 7.
    QVERIFY(w.fillDensAfterHorizonChange(top, bot, b, a));
    QCOMPARE(w.den_grid[3][0][0], bot[0][0]);
}

void TestLayersWindow::layerMapsOnMismatch()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    // The 3-row horizons do not fit the 2-row grid. The lateral maps stay as they were and both
    // extractions return empty, and the three calls together report the mismatch only once.
    w.horizons = {constant(3, 3, 0), constant(3, 3, 200)};  // one row more than the grid
    w.lateral_densities = {constant(1, 1, 5)};
    w.extract_horizons_lateral_densities();
    QCOMPARE(w.lateral_densities, (std::vector<field2D>{constant(1, 1, 5)}));
    QVERIFY(w.extract_layer_central_density(0).empty());
    QVERIFY(w.getVerticalAvgDensity(0).empty());
    QCOMPARE(fake.errors(), QStringList{"Horizons and 3D grid have different parameters"});
    fake.clear();
    // An index past the horizons gives an empty result without any message.
    QVERIFY(w.getVerticalAvgDensity(5).empty());
    QVERIFY(fake.notes.isEmpty());

    std::vector<std::vector<float>> re(4, std::vector<float>(4, 9)), im;
    // The preset 9 at [0][0] is replaced by 1.0, and the empty im is sized to four rows.
    w.fillInvLayerDensityFromHorizons(100, re, im, 0, 3, 3, 1, 1, 1000);
    QCOMPARE(re[0][0], 1.0f);
    QCOMPARE(im.size(), std::size_t(4));
}

void TestLayersWindow::loadLayerDensityRefusals()
{
    MainWindow w;
    // Without horizons the call stops before asking for a file.
    w.loadLayerDensity(0);
    QCOMPARE(fake.errors(), QStringList{"Layers size error"});
    QVERIFY(fake.fileRequests.isEmpty());

    fake.clear();
    give_grid(w);
    w.horizons = {constant(2, 3, 0), constant(2, 3, 200)};
    w.densities = {1, 2};
    // The lateral maps are built before the file request. Since no name is queued in openNames,
    // the request for *.grd is answered as cancelled, and nothing is shown.
    w.loadLayerDensity(1);  // the maps are built first; the file dialog is cancelled
    QCOMPARE(w.lateral_densities.size(), std::size_t(2));
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].filter, QString("*.grd"));
    QVERIFY(fake.notes.isEmpty());
    w.loadLayerDensity(2);
    QCOMPARE(fake.errors(), QStringList{"Layers size error"});
}

void TestLayersWindow::loadLayerDensityFromSurferGrid()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath("layer.grd");
    const QString wide = dir.filePath("wide.grd");
    // Other coordinates than the model's: only the counts matter.
    QVERIFY(write_surfer6_text_grid(good, field2D{{2.0, 2.1, 2.2}, {2.3, 2.4, 2.5}}, {3, 2, 5000, 7000, 9000, 9100}, kNoBlankNodes));
    QVERIFY(write_surfer6_text_grid(wide, constant(2, 4, 3.0), {4, 2, 0, 300, 0, 100}, kNoBlankNodes));

    MainWindow w;
    give_grid(w);  // 0 .. 500 m
    w.horizons = {constant(2, 3, 0), constant(2, 3, 300)};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {1, 2};
    w.fixed = {false, false};
    w.layers_names = {"", ""};

    fake.openNames << wide;
    const vector3D before = w.den_grid;
    // The 4-column grid is refused and the density grid stays untouched.
    w.loadLayerDensity(1);
    QCOMPARE(fake.errors(), QStringList{"Grid size doesn't match to project data"});
    QCOMPARE(w.den_grid, before);

    fake.clear();
    fake.openNames << good;
    // The file's values become map 1 and fill layer 1 from the 300 m horizon down. Level 2 (200 m)
    // keeps layer 0's 1, and levels 3 to 5 take the file's value for each column.
    w.loadLayerDensity(1);
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(w.lateral_densities[1], (field2D{{2.0, 2.1, 2.2}, {2.3, 2.4, 2.5}}));
    QCOMPARE(w.den_grid[2][1][2], 1.0f);  // 200 m: layer 0
    QCOMPARE(w.den_grid[3][1][2], 2.5f);
    QCOMPARE(w.den_grid[5][0][1], 2.1f);  // the deepest level too

    fake.clear();
    // A file that does not exist is reported with a single error.
    fake.openNames << dir.filePath("missing.grd");
    w.loadLayerDensity(1);
    QCOMPARE(fake.errors().size(), 1);
}

// QTEST_MAIN supplies main and the application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLayersWindow)
#include "tst_layers_window.moc"
