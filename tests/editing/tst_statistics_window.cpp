// The statistics table and the mean-density table commands of the main
// window, offscreen, with scripted dialogs and temporary files.
#include <QLabel>
#include <QtTest>

#include <QClipboard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "editing/statisticsdialog.h"
#include "fake_interaction.h"
#include "file_size_limit.h"

namespace {

// Returns nz levels of ny rows of nx cells, all set to v, indexed as [level][row][column], the
// same order the density grid uses below.
vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float v)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, v)));
}

// Returns a horizon surface of ny rows and nx columns at the constant depth v.
field2D plane(std::size_t ny, std::size_t nx, double v)
{
    return field2D(ny, std::vector<double>(nx, v));
}

// Levels at 0, 50 and 100 m on one row of three columns; horizon 1 at 25,
// 75 and 125 m. Cell value: 1 + k + 0.5 j.
void give_model(MainWindow& w, bool with_layers = true)
{
    // Filling gives level 0 the values 1, 1.5, 2, level 1 the values 2, 2.5, 3 and level 2 the
    // values 3, 3.5, 4, so every expected mean below can be worked by hand.
    w.den_grid = cube(3, 1, 3, 0);
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 3; ++j)
            w.den_grid[k][0][j] = float(1 + k) + 0.5f * j;
    w.x_calc = {0, 10, 20};
    w.y_calc = {0};
    w.z_calc = {0, 50, 100};
    if (with_layers) {
        // Horizon 0 lies at depth 0 over every column, so with horizon 1 it splits the grid into
        // two layers; each per-layer vector below therefore holds two entries.
        w.horizons = {plane(1, 3, 0), field2D{{25, 75, 125}}};
        // The first value, 3, matches the three grid columns; statsSayWhyWhenHorizonsAreOffTheGrid
        // regrids with 5 in its place and gets five columns, which takes the horizons off the
        // density lattice.
        w.horizons.set_geometry({3, 1, 0, 20, 0, 0});
        w.densities = {0, 0};
        w.fixed = {false, false};
        w.layers_names = {"Upper", "Lower"};
    }
}

QStringList table_texts(const QTableWidget* t)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t->columnCount(); ++c)
            row << (t->item(r, c) ? t->item(r, c)->text() : QString("<none>"));
        out << row.join("|");
    }
    return out;
}

// A file that cannot be opened yields "<unreadable>", which makes a comparison fail with a
// readable value and not with an empty string.
QString read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

// Text goes out as UTF-8; importLineFaults writes raw bytes on its own because this would
// re-encode them.
void write_file(const QString& path, const QString& text)
{
    QFile f(path);
    // QVERIFY returns from this helper only, so a failed open fails the current test but the
    // caller keeps running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

}  // namespace

class TestStatisticsWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function so that dialogs, errors, queued file names and a dialog
    // handler from an earlier test never reach the next one.
    void init() { fake.clear(); fake.onDialog = nullptr; }

    void dialogTexts_data();
    void dialogTexts();
    void dialogData();
    void copySelection_data();
    void copySelection();
    void statsCommand();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void statsWithoutLayersAndShortNames();
    void statsSayWhyWhenHorizonsAreOffTheGrid_data();
    void statsSayWhyWhenHorizonsAreOffTheGrid();
    void exportDepthTable();
    void exportLayerTable();
    void exportRefusals();
    void importDepthTable();
    void importLayerTable();
    void importRefusals();
    void importLineFaults_data();
    void importLineFaults();
    void importSpreadsheetTables();

private:
    // Records the dialogs, notes, errors and file requests of the window and answers file dialogs
    // from the queued saveNames and openNames.
    FakeInteraction fake;
    // One temporary folder serves every test function; tests reuse file names in it, so each
    // writes its file before reading it.
    QTemporaryDir dir;
};

void TestStatisticsWindow::dialogTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("English") << Language::English << "Statistics" << QStringList{"Layer's name", "Min", "Max", "Mean"};
    QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("Статистика")
                             << QStringList{QString::fromUtf8("Имя слоя"), QString::fromUtf8("Минимум"),
                                            QString::fromUtf8("Максимум"), QString::fromUtf8("Среднее")};
}

