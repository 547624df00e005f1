// The layers table, offscreen with scripted message boxes: its form and
// texts, the rows the main window fills in, the records its buttons and keys
// send, and what the main window does with them (layer means, fills,
// deletion in step, a table that no longer matches the layers).
#include <QtTest>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include "app/mainwindow.h"
#include "app/run_guard.h"
#include "editing/horizonswindow.h"
#include "fake_interaction.h"

namespace {

// Builds a field of ny rows, each holding nx copies of v, so every cell of a test horizon sits at
// the same depth.
field2D constant(std::size_t ny, std::size_t nx, double v) { return field2D(ny, std::vector<double>(nx, v)); }

// Three layers on 2 rows by 3 columns: horizons at 0, 150 and 350 m, levels
// every 100 m from 0 to 500 m. Layer 0 cells hold 1, layer 2 cells 3, and
// layer 1 cells 2 except one cell of 4, so its mean is 26 / 12.
void giveModel(MainWindow& w)
{
    w.horizons = {constant(2, 3, 0), constant(2, 3, 150), constant(2, 3, 350)};
    w.horizons.set_geometry({3, 2, 0, 100, 0, 50});
    w.densities = {0, 0, 0};
    w.fixed = {false, true, false};
    w.layers_names = {"", "", ""};
    w.x_calc = {0, 50, 100};
    w.y_calc = {0, 50};
    w.z_calc = {0, 100, 200, 300, 400, 500};
    // Two levels per layer: levels 0 and 100 lie above the 150 m horizon, 200 and 300 between 150
    // and 350 m, and 400 and 500 below 350 m, so each value is repeated once.
    const float level_values[6] = {1, 1, 2, 2, 3, 3};
    // Cleared first so the grid holds exactly these six levels, whatever the main window started
    // with.
    w.den_grid.clear();
    for (float v : level_values)
        w.den_grid.push_back(vector2D(2, std::vector<data_type>(3, v)));
    // Level 3 (z 300) belongs to layer 1, so this single cell raises that layer's sum from 12 × 2
    // = 24 to 26.
    w.den_grid[3][0][0] = 4;
}

// The table the last command opened.
HorizonsWindow* lastTable(MainWindow& w)
{
    // Returns nullptr when the main window has no table child, so callers can QVERIFY the result
    // before using it.
    const QList<HorizonsWindow*> tables = w.findChildren<HorizonsWindow*>();
    return tables.isEmpty() ? nullptr : tables.last();
}

// The table is found by its object name, and formAsDesigned checks that the form really has it.
QTableWidget* tableWidget(HorizonsWindow* t) { return t->findChild<QTableWidget*>("denTable"); }

QPushButton* cellButton(HorizonsWindow* t, int row, int column)
{
    // The cell widget is a container, and the button is searched for inside it. An empty cell
    // gives nullptr rather than a crash, which rowsFromLayers relies on for cells outside the
    // table.
    QWidget* cell = tableWidget(t)->cellWidget(row, column);
    return cell ? cell->findChild<QPushButton*>() : nullptr;
}

QPushButton* formButton(HorizonsWindow* t, const char* name) { return t->findChild<QPushButton*>(name); }

// Sets the item's text directly, as a finished edit would, with no editor open. The item must
// already exist, so this is only called after setLayers has filled the rows.
void setText(HorizonsWindow* t, int row, int column, const QString& text) { t->item(row, column)->setText(text); }

// Records every signal of a table in the order it comes.
struct Recorder {
    QStringList order;
    std::vector<double> dens;
    std::vector<bool> fixed;
    std::vector<QString> names;
    // -1 means no row-carrying signal has arrived yet.
    int row = -1;
    double value = 0;

    explicit Recorder(HorizonsWindow* t)
    {
        // dens_edited and dens_edited_norecalc both write dens; only order tells which of the two
        // was sent.
        QObject::connect(t, &HorizonsWindow::dens_edited, [this](std::vector<double> d) { order << "dens_edited"; dens = d; });
        QObject::connect(t, &HorizonsWindow::dens_edited_norecalc, [this](std::vector<double> d) {
            order << "dens_edited_norecalc";
            dens = d;
        });
        QObject::connect(t, &HorizonsWindow::set_fixed, [this](std::vector<bool> f) { order << "set_fixed"; fixed = f; });
        QObject::connect(t, &HorizonsWindow::names_edited, [this](std::vector<QString> n) { order << "names_edited"; names = n; });
        // The delete, import and three export signals all write the same row field; a test that
        // clicks once sees exactly one of them in order.
        QObject::connect(t, &HorizonsWindow::delete_horizon, [this](int n) { order << "delete_horizon"; row = n; });
        QObject::connect(t, &HorizonsWindow::load_horizon_density, [this](int n) { order << "load_horizon_density"; row = n; });
        QObject::connect(t, &HorizonsWindow::export_horizon_density, [this](int n) { order << "export_horizon_density"; row = n; });
        QObject::connect(t, &HorizonsWindow::export_horizon_density_central, [this](int n) {
            order << "export_horizon_density_central";
            row = n;
        });
        QObject::connect(t, &HorizonsWindow::export_horizon_density_vert_mean, [this](int n) {
            order << "export_horizon_density_vert_mean";
            row = n;
        });
        // Fill is the only signal carrying a value: the density typed in that row.
        QObject::connect(t, &HorizonsWindow::set_constant_density, [this](int n, double d) {
            order << "set_constant_density";
            row = n;
            value = d;
        });
    }
};

}  // namespace

