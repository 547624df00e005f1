// Interactive horizon editing, offscreen with scripted message boxes: the
// brush dialog (texts, values, red fields, what it sends, how it closes),
// starting and ending the editing from the main window, and one brush step
// on the picked node with the density grid following.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "engine/forward.h"
#include "editing/horizonseditingdialog.h"
#include "fake_interaction.h"
#include "horizon_edit_support.h"

namespace {

using namespace horizon_edit_test;

// Each lookup goes by object name, so every check below depends on the form keeping the names
// input_Rx, input_Ry, input_W, input_A, OKButton, CancelButton and the label names.
QLineEdit* field(QWidget* d, const char* name) { return d->findChild<QLineEdit*>(name); }
QPushButton* button(QWidget* d, const char* name) { return d->findChild<QPushButton*>(name); }
QString label(QWidget* d, const char* name) { return d->findChild<QLabel*>(name)->text(); }

// The widget that Tab moves to from w.
QWidget* nextTab(QWidget* w)
{
    // The walk starts after w and skips widgets without Qt::TabFocus. If no other widget takes Tab
    // focus, it comes back round to w and returns w itself.
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Enables and checks the action before calling the slot directly. This mirrors what a trigger on
// an enabled checkable action leaves behind, without needing a click or an event loop. The result
// is the pointer the window keeps, which is null when the start is refused.
HorizonsEditingDialog* startEditing(MainWindow& w)
{
    w.ui->edit_horizons->setEnabled(true);
    w.ui->edit_horizons->setChecked(true);
    w.on_edit_horizons_triggered();
    return w.horizons_editing_dialog;
}

}  // namespace

class TestHorizonEditWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so fake.errors() and fake.notes only
    // hold what that one case produced.
    void init() { fake.clear(); }

    void formAsDesigned();
    void languageTexts_data();
    void languageTexts();
    void valuesWithEveryDigit();
    void setSendsOnlyPositiveBrush_data();
    void setSendsOnlyPositiveBrush();
    void returnInAnyFieldSends();
    void fieldTurnsRedWhileNotPositive_data();
    void fieldTurnsRedWhileNotPositive();
    void everyWayOfClosingEndsTheEditing();

    void startRefusedWithoutHorizonsOrGrid_data();
    void startRefusedWithoutHorizonsOrGrid();
    void startOpensTheModelessDialog();
    void uncheckingKeepsTheDialog();
    void quittingEndsTheEditing();
    void secondStartReplacesTheDialog();

    void stepMovesThePickedHorizonAndRefillsTheGrid();
    void stepNeedsAPickedHorizonThatExists_data();
    void stepNeedsAPickedHorizonThatExists();
    void stepOnHorizonsOffTheGridIsRefused();
    void stepRefusedWhileARunHoldsTheModel();

private:
    // Collects the errors and notes the main window reports; the tests read them back through
    // fake.errors() and fake.notes.
    FakeInteraction fake;
};

