// XYZDens import and exports and the cell table as main-window commands,
// offscreen, with scripted file dialogs, message boxes and Esc answers.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "fake_interaction.h"
#include "file_size_limit.h"
#include "format_test_support.h"
#include "formats/xyz_cube.h"
#include "test_nodes.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace fmt_test;

namespace {

// A density grid already in the project, to see that failures keep it.
void giveOldGrid(MainWindow& w)
{
    // A 2 × 2 × 2 cube of 9.0 with unit nodes on every axis, in both calc and norm. keepsOldGrid
    // checks these exact values.
    w.den_grid = make_cube(2, 2, 2, 9.0f);
    w.x_calc = w.x_norm = {0, 1};
    w.y_calc = w.y_norm = {0, 1};
    w.z_calc = w.z_norm = {0, 1};
    // crop_borders follows the pattern {0, nx-1, ny-1, 0, 0, nz-1}, which gives {0, 1, 1, 0, 0, 1}
    // for this cube. The import tests expect the same pattern for the grid they read.
    w.crop_borders = {{0, 1, 1, 0, 0, 1}};
}

// True only if every value set by giveOldGrid is untouched, so a failed command that replaced any
// part of the grid or its nodes makes it false.
bool keepsOldGrid(const MainWindow& w)
{
    const std::vector<double> unit{0, 1};
    return w.den_grid == make_cube(2, 2, 2, 9.0f) && w.x_calc == unit && w.y_calc == unit && w.z_calc == unit &&
           w.x_norm == unit && w.y_norm == unit && w.z_norm == unit &&
           w.crop_borders == std::array<int, 6>{{0, 1, 1, 0, 0, 1}};
}

// Presses Esc in the window as soon as the running command lets events
// through, noting the abort flag seen then.
struct EscDuringRun {
    // Becomes true only if the timer fired, that is, if the command let events through before it
    // returned.
    bool pressed = false;
    bool enabledWhilePressed = false;
    explicit EscDuringRun(MainWindow& w)
    {
        // A zero-delay single shot runs at the next event processing. That happens inside the
        // command only if it processes events while it runs. The lambda captures this, so the
        // object must outlive the command it is built before.
        QTimer::singleShot(0, &w, [this, &w] {
            enabledWhilePressed = w.abort_enabled;
            QTest::keyClick(&w, Qt::Key_Escape);
            pressed = true;
        });
    }
};

}  // namespace

class TestXyzCommands : public QObject {
    Q_OBJECT

private slots:
    void importReadsTheCubeAndShowsIt();
    void importThroughTheAction();
    void importReadsAnyLineEnd_data();
    void importReadsAnyLineEnd();
    void importWithoutAFileDoesNothing();
    void malformedImportLeavesTheProject_data();
    void malformedImportLeavesTheProject();
    void escDuringImport_data();
    void escDuringImport();
    void importRefusedWhileARunIsActive();
    void exportCubes_data();
    void exportCubes();
    void exportEmptyCube_data();
    void exportEmptyCube();
    void escDuringExportKeepsTheOldFile();
    void failedExportIsReported();
    void cellTable();
    void cellTableOfAnEmptyGrid();
    void exportsOnAFullDiskKeepTheOldFile_data();
    void exportsOnAFullDiskKeepTheOldFile();
};