class TestLayerTable : public QObject {
    Q_OBJECT

private slots:
    // Registers the vector argument types under the names the signals use, so QSignalSpy can hold
    // them as QVariant and value<std::vector<double>>() can read them back.
    void initTestCase();
    // Runs before each test function, so counts of questions, notes and errors start from zero.
    void init() { fake.clear(); }

    void formAsDesigned();
    void languageTexts_data();
    void languageTexts();
    void rowsFromLayers();
    void namesReplaceNumbers();
    void everyValueShownWhole_data();
    void everyValueShownWhole();
    void okSendsDensitiesFlagsAndNames();
    void okSignalsReachTheModel();
    void typedNamesAreStorable_data();
    void typedNamesAreStorable();
    void recalcSendsDensitiesAndFlags();
    void cellButtonsSendTheirRow_data();
    void cellButtonsSendTheirRow();
    void cancelClosesWithoutSending();
    void deleteKey_data();
    void deleteKey();
    void otherKeysDoNothing();

    void openingShowsLayerMeans();
    void openingWithoutGridKeepsStoredDensities();
    void fillThenOk();
    void deletingKeepsTheListsInStep();
    void deletingDownToOneLayerEmptiesTheModel();
    void staleTableIsRefused();
    void nothingIsSentWhileARunHoldsTheModel();

private:
    // Supplies the scripted answers to message boxes and records the questions, notes, errors and
    // file requests the tests then count.
    FakeInteraction fake;
};

void TestLayerTable::initTestCase()
{
    qRegisterMetaType<std::vector<double>>("std::vector<double>");
    qRegisterMetaType<std::vector<bool>>("std::vector<bool>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
}

// Checks the form as loaded, before any language is set: size, icon, headers, buttons, and that it
// is not modal.
void TestLayerTable::formAsDesigned()
{
    HorizonsWindow t;
    QCOMPARE(t.objectName(), QString("HorizonsWindow"));
    QCOMPARE(t.size(), QSize(1083, 466));
    QVERIFY(!t.windowIcon().isNull());
    QCOMPARE(t.windowTitle(), QString("Layers"));
    QTableWidget* table = tableWidget(&t);
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 8);
    // These untranslated form headers differ from the English texts setLanguage gives (for example
    // "Const Density" against "Density"), which is why languageTexts checks them separately.
    const QStringList form{"Layer name", "Const Density", "Fix", "Set constant", "Lateral density", "Export",
                           "Export (central)", "Export (vertical mean)"};
    for (int c = 0; c < 8; ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), form[c]);
    QCOMPARE(formButton(&t, "OKbutton")->text(), QString("OK"));
    QCOMPARE(formButton(&t, "Cancelbutton")->text(), QString("Cancel"));
    QCOMPARE(formButton(&t, "recalc_grid")->text(), QString("Recalc 3D grid"));
    // The recalc button is hidden on the form, so recalcSendsDensitiesAndFlags calls its slot
    // directly.
    QVERIFY(formButton(&t, "recalc_grid")->isHidden());
    QVERIFY(!t.isModal());
}

void TestLayerTable::languageTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("title");
    // Five button texts per language, one for each of columns 3 to 7 in order: fill, import and
    // three exports.
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{"Имя слоя", "Плотность", "Фиксировать", "Заполнить плотностью",
                                            "Импорт плотности", "Экспорт плотности\n(кровля)",
                                            "Экспорт плотности\n(центр)", "Экспорт плотности\n(верт. среднее)"}
                             << "Отмена" << "Слои"
                             << QStringList{"Заполнить", "Загрузить", "Сохранить", "Сохранить", "Сохранить"};
    QTest::newRow("English") << Language::English
                             << QStringList{"Layer's name", "Density", "Fix density", "Fill density",
                                            "Import density", "Export density\n(top)", "Export density\n(center)",
                                            "Export density\n(vertical mean)"}
                             << "Cancel" << "Layers"
                             << QStringList{"Fill", "Import", "Export", "Export", "Export"};
}

void TestLayerTable::languageTexts()
{
    QFETCH(Language, language);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, buttons);
    HorizonsWindow t;
    t.setLanguage(language);
    // Two rows are needed so that each row gets its own cell buttons; the empty flag list leaves
    // every box unchecked.
    t.setLayers({1, 2}, {});
    for (int c = 0; c < 8; ++c)
        QCOMPARE(tableWidget(&t)->horizontalHeaderItem(c)->text(), titles[c]);
    QTEST(formButton(&t, "Cancelbutton")->text(), "cancel");
    QTEST(t.windowTitle(), "title");
    // OK keeps the same text in both languages.
    QCOMPARE(formButton(&t, "OKbutton")->text(), QString("OK"));
    for (int row = 0; row < 2; ++row)
        for (int c = 3; c < 8; ++c)
            QCOMPARE(cellButton(&t, row, c)->text(), buttons[c - 3]);
}

