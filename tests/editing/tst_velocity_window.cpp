// The velocity-to-density commands of the main window and the formulas
// dialog, offscreen, with scripted message boxes and dialogs.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "editing/formula_worker.h"
#include "editing/formulasdialog.h"
#include "endless_formulas.h"
#include "fake_interaction.h"
#include "fixed_available_memory.h"

namespace {

// Exercises the velocity-to-density conversion of MainWindow and the FormulasDialog that feeds it,
// offscreen, with a FakeInteraction that records errors, messages and questions and scripts dialog
// answers. The helpers in the anonymous namespace build small Vp, density and horizon inputs on a
// 3-column, 2-row, 4-level lattice, and fill or click dialog widgets by object name. Most tests
// either open the dialog through on_vel_dens_triggered, whose onDialog callback fills rows and
// presses Ok or Cancel, or call recalc3DgridFormulas directly with per-layer type and a, b, c
// vectors. Each refusal case then checks that the density grid, its geometry and the undo stack
// are as they were. The Gardner and inverse Gardner commands, the hidden slots, and script rows
// that never end or misbehave are covered last.
vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float v)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, v)));
}

// Builds an ny x nx plane of doubles, used as a horizon depth surface; plane(2, 3, 150) is a flat
// surface at 150 m over the 2 x 3 lattice.
field2D plane(std::size_t ny, std::size_t nx, double v)
{
    return field2D(ny, std::vector<double>(nx, v));
}

// Gardner density from velocity, 0.31 * v^0.25, in double as the reference; for v = 2000 the
// fourth root is about 6.687, giving about 2.0731, the value several tests compare with.
double gardner_ref(double v) { return 0.31 * std::pow(v, 0.25); }

// A Vp cube of 2000 m/s on 4 levels (0, 100, 200, 300 m), 2 rows, 3 columns.
void give_vp(MainWindow& w, float v = 2000.f)
{
    // Indexing is [level][row][column], so cube(4, 2, 3, v) matches the 4 z values, 2 y values and
    // 3 x values below.
    w.Vp_grid = cube(4, 2, 3, v);
    w.x_vp = {1000, 1050, 1100};
    w.y_vp = {0, 50};
    w.z_vp = {0, 100, 200, 300};
}

void give_density(MainWindow& w, float v = 2.2f)
{
    // The x values differ from the Vp cube's (0..20 against 1000..1100), so a test can tell
    // whether a conversion took over the Vp geometry and whether undo restored these.
    w.den_grid = cube(4, 2, 3, v);
    w.x_calc = {0, 10, 20};
    w.y_calc = {0, 10};
    w.z_calc = {0, 100, 200, 300};
    // The norm coordinates equal the calc ones here; the Gardner test checks that y_norm takes the
    // Vp values after a conversion.
    w.x_norm = w.x_calc;
    w.y_norm = w.y_calc;
    w.z_norm = w.z_calc;
}

// Two layers split at 150 m on the 2 x 3 lattice.
void give_two_layers(MainWindow& w)
{
    // With depths 0 and 150, levels 0 and 100 m fall in layer 1 and levels 200 and 300 m in layer
    // 2, the split every per-layer expectation below relies on.
    w.horizons = {plane(2, 3, 0), plane(2, 3, 150)};
    // The values repeat the column and row counts and the x and y ranges of give_vp;
    // checksAndStoredFormulas breaks this match to get the horizons error.
    w.horizons.set_geometry({3, 2, 1000, 1100, 0, 50});
    // One density, fixed flag and name per layer, so these per-layer vectors have the same count
    // as the two horizons.
    w.densities = {0, 0};
    w.fixed = {false, false};
    w.layers_names = {"", ""};
}

// Sets a row's type and fields in an open formulas dialog.
void set_row(QDialog* d, int row, int type, const QString& a, const QString& b = QString(),
             const QString& c = QString())
{
    // The combo index is set first so the dialog shows or hides b and c for that type; the texts
    // still go into hidden fields, and dialogOkSendsRows shows they are sent anyway. The row must
    // exist, since findChild gives null otherwise.
    d->findChild<QComboBox*>(QString("formula_%1").arg(row))->setCurrentIndex(type);
    d->findChild<QLineEdit*>(QString("a_%1").arg(row))->setText(a);
    d->findChild<QLineEdit*>(QString("b_%1").arg(row))->setText(b);
    d->findChild<QLineEdit*>(QString("c_%1").arg(row))->setText(c);
}

void click(QDialog* d, const char* name)
{
    // Clicks synchronously by object name; the named button must exist in the dialog.
    d->findChild<QPushButton*>(name)->click();
}

}  // namespace

// Each private slot is a Qt Test function; a slot ending in _data supplies the rows for the slot
// of the same name, read with QFETCH.
class TestVelocityWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before every test function, so recorded errors, questions, queued answers
    // and the dialog script of one case never leak into the next.
    void init() { fake.clear(); fake.onDialog = nullptr; }

    void dialogForm();
    void dialogRowsAndFieldRule_data();
    void dialogRowsAndFieldRule();
    void dialogOkSendsRows();
    void dialogCancelSendsNothing();
    void perLayerConversionThroughDialog();
    void scriptRowMatchesGardner();
    void memoryQuestion_data();
    void memoryQuestion();
    void scriptTextRefused_data();
    void scriptTextRefused();
    void nonFiniteResultRefused();
    void badValueNamedAsTheGridFormulaNamesIt_data();
    void badValueNamedAsTheGridFormulaNamesIt();
    void checksAndStoredFormulas_data();
    void checksAndStoredFormulas();
    void densityAloneIsConverted();
    void gardnerCommand();
    void inverseGardnerCommand();
    void hiddenSlots();
    void endlessScriptRowStopped_data();
    void endlessScriptRowStopped();
    void hostileScriptRows_data();
    void hostileScriptRows();

