// The grid formula command and its dialog, offscreen, with scripted dialogs.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "editing/equationdialog.h"
#include "editing/formula_worker.h"
#include "endless_formulas.h"
#include "fake_interaction.h"
#include "fixed_available_memory.h"

namespace {

vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float v)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, v)));
}

// Densities 2 + 0.1 k + 0.01 i + 0.001 j on 3 levels (0, 50, 100 m) of 2 x 2.
void give_density(MainWindow& w)
{
    // The grid is filled with zeros first so that every cell exists before the loop writes it.
    // Cells are indexed level k, row i, column j, so for example den_grid[2][1][0] = 2 + 0.2 +
    // 0.01 = 2.21.
    w.den_grid = cube(3, 2, 2, 0);
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 2; ++j)
                w.den_grid[k][i][j] = 2.f + 0.1f * k + 0.01f * i + 0.001f * j;
    // Two rows and two columns 10 apart and three levels 50 m apart match the 3 x 2 x 2 density
    // grid.
    w.x_calc = {0, 10};
    w.y_calc = {0, 10};
    w.z_calc = {0, 50, 100};
}

// Types the formula into the dialog and confirms it.
std::function<int(QDialog*)> type_and_ok(const QString& text)
{
    // The lambda holds its own copy of the text. After the OK click it returns d->result(), which
    // becomes the return value of the onDialog hook.
    return [text](QDialog* d) {
        d->findChild<QLineEdit*>("lineEdit")->setText(text);
        d->findChild<QPushButton*>("OKbutton")->click();
        return d->result();
    };
}

// Rebuilds the HTML that the dialog's label is expected to show. dens and h are always green. Vp,
// Vs and R are green when the flag says their grid fits and red when it does not.
QString label_pieces(bool english, bool vp, bool vs, bool r)
{
    // Wraps a variable name in a font tag coloured by whether its grid fits, followed by " - ".
    auto var = [](const char* name, bool fits) {
        return QString("<font color='%1'> %2 </font> - ").arg(fits ? "green" : "red", name);
    };
    QString s = "<html> <font color='green'> dens </font> - ";
    s += english ? "density;" : QString::fromUtf8("плотность;");
    s += "<font color='green'> h </font> - ";
    s += english ? "depth;" : QString::fromUtf8("глубина;");
    s += var("Vp", vp) + (english ? QString("velocity Vp;") : QString::fromUtf8("скорость Vp;"));
    s += var("Vs", vs) + (english ? QString("velocity Vs;") : QString::fromUtf8("скорость Vs;"));
    s += var("R", r) + (english ? QString("R Vs; </html>") : QString::fromUtf8("регуляризатор;"));
    return s;
}

}  // namespace

class TestFormulaWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before every test function and every data row. Clearing the recorded calls
    // and the dialog hook keeps one test's queued answers or scripted dialog out of the next.
    void init() { fake.clear(); fake.onDialog = nullptr; }

    void dialogForm();
    void dialogLabel_data();
    void dialogLabel();
    void dialogOkAndCancel();
    void emptyGridRefused();
    void scaleDensitiesAndUndo();
    void depthInKilometres();
    void misfitGridGivesZero();
    void refusedFormulasLeaveGridAndUndo_data();
    void refusedFormulasLeaveGridAndUndo();
    void endlessFormulaStopped_data();
    void endlessFormulaStopped();
    void hostileFormulas_data();
    void hostileFormulas();
    void memoryQuestion_data();
    void memoryQuestion();
    void longErrorTextCut();
    void missingWorkerReported();

private:
    // One fake is shared by all test functions. It collects errors, dialogs, questions and
    // messages and supplies the answers queued in it, and init resets it.
    FakeInteraction fake;
};