void TestLayerTable::rowsFromLayers()
{
    HorizonsWindow t;
    t.setLanguage(Language::English);
    // Four densities but only three flags, to show what a row past the flag list gets.
    t.setLayers({0, 2.123456789, -1e-7, 1234567.8}, {true, false, true});
    QCOMPARE(t.rowCount(), 4);
    // With no names set, column 0 shows the 1-based row number.
    const QStringList numbers{"1", "2", "3", "4"};
    // Densities appear in %g style with six significant digits: 2.123456789 becomes "2.12346",
    // -1e-7 becomes "-1e-07", and 1234567.8 becomes "1.23457e+06".
    const QStringList dens{"0", "2.12346", "-1e-07", "1.23457e+06"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(t.item(i, 0)->text(), numbers[i]);
        QCOMPARE(t.item(i, 1)->text(), dens[i]);
    }
    QCOMPARE(t.item(0, 2)->checkState(), Qt::Checked);
    QCOMPARE(t.item(1, 2)->checkState(), Qt::Unchecked);
    QCOMPARE(t.item(2, 2)->checkState(), Qt::Checked);
    QCOMPARE(t.item(3, 2)->checkState(), Qt::Unchecked);  // past the end of the flags

    // Cells outside the table get nothing.
    t.setCellButton(4, 3, "x");
    t.setCellButton(0, 8, "x");
    t.setCellButton(-1, 3, "x");
    QVERIFY(!tableWidget(&t)->cellWidget(4, 3));
    // An item placed past the last row does not grow the table.
    t.setItem(7, 0, new QTableWidgetItem("x"));
    QCOMPARE(t.rowCount(), 4);
}

void TestLayerTable::namesReplaceNumbers()
{
    HorizonsWindow t;
    t.setLayers({1, 2, 3}, {});
    t.setNames({"Sediments", "", "Basement"});
    QCOMPARE(t.item(0, 0)->text(), QString("Sediments"));
    // An empty name still replaces the row number, leaving the cell blank.
    QCOMPARE(t.item(1, 0)->text(), QString());
    QCOMPARE(t.item(2, 0)->text(), QString("Basement"));

    HorizonsWindow u;
    u.setLayers({1, 2}, {});
    u.setNames({"a", "b", "c"});  // more names than rows: the numbers stay
    QCOMPARE(u.item(0, 0)->text(), QString("1"));
    QCOMPARE(u.item(1, 0)->text(), QString("2"));
    // A shorter list renames only the first rows; the rest keep their numbers.
    u.setNames({"only"});
    QCOMPARE(u.item(0, 0)->text(), QString("only"));
    QCOMPARE(u.item(1, 0)->text(), QString("2"));
}

void TestLayerTable::everyValueShownWhole_data()
{
    QTest::addColumn<Language>("language");
    // Both languages are checked because their header texts, and so the column widths they lead
    // to, differ.
    QTest::newRow("English") << Language::English;
    QTest::newRow("Russian") << Language::Russian;
}

// The table opened from the main window over layer means that need every
// digit and a long layer name: each density and name is drawn whole in its
// column (not cut to "0…" or "-7.62699…"), in either language.
void TestLayerTable::everyValueShownWhole()
{
    QFETCH(Language, language);
    MainWindow w;
    // The language is set before the table opens, so the table takes it on opening.
    w.language = language;
    giveModel(w);
    w.den_grid[0][0][0] = -7.626991f;  // layer means such as 0.0310841 and -2.xxxxx
    // Level 4 (z 400) lies below the 350 m horizon, so this cell makes the last layer's mean a
    // long number too.
    w.den_grid[4][1][2] = -30.5f;
    w.layers_names = {"", "Upper Jurassic sandstones and shales", ""};
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QVERIFY(t);
    QTableWidget* table = tableWidget(t);
    // Text width is measured with the table's own font, the one its cells are drawn in.
    const QFontMetrics metrics(table->font());
    // An item view keeps a margin of a frame width and a pixel on each side
    // of the text.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    auto shownWhole = [&] {
        for (int row = 0; row < t->rowCount(); ++row) {
            for (int column : {0, 1}) {
                const QString text = t->item(row, column)->text();
                const int room = table->columnWidth(column) - margins;
                // elidedText returns the text unchanged only when it fits in room pixels. Any
                // change means the cell would be drawn cut.
                if (metrics.elidedText(text, Qt::ElideRight, room) != text) {
                    // The warning names the failing cell and its width before the check fails.
                    qWarning("row %d, column %d: \"%s\" in %d px", row, column, qPrintable(text), room);
                    return false;
                }
            }
        }
        return true;
    };
    // The layer means as opened, with every digit the table gives them.
    QVERIFY(t->item(0, 1)->text().size() >= 7);
    QVERIFY(t->item(2, 1)->text().size() >= 7);
    QVERIFY(shownWhole());
    // Rows filled again, wider still.
    t->setLayers({-7.62699123, 0.123456789, -1234567.8}, {});
    t->setNames({"1", "Upper Jurassic sandstones, shales and siltstones", "3"});
    QVERIFY(shownWhole());
    delete t;
}

