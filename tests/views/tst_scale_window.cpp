// The scale and window-limits dialogs and the main window's window-limit
// commands, offscreen: the dialogs' forms, texts and signals, the limits
// given to both maps and to the 3D view's bounds, and "Auto".
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "fake_interaction.h"
#include "views/scalexyzdialog.h"
#include "views/surf.h"
#include "views/windowlimitsdialog.h"

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// Looks up a child by type and object name. It returns nullptr when the form has no such widget,
// and every caller dereferences the result at once, so a renamed widget shows up as a null
// pointer.
template <typename T>
T* child(QObject* o, const char* name)
{
    return o->findChild<T*>(name);
}

// Density nodes x 1000 .. 1300, y 2000 .. 2200, z 0 .. 400; an observed
// field on the same x and y nodes.
void giveModel(MainWindow& w)
{
    // 5 depth layers of 3 rows by 4 columns, all 2.6, which matches the 5 z, 3 y and 4 x nodes set
    // on the next lines.
    w.den_grid.assign(5, vector2D(3, std::vector<data_type>(4, 2.6f)));
    w.x_calc = {1000, 1100, 1200, 1300};
    w.y_calc = {2000, 2100, 2200};
    w.z_calc = {0, 100, 200, 300, 400};
    // The comma operator runs the three copies in order, so the _norm coordinates hold exactly the
    // same nodes as the _calc ones.
    w.x_norm = w.x_calc, w.y_norm = w.y_calc, w.z_norm = w.z_calc;
    w.observed_field.set_values(field2D(3, std::vector<double>(4, 1.0)));
    w.observed_field.set_value(1, 2, 5);
    // 4 columns by 3 rows over x 1000..1300 and y 2000..2200. The last two numbers equal the
    // field's smallest and largest values, 1 and the 5 set just above.
    w.observed_field.set_geometry({4, 3, 1000, 1300, 2000, 2200, 1, 5});
    // Left unchecked. The tests then expect map ranges with unequal spans, such as 1000..1300 by
    // 2000..2200.
    w.ui->maps_equal_xy->setChecked(false);
}

// Two horizons on a grid at x 500..800 and y 600..800, well away from the density nodes, so a fit
// to the horizons can be told from a fit to the cube. The one node set to 875 becomes the deepest
// point.
void giveHorizons(MainWindow& w)
{
    w.horizons = {field2D(3, std::vector<double>(4, 0.0)), field2D(3, std::vector<double>(4, 150.0))};
    w.horizons.set_depth(1, 2, 3, 875);
    w.horizons.set_geometry({4, 3, 500, 800, 600, 800});
    w.densities = {2.0, 2.3};
    w.fixed = {false, false};
    w.layers_names = {QString(), QString()};
}

// Surf's six bounds in the same order as window_limits and the dialog's fields: x min, x max, y
// min, y max, z min, z max. One array can therefore be compared against either.
std::array<double, 6> bounds(const MainWindow& w)
{
    return {{w.surf->min_x, w.surf->max_x, w.surf->min_y, w.surf->max_y, w.surf->min_z, w.surf->max_z}};
}

}  // namespace

class TestScaleWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh FakeInteraction, so recorded dialogs, questions and errors never
    // carry over. cleanup destroys it before the next init.
    void init() { fake.reset(new FakeInteraction); }
    void cleanup() { fake.reset(); }

    void scaleDialogForm();
    void scaleDialogLanguage();
    void scaleDialogTypeChangeKeepsTheRatio();
    void scaleDialogReturnAppliesAndStaysOpen();
    void scaleDialogOkAppliesAndCloses();
    void scaleDialogCancelHandsBackTheExactRatio();
    void scaleDialogRefusesValuesThatDrawNothing_data();
    void scaleDialogRefusesValuesThatDrawNothing();
    void setScaleKeepsTheType();

    void limitsDialogForm_data();
    void limitsDialogForm();
    void limitsDialogValuesAndOk();
    void manualLimitsStartFromTheViewBounds();
    void manualLimitsOfferTheDataNotAStaleView();
    void manualLimitsKeepWhatWasSet();
    void cancelledLimitsChangeNothing();
    void limitsBoundBothMapsAndTheView();
    void emptyFieldGivesZero();
    void autoFitsTheShownCube();
    void autoFitsTheShownVpCube();
    void autoFitsTheHorizons();
    void autoKeepsTheFaultsInView();
    void autoWithoutDataKeepsTheBounds();

