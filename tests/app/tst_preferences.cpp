// The preferences dialog (widgets, texts in both languages, the live estimate,
// refused expansion factors, the emitted record, the device list), the main
// window's side (applying a record, the Preferences command) and the settings
// store.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/preferencesdialog.h"
#include "engine/memory.h"
#include "app/run_guard.h"
#include "fake_interaction.h"
#include "views/gradients.h"
#include "views/surf.h"

#include <CL/cl.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Exercises the preferences dialog, the main window's handling of the ten-item preferences record,
// and the settings store, driving real widgets found by object name. The dialog is given a model
// size, a memory limit and a record through loadPreferences. Its OK button emits set_preferences
// with a record in the same layout, which a QSignalSpy captures. The window's set_preferences
// applies such a record to its members, gradients and stored effects. Modal runs of the
// Preferences command are driven by a polling timer that acts on the dialog while exec blocks, and
// settings go to a temporary location cleared before each test.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// Looks a widget up by object name anywhere below parent. A missing name calls qFatal, which
// aborts the whole run rather than failing one test, so a renamed form widget shows up at once.
template <typename T>
T* child(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Text of the QLabel with that object name; it goes through child, so a missing label is fatal
// too.
QString text(QObject* d, const char* label)
{
    return child<QLabel>(d, label)->text();
}

// Collects every item text of a combo box in list order, so a whole list can be compared with a
// QStringList in one QCOMPARE.
QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Replaces the expansion factor by typing, so the line edit's edit signals and the dialog's live
// estimate run as they would for a user.
void typeFactor(PreferencesDialog& d, const QString& value)
{
    QLineEdit* edit = child<QLineEdit>(&d, "expansion_factor");
    // Selecting all first makes the typed text replace the old value instead of appending to it.
    // For an empty value, a Backspace deletes the selection, since typing nothing would leave the
    // old text in place.
    edit->selectAll();
    if (value.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, value);
    // On failure, QCOMPARE returns from this helper only; the failure is still recorded and the
    // calling test goes on.
    QCOMPARE(edit->text(), value);
}

// What OK emitted, or an empty record.
std::vector<double> emitted(const QSignalSpy& spy)
{
    // Guards spy.last(), which needs at least one recorded emission.
    if (spy.isEmpty())
        return {};
    // The first argument of the last emission, the record, converted back from its QVariant
    // through the registered metatype.
    return spy.last().at(0).value<std::vector<double>>();
}

// Runs `during` on the modal widget that `start` opens; fails (and closes the
// widget) after a deadline instead of hanging.
bool onModal(const std::function<void()>& start, const std::function<void(QWidget*)>& during)
{
    // Set when the first modal widget is handed to during, so each call acts on one modal only;
    // the return value tells the caller whether any modal appeared.
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    // The timer fires inside the nested event loop that a modal exec runs, which is how during
    // gets to act while start is still blocked.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !seen) {
            seen = true;
            // A modal still visible after during (neither accepted nor cancelled) is closed so
            // that exec returns.
            during(modal);
            if (modal->isVisible())
                modal->close();
        } else if (clock.elapsed() > 10000) {
            // Once ten seconds have passed, with no modal seen or after the one already handled,
            // any modal still open is closed and polling stops, so a dialog that never appears or
            // never closes cannot hang the run.
            if (modal)
                modal->close();
            timer.stop();
        }
    });
    timer.start();
    // When start opens nothing, for example a refused command, it returns at once and seen stays
    // false.
    start();
    timer.stop();
    return seen;
}

// Flattens a gradient's color stops into position–color pairs in ascending position order, so two
// gradients compare with == stop by stop.
std::vector<QPair<double, QColor>> stops(const QCPColorGradient& g)
{
    std::vector<QPair<double, QColor>> out;
    const QMap<double, QColor> s = g.colorStops();
    for (auto it = s.begin(); it != s.end(); ++it)
        out.push_back({it.key(), it.value()});
    return out;
}

// Builds a non-empty EffectsOperator with every value 1, so a test can tell whether applying a
// record keeps or drops the stored effects.
EffectsOperator someEffects()
{
    EffectsOperator e;
    e.shape(2, 4, 4);
    for (auto& level : e.quarter)
        std::fill(level.begin(), level.end(), 1.f);
    e.im.assign(2, vector2D(4, std::vector<data_type>(4, 1.f)));
    return e;
}

} // namespace

// QTest runs each private slot in declaration order, with init before and cleanup after each one;
// a _data slot supplies the rows of the slot with the same name.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The dialog
    void constructionState();
    void threadChoices_data();
    void threadChoices();
    void languageTexts_data();
    void languageTexts();
    void languageListSwitchesTheOpenDialog();
    void estimateLabels_data();
    void estimateLabels();
    void refusedFactors_data();
    void refusedFactors();
    void refusedWhenTheGridDoesNotFitMemory();
    void loadPreferencesFillsTheWidgets();
    void recordAfterEdits();
    void threadCountOutsideTheList_data();
    void threadCountOutsideTheList();
    void unknownLanguageSurvivesOk();
    void cancelEmitsNothing();
    void deviceListMatchesTheIcdLoader();

    // The main window
    void setPreferencesApplies();
    void effectsAfterAnApply_data();
    void effectsAfterAnApply();
    void damagedRecordsAreNotApplied();
    void preferencesCommandAppliesOk();
    void preferencesCommandCancel();
    void preferencesCommandRefusedWhileRunning();

    // The settings store
    void settingsRoundTripThroughWriteAndRead();
    void settingsAbsentKeysKeepTheDefaults();
    void settingsUnreadableValues();
    void settingsOutOfRangeReadAsDefaults_data();
    void settingsOutOfRangeReadAsDefaults();
    void settingsStoredByCloseWithNo();
    void settingsStoredByCloseOfAnEmptyWindow();

private:
    // Recreated for every test, so its recorded notes and questions and its queued answers start
    // empty each time.
    std::unique_ptr<FakeInteraction> fake;
    // Temporary directory to which the QSettings user-scope paths are redirected for the whole
    // run.
    std::unique_ptr<QTemporaryDir> config;
    // Temporary directory used as the remembered save folder in the settings tests.
    std::unique_ptr<QTemporaryDir> folders;
};

