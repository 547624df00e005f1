// The vertical-section dialog on its own, offscreen: its form and texts in
// both languages, the line it sends on every redraw, the map and its profile
// picking, the section, horizons, profiles and fault crossings it draws, the
// cube menu, the BLN import of a line and its writers.
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "fake_interaction.h"
#include "formats/bln.h"
#include "views/horizontalslicedialog.h"

// Lets QSignalSpy store the pointer argument of the dialog's resizeEvent signal.
// resizeGoesThroughItsSignal also registers the type at run time before it creates the spy.
Q_DECLARE_METATYPE(QResizeEvent*)

namespace {

using Line = QList<QVariant>;

// Finds a child by object name and stops the whole run with qFatal if there is none. A renamed
// widget in the form then fails loudly instead of handing a null pointer to the test.
template <typename W>
W* child(QObject* o, const char* name)
{
    W* w = o->findChild<W*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Returns the text of a named widget. A QLabel is looked for before a QPushButton, so a label wins
// if both share the name. qFatal ends the run, so the final return is never reached.
QString text(QObject* o, const char* name)
{
    if (auto* l = o->findChild<QLabel*>(QString::fromLatin1(name)))
        return l->text();
    if (auto* b = o->findChild<QPushButton*>(QString::fromLatin1(name)))
        return b->text();
    qFatal("no text widget %s", name);
    return QString();
}

// Truncate makes the file hold exactly the given bytes. If the open fails, QVERIFY marks the test
// failed and returns from this helper only, so the caller keeps running.
void writeText(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Curves of a plot by name.
QList<QCPCurve*> curvesNamed(QCustomPlot* plot, const QString& name)
{
    // Walks every plottable, keeps only QCPCurve objects whose name matches exactly, and returns
    // them in plottable order. An empty name picks out the unnamed curves, which is how the tests
    // find the map outline, the red section line and the crossing curve. Order matters: the
    // outline is the first unnamed curve and the red line the last.
    QList<QCPCurve*> out;
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (auto* c = qobject_cast<QCPCurve*>(plot->plottable(i)))
            if (c->name() == name)
                out << c;
    return out;
}

// Counts plottables through QObject::inherits by class name, so subclasses of the named class
// count too.
int countOf(QCustomPlot* plot, const char* className)
{
    int n = 0;
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (plot->plottable(i)->inherits(className))
            ++n;
    return n;
}

// A section of 3 levels at depths 0, 100, 200 and 4 samples 0 .. 30.
struct Section
{
    // One row per depth level and one column per sample. values[1][2] = 7 is the cell that
    // sectionDrawnWithColourMap reads as sample 2, level 1.
    std::vector<std::vector<double>> values{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    std::vector<double> x{0, 10, 20, 30};
    std::vector<double> z{0, 100, 200};
};

}  // namespace

// init and cleanup run around every test function, so each one starts with a fresh fake and an
// empty temporary folder.
class TestSectionDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formInBothLanguages_data();
    void formInBothLanguages();
    void initialState();
    void setLineEmitsAndKeepsDigits();
    void enterInEveryFieldReextracts();
    void depthTypeEmitsDirChanged();
    void mapViewAndCurves();
    void redrawResetsMapView();
    void clickAndTakeProfile();
    void profileButtonIgnoresOtherCurves();
    void sectionDrawnWithColourMap();
    void sectionWithoutSamplesKeepsPrevious();
    void contextMenuItems();
    void switchingCubeRedraws();
    void horizonsDrawnAsMagentaLines();
    void profilesAndRmse_data();
    void profilesAndRmse();
    void faultsTracesAndCrossings();
    void importLine();
    void importLineErrors_data();
    void importLineErrors();
    void sectionBlnWriter();
    void crossingsWriter();
    void resizeGoesThroughItsSignal();

private:
    // Holds the file names a test queues for open dialogs and records file requests and error
    // messages. Recreating it per test keeps queued names and errors from leaking into the next
    // test.
    std::unique_ptr<FakeInteraction> fake;
    // Reset in cleanup, which deletes the folder together with every file a test wrote into it.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSectionDialog::init()
{
    fake.reset(new FakeInteraction);
    dir.reset(new QTemporaryDir);
    // An invalid folder would make every filePath below point nowhere, so the test stops here.
    QVERIFY(dir->isValid());
}

void TestSectionDialog::cleanup()
{
    fake.reset();
    dir.reset();
}

void TestSectionDialog::formInBothLanguages_data()
{
    // texts holds the window title, then the eleven texts in the order of names[] in
    // formInBothLanguages. The last entry is the caption of the take-from-profile button.
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("texts");  // title, then the widgets below in order
    QTest::newRow("English") << Language::English
                             << QStringList{"Slices export", "Line parameters", "X, m", "Y, m", "Start", "End",
                                            "Step, m", "Depths", "Import BLN", "Set coordinates", "Export", "⏎"};
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{"Экспорт срезов", "Параметры линии среза", "X, м", "Y, м", "Начало",
                                            "Конец", "Шаг по профилю, м", "Глубины", "Импорт BLN",
                                            "Обновить координаты", "Экспорт", "⏎"};
}

void TestSectionDialog::formInBothLanguages()
{
    QFETCH(Language, language);
    QFETCH(QStringList, texts);
    HorizontalSliceDialog d;
    // Switching to the other language first means any text still right from construction would be
    // overwritten. The checks then prove that setLanguage itself sets every text.
    d.setLanguage(language == Language::Russian ? Language::English : Language::Russian);  // the other one first: every text is set
    d.setLanguage(language);
    QCOMPARE(d.windowTitle(), texts[0]);
    // Eleven names, matched index by index to texts[1] onwards.
    const char* names[] = {"titleLabel", "xLabel",    "yLabel",           "minLabel",
                           "maxLabel",   "stepLabel", "depthsLabel",      "importCoordinates",
                           "setCoordinates", "saveSlice", "setCoordsFromProfile"};
    for (int i = 0; i < 11; ++i)
        QCOMPARE(text(&d, names[i]), texts[i + 1]);
    // Index 0 is the negative depth choice and index 1 the positive one. setDepthType and
    // exportOrientation rely on the same order.
    auto* box = child<QComboBox>(&d, "depthType");
    QCOMPARE(box->count(), 2);
    // The depth sign in the dialog's language.
    QCOMPARE(box->itemText(0), language == Language::Russian ? QString::fromUtf8("Отрицательные") : QString("Negative"));
    QCOMPARE(box->itemText(1), language == Language::Russian ? QString::fromUtf8("Положительные") : QString("Positive"));
}

void TestSectionDialog::initialState()
{
    HorizontalSliceDialog d;
    // As laid out, within the screen's free area (and 1366 x 768).
    QVERIFY(d.size().width() <= 1224 && d.size().height() <= 690);
    // The offscreen screen's free area can be smaller than the fixed limits above, so both bounds
    // are checked.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY(d.size().width() <= room.width() && d.size().height() <= room.height());
    // The location map's coordinates in plain whole metres (7035000, not 7.035·10⁶).
    for (QCPAxis* axis : {child<QCustomPlot>(&d, "map")->xAxis, child<QCustomPlot>(&d, "map")->yAxis})
        QVERIFY(axis->numberFormat() == "f" && axis->numberPrecision() == 0);
    QVERIFY(d.windowFlags() & Qt::Window);
    QVERIFY(d.styleSheet().contains("background: 'white'"));
    // 1 is the value reported while density is shown. Later tests reach 3 through the Vs menu item
    // and 4 through showR.
    QCOMPARE(d.sliceType(), 1);
    // The button stays hidden until a profile curve on the map is clicked (see
    // clickAndTakeProfile).
    QVERIFY(child<QPushButton>(&d, "setCoordsFromProfile")->isHidden());
    // With autoDefault off, no button is clicked by Enter. Enter is left to the line fields, whose
    // single emission per key setLineEmitsAndKeepsDigits counts.
    for (const char* b : {"importCoordinates", "setCoordinates", "saveSlice"})
        QVERIFY(!child<QPushButton>(&d, b)->autoDefault());
    QVERIFY(!d.sectionColorScale()->visible());
    QCOMPARE(d.sectionPlot()->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(d.mapPlot()->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(d.mapPlot()->interactions().testFlag(QCP::iRangeZoom));
    QVERIFY(d.mapPlot()->interactions().testFlag(QCP::iSelectPlottables));
    // Tab order of the line fields.
    QWidget* w = child<QLineEdit>(&d, "xmin");
    const char* order[] = {"ymin", "xmax", "ymax", "dx"};
    for (const char* next : order) {
        w = w->nextInFocusChain();
        // Skips labels and buttons in the focus chain so that only line edits are compared.
        while (w && !qobject_cast<QLineEdit*>(w))
            w = w->nextInFocusChain();
        QVERIFY(w);
        QCOMPARE(w->objectName(), QString(next));
    }
}

void TestSectionDialog::setLineEmitsAndKeepsDigits()
{
    HorizontalSliceDialog d;
    // The arguments arrive as x1, x2, y1, y2, step, in the same order setLineCoordinates takes
    // them.
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));
    // UTM-sized coordinates keep every digit in the fields.
    d.setLineCoordinates(512345.67, 513000, 5512345.25, 5513000.5, 12.5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0], (Line{512345.67, 513000.0, 5512345.25, 5513000.5, 12.5}));
    QCOMPARE(child<QLineEdit>(&d, "xmin")->text(), QString("512345.67"));
    QCOMPARE(child<QLineEdit>(&d, "ymin")->text(), QString("5512345.25"));
    QCOMPARE(child<QLineEdit>(&d, "xmax")->text(), QString("513000"));
    QCOMPARE(child<QLineEdit>(&d, "ymax")->text(), QString("5513000.5"));
    QCOMPARE(child<QLineEdit>(&d, "dx")->text(), QString("12.5"));
    // Enter sends exactly the same line again.
    QTest::keyClick(child<QLineEdit>(&d, "dx"), Qt::Key_Return);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[1], spy[0]);
}

void TestSectionDialog::enterInEveryFieldReextracts()
{
    HorizontalSliceDialog d;
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));
    d.setLineCoordinates(0, 100, 0, 50, 10);
    // Drops the emission made by setLineCoordinates, so that only Enter presses are counted.
    spy.clear();
    int expected = 0;
    // Key_Enter here and Key_Return in setLineEmitsAndKeepsDigits: both keys trigger the
    // extraction.
    for (const char* name : {"xmin", "xmax", "ymin", "ymax", "dx"}) {
        auto* field = child<QLineEdit>(&d, name);
        // Typing alone changes nothing.
        QTest::keyClicks(field, "1");
        QCOMPARE(spy.count(), expected);
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(spy.count(), ++expected);
    }
    // Every field got a "1" appended; an unreadable field counts as 0.
    QCOMPARE(spy.last(), (Line{1.0, 1001.0, 1.0, 501.0, 101.0}));
    // The button re-reads all five fields. "abc" cannot be parsed, so the step goes out as 0 while
    // the other four keep their values.
    child<QLineEdit>(&d, "dx")->setText("abc");
    QTest::mouseClick(child<QPushButton>(&d, "setCoordinates"), Qt::LeftButton);
    QCOMPARE(spy.last(), (Line{1.0, 1001.0, 1.0, 501.0, 0.0}));
}