private:
    std::unique_ptr<FakeInteraction> fake;
    // Runs "Manual" while `work` fills the dialog; true presses OK.
    void runLimits(MainWindow& w, const std::function<bool(WindowLimitsDialog*)>& work);
};

// ---------------------------------------------------------------------------
// Scale dialog

void TestScaleWindow::scaleDialogForm()
{
    // A stack object. WA_DeleteOnClose is switched off again at the end, so the dialog is only
    // ever destroyed by going out of scope.
    ScaleXYZDialog d;
    QCOMPARE(d.objectName(), QString("ScaleXYZDialog"));
    QCOMPARE(d.windowTitle(), QString("Z:XY"));
    QCOMPARE(d.size(), QSize(519, 140));
    QVERIFY(d.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(child<QLabel>(&d, "label")->text(), QString("Z:XY"));
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->count(), 2);
    // Before any setLanguage the form's texts are the Russian ones.
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->itemText(0), QString::fromUtf8("Пиксели"));
    QCOMPARE(child<QPushButton>(&d, "OkButton")->text(), QString("Ok"));
    // Neither button is auto-default, so Return in the line edit does not press OK. The Return
    // test relies on this to apply the scale and keep the dialog open.
    QVERIFY(!child<QPushButton>(&d, "OkButton")->autoDefault());
    QVERIFY(!child<QPushButton>(&d, "CancelButton")->autoDefault());
    d.setAttribute(Qt::WA_DeleteOnClose, false);
}

void TestScaleWindow::scaleDialogLanguage()
{
    ScaleXYZDialog d;
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.setLanguage(Language::English);
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->itemText(0), QString("Pixels"));
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->itemText(1), QString("Distance"));
    QCOMPARE(child<QPushButton>(&d, "CancelButton")->text(), QString("Cancel"));
    QCOMPARE(child<QPushButton>(&d, "OkButton")->text(), QString("Ok"));
    QCOMPARE(d.windowTitle(), QString("Z:XY"));
    d.setLanguage(Language::Russian);
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->itemText(1), QString::fromUtf8("Расстояние"));
    QCOMPARE(child<QPushButton>(&d, "CancelButton")->text(), QString::fromUtf8("Отмена"));
}

void TestScaleWindow::scaleDialogTypeChangeKeepsTheRatio()
{
    ScaleXYZDialog d;
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    // Spans H = 10000 and V = 2000 give H / V = 5. The "Distance" value is the "Pixels" value
    // times 5, so 2 pixels shows as 10, and switching back shows 2 again.
    d.setSpans(10000, 2000);
    d.setValues(0, 2);
    QLineEdit* input = child<QLineEdit>(&d, "input_scale");
    QCOMPARE(input->text(), QString("2"));
    child<QComboBox>(&d, "scaling_type")->setCurrentIndex(1);
    QCOMPARE(input->text(), QString("10"));
    child<QComboBox>(&d, "scaling_type")->setCurrentIndex(0);
    QCOMPARE(input->text(), QString("2"));
    // setValues shows the value given, whatever the type was.
    d.setValues(1, 3.14159265);
    QCOMPARE(input->text(), QString("3.14159265"));
    QCOMPARE(child<QComboBox>(&d, "scaling_type")->currentIndex(), 1);
}

void TestScaleWindow::scaleDialogReturnAppliesAndStaysOpen()
{
    ScaleXYZDialog d;
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.setValues(1, 2);
    d.show();
    // The string-based SIGNAL form records scaleSelected as (type index, value).
    QSignalSpy spy(&d, SIGNAL(scaleSelected(int, double)));
    QLineEdit* input = child<QLineEdit>(&d, "input_scale");
    input->setText("2.5");
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), 1);
    QCOMPARE(spy.first().at(1).toDouble(), 2.5);
    QVERIFY(d.isVisible());
}