// Checks the dialog's fixed form. Switching to English changes the title, but the Cancel text
// stays Russian. Switching back to Russian gives a title without the "(a - переменная)" suffix the
// dialog starts with.
void TestFormulaWindow::dialogForm()
{
    EquationDialog d;
    QCOMPARE(d.size(), QSize(562, 137));
    QCOMPARE(d.windowTitle(), QString::fromUtf8("Введите выражение (a - переменная)"));
    QVERIFY(!d.windowIcon().isNull());
    QCOMPARE(d.findChild<QPushButton*>("OKbutton")->text(), QString("OK"));
    QCOMPARE(d.findChild<QPushButton*>("Cancelbutton")->text(), QString::fromUtf8("Отмена"));
    QCOMPARE(d.findChild<QLineEdit*>("lineEdit")->font().pointSize(), 10);
    QCOMPARE(d.findChild<QLineEdit*>("lineEdit")->alignment(), Qt::AlignCenter);
    QCOMPARE(d.findChild<QLabel*>("label")->text(), QString());
    d.setLanguage(Language::English);
    QCOMPARE(d.windowTitle(), QString("Input equation"));
    QCOMPARE(d.findChild<QPushButton*>("Cancelbutton")->text(), QString::fromUtf8("Отмена"));
    d.setLanguage(Language::Russian);
    QCOMPARE(d.windowTitle(), QString::fromUtf8("Введите выражение"));
}

void TestFormulaWindow::dialogLabel_data()
{
    // Each row names the label language and which of the Vp, Vs and R grids should count as
    // fitting.
    QTest::addColumn<Language>("language");
    QTest::addColumn<bool>("vp");
    QTest::addColumn<bool>("vs");
    QTest::addColumn<bool>("r");
    QTest::newRow("English, all fit") << Language::English << true << true << true;
    QTest::newRow("Russian, all fit") << Language::Russian << true << true << true;
    QTest::newRow("English, Vp off") << Language::English << false << true << true;
    QTest::newRow("Russian, Vs and R missing") << Language::Russian << true << false << false;
}

void TestFormulaWindow::dialogLabel()
{
    QFETCH(Language, language);
    QFETCH(bool, vp);
    QFETCH(bool, vs);
    QFETCH(bool, r);
    // The density grid is 3 x 2 x 2. A misfit Vp has 5 columns, a missing Vs is an empty grid, and
    // a misfit R has 2 levels instead of 3. This covers a wrong column count, emptiness and a
    // wrong level count.
    const vector3D den = cube(3, 2, 2, 2);
    EquationDialog d;
    d.setLanguage(language);
    d.setAvailableGrids(den, vp ? cube(3, 2, 2, 1) : cube(3, 2, 5, 1), vs ? cube(3, 2, 2, 1) : vector3D(),
                        r ? cube(3, 2, 2, 1) : cube(2, 2, 2, 1));
    QCOMPARE(d.findChild<QLabel*>("label")->text(), label_pieces(language == Language::English, vp, vs, r));
}

void TestFormulaWindow::dialogOkAndCancel()
{
    EquationDialog d;
    QStringList sent;
    // OKclicked carries the line edit's raw text. Both buttons hide the dialog, but only OK emits,
    // so sent still holds a single entry after Cancel.
    connect(&d, &EquationDialog::OKclicked, [&](QString s) { sent << s; });
    d.show();
    d.findChild<QLineEdit*>("lineEdit")->setText("  dens + 1 ");
    d.findChild<QPushButton*>("OKbutton")->click();
    QCOMPARE(sent, QStringList{"  dens + 1 "});  // neither trimmed nor checked
    QVERIFY(!d.isVisible());
    d.show();
    d.findChild<QPushButton*>("Cancelbutton")->click();
    QCOMPARE(sent.size(), 1);
    QVERIFY(!d.isVisible());
}

void TestFormulaWindow::emptyGridRefused()
{
    // With no density grid the command reports an error in the current language and opens no
    // dialog at all.
    MainWindow w;
    w.language = Language::English;
    w.on_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{"Density grid is empty"});
    QVERIFY(fake.dialogs.isEmpty());
    fake.clear();
    w.language = Language::Russian;
    w.on_formula_triggered();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Плотностной грид пуст")});
}