private:
    // Shared recorder: tests read its errors(), messages(), questions and notes, and queue answers
    // or set onDialog before the command that would ask.
    FakeInteraction fake;
};

void TestVelocityWindow::dialogForm()
{
    // A dialog built without setLanguage shows Russian texts, as the Cancel comparison below
    // shows; the Import button exists but stays hidden.
    FormulasDialog d;
    QCOMPARE(d.windowTitle(), QString::fromUtf8("(h, V) - σ"));
    QCOMPARE(d.size(), QSize(504, 360));
    auto* import = d.findChild<QPushButton*>("ImportFormulas");
    QVERIFY(import->isHidden());
    QCOMPARE(d.findChild<QPushButton*>("OkButton")->text(), QString("Ok"));
    QCOMPARE(d.findChild<QPushButton*>("CancelButton")->text(), QString::fromUtf8("Отмена"));
    // Switching the language relabels existing buttons in place, while Ok reads the same in both
    // languages.
    d.setLanguage(Language::English);
    QCOMPARE(d.findChild<QPushButton*>("CancelButton")->text(), QString("Cancel"));
    QCOMPARE(import->text(), QString("Import formulas"));
    QCOMPARE(d.findChild<QPushButton*>("OkButton")->text(), QString("Ok"));
    d.setLanguage(Language::Russian);
    QCOMPARE(d.findChild<QPushButton*>("CancelButton")->text(), QString::fromUtf8("Отмена"));
    QCOMPARE(import->text(), QString::fromUtf8("Импорт формул"));
}

void TestVelocityWindow::dialogRowsAndFieldRule_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("aEnabled");
    QTest::addColumn<bool>("bShown");
    QTest::addColumn<bool>("cShown");
    QTest::addColumn<QString>("hint");
    QTest::newRow("Gardner") << 0 << false << false << false << "";
    QTest::newRow("Const") << 1 << true << false << false << "";
    QTest::newRow("water") << 2 << true << true << false << QString::fromUtf8("σ|n<sub>max</sub>");
    QTest::newRow("gas") << 3 << true << true << false << QString::fromUtf8("σ|n<sub>max</sub>");
    QTest::newRow("polynomial") << 4 << true << true << true << "a|b|c";
    QTest::newRow("script") << 5 << true << false << false << "";
}

void TestVelocityWindow::dialogRowsAndFieldRule()
{
    QFETCH(int, type);
    QFETCH(bool, aEnabled);
    QFETCH(bool, bShown);
    QFETCH(bool, cShown);
    QFETCH(QString, hint);

    FormulasDialog d;
    d.setLanguage(Language::English);
    // An empty layer name is shown as the layer's one-based number, so row 1 reads "2".
    d.setLayersNames({"Top", ""});
    // Row 0 starts from the stored type; row 1 from Gardner (stored 7 is no item).
    d.setFormulas({type, 7}, {"2.7", "x"}, {"30"}, {});
    // Three rows for two stored formulas: the third gets the default label "3", and the shorter b
    // and c vectors leave b_1 and every c field empty.
    d.addFormulaRows(3);
    QCOMPARE(d.rowCount(), 3);
    QCOMPARE(d.findChild<QLabel*>("name_0")->text(), QString("Top"));
    QCOMPARE(d.findChild<QLabel*>("name_1")->text(), QString("2"));
    QCOMPARE(d.findChild<QLabel*>("name_2")->text(), QString("3"));
    QCOMPARE(d.findChild<QLineEdit*>("a_0")->text(), QString("2.7"));
    QCOMPARE(d.findChild<QLineEdit*>("b_0")->text(), QString("30"));
    QCOMPARE(d.findChild<QLineEdit*>("a_1")->text(), QString("x"));
    QCOMPARE(d.findChild<QLineEdit*>("c_0")->text(), QString());
    auto* combo = d.findChild<QComboBox*>("formula_0");
    // Six types, indices 0 to 5: Gardner, constant, water-saturated, gas-saturated, the polynomial
    // and the script row ("Other").
    QCOMPARE(combo->count(), 6);
    QCOMPARE(combo->itemText(0), QString("Gradner"));
    QCOMPARE(combo->itemText(4), QString::fromUtf8("aVp² + bVp + c"));
    QCOMPARE(combo->itemText(5), QString("Other"));
    // The stored type 7 has no item, so row 1 falls back to index 0.
    QCOMPARE(d.findChild<QComboBox*>("formula_1")->currentIndex(), 0);

    // The field rule per type t: a is visible in each case checked and disabled only for type 0; b
    // shows for types 2, 3 and 4; c only for the polynomial, type 4.
    auto check = [&](int row, int t) {
        const auto* a = d.findChild<QLineEdit*>(QString("a_%1").arg(row));
        QVERIFY(!a->isHidden());
        QCOMPARE(a->isEnabled(), t != 0);
        QCOMPARE(!d.findChild<QLineEdit*>(QString("b_%1").arg(row))->isHidden(), t == 2 || t == 3 || t == 4);
        QCOMPARE(!d.findChild<QLineEdit*>(QString("c_%1").arg(row))->isHidden(), t == 4);
    };
    // Row 0 took the data row's type, so its fields and hint follow the table; type 4, for
    // example, enables a and shows b and c with the hint "a|b|c".
    QCOMPARE(combo->currentIndex(), type);
    const auto* a = d.findChild<QLineEdit*>("a_0");
    QCOMPARE(a->isEnabled(), aEnabled);
    QCOMPARE(!d.findChild<QLineEdit*>("b_0")->isHidden(), bShown);
    QCOMPARE(!d.findChild<QLineEdit*>("c_0")->isHidden(), cShown);
    QCOMPARE(d.findChild<QLabel*>("hint_0")->text(), hint);
    check(1, 0);

    // Changing a row's type changes only that row's fields.
    d.findChild<QComboBox*>("formula_2")->setCurrentIndex(4);
    check(2, 4);
    QCOMPARE(d.findChild<QLabel*>("hint_2")->text(), QString("a|b|c"));
    check(1, 0);
    // Setting the data row's type back restores its fields and hint, so the shown fields depend
    // only on the current index, not on the one before.
    d.findChild<QComboBox*>("formula_2")->setCurrentIndex(type);
    check(2, type);
    QCOMPARE(d.findChild<QLabel*>("hint_2")->text(), hint);

    // Russian items.
    FormulasDialog r;
    // A second dialog without setLanguage lists its combo items in Russian.
    r.addFormulaRows(1);
    QCOMPARE(r.findChild<QComboBox*>("formula_0")->itemText(0), QString::fromUtf8("Гарднер"));
    QCOMPARE(r.findChild<QComboBox*>("formula_0")->itemText(3), QString::fromUtf8("Газонасыщенные породы"));
}