void TestScaleWindow::scaleDialogOkAppliesAndCloses()
{
    // The dialog lives on the heap, and the QPointer turns null once WA_DeleteOnClose has deleted
    // it. That deletion waits for the event loop, hence QTRY_VERIFY.
    QPointer<ScaleXYZDialog> d = new ScaleXYZDialog;
    d->setValues(0, 4);
    d->show();
    QSignalSpy spy(d.data(), SIGNAL(scaleSelected(int, double)));
    // Shows that OK emits only scaleSelected and never cancelClicked as well.
    QSignalSpy cancel(d.data(), SIGNAL(cancelClicked(double)));
    child<QPushButton>(d, "OkButton")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), 0);
    QCOMPARE(spy.first().at(1).toDouble(), 4.0);
    QCOMPARE(cancel.count(), 0);
    QTRY_VERIFY(d.isNull());  // deleted when closed
}

// The ratio found at opening comes back whole, also below 1 (kept as an
// integer it would come back as 0, which draws nothing).
void TestScaleWindow::scaleDialogCancelHandsBackTheExactRatio()
{
    QPointer<ScaleXYZDialog> d = new ScaleXYZDialog;
    // Cancel sends back this opening ratio, not the 2 shown in the field.
    d->setInitialRatio(0.4);
    d->setValues(0, 2);
    d->show();
    QSignalSpy spy(d.data(), SIGNAL(cancelClicked(double)));
    QSignalSpy applied(d.data(), SIGNAL(scaleSelected(int, double)));
    child<QPushButton>(d, "CancelButton")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toDouble(), 0.4);
    QCOMPARE(applied.count(), 0);
    QTRY_VERIFY(d.isNull());
}

// Each row is text that must be refused, whether typed and followed by Return or followed by OK.
void TestScaleWindow::scaleDialogRefusesValuesThatDrawNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-1";
    QTest::newRow("empty") << "";
    QTest::newRow("unreadable") << "abc";
    QTest::newRow("infinite") << "inf";
}

void TestScaleWindow::scaleDialogRefusesValuesThatDrawNothing()
{
    QFETCH(QString, text);
    QPointer<ScaleXYZDialog> d = new ScaleXYZDialog;
    d->show();
    QSignalSpy spy(d.data(), SIGNAL(scaleSelected(int, double)));
    QLineEdit* input = child<QLineEdit>(d, "input_scale");
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
    // Both Return and OK are tried with the bad text. Neither emits scaleSelected, and the dialog
    // stays open.
    child<QPushButton>(d, "OkButton")->click();
    QCOMPARE(spy.count(), 0);
    QVERIFY(!d.isNull());
    QVERIFY(d->isVisible());  // stays open for a usable value
    // A refused value marks the field with a style sheet.
    QVERIFY(!input->styleSheet().isEmpty());
    // The key edits leave "2" in the field, which clears the mark and is accepted by the next OK.
    input->setText("1");
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClick(input, Qt::Key_2);
    QVERIFY(input->styleSheet().isEmpty());  // the mark goes with the edit
    child<QPushButton>(d, "OkButton")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).toDouble(), 2.0);
    QTRY_VERIFY(d.isNull());
}

void TestScaleWindow::setScaleKeepsTheType()
{
    MainWindow w;
    // z_scale_type starts at 0, the "Pixels" type.
    QCOMPARE(w.z_scale_type, 0);
    w.setScale(1, 2);
    QCOMPARE(w.z_scale_type, 1);
    w.setScale(0, 0);  // no graph here: only the type is kept
    QCOMPARE(w.z_scale_type, 0);
}

// ---------------------------------------------------------------------------
// Window-limits dialog

void TestScaleWindow::limitsDialogForm_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("english") << Language::English << "Window limits" << "X, m" << "Cancel";
    QTest::newRow("russian") << Language::Russian << QString::fromUtf8("Размеры окна") << QString::fromUtf8("X, м")
                             << QString::fromUtf8("Отмена");
}