// Built on its own, without a main window, so these are the form's defaults before setLanguage or
// setValues touch it.
void TestHorizonEditWindow::formAsDesigned()
{
    HorizonsEditingDialog d;
    QCOMPARE(d.objectName(), QString("HorizonsEditingDialog"));
    QCOMPARE(d.size(), QSize(225, 168));
    QCOMPARE(d.windowTitle(), QString("Editing params"));
    for (const char* name : {"input_Rx", "input_Ry", "input_W", "input_A"}) {
        QCOMPARE(field(&d, name)->text(), QString("1"));
        // Masked with Qt::AlignHCenter so that vertical alignment flags on the field do not affect
        // the check.
        QCOMPARE(field(&d, name)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
    QCOMPARE(label(&d, "Rx_label"), QString("Rx, m"));
    QCOMPARE(label(&d, "amplitude_label"), QString("Amplitude, m"));
    // The label carries rich-text markup, as the language rows show, so only the word is matched
    // here.
    QVERIFY(label(&d, "width_label").contains("Attenuation"));
    QCOMPARE(button(&d, "OKButton")->text(), QString("Set"));
    QCOMPARE(button(&d, "CancelButton")->text(), QString("Quit"));
    // Tab order: the four fields, then the buttons.
    QCOMPARE(nextTab(field(&d, "input_Rx")), static_cast<QWidget*>(field(&d, "input_Ry")));
    QCOMPARE(nextTab(field(&d, "input_Ry")), static_cast<QWidget*>(field(&d, "input_W")));
    QCOMPARE(nextTab(field(&d, "input_W")), static_cast<QWidget*>(field(&d, "input_A")));
    QCOMPARE(nextTab(field(&d, "input_A")), static_cast<QWidget*>(button(&d, "OKButton")));
    QCOMPARE(nextTab(button(&d, "OKButton")), static_cast<QWidget*>(button(&d, "CancelButton")));
}

// The order of each list is the order languageTexts reads it: title, Rx, Ry, width, amplitude,
// Set, Quit. The English title differs from the form's own title, so setLanguage replaces it
// rather than keeping the designed text.
void TestHorizonEditWindow::languageTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{"Параметры редактирования", "Rx, м", "Ry, м", "Затухание<sup>-1<sup>",
                                            "Амплитуда, м", "Применить", "Выход"};
    QTest::newRow("English") << Language::English
                             << QStringList{"Edit parameters", "Rx, m", "Ry, m", "Attenuation<sup>-1<sup>",
                                            "Amplitude, m", "Set", "Quit"};
}

void TestHorizonEditWindow::languageTexts()
{
    QFETCH(Language, language);
    QFETCH(QStringList, texts);
    HorizonsEditingDialog d;
    d.setLanguage(language);
    QCOMPARE(d.windowTitle(), texts[0]);
    QCOMPARE(label(&d, "Rx_label"), texts[1]);
    QCOMPARE(label(&d, "Ry_label"), texts[2]);
    QCOMPARE(label(&d, "width_label"), texts[3]);
    QCOMPARE(label(&d, "amplitude_label"), texts[4]);
    QCOMPARE(button(&d, "OKButton")->text(), texts[5]);
    QCOMPARE(button(&d, "CancelButton")->text(), texts[6]);
}

// The shortest text that reads back to the same number, so "Set" without
// an edit keeps the brush as it was.
void TestHorizonEditWindow::valuesWithEveryDigit()
{
    HorizonsEditingDialog d;
    d.setValues(100, 1.0 / 3, 0.5, -12345678);
    QCOMPARE(field(&d, "input_Rx")->text(), QString("100"));
    // One third needs all sixteen digits to read back as the same double. 100 and 0.5 need no
    // fraction digits beyond their own, and -12345678 stays in plain notation rather than an
    // exponent.
    QCOMPARE(field(&d, "input_Ry")->text(), QString("0.3333333333333333"));
    QCOMPARE(field(&d, "input_W")->text(), QString("0.5"));
    QCOMPARE(field(&d, "input_A")->text(), QString("-12345678"));
}

void TestHorizonEditWindow::setSendsOnlyPositiveBrush_data()
{
    QTest::addColumn<QString>("rx");
    QTest::addColumn<QString>("ry");
    QTest::addColumn<QString>("w");
    QTest::addColumn<QString>("a");
    QTest::addColumn<bool>("sent");
    QTest::newRow("defaults") << "100" << "100" << "0.5" << "10" << true;
    QTest::newRow("zero amplitude") << "100" << "100" << "0.5" << "0" << true;
    QTest::newRow("negative amplitude") << "100" << "100" << "0.5" << "-3" << true;
    QTest::newRow("letters as amplitude") << "100" << "100" << "0.5" << "up" << true;
    QTest::newRow("zero Rx") << "0" << "100" << "0.5" << "10" << false;
    QTest::newRow("negative Ry") << "100" << "-1" << "0.5" << "10" << false;
    QTest::newRow("letters as W") << "100" << "100" << "wide" << "10" << false;
    QTest::newRow("empty W") << "100" << "100" << "" << "10" << false;
}

void TestHorizonEditWindow::setSendsOnlyPositiveBrush()
{
    QFETCH(QString, rx);
    QFETCH(QString, ry);
    QFETCH(QString, w);
    QFETCH(QString, a);
    QFETCH(bool, sent);
    HorizonsEditingDialog d;
    d.show();
    field(&d, "input_Rx")->setText(rx);
    field(&d, "input_Ry")->setText(ry);
    field(&d, "input_W")->setText(w);
    field(&d, "input_A")->setText(a);
    // The spies are made after the texts are set, so the counts below only cover the click on Set.
    QSignalSpy spy(&d, &HorizonsEditingDialog::EditingParamsSeted);
    QSignalSpy finished(&d, &HorizonsEditingDialog::EditingFinished);
    QTest::mouseClick(button(&d, "OKButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(spy[0][0].toDouble(), rx.toDouble());
        QCOMPARE(spy[0][1].toDouble(), ry.toDouble());
        QCOMPARE(spy[0][2].toDouble(), w.toDouble());
        QCOMPARE(spy[0][3].toDouble(), a.toDouble());
    }
    // Set leaves the dialog open and emits no EditingFinished, whether or not it sent the brush.
    QVERIFY(d.isVisible());  // the dialog stays open
    QCOMPARE(finished.count(), 0);
}

void TestHorizonEditWindow::returnInAnyFieldSends()
{
    HorizonsEditingDialog d;
    d.setValues(100, 80, 0.5, 10);
    d.show();
    QSignalSpy spy(&d, &HorizonsEditingDialog::EditingParamsSeted);
    for (const char* name : {"input_Rx", "input_Ry", "input_W", "input_A"}) {
        QTest::keyClick(field(&d, name), Qt::Key_Return);
    }
    // Each of the four fields sends once. A count of 8 would mean the Return was also taken by a
    // default button.
    QCOMPARE(spy.count(), 4);  // once per Return: no default button answers it as well
    QCOMPARE(spy[3][1].toDouble(), 80.0);
    // A bad Ry blocks the Return pressed in the amplitude field. Every field is checked on a send,
    // not only the one with the focus.
    field(&d, "input_Ry")->setText("-5");
    QTest::keyClick(field(&d, "input_A"), Qt::Key_Return);
    QCOMPARE(spy.count(), 4);
}

// A negative amplitude turns red here, yet Set still sends it in setSendsOnlyPositiveBrush, so for
// A the colour and the sending follow different rules.
void TestHorizonEditWindow::fieldTurnsRedWhileNotPositive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");
    QTest::newRow("W letters") << "input_W" << "abc" << true;
    QTest::newRow("W positive") << "input_W" << "0.25" << false;
    QTest::newRow("Rx zero") << "input_Rx" << "0" << true;
    QTest::newRow("Ry negative") << "input_Ry" << "-2" << true;
    QTest::newRow("A negative") << "input_A" << "-10" << true;
    QTest::newRow("A positive") << "input_A" << "10" << false;
    QTest::newRow("A empty") << "input_A" << "" << true;
}

void TestHorizonEditWindow::fieldTurnsRedWhileNotPositive()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, red);
    HorizonsEditingDialog d;
    QLineEdit* f = field(&d, qPrintable(name));
    // A positive value first, so that the row's text is a real edit away from a white field and
    // the colour seen comes from that edit alone.
    f->setText("7");
    f->setText(text);
    // All three colour groups are checked, so the red shows whether the dialog is active, inactive
    // or disabled. The text stays black on both backgrounds.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(f->palette().color(group, QPalette::Base), red ? QColor(Qt::red) : QColor(Qt::white));
        QCOMPARE(f->palette().color(group, QPalette::Text), QColor(Qt::black));
    }
    // Red is not sticky: a positive value brings back the white base.
    f->setText("3");
    QCOMPARE(f->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
}