void TestVelocityWindow::dialogOkSendsRows()
{
    FormulasDialog d;
    d.addFormulaRows(2);
    // Row 0 is the polynomial with a = 1e-7, b = 2e-4 and c = 1.2.
    set_row(&d, 0, 4, "1e-7", "2e-4", "1.2");
    // Gardner hides b and c and disables a, yet the texts in those fields are still emitted, as
    // the comparisons below show.
    set_row(&d, 1, 0, "hidden a", "hidden b", "hidden c");
    std::vector<int> types;
    std::vector<QString> a, b, c;
    // Starts true so the check below fails if the signal never fires.
    bool visibleAtEmit = true;
    connect(&d, &FormulasDialog::formulasSelected,
            [&](std::vector<int>& t, std::vector<QString>& fa, std::vector<QString>& fb, std::vector<QString>& fc) {
                types = t;
                a = fa;
                b = fb;
                c = fc;
                visibleAtEmit = d.isVisible();
            });
    d.show();
    // The formulasSelected lambda runs within click, before the comparisons.
    click(&d, "OkButton");
    QCOMPARE(types, (std::vector<int>{4, 0}));
    QCOMPARE(a, (std::vector<QString>{"1e-7", "hidden a"}));
    QCOMPARE(b, (std::vector<QString>{"2e-4", "hidden b"}));
    QCOMPARE(c, (std::vector<QString>{"1.2", "hidden c"}));
    // The dialog is already hidden when the signal is emitted, and its result is Accepted.
    QVERIFY(!visibleAtEmit);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestVelocityWindow::dialogCancelSendsNothing()
{
    MainWindow w;
    give_vp(w);
    // Returning d->result() hands the window the code the Cancel button set, so the window's
    // reaction follows the button pressed.
    fake.onDialog = [](QDialog* d) {
        set_row(d, 0, 1, "2.5");
        click(d, "CancelButton");
        return d->result();
    };
    w.on_vel_dens_triggered();
    // One dialog was opened, and neither a density grid nor stored formulas came out of the
    // cancelled dialog.
    QCOMPARE(fake.dialogs, QStringList{"FormulasDialog"});
    QVERIFY(w.den_grid.empty());
    QVERIFY(w.formulas.types.empty());
}

// Two layers split at 150 m: a constant above, the water-saturated formula below.
void TestVelocityWindow::perLayerConversionThroughDialog()
{
    MainWindow w;
    give_vp(w);
    give_two_layers(w);
    w.layers_names = {"Sand", ""};
    give_density(w, 1.5f);  // replaced by the conversion
    QStringList labels;
    fake.onDialog = [&](QDialog* d) {
        // Captures the labels the window passed into the dialog: the name "Sand" for layer 1 and
        // the number for the unnamed layer 2.
        labels << d->findChild<QLabel*>("name_0")->text() << d->findChild<QLabel*>("name_1")->text();
        set_row(d, 0, 1, "2.05");
        // Water-saturated type 2 with a = 2.7 and b = 30.
        set_row(d, 1, 2, "2.7", "30");
        click(d, "OkButton");
        return d->result();
    };
    w.on_vel_dens_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
    QCOMPARE(labels, (QStringList{"Sand", "2"}));
    QCOMPARE(w.den_grid.size(), std::size_t(4));
    for (std::size_t k = 0; k < 4; ++k) {
        const double z = 100.0 * k;
        // Above 150 m the constant 2.05; from 200 m the water-saturated formula: at z = 200,
        // exp(-0.09) is about 0.9139, so 2.7 + 0.3 * 0.9139 * (1 - 2.7) is about 2.234.
        const double expected = z < 150 ? 2.05 : 2.7 + 0.3 * std::exp(-0.00045 * z) * (1 - 2.7);
        // Checks row 1, column 2 at each of the 4 levels, within 1e-6.
        QVERIFY2(std::abs(w.den_grid[k][1][2] - expected) < 1e-6, qPrintable(QString::number(k)));
    }
    // The grid takes the Vp cube's geometry; the formulas are kept for the next opening.
    QCOMPARE(w.x_calc, w.x_vp);
    QCOMPARE(w.z_calc, w.z_vp);
    QCOMPARE(w.x_norm, w.x_vp);
    QCOMPARE(w.formulas.types, (std::vector<int>{1, 2}));
    QCOMPARE(w.formulas.a, (std::vector<QString>{"2.05", "2.7"}));
    QVERIFY(w.ui->view_dens->isChecked());

    // Undo brings the old grid and its geometry back.
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    // One snapshot was pushed, and undoing restores both the 1.5 cube and the x_calc of
    // give_density.
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
    QCOMPARE(w.x_calc, (std::vector<double>{0, 10, 20}));

    // The next opening shows what was confirmed.
    fake.onDialog = [&](QDialog* d) {
        labels.clear();
        labels << d->findChild<QLineEdit*>("a_0")->text() << d->findChild<QLineEdit*>("b_1")->text()
               << QString::number(d->findChild<QComboBox*>("formula_1")->currentIndex());
        return int(QDialog::Rejected);
    };
    w.on_vel_dens_triggered();
    QCOMPARE(labels, (QStringList{"2.05", "30", "2"}));
}

void TestVelocityWindow::scriptRowMatchesGardner()
{
    MainWindow w;
    give_vp(w);
    // Row 1, column 1 gets 1500, 2500, 3500 and 4500 on the four levels, so several inputs are
    // compared; the rest of the cube stays 2000.
    for (std::size_t k = 0; k < 4; ++k)
        w.Vp_grid[k][1][1] = 1500.f + 1000.f * k;
    QVector<double> fixed;
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 picks Gardner (type 0), which ignores the text; pass 1 runs the same formula as a
        // script row (type 5).
        fake.onDialog = [pass](QDialog* d) {
            // Vs and h appear with weight 0, so the script must accept those names while the value
            // stays Gardner's.
            set_row(d, 0, pass == 0 ? 0 : 5, "0.31 * Math.pow(Vp, 0.25) + 0 * Vs + 0 * h");
            click(d, "OkButton");
            return d->result();
        };
        w.on_vel_dens_triggered();
        QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("; ")));
        for (std::size_t k = 0; k < 4; ++k) {
            // Pass 0 records the Gardner cells; pass 1 must match them within a relative 4e-7,
            // about float precision.
            if (pass == 0)
                fixed << w.den_grid[k][1][1];
            else
                QVERIFY(std::abs(w.den_grid[k][1][1] - fixed[int(k)]) <= 4e-7 * fixed[int(k)]);
            // Both passes are also checked against the double reference, such as 0.31 * 1500^0.25
            // at level 0.
            QVERIFY(std::abs(fixed[int(k)] - gardner_ref(1500.0 + 1000.0 * k)) < 1e-5);
        }
    }
    // Cell [0][0][0] kept the Vp of 2000, so after the script pass it holds Gardner's 2.0731.
    QVERIFY(std::abs(w.den_grid[0][0][0] - 2.0730945) < 1e-5);
}