void TestScaleWindow::limitsDialogForm()
{
    QFETCH(Language, language);
    QFETCH(QString, title);
    QFETCH(QString, x);
    QFETCH(QString, cancel);
    WindowLimitsDialog d;
    QCOMPARE(d.objectName(), QString("WindowLimitsDialog"));
    // Until setLanguage runs, the title is the form's default.
    QCOMPARE(d.windowTitle(), QString("Dialog"));
    d.setLanguage(language);
    QCOMPARE(d.windowTitle(), title);
    QCOMPARE(child<QLabel>(&d, "xLabel")->text(), x);
    // The Z label is the X label with X replaced by Z, for example "X, м" becomes "Z, м".
    QCOMPARE(child<QLabel>(&d, "zLabel")->text(), QString(x).replace('X', 'Z'));
    QCOMPARE(child<QPushButton>(&d, "CancelButton")->text(), cancel);
    QCOMPARE(child<QLabel>(&d, "minLabel")->text(), QString("Min"));
    QCOMPARE(child<QLabel>(&d, "maxLabel")->text(), QString("Max"));
    QCOMPARE(child<QPushButton>(&d, "OkButton")->text(), QString("Ok"));
}

void TestScaleWindow::limitsDialogValuesAndOk()
{
    WindowLimitsDialog d;
    // A vector of three values leaves the fields empty. Only a full six-value vector fills them.
    d.setValues({1, 2, 3});
    QVERIFY(child<QLineEdit>(&d, "inputXmin")->text().isEmpty());
    // Large and fractional values are shown in plain digits, with no exponent form and no
    // rounding.
    d.setValues({1000, 1234567.891, -50, 50.5, 0, 2500});
    QCOMPARE(child<QLineEdit>(&d, "inputXmax")->text(), QString("1234567.891"));
    QCOMPARE(child<QLineEdit>(&d, "inputYmin")->text(), QString("-50"));
    child<QLineEdit>(&d, "inputZmax")->setText("3000");
    QSignalSpy spy(&d, SIGNAL(sizeSelected(std::vector<double>&)));
    std::vector<double> got;
    // When sizeSelected arrives, the dialog is either hidden already or already accepted. The
    // handler copies the six values out of the reference it is given.
    connect(&d, &WindowLimitsDialog::sizeSelected, this, [&](std::vector<double>& sz) {
        QVERIFY(!d.isVisible() || d.result() == QDialog::Accepted);
        got = sz;
    });
    d.show();
    child<QPushButton>(&d, "OkButton")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(got, (std::vector<double>{1000, 1234567.891, -50, 50.5, 0, 3000}));
}

// Installs a hook that handles the next dialog the window runs. Any dialog that is not a
// WindowLimitsDialog, or not parented to w, is rejected. Otherwise `work` fills the fields, the
// matching button is clicked, and the dialog's own result is returned as exec would return it.
void TestScaleWindow::runLimits(MainWindow& w, const std::function<bool(WindowLimitsDialog*)>& work)
{
    fake->onDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<WindowLimitsDialog*>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        if (d->parent() != &w)
            return int(QDialog::Rejected);
        if (work(d))
            child<QPushButton>(d, "OkButton")->click();
        else
            child<QPushButton>(d, "CancelButton")->click();
        return d->result();
    };
    w.on_view_limits_triggered();
}

void TestScaleWindow::manualLimitsStartFromTheViewBounds()
{
    // A window that is never shown; this file runs offscreen.
    MainWindow w;
    w.language = Language::English;
    giveModel(w);
    w.on_view_dens_triggered();
    QStringList shown;
    QString title;
    runLimits(w, [&](WindowLimitsDialog* d) {
        title = d->windowTitle();
        for (const char* n : {"inputXmin", "inputXmax", "inputYmin", "inputYmax", "inputZmin", "inputZmax"})
            shown << child<QLineEdit>(d, n)->text();
        return true;
    });
    // Exactly one dialog was run, and it was the limits dialog.
    QCOMPARE(fake->dialogs, QStringList{"WindowLimitsDialog"});
    QCOMPARE(title, QString("Window limits"));
    QCOMPARE(shown, (QStringList{"1000", "1300", "2000", "2200", "0", "400"}));
    // OK without edits stores the bounds as shown.
    QCOMPARE(w.window_limits, (std::vector<double>{1000, 1300, 2000, 2200, 0, 400}));
    // The dialog is no longer a child of the window once it has closed.
    QVERIFY(w.findChildren<WindowLimitsDialog*>().isEmpty());  // not kept after it closed
}

void TestScaleWindow::manualLimitsKeepWhatWasSet()
{
    MainWindow w;
    giveModel(w);
    // Already-set limits are offered as stored, so 6.5 keeps its fraction.
    w.window_limits = {1, 2, 3, 4, 5, 6.5};
    QStringList shown;
    runLimits(w, [&](WindowLimitsDialog* d) {
        for (const char* n : {"inputXmin", "inputZmax"})
            shown << child<QLineEdit>(d, n)->text();
        return false;
    });
    QCOMPARE(shown, (QStringList{"1", "6.5"}));
}

