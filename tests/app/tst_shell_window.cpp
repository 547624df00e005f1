// The main window's construction values and settings, the close handler and
// the message texts, on the offscreen platform (no 3D graph).

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "fake_interaction.h"
#include "views/surf.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Opens the settings store under the same two names that clearStore uses, so reads and writes land
// in the directory that initTestCase redirected. It is returned on the heap so that a block can
// destroy it, flushing it, before a window is built.
std::unique_ptr<QSettings> store()
{
    return std::unique_ptr<QSettings>(new QSettings(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D")));
}

// Empties the store before each slot, so a value written by one test (for example by an accepted
// close) never reaches the next window's constructor. sync pushes the removal to disk at once.
void clearStore()
{
    QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
    s.clear();
    s.sync();
}

// Builds an nz×ny×nx cube indexed [z][y][x] and filled with one value; for example, cube(2, 2, 2,
// 2.5f) gives 8 nodes of 2.5.
vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float value)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, value)));
}

// Loads one data set into the window by name.
void load(MainWindow& w, const QString& what)
{
    // Each name matches one row of hasAnyData_data. An unknown name records a failure instead of
    // leaving the window empty, which would otherwise pass the rows that expect false.
    if (what == "den_grid")
        w.den_grid = cube(2, 2, 2, 2.5f);
    else if (what == "horizons")
        w.horizons = {field2D(2, std::vector<double>(2, 100.0))};
    else if (what == "Vp_grid")
        w.Vp_grid = cube(2, 2, 2, 3000.f);
    else if (what == "Vs_grid")
        w.Vs_grid = cube(2, 2, 2, 1500.f);
    else if (what == "observed_field.unmasked_values()")
        w.observed_field.set_values(field2D(2, std::vector<double>(2, 1.0)));
    else if (what == "regularizer")
        w.regularizer = cube(2, 2, 2, 1.f);
    else if (what == "Vz_calculated")
        w.Vz_calculated = field2D(2, std::vector<double>(2, 1.0));
    else if (what == "profiles_scheme")
        w.profiles_scheme = {{0, 0, 1, 1}};
    else if (what == "faults")
        w.faults.sticks = {{{QVector3D(0, 0, 0), QVector3D(0, 0, 1)}}};
    else
        QFAIL(qPrintable("unknown data set " + what));
}

} // namespace

// Every slot builds its own window, and init gives it a fresh fake interaction layer. The settings
// store is redirected once for the whole run and emptied before each slot.
class TestShellWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionValues();
    void windowObjectsExistWithoutGraph();
    void connectionsAreMade();
    void settingsAreRead_data();
    void settingsAreRead();
    void storedLanguageSwitchesTexts();
    void savedDirectoryIsWhereFileDialogsStart();

    void hasAnyData_data();
    void hasAnyData();
    void closeHandler_data();
    void closeHandler();
    void closeAsksInTheWindowLanguage_data();
    void closeAsksInTheWindowLanguage();
    void failedSaveThenNoCloses();

    void messagesCarryTheirIcon();
    void manualMissing_data();
    void manualMissing();
    void manualPresentIsOpened();
    void aboutBox();

private:
    // Holds the redirected settings files for the whole run, so it must outlive every slot; a
    // local in initTestCase would delete the directory too early.
    QTemporaryDir settingsDir;
    // Recreated in init and released in cleanup, so recorded questions, notes, opened URLs and
    // queued answers start empty for every slot and every data row.
    std::unique_ptr<FakeInteraction> fake;
};

