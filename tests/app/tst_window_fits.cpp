// The main window and its dialogs on a screen of 1366 x 768 or less: the
// status line never widens the window, whatever its notes; every dialog
// asks for no more than such a screen; the layers table shows its last
// column; Esc closes the modeless windows; Qt's own texts follow the
// language; a quit right after a save asks nothing.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/preferencesdialog.h"
#include "app/qt_catalogue.h"
#include "app/status_label.h"
#include "app/status_text.h"
#include "common/grid_geometry.h"
#include "common/text_numbers.h"
#include "editing/equationdialog.h"
#include "editing/formulasdialog.h"
#include "editing/gridconvertparams.h"
#include "editing/horizonseditingdialog.h"
#include "editing/horizonswindow.h"
#include "editing/inputvaluedialog.h"
#include "editing/modelparamswindow.h"
#include "editing/newmodelwindow.h"
#include "editing/smoothparamsdialog.h"
#include "editing/statisticsdialog.h"
#include "engine/inversion_parameters.h"
#include "engine/inversionhorizondialog.h"
#include "fake_interaction.h"
#include "formats/constvalueexportdialog.h"
#include "formats/importtm2dfiles.h"
#include "formats/surfer_grid.h"
#include "ml/mldensityconvertor.h"
#include "test_nodes.h"
#include "views/caxisdialog.h"
#include "views/horizontalslicedialog.h"
#include "views/scalexyzdialog.h"
#include "views/sliderwindow.h"
#include "views/windowlimitsdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <type_traits>

// Every dialog takes the program's Language and refuses a bare number, so a
// value other than the two languages cannot reach one.
template <typename D>
constexpr bool takesOnlyLanguage = std::is_invocable_v<decltype(&D::setLanguage), D&, Language>
                                   && !std::is_invocable_v<decltype(&D::setLanguage), D&, int>
                                   && !std::is_invocable_v<decltype(&D::setLanguage), D&, bool>;
static_assert(takesOnlyLanguage<PreferencesDialog>);
static_assert(takesOnlyLanguage<EquationDialog>);
static_assert(takesOnlyLanguage<FormulasDialog>);
static_assert(takesOnlyLanguage<GridConvertParams>);
static_assert(takesOnlyLanguage<HorizonsEditingDialog>);
static_assert(takesOnlyLanguage<HorizonsWindow>);
static_assert(takesOnlyLanguage<InputValueDialog>);
static_assert(takesOnlyLanguage<ModelParamsWindow>);
static_assert(takesOnlyLanguage<NewModelWindow>);
static_assert(takesOnlyLanguage<StatisticsDialog>);
static_assert(takesOnlyLanguage<inversion_parameters>);
static_assert(takesOnlyLanguage<MLDensityConvertor>);
static_assert(takesOnlyLanguage<HorizontalSliceDialog>);
static_assert(takesOnlyLanguage<ScaleXYZDialog>);
static_assert(takesOnlyLanguage<WindowLimitsDialog>);

namespace {

const QSize kSmallScreen(1366, 768);

using MakeDialog = std::function<QDialog*(Language language)>;

template <typename D>
MakeDialog withLanguage()
{
    return [](Language language) {
        auto* d = new D;
        d->setLanguage(language);
        return d;
    };
}

template <typename D>
MakeDialog plain()
{
    return [](Language) { return new D; };
}

bool within(const QSize& s, const QSize& room)
{
    return s.width() <= room.width() && s.height() <= room.height();
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// The room the window has on its screen.
QSize screenRoom(const QWidget& w)
{
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : kSmallScreen;
}

field2D field(std::size_t rows, std::size_t columns)
{
    field2D f(rows, std::vector<double>(columns));
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t i = 0; i < columns; ++i)
            f[j][i] = 0.1 * double(i) - 0.05 * double(j);
    return f;
}

}  // namespace

Q_DECLARE_METATYPE(MakeDialog)

class TestWindowFits : public QObject
{
    Q_OBJECT

private slots:
    void init() { fake.reset(new FakeInteraction); }
    void cleanup() { fake.reset(); }

    void longStatusNoteLeavesTheWidth();
    void offNodeNotesAndForwardWithoutComparisonLeaveTheWidth();
    void dialogsFitASmallScreen_data();
    void dialogsFitASmallScreen();
    void layersTableShowsItsLastColumn();
    void escClosesTheModelessWindows();
    void qtTextsFollowTheLanguage();
    void quitRightAfterASaveAsksNothing();
    void figuresHaveSixDigits_data();
    void figuresHaveSixDigits();
    void colourRangeSentBackUnlessEdited();

private:
    std::unique_ptr<FakeInteraction> fake;
};