void TestHorizonEditWindow::everyWayOfClosingEndsTheEditing()
{
    {
        HorizonsEditingDialog d;
        d.show();
        QSignalSpy finished(&d, &HorizonsEditingDialog::EditingFinished);
        QTest::mouseClick(button(&d, "CancelButton"), Qt::LeftButton);
        // Quit therefore reaches a listener of EditingFinished twice per click.
        // quittingEndsTheEditing shows that the main window copes with ending more than once.
        QCOMPARE(finished.count(), 2);  // the button, then the close
        QVERIFY(!d.isVisible());
    }
    {
        HorizonsEditingDialog d;
        d.show();
        QSignalSpy finished(&d, &HorizonsEditingDialog::EditingFinished);
        // close() returning true means the close event was accepted and not ignored by the dialog.
        QVERIFY(d.close());  // the window's close button
        QCOMPARE(finished.count(), 1);
        QVERIFY(!d.isVisible());
    }
    {
        HorizonsEditingDialog d;
        d.show();
        QSignalSpy finished(&d, &HorizonsEditingDialog::EditingFinished);
        // Escape closes the dialog like Quit does, but only one EditingFinished comes out, unlike
        // the two from the Quit button.
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!d.isVisible());
    }
}

// The grid is cleared in every row, so in the no-horizons rows both are missing. The single
// expected message shows that horizons are checked before the grid. The message language follows
// w.language.
void TestHorizonEditWindow::startRefusedWithoutHorizonsOrGrid_data()
{
    QTest::addColumn<bool>("horizons");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("no horizons, Russian") << false << Language::Russian << "Горизонты не загружены в проект";
    QTest::newRow("no horizons, English") << false << Language::English << "Horizons are empty";
    QTest::newRow("no grid, Russian") << true << Language::Russian << "Плотностной грид пуст";
    QTest::newRow("no grid, English") << true << Language::English << "Density grid is empty";
}