void TestShellWindow::initTestCase()
{
    // Without a valid temporary directory the paths below would point nowhere and the tests would
    // touch the user's real settings.
    QVERIFY(settingsDir.isValid());
    // Both formats are redirected because the store opened by store() uses the native format,
    // which on some platforms is the registry or a property list rather than an INI file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

void TestShellWindow::init()
{
    // Runs before every slot, including each data row of a data-driven slot.
    clearStore();
    fake.reset(new FakeInteraction);
}

void TestShellWindow::cleanup()
{
    // Destroying the fake after each slot drops any answers a slot queued but the window never
    // consumed.
    fake.reset();
}

void TestShellWindow::constructionValues()
{
    // Built right after init has cleared the store, so every value below is a constructor default
    // and not a stored setting.
    MainWindow w;
    QCOMPARE(w.project_version, 2);
    QVERIFY(w.project_path.isEmpty());
    QVERIFY(w.project_name.isEmpty());
    // Russian is the language when no language key is stored.
    QCOMPARE(w.language, Language::Russian);
    // The last four items mirror store_eff, language, modelScaleDirection and mapsScaleDirection.
    // With an empty store they are all 0.
    QCOMPARE(w.preferences, (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(w.thread_count, 1);
    QCOMPARE(w.store_eff, false);
    QCOMPARE(w.expansion_factor, 0.0);
    QCOMPARE(w.modelScaleDirection, 0);
    QCOMPARE(w.mapsScaleDirection, 0);
    QVERIFY(w.den_grid.empty() && w.x_calc.empty() && w.y_calc.empty() && w.z_calc.empty());
    QCOMPARE(w.minZ, 0.0);
    QCOMPARE(w.maxZ, 0.0);
    QCOMPARE(w.dz, 0.0);
    QCOMPARE(w.calc_height, 0.0);
    QVERIFY(w.Vp_grid.empty() && w.Vs_grid.empty() && w.regularizer.empty());
    QVERIFY(w.regularizer_offsets.empty());
    QCOMPARE(w.regularizer_scale, 1.0);
    QCOMPARE(w.central_reg_width, 0.5);
    QVERIFY(w.horizons.empty() && w.densities.empty() && w.fixed.empty() && w.layers_names.empty());
    QVERIFY(w.observed_field.empty() && w.observed_field.geometry().empty());
    QVERIFY(w.Vz_calculated.empty() && w.calculated_params.empty());
    QVERIFY(w.effects.empty());
    QVERIFY(w.layer_effects.empty());
    QCOMPARE(w.alpha_factor, 0.0);
    QCOMPARE(w.inversion_params, (std::vector<double>{100, 0.1, 0, 1, 0, 0.02, 0, 0}));
    QVERIFY(w.log_dir.isEmpty());
    QCOMPARE(w.save_log, true);
    QVERIFY(w.horizon_fit_params.isEmpty());
    QCOMPARE(w.inversion_running, false);
    QCOMPARE(w.forward_running, false);
    QCOMPARE(w.abort_enabled, false);
    QCOMPARE(w.abort_requested, false);
    QVERIFY(w.faults.empty());
    QVERIFY(w.profiles_scheme.empty());
    QCOMPARE(w.horizon_edit_params, (std::vector<double>{100, 100, 0.5, 10}));
    QVERIFY(w.undo_stack.empty());
    QVERIFY(w.shown_cube == nullptr);
    QCOMPARE(w.crop_borders, (std::array<int, 6>{{-1, -1, -1, -1, -1, -1}}));
    QVERIFY(w.window_limits.empty());
    QVERIFY(w.model_caxis.empty() && w.observed_caxis.empty() && w.calc_caxis.empty());
    QCOMPARE(w.calc_caxis_from_obs, true);
    QCOMPARE(w.visible_data, std::make_pair(1, 1));
    QCOMPARE(w.selected_row, -1);
    QCOMPARE(w.selected_column, -1);
    QCOMPARE(w.selected_horizon, -1);
    QCOMPARE(w.z_scale_type, 0);
    QCOMPARE(w.section_direction, 0);
    QVERIFY(w.section_line.empty());
    QVERIFY(w.horizons_editing_dialog == nullptr);

    // Both gradients are the jet preset.
    const QCPColorGradient jet(QCPColorGradient::gpJet);
    QVERIFY(w.maps_gradient == jet);
    QVERIFY(w.cube_gradient == jet);

    // The dock and its action are out of reach.
    QVERIFY(w.ui->dockWidget->isHidden());
    QVERIFY(!w.ui->showDock->isVisible());
    QVERIFY(!w.ui->showDock->isEnabled());
    // Nothing was said on the headless platform.
    QVERIFY(fake->notes.isEmpty());
}

// Without a graph (the offscreen platform) every other window object exists,
// so that later commands never meet a null object.
void TestShellWindow::windowObjectsExistWithoutGraph()
{
    MainWindow w;
    QVERIFY(w.graph == nullptr);
    QVERIFY(w.surf != nullptr);
    QVERIFY(w.surf->graph == nullptr);
    QCOMPARE(w.surf->alpha, 255);

    QVERIFY(w.progress_label && w.misfit_label);
    QVERIFY(w.progress_label->text().isEmpty());
    QVERIFY(w.misfit_label->text().isEmpty());
    QCOMPARE(w.progress_label->parentWidget(), static_cast<QWidget*>(w.ui->statusbar));
    QCOMPARE(w.misfit_label->parentWidget(), static_cast<QWidget*>(w.ui->statusbar));
    QCOMPARE(w.progress_bar.parentWidget(), static_cast<QWidget*>(w.ui->statusbar));
    // The bar is a member rather than a pointer, but it is still parented to the status bar and
    // starts hidden.
    QVERIFY(w.progress_bar.isHidden());
    // Left to right: label, bar, misfit.
    w.show();
    // The window must be exposed before the status bar lays out its widgets. processEvents after
    // showing the bar lets the layout place it between the two labels.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.progress_bar.show();
    QCoreApplication::processEvents();
    QVERIFY(w.progress_label->x() < w.progress_bar.x());
    QVERIFY(w.progress_bar.x() < w.misfit_label->x());
    // Hidden again so the bar is back in its construction state for the rest of the slot.
    w.progress_bar.hide();

    // Pairs each plot with the colour scale the window keeps for it, so one loop checks all three.
    struct Plot
    {
        QCustomPlot* plot;
        QCPColorScale* scale;
    };
    for (const Plot& p : {Plot{w.ui->observed_axes, w.observed_scale}, Plot{w.ui->calculated_axes, w.calculated_scale},
                          Plot{w.ui->model_colorscale, w.model_scale}}) {
        QVERIFY(p.scale);
        // The scale must sit in row 0, column 1 of the plot's layout, to the right of the default
        // axis rect in column 0.
        QCOMPARE(p.plot->plotLayout()->element(0, 1), static_cast<QCPLayoutElement*>(p.scale));
        QVERIFY(!p.scale->visible());
        QVERIFY(p.scale->marginGroup(QCP::msLeft) != nullptr);
        // Both the scale and the axis rect stay hidden until data is shown.
        QVERIFY(!p.plot->axisRect()->visible());
    }
    // QCOMPARE checks the whole flag set, so no further interaction may be enabled on either map.
    const QCP::Interactions maps = QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables;
    QCOMPARE(w.ui->observed_axes->interactions(), maps);
    QCOMPARE(w.ui->calculated_axes->interactions(), maps);
    QVERIFY(fake->notes.isEmpty());
}

namespace {
// Gives the tests the window's protected connection count.
class ProbeWindow : public MainWindow
{
public:
    // receivers() is protected in QObject, so a subclass is needed to count what is attached to
    // keyPressEvent. SIGNAL() supplies the string form that receivers requires.
    int keyReceivers() { return receivers(SIGNAL(keyPressEvent(QKeyEvent*))); }
};
} // namespace

// Disconnecting reports whether the connection existed: each of the table's
// connections is there exactly once.
void TestShellWindow::connectionsAreMade()
{
    ProbeWindow w;
    // Exactly one receiver: the window's own keyPressSlot, which is disconnected below.
    QCOMPARE(w.keyReceivers(), 1);
    // rangeChanged is overloaded, so QOverload picks the one-argument form that the four axis
    // handlers take.
    const auto rangeChanged = QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged);
    // disconnect returns true only if the connection existed, so each QVERIFY proves that the
    // constructor made one connection.
    QVERIFY(QObject::disconnect(w.surf, &Surf::selectedSeriesChanged, &w, &MainWindow::selectedSeriesChanged));
    QVERIFY(QObject::disconnect(w.surf, QOverload<const QPoint&>::of(&Surf::selectedPoint), &w,
                                &MainWindow::selectedPoint));
    QVERIFY(QObject::disconnect(&w, &MainWindow::keyPressEvent, &w, &MainWindow::keyPressSlot));
    QVERIFY(QObject::disconnect(w.ui->calculated_axes, &QCustomPlot::mousePress, &w, &MainWindow::calculatedClicked));
    QVERIFY(QObject::disconnect(w.ui->observed_axes, &QCustomPlot::mousePress, &w, &MainWindow::observedClicked));
    QVERIFY(QObject::disconnect(w.ui->splitter, &QSplitter::splitterMoved, &w, &MainWindow::updateFieldsRatio));
    QVERIFY(QObject::disconnect(w.ui->model_colorscale, &QCustomPlot::mousePress, &w, &MainWindow::colorbarClicked));
    QVERIFY(QObject::disconnect(w.ui->calculated_axes->xAxis, rangeChanged, &w, &MainWindow::calculatedXchanged));
    QVERIFY(QObject::disconnect(w.ui->observed_axes->xAxis, rangeChanged, &w, &MainWindow::observedXchanged));
    QVERIFY(QObject::disconnect(w.ui->calculated_axes->yAxis, rangeChanged, &w, &MainWindow::calculatedYchanged));
    QVERIFY(QObject::disconnect(w.ui->observed_axes->yAxis, rangeChanged, &w, &MainWindow::observedYchanged));
    // No second copy of any of them.
    QVERIFY(!QObject::disconnect(&w, &MainWindow::keyPressEvent, &w, &MainWindow::keyPressSlot));
    QVERIFY(!QObject::disconnect(w.ui->observed_axes, &QCustomPlot::mousePress, &w, &MainWindow::observedClicked));
}

void TestShellWindow::settingsAreRead_data()
{
    // Each row lists the stored keys and the four values expected in the window. Rows that leave a
    // key out check that it falls back to its default.
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("storeEff");
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("modelDir");
    QTest::addColumn<int>("mapsDir");

    QTest::newRow("empty store") << QVariantMap() << false << Language::Russian << 0 << 0;
    QTest::newRow("all keys") << QVariantMap{{"preferences/store_eff", true},
                                             {"preferences/language", 1},
                                             {"preferences/modelScaleDirection", 1},
                                             {"preferences/mapsScaleDirection", 1}}
                              << true << Language::English << 1 << 1;
    QTest::newRow("language only") << QVariantMap{{"preferences/language", 1}} << false << Language::English << 0 << 0;
    QTest::newRow("language 2 gives the default") << QVariantMap{{"preferences/language", 2}} << false << Language::Russian << 0
                                                  << 0;
    // Strings that do not convert to an int give 0, so the language falls back to Russian and the
    // maps direction to 0.
    QTest::newRow("unreadable values give 0")
        << QVariantMap{{"preferences/language", "abc"}, {"preferences/mapsScaleDirection", "x1"}} << false << Language::Russian << 0
        << 0;
}

// Items 6 to 9 of the preferences follow the store; the thread count, the
// scale types and the expansion factor always start at 1, jet and 0.
void TestShellWindow::settingsAreRead()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, storeEff);
    QFETCH(Language, language);
    QFETCH(int, modelDir);
    QFETCH(int, mapsDir);
    {
        // Written inside a block so the store is destroyed, and flushed, before the window reads
        // it.
        auto s = store();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            s->setValue(it.key(), it.value());
        // Keys the program never reads.
        s->setValue("preferences/thread_count", 8);
        s->setValue("preferences/expansion_factor", 3.0);
        s->sync();
    }
    MainWindow w;
    QCOMPARE(w.store_eff, storeEff);
    QCOMPARE(w.language, language);
    QCOMPARE(w.modelScaleDirection, modelDir);
    QCOMPARE(w.mapsScaleDirection, mapsDir);
    // The expected vector is rebuilt from the row. For example, the "language only" row expects 1,
    // five zeros, then 0 for store_eff, the English value, and 0, 0 for the two directions.
    QCOMPARE(w.preferences,
             (std::vector<double>{1, 0, 0, 0, 0, 0, storeEff ? 1.0 : 0.0, double(language), double(modelDir),
                                  double(mapsDir)}));
    // The stored thread_count of 8 and expansion_factor of 3.0 are ignored, so the window still
    // starts at 1 and 0.
    QCOMPARE(w.thread_count, 1);
    QCOMPARE(w.expansion_factor, 0.0);
    QVERIFY(w.maps_gradient == QCPColorGradient(QCPColorGradient::gpJet));
}