void TestPreferences::initTestCase()
{
    // Registered under both spellings so that QSignalSpy can record the std::vector<double>&
    // argument of set_preferences by value.
    qRegisterMetaType<std::vector<double>>("std::vector<double>");
    qRegisterMetaType<std::vector<double>>("std::vector<double>&");
    // A settings location of this test alone.
    config.reset(new QTemporaryDir);
    QVERIFY(config->isValid());
    // Both native and INI formats point at the temporary directory, so whichever format the window
    // uses, nothing is read from or written to the real user settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
    folders.reset(new QTemporaryDir);
    QVERIFY(folders->isValid());
}

void TestPreferences::init()
{
    fake.reset(new FakeInteraction);
    // Emptying the store and syncing before each test means a MainWindow built in the test starts
    // from defaults, not from what an earlier test wrote.
    QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
    s.clear();
    s.sync();
}

void TestPreferences::cleanup()
{
    fake.reset();
}

// ---------------------------------------------------------------- dialog

void TestPreferences::constructionState()
{
    // Checks the state straight after construction, before any language, model size or record is
    // given.
    PreferencesDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(d.size(), QSize(563, 340));
    QCOMPARE(d.styleSheet(), QStringLiteral("QMainWindow {background: 'white';}"));

    // The form's own texts until a language is chosen.
    QCOMPARE(text(&d, "thread_count_label"), QStringLiteral("Thread count"));
    QVERIFY(text(&d, "use_device_label").contains(QStringLiteral("Use device")));
    QVERIFY(text(&d, "expansion_label").contains(QStringLiteral("Model expansion")));
    QCOMPARE(text(&d, "cube_scale_dir_label"), QStringLiteral("Cube scae direction"));
    // With no model size set, the factor field starts at 2 and both estimate labels are empty.
    QCOMPARE(child<QLineEdit>(&d, "expansion_factor")->text(), QStringLiteral("2"));
    QCOMPARE(text(&d, "model_size"), QString());
    QCOMPARE(text(&d, "required_memory"), QString());

    // hardware_concurrency may report 0 when the count is unknown; the list then still offers one
    // choice.
    const unsigned cores = std::thread::hardware_concurrency();
    QCOMPARE(child<QComboBox>(&d, "ThreadList")->count(), int(cores > 0 ? cores : 1));
    QCOMPARE(child<QComboBox>(&d, "ThreadList")->itemText(0), QStringLiteral("1"));

    const QStringList scales{"Jet", "Gray scale", "Hot", "Ion", "Blue-Red", "Seismic"};
    QCOMPARE(items(child<QComboBox>(&d, "ColorScale")), scales);
    QCOMPARE(items(child<QComboBox>(&d, "ColorScale_cube")), scales);
    QCOMPARE(child<QComboBox>(&d, "ColorScale")->iconSize(), QSize(80, 16));
    // All six presets in both lists carry an icon; the list name serves as the failure message.
    for (const char* list : {"ColorScale", "ColorScale_cube"})
        for (int i = 0; i < 6; ++i)
            QVERIFY2(!child<QComboBox>(&d, list)->itemIcon(i).isNull(), list);
    QCOMPARE(items(child<QComboBox>(&d, "language_list")), (QStringList{"Русский", "English"}));
    QCOMPARE(items(child<QComboBox>(&d, "cube_scale_dir_type")), (QStringList{"Upward", "Downward"}));
    QCOMPARE(items(child<QComboBox>(&d, "field_scale_dir_type")), (QStringList{"Upward", "Downward"}));
    QCOMPARE(child<QCheckBox>(&d, "invert_checkbox")->text(), QString());
    QCOMPARE(child<QPushButton>(&d, "OKbutton")->text(), QStringLiteral("Ok"));
    QCOMPARE(child<QPushButton>(&d, "Cancelbutton")->text(), QStringLiteral("Cancel"));
    // The starting factor is accepted even though no model size or memory limit has been set.
    QVERIFY(d.expansionFactorAccepted());
}

void TestPreferences::threadChoices_data()
{
    QTest::addColumn<unsigned>("cores");
    QTest::addColumn<QStringList>("expected");
    // A core count of 0 means unknown and still yields the single choice 1.
    QTest::newRow("unknown core count") << 0u << QStringList{"1"};
    QTest::newRow("one") << 1u << QStringList{"1"};
    QTest::newRow("four") << 4u << QStringList{"1", "2", "3", "4"};
}

void TestPreferences::threadChoices()
{
    QFETCH(unsigned, cores);
    QFETCH(QStringList, expected);
    QCOMPARE(PreferencesDialog::threadChoices(cores), expected);
}

void TestPreferences::languageTexts_data()
{
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QStringList>("expected");  // title, then the labels below, then the direction items
    QTest::newRow("English") << Language::English
                             << QStringList{"Preferences", "Count of threads", "Computing device",
                                            "Expansion factor", "Required RAM for inversion",
                                            "Colorscale (maps)", "Invert colorscale (maps)",
                                            "Colorscale (3D model)", "Invert colorscale (3D model)",
                                            "Store effects", "Language", "Cube scae direction",
                                            "Field scale direction", "Upward", "Downward"};
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{"Настройки", "Кол-во потоков", "Вычислительное устройство",
                                            "Коэффициент расширения", "Объем ОЗУ для инверсии",
                                            "Цветовая шкала (карты)", "Инвертировать шкалу (карты)",
                                            "Цветовая шкала (3D модель)", "Инвертировать шкалу (3D модель)",
                                            "Хранить эффекты в памяти", "Язык",
                                            "Направление шкалы (3D модель)", "Направление шкалы (карты)",
                                            "Снизу вверх", "Сверху сниз"};
}