// A note of 2 000 characters on the status line: the window keeps its
// width and minimum width; the line shows what fits, elided, and the whole
// note in its tooltip.
void TestWindowFits::longStatusNoteLeavesTheWidth()
{
    MainWindow w;
    w.resize(1000, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int minimum = w.minimumSizeHint().width();
    QVERIFY2(minimum <= kSmallScreen.width(), qPrintable(QString::number(minimum)));

    const QString note = QString(2000, QLatin1Char('x'));
    append_status_note(w.progress_label, note);
    w.misfit_label->setText(QString(500, QLatin1Char('y')));
    QCoreApplication::processEvents();
    QCOMPARE(w.minimumSizeHint().width(), minimum);
    QVERIFY(w.statusBar()->minimumSizeHint().width() < 100);
    QCOMPARE(w.width(), 1000);
    QVERIFY(w.width() <= screenRoom(w).width());

    auto* line = dynamic_cast<StatusNoteLabel*>(w.progress_label);
    QVERIFY(line);
    QCOMPARE(line->text(), note);  // notes still append to the whole text
    QVERIFY(line->shownText().size() < note.size());
    QVERIFY(line->shownText() != note);
    QVERIFY(line->geometry().right() <= w.width());
}

// The notes of an observed field opened half a step off the model's nodes,
// then of a forward answered No: the window keeps its width, and the line
// tells no count of blank nodes left out of a misfit that was not computed.
void TestWindowFits::offNodeNotesAndForwardWithoutComparisonLeaveTheWidth()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MainWindow w;
    w.language = Language::English;
    w.resize(1000, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int status_minimum = w.statusBar()->minimumSizeHint().width();

    const std::vector<double> x = nodes(8, 1000, 100), y = nodes(6, 2000, 100), z = nodes(5, 0, 50);
    w.den_grid.assign(5, vector2D(6, std::vector<data_type>(8, 2.5f)));
    w.den_grid[2][3][4] = 2.9f;
    w.x_calc = w.x_norm = x;
    w.y_calc = w.y_norm = y;
    w.z_calc = w.z_norm = z;
    w.calc_height = -10;
    // The field half a step off, with a blank node.
    const QString path = dir.path() + "/off.grd";
    field2D values = field(6, 8);
    values[0][0] = 1.70141e38;
    QVERIFY(write_surfer6_text_grid(path, values, geometry_of_nodes(nodes(8, 1050, 100), nodes(6, 2050, 100)), kNoBlankNodes).ok());
    fake->openNames << path;
    w.on_open_observed_field_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(!w.observed_field.empty());
    fake->answers << QMessageBox::No;
    w.on_forward_grid_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QCoreApplication::processEvents();

    // The maps drawn ask for room of their own; the status line none.
    QCOMPARE(w.statusBar()->minimumSizeHint().width(), status_minimum);
    QVERIFY(w.minimumSizeHint().width() <= kSmallScreen.width());
    QCOMPARE(w.width(), 1000);
    QVERIFY2(!w.progress_label->text().contains(QStringLiteral("left out")), qPrintable(w.progress_label->text()));
    QVERIFY(w.misfit_label->text().isEmpty());
}

void TestWindowFits::dialogsFitASmallScreen_data()
{
    QTest::addColumn<MakeDialog>("make");

    QTest::newRow("preferences") << withLanguage<PreferencesDialog>();
    QTest::newRow("equation") << withLanguage<EquationDialog>();
    QTest::newRow("formulas") << withLanguage<FormulasDialog>();
    QTest::newRow("grid conversion") << withLanguage<GridConvertParams>();
    QTest::newRow("horizon editing") << withLanguage<HorizonsEditingDialog>();
    QTest::newRow("layers table") << MakeDialog([](Language language) {
        auto* d = new HorizonsWindow;
        d->setLanguage(language);
        d->setLayers({2.1, 2.35, 2.512345, 2.7, 3.01}, {false, true, false, false, true});
        d->setNames({"Осадочный чехол", "Промежуточный комплекс", "Фундамент", "Layer four", "Layer five"});
        return d;
    });
    QTest::newRow("input value") << withLanguage<InputValueDialog>();
    QTest::newRow("vertical parameters") << withLanguage<ModelParamsWindow>();
    QTest::newRow("new model") << withLanguage<NewModelWindow>();
    QTest::newRow("smoothing") << plain<SmoothParamsDialog>();
    QTest::newRow("statistics") << withLanguage<StatisticsDialog>();
    QTest::newRow("inversion") << MakeDialog([](Language language) {
        auto* d = new inversion_parameters;
        d->setLanguage(language);
        return d;
    });
    QTest::newRow("horizon fitting") << plain<InversionHorizonDialog>();
    QTest::newRow("constant-value export") << plain<ConstValueExportDialog>();
    QTest::newRow("TM2D import") << plain<ImportTM2Dfiles>();
    QTest::newRow("machine learning") << withLanguage<MLDensityConvertor>();
    QTest::newRow("colour scale") << plain<CaxisDialog>();
    QTest::newRow("vertical section") << withLanguage<HorizontalSliceDialog>();
    QTest::newRow("scales") << withLanguage<ScaleXYZDialog>();
    QTest::newRow("sliders") << plain<SliderWindow>();
    QTest::newRow("window limits") << withLanguage<WindowLimitsDialog>();
}

// Each dialog in both languages: its size, size hint and minimum size hint
// within a 1366 x 768 screen (less a window frame and title).
void TestWindowFits::dialogsFitASmallScreen()
{
    QFETCH(MakeDialog, make);
    const QSize room = kSmallScreen - QSize(0, 40);
    for (Language language : {Language::Russian, Language::English}) {
        std::unique_ptr<QDialog> d(make(language));
        d->ensurePolished();
        if (QLayout* layout = d->layout())
            layout->activate();
        QVERIFY2(within(d->size(), room), qPrintable(sizeText(d->size())));
        QVERIFY2(within(d->sizeHint(), room), qPrintable(sizeText(d->sizeHint())));
        QVERIFY2(within(d->minimumSizeHint(), room), qPrintable(sizeText(d->minimumSizeHint())));
    }
}

// The layers table opened on a screen wide enough: every column shows, the
// last one too (not behind the vertical scroll bar).
void TestWindowFits::layersTableShowsItsLastColumn()
{
    for (Language language : {Language::Russian, Language::English}) {
        HorizonsWindow d;
        d.setLanguage(language);
        std::vector<double> densities;
        std::vector<bool> fixed;
        std::vector<QString> names;
        for (int i = 0; i < 30; ++i) {  // enough rows for the vertical scroll bar
            densities.push_back(2.0 + 0.0123456 * i);
            fixed.push_back(i % 2 == 0);
            names.push_back(QStringLiteral("Промежуточный комплекс %1").arg(i));
        }
        d.setLayers(densities, fixed);
        d.setNames(names);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCoreApplication::processEvents();
        auto* table = d.findChild<QTableWidget*>();
        QVERIFY(table);
        const int last = table->columnCount() - 1;
        const int right = table->columnViewportPosition(last) + table->columnWidth(last);
        if (screenRoom(d).width() >= 1280)
            QVERIFY2(right <= table->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(right).arg(table->viewport()->width())));
        QVERIFY(d.width() <= screenRoom(d).width());
    }
}