void TestXyzCommands::importReadsTheCubeAndShowsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("model.xyz");
    const vector3D cube = make_cube(4, 3, 5);
    const std::vector<double> x = nodes(4, 512000, 50), y = nodes(3, 6543210, 25), z = nodes(5, 100, 20);
    QVERIFY(write_xyz_cube(path, cube, x, y, z));

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveOldGrid(w);
    // Values the import must overwrite (calculated field geometry, model bounds) or leave alone
    // (the Vp cube).
    w.calculated_params = {1, 2, 3, 4, 5, 6};
    w.model_bounds = {{1, 2, 3, 4, 5, 6}};
    w.Vp_grid = make_cube(2, 2, 2);
    // Pushes an undo snapshot so that the check below can show that the import clears it.
    w.update_undo(1);  // a snapshot of the grid the import replaces
    w.ui->view_horizons->setChecked(true);
    w.ui->view_cube->setChecked(false);

    fake.openNames << path;
    w.on_importXYZDens_triggered();

    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join('\n')));
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].kind, QString("open"));
    QCOMPARE(fake.fileRequests[0].caption, QString("Open file"));
    QCOMPARE(fake.fileRequests[0].dir, QString());
    QCOMPARE(fake.fileRequests[0].filter, QString("XYZDens file (*.xyz)"));
    QVERIFY(w.den_grid == cube);
    QVERIFY(w.x_calc == x && w.y_calc == y && w.z_calc == z);
    QVERIFY(w.x_norm == x && w.y_norm == y && w.z_norm == z);
    // nx = 4, ny = 3, nz = 5 give {0, 4-1, 3-1, 0, 0, 5-1} = {0, 3, 2, 0, 0, 4}.
    QCOMPARE(w.crop_borders, (std::array<int, 6>{{0, 3, 2, 0, 0, 4}}));
    QVERIFY(w.ui->view_cube->isChecked());
    QVERIFY(!w.ui->view_horizons->isChecked());
    QVERIFY(!w.abort_enabled && !w.abort_requested);
    QVERIFY(w.progress_bar.isHidden());
    // The grid imported is put in place as an opened one is: the calculated
    // field's geometry and the model bounds follow its nodes; the other
    // cubes stay.
    QCOMPARE(w.calculated_params, (std::vector<double>{4, 3, x.front(), x.back(), y.front(), y.back()}));
    QCOMPARE(w.model_bounds,
             (std::array<double, 6>{{x.front(), x.back(), y.front(), y.back(), z.front(), z.back()}}));
    QVERIFY(w.Vp_grid == make_cube(2, 2, 2));
    QVERIFY(w.undo_stack.empty());  // undo must not bring the replaced grid back
    QVERIFY(!w.runActive());
}

void TestXyzCommands::importThroughTheAction()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("model.xyz");
    // Two x values (0, 5), one y and two z (-10, 0). The grid is indexed [depth][y][x] with depth
    // = -z, so z = 0 fills den_grid[0] with 2.25 and 2, and z = -10 fills den_grid[1] with 2.5 and
    // 2.75.
    QVERIFY(write_file(path, "0 0 -10 2.5\n0 0 0 2.25\n5 0 -10 2.75\n5 0 0 2\n"));
    FakeInteraction fake;
    MainWindow w;
    fake.openNames << path;
    // Triggers the form's action instead of calling the slot, to show that the action is connected
    // to the import.
    w.ui->importXYZDens->trigger();
    QVERIFY(fake.errors().isEmpty());
    QVERIFY(w.den_grid == (vector3D{{{2.25f, 2.0f}}, {{2.5f, 2.75f}}}));
    QVERIFY(w.z_calc == (std::vector<double>{0, 10}));
}

void TestXyzCommands::importReadsAnyLineEnd_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
}

// Six cells with lines ended by a bare carriage return once imported as one
// cell, reported as success, in place of the grid.
void TestXyzCommands::importReadsAnyLineEnd()
{
    QFETCH(QByteArray, end);
    QTemporaryDir dir;
    const QString path = dir.filePath("model.xyz");
    // Two x blocks (x = 0 and x = 5), each with three z values from -20 to 0. All lines are joined
    // by the row's line end, and one more follows the last.
    const QList<QByteArray> lines{"0 0 -20 1", "0 0 -10 2", "0 0 0 3", "5 0 -20 4", "5 0 -10 5", "5 0 0 6"};
    QVERIFY(write_file(path, lines.join(end) + end));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveOldGrid(w);
    fake.openNames << path;
    w.on_importXYZDens_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join('\n')));
    // Depth 0 (z = 0) holds 3 and 6, depth 10 holds 2 and 5, depth 20 holds 1 and 4. This gives
    // crop {0, 1, 0, 0, 0, 2} for nx = 2, ny = 1, nz = 3.
    QVERIFY(w.den_grid == (vector3D{{{3, 6}}, {{2, 5}}, {{1, 4}}}));
    QVERIFY(w.x_calc == (std::vector<double>{0, 5}));
    QVERIFY(w.y_calc == (std::vector<double>{0}));
    QVERIFY(w.z_calc == (std::vector<double>{0, 10, 20}));
    QCOMPARE(w.crop_borders, (std::array<int, 6>{{0, 1, 0, 0, 0, 2}}));
}

void TestXyzCommands::importWithoutAFileDoesNothing()
{
    FakeInteraction fake;
    MainWindow w;
    giveOldGrid(w);
    // No name is queued for the fake dialog, so the command receives none. It must ask once, show
    // nothing and change nothing.
    w.on_importXYZDens_triggered();
    QCOMPARE(fake.fileRequests.size(), 1);
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(keepsOldGrid(w));
    QVERIFY(!w.abort_enabled && !w.abort_requested);
}