void TestFormulaWindow::scaleDensitiesAndUndo()
{
    MainWindow w;
    give_density(w);
    const vector3D before = w.den_grid;
    QString title;
    // The hook records the window title before typing. The Russian title shows that a fresh window
    // starts in Russian.
    fake.onDialog = [&](QDialog* d) {
        title = d->windowTitle();
        return type_and_ok("dens*1.1")(d);
    };
    w.on_formula_triggered();
    QCOMPARE(fake.dialogs, QStringList{"EquationDialog"});
    QCOMPARE(title, QString::fromUtf8("Введите выражение"));
    QVERIFY(fake.errors().isEmpty());
    for (std::size_t k = 0; k < 3; ++k)
        QCOMPARE(w.den_grid[k][1][0], data_type(double(before[k][1][0]) * 1.1));
    QVERIFY(w.ui->view_dens->isChecked());
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    w.on_actionUndo_triggered();
    QCOMPARE(w.den_grid, before);
}

void TestFormulaWindow::depthInKilometres()
{
    MainWindow w;
    give_density(w);
    w.z_calc = {0, 50, 777};  // the level step decides: 0, 50, 100
    // With depths of 0, 50 and 100 m, h/1000 gives 0, 0.05 and 0.1 in every cell of levels 0, 1
    // and 2.
    fake.onDialog = type_and_ok("h/1000");
    w.on_formula_triggered();
    QCOMPARE(w.den_grid[0], vector2D(2, std::vector<data_type>(2, 0.f)));
    QCOMPARE(w.den_grid[1], vector2D(2, std::vector<data_type>(2, 0.05f)));
    QCOMPARE(w.den_grid[2], vector2D(2, std::vector<data_type>(2, 0.1f)));
}

void TestFormulaWindow::misfitGridGivesZero()
{
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    // Vp has 3 rows against the density grid's 2, and no R grid is given, so both are red in the
    // label. The result of 2.5 in every cell shows the misfit Vp counts as 0: 0 + 2500 / 1000 =
    // 2.5.
    w.Vp_grid = cube(3, 3, 2, 5000.f);  // other row count
    w.Vs_grid = cube(3, 2, 2, 2500.f);
    QString label;
    fake.onDialog = [&](QDialog* d) {
        label = d->findChild<QLabel*>("label")->text();
        return type_and_ok("Vp + Vs / 1000")(d);
    };
    w.on_formula_triggered();
    QCOMPARE(label, label_pieces(true, false, true, false));
    QCOMPARE(w.den_grid, cube(3, 2, 2, 2.5f));
}

void TestFormulaWindow::refusedFormulasLeaveGridAndUndo_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("error");
    // The error column is a prefix of the reported text. For a syntax error only the fixed start
    // is checked, since the details follow it.
    QTest::newRow("syntax") << "dens * (2" << "Syntax error in the formula: ";
    QTest::newRow("empty text") << "" << "The formula is empty. The density grid is unchanged.";
    QTest::newRow("blank text") << " \t " << "The formula is empty. The density grid is unchanged.";
    // "dens" is four characters, so the NUL is character 5, counting from 1.
    QTest::newRow("NUL in the text") << QString("dens").append(QChar(0)).append("+1")
                                     << "Syntax error in the formula: the text holds a NUL character at position 5";
    // Positions count from 1. h - 50 is zero on level 2 (h = 50), and its first cell is reported
    // as row 1, column 1.
    QTest::newRow("division by zero") << "1 / (h - 50)"
                                      << "The formula gives an infinite value (level 2, row 1, column 1). "
                                         "The density grid is unchanged.";
    QTest::newRow("minus infinity") << "h > 60 ? -Infinity : 1"
                                    << "The formula gives an infinite value (level 3, row 1, column 1). "
                                       "The density grid is unchanged.";
    // The condition h > 60 holds only on level 3 (h = 100). 1e39 is finite as a double but exceeds
    // the largest single-precision value, about 3.4e38.
    QTest::newRow("beyond single precision") << "h > 60 ? 1e39 : 1"
                                             << "The formula gives the value 1e+39, beyond the single-precision "
                                                "range (level 3, row 1, column 1). The density grid is unchanged.";
    // An undefined name yields a non-number, and the engine's error name, ReferenceError, follows
    // on a new line.
    QTest::newRow("exception") << "h > 60 ? nothing : 1"
                               << "The formula gives a value that is not a number (level 3, row 1, column 1). "
                                  "The density grid is unchanged.\nReferenceError";
}

