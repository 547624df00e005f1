// Grid operations of the main window, offscreen, with scripted dialogs and
// message boxes: new grids and vertical parameters, arithmetic with cubes
// read from files, level operations, moves to zero and gradients.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <map>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "common/grid_geometry.h"
#include "editing/modelparamswindow.h"
#include "editing/newmodelwindow.h"
#include "editing/grid_memory.h"
#include "fake_interaction.h"
#include "fixed_available_memory.h"
#include "fixed_memory_figures.h"
#include "formats/cube_file.h"
#include "formats/segy.h"
#include "segy_coordinates.h"
#include "views/surf.h"
#include "test_nodes.h"

namespace {

// Builds a cube indexed [level][row][column], sized nz x ny x nx, with f(level, row, column)
// converted to data_type. The argument order follows the index order, not x, y, z.
vector3D make_cube(std::size_t nz, std::size_t ny, std::size_t nx,
                   const std::function<double(std::size_t, std::size_t, std::size_t)>& f)
{
    // Every row is sized before the loops, so the indexing below stays in range.
    vector3D g(nz, vector2D(ny, std::vector<data_type>(nx)));
    for (std::size_t i = 0; i < nz; ++i)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t k = 0; k < nx; ++k)
                g[i][j][k] = static_cast<data_type>(f(i, j, k));
    return g;
}

// A density grid of 3 levels (10 m) of 4 rows (25 m) of 5 columns (50 m)
// from x = 1000, holding 2 + 0.1 * column + 0.01 * row + 0.001 * level.
void give_grid(MainWindow& w)
{
    // Cell (level 1, row 2, column 3), for example, holds 2 + 0.3 + 0.02 + 0.001 = 2.321, which
    // cubeCommands relies on.
    w.den_grid = make_cube(3, 4, 5, [](std::size_t i, std::size_t j, std::size_t k) {
        return 2 + 0.1 * k + 0.01 * j + 0.001 * i;
    });
    w.x_calc = nodes(5, 1000, 50);
    w.y_calc = nodes(4, -200, 25);
    w.z_calc = nodes(3, 0, 10);
    // The norm coordinates are copies of the calc ones, so commands that compare the two see one
    // consistent grid.
    w.x_norm = w.x_calc;
    w.y_norm = w.y_calc;
    w.z_norm = w.z_calc;
}

// One effects cell marked valid plus a non-zero alpha factor. Tests can then see whether a command
// drops them: empty effects, an invalid key and alpha 0.
void give_effects(MainWindow& w)
{
    w.effects.shape(1, 1, 1);
    w.effects.quarter[0][0] = 1.0f;
    w.effects.im.assign(1, vector2D(1, std::vector<data_type>(1, 1.0f)));
    w.effects.key.valid = true;
    w.alpha_factor = 3.5;
}

// Fills the named line edits of a dialog and clicks one of its buttons.
void fill_and_click(QDialog* dialog, const std::map<QString, QString>& fields, const char* button)
{
    // A missing edit or button fails the test through QVERIFY2, which returns from this helper
    // only. The caller's own checks then run against the unchanged dialog.
    for (const auto& f : fields) {
        auto* edit = dialog->findChild<QLineEdit*>(f.first);
        QVERIFY2(edit, qPrintable(f.first));
        edit->setText(f.second);
    }
    auto* b = dialog->findChild<QPushButton*>(button);
    QVERIFY2(b, button);
    b->click();
}

}  // namespace

class TestGridOpsWindow : public QObject {
    Q_OBJECT

private slots:
    // init runs before each test function and each data row, so scripted answers and recorded
    // notes start empty and counts such as errors().size() start at zero.
    void init() { fake.clear(); }

    // New grids and vertical parameters
    void newModelWindowTexts();
    void newGridThroughDialog();
    void newGridDefaultsAndRedraw();
    void newGridStepMustBePositive_data();
    void newGridStepMustBePositive();
    void newGridRecordChecks();
    void newGridMemoryQuestion_data();
    void newGridMemoryQuestion();
    void verticalParamsDialog();
    void verticalParamsUnchangedDoNothing();
    void verticalStepNotPositiveKeepsDialogOpen();
    void setZparamsRebuildsFromLayers();
    void setZparamsUnchangedSaysSo_data();
    void setZparamsUnchangedSaysSo();
    void setZparamsMemoryQuestion_data();
    void setZparamsMemoryQuestion();
    void setZparamsRefusals_data();
    void setZparamsRefusals();
    void setZparamsCellCap_data();
    void setZparamsCellCap();
    void setZparamsDefaultsAskWithBuiltLevels();

    // Arithmetic with a cube
    void cubeCommands_data();
    void cubeCommands();
    void addThenSubtractRestores();
    void operandOfOtherSizeRefused();
    void operandReadFailures();
    void divisionByZeroRefused();
    void segyOperand();
    void segyOperandWithFallingCoordinates();
    void addMeans();
    void calcMeansThenDeleteMeans();
    void deleteMinsAndUndo();
    void fillZerosAndUndo();
    void levelCommandsOnEmptyGrid();

    // Moves to zero
    void moveGridToZero();
    void moveHorizonsAndObservedToZero();

    // Gradients
    void gradientCommands_data();
    void gradientCommands();
    void gradientRefusals();

    // Runs
    void refusedWhileRunning();

private:
    // Scripts the window's dialogs, answers and file names, and records the notes, questions and
    // file requests the window makes.
    FakeInteraction fake;
    // Holds the operand files; it lives as long as the test object, so paths written in one test
    // stay readable in that test.
    QTemporaryDir dir;

    // Returns the path even when writing fails and only logs the codec message. The window's later
    // read of that path then reports the failure.
    QString writeCube(const QString& name, const vector3D& cube, const std::vector<double>& x,
                      const std::vector<double>& y, const std::vector<double>& z)
    {
        const QString path = dir.filePath(name);
        const CodecStatus status = write_cube_file(path, cube, x, y, z);
        if (!status)
            qWarning() << status.message(Language::English);
        return path;
    }
};

// ---------------------------------------------------------------------------
// New grids and vertical parameters