void TestXyzCommands::malformedImportLeavesTheProject_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("empty file") << QByteArray() << "holds no grid cells" << "не содержит ячеек";
    QTest::newRow("ragged line") << QByteArray("0 0 -10 1\n0 0 0\n") << "line 2 holds 3 fields"
                                 << "строка 2 содержит полей: 3";
    QTest::newRow("unreadable number") << QByteArray("0 0 -10 1\n0 0 0 2.5.1\n") << "line 2 field 4 (\"2.5.1\")"
                                       << "строка 2 поле 4";
    QTest::newRow("irregular lattice")
        << QByteArray("0 0 -10 1\n0 0 0 2\n0 5 -10 3\n0 5 0 4\n7 0 -10 5\n7 0 0 6\n7 6 -10 7\n7 6 0 8\n")
        << "line 7 has y = 6 where y = 5 is expected" << "строка 7 содержит y = 6";
    // The first x block has four lines, and the second stops after one. The error names the block,
    // not a line.
    QTest::newRow("last x block cut short")
        << QByteArray("0 0 -10 1\n0 0 0 2\n0 5 -10 3\n0 5 0 4\n7 0 -10 5\n") << "ends inside x block 2"
        << "обрывается внутри блока x 2";
}

void TestXyzCommands::malformedImportLeavesTheProject()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.xyz");
    QVERIFY(write_file(path, text));

    // A fresh window for each language, since the message text follows w.language.
    for (Language language : {Language::English, Language::Russian}) {
        FakeInteraction fake;
        MainWindow w;
        w.language = language;
        giveOldGrid(w);
        // Set beforehand so the check below shows that a failed import clears the progress label.
        w.progress_label->setText("before");
        fake.openNames << path;
        w.on_importXYZDens_triggered();
        QCOMPARE(fake.errors().size(), 1);
        const QString error = fake.errors()[0];
        QVERIFY2(error.contains(language == Language::English ? english : russian), qPrintable(error));
        // The path appears in native separators, as shown to the user.
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY(fake.messages().isEmpty());
        QVERIFY(keepsOldGrid(w));
        QVERIFY(!w.abort_enabled && !w.abort_requested);
        QVERIFY(w.progress_bar.isHidden());
        QCOMPARE(w.progress_label->text(), QString());
        QVERIFY(!w.runActive());
    }

    // A file that cannot be opened is reported too.
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveOldGrid(w);
    fake.openNames << dir.filePath("missing.xyz");
    w.on_importXYZDens_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0].contains("missing.xyz"));
    QVERIFY(keepsOldGrid(w));
}

void TestXyzCommands::escDuringImport_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes: abort") << int(QMessageBox::Yes);
    QTest::newRow("No: go on") << int(QMessageBox::No);
}

void TestXyzCommands::escDuringImport()
{
    QFETCH(int, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath("model.xyz");
    const vector3D cube = make_cube(10, 10, 50);
    QVERIFY(write_xyz_cube(path, cube, nodes(10, 0, 10), nodes(10, 0, 10), nodes(50, 0, 10)));

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveOldGrid(w);
    fake.openNames << path;
    // The queued reply answers the abort question that Esc raises.
    fake.answers << QMessageBox::StandardButton(answer);
    EscDuringRun esc(w);
    w.on_importXYZDens_triggered();

    QVERIFY(esc.pressed);
    // abort_enabled must be on while the command runs, or Esc would not ask.
    QVERIFY(esc.enabledWhilePressed);
    QCOMPARE(fake.questions.size(), 1);
    QCOMPARE(fake.questions[0].text, QString("Do you want to abort a process?"));
    QVERIFY(fake.errors().isEmpty());
    if (answer == QMessageBox::Yes)
        QVERIFY(keepsOldGrid(w));  // the grid in the project survives an abort at any point
    else
        QVERIFY(w.den_grid == cube);
    QVERIFY(!w.abort_enabled && !w.abort_requested);
    QVERIFY(w.progress_bar.isHidden());

    // Esc after the command asks nothing.
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(fake.questions.size(), 1);
}

void TestXyzCommands::importRefusedWhileARunIsActive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("model.xyz");
    QVERIFY(write_xyz_cube(path, make_cube(2, 2, 2), {0, 1}, {0, 1}, {0, 1}));
    FakeInteraction fake;
    MainWindow w;
    giveOldGrid(w);
    fake.openNames << path;
    {
        // While the guard is alive another run is active. The import must refuse with an error
        // before it asks for a file, and the guard is released at the end of the block.
        RunGuard run(&w, RunKind::Forward);
        QVERIFY(bool(run));
        w.on_importXYZDens_triggered();
    }
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.fileRequests.isEmpty());
    QVERIFY(keepsOldGrid(w));
}