// Esc closes the layers table (modeless) and the Statistics window, from the
// window and from its table.
void TestWindowFits::escClosesTheModelessWindows()
{
    {
        auto* table = new HorizonsWindow;
        table->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<HorizonsWindow> alive(table);
        table->setLanguage(Language::English);
        table->setLayers({2.1, 2.4}, {false, false});
        table->show();
        QVERIFY(QTest::qWaitForWindowExposed(table));
        QTest::keyClick(table->findChild<QTableWidget*>(), Qt::Key_Escape);
        QTRY_VERIFY(!alive);
    }
    {
        StatisticsDialog stats;
        stats.setLanguage(Language::English);
        stats.setData({{2.0, 2.5, 2.25}, {2.0, 2.5, 2.25}}, {"A", "Total"});
        stats.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stats));
        QTest::keyClick(stats.findChild<QTableWidget*>(), Qt::Key_Escape);
        QVERIFY(!stats.isVisible());
        QCOMPARE(stats.result(), int(QDialog::Rejected));
        stats.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stats));
        QTest::keyClick(&stats, Qt::Key_Escape);
        QVERIFY(!stats.isVisible());
    }
}

// Russian: Qt's catalogue is installed, so a standard button says "Да";
// English takes it out again, at run time.
void TestWindowFits::qtTextsFollowTheLanguage()
{
    MainWindow w;
    // The language chosen in the preferences, as the dialog sends it.
    const auto choose = [&w](Language language) {
        std::vector<double> record = w.preferences;
        record[7] = language_index(language);
        w.set_preferences(record);
        QCOMPARE(w.language, language);
    };
    const auto yesText = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&'));
    };
    // The language is kept in the settings store as soon as it is chosen,
    // not only at a normal close (what the store held is put back at the end).
    const auto stored = [] {
        QSettings settings(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        return settings.value(QStringLiteral("preferences/language"), -1).toInt();
    };
    const Language held = w.language;
    choose(Language::Russian);
    QVERIFY(qt_catalogue_installed());
    QCOMPARE(yesText(), QStringLiteral("Да"));
    QCOMPARE(stored(), 0);
    choose(Language::English);
    QVERIFY(!qt_catalogue_installed());
    QCOMPARE(yesText(), QStringLiteral("Yes"));
    QCOMPARE(stored(), 1);
    choose(Language::Russian);
    QCOMPARE(yesText(), QStringLiteral("Да"));
    choose(held);
}