void TestSectionDialog::depthTypeEmitsDirChanged()
{
    HorizontalSliceDialog d;
    QSignalSpy spy(&d, SIGNAL(dirChanged(int)));
    // The combo box already stands at index 0, so asking for 0 emits nothing. dirChanged fires
    // only on a real change.
    d.setDepthType(0);
    QCOMPARE(spy.count(), 0);  // no change
    d.setDepthType(1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), 1);
    QCOMPARE(child<QComboBox>(&d, "depthType")->currentIndex(), 1);
    // A change made on the combo box itself emits too, carrying the new index.
    child<QComboBox>(&d, "depthType")->setCurrentIndex(0);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[1][0].toInt(), 0);
    // Any value other than 1 selects index 0.
    d.setDepthType(7);  // anything else is the negative choice
    QCOMPARE(child<QComboBox>(&d, "depthType")->currentIndex(), 0);
}

void TestSectionDialog::mapViewAndCurves()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::English);
    // Model bounds are x 1000..1400 and y 5000..5200, so the centre is (1200, 5100). The larger
    // extent, 400, sets one half width for both axes, so the y range also spans 420 although the
    // model is only 200 high.
    d.setModelBounds(1000, 1400, 5000, 5200);
    // Each profile is a flat list x0, y0, x1, y1, ... The first profile has 3 points, the second
    // only 1 and the third 2.
    std::vector<std::vector<double>> scheme{{1000, 5000, 1400, 5200, 1400, 5000}, {1100, 5100}, {1000, 5200, 1200, 5000}};
    d.setProfiles(scheme);
    d.setLineCoordinates(1000, 1400, 5100, 5100, 10);
    QCustomPlot* map = d.mapPlot();
    // Square view with 5 % margin: half width 0.5 * 1.05 * 400 = 210.
    QCOMPARE(map->xAxis->range().lower, 1200.0 - 210);
    QCOMPARE(map->xAxis->range().upper, 1200.0 + 210);
    QCOMPARE(map->yAxis->range().lower, 5100.0 - 210);
    QCOMPARE(map->yAxis->range().upper, 5100.0 + 210);
    QCOMPARE(map->xAxis->label(), QString("X, m"));
    QCOMPARE(map->yAxis->label(), QString("Y, m"));
    // Outline (black, five points) and the red line, both unnamed; profiles
    // named after their place in the scheme (the one-point one is skipped).
    QList<QCPCurve*> unnamed = curvesNamed(map, QString());
    // Only two curves are unnamed: the black model outline, added first, and the red section line.
    QCOMPARE(unnamed.size(), 2);
    QCPCurve* outline = unnamed[0];
    QCOMPARE(outline->data()->size(), 5);
    QCOMPARE(outline->pen().color(), QColor(Qt::black));
    QCPCurve* line = unnamed[1];
    QCOMPARE(line->pen().color(), QColor(Qt::red));
    QCOMPARE(line->data()->size(), 2);
    // The red line runs from (x1, y1) = (1000, 5100) to (x2, y2) = (1400, 5100).
    QCOMPARE(line->data()->at(0)->key, 1000.0);
    QCOMPARE(line->data()->at(1)->value, 5100.0);
    QCOMPARE(curvesNamed(map, "Profile 1").size(), 1);
    // The one-point profile draws nothing, but the third profile keeps its number 3: names follow
    // the place in the scheme, not the count drawn.
    QCOMPARE(curvesNamed(map, "Profile 2").size(), 0);
    QCOMPARE(curvesNamed(map, "Profile 3").size(), 1);
    QCOMPARE(curvesNamed(map, "Profile 1")[0]->data()->size(), 3);
}