void TestGridOpsWindow::newModelWindowTexts()
{
    // The dialog's defaults, maxX 1000, stepZ 5 and maxZ 300, are what newGridDefaultsAndRedraw
    // builds as 61 levels of 201 x 201 cells.
    NewModelWindow dialog;
    QCOMPARE(dialog.findChild<QLineEdit*>("maxX")->text(), QString("1000"));
    QCOMPARE(dialog.findChild<QLineEdit*>("stepZ")->text(), QString("5"));
    QCOMPARE(dialog.findChild<QLineEdit*>("maxZ")->text(), QString("300"));
    dialog.setLanguage(Language::English);
    QCOMPARE(dialog.windowTitle(), QString("Model parameters"));
    QCOMPARE(dialog.findChild<QLabel*>("min_label")->text(), QString("Min"));
    QCOMPARE(dialog.findChild<QLabel*>("x_label")->text(), QString("X, m"));
    QVERIFY(dialog.findChild<QLabel*>("sigma_label")->text().contains("g/cm"));
    QCOMPARE(dialog.findChild<QPushButton*>("Cancelbutton")->text(), QString("Cancel"));
    dialog.setLanguage(Language::Russian);
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Параметры модели"));
    QCOMPARE(dialog.findChild<QLabel*>("step_label")->text(), QString::fromUtf8("Шаг"));
    QCOMPARE(dialog.findChild<QLabel*>("z_label")->text(), QString::fromUtf8("Z, м"));
    QVERIFY(dialog.findChild<QLabel*>("sigma_label")->text().contains(QString::fromUtf8("г/см")));
    QCOMPARE(dialog.findChild<QPushButton*>("Cancelbutton")->text(), QString::fromUtf8("Отмена"));

    ModelParamsWindow params;
    params.setLanguage(Language::English);
    QCOMPARE(params.windowTitle(), QString("Vertical parameters"));
    QCOMPARE(params.findChild<QLabel*>("maxz_label")->text(), QString("Z<sub>max</sub>, m"));
    params.setLanguage(Language::Russian);
    QCOMPARE(params.windowTitle(), QString::fromUtf8("Вертикальные параметры модели"));
    QCOMPARE(params.findChild<QLabel*>("minz_label")->text(), QString::fromUtf8("Z<sub>мин</sub>, м"));
    // The height field of a fresh vertical-parameters dialog starts hidden.
    QVERIFY(params.findChild<QLineEdit*>("input_calc_height")->isHidden());
}

void TestGridOpsWindow::newGridThroughDialog()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    give_effects(w);
    w.layer_effects.assign(1, field2D(1, std::vector<double>(1, 1.0)));
    w.calc_height = -100;
    w.model_bounds = {{1, 2, 3, 4, 5, 6}};
    // One snapshot on the stack, so the test can show that a new grid empties it.
    w.update_undo(1);
    const std::size_t undo_before = w.undo_stack.size();
    // No cube view: the colour range is the one the command sets.
    w.ui->view_cube->setChecked(false);
    w.ui->view_cube_horizons->setChecked(false);
    // x 0 .. 200 by 50 gives 5 columns, y 10 .. 40 by 10 gives 4 rows, and z 0 .. 60 by 20 gives 4
    // levels.
    fake.onDialog = [](QDialog* d) {
        fill_and_click(d,
                       {{"minX", "0"}, {"maxX", "200"}, {"stepX", "50"}, {"minY", "10"}, {"maxY", "40"},
                        {"stepY", "10"}, {"minZ", "0"}, {"maxZ", "60"}, {"stepZ", "20"}, {"minSigma", "2.0"},
                        {"maxSigma", "2.6"}},
                       "OKButton");
        return int(QDialog::Accepted);
    };
    w.on_Create_empty_grid_triggered();
    QCOMPARE(fake.dialogs, QStringList{"NewModelWindow"});
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(w.den_grid.size(), std::size_t(4));
    QCOMPARE(w.den_grid[0].size(), std::size_t(4));
    QCOMPARE(w.den_grid[0][0].size(), std::size_t(5));
    QCOMPARE(w.den_grid[0][3][4], 2.0f);
    // Densities run linearly by level from minSigma at the top to maxSigma at the bottom: level 1
    // of 4 gets 2.0 + 1 x 0.6 / 3 = 2.2.
    QCOMPARE(w.den_grid[1][0][0], float(1 * (2.6 - 2.0) / 3 + 2.0));
    QCOMPARE(w.den_grid[3][2][1], 2.6f);
    QCOMPARE(w.x_calc, (std::vector<double>{0, 50, 100, 150, 200}));
    QCOMPARE(w.y_calc, (std::vector<double>{10, 20, 30, 40}));
    QCOMPARE(w.z_calc, (std::vector<double>{0, 20, 40, 60}));
    QCOMPARE(w.x_norm, w.x_calc);
    QCOMPARE(w.y_norm, w.y_calc);
    QCOMPARE(w.z_norm, w.z_calc);
    QCOMPARE(w.minZ, 0.0);
    QCOMPARE(w.maxZ, 60.0);
    QCOMPARE(w.dz, 20.0);
    QCOMPARE(w.crop_borders, (std::array<int, 6>{{0, 4, 3, 0, 0, 3}}));
    // The colour range of the cells made (single precision).
    QCOMPARE(w.surf->texture_min, 2.0);
    // The maximum is taken from the single-precision cells, so it equals 2.6f widened, not the
    // typed 2.6.
    QCOMPARE(w.surf->texture_max, double(2.6f));
    QVERIFY(w.effects.empty());
    QVERIFY(!w.effects.key.valid);
    QCOMPARE(w.alpha_factor, 0.0);
    // Slab effects of the old grid no longer serve, nor do its undo
    // snapshots (undo must not bring the old grid back); kept: the height.
    // The bounds are the new grid's.
    QVERIFY(w.layer_effects.empty());
    QCOMPARE(w.calc_height, -100.0);
    QCOMPARE(w.model_bounds, (std::array<double, 6>{{0, 200, 10, 40, 0, 60}}));
    QCOMPARE(undo_before, std::size_t(1));
    QVERIFY(w.undo_stack.empty());
}

void TestGridOpsWindow::newGridDefaultsAndRedraw()
{
    MainWindow w;
    // The dialog's own defaults: 61 levels of 201 x 201 cells of 0.
    fake.onDialog = [](QDialog* d) {
        fill_and_click(d, {}, "OKButton");
        return int(QDialog::Accepted);
    };
    w.ui->view_cube->setChecked(false);
    w.ui->view_cube_horizons->setChecked(false);
    w.on_Create_empty_grid_triggered();
    QCOMPARE(w.den_grid.size(), std::size_t(61));
    QCOMPARE(w.den_grid[60].size(), std::size_t(201));
    QCOMPARE(w.den_grid[60][200].size(), std::size_t(201));
    QCOMPARE(w.den_grid[30][100][100], 0.0f);
    // A null shown cube means that nothing was drawn.
    QVERIFY(w.shown_cube == nullptr);  // no cube view: nothing redrawn

    // With the cube view on the new grid is drawn.
    w.ui->view_cube->setChecked(true);
    // Eleven values: minimum, maximum and step for X, Y and Z, then the top and bottom level
    // densities, as the refusals in newGridRecordChecks show.
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, 1, 1});
    QVERIFY(w.shown_cube == &w.den_grid);
    QCOMPARE(w.shown_x, (std::vector<double>{0, 5, 10}));

    // maxX below minX: rows without cells, the right crop border -1.
    w.create_grid({10, 0, 5, 0, 10, 5, 0, 10, 5, 1, 1});
    QCOMPARE(w.den_grid.size(), std::size_t(3));
    QVERIFY(w.den_grid[0][0].empty());
    QCOMPARE(w.crop_borders[1], -1);
    QVERIFY(fake.errors().isEmpty());
}

void TestGridOpsWindow::newGridStepMustBePositive_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("x step 0") << "stepX" << "0";
    QTest::newRow("y step negative") << "stepY" << "-5";
    // Each row makes one step zero, negative or unreadable. The error is raised from the click
    // itself; the scripted dialog then returns Rejected, and the grid and effects stay.
    QTest::newRow("z step unreadable") << "stepZ" << "five";
}