void TestVelocityWindow::memoryQuestion_data()
{
    QTest::addColumn<int>("answer");  // 0: no question expected
    QTest::addColumn<quint64>("available");
    QTest::addColumn<bool>("script");  // the first row a script, else both fixed
    // 100 bytes is less than the converted cube alone, so each of the three rows with an answer
    // expects one question.
    QTest::newRow("script row, declined") << int(QMessageBox::No) << quint64(100) << true;
    QTest::newRow("script row, accepted") << int(QMessageBox::Yes) << quint64(100) << true;
    QTest::newRow("fixed rows, declined") << int(QMessageBox::No) << quint64(100) << false;
    // With 1 << 40 bytes available no question is expected, so no answer is queued.
    QTest::newRow("fits") << 0 << (quint64(1) << 40) << true;
}

// A conversion needing more memory than is available asks first: the
// converted cube and, with script rows, their data (a 192-byte header, the
// Vp column and the results as floats, the depths as doubles, each column
// padded to 64 bytes) and their worker. No leaves the grid as it was.
void TestVelocityWindow::memoryQuestion()
{
    QFETCH(int, answer);
    QFETCH(quint64, available);
    QFETCH(bool, script);
    // The figure given here holds until memory goes out of scope at the end of the test.
    FixedAvailableMemory memory(available);
    MainWindow w;
    w.language = Language::Russian;
    give_vp(w);
    give_density(w, 1.5f);
    give_two_layers(w);
    // Only a nonzero answer is queued; the row "fits" queues nothing.
    if (answer)
        fake.answers << QMessageBox::StandardButton(answer);
    // Layer 1 is the script "Vp / 1000" or the constant 2, layer 2 the constant 2.5; at Vp 2000
    // both first choices give 2, so the accepted cells are the same either way.
    std::vector<int> types{script ? 5 : 1, 1};
    std::vector<QString> a{script ? "Vp / 1000" : "2", "2.5"}, b{"", ""}, c{"", ""};
    w.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(fake.errors().isEmpty());
    if (!answer) {
        QVERIFY(fake.questions.isEmpty());
    } else {
        QCOMPARE(fake.questions.size(), 1);
        // Script rows add job data for all 24 cells: the 192-byte header, 24 floats (96 bytes
        // padded to 128) twice, 24 doubles (192 bytes, already a multiple of 64), and the worker;
        // fixed rows add nothing to the cube.
        const double job = script ? 192 + 128 + 192 + 128 + double(grid_formula::kWorkerBytes) : 0;
        QCOMPARE(fake.questions.first().text,
                 expected_memory_question(grid_memory::cube_bytes(3, 2, 4) + job, 100, Language::Russian));
    }
    // Declining keeps the 1.5 cube and an empty undo stack; otherwise layer 1 becomes 2 and layer
    // 2 becomes 2.5.
    if (answer == int(QMessageBox::No)) {
        QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
        QVERIFY(w.undo_stack.empty());
    } else {
        QCOMPARE(w.den_grid[0][0][0], 2.f);
        QCOMPARE(w.den_grid[3][0][0], 2.5f);
    }
}