void TestSectionDialog::redrawResetsMapView()
{
    HorizontalSliceDialog d;
    // Centre (50, 150) and larger extent 300 give a half width of 0.5 * 1.05 * 300 = 157.5, which
    // the click below must restore.
    d.setModelBounds(0, 100, 0, 300);
    d.setLineCoordinates(0, 100, 0, 300, 10);
    QCustomPlot* map = d.mapPlot();
    map->xAxis->setRange(-5000, 5000);  // a zoom by the user
    const int before = map->plottableCount();
    // The button re-reads the fields and redraws the map, throwing away the user's zoom.
    QTest::mouseClick(child<QPushButton>(&d, "setCoordinates"), Qt::LeftButton);
    QCOMPARE(map->xAxis->range().lower, 50.0 - 157.5);
    QCOMPARE(map->xAxis->range().upper, 50.0 + 157.5);
    // An unchanged plottable count shows that the redraw removes its old curves before adding new
    // ones.
    QCOMPARE(map->plottableCount(), before);  // nothing piles up
}

void TestSectionDialog::clickAndTakeProfile()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::Russian);
    d.setModelBounds(0, 100, 0, 100);
    // The first profile is the diagonal (0,0)-(100,100). The second has points (10,20), (30,40)
    // and (50,60).
    std::vector<std::vector<double>> scheme{{0, 0, 100, 100}, {10, 20, 30, 40, 50, 60}};
    d.setProfiles(scheme);
    d.setLineCoordinates(0, 100, 50, 50, 7);
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));

    QCustomPlot* map = d.mapPlot();
    auto* button = child<QPushButton>(&d, "setCoordsFromProfile");
    auto* info = child<QLabel>(&d, "infoLabel");

    // The red line: an empty red name, no button.
    QCPCurve* line = curvesNamed(map, QString()).last();
    d.plottableClick(line, 0, nullptr);
    // The red line has no name, so the label holds only the empty red wrapper, and the button
    // stays hidden.
    QCOMPARE(info->text(), QString("<html> <font color='red'></html>"));
    QVERIFY(button->isHidden());

    // The second profile: its name and the button; the button takes its
    // first segment and keeps the step.
    QCPCurve* second = curvesNamed(map, QString::fromUtf8("Профиль 2"))[0];
    d.plottableClick(second, 0, nullptr);
    QCOMPARE(info->text(), QString::fromUtf8("<html> <font color='red'>Профиль 2</html>"));
    QVERIFY(!button->isHidden());
    // The selection range 0..1 holds points (10,20) and (30,40), the profile's first segment.
    second->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // x1 = 10, x2 = 30, y1 = 20, y2 = 40. The step 7 comes from the fields, not from the profile.
    QCOMPARE(spy[0], (Line{10.0, 30.0, 20.0, 40.0, 7.0}));
    QCOMPARE(child<QLineEdit>(&d, "xmin")->text(), QString("10"));
    QCOMPARE(child<QLineEdit>(&d, "ymax")->text(), QString("40"));
}