void TestPreferences::languageTexts()
{
    QFETCH(Language, lang);
    QFETCH(QStringList, expected);
    PreferencesDialog d;
    d.setLanguage(lang);
    const QStringList shown{d.windowTitle(),
                            text(&d, "thread_count_label"),
                            text(&d, "use_device_label"),
                            text(&d, "expansion_label"),
                            text(&d, "memory_label"),
                            text(&d, "field_color_label"),
                            text(&d, "invert_field_color_label"),
                            text(&d, "model_color_label"),
                            text(&d, "invert_cube_color_label"),
                            text(&d, "store_effects_label"),
                            text(&d, "language_label"),
                            text(&d, "cube_scale_dir_label"),
                            text(&d, "field_scale_dir_label"),
                            child<QComboBox>(&d, "cube_scale_dir_type")->itemText(0),
                            child<QComboBox>(&d, "cube_scale_dir_type")->itemText(1)};
    QCOMPARE(shown, expected);
    // mid(13) drops the title and the twelve labels, leaving the two direction items, which the
    // field list must share with the cube list.
    QCOMPARE(items(child<QComboBox>(&d, "field_scale_dir_type")), expected.mid(13));
    // Buttons and the lists of scales and languages keep their texts.
    QCOMPARE(child<QPushButton>(&d, "OKbutton")->text(), QStringLiteral("Ok"));
    QCOMPARE(child<QComboBox>(&d, "ColorScale")->itemText(4), QStringLiteral("Blue-Red"));

    // The language list left without a choice changes no text.
    child<QComboBox>(&d, "language_list")->setCurrentIndex(-1);
    QCOMPARE(text(&d, "thread_count_label"), expected.at(1));
    QCOMPARE(child<QComboBox>(&d, "cube_scale_dir_type")->itemText(1), expected.at(14));
}

void TestPreferences::languageListSwitchesTheOpenDialog()
{
    PreferencesDialog d;
    // Item 7 = 1 picks English, and item 8 = 1 puts the cube direction on its second item,
    // Downward.
    std::vector<double> record{1, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    d.setLanguage(Language::English);
    d.loadPreferences(record);
    QComboBox* languages = child<QComboBox>(&d, "language_list");
    QComboBox* cube_dir = child<QComboBox>(&d, "cube_scale_dir_type");
    QCOMPARE(cube_dir->currentIndex(), 1);

    // Index 0 of the language list is Russian. Picking it retranslates the title, labels,
    // direction items and the size label at once, without OK.
    languages->setCurrentIndex(0);
    QCOMPARE(d.windowTitle(), QStringLiteral("Настройки"));
    QCOMPARE(text(&d, "field_scale_dir_label"), QStringLiteral("Направление шкалы (карты)"));
    QCOMPARE(cube_dir->currentText(), QStringLiteral("Сверху сниз"));
    QVERIFY(text(&d, "model_size").startsWith(QStringLiteral("Кол-во ячеек: ")));

    languages->setCurrentIndex(1);
    QCOMPARE(d.windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(text(&d, "cube_scale_dir_label"), QStringLiteral("Cube scae direction"));
    QCOMPARE(text(&d, "field_scale_dir_label"), QStringLiteral("Field scale direction"));
    QCOMPARE(items(cube_dir), (QStringList{"Upward", "Downward"}));
    QCOMPARE(items(child<QComboBox>(&d, "field_scale_dir_type")), (QStringList{"Upward", "Downward"}));
    QCOMPARE(cube_dir->currentIndex(), 1);  // the choice survives the switch
    // Even with no model size set, the size label carries the current language's prefix.
    QVERIFY(text(&d, "model_size").startsWith(QStringLiteral("Expanded size: ")));
}

void TestPreferences::estimateLabels_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<Language>("lang");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("mx");
    QTest::addColumn<int>("my");

    // The sizes in these rows fit each horizontal side n·(1+2p) rounded up to a power of two, with
    // nz unchanged. At p=0, 100 becomes 128 and 60 becomes 64; at p=1, 100·3 = 300 becomes 512 and
    // 60·3 = 180 becomes 256.
    QTest::newRow("p=0 English") << 100 << 60 << 20 << Language::English << "0" << "Expanded size: 128x64x20" << 128 << 64;
    QTest::newRow("p=1 English") << 100 << 60 << 20 << Language::English << "1" << "Expanded size: 512x256x20" << 512 << 256;
    QTest::newRow("p=1 Russian") << 100 << 60 << 20 << Language::Russian << "1" << "Кол-во ячеек: 512x256x20" << 512 << 256;
    // With no model size set, a side of 0 rounds up to 1 and the depth stays 0.
    QTest::newRow("no model") << 0 << 0 << 0 << Language::English << "2" << "Expanded size: 1x1x0" << 1 << 1;
    QTest::newRow("p=0 English, 100x60") << 100 << 60 << 20 << Language::English << "0" << "Expanded size: 128x64x20"
                                         << 128 << 64;
}

void TestPreferences::estimateLabels()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(Language, lang);
    QFETCH(QString, factor);
    QFETCH(QString, size);
    QFETCH(int, mx);
    QFETCH(int, my);
    // The need of the inversion on the expanded grid with one worker (the
    // record's thread count), as its run counts it.
    const QString memory = QStringLiteral("≈ ")
                           + QString::number(inversion_need_bytes(RunSize{nx, ny, nz, mx, my, 1}, {}) / (1 << 30),
                                             'g', 6)
                           + QStringLiteral(" GB");

    // The expected memory text is the need in bytes divided by 1<<30, printed with up to six
    // significant digits, and the dialog's text must match it character for character.
    PreferencesDialog d;
    d.setLanguage(lang);
    if (nx > 0)
        d.setModelSize(nx, ny, nz);
    // A limit of 0 is set, and every row still expects the factor to be accepted.
    d.setMemoryLimit(0);
    // Item 5 = 5 is loaded first, so the typed factor has to replace an existing value; item 7 is
    // the row's language as a number.
    std::vector<double> record{1, 0, 0, 0, 0, 5, 0, double(lang), 0, 0};
    d.loadPreferences(record);
    d.setLanguage(lang);  // a language outside the list leaves the dialog's own
    // Typing goes through the live estimate.
    typeFactor(d, factor);
    QCOMPARE(text(&d, "model_size"), size);
    QCOMPARE(text(&d, "required_memory"), memory);
    QVERIFY(d.expansionFactorAccepted());
    QVERIFY(child<QLineEdit>(&d, "expansion_factor")->styleSheet().isEmpty());

    // Loading a record shows the estimate of its factor at once.
    PreferencesDialog loaded;
    loaded.setLanguage(lang);
    if (nx > 0)
        loaded.setModelSize(nx, ny, nz);
    // The second dialog gets the row's factor in the record itself and is never typed into, so its
    // labels come from loadPreferences alone.
    record[5] = factor.toDouble();
    loaded.loadPreferences(record);
    loaded.setLanguage(lang);
    QCOMPARE(text(&loaded, "model_size"), size);
    QCOMPARE(text(&loaded, "required_memory"), memory);
}