void TestGridOpsWindow::newGridStepMustBePositive()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    MainWindow w;
    give_grid(w);
    give_effects(w);
    const vector3D before = w.den_grid;
    fake.onDialog = [&](QDialog* d) {
        fill_and_click(d, {{field, value}}, "OKButton");
        return int(QDialog::Rejected);
    };
    w.on_Create_empty_grid_triggered();
    QCOMPARE(fake.errors(), QStringList{"Step must be positive"});
    QCOMPARE(w.den_grid, before);
    QVERIFY(!w.effects.empty());
}

void TestGridOpsWindow::newGridRecordChecks()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D before = w.den_grid;
    // A record of ten values is ignored with no message.
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, 1});  // ten values: ignored
    QCOMPARE(w.den_grid, before);
    QVERIFY(fake.errors().isEmpty());
    // A maximum of infinity would never end the node walk.
    w.create_grid({0, std::numeric_limits<double>::infinity(), 5, 0, 10, 5, 0, 10, 5, 1, 1});
    QCOMPARE(w.den_grid, before);
    QCOMPARE(fake.errors().size(), 1);
    // Steps so small that the grid cannot be held.
    w.create_grid({0, 1e6, 1e-2, 0, 1e6, 1e-2, 0, 10, 5, 1, 1});
    QCOMPARE(w.den_grid, before);
    QCOMPARE(fake.errors().size(), 2);
    QVERIFY(fake.errors().last().startsWith("Too many cells"));
    // A density that is finite as typed but no single-precision cell can
    // hold is named, top or bottom.
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, 2.67, 1e39});
    QCOMPARE(w.den_grid, before);
    QCOMPARE(fake.errors().size(), 3);
    QCOMPARE(fake.errors().last(), QStringLiteral("The bottom level's density 1e+39 is beyond the single-precision range "
                                                  "of the grid's cells (at most 3.4e+38 in magnitude)"));
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, -4e38, 1});
    QCOMPARE(w.den_grid, before);
    QVERIFY(fake.errors().last().startsWith("The top level's density -4e+38 is beyond"));
    // The largest single-precision value itself is held.
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, 1, double(std::numeric_limits<float>::max())});
    // The error count stays at 4: the largest float is accepted and lands in the bottom level.
    QCOMPARE(fake.errors().size(), 4);
    QCOMPARE(w.den_grid.back()[0][0], std::numeric_limits<float>::max());
}

void TestGridOpsWindow::newGridMemoryQuestion_data()
{
    // available is in bytes: 1000 is too little for any grid, so the question is asked, while 2^40
    // fits.
    QTest::addColumn<int>("answer");  // 0: no question expected
    QTest::addColumn<quint64>("available");
    QTest::newRow("declined") << int(QMessageBox::No) << quint64(1000);
    QTest::newRow("accepted") << int(QMessageBox::Yes) << quint64(1000);
    QTest::newRow("fits") << 0 << (quint64(1) << 40);
}

// A new grid larger than the memory available asks first; No keeps the old grid.
void TestGridOpsWindow::newGridMemoryQuestion()
{
    QFETCH(int, answer);
    QFETCH(quint64, available);
    // The memory figure the window compares the new grid's need with for this row.
    FixedAvailableMemory memory(available);
    MainWindow w;
    w.language = Language::Russian;
    give_grid(w);
    give_effects(w);
    w.ui->view_cube->setChecked(true);
    const vector3D before = w.den_grid;
    if (answer)
        fake.answers << QMessageBox::StandardButton(answer);
    // 0 .. 10, 0 .. 20 and 0 .. 10, all by 5, give 3 x 5 x 3 nodes.
    w.create_grid({0, 10, 5, 0, 20, 5, 0, 10, 5, 1, 1});
    QVERIFY(fake.errors().isEmpty());
    if (!answer) {
        QVERIFY(fake.questions.isEmpty());
    } else {
        QCOMPARE(fake.questions.size(), 1);
        // At most one node more per axis than the running sums give (3 x 5 x 3).
        grid_memory::NewGrids need = lattice(4, 6, 4, 1);
        // The cube view is on, so the need includes drawing it.
        need.view = true;
        QCOMPARE(fake.questions.first().text, expected_memory_question(grid_memory::need_bytes(need), 1000, Language::Russian));
    }
    // No keeps both the old grid and its effects. Yes builds 3 levels of 5 rows and drops the
    // effects.
    if (answer == int(QMessageBox::No)) {
        QCOMPARE(w.den_grid, before);
        QVERIFY(!w.effects.empty());
    } else {
        QCOMPARE(w.den_grid.size(), std::size_t(3));
        QCOMPARE(w.den_grid[0].size(), std::size_t(5));
        QVERIFY(w.effects.empty());
    }
}

void TestGridOpsWindow::verticalParamsDialog()
{
    MainWindow w;
    w.minZ = 100;
    w.maxZ = 2500.5;
    w.dz = 12.3456789;
    w.calc_height = -250;
    give_effects(w);
    QString seen_dz, seen_height;
    bool height_hidden = false;
    fake.onDialog = [&](QDialog* d) {
        // Reads what the dialog shows before the edit. The step appears with every digit, and the
        // stored height of -250 appears as 250.
        seen_dz = d->findChild<QLineEdit*>("input_dz")->text();
        seen_height = d->findChild<QLineEdit*>("input_calc_height")->text();
        height_hidden = d->findChild<QLineEdit*>("input_calc_height")->isHidden();
        // A new height, and no horizons: the grid is not rebuilt.
        fill_and_click(d, {{"input_calc_height", "300"}}, "OKbutton");
        return int(QDialog::Accepted);
    };
    w.on_Zparams_triggered();
    QCOMPARE(fake.dialogs, QStringList{"ModelParamsWindow"});
    QCOMPARE(seen_dz, QString("12.3456789"));
    QCOMPARE(seen_height, QString("250"));
    // The hidden field still carries the height text.
    QVERIFY(height_hidden);
    // The typed 300 is stored as -300. The new height alone drops the effects and alpha factor,
    // even though no grid is rebuilt.
    QCOMPARE(w.calc_height, -300.0);
    QVERIFY(w.effects.empty());
    QCOMPARE(w.alpha_factor, 0.0);
    // The step came back with every digit: no change.
    QCOMPARE(w.dz, 12.3456789);
    QCOMPARE(w.minZ, 100.0);
    QCOMPARE(w.maxZ, 2500.5);
}