void TestHorizonEditWindow::startRefusedWithoutHorizonsOrGrid()
{
    QFETCH(bool, horizons);
    QFETCH(Language, language);
    QFETCH(QString, message);
    MainWindow w;
    w.language = language;
    giveLayeredModel(w);
    w.den_grid.clear();
    if (!horizons)
        w.horizons.clear();
    startEditing(w);
    // Exactly one error, and no dialog or checked action remains after the refusal.
    QCOMPARE(fake.errors(), QStringList{message});
    QVERIFY(!w.ui->edit_horizons->isChecked());
    QVERIFY(w.horizons_editing_dialog == nullptr);
}

void TestHorizonEditWindow::startOpensTheModelessDialog()
{
    MainWindow w;
    w.language = Language::English;
    giveLayeredModel(w);
    // A negative amplitude is used to show that start writes horizon_edit_params into the fields
    // as they are, sign included.
    w.horizon_edit_params = {150, 75, 0.4, -6};
    // Cleared so that the check below can see that starting the editing rebuilds
    // lateral_densities.
    w.lateral_densities.clear();
    w.plotObserved();  // nothing to show: the maps are hidden
    w.plotCalculated();
    QVERIFY(!w.ui->observed_axes->axisRect()->visible());
    QVERIFY(!w.ui->calculated_axes->axisRect()->visible());

    HorizonsEditingDialog* d = startEditing(w);
    QVERIFY(d);
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(w.ui->edit_horizons->isChecked());
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    // No modal widget is active, so the main window keeps taking clicks on the map while the
    // dialog is open.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(d->parentWidget(), static_cast<QWidget*>(&w));
    QCOMPARE(d->windowTitle(), QString("Edit parameters"));
    QCOMPARE(field(d, "input_Rx")->text(), QString("150"));
    QCOMPARE(field(d, "input_Ry")->text(), QString("75"));
    QCOMPARE(field(d, "input_W")->text(), QString("0.4"));
    QCOMPARE(field(d, "input_A")->text(), QString("-6"));
    QCOMPARE(w.lateral_densities.size(), std::size_t(3));  // rebuilt
    // The empty maps are shown over the horizons so that a node can be picked.
    for (QCustomPlot* plot : {w.ui->observed_axes, w.ui->calculated_axes}) {
        QVERIFY(plot->axisRect()->visible());
        QCOMPARE(plot->xAxis->range().lower, 0.0);
        QCOMPARE(plot->yAxis->range().upper, 400.0);
    }

    // "Set" reaches the brush of the main window.
    field(d, "input_Rx")->setText("60");
    field(d, "input_A")->setText("4");
    // Ry and W keep the 75 and 0.4 that start wrote into the fields; only the edited Rx and
    // amplitude change in the stored brush.
    button(d, "OKButton")->click();
    QCOMPARE(w.horizon_edit_params, (std::vector<double>{60, 75, 0.4, 4}));
}

void TestHorizonEditWindow::uncheckingKeepsTheDialog()
{
    MainWindow w;
    giveLayeredModel(w);
    HorizonsEditingDialog* d = startEditing(w);
    // Unchecking the action alone neither closes the dialog nor clears the window's pointer to it;
    // only Quit or closing the dialog ends the editing.
    w.ui->edit_horizons->setChecked(false);
    w.on_edit_horizons_triggered();
    QCOMPARE(w.horizons_editing_dialog, d);
    QVERIFY(d->isVisible());
    QVERIFY(fake.notes.isEmpty());
}