void TestStatisticsWindow::dialogTexts()
{
    QFETCH(Language, language);
    QFETCH(QString, title);
    QFETCH(QStringList, headers);
    StatisticsDialog d;
    QCOMPARE(d.objectName(), QString("StatisticsDialog"));
    // A freshly built dialog has this fixed size and these English defaults; only setLanguage
    // changes the texts, which is why the defaults are checked first.
    QCOMPARE(d.size(), QSize(530, 313));
    auto* t = d.findChild<QTableWidget*>("tableWidget");
    QCOMPARE(t->columnCount(), 4);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Layer"));
    QCOMPARE(d.windowTitle(), QString("Statistics"));
    d.setLanguage(language);
    QCOMPARE(d.windowTitle(), title);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(t->horizontalHeaderItem(c)->text(), headers[c]);
}

void TestStatisticsWindow::dialogData()
{
    StatisticsDialog d;
    auto* t = d.findChild<QTableWidget*>("tableWidget");
    // No records: the table stays empty.
    d.setData({}, {});
    QCOMPARE(t->rowCount(), 0);
    // A record needs three values (min, max, mean); a shorter one is dropped and no row is added.
    d.setData({{1, 2}}, {"a"});  // a record of fewer than three values
    QCOMPARE(t->rowCount(), 0);
    // At most six significant digits: a cell value (single precision) with
    // the digits of the cell when it has no more; the minimum rounded down,
    // the maximum up (the range shown still holds every cell), the mean to
    // the nearest.
    d.setData({{1.23456789, 2, 1e-7}, {double(2.4f), double(2.55f), 2.5500000000000003}, {-0.5, 1234567, 2.25},
               {-1.23456789, -7654321, 2.4352431297302246}},
              {"Sand", "Clay", "Total", "Negative"});
    // Worked: min 1.23456789 rounds down to 1.23456, not 1.23457; max 1234567 rounds up to
    // 1234570; max -7654321 rounds up to -7654320; min -1.23456789 rounds down to -1.23457; mean
    // 2.4352431... rounds to 2.43524.
    QCOMPARE(table_texts(t), (QStringList{"Sand|1.23456|2|1e-07", "Clay|2.4|2.55|2.55", "Total|-0.5|1234570|2.25",
                                          "Negative|-1.23457|-7654320|2.43524"}));
}

void TestStatisticsWindow::copySelection_data()
{
    QTest::addColumn<QList<QPoint>>("cells");  // (column, row)
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clipboard");
    // The clipboard holds one line per table row, each selected cell followed by a tab; with four
    // rows and nothing selected that leaves four bare line ends.
    QTest::newRow("nothing selected") << QList<QPoint>{} << int(Qt::ControlModifier) << "\n\n\n\n";
    // Column 3, row 2 is L3's mean 2.5, so only the third line holds text.
    QTest::newRow("third mean") << QList<QPoint>{{3, 2}} << int(Qt::ControlModifier) << "\n\n2.5\t\n\n";
    QTest::newRow("two whole rows")
        << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}} << int(Qt::ControlModifier)
        << "L1\t1\t2\t1.5\t\nL2\t3\t4\t3.5\t\n\n\n";
    // Only plain Ctrl+C copies; with Shift added or without Ctrl the sentinel text must stay.
    QTest::newRow("Ctrl+Shift+C does nothing")
        << QList<QPoint>{{3, 2}} << int(Qt::ControlModifier | Qt::ShiftModifier) << "untouched";
    QTest::newRow("C alone does nothing") << QList<QPoint>{{3, 2}} << int(Qt::NoModifier) << "untouched";
}