void TestSectionDialog::profileButtonIgnoresOtherCurves()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::English);
    d.setLineCoordinates(0, 100, 50, 50, 7);
    // One fault of two one-point sticks, so its map trace is the single segment (0,0)-(10,10).
    std::vector<std::vector<std::vector<QVector3D>>> sticks{{{QVector3D(0, 0, 0)}, {QVector3D(10, 10, 0)}}};
    std::vector<QString> names{"Profile fault"};
    d.setFaults(sticks, names);
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));
    // Nothing selected: nothing happens.
    QTest::mouseClick(child<QPushButton>(&d, "setCoordsFromProfile"), Qt::LeftButton);
    // A fault whose name looks like a profile: the line stays as it was.
    QList<QCPCurve*> fault = curvesNamed(d.mapPlot(), "Profile fault");
    QCOMPARE(fault.size(), 1);
    QCOMPARE(fault[0]->pen().color(), QColor(Qt::darkMagenta));
    fault[0]->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    // A selected fault trace is not a profile even though its name starts like one. The fields
    // keep xmax = 100 and nothing is emitted.
    QTest::mouseClick(child<QPushButton>(&d, "setCoordsFromProfile"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(child<QLineEdit>(&d, "xmax")->text(), QString("100"));
}

void TestSectionDialog::sectionDrawnWithColourMap()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::English);
    // The colour range 1.5..2.5 is given apart from the data, which runs 1..12. Both the map and
    // the scale must use it rather than the data's own range.
    d.setGradient(QCPColorGradient(QCPColorGradient::gpHot), 1.5, 2.5);
    Section s;
    d.setDensitySlice(s.values, s.x, s.z);
    // The same layout as slice_params: 4 samples, 3 levels, x from 0 to 30, depth from 0 to 200.
    QCOMPARE(d.densityParams(), (std::vector<double>{4, 3, 0, 30, 0, 200}));
    QCustomPlot* plot = d.sectionPlot();
    QCOMPARE(countOf(plot, "QCPColorMap"), 1);
    auto* map = qobject_cast<QCPColorMap*>(plot->plottable(0));
    QVERIFY(map);
    QCOMPARE(map->data()->keySize(), 4);
    QCOMPARE(map->data()->valueSize(), 3);
    // The colour map is indexed (key = sample, value = level), so cell(2, 1) is values[1][2] = 7.
    QCOMPARE(map->data()->cell(2, 1), 7.0);  // sample 2, level 1
    QCOMPARE(map->data()->keyRange(), QCPRange(0, 30));
    QCOMPARE(map->data()->valueRange(), QCPRange(0, 200));
    QCOMPARE(map->dataRange(), QCPRange(1.5, 2.5));
    QCOMPARE(map->gradient(), QCPColorGradient(QCPColorGradient::gpHot));
    QVERIFY(d.sectionColorScale()->visible());
    QCOMPARE(d.sectionColorScale()->axis()->label(), QString("σ, g/cm3"));
    QCOMPARE(d.sectionColorScale()->dataRange(), QCPRange(1.5, 2.5));
    // A reversed value axis draws depth growing downward.
    QVERIFY(plot->yAxis->rangeReversed());
    QCOMPARE(plot->xAxis->label(), QString("X, m"));
    QCOMPARE(plot->yAxis->label(), QString("Z, m"));
    QVERIFY(plot->xAxis2->visible() && plot->yAxis2->visible());
    // The section and the profiles share their left and right margins.
    QVERIFY(plot->axisRect()->marginGroup(QCP::msLeft));
    // A shared margin group keeps the section's x axis lined up above the profile plot's x axis.
    QCOMPARE(plot->axisRect()->marginGroup(QCP::msLeft), d.profilePlot()->axisRect()->marginGroup(QCP::msLeft));
    QCOMPARE(plot->axisRect()->marginGroup(QCP::msRight), d.profilePlot()->axisRect()->marginGroup(QCP::msRight));
    // A replot works.
    QVERIFY(!plot->toPixmap(400, 300).isNull());
}