void TestPreferences::refusedFactors_data()
{
    QTest::addColumn<QString>("factor");
    // Every row must be refused: a negative sign, non-numbers, an empty field, and a value above
    // the dialog's upper bound.
    QTest::newRow("negative") << "-1";
    QTest::newRow("nan") << "nan";
    QTest::newRow("inf") << "inf";
    QTest::newRow("text") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("above the cap") << "1000";
}

void TestPreferences::refusedFactors()
{
    QFETCH(QString, factor);
    PreferencesDialog d;
    d.setLanguage(Language::English);
    d.setModelSize(100, 60, 20);
    std::vector<double> record{1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    d.loadPreferences(record);
    // Shown so that isVisible can tell whether OK closed the dialog.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Created after loadPreferences, so only emissions from the OK clicks below are counted.
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));

    QElapsedTimer clock;
    clock.start();
    typeFactor(d, factor);
    QVERIFY(clock.elapsed() < 5000);  // "inf" must not spin in the estimate
    QVERIFY(!d.expansionFactorAccepted());
    QLineEdit* field = child<QLineEdit>(&d, "expansion_factor");
    // A refused factor is marked through the line edit's style sheet, and the estimate labels stop
    // showing a size or memory figure.
    QVERIFY(field->styleSheet().contains(QStringLiteral("background")));
    QVERIFY(!text(&d, "model_size").startsWith(QStringLiteral("Expanded size")));
    QCOMPARE(text(&d, "required_memory"), QString());

    QTest::mouseClick(child<QPushButton>(&d, "OKbutton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(d.isVisible());  // left open for a correction

    // A valid factor clears the mark and OK goes through.
    typeFactor(d, QStringLiteral("0.5"));
    QVERIFY(d.expansionFactorAccepted());
    QVERIFY(field->styleSheet().isEmpty());
    // 0.5 gives 100·2 = 200, rounded up to 256, and 60·2 = 120, rounded up to 128.
    QCOMPARE(text(&d, "model_size"), QStringLiteral("Expanded size: 256x128x20"));
    QTest::mouseClick(child<QPushButton>(&d, "OKbutton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(emitted(spy).at(5), 0.5);
    QVERIFY(!d.isVisible());
}

void TestPreferences::refusedWhenTheGridDoesNotFitMemory()
{
    PreferencesDialog d;
    d.setLanguage(Language::English);
    // 1000·(1+2·10) = 21000 rounds up to 32768, so the grid is 32768×32768×100, far beyond a 16
    // GiB limit; loading the record alone already refuses it.
    d.setModelSize(1000, 1000, 100);
    d.setMemoryLimit(uint64_t(16) << 30);
    std::vector<double> record{1, 0, 0, 0, 0, 10, 0, 1, 0, 0};
    d.loadPreferences(record);
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));
    QVERIFY(!d.expansionFactorAccepted());
    QCOMPARE(text(&d, "model_size"), QStringLiteral("Expanded size: 32768x32768x100"));
    QVERIFY(text(&d, "required_memory").contains(QStringLiteral("does not fit in memory")));
    child<QPushButton>(&d, "OKbutton")->click();
    QCOMPARE(spy.count(), 0);

    // The same factor on a machine with more memory.
    d.setMemoryLimit(uint64_t(1) << 40);
    QVERIFY(d.expansionFactorAccepted());
    child<QPushButton>(&d, "OKbutton")->click();
    QCOMPARE(spy.count(), 1);
}

void TestPreferences::loadPreferencesFillsTheWidgets()
{
    PreferencesDialog d;
    d.setLanguage(Language::English);
    // Items in order: threads, maps scale, maps invert, cube scale, cube invert, factor, store
    // effects, language, cube direction, field direction, as the checks below show one by one.
    std::vector<double> record{1, 3, 1, 5, 0, 0.1234567, 1, 0, 1, 1};
    d.loadPreferences(record);
    // One thread is the list's first item: the index is the thread count minus one.
    QCOMPARE(child<QComboBox>(&d, "ThreadList")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(&d, "ColorScale")->currentIndex(), 3);
    QVERIFY(child<QCheckBox>(&d, "invert_checkbox")->isChecked());
    QCOMPARE(child<QComboBox>(&d, "ColorScale_cube")->currentIndex(), 5);
    QVERIFY(!child<QCheckBox>(&d, "invert_checkbox_cube")->isChecked());
    // The factor is shown with all its digits, so reading it back gives the same double.
    QCOMPARE(child<QLineEdit>(&d, "expansion_factor")->text(), QStringLiteral("0.1234567"));
    QVERIFY(child<QCheckBox>(&d, "store_eff_checkbox")->isChecked());
    // Language 0 selects the list's first item, Russian, and switches the texts while
    // loadPreferences runs.
    QCOMPARE(child<QComboBox>(&d, "language_list")->currentIndex(), 0);
    QCOMPARE(d.windowTitle(), QStringLiteral("Настройки"));  // the language switched the texts
    QCOMPARE(child<QComboBox>(&d, "cube_scale_dir_type")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(&d, "field_scale_dir_type")->currentIndex(), 1);

    // A record read back unchanged gives the same record.
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));
    child<QPushButton>(&d, "OKbutton")->click();
    QCOMPARE(spy.count(), 1);
    const std::vector<double> expected{1, 3, 1, 5, 0, 0.1234567, 1, 0, 1, 1};
    QCOMPARE(emitted(spy), expected);
}