void TestStatisticsWindow::copySelection()
{
    QFETCH(QList<QPoint>, cells);
    QFETCH(int, modifiers);
    QFETCH(QString, clipboard);
    StatisticsDialog d;
    d.setData({{1, 2, 1.5}, {3, 4, 3.5}, {5, 6, 2.5}, {0, 9, 4.5}}, {"L1", "L2", "L3", "All"});
    auto* t = d.findChild<QTableWidget*>("tableWidget");
    // The dialog may open with a selection, so it is cleared first and only the listed cells are
    // chosen.
    t->clearSelection();
    for (const QPoint& p : cells)
        t->item(p.y(), p.x())->setSelected(true);
    // A sentinel, so a key press that copies nothing is told apart from one that copies an empty
    // selection.
    QApplication::clipboard()->setText("untouched");
    // Both on the dialog and on the table, which has the focus in use.
    QTest::keyClick(&d, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    // Reset between the two presses so the second check cannot pass on what the first one left.
    QApplication::clipboard()->setText("untouched");
    QTest::keyClick(t, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

void TestStatisticsWindow::statsSayWhyWhenHorizonsAreOffTheGrid_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << Language::English
                             << "Statistics error: the horizons are not on the nodes of the 3D density grid. "
                                "Check parameters of horizons and 3D density grid";
    QTest::newRow("Russian") << Language::Russian
                             << QString::fromUtf8("Ошибка статистики: горизонты не лежат на узлах 3D грида плотности. "
                                                  "Проверьте параметры разбиения горизонтов и куба плотности");
}

// After regridding only the horizons they lie on another lattice than the
// density grid: the command says so instead of a table of zeros.
void TestStatisticsWindow::statsSayWhyWhenHorizonsAreOffTheGrid()
{
    QFETCH(Language, language);
    QFETCH(QString, message);
    MainWindow w;
    w.language = language;
    give_model(w);
    // Five columns against the grid's three: the horizons no longer fall on the density nodes.
    w.regridHorizons({5, 1, 0, 20, 0, 0});
    QCOMPARE(w.horizons.unmasked(1).front().size(), std::size_t(5));
    const vector3D before = w.den_grid;
    fake.clear();
    // Rejecting at once keeps the test from blocking if the dialog does open; the next check
    // expects it not to.
    fake.onDialog = [](QDialog*) { return int(QDialog::Rejected); };
    w.on_density_stats_triggered();
    QVERIFY(fake.dialogs.isEmpty());
    QCOMPARE(fake.errors(), QStringList{message});
    // The refusal leaves the density grid as it was.
    QCOMPARE(w.den_grid, before);

    // Back on the grid, the table opens again.
    w.regridHorizonsToGrid();
    fake.clear();
    w.on_density_stats_triggered();
    QCOMPARE(fake.dialogs, QStringList{"StatisticsDialog"});
    QVERIFY(fake.errors().isEmpty());
}

void TestStatisticsWindow::statsCommand()
{
    MainWindow w;
    w.language = Language::English;
    give_model(w);
    QStringList rows;
    QString title;
    // The table and title are read inside the handler, while the dialog is up, and kept for the
    // checks after the command returns.
    fake.onDialog = [&](QDialog* d) {
        rows = table_texts(d->findChild<QTableWidget*>("tableWidget"));
        title = d->windowTitle();
        return int(QDialog::Rejected);
    };
    w.on_density_stats_triggered();
    QCOMPARE(fake.dialogs, QStringList{"StatisticsDialog"});
    QCOMPARE(title, QString("Statistics"));
    // Layer 0: level 0 all three, level 1 columns 1 and 2, level 2 column 2.
    const std::vector<double> upper = w.calcLayerStats(0);
    const std::vector<double> lower = w.calcLayerStats(1);
    // Upper holds 1, 1.5, 2, 2.5, 3, 4: min 1, max 4, mean 14 / 6 = 2.333...; lower holds 2, 3
    // (column 0) and 3.5 (column 1).
    QCOMPARE(upper, (std::vector<double>{1, 4, (1 + 1.5 + 2 + 2.5 + 3 + 4) / 6}));
    QCOMPARE(lower, (std::vector<double>{2, 3.5, (2 + 3 + 3.5) / 3}));
    // Total spans all nine cells: sum 22.5 / 9 = 2.5, min 1, max 4; upper and lower means show
    // rounded to six digits.
    QCOMPARE(rows, (QStringList{"Upper|1|4|2.33333", "Lower|2|3.5|2.83333", "Total|1|4|2.5"}));
    // The layer count was this command's progress only: it leaves the line.
    QVERIFY2(!w.progress_label->text().contains("stats"), qPrintable(w.progress_label->text()));
}

void TestStatisticsWindow::columnsFitTheirTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("English") << Language::English;
    QTest::newRow("Russian") << Language::Russian;
}

// At the window's first size every text of the table is shown whole, not
// shortened to "2....": each column is at least as wide as its widest text
// and its header need.
void TestStatisticsWindow::columnsFitTheirTexts()
{
    QFETCH(Language, language);
    MainWindow w;
    w.language = language;
    give_model(w);
    // A long name widens the text of column 0, the one most likely to be cut.
    w.layers_names = {"Upper sandstone", "Lower"};
    QStringList problems;
    int rows = 0;
    fake.onDialog = [&](QDialog* d) {
        // The dialog is shown and events processed so that the column widths are laid out before
        // they are measured.
        d->show();
        QCoreApplication::processEvents();
        const auto* t = d->findChild<QTableWidget*>("tableWidget");
        rows = t->rowCount();
        const QFontMetrics fm(t->font());
        for (int c = 0; c < t->columnCount(); ++c) {
            // A column's need starts from its header text in the header's font, plus 6 pixels of
            // margin; cell texts in the table font can raise it.
            int widest = t->horizontalHeader()->fontMetrics().horizontalAdvance(t->horizontalHeaderItem(c)->text()) + 6;
            for (int r = 0; r < t->rowCount(); ++r)
                widest = std::max(widest, fm.horizontalAdvance(t->item(r, c)->text()) + 6);
            if (t->columnWidth(c) < widest)
                problems << QString("column %1: %2 px for %3 px").arg(c).arg(t->columnWidth(c)).arg(widest);
        }
        return int(QDialog::Rejected);
    };
    w.on_density_stats_triggered();
    QCOMPARE(rows, 3);  // the means have 17 digits: 2.3333333333333335
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void TestStatisticsWindow::statsWithoutLayersAndShortNames()
{
    MainWindow w;
    w.on_density_stats_triggered();  // no grid: nothing at all
    QVERIFY(fake.dialogs.isEmpty());
    QVERIFY(fake.notes.isEmpty());

    // Without horizons there are no layers, so the table has only the total row, named "Все" in
    // Russian.
    give_model(w, false);
    QStringList rows;
    fake.onDialog = [&](QDialog* d) {
        rows = table_texts(d->findChild<QTableWidget*>("tableWidget"));
        return int(QDialog::Rejected);
    };
    w.language = Language::Russian;
    w.on_density_stats_triggered();
    QCOMPARE(rows, QStringList{QString::fromUtf8("Все|1|4|2.5")});

    give_model(w);
    w.layers_names = {"Upper"};  // fewer names than layers: every layer row is named " "
    w.language = Language::English;
    w.on_density_stats_triggered();
    // Two horizons still make two layer rows, plus the total row.
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith(" |1|4|"));
    QVERIFY(rows[1].startsWith(" |2|3.5|"));
}

void TestStatisticsWindow::exportDepthTable()
{
    MainWindow w;
    w.language = Language::English;
    give_model(w);
    const QString path = dir.filePath("depth.txt");
    // Queued answer for the next save dialog; the command writes to this path.
    fake.saveNames << path;
    w.on_export_total_mean_dens_triggered();
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].caption, QString("Save file"));
    QCOMPARE(fake.fileRequests[0].filter, QString("*.txt"));
    QCOMPARE(fake.messages(), QStringList{"Export finished"});
    // One line per level, its depth and the mean of its three cells: (1 + 1.5 + 2) / 3 = 1.5 at 0
    // m, 2.5 at 50 m, 3.5 at 100 m.
    QCOMPARE(read_file(path), QString("z dens\n0 1.5\n50 2.5\n100 3.5\n"));

    fake.clear();
    w.language = Language::Russian;
    fake.saveNames << path;
    w.on_export_total_mean_dens_triggered();
    QCOMPARE(fake.messages(), QStringList{QString::fromUtf8("Средняя плотность экспортирована")});
}