void TestLayerTable::okSendsDensitiesFlagsAndNames()
{
    HorizonsWindow t;
    // Five rows but two flags; rows 2 to 4 start unchecked.
    t.setLayers({1, 2, 3, 4, 5}, {false, true});
    // All names blank, so only the name typed in row 4 stands out in what is sent.
    t.setNames({"", "", "", "", ""});
    setText(&t, 0, 1, "2.5");
    setText(&t, 1, 1, "abc");   // unreadable: 0
    setText(&t, 2, 1, "");      // empty: 0
    setText(&t, 3, 1, "1e-3");
    t.item(0, 2)->setCheckState(Qt::Checked);
    t.item(1, 2)->setCheckState(Qt::Unchecked);
    t.item(2, 2)->setCheckState(Qt::PartiallyChecked);  // not unchecked: fixed
    setText(&t, 4, 0, "Basement");
    // Shown so that the check on isVisible afterwards can see OK close the window.
    t.show();
    Recorder rec(&t);
    QSignalSpy recalc(&t, &HorizonsWindow::dens_edited);
    QSignalSpy norecalc(&t, &HorizonsWindow::dens_edited_norecalc);
    // Fails early if the signal does not exist, instead of reporting a misleading count of zero.
    QVERIFY(norecalc.isValid());

    QTest::mouseClick(formButton(&t, "OKbutton"), Qt::LeftButton);
    // OK sends densities without a grid rebuild, then the fixed flags, then the names, in that
    // order.
    QCOMPARE(rec.order, (QStringList{"dens_edited_norecalc", "set_fixed", "names_edited"}));
    QCOMPARE(norecalc.count(), 1);
    // Row 4 keeps the 5 from setLayers; rows 1 and 2 read as 0.
    QCOMPARE(norecalc.first().first().value<std::vector<double>>(), (std::vector<double>{2.5, 0, 0, 1e-3, 5}));
    // Row 0 is checked, row 1 unchecked, row 2 partially checked (counted as fixed), and rows 3
    // and 4 unchecked.
    QCOMPARE(rec.fixed, (std::vector<bool>{true, false, true, false, false}));
    QCOMPARE(rec.names, (std::vector<QString>{"", "", "", "", "Basement"}));
    QCOMPARE(recalc.count(), 0);
    QVERIFY(!t.isVisible());  // OK closes
}

// A name goes to the model as the project file can keep it: half a surrogate
// pair standing alone (which UTF-8 cannot encode) becomes U+FFFD; every other
// character, NUL and line break included, is kept.
void TestLayerTable::typedNamesAreStorable_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    const QChar replacement(QChar::ReplacementCharacter);
    // A four-byte UTF-8 sequence, so in the QString it is a high surrogate followed by its low
    // surrogate, a valid pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\xAA\xA8");
    QTest::newRow("plain") << QStringLiteral("Фундамент") << QStringLiteral("Фундамент");
    QTest::newRow("emoji pair") << (QStringLiteral("a") + emoji) << (QStringLiteral("a") + emoji);
    QTest::newRow("NUL") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                         << (QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
    // A high half followed by "b" has no low half to pair with, so it stands alone.
    QTest::newRow("lone high half") << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"))
                                    << (QStringLiteral("a") + replacement + QStringLiteral("b"));
    QTest::newRow("lone low half at the end") << (QStringLiteral("a") + QChar(0xDE00))
                                              << (QStringLiteral("a") + replacement);
    // A low half before a high half forms no pair, so each becomes its own replacement character.
    QTest::newRow("halves in the wrong order") << (QString(QChar(0xDE00)) + QChar(0xD83D))
                                               << (QString(replacement) + replacement);
    // The first high half is followed by another high half, so it stands alone; the pair after it
    // stays whole.
    QTest::newRow("high half then a pair") << (QString(QChar(0xD83D)) + emoji) << (QString(replacement) + emoji);
}

void TestLayerTable::typedNamesAreStorable()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    HorizonsWindow t;
    t.setLayers({1, 2}, {false, false});
    t.setNames({"", ""});
    // Only row 1's name changes, so the sent list should be {"", sent}.
    setText(&t, 1, 0, typed);
    t.show();
    Recorder rec(&t);
    QTest::mouseClick(formButton(&t, "OKbutton"), Qt::LeftButton);
    QCOMPARE(rec.names, (std::vector<QString>{"", sent}));
    // What is sent reads back from its UTF-8 bytes exactly.
    const QByteArray utf8 = rec.names[1].toUtf8();
    QCOMPARE(QString::fromUtf8(utf8.constData(), utf8.size()), sent);
}