// A formula that does not compile or gives a cell no finite value is
// reported; the grid and the undo stack stay as they were.
void TestFormulaWindow::refusedFormulasLeaveGridAndUndo()
{
    QFETCH(QString, formula);
    QFETCH(QString, error);
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    const vector3D before = w.den_grid;
    fake.onDialog = type_and_ok(formula);
    w.on_formula_triggered();
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors().front().startsWith(error), qPrintable(fake.errors().front()));
    QCOMPARE(w.den_grid, before);
    QVERIFY(w.undo_stack.empty());

    fake.clear();
    w.language = Language::Russian;
    // The second pass calls denGridMath directly in Russian, without the dialog. The error must be
    // reported once again and start with the Russian wording of the same category.
    w.denGridMath(formula);
    QCOMPARE(fake.errors().size(), 1);
    // The expected Russian prefix is chosen from the start of the English error: syntax, empty
    // formula, or a bad value.
    const QString russian = error.startsWith("Syntax") ? QString::fromUtf8("Синтаксическая ошибка")
        : error.startsWith("The formula is empty")      ? QString::fromUtf8("Формула пуста. ")
                                                        : QString::fromUtf8("Формула даёт ");
    QVERIFY2(fake.errors().front().startsWith(russian), qPrintable(fake.errors().front()));
}

void TestFormulaWindow::endlessFormulaStopped_data()
{
    // The rows are added by add_stop_rows and give the byEscape, formula and endless columns
    // fetched below.
    add_stop_rows();
}

// A formula that never ends is stopped by Esc (pressed here by a timer) or
// by "no" to the time question: the window goes on, the grid and the undo
// stack are as they were, and the user is told. Meanwhile the status line
// says that Esc stops it.
void TestFormulaWindow::endlessFormulaStopped()
{
    QFETCH(bool, byEscape);
    QFETCH(QString, formula);
    QFETCH(bool, endless);
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    // A known status text is set so the test can check that the run puts it back.
    w.progress_label->setText("(Nx, Ny, Nz) = (2, 2, 3)");
    const vector3D before = w.den_grid;
    QString status_meanwhile;
    // The timer fires 100 ms into the run, while the window is still processing events. It checks
    // that the run is active, abort is enabled and the formula action is disabled, saves the
    // status text and presses Esc. The queued Yes answers the abort question.
    if (byEscape && endless) {
        fake.answers << QMessageBox::Yes;
        QTimer::singleShot(100, &w, [&w, &status_meanwhile] {
            QVERIFY(w.runActive());
            QVERIFY(w.abort_enabled);
            QVERIFY(!w.ui->formula->isEnabled());
            status_meanwhile = w.progress_label->text();
            QTest::keyClick(&w, Qt::Key_Escape);
        });
    } else if (endless) {
        // Without Esc, a 100 ms limit triggers the time question, and the queued No stops the
        // formula. The question says "0 s" because 100 ms is under one second.
        w.formula_time_limit_ms = 100;
        fake.answers << QMessageBox::No;
    }
    fake.onDialog = type_and_ok(formula);
    QElapsedTimer run_time;
    run_time.start();
    w.on_formula_triggered();
    // The 10 s bound catches a formula that the stop did not end.
    QVERIFY(run_time.elapsed() < 10000);
    QVERIFY(!w.runActive());
    QVERIFY(!w.abort_enabled && !w.abort_requested);
    QVERIFY(w.ui->formula->isEnabled());
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.progress_label->text(), QString("(Nx, Ny, Nz) = (2, 2, 3)"));
    // A row that is not endless must finish without any question or message, leaving 1 in every
    // cell and one undo entry.
    if (!endless) {
        QVERIFY(fake.questions.isEmpty());
        QVERIFY(fake.messages().isEmpty());
        QCOMPARE(w.den_grid, cube(3, 2, 2, 1.f));
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
        return;
    }
    QCOMPARE(fake.questions.size(), 1);
    QCOMPARE(fake.questions[0].title, QString("Tolmera3D"));
    QCOMPARE(fake.questions[0].text, byEscape ? QString("Do you want to abort a process?")
                                              : QString("The formula has been running for 0 s. Do you want to go on?"));
    QCOMPARE(fake.questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
    if (byEscape)
        QCOMPARE(status_meanwhile, QString("Computing the formula. Press Esc to stop it."));
    QCOMPARE(fake.messages(), QStringList{"The formula was stopped. The density grid is unchanged."});
    QCOMPARE(w.den_grid, before);
    QVERIFY(w.undo_stack.empty());

    // The next formula runs as usual.
    fake.clear();
    // A stopped run must not block the next one: doubling now works and produces no notes.
    w.denGridMath("dens * 2");
    QVERIFY(fake.notes.isEmpty());
    QCOMPARE(w.den_grid[2][1][1], 2 * before[2][1][1]);
}