// The stored language is applied to the form's texts.
void TestShellWindow::storedLanguageSwitchesTexts()
{
    QString russian;
    {
        // Built while the store is still empty, so it records the default-language text of the
        // open-project action. It is destroyed before the language key is written.
        MainWindow w;
        russian = w.ui->open_project->text();
    }
    {
        auto s = store();
        s->setValue("preferences/language", 1);
        s->sync();
    }
    MainWindow w;
    QCOMPARE(w.language, Language::English);
    // Only inequality is checked, so the test does not depend on the exact English wording.
    QVERIFY(w.ui->open_project->text() != russian);
}

// "save/savepath" becomes the directory where file dialogs without one start,
// and the close handler stores that directory again.
void TestShellWindow::savedDirectoryIsWhereFileDialogsStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A real directory is created so the stored path points somewhere that exists. absolutePath
    // normalises it for the comparison with the dialog.
    const QString path = QDir(dir.path()).absolutePath();
    {
        auto s = store();
        s->setValue("save/savepath", path);
        s->sync();
    }
    MainWindow w;
    {
        // A dialog built with no directory argument shows where the window made file dialogs
        // start.
        QFileDialog probe;
        QCOMPARE(probe.directory().absolutePath(), path);
    }
    // Closing with data and No stores the directory back.
    clearStore();
    // One observed value makes hasAnyData true, so the close asks. The queued No then closes
    // without calling the save hook.
    w.observed_field.set_values(field2D(1, std::vector<double>(1, 0.0)));
    fake->answers << QMessageBox::No;
    w.show();
    QVERIFY(w.close());
    // The store was emptied after construction, so the path found here can only have been written
    // by the close handler.
    QCOMPARE(store()->value("save/savepath").toString(), path);
}