void TestVelocityWindow::scriptTextRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // Only the start of the message is fixed, since the rest comes from the script engine;
    // startsWith below allows for that.
    QTest::newRow("syntax error") << "Vp * (2" << "Syntax error in the formula of layer 1: ";
    // The NUL follows the two characters of "Vp", so position 3 counts characters from 1.
    QTest::newRow("NUL in the text") << QString("Vp").append(QChar(0)).append("+1")
                                     << "Syntax error in the formula of layer 1: the text holds a NUL character at "
                                        "position 3";
    // Empty and whitespace-only text are refused with the same message.
    QTest::newRow("empty") << "" << "The formula of layer 1 is empty. The density grid is unchanged.";
    QTest::newRow("blank") << "  " << "The formula of layer 1 is empty. The density grid is unchanged.";
}

// A script row whose text does not compile or holds no formula is refused
// before anything runs; the same text in a row that is not a script does
// not matter.
void TestVelocityWindow::scriptTextRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    MainWindow w;
    w.language = Language::English;
    give_vp(w);
    give_density(w, 1.5f);
    give_two_layers(w);
    std::vector<int> types{5, 1};
    std::vector<QString> a{text, "2.5"}, b{"", ""}, c{"", ""};
    w.recalc3DgridFormulas(types, a, b, c);
    // Exactly one error, and neither the cube nor the undo stack changed.
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().startsWith(error), qPrintable(fake.errors().front()));
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
    QVERIFY(w.undo_stack.empty());
    QCOMPARE(w.formulas.a, a);  // kept for the next opening

    fake.clear();
    // With both rows constants, layer 1 reads the refused text as its constant instead of refusing
    // it.
    types = {1, 1};
    w.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid[0][0][0], 0.0f);  // the text reads as 0
    QCOMPARE(w.den_grid[3][0][0], 2.5f);
}

void TestVelocityWindow::nonFiniteResultRefused()
{
    MainWindow w;
    w.language = Language::English;
    give_vp(w);
    give_density(w, 1.5f);
    // A negative Vp at [2][1][0], named level 3, row 2, column 1 counting from 1, leaves Gardner's
    // fourth root without a real value.
    w.Vp_grid[2][1][0] = -5.f;
    std::vector<int> types{0};
    std::vector<QString> a{""}, b{""}, c{""};
    w.recalc3DgridFormulas(types, a, b, c);
    // No horizons are loaded, so the single row covers the whole cube and is named layer 1.
    QCOMPARE(fake.errors(),
             QStringList{"The formula of layer 1 gives a value that is not a number (level 3, row 2, column 1). "
                         "The density grid is unchanged."});
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
    QVERIFY(w.undo_stack.empty());

    fake.clear();
    // Restores the cell so only the script's own failure is tested next.
    w.Vp_grid[2][1][0] = 2000.f;
    types = {5};
    // Each Vp is 2000 here, so the condition holds at every cell, the undefined name is reached,
    // and the error must name it.
    a = {"Vp > 1000 ? undefinedName : 1"};
    w.recalc3DgridFormulas(types, a, b, c);
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().contains("undefinedName"), qPrintable(fake.errors().front()));
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
}

void TestVelocityWindow::badValueNamedAsTheGridFormulaNamesIt_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("type");  // of the second layer's row
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("gridFormula");  // gives the grid formula the same value
    QTest::addColumn<QString>("what");
    const QString beyond = "the value %1, beyond the single-precision range";
    QTest::newRow("const 1e39") << Language::English << 1 << "1e39" << "" << "1e39" << beyond.arg("1e+39");
    QTest::newRow("const -1e39") << Language::English << 1 << "-1e39" << "" << "-1e39" << beyond.arg("-1e+39");
    // 1e38 * Vp² with Vp = 2000 is 1e38 * 4e6 = 4e44, past the float maximum of about 3.4e38.
    QTest::newRow("polynomial 1e38 Vp^2") << Language::English << 4 << "1e38" << "0" << "4e44" << beyond.arg("4e+44");
    // b * Vp = 1e36 * 2000 = 2e39.
    QTest::newRow("polynomial b Vp beyond") << Language::English << 4 << "0" << "1e36" << "2e39" << beyond.arg("2e+39");
    QTest::newRow("script 1/0") << Language::English << 5 << "1/0" << "" << "1/0" << "an infinite value";
    // Negative infinity is named with the same words as positive, without a sign.
    QTest::newRow("script -Vp/0") << Language::English << 5 << "-Vp/0" << "" << "-1/0" << "an infinite value";
    QTest::newRow("script 1e39") << Language::English << 5 << "1e39" << "" << "1e39" << beyond.arg("1e+39");
    // Level 3 lies at h = 200 m, so 200 * 1e37 = 2e39; the grid formula states that value
    // directly.
    QTest::newRow("script h * 1e37") << Language::English << 5 << "h * 1e37" << "" << "2e39" << beyond.arg("2e+39");
    QTest::newRow("script 0/0") << Language::English << 5 << "0/0" << "" << "0/0" << "a value that is not a number";
    QTest::newRow("const 1e39, Russian")
        << Language::Russian << 1 << "1e39" << "" << "1e39" << QString::fromUtf8("значение 1e+39 за пределами одинарной точности");
    QTest::newRow("script 1/0, Russian")
        << Language::Russian << 5 << "1/0" << "" << "1/0" << QString::fromUtf8("бесконечное значение");
}