void TestHorizonEditWindow::quittingEndsTheEditing()
{
    MainWindow w;
    giveLayeredModel(w);
    HorizonsEditingDialog* d = startEditing(w);
    // QPointer turns null once the dialog is deleted, which lets the test see when the deferred
    // deletion happens.
    QPointer<HorizonsEditingDialog> alive(d);
    // A brush outline on the map goes with the editing.
    new QCPItemLine(w.ui->observed_axes);
    QCOMPARE(w.ui->observed_axes->itemCount(), 1);

    button(d, "CancelButton")->click();  // ends the editing from inside the dialog's own handlers
    QVERIFY(!w.ui->edit_horizons->isChecked());
    QVERIFY(w.horizons_editing_dialog == nullptr);
    QCOMPARE(w.ui->observed_axes->itemCount(), 0);
    QVERIFY(alive);  // still alive until control is back in the event loop
    QVERIFY(!alive->isVisible());
    // The dialog was scheduled with a deferred delete. Processing those posted events here stands
    // in for the return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());

    // Ending a second time does no harm.
    w.offHorizonsEditing();
    QVERIFY(!w.ui->edit_horizons->isChecked());

    // Closing the dialog's window ends it too; and a new start works afterwards.
    HorizonsEditingDialog* e = startEditing(w);
    QVERIFY(e && e->isVisible());
    // A fresh dialog closed through its window ends the editing just as Quit does, which shows
    // that the first ending left nothing behind that blocks a new start.
    QVERIFY(e->close());
    QVERIFY(!w.ui->edit_horizons->isChecked());
    QVERIFY(w.horizons_editing_dialog == nullptr);
    QVERIFY(fake.notes.isEmpty());
}

void TestHorizonEditWindow::secondStartReplacesTheDialog()
{
    MainWindow w;
    giveLayeredModel(w);
    QPointer<HorizonsEditingDialog> first(startEditing(w));
    // As in uncheckingKeepsTheDialog, the first dialog stays open here, so the next start has to
    // replace one that still exists.
    w.ui->edit_horizons->setChecked(false);
    w.on_edit_horizons_triggered();
    QPointer<HorizonsEditingDialog> second(startEditing(w));
    QVERIFY(second && second != first);
    QCOMPARE(w.horizons_editing_dialog, second.data());
    QVERIFY(w.ui->edit_horizons->isChecked());  // letting the old dialog go did not end the new editing
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    // After the deferred deletes only the second dialog remains a child of the window.
    QCOMPARE(w.findChildren<HorizonsEditingDialog*>().size(), 1);
}

void TestHorizonEditWindow::stepMovesThePickedHorizonAndRefillsTheGrid()
{
    MainWindow w;
    giveLayeredModel(w);
    // The brush is Rx 100 m, Ry 100 m, W 0.5 and amplitude 60 m, with the node at row 4, column 4,
    // which is x 200, y 200.
    w.horizon_edit_params = {100, 100, 0.5, 60};
    w.selected_horizon = 1;
    w.selected_row = 4;
    w.selected_column = 4;
    w.clicked_x = 200;
    w.clicked_y = 200;
    // Stored operators keyed for the model as it is (their values are not
    // a build's: only what is kept is looked at).
    ForwardGeometry g;
    // The model's geometry is used to key both stored operators, so they match before the step and
    // the checks afterwards show which of them the step keeps.
    QVERIFY(w.modelGeometry(g));
    w.layer_effects.assign(3, constant(9, 9, 1));
    w.layer_effects_key = w.layerEffectsKeyFor(g);
    QVERIFY(w.layerEffectsMatchModel());
    w.effects.shape(g.nz, g.My, g.Mx);
    w.effects.quarter[0][0] = 1.0f;
    w.effects.key = g.key();
    w.lateral_densities.assign(3, constant(9, 9, 5));
    // The size is taken before the steps because the stack may already hold entries, and the
    // history length is capped.
    const std::size_t undo = w.undo_stack.size();

    w.editHorizonGauss(+1);  // Down: the horizon goes 60 m deeper at the node
    // Horizon 1 starts at 250 m, as the untouched corner shows, so the node goes to 250 + 60 = 310
    // m.
    QCOMPARE(w.horizons.unmasked(1)[4][4], 310.0);
    QVERIFY(std::fabs(w.horizons.unmasked(1)[4][5] - 253.75) < 1e-5);  // q = 0.25: 60 * 0.5^4
    QCOMPARE(w.horizons.unmasked(1)[0][0], 250.0);
    // Grid level k lies at k times 100 m: level 3 is at 300 m and level 2 at 200 m. Values of 1
    // lie above horizon 1 and 2 below it. At column 5 the horizon only reached 253.75 m, so 300 m
    // is still below it there.
    QCOMPARE(w.den_grid[3][4][4], 1.0f);  // 300 m now lies above the horizon
    QCOMPARE(w.den_grid[3][4][5], 2.0f);
    QCOMPARE(w.den_grid[2][4][4], 1.0f);

    w.editHorizonGauss(-1);  // Up: back where it was
    w.editHorizonGauss(-1);  // and 60 m above
    QCOMPARE(w.horizons.unmasked(1)[4][4], 190.0);
    QCOMPARE(w.den_grid[2][4][4], 2.0f);  // 200 m now lies below it
    QCOMPARE(w.den_grid[3][4][4], 2.0f);
    QCOMPARE(w.den_grid[1][4][4], 1.0f);

    // One undo snapshot per step (the history keeps three), no change to
    // the stored effects (the grid's nodes stay) or the lateral maps; the
    // layered inversion's per-layer effects belong to the old layers and go.
    QCOMPARE(w.undo_stack.size(), std::min<std::size_t>(undo + 3, 3));
    QCOMPARE(w.undo_stack.back().horizon->index, 1);
    QVERIFY(w.effectsMatchModel());
    QCOMPARE(w.effects.quarter[0][0], 1.0f);
    QCOMPARE(w.lateral_densities, std::vector<field2D>(3, constant(9, 9, 5)));
    QVERIFY(w.layer_effects.empty());
    QVERIFY(fake.notes.isEmpty());
}