void TestGridOpsWindow::verticalParamsUnchangedDoNothing()
{
    MainWindow w;
    give_grid(w);
    w.minZ = 0;
    w.maxZ = 20;
    w.dz = 10;
    w.calc_height = 0;  // shown as "0", not "-0"
    give_effects(w);
    QString seen_height;
    fake.onDialog = [&](QDialog* d) {
        seen_height = d->findChild<QLineEdit*>("input_calc_height")->text();
        // OK with every field as shown changes nothing: the effects, alpha factor and undo stack
        // stay as they were.
        fill_and_click(d, {}, "OKbutton");
        return int(QDialog::Accepted);
    };
    w.on_Zparams_triggered();
    QCOMPARE(seen_height, QString("0"));
    QVERIFY(!w.effects.empty());
    QCOMPARE(w.alpha_factor, 3.5);
    QCOMPARE(w.calc_height, 0.0);
    QVERIFY(w.undo_stack.empty());

    // The same through the slots directly.
    w.set_calc_height(-0.0);
    w.setZparams(0, 20, 10);
    QVERIFY(!w.effects.empty());
    QCOMPARE(w.alpha_factor, 3.5);
    // A height that is not a number is ignored.
    w.set_calc_height(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(w.calc_height, 0.0);
    QVERIFY(!w.effects.empty());
}

void TestGridOpsWindow::verticalStepNotPositiveKeepsDialogOpen()
{
    MainWindow w;
    w.minZ = 0;
    w.maxZ = 100;
    w.dz = 10;
    w.calc_height = -50;
    give_effects(w);
    bool still_open = false;
    fake.onDialog = [&](QDialog* d) {
        // The dialog is shown so its visibility after the click can be read. A step of 0 keeps it
        // open without any note.
        d->show();
        fill_and_click(d, {{"input_dz", "0"}, {"input_calc_height", "75"}}, "OKbutton");
        still_open = d->isVisible();
        d->hide();
        return int(QDialog::Rejected);
    };
    w.on_Zparams_triggered();
    QVERIFY(still_open);
    QVERIFY(fake.notes.isEmpty());
    // The height was handled before the step test.
    QCOMPARE(w.calc_height, -75.0);
    QVERIFY(w.effects.empty());
    QCOMPARE(w.dz, 10.0);
}

void TestGridOpsWindow::setZparamsRebuildsFromLayers()
{
    MainWindow w;
    // Two horizons on 2 x 3 nodes: the top at 0 and one at 25 m.
    w.horizons = {field2D(2, std::vector<double>(3, 0.0)), field2D(2, std::vector<double>(3, 25.0))};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {2.0, 2.5};
    w.fixed = {false, false};
    w.layers_names = {QString(), QString()};
    give_effects(w);
    w.layer_effects.assign(2, field2D(2, std::vector<double>(3, 1.0)));
    // 0 .. 50 by 10 gives 6 levels. The level at 20 m lies above the 25 m horizon and gets 2.0;
    // the one at 30 m lies below it and gets 2.5.
    w.setZparams(0, 50, 10);
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(w.den_grid.size(), std::size_t(6));
    QCOMPARE(w.z_calc, (std::vector<double>{0, 10, 20, 30, 40, 50}));
    QCOMPARE(w.den_grid[2][1][1], 2.0f);
    QCOMPARE(w.den_grid[3][1][1], 2.5f);
    QCOMPARE(w.minZ, 0.0);
    QCOMPARE(w.maxZ, 50.0);
    QCOMPARE(w.dz, 10.0);
    QVERIFY(w.effects.empty());
    QCOMPARE(w.alpha_factor, 0.0);
    // The slab effects are dropped along with the effects, since the levels they were computed for
    // are gone.
    QVERIFY(w.layer_effects.empty());  // computed for the old levels
}

void TestGridOpsWindow::setZparamsUnchangedSaysSo_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("note");
    QTest::newRow("English") << Language::English
                             << QString("The vertical parameters are unchanged: the density grid was not rebuilt "
                                        "from the horizons.");
    QTest::newRow("Russian") << Language::Russian
                             << QString::fromUtf8("Вертикальные параметры не изменились: грид плотности не "
                                                  "перестроен по горизонтам.");
}

// Create > Using horizons with the parameters the grid was built with
// rebuilds nothing (a grid edited since, by an inversion say, stays as it
// is) and says so on the status line, after what the line said.
void TestGridOpsWindow::setZparamsUnchangedSaysSo()
{
    QFETCH(Language, language);
    QFETCH(QString, note);
    MainWindow w;
    w.language = language;
    w.horizons = {field2D(2, std::vector<double>(3, 0.0)), field2D(2, std::vector<double>(3, 25.0))};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {2.0, 2.5};
    w.fixed = {false, false};
    w.layers_names = {QString(), QString()};
    w.setZparams(0, 50, 10);
    QCOMPARE(w.den_grid.size(), std::size_t(6));
    w.den_grid[3][1][1] = 2.7f;  // an edit made since
    const vector3D edited = w.den_grid;
    const std::size_t undo = w.undo_stack.size();
    // Text already on the status line; the note is appended after it and a space.
    w.progress_label->setText("Grid 3x2x6.");

    w.setZparams(0, 50, 10);
    QVERIFY(w.den_grid == edited);
    QCOMPARE(w.undo_stack.size(), undo);
    QCOMPARE(w.progress_label->text(), "Grid 3x2x6. " + note);
    QVERIFY(fake.errors().isEmpty());
    QVERIFY(fake.questions.isEmpty());

    // New parameters rebuild, with no such note.
    w.progress_label->clear();
    // A step of 25 over 0 .. 50 gives 3 levels.
    w.setZparams(0, 50, 25);
    QCOMPARE(w.den_grid.size(), std::size_t(3));
    QVERIFY(!w.progress_label->text().contains(note));
}

void TestGridOpsWindow::setZparamsMemoryQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("declined") << int(QMessageBox::No);
    QTest::newRow("accepted") << int(QMessageBox::Yes);
}

// Typed vertical parameters that rebuild a grid larger than the memory
// available ask first; No keeps the grid and the parameters.
void TestGridOpsWindow::setZparamsMemoryQuestion()
{
    QFETCH(int, answer);
    // 100 bytes available, so any rebuild asks.
    FixedAvailableMemory memory(100);
    MainWindow w;
    w.language = Language::English;
    w.horizons = {field2D(2, std::vector<double>(3, 0.0)), field2D(2, std::vector<double>(3, 25.0))};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {2.0, 2.5};
    w.fixed = {false, false};
    w.layers_names = {QString(), QString()};
    w.ui->view_cube->setChecked(false);
    w.ui->view_cube_horizons->setChecked(false);
    w.minZ = 0;
    w.maxZ = 50;
    w.dz = 25;
    // A grid of 3 levels, matching the stored 0 .. 50 by 25, for the No answer to keep.
    w.den_grid.assign(3, vector2D(2, std::vector<data_type>(3, 1.5f)));
    const vector3D before = w.den_grid;
    fake.answers << QMessageBox::StandardButton(answer);
    w.setZparams(0, 50, 10);
    QCOMPARE(fake.questions.size(), 1);
    // Six levels of 2 x 3 cells, and the undo snapshot of the old three.
    const double bytes = grid_memory::need_bytes(lattice(3, 2, 6, 1)) + grid_memory::cube_bytes(3, 2, 3);
    QCOMPARE(fake.questions.first().text, expected_memory_question(bytes, 100, Language::English));
    if (answer == int(QMessageBox::No)) {
        QCOMPARE(w.den_grid, before);
        QCOMPARE(w.dz, 25.0);
    } else {
        QCOMPARE(w.den_grid.size(), std::size_t(6));
        QCOMPARE(w.dz, 10.0);
    }
}

namespace {

// A layered model of two horizons on ny x nx nodes: the top at 0 and the
// deepest horizon at `deepest` m.
void give_two_horizons(MainWindow& w, int nx, int ny, double deepest)
{
    // Node spacing is 100 m in x and y, so nx and ny nodes span 100 x (n - 1).
    w.horizons = {field2D(ny, std::vector<double>(nx, 0.0)), field2D(ny, std::vector<double>(nx, deepest))};
    w.horizons.set_geometry({double(nx), double(ny), 0, 100.0 * (nx - 1), 0, 100.0 * (ny - 1)});
    w.densities = {2.0, 2.5};
    w.fixed = {false, false};
    w.layers_names = {QString(), QString()};
}

}  // namespace