void TestXyzCommands::exportCubes_data()
{
    QTest::addColumn<bool>("vp");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("notice");
    QTest::newRow("density, English") << false << Language::English << "Density model has been saved";
    QTest::newRow("density, Russian") << false << Language::Russian << "Грид плотности успешно сохранен";
    QTest::newRow("Vp, English") << true << Language::English << "Vp model has been saved";
    QTest::newRow("Vp, Russian") << true << Language::Russian << "Модель Vp успешно сохранена";
}

void TestXyzCommands::exportCubes()
{
    QFETCH(bool, vp);
    QFETCH(Language, language);
    QFETCH(QString, notice);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xyz");
    // An existing file at the target shows that the export replaces it.
    QVERIFY(write_file(path, "old\n"));  // overwritten

    FakeInteraction fake;
    MainWindow w;
    w.language = language;
    w.den_grid = make_cube(3, 4, 5);
    w.x_calc = nodes(3, 100, 10);
    w.y_calc = nodes(4, 200, 10);
    w.z_calc = nodes(5, 0, 10);
    // The Vp cube has its own size and nodes, different from the density grid's, so an export of
    // the wrong cube or the wrong nodes fails the read-back.
    w.Vp_grid = make_cube(2, 3, 4, 1500.0f);
    w.x_vp = nodes(2, 512000, 2);
    w.y_vp = nodes(3, 6543210, 2);
    w.z_vp = nodes(4, 5, 5);
    fake.saveNames << path;
    if (vp)
        w.on_export_XYZVp_triggered();
    else
        w.on_export_XYZDens_triggered();

    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join('\n')));
    QCOMPARE(fake.messages(), QStringList{notice});
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].kind, QString("save"));
    // Both exports use this caption, whichever cube is written.
    QCOMPARE(fake.fileRequests[0].caption, QString("Save XYZDensity file"));
    QCOMPARE(fake.fileRequests[0].filter, QString("XYZDens file (*.xyz)"));
    QVERIFY(!w.abort_enabled && !w.abort_requested);
    QVERIFY(w.progress_bar.isHidden());

    vector3D cube;
    std::vector<double> x, y, z;
    // Read back with the codec's own reader, so the check covers both values and nodes.
    QVERIFY(read_xyz_cube(path, cube, x, y, z));
    if (vp) {
        QVERIFY(cube == w.Vp_grid);
        QVERIFY(x == w.x_vp && y == w.y_vp && z == w.z_vp);
    } else {
        QVERIFY(cube == w.den_grid);
        QVERIFY(x == w.x_calc && y == w.y_calc && z == w.z_calc);
    }
}

void TestXyzCommands::exportEmptyCube_data()
{
    QTest::addColumn<bool>("vp");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("error");
    QTest::newRow("density, English") << false << Language::English << "3D density grid is empty";
    QTest::newRow("density, Russian") << false << Language::Russian << "3D грид плотности пуст";
    QTest::newRow("Vp, English") << true << Language::English << "3D Vp grid is empty";
    QTest::newRow("Vp, Russian") << true << Language::Russian << "3D грид Vp пуст";
}

void TestXyzCommands::exportEmptyCube()
{
    QFETCH(bool, vp);
    QFETCH(Language, language);
    QFETCH(QString, error);
    FakeInteraction fake;
    MainWindow w;
    w.language = language;
    // The other cube is loaded; the one asked for is not.
    if (vp)
        giveOldGrid(w);
    else
        w.Vp_grid = make_cube(2, 2, 2);
    if (vp)
        w.on_export_XYZVp_triggered();
    else
        w.on_export_XYZDens_triggered();
    QCOMPARE(fake.errors(), QStringList{error});
    QVERIFY(fake.fileRequests.isEmpty());
}

void TestXyzCommands::escDuringExportKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xyz");
    const QString fresh = dir.filePath("fresh.xyz");
    QVERIFY(write_file(path, "old\n"));

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    w.den_grid = make_cube(20, 5, 5);
    w.x_calc = nodes(20, 0, 1);
    w.y_calc = nodes(5, 0, 1);
    w.z_calc = nodes(5, 0, 1);
    // First an existing file, which must keep its bytes, then a new path, which must never be
    // created. fake.clear() resets the queued answers and the recorded requests for each round.
    for (const QString& target : {path, fresh}) {
        fake.clear();
        fake.saveNames << target;
        fake.answers << QMessageBox::Yes;
        EscDuringRun esc(w);
        w.on_export_XYZDens_triggered();
        QVERIFY(esc.pressed && esc.enabledWhilePressed);
        QCOMPARE(fake.questions.size(), 1);
        QVERIFY(fake.notes.isEmpty());  // neither a notice nor an error
        QVERIFY(!w.abort_enabled && !w.abort_requested);
        QVERIFY(w.progress_bar.isHidden());
    }
    QCOMPARE(read_file(path), QByteArray("old\n"));
    // Neither abort leaves a temporary file or fresh.xyz behind.
    QCOMPARE(files_in(dir.path()), QStringList{"out.xyz"});
}