void TestScaleWindow::cancelledLimitsChangeNothing()
{
    MainWindow w;
    giveModel(w);
    w.on_view_dens_triggered();
    runLimits(w, [&](WindowLimitsDialog* d) {
        // An edit followed by Cancel leaves window_limits empty.
        child<QLineEdit>(d, "inputXmin")->setText("-5");
        return false;
    });
    QVERIFY(w.window_limits.empty());
}

// The limits, also narrower than the cube and unordered as typed, bound both
// maps and the 3D view.
void TestScaleWindow::limitsBoundBothMapsAndTheView()
{
    MainWindow w;
    giveModel(w);
    w.on_view_dens_triggered();
    w.plotObserved();
    runLimits(w, [&](WindowLimitsDialog* d) {
        // Every limit lies inside the cube's nodes, so both the maps and Surf's bounds shrink to
        // exactly these values.
        const QStringList v{"1100", "1200", "2050", "2150", "100", "300"};
        const char* names[] = {"inputXmin", "inputXmax", "inputYmin", "inputYmax", "inputZmin", "inputZmax"};
        for (int i = 0; i < 6; ++i)
            child<QLineEdit>(d, names[i])->setText(v[i]);
        return true;
    });
    QCOMPARE(w.window_limits, (std::vector<double>{1100, 1200, 2050, 2150, 100, 300}));
    QCOMPARE(w.ui->observed_axes->xAxis->range(), QCPRange(1100, 1200));
    QCOMPARE(w.ui->observed_axes->yAxis->range(), QCPRange(2050, 2150));
    QCOMPARE(bounds(w), (std::array<double, 6>{{1100, 1200, 2050, 2150, 100, 300}}));
    // A later redraw keeps them.
    w.show3Dgrid();
    QCOMPARE(bounds(w), (std::array<double, 6>{{1100, 1200, 2050, 2150, 100, 300}}));
    // Horizons view too.
    giveHorizons(w);
    // The horizons lie at x 500..800, outside the limits, and the bounds still stay at the limits.
    w.on_view_horizons_triggered();
    QCOMPARE(bounds(w), (std::array<double, 6>{{1100, 1200, 2050, 2150, 100, 300}}));
    QVERIFY(fake->errors().isEmpty());
}

void TestScaleWindow::emptyFieldGivesZero()
{
    MainWindow w;
    giveModel(w);
    w.on_view_dens_triggered();
    runLimits(w, [&](WindowLimitsDialog* d) {
        // A cleared field and the unreadable "x" both become 0. The four untouched fields keep the
        // bounds they were shown with, 1300, 2000, 0 and 400.
        child<QLineEdit>(d, "inputXmin")->clear();
        child<QLineEdit>(d, "inputYmax")->setText("x");
        return true;
    });
    QCOMPARE(w.window_limits, (std::vector<double>{0, 1300, 2000, 0, 0, 400}));
}

void TestScaleWindow::autoFitsTheShownCube()
{
    MainWindow w;
    giveModel(w);
    w.on_view_dens_triggered();
    // Limits far wider than the cube. Auto must clear them and return to the node ranges
    // 1000..1300, 2000..2200 and 0..400.
    std::vector<double> limits{0, 5000, 0, 5000, 0, 9000};
    w.setWindowSize(limits);
    QCOMPARE(w.ui->observed_axes->xAxis->range(), QCPRange(0, 5000));
    w.on_auto_window_size_triggered();
    QVERIFY(w.window_limits.empty());
    QCOMPARE(bounds(w), (std::array<double, 6>{{1000, 1300, 2000, 2200, 0, 400}}));
    QCOMPARE(w.ui->observed_axes->xAxis->range(), QCPRange(1000, 1300));
    QCOMPARE(w.ui->observed_axes->yAxis->range(), QCPRange(2000, 2200));
}