void TestGridOpsWindow::setZparamsCellCap_data()
{
    QTest::addColumn<double>("minz");
    QTest::addColumn<double>("maxz");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("refused");
    // 1000 x 1000 nodes a level: the cap of 1.5e9 cells is 1500 levels.
    QTest::newRow("2001 levels") << 0.0 << 2000.0 << 1.0 << true;
    // 1e10 levels of 1 m exceed what an int counts and are refused before any question.
    QTest::newRow("more levels than an int counts") << 0.0 << 1e10 << 1.0 << true;
    // Typed, 101 levels; built from the deepest horizon (25 m, step 0.5),
    // 2051.
    QTest::newRow("maximum depth 0, defaults beyond the cap") << -1000.0 << 0.0 << 10.0 << true;
    // 1401 levels of 1e6 cells is 1.401e9, under the cap, so the memory question comes. The
    // scripted No then keeps the model.
    QTest::newRow("1401 levels, below the cap: the memory question") << 0.0 << 1400.0 << 1.0 << false;
}

// Vertical parameters whose grid would have more cells than a new grid may
// have are refused with the new grid's message, before any question, and
// the model stays as it was.
void TestGridOpsWindow::setZparamsCellCap()
{
    QFETCH(double, minz);
    QFETCH(double, maxz);
    QFETCH(double, step);
    QFETCH(bool, refused);
    FixedMemoryFigures memory(1 << 20, std::uint64_t(1) << 60);
    MainWindow w;
    w.language = Language::English;
    give_two_horizons(w, 1000, 1000, 25);
    // The small grid and its parameters that every row expects to survive.
    give_grid(w);
    w.minZ = 0;
    w.maxZ = 20;
    w.dz = 10;
    const vector3D before = w.den_grid;
    if (!refused)
        fake.answers << QMessageBox::No;
    w.setZparams(minz, maxz, step);
    if (refused) {
        // The common tail of the cell-cap message, shared by this refusal and the new grid's.
        const QString most = ", at most 1500000000 are allowed. Make the steps larger or the model smaller";
        QVERIFY(fake.errors().size() == 1 && fake.errors().first().endsWith(most) && fake.questions.isEmpty());
        QCOMPARE(fake.notes.last().title, QString("Tolmera3D"));  // titled, with the figures
        // The new grid's refusal reads alike, with its own figures.
        w.create_grid({0, 1e6, 1e-2, 0, 1e6, 1e-2, 0, 10, 5, 1, 1});
        QVERIFY(fake.errors().last().startsWith("Too many cells: 100000002 × 100000002 × 4 = ") && fake.errors().last().endsWith(most));
    } else {
        QVERIFY(fake.errors().isEmpty());
        QCOMPARE(fake.questions.size(), 1);
    }
    // In every row, refused or declined, the grid and the vertical parameters stay as they were.
    QCOMPARE(w.den_grid, before);
    QCOMPARE(w.minZ, 0.0);
    QCOMPARE(w.maxZ, 20.0);
    QCOMPARE(w.dz, 10.0);
}

// A maximum depth of 0 builds the grid from the defaults (down to the
// deepest horizon in steps of a fiftieth of its depth): the memory question
// names the need of that grid, not of the typed levels.
void TestGridOpsWindow::setZparamsDefaultsAskWithBuiltLevels()
{
    FixedMemoryFigures memory(100, std::uint64_t(1) << 60);
    MainWindow w;
    w.language = Language::English;
    w.ui->view_cube->setChecked(false);
    w.ui->view_cube_horizons->setChecked(false);
    // Three columns by two rows, with the deepest horizon at 25 m.
    give_two_horizons(w, 3, 2, 25);
    fake.answers << QMessageBox::Yes;
    // A maximum depth of 0 makes the build use the defaults rather than the typed range.
    w.setZparams(-100, 0, 10);
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(fake.questions.size(), 1);
    // From -100 down to 25 in steps of 0.5: 251 levels (the typed ones
    // would be 11).
    const double bytes = grid_memory::need_bytes(lattice(3, 2, 251, 1));
    QCOMPARE(fake.questions.first().text, expected_memory_question(bytes, 100, Language::English));
    QCOMPARE(w.den_grid.size(), std::size_t(251));
    QCOMPARE(w.minZ, -100.0);
    QCOMPARE(w.maxZ, 25.0);
    QCOMPARE(w.dz, 0.5);
}

void TestGridOpsWindow::setZparamsRefusals_data()
{
    QTest::addColumn<double>("minz");
    QTest::addColumn<double>("maxz");
    QTest::addColumn<double>("step");
    // Each row is refused with no note: equal or reversed ends, a non-positive step, the stored
    // values themselves, or a NaN maximum.
    QTest::newRow("min equals max") << 50.0 << 50.0 << 10.0;
    QTest::newRow("min above max") << 60.0 << 50.0 << 10.0;
    QTest::newRow("zero step") << 0.0 << 50.0 << 0.0;
    QTest::newRow("negative step") << 0.0 << 50.0 << -1.0;
    QTest::newRow("unchanged") << 0.0 << 100.0 << 10.0;
    QTest::newRow("NaN maximum") << 0.0 << std::numeric_limits<double>::quiet_NaN() << 10.0;
}

void TestGridOpsWindow::setZparamsRefusals()
{
    QFETCH(double, minz);
    QFETCH(double, maxz);
    QFETCH(double, step);
    MainWindow w;
    give_grid(w);
    w.minZ = 0;
    w.maxZ = 100;
    w.dz = 10;
    give_effects(w);
    const vector3D before = w.den_grid;
    w.setZparams(minz, maxz, step);
    QCOMPARE(w.minZ, 0.0);
    QCOMPARE(w.maxZ, 100.0);
    QCOMPARE(w.dz, 10.0);
    QCOMPARE(w.den_grid, before);
    QVERIFY(!w.effects.empty());
    QVERIFY(fake.notes.isEmpty());
}

// ---------------------------------------------------------------------------
// Arithmetic with a cube

void TestGridOpsWindow::cubeCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<float>("expected");  // at cell (1, 2, 3): 2.321 and operand 0.5, in float
    // Computed in double and rounded to float, as the grid stores it, so the expected results
    // carry the same rounding.
    const float cell = static_cast<float>(2 + 0.1 * 3 + 0.01 * 2 + 0.001 * 1);
    QTest::newRow("add") << 0 << 0.5f + cell;
    QTest::newRow("substract") << 1 << cell - 0.5f;
    QTest::newRow("multiply") << 2 << 0.5f * cell;
    QTest::newRow("divide") << 3 << cell / 0.5f;
}