void TestSectionDialog::sectionWithoutSamplesKeepsPrevious()
{
    HorizontalSliceDialog d;
    Section s;
    d.setDensitySlice(s.values, s.x, s.z);
    std::vector<std::vector<double>> none;
    std::vector<double> no_x, z{0, 1};
    // An empty section is ignored: the stored values and the single colour map from the first call
    // stay.
    d.setDensitySlice(none, no_x, z);
    QCOMPARE(d.densitySection(), s.values);
    QCOMPARE(countOf(d.sectionPlot(), "QCPColorMap"), 1);
}

void TestSectionDialog::contextMenuItems()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::English);
    Section s;
    d.setDensitySlice(s.values, s.x, s.z);
    // Each request builds a new QMenu as a child of the dialog, so counting children shows whether
    // earlier menus were deleted.
    auto menus = [&] { return d.findChildren<QMenu*>(); };
    QMetaObject::invokeMethod(&d, "on_densitySlice_customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    QCOMPARE(menus().size(), 1);
    QList<QAction*> actions = menus()[0]->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions[0]->text(), QString("Density"));
    QVERIFY(actions[0]->isCheckable() && actions[0]->isChecked());
    menus()[0]->close();
    // The menu deletes itself through a deferred delete after closing. Posting that event now lets
    // the count drop to zero.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(menus().size(), 0);  // deleted when it closed

    // With every cube, in Russian: four items, the shown one checked.
    d.setLanguage(Language::Russian);
    // Every cube that has arrived adds its own item, in the order density, Vp, Vs, regulariser.
    // The two numbers passed with each cube become its colour range.
    d.setVpSlice(s.values, s.x, s.z, 1000, 6000);
    d.setVsSlice(s.values, s.x, s.z, 500, 3000);
    d.setRegSlice(s.values, s.x, s.z, 0, 1);
    QMetaObject::invokeMethod(&d, "on_densitySlice_customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    actions = menus()[0]->actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QString::fromUtf8("Плотность"));
    QCOMPARE(actions[1]->text(), QString("Vp"));
    QCOMPARE(actions[2]->text(), QString("Vs"));
    QCOMPARE(actions[3]->text(), QString::fromUtf8("Регуляризатор"));
    QVERIFY(actions[0]->isChecked());
    // Only the item of the shown cube is checkable. Vs is not shown yet, so its item is not.
    QVERIFY(!actions[2]->isCheckable());
    actions[2]->trigger();  // Vs
    QCOMPARE(d.sliceType(), 3);
    // Triggering Vs switches the section to it. The scale takes the Russian Vs label and the range
    // 500..3000 given with setVsSlice.
    QCOMPARE(d.sectionColorScale()->axis()->label(), QString::fromUtf8("Vs, м/с"));
    QCOMPARE(d.sectionColorScale()->dataRange(), QCPRange(500, 3000));
}