void TestScaleWindow::autoFitsTheShownVpCube()
{
    MainWindow w;
    giveModel(w);
    // A 2 by 2 by 2 Vp cube on nodes x 0..10, y 20..50 and z 5..95. After Auto the bounds follow
    // these nodes, not the density model from giveModel, because the Vp view is the one shown.
    w.Vp_grid.assign(2, vector2D(2, std::vector<data_type>(2, 3000.0f)));
    w.x_vp = {0, 10}, w.y_vp = {20, 50}, w.z_vp = {5, 95};
    w.on_view_Vp_triggered();
    std::vector<double> limits{-1, 1, -1, 1, -1, 1};
    w.setWindowSize(limits);
    w.on_auto_window_size_triggered();
    QCOMPARE(bounds(w), (std::array<double, 6>{{0, 10, 20, 50, 5, 95}}));
}

void TestScaleWindow::autoFitsTheHorizons()
{
    MainWindow w;
    giveHorizons(w);
    // The expected z range 0..875 reaches from the shallow horizon down to the single node set to
    // 875.
    w.on_view_horizons_triggered();
    std::vector<double> limits{-1, 1, -1, 1, -1, 1};
    w.setWindowSize(limits);
    QCOMPARE(bounds(w), (std::array<double, 6>{{-1, 1, -1, 1, -1, 1}}));
    w.on_auto_window_size_triggered();
    QCOMPARE(bounds(w), (std::array<double, 6>{{500, 800, 600, 800, 0, 875}}));
}

// "Auto" fits the data and keeps the faults inside the view, as every redraw does.
void TestScaleWindow::autoKeepsTheFaultsInView()
{
    MainWindow w;
    giveModel(w);
    // One stick from (900, 2100, 50) to (950, 2100, 700). It lowers min x to 900 and raises max z
    // to 700. Its y of 2100 lies inside 2000..2200, so y is unchanged, and the other bounds still
    // come from the grid.
    w.faults.sticks = {{{QVector3D(900, 2100, 50), QVector3D(950, 2100, 700)}}};
    w.faults.names = {"F1"};
    w.on_view_dens_triggered();
    w.on_auto_window_size_triggered();
    QCOMPARE(bounds(w), (std::array<double, 6>{{900, 1300, 2000, 2200, 0, 700}}));
}

// A project far from the origin, whose view was last left with the bounds of
// an earlier small model: the dialog offers the data's bounds.
void TestScaleWindow::manualLimitsOfferTheDataNotAStaleView()
{
    MainWindow w;
    giveModel(w);
    // The shift moves the x nodes to 512000..512300.
    for (double& x : w.x_calc)
        x += 511000;
    w.x_norm = w.x_calc;
    // The dens view is only checked, not redrawn, so Surf keeps the stale bounds set next. The
    // dialog must read the data instead.
    w.ui->view_dens->setChecked(true);
    w.surf->min_x = 0, w.surf->max_x = 1000, w.surf->min_y = 0, w.surf->max_y = 1000, w.surf->min_z = 0,
    w.surf->max_z = 300;
    QStringList shown;
    runLimits(w, [&](WindowLimitsDialog* d) {
        for (const char* n : {"inputXmin", "inputXmax", "inputYmin", "inputYmax", "inputZmin", "inputZmax"})
            shown << child<QLineEdit>(d, n)->text();
        return false;
    });
    QCOMPARE(shown, (QStringList{"512000", "512300", "2000", "2200", "0", "400"}));
    // The dialog was cancelled, so no limits are stored.
    QVERIFY(w.window_limits.empty());
}

void TestScaleWindow::autoWithoutDataKeepsTheBounds()
{
    MainWindow w;
    // No model data is given. Auto still clears window_limits, but Surf's bounds stay at 1..6 as
    // set here.
    w.surf->min_x = 1, w.surf->max_x = 2, w.surf->min_y = 3, w.surf->max_y = 4, w.surf->min_z = 5,
    w.surf->max_z = 6;
    w.window_limits = {0, 1, 0, 1, 0, 1};
    w.on_auto_window_size_triggered();
    QVERIFY(w.window_limits.empty());
    QCOMPARE(bounds(w), (std::array<double, 6>{{1, 2, 3, 4, 5, 6}}));
    QVERIFY(fake->errors().isEmpty());
}

// QTEST_MAIN creates the application and runs every private slot in turn, with init before and
// cleanup after each test.
QTEST_MAIN(TestScaleWindow)
#include "tst_scale_window.moc"