void TestGridOpsWindow::cubeCommands()
{
    QFETCH(int, command);
    QFETCH(float, expected);
    MainWindow w;
    give_grid(w);
    w.ui->view_dens->setChecked(false);
    // The operand has the grid's counts but another extent and spacing.
    const vector3D operand(3, vector2D(4, std::vector<data_type>(5, 0.5f)));
    // The path that the scripted open dialog returns.
    fake.openNames << writeCube("operand.3Dgrd", operand, nodes(5, 0, 1), nodes(4, 0, 1), nodes(3, 0, 1));
    const auto bounds = w.model_bounds;
    const std::size_t undo_before = w.undo_stack.size();
    switch (command) {
    case 0: w.on_add_cube_triggered(); break;
    case 1: w.on_substract_cube_triggered(); break;
    case 2: w.on_multiply_cube_triggered(); break;
    case 3: w.on_divide_cube_triggered(); break;
    }
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(fake.fileRequests.size(), 1);
    // The open dialog's caption and filter name the two readable formats.
    QCOMPARE(fake.fileRequests[0].caption, QString("Open file"));
    QCOMPARE(fake.fileRequests[0].filter, QString("Tolmera 3D grid (*.3Dgrd) ;; SEG-Y(*.sgy *.segy *.SGY *.SEGY)"));
    QCOMPARE(w.den_grid[1][2][3], expected);
    QCOMPARE(w.undo_stack.size(), undo_before + 1);  // Undo takes the arithmetic back
    // The density cube is shown afterwards; the model keeps its own bounds
    // and coordinates.
    QVERIFY(w.ui->view_dens->isChecked());
    QCOMPARE(w.model_bounds, bounds);
    QCOMPARE(w.x_calc, nodes(5, 1000, 50));
}

void TestGridOpsWindow::addThenSubtractRestores()
{
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    // Sines of mixed indices give every cell a different operand value.
    const vector3D operand = make_cube(3, 4, 5, [](std::size_t i, std::size_t j, std::size_t k) {
        return std::sin(double(i + 3 * j + 7 * k));
    });
    const QString path = writeCube("wave.3Dgrd", operand, nodes(5, 0, 1), nodes(4, 0, 1), nodes(3, 0, 1));
    fake.openNames << path << path;
    w.on_add_cube_triggered();
    QVERIFY(w.den_grid != original);
    w.on_substract_cube_triggered();
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t k = 0; k < 5; ++k)
                QVERIFY(std::fabs(w.den_grid[i][j][k] - original[i][j][k]) < 5e-7f);
    // Each of the two commands is undone in turn.
    QCOMPARE(w.undo_stack.size(), std::size_t(2));
    // Two undos restore exactly, without the rounding of the reverse arithmetic.
    w.on_actionUndo_triggered();
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, original);
}

void TestGridOpsWindow::operandOfOtherSizeRefused()
{
    for (Language language : {Language::Russian, Language::English}) {
        MainWindow w;
        w.language = language;
        give_grid(w);
        const vector3D original = w.den_grid;
        fake.clear();
        // Four columns against the grid's five: refused with the mismatch message in each
        // language.
        fake.openNames << writeCube("small.3Dgrd", vector3D(3, vector2D(4, std::vector<data_type>(4, 1.0f))),
                                    nodes(4, 0, 1), nodes(4, 0, 1), nodes(3, 0, 1));
        w.on_add_cube_triggered();
        QCOMPARE(fake.errors(), QStringList{language == Language::Russian ? QString::fromUtf8("Параметры разбиения не совпадают")
                                                          : QString("Grid params doesn't match")});
        QCOMPARE(w.den_grid, original);
    }
}

void TestGridOpsWindow::operandReadFailures()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D original = w.den_grid;
    // Cancelled: nothing at all.
    w.on_multiply_cube_triggered();
    QVERIFY(fake.notes.isEmpty());
    // Another suffix reads nothing and says which suffixes are read.
    fake.openNames << dir.filePath("operand.txt");
    w.on_multiply_cube_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors()[0].contains("Accepted suffixes: 3Dgrd, sgy, segy"), qPrintable(fake.errors()[0]));
    QCOMPARE(w.den_grid, original);
    // A broken cube file is reported by the reader; the grid stays.
    fake.clear();
    // Not a readable cube. The reader's own error is shown, not the mismatch message, and neither
    // the grid nor the bounds change.
    QFile broken(dir.filePath("broken.3Dgrd"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a cube");
    broken.close();
    fake.openNames << broken.fileName();
    const auto bounds = w.model_bounds;
    w.on_add_cube_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0] != "Grid params doesn't match");
    QCOMPARE(w.den_grid, original);
    QCOMPARE(w.model_bounds, bounds);
    // An empty density grid matches no operand.
    fake.clear();
    // With no density grid, even an operand of matching counts reports a mismatch.
    w.den_grid.clear();
    fake.openNames << writeCube("any.3Dgrd", original, nodes(5, 0, 1), nodes(4, 0, 1), nodes(3, 0, 1));
    w.on_add_cube_triggered();
    QCOMPARE(fake.errors(), QStringList{"Grid params doesn't match"});
    QVERIFY(w.den_grid.empty());
}

void TestGridOpsWindow::divisionByZeroRefused()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D original = w.den_grid;
    vector3D operand(3, vector2D(4, std::vector<data_type>(5, 2.0f)));
    // A single zero cell refuses the whole division, and the message counts it as "(1)".
    operand[2][3][4] = 0.0f;
    fake.openNames << writeCube("zeros.3Dgrd", operand, nodes(5, 0, 1), nodes(4, 0, 1), nodes(3, 0, 1));
    w.on_divide_cube_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0].startsWith("Division by zero"));
    QVERIFY(fake.errors()[0].contains("(1)"));
    QCOMPARE(w.den_grid, original);
}

void TestGridOpsWindow::segyOperand()
{
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    const vector3D operand = make_cube(3, 4, 5, [](std::size_t i, std::size_t j, std::size_t k) {
        return 0.25 * double(i) + 0.5 * double(j) + double(k);
    });
    const QString path = dir.filePath("operand.sgy");
    // The SEG-Y operand has its own coordinates, 10 m and 5 m apart, yet it is added cell by cell
    // like a cube file.
    const CodecStatus status = write_segy_cube(path, operand, nodes(5, 0, 10), nodes(4, 0, 10), nodes(3, 0, 5));
    QVERIFY2(bool(status), qPrintable(status.message(Language::English)));
    fake.openNames << path;
    w.on_add_cube_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t k = 0; k < 5; ++k)
                QCOMPARE(w.den_grid[i][j][k], operand[i][j][k] + original[i][j][k]);
}

// An operand whose y falls from line to line and x along the lines is read
// with its rows and columns reversed: each of its cells meets the density
// cell at the same coordinates.
void TestGridOpsWindow::segyOperandWithFallingCoordinates()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D original = w.den_grid;
    // Cell (level i, row j, column k) of the operand in the file's order:
    // its node is row 3 - j, column 4 - k of the density grid.
    const vector3D in_file = make_cube(3, 4, 5, [](std::size_t i, std::size_t j, std::size_t k) {
        return 0.25 * double(i) + 0.5 * double(3 - j) + double(4 - k);
    });
    const QString path = dir.filePath("falling.sgy");
    QVERIFY(write_segy_cube(path, in_file, nodes(5, 0, 10), nodes(4, 0, 10), nodes(3, 0, 5)));
    // Gives the trace of row j, column k the x of column 4 - k and the y of row 3 - j, so that y
    // falls from line to line and x falls along each line.
    QVERIFY(set_segy_coordinates(path, 5, 4, [&](int j, int k) {
        return QPointF(w.x_calc[std::size_t(4 - k)], w.y_calc[std::size_t(3 - j)]);
    }));
    fake.openNames << path;
    w.on_add_cube_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QVERIFY(fake.messages().isEmpty());
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t k = 0; k < 5; ++k)
                QCOMPARE(w.den_grid[i][j][k], float(0.25 * double(i) + 0.5 * double(j) + double(k)) + original[i][j][k]);
    QVERIFY2(w.progress_label->text().endsWith(". Rows and columns read in reverse order (in the file y falls from "
                                               "line to line and x along the lines)"),
             qPrintable(w.progress_label->text()));
}