void TestSectionDialog::switchingCubeRedraws()
{
    HorizontalSliceDialog d;
    d.setLanguage(Language::English);
    Section s;
    d.setLineCoordinates(0, 10, 0, 0, 1);
    d.setDensitySlice(s.values, s.x, s.z);
    std::vector<std::vector<double>> hor{{50, 60, 70, 80}};
    d.setHorizonsDepths(hor, s.x);
    std::vector<std::vector<double>> reg{{-1, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    // Storing the regulariser cube does not change what is shown; showR below does the switch.
    d.setRegSlice(reg, s.x, s.z, -1, 1);
    QCOMPARE(d.sliceType(), 1);  // arriving does not switch
    d.showR();
    QCOMPARE(d.sliceType(), 4);
    QCustomPlot* plot = d.sectionPlot();
    auto* map = qobject_cast<QCPColorMap*>(plot->plottable(0));
    QVERIFY(map);
    // cell(0, 0) is reg[0][0] = -1, which shows the regulariser values are drawn.
    QCOMPARE(map->data()->cell(0, 0), -1.0);
    QCOMPARE(d.sectionColorScale()->axis()->label(), QString("R"));
    QCOMPARE(map->dataRange(), QCPRange(-1, 1));
    // Switching cubes clears the section plot and draws the stored horizon again, so exactly one
    // graph is present.
    QCOMPARE(plot->graphCount(), 1);  // the horizon came back
    d.showDens();
    QCOMPARE(d.sectionColorScale()->axis()->label(), QString("σ, g/cm3"));
    QCOMPARE(plot->graphCount(), 1);
}

void TestSectionDialog::horizonsDrawnAsMagentaLines()
{
    HorizontalSliceDialog d;
    Section s;
    d.setDensitySlice(s.values, s.x, s.z);
    // One row of depths per horizon, one depth per sample x.
    std::vector<std::vector<double>> hor{{50, 60, 70, 80}, {150, 160, 170, 180}};
    d.setHorizonsDepths(hor, s.x);
    QCustomPlot* plot = d.sectionPlot();
    QCOMPARE(plot->graphCount(), 2);
    QCOMPARE(countOf(plot, "QCPColorMap"), 1);  // the section stays
    // graph(1) is the second horizon. Its last point is (x = 30, depth = 180).
    QCPGraph* g = plot->graph(1);
    QCOMPARE(g->pen().color(), QColor(Qt::magenta));
    QCOMPARE(g->pen().width(), 3);
    QCOMPARE(g->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(g->data()->size(), 4);
    QCOMPARE(g->data()->at(3)->key, 30.0);
    QCOMPARE(g->data()->at(3)->value, 180.0);
    QCOMPARE(d.horizonDepths(), hor);
    // New depths replace the old lines.
    std::vector<std::vector<double>> one{{1, 2, 3, 4}};
    // Each call removes the previous horizon graphs, so one row leaves one graph.
    d.setHorizonsDepths(one, s.x);
    QCOMPARE(plot->graphCount(), 1);
}

void TestSectionDialog::profilesAndRmse_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<bool>("calc");
    QTest::addColumn<bool>("obs");
    QTest::addColumn<int>("graphs");
    QTest::addColumn<QString>("label");
    // 3.53553 is sqrt((3² + 4²) / 2): the rms of observed minus calculated, 4 - 1 and 6 - 2,
    // without subtracting means.
    QTest::newRow("both, English") << Language::English << true << true << 3 << QString("RMSE = ± 3.53553 mGal (rms of observed − calculated, raw)");
    QTest::newRow("both, Russian") << Language::Russian << true << true << 3 << QString::fromUtf8("СКО = ± 3.53553  мГал (СКО наблюдённого − рассчитанного, без вычета средних)");
    // The RMSE label is filled only when both fields are present. Each field alone gives one
    // graph.
    QTest::newRow("calculated only") << Language::English << true << false << 1 << QString();
    QTest::newRow("observed only") << Language::English << false << true << 1 << QString();
    QTest::newRow("none") << Language::English << false << false << 0 << QString();
}

void TestSectionDialog::profilesAndRmse()
{
    QFETCH(Language, language);
    QFETCH(bool, calc);
    QFETCH(bool, obs);
    QFETCH(int, graphs);
    QFETCH(QString, label);
    HorizontalSliceDialog d;
    d.setLanguage(language);
    std::vector<double> x{0, 10}, c{1, 2}, o{4, 6}, r{3, 4};
    if (calc)
        d.setVzCalcSlice(c, x);
    if (obs)
        d.setVzObsSlice(o, x);
    // A residual is only supplied when both fields exist, as its values are observed minus
    // calculated.
    if (calc && obs)
        d.setVzResidSlice(r, x);
    // The setters only store data; plotVz draws whatever has been set.
    d.plotVz();
    QCustomPlot* plot = d.profilePlot();
    QCOMPARE(plot->graphCount(), graphs);
    QCOMPARE(child<QLabel>(&d, "mse_label")->text(), label);
    if (graphs == 0)
        return;
    const bool en = language == Language::English;
    QCOMPARE(plot->xAxis->label(), en ? QString("X, m") : QString::fromUtf8("X, м"));
    QCOMPARE(plot->yAxis->label(), en ? QString("dg, mGal") : QString::fromUtf8("dg, мГал"));
    QVERIFY(plot->legend->visible());
    QCOMPARE(plot->legend->borderPen().style(), Qt::NoPen);
    QCOMPARE(plot->legend->brush().style(), Qt::NoBrush);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 10));
    if (calc && obs) {
        // The left axis spans calculated and observed together: the minimum is 1 (calculated) and
        // the maximum 6 (observed). The residual 3..4 gets the right axis.
        QCOMPARE(plot->yAxis->range(), QCPRange(1, 6));
        QCPGraph* cg = plot->graph(0);
        QCOMPARE(cg->name(), en ? QString("Calculated field") : QString::fromUtf8("Рассчитанное поле"));
        QCOMPARE(cg->pen().color(), QColor(Qt::red));
        QCPGraph* og = plot->graph(1);
        QCOMPARE(og->name(), en ? QString("Observed field") : QString::fromUtf8("Наблюденное поле"));
        QCOMPARE(og->lineStyle(), QCPGraph::lsNone);
        QCOMPARE(og->scatterStyle().shape(), QCPScatterStyle::ssCircle);
        QCOMPARE(og->scatterStyle().size(), 2.0);
        QCPGraph* rg = plot->graph(2);
        QCOMPARE(rg->name(), en ? QString("Residual field") : QString::fromUtf8("Остаточное поле"));
        QCOMPARE(rg->valueAxis(), plot->yAxis2);
        QCOMPARE(rg->pen().color(), QColor(Qt::darkYellow));
        QVERIFY(plot->yAxis2->visible());
        QCOMPARE(plot->yAxis2->range(), QCPRange(3, 4));
        QCOMPARE(plot->yAxis2->label(), en ? QString("δg, mGal") : QString::fromUtf8("δg, мГал"));
        QCOMPARE(plot->yAxis2->labelColor(), QColor(Qt::darkYellow));
        QCOMPARE(plot->yAxis2->tickLabelColor(), QColor(Qt::darkYellow));
    } else {
        QVERIFY(!plot->yAxis2->visible());
    }
}