void TestPreferences::recordAfterEdits()
{
    PreferencesDialog d;
    d.setLanguage(Language::English);
    d.setModelSize(100, 60, 20);
    std::vector<double> record{1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    d.loadPreferences(record);
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));

    QComboBox* threads = child<QComboBox>(&d, "ThreadList");
    // Picking the last thread item makes the emitted count equal to the list length, whatever the
    // machine's core count.
    const int last = threads->count() - 1;
    threads->setCurrentIndex(last);
    child<QComboBox>(&d, "ColorScale")->setCurrentIndex(2);
    child<QCheckBox>(&d, "invert_checkbox")->setChecked(true);
    child<QComboBox>(&d, "ColorScale_cube")->setCurrentIndex(4);
    child<QCheckBox>(&d, "invert_checkbox_cube")->setChecked(true);
    typeFactor(d, QStringLiteral("1.5"));
    child<QCheckBox>(&d, "store_eff_checkbox")->setChecked(true);
    child<QComboBox>(&d, "language_list")->setCurrentIndex(0);
    child<QComboBox>(&d, "cube_scale_dir_type")->setCurrentIndex(1);
    child<QComboBox>(&d, "field_scale_dir_type")->setCurrentIndex(1);

    QTest::mouseClick(child<QPushButton>(&d, "OKbutton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // The language is emitted as 0 because index 0 was picked, and the factor comes from the typed
    // text.
    const std::vector<double> expected{double(last + 1), 2, 1, 4, 1, 1.5, 1, 0, 1, 1};
    QCOMPARE(emitted(spy), expected);
}

void TestPreferences::threadCountOutsideTheList_data()
{
    QTest::addColumn<double>("threads");
    QTest::addColumn<int>("index");
    // Uses threadChoices on the reported core count, which constructionState ties to the dialog's
    // list length.
    const int count = int(PreferencesDialog::threadChoices(std::thread::hardware_concurrency()).size());
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("negative") << -3.0 << 0;
    // NaN, like 0 and negative counts, falls back to the first item, one thread.
    QTest::newRow("nan") << std::nan("") << 0;
    // A count beyond the list is clamped to its last item.
    QTest::newRow("more than the cores") << double(count + 50) << count - 1;
}

void TestPreferences::threadCountOutsideTheList()
{
    QFETCH(double, threads);
    QFETCH(int, index);
    PreferencesDialog d;
    std::vector<double> record{threads, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    d.loadPreferences(record);
    QCOMPARE(child<QComboBox>(&d, "ThreadList")->currentIndex(), index);
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));
    child<QPushButton>(&d, "OKbutton")->click();
    QCOMPARE(spy.count(), 1);
    // Whatever was loaded, OK emits the chosen item plus one, so never fewer than one thread.
    QCOMPARE(emitted(spy).at(0), double(index + 1));
    QVERIFY(emitted(spy).at(0) >= 1);
}

void TestPreferences::unknownLanguageSurvivesOk()
{
    // A language the list does not offer leaves the list without a choice and
    // the texts as they were; OK hands the value back unchanged.
    PreferencesDialog d;
    d.setLanguage(Language::English);
    std::vector<double> record{1, 0, 0, 0, 0, 0, 0, 2, 0, 0};
    d.loadPreferences(record);
    QCOMPARE(child<QComboBox>(&d, "language_list")->currentIndex(), -1);
    QCOMPARE(text(&d, "thread_count_label"), QStringLiteral("Count of threads"));
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));
    child<QPushButton>(&d, "OKbutton")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(emitted(spy).at(7), 2.0);
}

void TestPreferences::cancelEmitsNothing()
{
    PreferencesDialog d;
    std::vector<double> record{1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    d.loadPreferences(record);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QSignalSpy spy(&d, SIGNAL(set_preferences(std::vector<double>&)));
    // An edit made before Cancel must not leak into an emission.
    child<QComboBox>(&d, "ColorScale")->setCurrentIndex(3);
    QTest::mouseClick(child<QPushButton>(&d, "Cancelbutton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!d.isVisible());
}

void TestPreferences::deviceListMatchesTheIcdLoader()
{
    // The loader's own answer, platforms and devices from the last to the first.
    QStringList expected;
    // Each list is queried twice, first for the count and then for the data, as OpenCL's list
    // functions expect.
    cl_uint platform_count = 0;
    if (clGetPlatformIDs(0, nullptr, &platform_count) == CL_SUCCESS && platform_count > 0) {
        std::vector<cl_platform_id> platforms(platform_count);
        QCOMPARE(clGetPlatformIDs(platform_count, platforms.data(), nullptr), CL_SUCCESS);
        // Platforms and devices are walked from the last to the first, matching the order the
        // dialog lists them in.
        for (int p = int(platform_count) - 1; p >= 0; --p) {
            cl_uint device_count = 0;
            // A platform whose devices cannot be queried is skipped rather than failing the test.
            if (clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count) != CL_SUCCESS)
                continue;
            std::vector<cl_device_id> devices(device_count);
            QCOMPARE(clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, device_count, devices.data(), nullptr),
                     CL_SUCCESS);
            for (int i = int(device_count) - 1; i >= 0; --i) {
                size_t size = 0;
                QCOMPARE(clGetDeviceInfo(devices[i], CL_DEVICE_NAME, 0, nullptr, &size), CL_SUCCESS);
                // The reported size counts the terminating NUL; rebuilding the string from c_str
                // drops it and anything after it, so the name compares equal to the dialog's text.
                std::string name(size, '\0');
                QCOMPARE(clGetDeviceInfo(devices[i], CL_DEVICE_NAME, size, &name[0], nullptr), CL_SUCCESS);
                expected << QString::fromStdString(std::string(name.c_str()));
                clReleaseDevice(devices[i]);
            }
        }
    }
    // pocl is installed on the machines this suite runs on: a real CPU device.
    if (QFile::exists(QStringLiteral("/etc/OpenCL/vendors/pocl.icd")))
        QVERIFY(!expected.isEmpty());

    PreferencesDialog d;
    QCOMPARE(items(child<QComboBox>(&d, "DeviceList")), expected);
    // The static list and the list shown in a new dialog must both equal the loader's answer.
    QCOMPARE(PreferencesDialog::computingDeviceNames(), expected);
    for (const QString& name : expected)
        QVERIFY(!name.isEmpty() && !name.contains(QChar(0)));
}

// ---------------------------------------------------------------- main window

void TestPreferences::setPreferencesApplies()
{
    MainWindow w;
    // Threads 3, maps scale 2 inverted, cube scale 4 not inverted, factor 1.5, effects stored,
    // English, cube direction 1, maps direction 0.
    std::vector<double> record{3, 2, 1, 4, 0, 1.5, 1, 1, 1, 0};
    w.set_preferences(record);
    QCOMPARE(w.preferences, record);
    QCOMPARE(w.thread_count, 3);
    QCOMPARE(w.expansion_factor, 1.5);
    QVERIFY(w.store_eff);
    QCOMPARE(w.language, Language::English);
    QCOMPARE(w.modelScaleDirection, 1);
    QCOMPARE(w.mapsScaleDirection, 0);
    QVERIFY(stops(w.maps_gradient) == stops(gradientByType(2, true)));
    QVERIFY(stops(w.cube_gradient) == stops(gradientByType(4, false)));
    // The surface view and, when it exists, the model scale take the cube gradient, not the maps
    // one.
    QVERIFY(stops(w.surf->gradient) == stops(w.cube_gradient));
    // model_scale may be null, so its gradient is compared only when it exists.
    if (w.model_scale)
        QVERIFY(stops(w.model_scale->gradient()) == stops(w.cube_gradient));
    // The hot preset inverted starts white.
    QCOMPARE(w.maps_gradient.colorStops().first(), QColor(255, 255, 255));

    // Language 2: stored, the language and the texts left alone.
    const QString title = w.ui->Customize->text();
    record[7] = 2;
    w.set_preferences(record);
    QCOMPARE(w.language, Language::English);
    QCOMPARE(w.preferences.at(7), 2.0);
    // Compared with the text captured before the apply, showing that no retranslation ran.
    QCOMPARE(w.ui->Customize->text(), title);
}

void TestPreferences::effectsAfterAnApply_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("store");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<double>("expected_factor");
    // In every row the window starts at factor 2, with effects stored and present. Effects survive
    // only when the factor is unchanged and storage stays on; a new factor or storage turned off
    // drops them.
    QTest::newRow("same factor, storage on") << 2.0 << 1.0 << true << 2.0;
    QTest::newRow("new factor") << 1.0 << 1.0 << false << 1.0;
    QTest::newRow("storage off") << 2.0 << 0.0 << false << 2.0;
    // A NaN, negative or infinite factor is not applied: the previous 2 stays in both the member
    // and record item 5, and the effects stay too.
    QTest::newRow("nan factor kept out") << std::nan("") << 1.0 << true << 2.0;
    QTest::newRow("negative factor kept out") << -1.0 << 1.0 << true << 2.0;
    QTest::newRow("inf factor kept out") << HUGE_VAL << 1.0 << true << 2.0;
}