void TestHorizonEditWindow::stepNeedsAPickedHorizonThatExists_data()
{
    QTest::addColumn<int>("horizons");
    QTest::addColumn<int>("selected");
    // -1 means nothing picked, and 0 is the top horizon. The other two rows name a horizon index
    // the model does not have.
    QTest::newRow("nothing picked") << 3 << -1;
    QTest::newRow("the top") << 3 << 0;
    QTest::newRow("past the last") << 3 << 3;
    QTest::newRow("horizon 1 of a model with one horizon") << 1 << 1;
}

void TestHorizonEditWindow::stepNeedsAPickedHorizonThatExists()
{
    QFETCH(int, horizons);
    QFETCH(int, selected);
    MainWindow w;
    giveLayeredModel(w);
    // Cuts the model down to the row's number of horizons, while the grid stays as the layered
    // model built it.
    w.horizons.edit_all_depths([&](std::vector<field2D>& d) { d.resize(horizons); });
    w.selected_horizon = selected;
    w.selected_row = w.selected_column = 4;
    w.clicked_x = w.clicked_y = 200;
    const auto before = w.horizons;
    const vector3D grid = w.den_grid;
    // Both directions are tried. The step leaves horizons and grid unchanged and reports nothing,
    // unlike the off-grid case below, which raises an error.
    w.editHorizonGauss(+1);
    w.editHorizonGauss(-1);
    QCOMPARE(w.horizons, before);
    QCOMPARE(w.den_grid, grid);
    QVERIFY(fake.notes.isEmpty());
}

void TestHorizonEditWindow::stepOnHorizonsOffTheGridIsRefused()
{
    MainWindow w;
    giveLayeredModel(w);
    // Dropping the last row of every grid level leaves 8 rows of cells, while the horizons still
    // have 9 rows of nodes.
    for (auto& level : w.den_grid)
        level.pop_back();  // 8 rows of cells under 9 rows of horizon nodes
    w.selected_horizon = 1;
    w.selected_row = w.selected_column = 8;
    w.clicked_x = w.clicked_y = 400;
    const auto before = w.horizons;
    w.editHorizonGauss(+1);
    QCOMPARE(w.horizons, before);
    // The window's language is not set here, and the message comes in Russian.
    QCOMPARE(fake.errors(), QStringList{"Параметры разбиения горизонтов не соответствуют модели"});
}

void TestHorizonEditWindow::stepRefusedWhileARunHoldsTheModel()
{
    MainWindow w;
    giveLayeredModel(w);
    w.selected_horizon = 2;
    w.selected_row = w.selected_column = 4;
    w.clicked_x = w.clicked_y = 200;
    const auto before = w.horizons;
    {
        // While the guard lives, a forward run holds the model, so the step is refused with a
        // single error and the horizons stay as they were.
        RunGuard run(&w, RunKind::Forward);
        w.editHorizonGauss(-1);
        QCOMPARE(w.horizons, before);
        QCOMPARE(fake.errors().size(), 1);
    }
    // With the guard destroyed at the end of the block, the same Up step now moves horizon 2 at
    // the node to 640 m.
    w.editHorizonGauss(-1);
    QCOMPARE(w.horizons.unmasked(2)[4][4], 640.0);
}

QTEST_MAIN(TestHorizonEditWindow)
#include "tst_horizon_edit_window.moc"