void TestShellWindow::hasAnyData_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<bool>("counts");
    // Each of these six data sets alone makes hasAnyData true.
    for (const char* name : {"den_grid", "horizons", "Vp_grid", "Vs_grid", "observed_field.unmasked_values()", "regularizer"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Data that the close handler does not ask about.
    for (const char* name : {"Vz_calculated", "profiles_scheme", "faults"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestShellWindow::hasAnyData()
{
    QFETCH(QString, dataSet);
    QFETCH(bool, counts);
    MainWindow w;
    // A new window holds none of the data sets, so any true result below comes from load.
    QVERIFY(!w.hasAnyData());
    load(w, dataSet);
    QCOMPARE(w.hasAnyData(), counts);

    // The same test decides whether closing asks.
    w.show();
    // An answer is queued even for rows that should not ask. The question count then shows whether
    // the box appeared. No is used so the close goes through without the save hook.
    fake->answers << QMessageBox::No;
    QVERIFY(w.close());
    QCOMPARE(fake->questions.size(), counts ? 1 : 0);
}

// The close handler's table: what is asked, whether the window closes, whether
// the project is saved and the settings written, what happens to the flags.
void TestShellWindow::closeHandler_data()
{
    QTest::addColumn<bool>("withData");
    // NoButton stands for a box dismissed with Escape, and the table expects it to behave like
    // Cancel.
    QTest::addColumn<int>("answer");  // QMessageBox::StandardButton
    QTest::addColumn<bool>("saveSucceeds");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("saves");
    QTest::addColumn<bool>("writesSettings");

    // With nothing loaded, the window closes without asking or saving but still writes the
    // settings.
    QTest::newRow("nothing loaded") << false << int(QMessageBox::Yes) << true << false << true << 0 << true;
    QTest::newRow("data, Yes, save succeeds") << true << int(QMessageBox::Yes) << true << true << true << 1 << true;
    // A failed save keeps the window open and writes no settings, even though Yes was chosen.
    QTest::newRow("data, Yes, save fails") << true << int(QMessageBox::Yes) << false << true << false << 1 << false;
    QTest::newRow("data, No") << true << int(QMessageBox::No) << true << true << true << 0 << true;
    QTest::newRow("data, Cancel") << true << int(QMessageBox::Cancel) << true << true << false << 0 << false;
    QTest::newRow("data, box closed (Escape)")
        << true << int(QMessageBox::NoButton) << true << true << false << 0 << false;
}

void TestShellWindow::closeHandler()
{
    QFETCH(bool, withData);
    QFETCH(int, answer);
    QFETCH(bool, saveSucceeds);
    QFETCH(bool, asks);
    QFETCH(bool, closes);
    QFETCH(int, saves);
    QFETCH(bool, writesSettings);

    MainWindow w;
    int saveCalls = 0;
    bool settingsBeforeSave = false;
    // Replaces the project save. It counts calls, notes whether settings were already stored at
    // save time, and returns the row's outcome.
    w.save_before_close = [&] {
        ++saveCalls;
        settingsBeforeSave = store()->contains("preferences/language");
        return saveSucceeds;
    };
    // A 3×2×2 cube is enough to make hasAnyData true.
    if (withData)
        w.den_grid = cube(3, 2, 2, 2.0f);
    // These values differ from the defaults (English, store_eff true, model direction 1), so any
    // stored copy below can only come from the close handler.
    w.language = Language::English;
    w.store_eff = true;
    w.modelScaleDirection = 1;
    w.mapsScaleDirection = 0;
    // Both running flags start true so the test can see an accepted close clear them.
    w.inversion_running = true;
    w.forward_running = true;
    fake->answers << QMessageBox::StandardButton(answer);

    w.show();
    // close() returns whether the close event was accepted, and the window's visibility must agree
    // with it.
    QCOMPARE(w.close(), closes);
    QCOMPARE(w.isVisible(), !closes);
    QCOMPARE(saveCalls, saves);
    // The settings are written only once the save has succeeded.
    QVERIFY(!settingsBeforeSave);

    if (asks) {
        QCOMPARE(fake->questions.size(), 1);
        // The title, text, buttons and default of the question are fixed. The text is English
        // because w.language was set to English above.
        const FakeInteraction::Question q = fake->questions.first();
        QCOMPARE(q.title, QStringLiteral("Tolmera3D"));
        QCOMPARE(q.text, QStringLiteral("Save project before exit?"));
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(q.defaultButton, QMessageBox::Cancel);
    } else {
        QVERIFY(fake->questions.isEmpty());
    }

    auto s = store();
    QCOMPARE(s->contains("preferences/language"), writesSettings);
    if (writesSettings) {
        QVERIFY(s->contains("save/savepath"));
        QCOMPARE(s->value("preferences/store_eff").toBool(), true);
        QCOMPARE(s->value("preferences/language").toInt(), 1);
        QCOMPARE(s->value("preferences/modelScaleDirection").toInt(), 1);
        QCOMPARE(s->value("preferences/mapsScaleDirection").toInt(), 0);
    } else {
        // After a refused close nothing at all is stored, since init had emptied the store.
        QVERIFY(s->allKeys().isEmpty());
    }

    // An accepted close stops every run; a refused one changes nothing.
    QCOMPARE(w.inversion_running, !closes);
    QCOMPARE(w.forward_running, !closes);
    // The loaded cube is kept whatever the answer; only withData decides whether it is empty.
    QCOMPARE(w.den_grid.empty(), !withData);
    QVERIFY(fake->notes.isEmpty());
}

void TestShellWindow::closeAsksInTheWindowLanguage_data()
{
    // The question's text follows w.language as set after construction, not the stored language.
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian") << Language::Russian << QStringLiteral("Сохранить проект перед выходом?");
    QTest::newRow("English") << Language::English << QStringLiteral("Save project before exit?");
}

void TestShellWindow::closeAsksInTheWindowLanguage()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    MainWindow w;
    w.language = language;
    // A single horizon is enough data to make the close ask.
    w.horizons = {field2D(1, std::vector<double>(1, 5.0))};
    w.show();
    QVERIFY(!w.close());  // Cancel by default
    QCOMPARE(fake->questions.size(), 1);
    QCOMPARE(fake->questions.first().text, text);
}

// After a failed save the window keeps its data; a second close answered No
// closes it.
void TestShellWindow::failedSaveThenNoCloses()
{
    MainWindow w;
    int saveCalls = 0;
    // The hook always fails, so answering Yes can never close the window.
    w.save_before_close = [&] {
        ++saveCalls;
        return false;
    };
    w.Vs_grid = cube(1, 1, 1, 1500.f);
    w.show();
    fake->answers << QMessageBox::Yes;
    QVERIFY(!w.close());
    QCOMPARE(saveCalls, 1);
    // The cube still has its one level, so the failed save removed nothing.
    QCOMPARE(w.Vs_grid.size(), std::size_t(1));
    fake->answers << QMessageBox::No;
    QVERIFY(w.close());
    // The count stays at 1 because answering No closes without calling the hook.
    QCOMPARE(saveCalls, 1);
    QCOMPARE(fake->questions.size(), 2);
}

void TestShellWindow::messagesCarryTheirIcon()
{
    // show_error must give a Critical note and show_message an Information note, neither with a
    // title. An empty text is still passed on as a note rather than dropped.
    MainWindow w;
    w.show_error(QStringLiteral("bad"));
    w.show_message(QStringLiteral("fine"));
    w.show_error(QString());
    QCOMPARE(fake->notes.size(), 3);
    QCOMPARE(fake->notes[0].icon, QMessageBox::Critical);
    QCOMPARE(fake->notes[0].text, QStringLiteral("bad"));
    QVERIFY(fake->notes[0].title.isEmpty());
    QCOMPARE(fake->notes[1].icon, QMessageBox::Information);
    QCOMPARE(fake->notes[1].text, QStringLiteral("fine"));
    QVERIFY(fake->notes[1].title.isEmpty());
    QCOMPARE(fake->notes[2].icon, QMessageBox::Critical);
    QVERIFY(fake->notes[2].text.isEmpty());
}

namespace {
QString manualPath()
{
    // The manual is looked up next to the executable, so both manual tests create or remove the
    // file in the test program's own directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Tolmera3D руководство.pdf");
}
} // namespace

void TestShellWindow::manualMissing_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian") << Language::Russian << QStringLiteral("Файл с руководством отсутствует");
    QTest::newRow("English") << Language::English << QStringLiteral("Can't find the manual");
}

void TestShellWindow::manualMissing()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    // Removing the file first keeps one left behind by another run from turning this into the
    // present case.
    QFile::remove(manualPath());
    MainWindow w;
    w.language = language;
    w.ui->manual->trigger();
    // Exactly one error, in the window's language, and no attempt to open anything.
    QCOMPARE(fake->errors(), QStringList{text});
    QVERIFY(fake->openedUrls.isEmpty());
}

void TestShellWindow::manualPresentIsOpened()
{
    QFile pdf(manualPath());
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    // A few header bytes are enough, since the window only has to hand the file to the URL opener.
    pdf.write("%PDF-1.4\n");
    pdf.close();
    MainWindow w;
    fake->openUrlResult = false;  // no viewer: still no message
    w.ui->manual->trigger();
    // Removed straight after the trigger, so the file is gone even if a comparison below fails.
    QFile::remove(manualPath());
    QCOMPARE(fake->openedUrls.size(), 1);
    // A local-file URL of the same path, so the non-ASCII file name must survive the conversion.
    QCOMPARE(fake->openedUrls.first(), QUrl::fromLocalFile(manualPath()));
    QVERIFY(fake->notes.isEmpty());
}

void TestShellWindow::aboutBox()
{
    MainWindow w;
    QString text, title;
    QSize size;
    bool hasIcon = false;
    // The hook sees the dialog in place of running it. Anything other than a message box is
    // rejected. Its values are copied out here, while the box is still alive.
    fake->onDialog = [&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return int(QDialog::Rejected);
        text = box->text();
        title = box->windowTitle();
        size = box->minimumSize();
        // The icon must be set and be exactly 99×99 pixels.
        hasIcon = !box->iconPixmap().isNull() && box->iconPixmap().size() == QSize(99, 99);
        return int(QDialog::Accepted);
    };
    w.ui->about_programm->trigger();
    // Exactly one dialog was shown, and it was a message box.
    QCOMPARE(fake->dialogs, QStringList{"QMessageBox"});
    QCOMPARE(title, QStringLiteral("Tolmera3D"));
    // Only the start, one marker in the middle and the end of the rich text are checked.
    QVERIFY(text.startsWith(
        "<html><p align='center'><span style='font-size:10pt;'><b> Tolmera3D </b> <br> Website: <a "));
    QVERIFY(text.contains(" <br> e-mail: <i>"));
    QVERIFY(text.endsWith("</i><br> 2021 "));
    // The box's minimum size must be 300×200.
    QCOMPARE(size, QSize(300, 200));
    QVERIFY(hasIcon);
}

QTEST_MAIN(TestShellWindow)
#include "tst_shell_window.moc"