void TestLayerTable::okSignalsReachTheModel()
{
    MainWindow w;
    giveModel(w);
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QVERIFY(t);
    setText(t, 0, 1, "1.75");
    setText(t, 0, 0, "Cover");
    t->item(2, 2)->setCheckState(Qt::Checked);
    // Grid and undo depth are copied so the test can show that OK changes neither.
    const vector3D grid = w.den_grid;
    const std::size_t undo = w.undo_stack.size();
    // click() emits clicked without a mouse event; the table is already shown by the command.
    formButton(t, "OKbutton")->click();
    QCOMPARE(w.densities[0], 1.75);
    // Row 1 was fixed in the model and row 2 is newly checked.
    QCOMPARE(w.fixed, (std::vector<bool>{false, true, true}));
    QCOMPARE(w.layers_names, (std::vector<QString>{"Cover", "", ""}));
    QCOMPARE(w.den_grid, grid);  // OK does not rebuild the grid
    // OK stores densities, flags and names without pushing an undo entry.
    QCOMPARE(w.undo_stack.size(), undo);
    QVERIFY(fake.notes.isEmpty());
}

void TestLayerTable::recalcSendsDensitiesAndFlags()
{
    HorizonsWindow t;
    t.setLayers({1, 2}, {true, false});
    setText(&t, 1, 1, "2.9");
    t.show();
    Recorder rec(&t);
    // The slot is called directly because the button is hidden on the form.
    t.on_recalc_grid_clicked();
    // Recalc sends densities for a rebuild, then the flags, and no names.
    QCOMPARE(rec.order, (QStringList{"dens_edited", "set_fixed"}));
    QCOMPARE(rec.dens, (std::vector<double>{1, 2.9}));
    QCOMPARE(rec.fixed, (std::vector<bool>{true, false}));
    QVERIFY(t.isVisible());  // stays open, sends no names

    // Through the main window the densities rebuild the grid from the layers.
    MainWindow w;
    giveModel(w);
    // The vertical range and step are set to match z_calc's six levels before the rebuild.
    w.minZ = 0;
    w.maxZ = 500;
    w.dz = 100;
    w.on_horizons_table_triggered();
    HorizonsWindow* table = lastTable(w);
    setText(table, 1, 1, "2.2");
    table->on_recalc_grid_clicked();
    QCOMPARE(w.densities[1], 2.2);
    // This cell held 4 before; the rebuild gives both of layer 1's levels (2 and 3) its new
    // density, including this cell.
    QCOMPARE(w.den_grid[3][0][0], 2.2f);
    QCOMPARE(w.den_grid[2][1][2], 2.2f);
    // Layer 0 keeps its own density of 1.
    QCOMPARE(w.den_grid[0][0][0], 1.0f);
    QVERIFY(table->isVisible());
}

void TestLayerTable::cellButtonsSendTheirRow_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("signal");
    // Fill is checked in two rows, so the sent row cannot be a constant.
    QTest::newRow("fill, row 2") << 3 << 2 << "set_constant_density";
    QTest::newRow("fill, row 0") << 3 << 0 << "set_constant_density";
    QTest::newRow("import") << 4 << 1 << "load_horizon_density";
    QTest::newRow("export top") << 5 << 3 << "export_horizon_density";
    QTest::newRow("export centre") << 6 << 0 << "export_horizon_density_central";
    QTest::newRow("export vertical mean") << 7 << 2 << "export_horizon_density_vert_mean";
}

void TestLayerTable::cellButtonsSendTheirRow()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, signal);
    HorizonsWindow t;
    t.setLayers({1, 2, 3, 4}, {});
    // Fill reads its value from the density column of its own row.
    setText(&t, row, 1, "2.75");
    t.show();
    Recorder rec(&t);
    QTest::mouseClick(cellButton(&t, row, column), Qt::LeftButton);
    QCOMPARE(rec.order, QStringList{signal});
    QCOMPARE(rec.row, row);
    // Only Fill carries a value; the other buttons send just the row.
    if (column == 3)
        QCOMPARE(rec.value, 2.75);
    QVERIFY(t.isVisible());  // the buttons leave the window open

    // A sender that is not a button in a cell does nothing.
    t.onButtonClicked();
    // Still one entry, so the direct call added nothing.
    QCOMPARE(rec.order.size(), 1);
}

void TestLayerTable::cancelClosesWithoutSending()
{
    auto* t = new HorizonsWindow;
    // Closing deletes the window through a deferred delete, which the QPointer below observes.
    t->setAttribute(Qt::WA_DeleteOnClose);
    t->setLayers({1, 2}, {});
    t->show();
    QPointer<HorizonsWindow> alive(t);
    Recorder rec(t);
    formButton(t, "Cancelbutton")->click();
    QVERIFY(rec.order.isEmpty());
    // Processes the pending deferred delete, so the window is gone by the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
}