void TestPreferences::effectsAfterAnApply()
{
    QFETCH(double, factor);
    QFETCH(double, store);
    QFETCH(bool, kept);
    QFETCH(double, expected_factor);

    MainWindow w;
    // The members and record are set by hand to factor 2 with storage on, so each row's record is
    // measured against that state.
    w.expansion_factor = 2;
    w.store_eff = true;
    w.preferences = {1, 0, 0, 0, 0, 2, 1, 0, 0, 0};
    w.effects = someEffects();
    std::vector<double> record{1, 0, 0, 0, 0, factor, store, 0, 0, 0};
    w.set_preferences(record);
    QCOMPARE(!w.effects.empty(), kept);
    // The two parts are cleared together or not at all.
    QCOMPARE(w.effects.quarter.empty(), w.effects.im.empty());
    QCOMPARE(w.expansion_factor, expected_factor);
    QCOMPARE(w.preferences.at(5), expected_factor);
    QCOMPARE(w.store_eff, store != 0);
}

void TestPreferences::damagedRecordsAreNotApplied()
{
    MainWindow w;
    const std::vector<double> before = w.preferences;
    // A record shorter than ten items is dropped whole: the stored record and the thread count
    // stay as constructed.
    std::vector<double> short_record{4, 1, 1};
    w.set_preferences(short_record);
    QCOMPARE(w.preferences, before);
    QCOMPARE(w.thread_count, 1);

    // Never fewer than one worker.
    std::vector<double> zero_threads{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A zero thread count is raised to one, both in the member and in the stored record.
    w.set_preferences(zero_threads);
    QCOMPARE(w.thread_count, 1);
    QCOMPARE(w.preferences.at(0), 1.0);
    std::vector<double> nan_threads{std::nan(""), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // NaN does not get through as a count either.
    w.set_preferences(nan_threads);
    QCOMPARE(w.thread_count, 1);
}

void TestPreferences::preferencesCommandAppliesOk()
{
    MainWindow w;
    std::vector<double> english{1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    w.set_preferences(english);
    // A density grid of 20 layers of 60×100 values, which the dialog shows as 100x60x20 and
    // expands to 128x64x20 at factor 0.
    w.den_grid = vector3D(20, vector2D(60, std::vector<data_type>(100, 2.67f)));
    w.effects = someEffects();

    QString size_shown, title_shown, factor_shown;
    // Triggering the action runs the dialog modally; the second lambda acts on it from within exec
    // and ends it with OK.
    const bool opened = onModal([&]() { w.ui->Customize->trigger(); },
                                [&](QWidget* modal) {
                                    // If some other modal appears, nothing is touched, and the
                                    // checks below then fail.
                                    auto* d = qobject_cast<PreferencesDialog*>(modal);
                                    if (!d)
                                        return;
                                    title_shown = d->windowTitle();
                                    size_shown = text(d, "model_size");
                                    factor_shown = child<QLineEdit>(d, "expansion_factor")->text();
                                    child<QComboBox>(d, "ColorScale")->setCurrentIndex(1);
                                    QLineEdit* edit = child<QLineEdit>(d, "expansion_factor");
                                    edit->selectAll();
                                    QTest::keyClicks(edit, QStringLiteral("1"));
                                    child<QPushButton>(d, "OKbutton")->click();
                                });
    QVERIFY(opened);
    QCOMPARE(title_shown, QStringLiteral("Preferences"));
    // The dialog opens with the window's record: factor 0 and English.
    QCOMPARE(factor_shown, QStringLiteral("0"));
    QCOMPARE(size_shown, QStringLiteral("Expanded size: 128x64x20"));
    QCOMPARE(w.expansion_factor, 1.0);
    QCOMPARE(w.preferences.at(5), 1.0);
    QCOMPARE(w.preferences.at(1), 1.0);
    QVERIFY(stops(w.maps_gradient) == stops(gradientByType(1, false)));
    // Changing the factor from 0 to 1 dropped the stored effects.
    QVERIFY(w.effects.empty());
    // Nothing modal is left open once OK has been handled.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestPreferences::preferencesCommandCancel()
{
    MainWindow w;
    std::vector<double> russian{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    w.set_preferences(russian);
    const std::vector<double> before = w.preferences;

    QString title_shown, size_shown;
    const bool opened = onModal([&]() { w.ui->Customize->trigger(); },
                                [&](QWidget* modal) {
                                    auto* d = qobject_cast<PreferencesDialog*>(modal);
                                    if (!d)
                                        return;
                                    title_shown = d->windowTitle();
                                    size_shown = text(d, "model_size");
                                    child<QComboBox>(d, "ColorScale")->setCurrentIndex(3);
                                    child<QPushButton>(d, "Cancelbutton")->click();
                                });
    QVERIFY(opened);
    QCOMPARE(title_shown, QStringLiteral("Настройки"));
    QCOMPARE(size_shown, QStringLiteral("Кол-во ячеек: 1x1x0"));  // no density grid
    // Cancel leaves the record as it was, including the scale changed in the dialog.
    QCOMPARE(w.preferences, before);
}

void TestPreferences::preferencesCommandRefusedWhileRunning()
{
    MainWindow w;
    bool opened = false;
    {
        // While the guard is held, the window counts as running; the guard is released at the
        // closing brace.
        RunGuard run(&w, RunKind::Forward);
        QVERIFY(bool(run));
        // Calls the slot directly. With a run going it opens no dialog, so onModal returns false
        // as soon as the slot returns instead of waiting out its deadline.
        opened = onModal([&]() { w.on_Customize_triggered(); }, [](QWidget*) {});
        // Nor does a record reach the model meanwhile.
        w.effects = someEffects();
        std::vector<double> record{1, 0, 0, 0, 0, 3, 0, 0, 0, 0};
        w.set_preferences(record);
        // 0 is the factor the window was constructed with; the record's 3 was not applied.
        QCOMPARE(w.expansion_factor, 0.0);
        QVERIFY(!w.effects.quarter.empty());
    }
    QVERIFY(!opened);
    // The refusal was reported as a note through the fake interaction.
    QVERIFY(!fake->notes.isEmpty());
}

// ---------------------------------------------------------------- settings

void TestPreferences::settingsRoundTripThroughWriteAndRead()
{
    const QString dir = folders->path();
    {
        MainWindow w;
        std::vector<double> record{2, 1, 0, 2, 0, 1, 1, 1, 1, 1};
        w.set_preferences(record);
        // The directory set on this file dialog is what the window stores as save/savepath; the
        // dialog itself is never shown.
        QFileDialog remember;
        remember.setDirectory(dir);
        w.writeSettings();
    }
    QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
    QCOMPARE(s.value("save/savepath").toString(), QDir(dir).absolutePath());
    QCOMPARE(s.value("preferences/store_eff").toBool(), true);
    QCOMPARE(s.value("preferences/language").toInt(), 1);
    QCOMPARE(s.value("preferences/modelScaleDirection").toInt(), 1);
    QCOMPARE(s.value("preferences/mapsScaleDirection").toInt(), 1);
    // Only the five keys are kept.
    QCOMPARE(s.allKeys().size(), 5);

    // Another start: the stored choices come back, the others start afresh.
    {
        // Moves the shared start directory elsewhere, so the check at the end proves that
        // readSettings put the stored one back.
        QFileDialog elsewhere;
        elsewhere.setDirectory(QDir::tempPath());
    }
    MainWindow w;
    w.readSettings();
    QVERIFY(w.store_eff);
    QCOMPARE(w.language, Language::English);
    QCOMPARE(w.modelScaleDirection, 1);
    QCOMPARE(w.mapsScaleDirection, 1);
    // Thread count and factor are not among the stored keys and come back as their defaults, 1 and
    // 0.
    QCOMPARE(w.thread_count, 1);
    QCOMPARE(w.expansion_factor, 0.0);
    // Items 6 to 9 come from the store; the rest are defaults.
    const std::vector<double> expected{1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    QCOMPARE(w.preferences, expected);
    // File dialogs opened without a directory start in the stored one.
    QFileDialog next;
    QCOMPARE(next.directory().absolutePath(), QDir(dir).absolutePath());
}

void TestPreferences::settingsAbsentKeysKeepTheDefaults()
{
    {
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        // Only one key is stored, so every other stored preference must keep its default.
        s.setValue("preferences/mapsScaleDirection", 1);
        s.sync();
    }
    MainWindow w;
    w.readSettings();
    QVERIFY(!w.store_eff);
    QCOMPARE(w.language, Language::Russian);
    QCOMPARE(w.modelScaleDirection, 0);
    QCOMPARE(w.mapsScaleDirection, 1);
    const std::vector<double> expected{1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    QCOMPARE(w.preferences, expected);
}

void TestPreferences::settingsUnreadableValues()
{
    {
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        s.setValue("preferences/language", "abc");
        s.setValue("preferences/mapsScaleDirection", "down");
        s.setValue("preferences/modelScaleDirection", 2);
        s.sync();
    }
    MainWindow w;
    // Preset to English, so the check shows that an unreadable language is read as Russian rather
    // than left as it was.
    w.language = Language::English;
    w.readSettings();
    QCOMPARE(w.language, Language::Russian);
    QCOMPARE(w.mapsScaleDirection, 0);
    QCOMPARE(w.modelScaleDirection, 0);  // the list has no third direction
    QCOMPARE(w.preferences.at(7), 0.0);
    QCOMPARE(w.preferences.at(8), 0.0);
    QCOMPARE(w.preferences.at(9), 0.0);
}

// Each key read within its range: anything else comes back as the key's
// default, and neither the close nor Preferences > OK stores it again.
void TestPreferences::settingsOutOfRangeReadAsDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");  // the member read (store_eff as 0 or 1)
    QTest::addColumn<int>("item");      // its preferences item

    const QString lang = QStringLiteral("preferences/language");
    const QString model = QStringLiteral("preferences/modelScaleDirection");
    const QString maps = QStringLiteral("preferences/mapsScaleDirection");
    const QString eff = QStringLiteral("preferences/store_eff");
    // 2147483648 is one past the largest 32-bit int and, like 1.5, is stored as text, so the read
    // has to parse and range-check it itself.
    QTest::newRow("language 7") << lang << QVariant(7) << 0 << 7;
    QTest::newRow("language -1") << lang << QVariant(-1) << 0 << 7;
    QTest::newRow("language 2147483648") << lang << QVariant(QStringLiteral("2147483648")) << 0 << 7;
    QTest::newRow("language 1.5") << lang << QVariant(QStringLiteral("1.5")) << 0 << 7;
    QTest::newRow("language 1") << lang << QVariant(1) << 1 << 7;
    QTest::newRow("model direction -5") << model << QVariant(-5) << 0 << 8;
    QTest::newRow("model direction 99") << model << QVariant(99) << 0 << 8;
    QTest::newRow("model direction 2147483648") << model << QVariant(QStringLiteral("2147483648")) << 0 << 8;
    QTest::newRow("model direction 1") << model << QVariant(1) << 1 << 8;
    QTest::newRow("maps direction -5") << maps << QVariant(-5) << 0 << 9;
    QTest::newRow("maps direction 2147483648") << maps << QVariant(QStringLiteral("2147483648")) << 0 << 9;
    QTest::newRow("maps direction 1") << maps << QVariant(1) << 1 << 9;
    // For store_eff only true and 1 count as on; 2, text and an empty value read as off.
    QTest::newRow("store effects abc") << eff << QVariant(QStringLiteral("abc")) << 0 << 6;
    QTest::newRow("store effects 2") << eff << QVariant(2) << 0 << 6;
    QTest::newRow("store effects empty") << eff << QVariant(QString()) << 0 << 6;
    QTest::newRow("store effects true") << eff << QVariant(true) << 1 << 6;
    QTest::newRow("store effects 1") << eff << QVariant(1) << 1 << 6;
    QTest::newRow("store effects false") << eff << QVariant(false) << 0 << 6;
}

void TestPreferences::settingsOutOfRangeReadAsDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    QFETCH(int, item);
    {
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        s.setValue(key, stored);
        s.sync();
    }
    // Maps the row's record item to the window member it feeds, with store_eff given as 0 or 1.
    const auto member = [&](const MainWindow& w) {
        switch (item) {
        case 6: return w.store_eff ? 1 : 0;
        case 7: return language_index(w.language);
        case 8: return w.modelScaleDirection;
        default: return w.mapsScaleDirection;
        }
    };
    // Reads the key back in the same form as member, for comparison after writeSettings.
    const auto storedNow = [&]() {
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        return item == 6 ? (s.value(key).toBool() ? 1 : 0) : s.value(key).toInt();
    };

    MainWindow w;  // reads the store
    QCOMPARE(member(w), expected);
    // The record item agrees with the member that was read.
    QCOMPARE(w.preferences.at(std::size_t(item)), double(expected));

    // Preferences > OK hands back what was read; the close stores it.
    const bool opened = onModal([&]() { w.ui->Customize->trigger(); },
                                [&](QWidget* modal) {
                                    if (auto* d = qobject_cast<PreferencesDialog*>(modal))
                                        child<QPushButton>(d, "OKbutton")->click();
                                });
    QVERIFY(opened);
    QCOMPARE(member(w), expected);
    w.writeSettings();
    QCOMPARE(storedNow(), expected);

    // A value out of range that reaches the window otherwise is not stored
    // (the language is always one of the list's).
    w.modelScaleDirection = -3;
    w.mapsScaleDirection = 99;
    w.writeSettings();
    QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
    // The language key still holds the window's language index.
    QCOMPARE(s.value("preferences/language").toInt(), language_index(w.language));
    QCOMPARE(s.value("preferences/modelScaleDirection").toInt(), 0);
    QCOMPARE(s.value("preferences/mapsScaleDirection").toInt(), 0);
}

void TestPreferences::settingsStoredByCloseWithNo()
{
    const QString dir = folders->path();
    {
        MainWindow w;
        std::vector<double> record{1, 0, 0, 0, 0, 0, 1, 1, 0, 1};
        w.set_preferences(record);
        // Giving the window an observed field makes the close ask a question, which the fake
        // answers with No.
        w.observed_field.set_values(field2D(3, std::vector<double>(3, 1.0)));
        w.observed_field.set_geometry({3, 3, 0, 2, 0, 2});
        QFileDialog remember;
        remember.setDirectory(dir);
        fake->answers << QMessageBox::No;
        // close returns true: No lets the window close, and the settings are stored on the way.
        QVERIFY(w.close());
        QCOMPARE(fake->questions.size(), 1);
    }
    {
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        QCOMPARE(s.value("preferences/language").toInt(), 1);
        QCOMPARE(s.value("preferences/store_eff").toBool(), true);
        QCOMPARE(s.value("preferences/mapsScaleDirection").toInt(), 1);
        QCOMPARE(s.value("save/savepath").toString(), QDir(dir).absolutePath());
    }
    // The next start reads them back.
    MainWindow again;
    QCOMPARE(again.language, Language::English);
    QVERIFY(again.store_eff);
    QCOMPARE(again.mapsScaleDirection, 1);
    QCOMPARE(again.modelScaleDirection, 0);
    // Items 6, 7 and 9 came from the store; thread count, factor and model direction are defaults.
    const std::vector<double> expected{1, 0, 0, 0, 0, 0, 1, 1, 0, 1};
    QCOMPARE(again.preferences, expected);
}

// Preferences chosen while nothing is loaded survive a restart: the close
// asks nothing but still stores them.
void TestPreferences::settingsStoredByCloseOfAnEmptyWindow()
{
    {
        MainWindow w;
        std::vector<double> record{1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        w.set_preferences(record);
        QVERIFY(w.close());
        QCOMPARE(fake->questions.size(), 0);
    }
    MainWindow again;
    QCOMPARE(again.language, Language::English);
    QVERIFY(again.store_eff);
    QCOMPARE(again.modelScaleDirection, 1);
    QCOMPARE(again.mapsScaleDirection, 1);
    // The menus of a new window already show the texts of the stored language.
    QCOMPARE(again.ui->open_project->text(), QStringLiteral("Project"));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot of the class.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