// A value no cell can hold is named by the per-layer conversion with the
// words the grid formula uses for the same value; the grid stays.
void TestVelocityWindow::badValueNamedAsTheGridFormulaNamesIt()
{
    QFETCH(Language, language);
    QFETCH(int, type);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, gridFormula);
    QFETCH(QString, what);
    MainWindow w;
    w.language = language;
    give_vp(w);
    give_density(w, 1.5f);
    give_two_layers(w);
    // The first layer (0 and 100 m) converts; the second (200 and 300 m) does not.
    std::vector<int> types{0, type};
    // The c of layer 2 is "0", so the polynomial rows have c = 0; the other types ignore it.
    std::vector<QString> as{"", a}, bs{"", b}, cs{"", "0"};
    // Layer 2 begins at level 3 (200 m), and its first cell, row 1, column 1, is the one the
    // message names.
    w.recalc3DgridFormulas(types, as, bs, cs);
    const QString expected = language == Language::English
        ? QString("The formula of layer 2 gives %1 (level 3, row 1, column 1). The density grid is unchanged.")
              .arg(what)
        : QString::fromUtf8("Формула слоя 2 даёт %1 (уровень 3, строка 1, столбец 1). Плотностной грид не изменён.")
              .arg(what);
    QCOMPARE(fake.errors(), QStringList{expected});
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
    QVERIFY(w.undo_stack.empty());
    // The refusal also ends the run: no run stays active afterwards.
    QVERIFY(!w.runActive());

    // The grid formula's message for that value says the same.
    fake.clear();
    // denGridMath gets the row's gridFormula text, which yields the same value; its message must
    // hold the same words between " gives " (or " даёт ") and " (".
    w.denGridMath(gridFormula);
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().contains(language == Language::English ? " gives " + what + " (" : QString::fromUtf8(" даёт ") + what + " ("),
             qPrintable(fake.errors().front()));
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
}

void TestVelocityWindow::checksAndStoredFormulas_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("stored");
    // Scenario 0 gives one formula for two layers and is refused before the formulas are stored;
    // the other scenarios store them first, as the stored column says.
    QTest::newRow("fewer rows than layers") << 0 << Language::English << "Formulas and layers count must be equal" << false;
    QTest::newRow("fewer rows than layers, Russian")
        << 0 << Language::Russian << QString::fromUtf8(" Количество формул не совпадает с количеством слоев") << false;
    QTest::newRow("horizons off the Vp cube") << 1 << Language::English << "Parameters of horizons and Vp grid doesn't match" << true;
    QTest::newRow("horizons off the Vp cube, Russian")
        << 1 << Language::Russian << QString::fromUtf8("Параметры разбиения горизонтов и грида Vp не совпадают") << true;
    QTest::newRow("Vp and Vs differ") << 2 << Language::English << "Parameters of Vp and Vs grids aren't equal" << true;
    QTest::newRow("Vp and Vs differ, Russian")
        << 2 << Language::Russian << QString::fromUtf8("Параметры гридов Vp и Vs не совпадают") << true;
    QTest::newRow("nothing loaded") << 3 << Language::English << "3D grid Vp is empty" << true;
    QTest::newRow("horizons off the density grid")
        << 4 << Language::English << "Parameters of horizons and 3D density grid don't match" << true;
}

void TestVelocityWindow::checksAndStoredFormulas()
{
    QFETCH(int, scenario);
    QFETCH(Language, language);
    QFETCH(QString, error);
    QFETCH(bool, stored);
    MainWindow w;
    w.language = language;
    give_two_layers(w);
    std::vector<int> types{1, 1};
    std::vector<QString> a{"2.1", "2.2"}, b{"", ""}, c{"", ""};
    // Each case breaks one precondition while the rest stay valid.
    switch (scenario) {
    case 0:
        give_vp(w);
        types = {1};
        a = {"2.1"};
        b = c = {""};
        break;
    case 1:
        give_vp(w);
        // A Vp cube with 3 rows against horizons with 2.
        w.Vp_grid = cube(4, 3, 3, 2000.f);
        break;
    case 2:
        give_vp(w);
        // A Vs cube of 3 levels against the 4 Vp levels.
        w.Vs_grid = cube(3, 2, 3, 1000.f);
        w.z_vs = {0, 100, 200};
        break;
    case 3:
        // No Vp cube and no density grid, only the horizons.
        break;
    case 4:
        give_density(w);
        // Horizons of 3 rows against the 2-row density grid, with no Vp loaded.
        w.horizons = {plane(3, 3, 0), plane(3, 3, 150)};
        break;
    }
    // In case 3 this copy is empty, and the grid must stay empty.
    const vector3D before = w.den_grid;
    w.recalc3DgridFormulas(types, a, b, c);
    QCOMPARE(fake.errors(), QStringList{error});
    QCOMPARE(w.den_grid, before);
    QVERIFY(w.undo_stack.empty());
    QCOMPARE(!w.formulas.types.empty(), stored);
}

void TestVelocityWindow::densityAloneIsConverted()
{
    MainWindow w;
    // With no Vp or Vs loaded, the conversion works on the density values themselves, as the check
    // below shows.
    give_density(w, 2.2f);
    std::vector<int> types{0};
    std::vector<QString> a{""}, b{""}, c{""};
    w.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(fake.errors().isEmpty());
    // 0.31 * 2.2^0.25 is about 0.3775, and the density geometry is kept.
    QVERIFY(std::abs(w.den_grid[2][1][1] - gardner_ref(2.2)) < 1e-6);
    QCOMPARE(w.x_calc, (std::vector<double>{0, 10, 20}));

    // Only a Vs cube: Gardner on the Vs values, the polynomial gives 0, the grid takes the Vs geometry.
    MainWindow v;
    // A Vs cube of 2 levels, 1 row and 2 columns with its own geometry.
    v.Vs_grid = cube(2, 1, 2, 1600.f);
    v.x_vs = {5, 6};
    v.y_vs = {7};
    v.z_vs = {10, 20};
    v.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(std::abs(v.den_grid[1][0][1] - gardner_ref(1600)) < 1e-5);
    QCOMPARE(v.x_calc, v.x_vs);
    QCOMPARE(v.z_calc, v.z_vs);
    types = {4};
    a = {"0"};
    b = {"0.001"};
    c = {"0.5"};
    v.recalc3DgridFormulas(types, a, b, c);
    // With only Vs loaded, 0 Vp² + 0.001 Vp + 0.5 gives 0 instead of using the Vs values.
    QCOMPARE(v.den_grid[0][0][0], 0.0f);
    give_vp(v);
    v.Vs_grid.clear();
    v.recalc3DgridFormulas(types, a, b, c);
    // With Vp 2000 loaded and Vs cleared: 0.001 * 2000 + 0.5 = 2.5.
    QCOMPARE(v.den_grid[0][0][0], 2.5f);
}