void TestSectionDialog::faultsTracesAndCrossings()
{
    HorizontalSliceDialog d;
    // The section runs from (0,0) to (10,0), so only faults crossing x between 0 and 10 at y = 0
    // give points.
    d.setModelBounds(0, 10, -10, 10);
    d.setLineCoordinates(0, 10, 0, 0, 1);
    Section s;
    d.setDensitySlice(s.values, s.x, s.z);
    // Points given deepest first: the dialog sorts them.
    std::vector<std::vector<std::vector<QVector3D>>> sticks{
        {{QVector3D(5, -5, 300), QVector3D(5, -5, 100)}, {QVector3D(5, 5, 600), QVector3D(5, 5, 200)}, {}},
        {{QVector3D(20, -5, 0), QVector3D(20, -5, 10)}, {QVector3D(20, 5, 0), QVector3D(20, 5, 10)}}};
    std::vector<QString> names{"F1", "F2"};
    d.setFaults(sticks, names);
    // The dialog keeps the sorted copy, so the shallowest point comes first: 100 before 300.
    QCOMPARE(d.sortedFaults()[0][0][0].z(), 100.f);
    QCOMPARE(int(d.faultCrossings().size()), 1);  // F2 lies beyond the section's end
    QCOMPARE(d.faultCrossings()[0][0].distance, 5.f);
    // F1's shallow points are at 100 (y = -5) and 200 (y = 5). The section at y = 0 lies halfway,
    // giving 150. The deep pair 300 and 600 gives 450.
    QCOMPARE(d.faultCrossings()[0][0].depth, 150.f);
    QCOMPARE(d.faultCrossings()[0][1].depth, 450.f);
    // Traces on the map: through the shallowest point of each stick that has one.
    QList<QCPCurve*> f1 = curvesNamed(d.mapPlot(), "F1");
    QCOMPARE(f1.size(), 1);
    // F1's third stick is empty and adds no point, so its trace has two: (5, -5) and (5, 5).
    QCOMPARE(f1[0]->data()->size(), 2);
    QCOMPARE(f1[0]->data()->at(1)->value, 5.0);
    // Crossings on the section: one unnamed dark magenta curve, kept through
    // redraws without piling up.
    auto crossingCurves = [&] {
        int n = 0;
        for (QCPCurve* c : curvesNamed(d.sectionPlot(), QString()))
            if (c->pen().color() == QColor(Qt::darkMagenta))
                ++n;
        return n;
    };
    // Crossings are drawn as one unnamed dark magenta curve, told apart from other unnamed curves
    // by colour.
    QCOMPARE(crossingCurves(), 1);
    d.showDens();
    QCOMPARE(crossingCurves(), 1);
    // Setting the same faults again replaces the crossing curve rather than adding a second one.
    d.setFaults(sticks, names);
    QCOMPARE(crossingCurves(), 1);
    // A new line follows: the crossings move with it.
    child<QLineEdit>(&d, "xmax")->setText("30");
    // Enter emits the new line (0,0)-(30,0). The crossings are then computed again at the next
    // section redraw.
    QTest::keyClick(child<QLineEdit>(&d, "xmax"), Qt::Key_Return);
    d.setDensitySlice(s.values, s.x, s.z);  // the extraction's redraw
    QCOMPARE(int(d.faultCrossings().size()), 2);
    // With the section now reaching x = 30, F2 at x = 20 crosses at distance 20.
    QCOMPARE(d.faultCrossings()[1][0].distance, 20.f);
}