void TestStatisticsWindow::exportLayerTable()
{
    MainWindow w;
    w.language = Language::English;
    give_model(w);
    const QString path = dir.filePath("layers.txt");
    fake.saveNames << path;
    w.on_export_layers_mean_dens_triggered();
    QCOMPARE(fake.messages(), QStringList{"Export finished"});
    // A depth and a mean per layer; "*" marks a layer with no cell at that level. At 50 m upper
    // holds 2.5 and 3 (2.75) and lower holds 2; at 100 m upper holds 4 and lower holds 3 and 3.5
    // (3.25).
    QCOMPARE(read_file(path), QString("z1 dens1 z2 dens2 \n0 1.5 0 *  \n50 2.75 50 2  \n100 4 100 3.25  \n"));

    // Cancelled file dialog: nothing written, nothing said.
    fake.clear();
    // No name is queued, so the save dialog comes back with nothing.
    w.on_export_layers_mean_dens_triggered();
    QVERIFY(fake.notes.isEmpty());
}

void TestStatisticsWindow::exportRefusals()
{
    MainWindow w;
    w.language = Language::English;
    const QString path = dir.filePath("refused.txt");
    // With no density grid both commands stop before asking for a file.
    w.on_export_total_mean_dens_triggered();
    w.on_export_layers_mean_dens_triggered();
    QCOMPARE(fake.errors(), (QStringList{"Density grid is empty", "Density grid is empty"}));
    QVERIFY(fake.fileRequests.isEmpty());

    fake.clear();
    give_model(w, false);
    w.on_export_layers_mean_dens_triggered();
    QCOMPARE(fake.errors(), QStringList{"Export error. Check parameters of horizons and 3D density grid"});

    // Horizons on another lattice: refused, and a file already there stays whole.
    fake.clear();
    write_file(path, "keep me\n");
    give_model(w);
    // Horizons with two rows cannot lie on a grid that has one row.
    w.horizons = {plane(2, 3, 0), plane(2, 3, 50)};
    fake.saveNames << path;
    w.on_export_layers_mean_dens_triggered();
    QCOMPARE(fake.errors(), QStringList{"Export error. Check parameters of horizons and 3D density grid"});
    // The refusal comes before anything is written, so the file already there keeps its text.
    QCOMPARE(read_file(path), QString("keep me\n"));
    QVERIFY(fake.messages().isEmpty());

    // A device that refuses the bytes (a full disk): the cause is shown and
    // the table already there stays whole.
    fake.clear();
    // Six hundred levels make a table of several kilobytes, well past the 1024-byte limit set
    // below.
    w.den_grid = cube(600, 1, 1, 2.5f);
    w.z_calc.clear();
    for (int k = 0; k < 600; ++k)
        w.z_calc.push_back(10.0 * k);
    fake.saveNames << path;
    {
        // The limit holds only inside this block, so later writes in this test are not affected.
        FileSizeLimit limit(1024);
        QVERIFY(limit.ok());
        w.on_export_total_mean_dens_triggered();
    }
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().contains("refused.txt") && fake.errors().front().contains("File too large"),
             qPrintable(fake.errors().front()));
    // The failed write must not cut the existing file short.
    QCOMPARE(read_file(path), QString("keep me\n"));
    QVERIFY(fake.messages().isEmpty());

    // A folder that does not exist.
    fake.clear();
    // The folder path does not exist, so the file cannot be created.
    fake.saveNames << dir.filePath("no/such/folder/t.txt");
    w.on_export_total_mean_dens_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().startsWith("Can't create file ") && fake.errors().front().contains("t.txt"),
             qPrintable(fake.errors().front()));
    QVERIFY(fake.messages().isEmpty());
}