void TestVelocityWindow::gardnerCommand()
{
    MainWindow w;
    w.language = Language::English;
    // With no Vp cube the command refuses, in the window's language.
    w.on_gardner_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{"3D grid Vp is empty"});
    fake.clear();
    w.language = Language::Russian;
    w.on_gardner_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Загрузите 3D грид Vp")});

    fake.clear();
    give_vp(w);
    // The 1.0 densities are overwritten; Gardner of Vp 2000 gives 2.0731 in every cell.
    give_density(w, 1.0f);
    w.on_gardner_formula_triggered();
    QVERIFY(fake.errors().isEmpty());
    QVERIFY(std::abs(w.den_grid[3][1][2] - 2.0730945) < 1e-5);
    QCOMPARE(w.x_calc, w.x_vp);
    QCOMPARE(w.y_norm, w.y_vp);
    // Undo takes the conversion back.
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    QVERIFY(w.ui->view_dens->isChecked());

    // Negative velocities have no fourth root: refused, the grid stays.
    fake.clear();
    const vector3D before = w.den_grid;
    // Named in the message as level 1, row 1, column 2, the one-based indices of [0][0][1].
    w.Vp_grid[0][0][1] = -1.f;
    w.language = Language::English;
    w.on_gardner_formula_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(fake.errors().front().startsWith("Gardner's formula gives a value that is not a number (level 1, row 1, "
                                             "column 2)"));
    QCOMPARE(w.den_grid, before);
}

void TestVelocityWindow::inverseGardnerCommand()
{
    MainWindow w;
    w.language = Language::English;
    w.on_inverse_gardner_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{"3D density grid is empty"});
    fake.clear();
    w.language = Language::Russian;
    w.on_inverse_gardner_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Загрузите 3D грид плотности")});

    fake.clear();
    give_vp(w, 2000.f);
    // Makes a density grid by Gardner from Vp 2000, then drops the Vp cube so the inverse must
    // rebuild it.
    w.on_gardner_formula_triggered();
    const vector3D density = w.den_grid;
    w.Vp_grid.clear();
    w.on_inverse_gardner_formula_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.den_grid, density);  // unchanged
    // Inverting 2.0731 gives 2000 back within 0.05 m/s, the float rounding of the round trip.
    QVERIFY(std::abs(w.Vp_grid[2][1][1] - 2000.f) < 0.05f);
    QCOMPARE(w.x_vp, w.x_calc);
    QCOMPARE(w.z_vp, w.z_calc);
    QVERIFY(w.ui->view_Vp->isChecked());
    // The Gardner conversion's snapshot only: the inverse leaves the density grid.
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
}

void TestVelocityWindow::hiddenSlots()
{
    MainWindow w;
    give_vp(w);
    give_two_layers(w);
    // One script formula while two horizons are loaded.
    w.formulas.types = {5};
    w.formulas.a = {"Vp / 1000"};
    // The hidden slot reports a message about the horizons yet still fills the grid with Vp / 1000
    // = 2.
    w.convert_vel_to_dens();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Пока работает только с одной формулой без горизонтов")});
    QCOMPARE(w.den_grid[1][1][1], 2.0f);
    // An empty formula is named as such, the grid left as it was.
    fake.clear();
    // Without horizons, a blank formula is refused instead.
    w.horizons.clear();
    w.formulas.a = {"  "};
    w.convert_vel_to_dens();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Формула пуста. Плотностной грид не изменён.")});
    QCOMPARE(w.den_grid[1][1][1], 2.0f);
    // Called only to run it; nothing is checked afterwards.
    w.importlayers_densities(3);  // only a diagnostic line
}

void TestVelocityWindow::endlessScriptRowStopped_data()
{
    // add_stop_rows supplies the byEscape, formula and endless columns.
    add_stop_rows();
}