void TestGridOpsWindow::addMeans()
{
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D original = w.den_grid;
    // The operand's levels have their own rows and columns: means 1, 2, 3.
    vector3D operand(3, vector2D(2, std::vector<data_type>(2)));
    for (std::size_t i = 0; i < 3; ++i)
        operand[i] = {{float(i + 1) - 0.5f, float(i + 1) + 0.5f}, {float(i + 1), float(i + 1)}};
    fake.openNames << writeCube("means.3Dgrd", operand, nodes(2, 0, 1), nodes(2, 0, 1), nodes(3, 0, 1));
    w.on_add_means_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(w.den_grid[i][3][4], float(double(original[i][3][4]) + double(i + 1)));
    QCOMPARE(w.undo_stack.size(), std::size_t(1));  // Undo takes the means back

    // Another level count.
    fake.openNames << writeCube("two.3Dgrd", vector3D(2, vector2D(2, std::vector<data_type>(2, 1.0f))),
                                nodes(2, 0, 1), nodes(2, 0, 1), nodes(2, 0, 1));
    const vector3D after = w.den_grid;
    w.on_add_means_triggered();
    QCOMPARE(fake.errors(), QStringList{"Vertical cell count doesn't match"});
    QCOMPARE(w.den_grid, after);
}

void TestGridOpsWindow::calcMeansThenDeleteMeans()
{
    MainWindow w;
    give_grid(w);
    w.ui->view_dens->setChecked(false);
    w.ui->view_cube->setChecked(false);
    w.on_calc_means_triggered();
    QCOMPARE(w.undo_stack.size(), std::size_t(1));  // Undo takes the means back
    QVERIFY(w.ui->view_dens->isChecked());
    for (const auto& level : w.den_grid) {
        const float v = level[0][0];
        for (const auto& row : level)
            for (float c : row)
                QCOMPARE(c, v);
    }
    // Each cell becomes its level's mean. Level 0 gives 2 + 0.1 x 2 + 0.01 x 1.5 = 2.215, the
    // means of columns 0 .. 4 and rows 0 .. 3.
    QVERIFY(std::fabs(w.den_grid[0][0][0] - (2 + 0.2 + 0.015)) < 1e-6);
    w.ui->view_cube->setChecked(false);  // the colour range is then the command's own
    // Subtracting each level's mean from cells already equal to it leaves zeros, and the texture
    // range collapses to 0 .. 0.
    w.on_delete_mean_triggered();
    QCOMPARE(w.undo_stack.size(), std::size_t(2));  // one step for each command
    for (const auto& level : w.den_grid)
        for (const auto& row : level)
            for (float c : row)
                QCOMPARE(c, 0.0f);
    QCOMPARE(w.surf->texture_min, 0.0);
    QCOMPARE(w.surf->texture_max, 0.0);
}

void TestGridOpsWindow::deleteMinsAndUndo()
{
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    w.on_delete_min_triggered();
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    for (std::size_t i = 0; i < 3; ++i) {
        // Each level's smallest cell was its first one.
        QCOMPARE(w.den_grid[i][0][0], 0.0f);
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t k = 0; k < 5; ++k) {
                QVERIFY(w.den_grid[i][j][k] >= 0.0f);
                QCOMPARE(w.den_grid[i][j][k], float(double(original[i][j][k]) - double(original[i][0][0])));
            }
    }
    // The largest cell after subtraction is 0.1 x 4 + 0.01 x 3 = 0.43, and it sets the texture
    // maximum.
    float largest = 0;
    for (const auto& level : w.den_grid)
        for (const auto& row : level)
            for (float c : row)
                largest = std::max(largest, c);
    QCOMPARE(w.surf->texture_min, 0.0);
    QCOMPARE(w.surf->texture_max, double(largest));
    QVERIFY(std::fabs(largest - 0.43f) < 1e-6f);
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, original);
}

void TestGridOpsWindow::fillZerosAndUndo()
{
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    w.on_fill_zeros_triggered();
    QCOMPARE(w.den_grid, vector3D(3, vector2D(4, std::vector<data_type>(5, 0.0f))));
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, original);
}

void TestGridOpsWindow::levelCommandsOnEmptyGrid()
{
    MainWindow w;
    w.on_calc_means_triggered();
    w.on_delete_mean_triggered();
    w.on_delete_min_triggered();
    w.on_fill_zeros_triggered();
    QVERIFY(w.den_grid.empty());
    QVERIFY(w.undo_stack.empty());
    QVERIFY(fake.notes.isEmpty());
    // Levels of rows without cells have no minimum or mean: left alone.
    w.create_grid({10, 0, 5, 0, 10, 5, 0, 10, 5, 1, 1});
    w.on_delete_min_triggered();
    w.on_delete_mean_triggered();
    w.on_calc_means_triggered();
    QCOMPARE(w.den_grid.size(), std::size_t(3));
}

// ---------------------------------------------------------------------------
// Moves to zero

void TestGridOpsWindow::moveGridToZero()
{
    MainWindow w;
    // 21 columns from 1000 by 50 reach 2000, rows run -300 .. -100, and levels sit at 50 and 60.
    w.den_grid = vector3D(2, vector2D(3, std::vector<data_type>(21, 1.0f)));
    w.x_calc = nodes(21, 1000, 50);
    w.y_calc = nodes(3, -300, 100);
    w.z_calc = nodes(2, 50, 10);
    w.x_norm = w.x_calc;
    w.y_norm = w.y_calc;
    w.z_norm = w.z_calc;
    // The calculated field shares the grid's geometry and moves with it; the P-velocity grid's x
    // and the horizons do not.
    w.Vz_calculated = field2D(3, std::vector<double>(21, 0.0));
    w.calculated_params = {21, 3, 1000, 2000, -300, -100};
    w.Vp_grid = w.den_grid;
    w.x_vp = w.x_calc;
    w.horizons.set_geometry({21, 3, 1000, 2000, -300, -100});
    w.on_move_3Dgrid_tozero_triggered();
    QCOMPARE(w.x_calc, nodes(21, 0, 50));
    // The last column lands at 20 x 50 = 1000.
    QCOMPARE(w.x_calc.back(), 1000.0);
    QCOMPARE(w.y_calc, nodes(3, 0, 100));
    QCOMPARE(w.x_norm, w.x_calc);
    QCOMPARE(w.y_norm, w.y_calc);
    QCOMPARE(w.z_calc, nodes(2, 50, 10));
    QCOMPARE(w.calculated_params, (std::vector<double>{21, 3, 0, 1000, 0, 200}));
    // The others keep their coordinates.
    QCOMPARE(w.x_vp, nodes(21, 1000, 50));
    QCOMPARE(w.horizons.geometry(), (std::vector<double>{21, 3, 1000, 2000, -300, -100}));
    // Undo moves the grid back, with the calculated field's geometry.
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    w.on_actionUndo_triggered();
    QCOMPARE(w.x_calc, nodes(21, 1000, 50));
    // After undo, the calculated field's geometry matches the one derived from the restored nodes.
    QCOMPARE(w.calculated_params, geometry_of_nodes(w.x_calc, w.y_calc));

    // Nothing to move.
    MainWindow empty;
    // Coordinates without a density grid are not moved.
    empty.x_calc = nodes(3, 10, 1);
    empty.on_move_3Dgrid_tozero_triggered();
    QCOMPARE(empty.x_calc, nodes(3, 10, 1));
}