void TestStatisticsWindow::importDepthTable()
{
    MainWindow w;
    give_model(w);
    const QString path = dir.filePath("in_depth.txt");
    // Rows at -20 and 60 m land on the levels at 0 and 50 m; the rows at -60 and 150 m change
    // nothing, and level 100 m keeps its cells 3, 3.5, 4.
    write_file(path, "z dens\n60 2.5\n-20 2.0\n-60 9\n150 9\n");
    fake.openNames << path;
    w.on_import_total_mean_dens_triggered();
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(fake.fileRequests[0].caption, QString("Open file"));
    QCOMPARE(fake.fileRequests[0].filter, QString("*.txt"));
    QCOMPARE(w.den_grid[0], (vector2D{{2, 2, 2}}));
    QCOMPARE(w.den_grid[1], (vector2D{{2.5f, 2.5f, 2.5f}}));
    QCOMPARE(w.den_grid[2], (vector2D{{3, 3.5f, 4}}));
    QCOMPARE(w.undo_stack.size(), std::size_t(1));  // Undo takes the import back

    // Export and import give the level means back.
    const QString round = dir.filePath("round.txt");
    // A fresh model, so the exported means are the known 1.5, 2.5, 3.5.
    give_model(w);
    fake.saveNames << round;
    w.on_export_total_mean_dens_triggered();
    // The grid is zeroed, so every value checked after import must come from the file.
    w.den_grid = cube(3, 1, 3, 0);
    fake.openNames << round;
    w.on_import_total_mean_dens_triggered();
    QCOMPARE(w.den_grid, (vector3D{{{1.5f, 1.5f, 1.5f}}, {{2.5f, 2.5f, 2.5f}}, {{3.5f, 3.5f, 3.5f}}}));
}