// A project saved, then the window closed: no question. A change after the
// save asks again; opening the saved file clears the mark as well.
void TestWindowFits::quitRightAfterASaveAsksNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/p.3Dproj";
    {
        MainWindow w;
        w.language = Language::English;
        const std::vector<double> x = nodes(8, 1000, 100), y = nodes(6, 2000, 100), z = nodes(5, 0, 50);
        w.den_grid.assign(5, vector2D(6, std::vector<data_type>(8, 2.5f)));
        w.x_calc = x, w.y_calc = y, w.z_calc = z;
        w.observed_field.set_values(field(6, 8));
        w.observed_field.set_geometry(geometry_of_nodes(x, y));
        QVERIFY(w.projectModified());
        fake->saveNames << path;
        w.on_save_project_triggered();
        QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
        QVERIFY(!w.projectModified());
        w.show();
        QVERIFY(w.close());
        QVERIFY(fake->questions.isEmpty());

        // A change asks again.
        w.show();
        w.den_grid[0][0][0] = 2.6f;
        fake->answers << QMessageBox::Cancel;
        QVERIFY(!w.close());
        QCOMPARE(fake->questions.size(), 1);
    }
    MainWindow opened;
    fake->openNames << path;
    opened.on_open_project_triggered();
    QVERIFY(!opened.den_grid.empty());
    opened.show();
    const int asked = fake->questions.size();
    QVERIFY(opened.close());
    QCOMPARE(fake->questions.size(), asked);
}

void TestWindowFits::figuresHaveSixDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounding");
    QTest::addColumn<QString>("text");
    const int nearest = int(text_numbers::Rounding::Nearest), down = int(text_numbers::Rounding::Down),
              up = int(text_numbers::Rounding::Up);
    QTest::newRow("colour min") << 383.6128000657153 << down << "383.612";
    QTest::newRow("colour max") << 397.29732028208423 << up << "397.298";
    QTest::newRow("mean") << 2.5500000000000003 << nearest << "2.55";
    QTest::newRow("six digits kept") << 2.43524 << up << "2.43524";
    QTest::newRow("float cell") << double(2.4f) << down << "2.4";
    QTest::newRow("negative down") << -12.345678901 << down << "-12.3457";
    QTest::newRow("negative up") << -12.345678901 << up << "-12.3456";
    QTest::newRow("large up") << 1234567.0 << up << "1234570";
    QTest::newRow("large down") << 1234567.0 << down << "1234560";
    QTest::newRow("small") << 0.000123456789 << nearest << "0.000123457";
    QTest::newRow("zero") << 0.0 << up << "0";
    QTest::newRow("tenth") << 0.3 << up << "0.3";
}

// Statistics, colour-scale fields: six significant digits at most, a
// range's ends rounded outward, a value with fewer digits as it is.
void TestWindowFits::figuresHaveSixDigits()
{
    QFETCH(double, value);
    QFETCH(int, rounding);
    QFETCH(QString, text);
    QCOMPARE(text_numbers::figure_text(value, text_numbers::Rounding(rounding)), text);
}

// The colour-scale dialog shows the range rounded outward; OK without edits
// sends back the very range given, an edited field its own value.
void TestWindowFits::colourRangeSentBackUnlessEdited()
{
    CaxisDialog d;
    d.setValues({383.6128000657153, 397.29732028208423});
    QCOMPARE(d.findChild<QLineEdit*>("min_caxis")->text(), QString("383.612"));
    QCOMPARE(d.findChild<QLineEdit*>("max_caxis")->text(), QString("397.298"));
    std::vector<double> sent;
    QObject::connect(&d, &CaxisDialog::set_caxis, [&sent](std::vector<double> v) { sent = v; });
    d.findChild<QPushButton*>("OKbutton")->click();
    QCOMPARE(sent, (std::vector<double>{383.6128000657153, 397.29732028208423}));
    d.setValues({383.6128000657153, 397.29732028208423});
    d.findChild<QLineEdit*>("max_caxis")->setText("400");
    d.findChild<QPushButton*>("OKbutton")->click();
    QCOMPARE(sent, (std::vector<double>{383.6128000657153, 400}));
}

QTEST_MAIN(TestWindowFits)
#include "tst_window_fits.moc"