void TestFormulaWindow::hostileFormulas_data()
{
    add_hostile_rows();
}

// A formula that crashes the script engine, takes all memory or sits in one
// built-in call cannot take the window with it: it is stopped or reported,
// the grid and the undo stack stay (or the cells are right), and the next
// formula gives the right cells.
void TestFormulaWindow::hostileFormulas()
{
    QFETCH(QString, formula);
    QFETCH(bool, byEscape);
    QFETCH(int, allowanceMb);
    QFETCH(int, outcome);
    QFETCH(double, value);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    // Rows whose fault would limit the address space of a sanitized worker are skipped.
    if (fault_limits_sanitized_worker(fault))
        QSKIP("a sanitized worker cannot start under an address-space limit");
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    const vector3D before = w.den_grid;
    if (byEscape) {
        fake.answers << QMessageBox::Yes;
        // The Esc press comes 300 ms into the run, and the queued Yes confirms the abort.
        QTimer::singleShot(300, &w, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
    }
    // The shift turns megabytes into bytes, e.g. 64 << 20 = 67108864. The previous allowance is
    // returned and put back below.
    const qint64 allowance = grid_formula::setFormulaMemoryAllowance(qint64(allowanceMb) << 20);
    {
        // The fault object lives only inside this block, so it is destroyed before the allowance
        // is restored and before the follow-up formula runs.
        const HostileFault failing(fault);
        QElapsedTimer run_time;
        run_time.start();
        w.denGridMath(formula);
        QVERIFY(run_time.elapsed() < 60000);  // no hang: a broken worker is not waited for
    }
    grid_formula::setFormulaMemoryAllowance(allowance);
    QVERIFY(!w.runActive() && !w.abort_enabled && !w.abort_requested);
    const QStringList errors = fake.errors();
    // hostile_gave_right_cells decides from the row's outcome and the errors whether this formula
    // should have produced cells rather than a refusal.
    if (hostile_gave_right_cells(outcome, errors)) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(w.den_grid, cube(3, 2, 2, float(value)));
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
    } else {
        check_hostile_refusal(outcome, fake.messages(), errors,
                              "The formula was stopped. The density grid is unchanged.", message);
        // The helper's failures do not return from this function, so the test stops here instead
        // of piling further comparisons on a failed refusal check.
        if (QTest::currentTestFailed())
            return;
        if (!errors.isEmpty())
            qInfo("%s", qPrintable(errors[0].left(200)));
        QCOMPARE(w.den_grid, before);
        QVERIFY(w.undo_stack.empty());
    }

    fake.clear();
    // The grid is snapshotted again because a successful hostile row may have changed it. Every
    // cell must then be its old value plus 0.1, rounded to data_type.
    const vector3D now = w.den_grid;
    w.denGridMath("dens + 0.1");
    QVERIFY(fake.notes.isEmpty());
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 2; ++j)
                QCOMPARE(w.den_grid[k][i][j], data_type(double(now[k][i][j]) + 0.1));
}