void TestGridOpsWindow::moveHorizonsAndObservedToZero()
{
    MainWindow w;
    w.horizons = {field2D(2, std::vector<double>(3, 0.0)), field2D(2, std::vector<double>(3, 40.0))};
    // The horizons move alone: x 500 .. 700 becomes 0 .. 200, y 100 .. 150 becomes 0 .. 50, and
    // the trailing z figures and the values stay.
    w.horizons.set_geometry({3, 2, 500, 700, 100, 150, 0, 40});
    w.observed_field.set_values(field2D(2, std::vector<double>(2, 1.0)));
    w.observed_field.set_geometry({2, 2, -50, 50, 10, 20});
    w.on_move_horizons_tozero_triggered();
    QCOMPARE(w.horizons.geometry(), (std::vector<double>{3, 2, 0, 200, 0, 50, 0, 40}));
    QCOMPARE(w.horizons.unmasked(1), field2D(2, std::vector<double>(3, 40.0)));
    QCOMPARE(w.observed_field.geometry(), (std::vector<double>{2, 2, -50, 50, 10, 20}));
    w.on_move_observed_tozero_triggered();
    // The observed field moves by its own command: -50 .. 50 becomes 0 .. 100, and 10 .. 20
    // becomes 0 .. 10.
    QCOMPARE(w.observed_field.geometry(), (std::vector<double>{2, 2, 0, 100, 0, 10}));

    // With geometry but no values, neither command moves anything.
    MainWindow empty;
    empty.horizons.set_geometry({3, 2, 500, 700, 100, 150});
    empty.observed_field.set_geometry({2, 2, -50, 50, 10, 20});
    empty.on_move_horizons_tozero_triggered();
    empty.on_move_observed_tozero_triggered();
    QCOMPARE(empty.horizons.geometry(), (std::vector<double>{3, 2, 500, 700, 100, 150}));
    QCOMPARE(empty.observed_field.geometry(), (std::vector<double>{2, 2, -50, 50, 10, 20}));
}

// ---------------------------------------------------------------------------
// Gradients

void TestGridOpsWindow::gradientCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<double>("expected");
    // give_grid: 0.1 per column (50 m), 0.01 per row (25 m), 0.001 per level (10 m).
    QTest::newRow("x") << 0 << 0.1;
    QTest::newRow("y") << 1 << 0.01;
    QTest::newRow("vertical") << 2 << 0.001;
    // Here the steps are per metre: 0.1 / 50 = 0.002 and 0.01 / 25 = 0.0004. The full gradient
    // adds 0.001 / 10 = 0.0001. The x, y and vertical rows expect the per-node differences
    // instead.
    QTest::newRow("horizontal") << 3 << std::sqrt(0.002 * 0.002 + 0.0004 * 0.0004);
    QTest::newRow("full") << 4 << std::sqrt(0.002 * 0.002 + 0.0004 * 0.0004 + 0.0001 * 0.0001);
}

void TestGridOpsWindow::gradientCommands()
{
    QFETCH(int, command);
    QFETCH(double, expected);
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    switch (command) {
    case 0: w.on_x_gradient_triggered(); break;
    case 1: w.on_y_gradient_triggered(); break;
    case 2: w.on_vertical_gradient_triggered(); break;
    case 3: w.on_horizontal_gradient_triggered(); break;
    case 4: w.on_full_gradient_triggered(); break;
    }
    QVERIFY(fake.notes.isEmpty());
    for (const auto& level : w.den_grid)
        for (const auto& row : level)
            for (float v : row)
                QVERIFY2(std::fabs(v - expected) < 2e-6 + 1e-3 * expected, qPrintable(QString::number(v)));
    QVERIFY(std::fabs(w.surf->texture_min - expected) < 2e-6 + 1e-3 * expected);
    QVERIFY(std::fabs(w.surf->texture_max - expected) < 2e-6 + 1e-3 * expected);
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, original);
}

void TestGridOpsWindow::gradientRefusals()
{
    MainWindow w;
    w.language = Language::English;
    w.on_full_gradient_triggered();  // no grid: nothing at all
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(w.undo_stack.empty());

    // One level: the vertical and full gradients need two.
    w.den_grid = vector3D(1, vector2D(3, std::vector<data_type>(3, 1.0f)));
    w.x_calc = nodes(3, 0, 10);
    w.y_calc = nodes(3, 0, 10);
    w.z_calc = {0};
    w.on_vertical_gradient_triggered();
    w.on_full_gradient_triggered();
    QCOMPARE(fake.errors().size(), 2);
    QVERIFY(w.undo_stack.empty());
    QCOMPARE(w.den_grid, vector3D(1, vector2D(3, std::vector<data_type>(3, 1.0f))));
    // The horizontal gradient works on one level.
    fake.clear();
    // A constant level has a zero horizontal gradient.
    w.on_horizontal_gradient_triggered();
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(w.den_grid, vector3D(1, vector2D(3, std::vector<data_type>(3, 0.0f))));
    // Coordinates without a spacing.
    w.x_calc = {5, 5, 5};
    w.on_horizontal_gradient_triggered();
    QCOMPARE(fake.errors().size(), 1);
}

// ---------------------------------------------------------------------------
// Runs

void TestGridOpsWindow::refusedWhileRunning()
{
    MainWindow w;
    give_grid(w);
    const vector3D original = w.den_grid;
    // While the guard is held, every grid command here is refused.
    RunGuard run(&w, RunKind::Forward);
    QVERIFY(bool(run));
    // Any dialog opening during the run fails the test at once.
    fake.onDialog = [](QDialog*) {
        QTest::qFail("no dialog may open during a run", __FILE__, __LINE__);
        return int(QDialog::Rejected);
    };
    w.on_Create_empty_grid_triggered();
    w.on_Zparams_triggered();
    w.on_calc_means_triggered();
    w.on_delete_mean_triggered();
    w.on_fill_zeros_triggered();
    w.on_x_gradient_triggered();
    w.on_add_cube_triggered();
    w.on_move_3Dgrid_tozero_triggered();
    w.create_grid({0, 10, 5, 0, 10, 5, 0, 10, 5, 1, 1});
    // Nine calls, one error each. No file is asked for, and the grid, coordinates and undo stack
    // stay untouched.
    QCOMPARE(fake.errors().size(), 9);
    QVERIFY(fake.fileRequests.isEmpty());
    QCOMPARE(w.den_grid, original);
    QCOMPARE(w.x_calc, nodes(5, 1000, 50));
    QVERIFY(w.undo_stack.empty());
}

QTEST_MAIN(TestGridOpsWindow)
#include "tst_gridops_window.moc"