void TestStatisticsWindow::importLayerTable()
{
    MainWindow w;
    give_model(w);
    const QString path = dir.filePath("in_layers.txt");
    // The first line is a header and is skipped whatever it says. At 50 m column 0 lies in the
    // lower layer (horizon 1 at 25 m) and takes 2.6, columns 1 and 2 take 2.1; at 100 m the lower
    // layer's "*" keeps 3 and 3.5 and only column 2 takes 2.2.
    write_file(path, "whatever\n50 2.1 50 2.6\n100 2.2 100 * \n");
    fake.openNames << path;
    w.on_import_layers_mean_dens_triggered();
    QVERIFY(fake.notes.isEmpty());
    // The layer import asks with a different filter text than the depth import.
    QCOMPARE(fake.fileRequests[0].filter, QString("Text file (*.txt)"));
    QCOMPARE(w.den_grid[0], (vector2D{{1, 1.5f, 2}}));
    QCOMPARE(w.den_grid[1], (vector2D{{2.6f, 2.1f, 2.1f}}));
    QCOMPARE(w.den_grid[2], (vector2D{{3, 3.5f, 2.2f}}));
}

void TestStatisticsWindow::importRefusals()
{
    MainWindow w;
    w.language = Language::English;
    w.on_import_total_mean_dens_triggered();
    w.on_import_layers_mean_dens_triggered();
    QCOMPARE(fake.errors(), (QStringList{"Density grid is empty", "Density grid is empty"}));
    fake.clear();
    w.language = Language::Russian;
    w.on_import_total_mean_dens_triggered();
    // Only one command runs in Russian, so only one message is expected.
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("3D грид плотности пуст")});

    // A line that does not read: refused whole, with its number.
    fake.clear();
    w.language = Language::English;
    give_model(w);
    const vector3D before = w.den_grid;
    const QString path = dir.filePath("bad.txt");
    write_file(path, "z dens\n0 2.2\n50 two\n");
    fake.openNames << path;
    w.on_import_total_mean_dens_triggered();
    QCOMPARE(fake.errors(), QStringList{"Line 3 of the table cannot be read:\n50 two\nField 2 (\"two\") is not a "
                                        "number.\nThe density grid is unchanged."});
    QCOMPARE(w.den_grid, before);

    fake.clear();
    write_file(path, "z1 dens1 z2 dens2\n0 2.2 0 x\n");
    fake.openNames << path;
    w.on_import_layers_mean_dens_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors().front().startsWith("Line 2 of the table cannot be read"));
    QCOMPARE(w.den_grid, before);

    // Without horizons the table by layer has nowhere to go.
    fake.clear();
    give_model(w, false);
    w.horizons.clear();
    // The model keeps its grid but has no horizons at all.
    write_file(path, "z1 dens1\n0 2.2\n");
    fake.openNames << path;
    w.on_import_layers_mean_dens_triggered();
    QCOMPARE(fake.errors(), QStringList{"Import error. Check parameters of horizons and 3D density grid"});

    // A file that cannot be opened.
    fake.clear();
    // The name is never written, so opening fails.
    fake.openNames << dir.filePath("missing.txt");
    w.on_import_total_mean_dens_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().startsWith("Can't open file ") && fake.errors().front().contains("missing.txt"),
             qPrintable(fake.errors().front()));
}