void TestSectionDialog::importLine()
{
    HorizontalSliceDialog d;
    d.setLineCoordinates(0, 1, 0, 1, 5);
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));
    const QString file = dir->filePath("line.bln");
    // The header says 3 points. The points use comma-space, comma and space as separators, and all
    // three are read.
    writeText(file, "3,1\n512000.5, 5512000.25\n513000,5513000\n514000 5514000\n");
    // The queued name is what the fake hands back to the dialog's open request.
    fake->openNames << file;
    QTest::mouseClick(child<QPushButton>(&d, "importCoordinates"), Qt::LeftButton);
    QCOMPARE(fake->fileRequests.size(), 1);
    QCOMPARE(fake->fileRequests[0].kind, QString("open"));
    QCOMPARE(fake->fileRequests[0].caption, QString("Open file"));
    // An empty directory and the *.bln filter are what the fake records for this request.
    QCOMPARE(fake->fileRequests[0].dir, QString());
    QCOMPARE(fake->fileRequests[0].filter, QString("*.bln"));
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(spy.count(), 1);
    // The first two points become the start and end of the section line; the third point is not
    // used.
    QCOMPARE(spy[0], (Line{512000.5, 513000.0, 5512000.25, 5513000.0, 5.0}));  // the step is kept
    // Cancelled: nothing happens.
    QTest::mouseClick(child<QPushButton>(&d, "importCoordinates"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void TestSectionDialog::importLineErrors_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("start");  // beginning of the error text
    // Each row gives the dialog's language and the expected start of the error text. The message's
    // wording follows the language.
    QTest::newRow("second line holds one number") << Language::English << QByteArray("2,1\n100\n200 300\n") << QString("BLN error\n");
    QTest::newRow("one point only") << Language::English << QByteArray("1,1\n100 200\n") << QString("BLN error");
    QTest::newRow("no polyline") << Language::Russian << QByteArray("hello\n") << QString::fromUtf8("Ошибка в BLN файле ");
    QTest::newRow("truncated") << Language::Russian << QByteArray("5,1\n1 2\n3 4\n") << QString::fromUtf8("Ошибка в BLN файле \n");
}

void TestSectionDialog::importLineErrors()
{
    QFETCH(Language, language);
    QFETCH(QByteArray, content);
    QFETCH(QString, start);
    HorizontalSliceDialog d;
    d.setLanguage(language);
    // These field values must survive every failed import unchanged.
    d.setLineCoordinates(1, 2, 3, 4, 5);
    QSignalSpy spy(&d, SIGNAL(coordsSelected(double, double, double, double, double)));
    const QString file = dir->filePath("bad.bln");
    writeText(file, content);
    fake->openNames << file;
    QTest::mouseClick(child<QPushButton>(&d, "importCoordinates"), Qt::LeftButton);
    // Exactly one error message is shown and no line is emitted, whatever part of the file is at
    // fault.
    QCOMPARE(fake->errors().size(), 1);
    QVERIFY2(fake->errors()[0].startsWith(start), qPrintable(fake->errors()[0]));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(child<QLineEdit>(&d, "xmin")->text(), QString("1"));
    QCOMPARE(child<QLineEdit>(&d, "ymax")->text(), QString("4"));
}

void TestSectionDialog::sectionBlnWriter()
{
    HorizontalSliceDialog d;
    std::vector<double> x{0, 100, 250.5}, v{1500, -2.5, 3.125};
    const QString file = dir->filePath("p.bln");
    // With sign -1 each value is negated: 1500 -> -1500, -2.5 -> 2.5, 3.125 -> -3.125. x is
    // written as given, under a "3,1" header.
    QVERIFY(d.writeSectionBln(file, x, v, -1));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("3,1\n0, -1500\n100, 2.5\n250.5, -3.125\n"));
    std::vector<bln_polyline> back;
    // Reading the file back gives one polyline as a flat x, y list, which shows the writer's
    // output is valid BLN.
    QVERIFY(read_bln_polylines(file, back).ok());
    QCOMPARE(back, (std::vector<bln_polyline>{{0, -1500, 100, 2.5, 250.5, -3.125}}));

    // Refused: no file is created.
    std::vector<double> empty, shorter{1, 2};
    // Empty input, values of another length than x, and an empty path all return false before any
    // file is created.
    QVERIFY(!d.writeSectionBln(dir->filePath("a.bln"), empty, empty, 1));
    QVERIFY(!d.writeSectionBln(dir->filePath("b.bln"), x, shorter, 1));
    QVERIFY(!d.writeSectionBln(QString(), x, v, 1));
    QVERIFY(!QFile::exists(dir->filePath("a.bln")));
    QVERIFY(!QFile::exists(dir->filePath("b.bln")));
    // A folder that does not exist: false, nothing written.
    QVERIFY(!d.writeSectionBln(dir->filePath("no/such/p.bln"), x, v, 1));
}

void TestSectionDialog::crossingsWriter()
{
    HorizontalSliceDialog d;
    // Two crossings, one of two points and one of a single point. Each becomes its own polyline
    // with its own count header.
    std::vector<section::Crossing> c{{{5.f, 150.f}, {5.f, 450.f}}, {{0.1f, 10.5f}}};
    const QString file = dir->filePath("f.bln");
    QVERIFY(d.writeFaultCrossingsBln(file, c, 1));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Floats written with the digits they have.
    QCOMPARE(f.readAll(), QByteArray("2,1\n5, 150\n5, 450\n1,1\n0.1, 10.5\n"));
    std::vector<bln_polyline> back;
    QVERIFY(read_bln_polylines(file, back).ok());
    QCOMPARE(int(back.size()), 2);
    // Sign -1 negates depth only, so the first point's y becomes -150 while its distance stays 5.
    QVERIFY(d.writeFaultCrossingsBln(file, c, -1));
    QVERIFY(read_bln_polylines(file, back).ok());
    QCOMPARE(back[0][1], -150.0);
    std::vector<section::Crossing> none;
    // With no crossings there is nothing to write: false, and no file appears.
    QVERIFY(!d.writeFaultCrossingsBln(dir->filePath("none.bln"), none, 1));
    QVERIFY(!QFile::exists(dir->filePath("none.bln")));
    QVERIFY(!d.writeFaultCrossingsBln(QString(), c, 1));
}

void TestSectionDialog::resizeGoesThroughItsSignal()
{
    // Runtime registration of the pointer type, so QSignalSpy can queue it.
    qRegisterMetaType<QResizeEvent*>();
    HorizontalSliceDialog d;
    QSignalSpy spy(&d, SIGNAL(resizeEvent(QResizeEvent*)));
    // The dialog must be shown for the resize to deliver a resize event. processEvents lets it
    // arrive before the count is checked.
    d.show();
    d.resize(900, 600);
    QCoreApplication::processEvents();
    // At least one, since showing the dialog may already emit once before the explicit resize.
    QVERIFY(spy.count() >= 1);
    d.close();
}

// QTEST_MAIN creates an application object, which the widgets and plots of these tests need.
QTEST_MAIN(TestSectionDialog)
#include "tst_section_dialog.moc"