void TestXyzCommands::failedExportIsReported()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveOldGrid(w);
    // The parent folder does not exist, so the save cannot open its file. The error names the
    // file, and no success notice is shown.
    fake.saveNames << dir.filePath("missing/out.xyz");
    w.on_export_XYZDens_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors()[0].contains("out.xyz"));
    QVERIFY(fake.messages().isEmpty());
    QVERIFY(!w.abort_enabled && !w.abort_requested);
}

void TestXyzCommands::cellTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.txt");
    FakeInteraction fake;
    MainWindow w;
    // The grid is indexed [z][y][x]. The table lists x fastest, then y, then z, so rows come out
    // as [0][0][0], [0][0][1], [1][0][0], [1][0][1], and 2.0 is printed as 2.
    w.den_grid = {{{1.5f, 2.0f}}, {{2.67f, -0.5f}}};
    w.x_calc = {500, 600};
    w.y_calc = {2500};
    w.z_calc = {10, 20};
    // The table takes the 3D view's nodes, which are the grid's own.
    w.x_norm = w.x_calc;
    w.y_norm = w.y_calc;
    w.z_norm = w.z_calc;
    fake.saveNames << path;
    w.on_export_text_table_triggered();
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].caption, QString("Save file"));
    QCOMPARE(fake.fileRequests[0].filter, QString("*.txt"));
    QCOMPARE(read_file(path), QByteArray("500 2500 10 1.5\n"
                                         "600 2500 10 2\n"
                                         "500 2500 20 2.67\n"
                                         "600 2500 20 -0.5\n"));
    QVERIFY(w.progress_bar.isHidden());

    // The form keeps the action hidden and disabled.
    QVERIFY(!w.ui->export_text_table->isVisible() && !w.ui->export_text_table->isEnabled());
}

void TestXyzCommands::cellTableOfAnEmptyGrid()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.txt");
    FakeInteraction fake;
    MainWindow w;
    fake.saveNames << path;
    // An empty grid still writes a file, and it has no bytes.
    w.on_export_text_table_triggered();
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(read_file(path), QByteArray());

    // Without a name nothing is written.
    w.on_export_text_table_triggered();
    QCOMPARE(files_in(dir.path()), QStringList{"cells.txt"});
}

void TestXyzCommands::exportsOnAFullDiskKeepTheOldFile_data()
{
    QTest::addColumn<bool>("cellTable");
    QTest::newRow("XYZ density") << false;
    QTest::newRow("cell table") << true;
}

// A device that refuses the bytes: the cause is shown, no success notice,
// and the file already there keeps its bytes.
void TestXyzCommands::exportsOnAFullDiskKeepTheOldFile()
{
    QFETCH(bool, cellTable);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QVERIFY(write_file(path, "old\n"));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    // 960 cells, whose text passes the 4096-byte limit in either format.
    w.den_grid = make_cube(12, 10, 8);
    w.x_calc = w.x_norm = nodes(12, 500000, 50);
    w.y_calc = w.y_norm = nodes(10, 6100000, 50);
    w.z_calc = w.z_norm = nodes(8, 0, 25);
    fake.saveNames << path;
    {
        // The limit lasts only to the end of this block, so the checks below run without it.
        FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        if (cellTable)
            w.on_export_text_table_triggered();
        else
            w.on_export_XYZDens_triggered();
    }
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors()[0].contains("out.txt") && fake.errors()[0].contains("File too large"),
             qPrintable(fake.errors()[0]));
    QVERIFY(fake.messages().isEmpty());
    // The refused export leaves the old bytes in place and no other file in the folder.
    QCOMPARE(read_file(path), QByteArray("old\n"));
    QCOMPARE(files_in(dir.path()), QStringList{"out.txt"});
    QVERIFY(w.progress_bar.isHidden());
}

QTEST_MAIN(TestXyzCommands)
#include "tst_xyz_commands.moc"