// A script row that never ends is stopped by Esc (a timer presses it) or by
// "no" to the time question; the density grid and the undo stack stay.
// Meanwhile the status line says that Esc stops it.
void TestVelocityWindow::endlessScriptRowStopped()
{
    QFETCH(bool, byEscape);
    QFETCH(QString, formula);
    QFETCH(bool, endless);
    MainWindow w;
    w.language = Language::Russian;
    give_vp(w);
    give_density(w, 1.5f);
    give_two_layers(w);
    // The status text set here must be back in place after the run, whether it finished or was
    // stopped.
    w.progress_label->setText("(Nx, Ny, Nz) = (3, 2, 4)");
    QString status_meanwhile;
    // Esc case: a queued Yes answers the one question asserted below, and 100 ms in the timer
    // checks that the run is active, records the status line and presses Esc.
    if (byEscape && endless) {
        fake.answers << QMessageBox::Yes;
        QTimer::singleShot(100, &w, [&w, &status_meanwhile] {
            QVERIFY(w.runActive());
            status_meanwhile = w.progress_label->text();
            QTest::keyClick(&w, Qt::Key_Escape);
        });
    } else if (endless) {
        // Time case: a 100 ms limit brings the time question early, and No stops the run.
        w.formula_time_limit_ms = 100;
        fake.answers << QMessageBox::No;
    }
    std::vector<int> types{1, 5};
    std::vector<QString> a{"2.5", formula}, b{"", ""}, c{"", ""};
    QElapsedTimer run_time;
    run_time.start();
    w.recalc3DgridFormulas(types, a, b, c);
    // The whole run, a stop included, must finish within 10 s.
    QVERIFY(run_time.elapsed() < 10000);
    QVERIFY(fake.errors().isEmpty());
    // Afterwards no run, abort permission or abort request remains.
    QVERIFY(!w.runActive() && !w.abort_enabled && !w.abort_requested);
    QCOMPARE(w.formulas.a, a);  // kept for the next opening
    QCOMPARE(w.progress_label->text(), QString("(Nx, Ny, Nz) = (3, 2, 4)"));
    if (!endless) {
        // Levels at 0 and 100 m lie in the first layer, 200 and 300 m in the second.
        QVERIFY(fake.questions.isEmpty());
        QVERIFY(fake.messages().isEmpty());
        QCOMPARE(w.den_grid[1][1][2], 2.5f);
        // The data row's formula gives 1 at Vp 2000 for levels 200 and 300 m.
        QCOMPARE(w.den_grid[2][0][0], 1.f);
        QCOMPARE(w.den_grid[3][1][2], 1.f);
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
        return;
    }
    QCOMPARE(fake.questions.size(), 1);
    // The question states the elapsed whole seconds; with the 100 ms limit it reads 0 s.
    if (!byEscape)
        QCOMPARE(fake.questions[0].text,
                 QString::fromUtf8("Формула вычисляется уже 0 с. Продолжить вычисление?"));
    else
        QCOMPARE(status_meanwhile, QString::fromUtf8("Вычисляется формула. Нажмите Esc, чтобы прервать."));
    QCOMPARE(fake.messages(), QStringList{QString::fromUtf8("Пересчет прерван. Плотностной грид не изменён.")});
    QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
    QVERIFY(w.undo_stack.empty());

    // The next conversion runs as usual.
    fake.clear();
    // Only the endless row is replaced, showing that the stopped run left nothing behind: 2000 /
    // 1000 = 2 at level 4.
    a[1] = "Vp / 1000";
    w.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(w.den_grid[3][1][2], 2.f);
}

void TestVelocityWindow::hostileScriptRows_data()
{
    add_hostile_rows();
}

// A script row that crashes the script engine, takes all memory or sits in
// one built-in call cannot take the window with it, nor can it change the
// other row's function: the density grid and the undo stack stay (or the
// cells are right), and the next conversion gives the right cells.
void TestVelocityWindow::hostileScriptRows()
{
    QFETCH(QString, formula);
    QFETCH(bool, byEscape);
    QFETCH(int, allowanceMb);
    QFETCH(int, outcome);
    QFETCH(double, value);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    // Rows whose fault cannot start under this setup are skipped instead of failing.
    if (fault_limits_sanitized_worker(fault))
        QSKIP("a sanitized worker cannot start under an address-space limit");
    MainWindow w;
    w.language = Language::English;
    give_vp(w);
    give_density(w, 1.5f);
    give_two_layers(w);
    if (byEscape) {
        fake.answers << QMessageBox::Yes;
        // Esc 300 ms after the start for rows that need stopping by hand; the Yes answers the
        // question the run may ask.
        QTimer::singleShot(300, &w, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
    }
    // The first layer (levels at 0 and 100 m) runs the formula, the second Vp / 1000.
    std::vector<int> types{5, 5};
    std::vector<QString> a{formula, "Vp / 1000"}, b{"", ""}, c{"", ""};
    // The allowance is given in MiB shifted into bytes; the previous value returned here is
    // restored after the run so later cases keep it.
    const qint64 allowance = grid_formula::setFormulaMemoryAllowance(qint64(allowanceMb) << 20);
    {
        // HostileFault lives only in this block, so what it sets up ends before the checks and the
        // follow-up conversion.
        const HostileFault failing(fault);
        w.recalc3DgridFormulas(types, a, b, c);
    }
    grid_formula::setFormulaMemoryAllowance(allowance);
    QVERIFY(!w.runActive() && !w.abort_enabled && !w.abort_requested);
    const QStringList errors = fake.errors();
    // Some rows must finish with correct cells: levels 1 and 2 holding value and levels 3 and 4
    // holding 2000 / 1000 = 2.
    if (hostile_gave_right_cells(outcome, errors)) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        for (std::size_t k = 0; k < 4; ++k)
            QCOMPARE(w.den_grid[k], cube(1, 2, 3, k < 2 ? float(value) : 2.f)[0]);
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
    } else {
        // Otherwise the helper checks the refusal texts; when it fails the test returns at once,
        // so the grid checks add no further failures.
        check_hostile_refusal(outcome, fake.messages(), errors,
                              "The conversion was stopped. The density grid is unchanged.", message);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w.den_grid, cube(4, 2, 3, 1.5f));
        QVERIFY(w.undo_stack.empty());
    }

    fake.clear();
    // With both layers Vp / 1000, every cell must be 2, so nothing from the hostile row outlasts
    // it.
    a[0] = "Vp / 1000";
    w.recalc3DgridFormulas(types, a, b, c);
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(w.den_grid, cube(4, 2, 3, 2.f));
}

// Generates main, which creates the application object the widgets need and runs each test slot in
// order.
QTEST_MAIN(TestVelocityWindow)
#include "tst_velocity_window.moc"