void TestLayerTable::deleteKey_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("deleted");
    // The Yes answer is queued but never used, because row 0 is refused before any question is
    // asked.
    QTest::newRow("row 0 is the model top") << Language::Russian << 0 << int(QMessageBox::Yes) << false << false;
    QTest::newRow("row 2, yes") << Language::Russian << 2 << int(QMessageBox::Yes) << true << true;
    QTest::newRow("row 2, no") << Language::English << 2 << int(QMessageBox::No) << true << false;
    QTest::newRow("row 1, yes, English") << Language::English << 1 << int(QMessageBox::Yes) << true << true;
}

void TestLayerTable::deleteKey()
{
    QFETCH(Language, language);
    QFETCH(int, row);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, deleted);
    HorizonsWindow t;
    t.setLanguage(language);
    t.setLayers({1, 2, 3}, {});
    t.show();
    // Waits until the window is exposed, so focus and the key press reach the table.
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    tableWidget(&t)->setCurrentCell(row, 1);
    tableWidget(&t)->setFocus();
    fake.answers << QMessageBox::StandardButton(answer);
    Recorder rec(&t);
    // The key goes to the table and on to the window, whose key signal
    // reaches its own slot.
    QTest::keyClick(tableWidget(&t), Qt::Key_Delete);
    QCOMPARE(fake.questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(fake.questions[0].title, QString("Tolmera3D"));
        QCOMPARE(fake.questions[0].text, language == Language::Russian ? QString("Вы уверен, что хотите удалить слой?")
                                                       : QString("Are you sure you want to delete layer"));
        QCOMPARE(fake.questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so pressing Enter in the box keeps the layer.
        QCOMPARE(fake.questions[0].defaultButton, QMessageBox::No);
    }
    if (deleted) {
        QCOMPARE(rec.order, QStringList{"delete_horizon"});
        QCOMPARE(rec.row, row);
        // A confirmed delete also removes the row from this table.
        QCOMPARE(t.rowCount(), 2);
    } else {
        QVERIFY(rec.order.isEmpty());
        QCOMPARE(t.rowCount(), 3);
    }
    // Removes an answer left unused (the row 0 case), so it cannot answer a later question.
    fake.answers.clear();
}

void TestLayerTable::otherKeysDoNothing()
{
    HorizonsWindow t;
    t.setLayers({1, 2, 3}, {});
    t.show();
    tableWidget(&t)->setCurrentCell(2, 1);
    Recorder rec(&t);
    int keys = 0;
    // keyPressEvent is connected as a signal of the window; each key that reaches the window emits
    // it once.
    connect(&t, &HorizonsWindow::keyPressEvent, [&keys](QKeyEvent*) { ++keys; });
    QTest::keyClick(&t, Qt::Key_Return);
    QTest::keyClick(&t, Qt::Key_Backspace);
    // Return and Backspace each reach the window once and trigger nothing.
    QCOMPARE(keys, 2);
    QVERIFY(t.isVisible());
    QVERIFY(rec.order.isEmpty());
    QVERIFY(fake.questions.isEmpty());
    // Esc closes the table, as it closes any dialog, and sends nothing.
    QTest::keyClick(&t, Qt::Key_Escape);
    QCOMPARE(keys, 3);
    QVERIFY(!t.isVisible());
    QVERIFY(rec.order.isEmpty());
}

void TestLayerTable::openingShowsLayerMeans()
{
    MainWindow w;
    w.language = Language::English;
    giveModel(w);
    // The stored densities of 9 are replaced by the layer means taken from the grid.
    w.densities = {9, 9, 9};
    w.layers_names = {"Cover", "", "Basement"};
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QVERIFY(t);
    // Modeless: the command returned with the window shown and nothing modal.
    QVERIFY(t->isVisible());
    QVERIFY(!t->isModal());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(t->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(t->parentWidget(), static_cast<QWidget*>(&w));
    QCOMPARE(t->windowTitle(), QString("Layers"));

    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(0, 0)->text(), QString("Cover"));
    QCOMPARE(t->item(1, 0)->text(), QString());
    QCOMPARE(t->item(2, 0)->text(), QString("Basement"));
    QCOMPARE(t->item(0, 1)->text(), QString("1"));
    // 26 / 12 shown with six significant digits.
    QCOMPARE(t->item(1, 1)->text(), QString("2.16667"));
    QCOMPARE(t->item(2, 1)->text(), QString("3"));
    QCOMPARE(t->item(1, 2)->checkState(), Qt::Checked);
    QCOMPARE(t->item(0, 2)->checkState(), Qt::Unchecked);
    QCOMPARE(cellButton(t, 2, 7)->text(), QString("Export"));
    // The means opened in the table are also written back to the model.
    QCOMPARE(w.densities[0], 1.0);
    QCOMPARE(w.densities[1], 26.0 / 12);
    QCOMPARE(w.densities[2], 3.0);
    QCOMPARE(w.lateral_densities.size(), std::size_t(3));  // rebuilt
    // At this cell layer 1 holds 2, which is neither the layer mean 26 / 12 nor the mean of its
    // two levels, (2 + 4) / 2 = 3.
    QCOMPARE(w.lateral_densities[1][0][0], 2.0);
    QVERIFY(fake.notes.isEmpty());

    // Each command opens a window of its own.
    w.on_horizons_table_triggered();
    QCOMPARE(w.findChildren<HorizonsWindow*>().size(), 2);
}