void TestFormulaWindow::memoryQuestion_data()
{
    QTest::addColumn<int>("answer");  // 0: no question expected
    QTest::addColumn<quint64>("available");
    // 1000 bytes is far below what the formula needs, so the question comes up. 1 << 40 bytes is
    // about a terabyte, which fits, so no question is asked.
    QTest::newRow("declined") << int(QMessageBox::No) << quint64(1000);
    QTest::newRow("accepted") << int(QMessageBox::Yes) << quint64(1000);
    QTest::newRow("fits") << 0 << (quint64(1) << 40);
}

// A formula needing more memory than is available asks first: the new grid,
// the formula's data (a 192-byte header, the densities and the results as
// floats and the depths as doubles, each column padded to 64 bytes) and its
// worker. No leaves the grid and the undo stack as they were.
void TestFormulaWindow::memoryQuestion()
{
    QFETCH(int, answer);
    QFETCH(quint64, available);
    FixedAvailableMemory memory(available);
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    const vector3D before = w.den_grid;
    if (answer)
        fake.answers << QMessageBox::StandardButton(answer);
    w.denGridMath("dens * 2");
    QVERIFY(fake.errors().isEmpty());
    if (!answer) {
        QVERIFY(fake.questions.isEmpty());
    } else {
        QCOMPARE(fake.questions.size(), 1);
        // For the 12 cells: 12 float densities take 48 bytes, padded to 64; 12 double depths take
        // 96, padded to 128; and 12 float results take 48, padded to 64. These are added to the
        // 192-byte header.
        const double job = 192 + 64 + 128 + 64;
        // The expected need adds the new grid's size, the job data and the worker's fixed size.
        // The question text is built from that need and the 1000 available bytes.
        const double need = grid_memory::cube_bytes(2, 2, 3) + job + double(grid_formula::kWorkerBytes);
        QCOMPARE(fake.questions.first().text, expected_memory_question(need, 1000, Language::English));
    }
    if (answer == int(QMessageBox::No)) {
        QCOMPARE(w.den_grid, before);
        QVERIFY(w.undo_stack.empty());
    } else {
        QCOMPARE(w.den_grid[2][1][1], 2 * before[2][1][1]);
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
    }
}

// A thrown text of 100 000 characters is cut in the message, which says so.
void TestFormulaWindow::longErrorTextCut()
{
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    const vector3D before = w.den_grid;
    // Joining 100001 empty slots with 'x' throws a string of 100000 x characters.
    w.denGridMath("(function(){ throw new Array(100001).join('x'); })()");
    QCOMPARE(fake.errors().size(), 1);
    const QString text = fake.errors()[0];
    // The message keeps the last 300 x characters before the cut notice. A total size under 600
    // shows that the rest was dropped.
    QVERIFY2(text.endsWith(QString(300, 'x') + "… (the text is cut, 100000 characters in all)"), qPrintable(text.right(400)));
    QVERIFY(text.size() < 600);
    QCOMPARE(w.den_grid, before);
}

// Without its worker a formula is refused with the worker's place named;
// the grid stays.
void TestFormulaWindow::missingWorkerReported()
{
    MainWindow w;
    w.language = Language::English;
    give_density(w);
    const vector3D before = w.den_grid;
    // The path is set back straight after the call, before any check can return early and leave
    // the bad path for later tests.
    grid_formula::setFormulaWorkerPath("/nonexistent/tolmera_formula_worker");
    w.denGridMath("dens * 2");
    grid_formula::setFormulaWorkerPath(QString());
    QCOMPARE(fake.errors(), QStringList{"The formula process could not be started "
                                        "(/nonexistent/tolmera_formula_worker). The density grid is unchanged."});
    QCOMPARE(w.den_grid, before);
    QVERIFY(w.undo_stack.empty());
}

// QTEST_MAIN builds main with a Qt application object for the widgets. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFormulaWindow)
#include "tst_formula_window.moc"