// Each kind of line a table needs but does not get is named in the message,
// in both languages, also for a table saved in CP1251; nothing changes.
void TestStatisticsWindow::importLineFaults_data()
{
    QTest::addColumn<bool>("layers");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("error");
    // Tabs separate the fields and commas serve as decimal points; the line holds three fields
    // where two are needed.
    QTest::newRow("depth: extra field") << false << QByteArray("z\tdens\n0\t2,2\t2,3\n") << Language::English
                                        << "Line 2 of the table cannot be read:\n0\t2,2\t2,3\nA line holds two "
                                           "fields, the depth and the density; this one holds 3.\nThe density grid "
                                           "is unchanged.";
    // Semicolons separate the fields; a single field cannot make a depth and density pair.
    QTest::newRow("layers: one field") << true << QByteArray("z1;dens1;z2;dens2\n100\n") << Language::English
                                       << "Line 2 of the table cannot be read:\n100\nA line holds pairs of a depth "
                                          "and a density; this one holds an odd number of fields, 1.\nThe density "
                                          "grid is unchanged.";
    // Three pairs but only two layers in the model built by give_model.
    QTest::newRow("layers: more pairs than layers")
        << true << QByteArray("h\n0 1 0 2 0 3\n") << Language::English
        << "Line 2 of the table cannot be read:\n0 1 0 2 0 3\nThe line holds 3 pairs of a depth and a density; the "
           "model has 2 layers.\nThe density grid is unchanged.";
    // A Russian spreadsheet's word in CP1251 is shown as written.
    QTest::newRow("depth: CP1251 word, Russian")
        << false << QTextCodec::codecForName("windows-1251")->fromUnicode(QString::fromUtf8("Глубина\tПлотность\n"
                                                                                               "0\tнет\n"))
        << Language::Russian
        << QString::fromUtf8("Строка 2 таблицы не читается:\n0\tнет\nПоле 2 («нет») не является числом.\n"
                             "Плотностной грид не изменён.");
}

void TestStatisticsWindow::importLineFaults()
{
    QFETCH(bool, layers);
    QFETCH(QByteArray, bytes);
    QFETCH(Language, language);
    QFETCH(QString, error);
    MainWindow w;
    give_model(w);
    w.language = language;
    const vector3D before = w.den_grid;
    const QString path = dir.filePath("faulty.txt");
    {
        // The bytes are written raw and not through write_file, which would re-encode them as
        // UTF-8 and lose the CP1251 case.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    fake.openNames << path;
    // The row chooses the layer import or the depth import.
    if (layers)
        w.on_import_layers_mean_dens_triggered();
    else
        w.on_import_total_mean_dens_triggered();
    QCOMPARE(fake.errors(), QStringList{error});
    QCOMPARE(w.den_grid, before);
}

// Tables saved by a Russian-locale spreadsheet: every
// level gets its own density, not the integer part.
void TestStatisticsWindow::importSpreadsheetTables()
{
    MainWindow w;
    give_model(w);
    w.language = Language::English;
    const QString path = dir.filePath("sheet.txt");
    // Tab-separated with decimal commas: 2,2 must read as 2.2.
    write_file(path, "z\tdens\n0\t2,2\n50\t2,3\n100\t2,4\n");
    fake.openNames << path;
    w.on_import_total_mean_dens_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid, (vector3D{{{2.2f, 2.2f, 2.2f}}, {{2.3f, 2.3f, 2.3f}}, {{2.4f, 2.4f, 2.4f}}}));

    // Line ends of an old Mac editor: CR alone.
    give_model(w);
    write_file(path, "z dens\r0 2.25\r50 2.35\r100 2.45\r");
    fake.openNames << path;
    w.on_import_total_mean_dens_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid, (vector3D{{{2.25f, 2.25f, 2.25f}}, {{2.35f, 2.35f, 2.35f}}, {{2.45f, 2.45f, 2.45f}}}));

    give_model(w);
    // At 0 m every column lies in the upper layer (2.2); at 50 m column 0 is lower (2.6), the rest
    // upper (2.3); at 100 m columns 0 and 1 are lower (2.7), column 2 upper (2.4).
    write_file(path, "z1\tdens1\tz2\tdens2\n0\t2,2\t0\t2,5\n50\t2,3\t50\t2,6\n100\t2,4\t100\t2,7\n");
    fake.openNames << path;
    w.on_import_layers_mean_dens_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid, (vector3D{{{2.2f, 2.2f, 2.2f}}, {{2.6f, 2.3f, 2.3f}}, {{2.7f, 2.7f, 2.4f}}}));

    give_model(w);
    // Only the 100 m row is given, so only level 2 is checked: columns 0 and 1 take the lower
    // layer's 2.5, column 2 the upper layer's 2.2.
    write_file(path, "z1;dens1;z2;dens2\n100;2.2;100;2.5\n");
    fake.openNames << path;
    w.on_import_layers_mean_dens_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid[2], (vector2D{{2.5f, 2.5f, 2.2f}}));
}

// QTEST_MAIN builds a full application object, which the window and dialogs need.
QTEST_MAIN(TestStatisticsWindow)
#include "tst_statistics_window.moc"