void TestLayerTable::openingWithoutGridKeepsStoredDensities()
{
    MainWindow w;
    giveModel(w);
    w.den_grid.clear();
    // With no grid, the stored densities are shown as they are; the missing third one is added as
    // 0.
    w.densities = {1.5, 2.25};  // one short
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QCOMPARE(t->item(0, 1)->text(), QString("1.5"));
    QCOMPARE(t->item(1, 1)->text(), QString("2.25"));
    QCOMPARE(t->item(2, 1)->text(), QString("0"));
    QCOMPARE(w.densities, (std::vector<double>{1.5, 2.25, 0}));

    // A grid that does not sit on the horizons gives no layer means either.
    MainWindow m;
    giveModel(m);
    // Six levels of four rows by three columns, while the model has two rows, so the grid does not
    // match and the stored densities stay.
    m.den_grid.assign(6, vector2D(4, std::vector<data_type>(3, 7.0f)));
    m.densities = {1, 2, 3};
    m.on_horizons_table_triggered();
    QCOMPARE(m.densities, (std::vector<double>{1, 2, 3}));
    QCOMPARE(lastTable(m)->item(2, 1)->text(), QString("3"));
}

void TestLayerTable::fillThenOk()
{
    // Typing 2.5 in row 2 and pressing Fill sets the layer's cells without
    // changing its density; OK afterwards stores 2.5.
    MainWindow w;
    giveModel(w);
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    setText(t, 2, 1, "2.5");
    const std::size_t undo = w.undo_stack.size();
    QTest::mouseClick(cellButton(t, 2, 3), Qt::LeftButton);
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t i = 0; i < 3; ++i) {
                // Levels 4 and 5 (layer 2) take 2.5, the level-3 cell at (0, 0) stays 4, the rest
                // of levels 2 and 3 stay 2, and levels 0 and 1 stay 1.
                const float expected = k >= 4 ? 2.5f : (k == 3 && j == 0 && i == 0 ? 4.0f : (k >= 2 ? 2.0f : 1.0f));
                QCOMPARE(w.den_grid[k][j][i], expected);
            }
    // Fill leaves the layer's density at its opening mean of 3.
    QCOMPARE(w.densities[2], 3.0);
    // Each Fill pushes exactly one undo entry.
    QCOMPARE(w.undo_stack.size(), undo + 1);
    QVERIFY(t->isVisible());
    formButton(t, "OKbutton")->click();
    QCOMPARE(w.densities[2], 2.5);
    QVERIFY(fake.notes.isEmpty());
}

void TestLayerTable::deletingKeepsTheListsInStep()
{
    MainWindow w;
    giveModel(w);
    // A fourth horizon at 450 m makes four layers, to match the four flags and names below.
    w.horizons.push_back(constant(2, 3, 450));
    w.fixed = {false, true, false, true};
    w.layers_names = {"a", "b", "c", "d"};
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QCOMPARE(t->rowCount(), 4);
    // The layer means taken on opening, for comparison after the delete.
    const std::vector<double> before = w.densities;

    tableWidget(t)->setCurrentCell(2, 1);
    fake.answers << QMessageBox::Yes;
    // The key is sent to the window rather than to the table and still deletes.
    QTest::keyClick(t, Qt::Key_Delete);
    QCOMPARE(w.horizons.size(), std::size_t(3));
    // Deleting row 2 removed the horizon at index 2 (350 m), so the 450 m horizon moves down to
    // index 2.
    QCOMPARE(w.horizons.unmasked(2), constant(2, 3, 450));
    QCOMPARE(w.densities, (std::vector<double>{before[0], before[1], before[3]}));
    QCOMPARE(w.fixed, (std::vector<bool>{false, true, true}));
    QCOMPARE(w.layers_names, (std::vector<QString>{"a", "b", "d"}));
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(2, 0)->text(), QString("d"));

    // The same table stays in step: its OK is taken whole.
    setText(t, 2, 1, "2.8");
    setText(t, 1, 0, "B");
    t->item(0, 2)->setCheckState(Qt::Checked);
    formButton(t, "OKbutton")->click();
    QCOMPARE(w.densities[2], 2.8);
    // Row 0 is newly checked; the remaining flags are b's and d's, both true.
    QCOMPARE(w.fixed, (std::vector<bool>{true, true, true}));
    QCOMPARE(w.layers_names, (std::vector<QString>{"a", "B", "d"}));
    QVERIFY(fake.errors().isEmpty());
}

void TestLayerTable::deletingDownToOneLayerEmptiesTheModel()
{
    MainWindow w;
    giveModel(w);
    // Two horizons remain, so the table has two rows.
    w.horizons.erase(w.horizons.size() - 1);
    w.densities.pop_back();
    w.fixed.pop_back();
    w.layers_names.pop_back();
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    tableWidget(t)->setCurrentCell(1, 0);
    fake.answers << QMessageBox::Yes;
    QTest::keyClick(t, Qt::Key_Delete);
    QVERIFY(w.horizons.empty() && w.densities.empty() && w.fixed.empty() && w.layers_names.empty() &&
            w.horizons.geometry().empty());
    // The one row left names no layer any more: OK is refused, nothing comes back.
    formButton(t, "OKbutton")->click();
    QVERIFY(w.densities.empty());
    // Exactly one error, from the refused OK.
    QCOMPARE(fake.errors().size(), 1);
}

void TestLayerTable::staleTableIsRefused()
{
    MainWindow w;
    giveModel(w);
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    QCOMPARE(t->rowCount(), 3);
    w.add_constant_horizon(250);  // a horizon added from the menu: the table's rows now name other layers
    QCOMPARE(w.horizons.size(), std::size_t(4));
    const HorizonStack horizons = w.horizons;
    const vector3D grid = w.den_grid;
    const std::vector<double> densities = w.densities;
    // The error text each refused action reports.
    const QString stale = "Таблица слоёв не соответствует текущим горизонтам. Откройте таблицу заново";

    setText(t, 1, 1, "5");
    // Fill is refused with exactly one error, and the grid is left unchanged.
    QTest::mouseClick(cellButton(t, 1, 3), Qt::LeftButton);  // Fill
    QCOMPARE(fake.errors(), QStringList{stale});
    QCOMPARE(w.den_grid, grid);

    QTest::mouseClick(cellButton(t, 1, 4), Qt::LeftButton);  // Import asks for no file
    QTest::mouseClick(cellButton(t, 1, 5), Qt::LeftButton);  // nor does an export
    QVERIFY(fake.fileRequests.isEmpty());

    tableWidget(t)->setCurrentCell(2, 0);
    fake.answers << QMessageBox::Yes;
    QTest::keyClick(t, Qt::Key_Delete);
    // A delete on a stale table asks no question and changes no horizon.
    QVERIFY(fake.questions.isEmpty());
    QCOMPARE(w.horizons, horizons);
    QCOMPARE(t->rowCount(), 3);

    formButton(t, "OKbutton")->click();
    QVERIFY(t->isVisible());  // stays open to be cancelled
    QCOMPARE(w.densities, densities);
    // One error each for Fill, Import, Export, Delete and OK: five in all.
    QCOMPARE(fake.errors().size(), 5);
    fake.answers.clear();

    // A table opened now matches the layers.
    fake.clear();
    w.on_horizons_table_triggered();
    HorizonsWindow* fresh = lastTable(w);
    QCOMPARE(fresh->rowCount(), 4);
    setText(fresh, 3, 1, "2.9");
    QTest::mouseClick(cellButton(fresh, 3, 3), Qt::LeftButton);
    // Row 3 is now the layer below 350 m, which holds level 5 (z 500).
    QCOMPARE(w.den_grid[5][1][1], 2.9f);
    QVERIFY(fake.errors().isEmpty());
}

void TestLayerTable::nothingIsSentWhileARunHoldsTheModel()
{
    MainWindow w;
    giveModel(w);
    w.on_horizons_table_triggered();
    HorizonsWindow* t = lastTable(w);
    const vector3D grid = w.den_grid;
    const std::vector<double> densities = w.densities;
    {
        RunGuard run(&w, RunKind::Inversion);
        // Holding the guard means a run holds the model while this block lasts.
        QVERIFY(run);
        setText(t, 0, 1, "9");
        QTest::mouseClick(cellButton(t, 0, 3), Qt::LeftButton);
        formButton(t, "OKbutton")->click();
        tableWidget(t)->setCurrentCell(1, 0);
        fake.answers << QMessageBox::Yes;
        QTest::keyClick(t, Qt::Key_Delete);
        QCOMPARE(w.den_grid, grid);
        QCOMPARE(w.densities, densities);
        QCOMPARE(w.horizons.size(), std::size_t(3));
        QVERIFY(t->isVisible());
        // Three errors: Fill, OK and Delete are each refused while the run holds the model.
        QCOMPARE(fake.errors().size(), 3);

        // Nor does a new table open.
        const int tables = w.findChildren<HorizonsWindow*>().size();
        w.on_horizons_table_triggered();
        QCOMPARE(w.findChildren<HorizonsWindow*>().size(), tables);
    }
    fake.answers.clear();
    // Once the guard is gone, the same table's OK is accepted and stores the 9 typed during the
    // run.
    formButton(t, "OKbutton")->click();
    QCOMPARE(w.densities[0], 9.0);
}

QTEST_MAIN(TestLayerTable)
#include "tst_layertable.moc"
