// Long runs: the flags and icons of each kind, the commands locked out while
// a run holds the data, which runs may nest, and a close request during a run.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "fake_interaction.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Renders an icon at a fixed 16x16 size so that icons from different sources can be compared by
// their pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

bool showsIcon(QAction* action, const char* resource)
{
    return iconImage(action->icon()) == iconImage(QIcon(QString::fromUtf8(resource)));
}

// Builds an nz by ny by nx grid indexed z, then y, then x, with every cell set to value; for
// example cube(2, 2, 2, 2.f) gives eight cells of 2.
vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float value)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, value)));
}

// Icon the owning run's action shows while its run is active; the idle actions keep their own
// start icons.
const char* const stopIcon = ":/Images/stop.png";

// Expected refusal text for English; tests compare the fake's recorded errors against it exactly,
// so a wording change must be made here too.
QString busyEnglish()
{
    return QStringLiteral("Another operation is running: stop it or wait until it ends");
}

// Commands that replace or empty data sets, by object name.
const QStringList lockedCommands = {
    "new_model", "open_project", "open3Dgrd", "open_observed_field", "open_horizon", "open_vel_vp", "open_vel_vs",
    "open_regularizer", "importXYZDens", "import_effects", "import_faults", "import_profiles_scheme",
    "importTM2Dmodels", "import_total_mean_dens", "import_layers_mean_dens", "actionUndo", "clear_horizons",
    "clear_3D_grid", "clear_Vp", "clear_regularizer", "delete_faults", "delete_profiles_scheme", "regrid_horizons",
    "add_constant_horizon", "move_horizons_tozero", "regrid", "move_3Dgrid_tozero", "regrid_observed",
    "move_observed_tozero", "horizons_table", "Create_empty_grid", "Zparams", "fill_zeros", "smooth3Dgrid",
    "formula", "vel_dens", "gardner_formula", "inverse_gardner_formula", "delete_min", "delete_mean",
    "substract_cube", "add_cube", "multiply_cube", "divide_cube", "add_means", "x_gradient", "y_gradient",
    "vertical_gradient", "horizontal_gradient", "full_gradient", "ML_density_conversion", "centralRegularizer",
    "centralRegularizerOnHeights", "horizonsBasedRegularizer", "reg_not_recalc", "reg_del_means", "reg_del_mins",
    "Customize"};

// Commands that only read or show data stay available.
const QStringList freeCommands = {"save_project", "save_as",     "save3Dgrid",   "export_XYZDens", "view_cube",
                                  "view_horizons", "view_limits", "density_stats", "about_programm", "manual"};

// Looks an action up by object name among the window's children; an unknown name logs a warning
// and gives null, which the locked-command loop reports through QVERIFY2 before using the result.
QAction* action(MainWindow& w, const QString& name)
{
    auto* a = w.findChild<QAction*>(name);
    if (!a)
        qWarning("no action %s", qPrintable(name));
    return a;
}

} // namespace

// Each test builds its own MainWindow, and init and cleanup give every test a fresh
// FakeInteraction, so recorded errors, questions, queued answers and notes never carry over
// between tests.
class TestRunGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { fake.reset(new FakeInteraction); }
    void cleanup() { fake.reset(); }

    void flagsAndIconsOfEachKind_data();
    void flagsAndIconsOfEachKind();
    void dataCommandsAreLockedAndRestored();
    void stateChangedDuringARunIsAppliedAfterIt();
    void lockedActionsDoNotTrigger();
    void undoIsRefusedDuringARun();
    void nesting_data();
    void nesting();
    void forwardInsideInversionLeavesTheInversionIcons();
    void stoppedRunStillHoldsTheData();
    void fileRunsTakeTheAbortFlags();
    void busyMessageInBothLanguages_data();
    void busyMessageInBothLanguages();

    void closeDuringRun_data();
    void closeDuringRun();
    void closeDuringRunCancelledLetsItRun();
    void closeDuringRunWithFailedSaveStaysOpen();

private:
    // Holds the user-scope settings for the whole test case, so closing a window never touches the
    // real user settings.
    QTemporaryDir settingsDir;
    std::unique_ptr<FakeInteraction> fake;
};

void TestRunGuard::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // Must run before any window is built, since settings objects created afterwards resolve to
    // this path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestRunGuard::flagsAndIconsOfEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("forwardFlag");
    QTest::addColumn<bool>("inversionFlag");
    QTest::addColumn<bool>("abortEnabled");
    QTest::addColumn<QString>("owner");  // action showing the stop icon, empty for none

    // Only the forward, inversion and horizon-fit kinds own an action; the file and formula kinds
    // set only abort_enabled.
    QTest::newRow("forward") << int(RunKind::Forward) << true << false << false << "forward_grid";
    QTest::newRow("inversion") << int(RunKind::Inversion) << false << true << false << "inversion";
    QTest::newRow("horizon fit") << int(RunKind::HorizonFit) << false << true << false << "horizonInversion";
    // With an empty owner no action matches, so the loop below expects all three run actions
    // disabled and still showing their start icons.
    QTest::newRow("file read") << int(RunKind::FileRead) << false << false << true << "";
    QTest::newRow("file write") << int(RunKind::FileWrite) << false << false << true << "";
    QTest::newRow("formula") << int(RunKind::Formula) << false << false << true << "";
}

void TestRunGuard::flagsAndIconsOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(bool, forwardFlag);
    QFETCH(bool, inversionFlag);
    QFETCH(bool, abortEnabled);
    QFETCH(QString, owner);

    MainWindow w;
    struct Run
    {
        QAction* action;
        const char* start;
    };
    // Each run action paired with its idle icon; the owner instead shows stopIcon and stays
    // enabled, so it can be pressed again to stop the run.
    const Run runs[] = {{w.ui->forward_grid, ":/Images/start_green.png"},
                        {w.ui->inversion, ":/Images/start_inv.png"},
                        {w.ui->horizonInversion, ":/Images/start_inv_horizon.png"}};
    {
        // The inner scope bounds the guard: leaving it ends the run, which every check after the
        // block relies on.
        RunGuard run(&w, RunKind(kind));
        // The guard's bool conversion tells whether the run was begun; with no run active every
        // kind is accepted.
        QVERIFY(bool(run));
        QVERIFY(w.runActive());
        QCOMPARE(w.forward_running, forwardFlag);
        QCOMPARE(w.inversion_running, inversionFlag);
        QCOMPARE(w.abort_enabled, abortEnabled);
        for (const Run& r : runs) {
            const bool owns = r.action->objectName() == owner;
            QCOMPARE(r.action->isEnabled(), owns);
            QVERIFY(showsIcon(r.action, owns ? stopIcon : r.start));
        }
    }
    QVERIFY(!w.runActive());
    QVERIFY(!w.forward_running && !w.inversion_running && !w.abort_enabled);
    for (const Run& r : runs) {
        QVERIFY(r.action->isEnabled());
        QVERIFY(showsIcon(r.action, r.start));
    }
    // A plain begin and end must raise no notes.
    QVERIFY(fake->notes.isEmpty());
}

void TestRunGuard::dataCommandsAreLockedAndRestored()
{
    MainWindow w;
    // Recorded because a fresh window has no horizons view, so this command starts disabled and
    // must come back disabled rather than enabled.
    const bool editHorizonsBefore = w.ui->edit_horizons->isEnabled();
    QMap<QString, bool> before;
    // Each state is recorded first so that the check after the run proves a return to the earlier
    // state, not a blanket enable.
    for (const QString& name : lockedCommands) {
        QVERIFY2(action(w, name), qPrintable(name));
        before[name] = action(w, name)->isEnabled();
    }
    // Without these enabled at the start, the lock check below could pass even if the run changed
    // nothing.
    QVERIFY(before["open_project"] && before["actionUndo"] && before["Customize"]);
    {
        RunGuard run(&w, RunKind::Inversion);
        for (const QString& name : lockedCommands)
            QVERIFY2(!action(w, name)->isEnabled(), qPrintable(name));
        QVERIFY(!w.ui->edit_horizons->isEnabled());
        for (const QString& name : freeCommands)
            QVERIFY2(action(w, name)->isEnabled(), qPrintable(name));
    }
    for (const QString& name : lockedCommands)
        QCOMPARE(action(w, name)->isEnabled(), before[name]);
    // Disabled before the run (no horizons view), disabled after it.
    QCOMPARE(w.ui->edit_horizons->isEnabled(), editHorizonsBefore);
    QVERIFY(!editHorizonsBefore);
}

// Other code may enable or disable a locked command while a run is active:
// the command stays locked and gets that state when the run ends.
void TestRunGuard::stateChangedDuringARunIsAppliedAfterIt()
{
    MainWindow w;
    {
        RunGuard run(&w, RunKind::Forward);
        // The enable is held back while the run is active and takes effect only when the run ends,
        // as the check after the block shows.
        w.ui->edit_horizons->setEnabled(true);   // e.g. the horizons view was chosen
        w.ui->actionUndo->setEnabled(false);
        QVERIFY(!w.ui->edit_horizons->isEnabled());
        QVERIFY(!w.ui->actionUndo->isEnabled());
    }
    QVERIFY(w.ui->edit_horizons->isEnabled());
    QVERIFY(!w.ui->actionUndo->isEnabled());
    // And the group does not tie checkable commands together.
    w.ui->reg_del_means->setChecked(true);
    // reg_not_recalc must stay checked after another member is checked, so the lock must not make
    // its commands exclusive.
    QVERIFY(w.ui->reg_not_recalc->isChecked());
}

// The user's ways in (menus, toolbar, shortcuts) skip a disabled command.
void TestRunGuard::lockedActionsDoNotTrigger()
{
    MainWindow w;
    // The window is shown and made active so the Ctrl+Z shortcut reaches actionUndo; otherwise the
    // count of 1 after the run would fail for reasons unrelated to the lock.
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSignalSpy spy(w.ui->actionUndo, &QAction::triggered);
    {
        RunGuard run(&w, RunKind::Inversion);
        // A disabled action does not emit triggered, so the shortcut press during the run leaves
        // the spy at zero.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(spy.count(), 0);
    }
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(spy.count(), 1);
}

void TestRunGuard::undoIsRefusedDuringARun()
{
    MainWindow w;
    // English is chosen so the refusal text matches busyEnglish.
    w.language = Language::English;
    w.den_grid = cube(1, 1, 1, 1.f);
    w.x_calc = {0};
    w.y_calc = {0};
    w.z_calc = {0};
    // After this the undo stack holds one entry, which the later trigger restores as 1; the cell
    // is then set to 2 so that a refused undo shows as the value staying 2.
    w.update_undo(1);
    w.den_grid[0][0][0] = 2.f;
    {
        RunGuard run(&w, RunKind::Inversion);
        QVERIFY(!w.ui->actionUndo->isEnabled());
        // Calling the slot directly bypasses the disabled action, so the slot must refuse on its
        // own: grid and stack unchanged, one busy error recorded.
        w.on_actionUndo_triggered();  // reached some other way: refused
        QCOMPARE(w.den_grid[0][0][0], 2.f);
        QCOMPARE(w.undo_stack.size(), std::size_t(1));
        QCOMPARE(fake->errors(), QStringList{busyEnglish()});
    }
    // The action is enabled again after the run, and triggering it now reaches the slot and
    // restores the stored value.
    w.ui->actionUndo->trigger();
    QCOMPARE(w.den_grid[0][0][0], 1.f);
}

void TestRunGuard::nesting_data()
{
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("inner");
    QTest::addColumn<bool>("allowed");
    // Short names keep the rows readable; Formula has no row in this table.
    const RunKind F = RunKind::Forward, I = RunKind::Inversion, H = RunKind::HorizonFit, R = RunKind::FileRead,
                  W = RunKind::FileWrite;
    // Allowed pairs are a forward run inside an inversion or horizon fit, and a file write inside
    // a forward, inversion or file read; every other listed pair is refused.
    QTest::newRow("forward in inversion") << int(I) << int(F) << true;
    QTest::newRow("forward in horizon fit") << int(H) << int(F) << true;
    QTest::newRow("export in forward") << int(F) << int(W) << true;
    QTest::newRow("export in inversion") << int(I) << int(W) << true;
    QTest::newRow("export in import") << int(R) << int(W) << true;
    QTest::newRow("forward in forward") << int(F) << int(F) << false;
    QTest::newRow("inversion in forward") << int(F) << int(I) << false;
    QTest::newRow("inversion in inversion") << int(I) << int(I) << false;
    QTest::newRow("horizon fit in inversion") << int(I) << int(H) << false;
    QTest::newRow("import in inversion") << int(I) << int(R) << false;
    QTest::newRow("import in export") << int(W) << int(R) << false;
    QTest::newRow("forward in export") << int(W) << int(F) << false;
    QTest::newRow("forward in import") << int(R) << int(F) << false;
}

void TestRunGuard::nesting()
{
    QFETCH(int, outer);
    QFETCH(int, inner);
    QFETCH(bool, allowed);
    MainWindow w;
    w.language = Language::English;
    // The outer guard lives to the end of the function, so the checks after the inner scope still
    // see it active.
    RunGuard first(&w, RunKind(outer));
    QVERIFY(bool(first));
    const bool forward = w.forward_running, inversion = w.inversion_running;
    {
        RunGuard second(&w, RunKind(inner));
        QCOMPARE(bool(second), allowed);
        // A refusal records exactly one busy error; an accepted inner run records none.
        QCOMPARE(fake->errors(), allowed ? QStringList() : QStringList{busyEnglish()});
        // A refused inner run must leave both running flags as the outer run set them.
        if (!allowed) {
            QCOMPARE(w.forward_running, forward);
            QCOMPARE(w.inversion_running, inversion);
        }
    }
    // The outer run is untouched by the inner one's end.
    QVERIFY(w.runActive());
    // Ending the inner guard, accepted or refused, must not release the lock the outer run holds
    // on data commands.
    QVERIFY(!w.ui->open_project->isEnabled());
    QCOMPARE(w.inversion_running, inversion);
}

// The inversion's closing forward run keeps the inversion's action states.
void TestRunGuard::forwardInsideInversionLeavesTheInversionIcons()
{
    MainWindow w;
    RunGuard inversion(&w, RunKind::Inversion);
    {
        RunGuard forward(&w, RunKind::Forward);
        // Both flags are set together while the nested forward run is active.
        QVERIFY(w.forward_running && w.inversion_running);
        QVERIFY(showsIcon(w.ui->inversion, stopIcon));
        // The inversion action keeps its stop icon and stays enabled so it can still stop the
        // inversion, while forward_grid is disabled under its start icon.
        QVERIFY(w.ui->inversion->isEnabled());
        QVERIFY(showsIcon(w.ui->forward_grid, ":/Images/start_green.png"));
        QVERIFY(!w.ui->forward_grid->isEnabled());
    }
    QVERIFY(!w.forward_running);
    QVERIFY(w.inversion_running);
    QVERIFY(showsIcon(w.ui->inversion, stopIcon));
    // With the forward run over, horizonInversion stays disabled because the inversion still holds
    // the data.
    QVERIFY(!w.ui->horizonInversion->isEnabled());
}

// A stop only clears the flag: until the run has returned no other run may
// start and the data stay locked.
void TestRunGuard::stoppedRunStillHoldsTheData()
{
    MainWindow w;
    RunGuard run(&w, RunKind::Inversion);
    // Only the flag is cleared; the guard still exists, so runActive stays true.
    w.inversion_running = false;  // second press of the action
    QVERIFY(w.runActive());
    // A new inversion is refused with one busy error, while the forward run is accepted and then
    // ended with the same kind.
    QVERIFY(!w.beginRun(RunKind::Inversion));
    QVERIFY(w.beginRun(RunKind::Forward));  // its own closing forward run is allowed
    w.endRun(RunKind::Forward);
    QVERIFY(!w.ui->clear_3D_grid->isEnabled());
    // The second busy error comes from here, giving the count of 2 together with the refused
    // inversion.
    QVERIFY(w.refuseWhileRunning());
    QCOMPARE(fake->errors().size(), 2);
}

void TestRunGuard::fileRunsTakeTheAbortFlags()
{
    MainWindow w;
    // Set before the run so the check below shows that starting a file run clears a request left
    // from earlier.
    w.abort_requested = true;  // left over from an earlier aborted operation
    {
        RunGuard run(&w, RunKind::FileRead);
        QVERIFY(w.abort_enabled);
        QVERIFY(!w.abort_requested);
        {
            // A write inside a read is allowed; ending it must keep abort_enabled because the
            // outer read is still running.
            RunGuard nested(&w, RunKind::FileWrite);
            QVERIFY(w.abort_enabled);
        }
        QVERIFY(w.abort_enabled);
        // With a file run holding abort_enabled, stopRuns raises abort_requested.
        w.stopRuns();
        QVERIFY(w.abort_requested);
    }
    QVERIFY(!w.abort_enabled);
    // Stopping with no file run leaves the abort request alone.
    w.abort_requested = false;
    RunGuard forward(&w, RunKind::Forward);
    w.stopRuns();
    QVERIFY(!w.abort_requested);
    // For a forward run, stopRuns only clears forward_running.
    QVERIFY(!w.forward_running);
}

void TestRunGuard::busyMessageInBothLanguages_data()
{
    // Language is a column type, so it has to be known to Qt's meta-type system for addColumn and
    // QFETCH.
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian") << Language::Russian
                             << QStringLiteral("Выполняется другая операция: остановите ее или дождитесь окончания");
    QTest::newRow("English") << Language::English << busyEnglish();
}

void TestRunGuard::busyMessageInBothLanguages()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    MainWindow w;
    w.language = language;
    // With no run active the check returns false and records nothing, as the single expected error
    // below confirms.
    QVERIFY(!w.refuseWhileRunning());
    RunGuard run(&w, RunKind::Forward);
    QVERIFY(w.refuseWhileRunning());
    // Exactly one message, in the window's chosen language.
    QCOMPARE(fake->errors(), QStringList{text});
}

// A close during a run: the question is asked at once, the run is stopped,
// and the window saves (on Yes) and closes only after the run has returned.
void TestRunGuard::closeDuringRun_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("saves");
    QTest::addColumn<bool>("writesSettings");
    QTest::newRow("data, Yes") << true << int(QMessageBox::Yes) << 1 << true;
    QTest::newRow("data, No") << true << int(QMessageBox::No) << 0 << true;
    QTest::newRow("nothing loaded") << false << int(QMessageBox::Yes) << 0 << true;
}

void TestRunGuard::closeDuringRun()
{
    QFETCH(bool, withData);
    QFETCH(int, answer);
    QFETCH(int, saves);
    QFETCH(bool, writesSettings);
    {
        // The settings store read at the end of the test; cleared first so the language key found
        // there proves the close wrote it.
        QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
        s.clear();
    }

    MainWindow w;
    if (withData)
        w.den_grid = cube(2, 2, 2, 2.f);
    int saveCalls = 0;
    bool runActiveAtSave = true;
    // Counts saves and records whether a run was active at save time, to prove the save happens
    // only after both guards are gone.
    w.save_before_close = [&] {
        ++saveCalls;
        runActiveAtSave = w.runActive();
        return true;
    };
    // Answer consumed when the close asks its question; with nothing loaded no question is asked
    // and the answer goes unused.
    fake->answers << QMessageBox::StandardButton(answer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    {
        RunGuard run(&w, RunKind::Inversion);
        // A forward run nested in the inversion; the close must stop both.
        RunGuard forward(&w, RunKind::Forward);
        QVERIFY(!w.close());                 // the run is still on the stack
        QVERIFY(!w.inversion_running);       // ... but told to stop
        QVERIFY(!w.forward_running);
        QVERIFY(w.isVisible());
        QCOMPARE(saveCalls, 0);              // nothing half-computed is saved
        QCOMPARE(fake->questions.size(), withData ? 1 : 0);
        // A second request while waiting asks nothing more.
        QVERIFY(!w.close());
        QCOMPARE(fake->questions.size(), withData ? 1 : 0);
        // Pending events alone must not close the window while the guards remain.
        QCoreApplication::processEvents();
        QVERIFY(w.isVisible());
    }
    // Once both guards end, the held-back close finishes through the event loop, so QTRY_VERIFY
    // polls until the window hides.
    QTRY_VERIFY(!w.isVisible());
    // Only the row with data and Yes saves; settings are written in every row.
    QCOMPARE(saveCalls, saves);
    if (saves)
        QVERIFY(!runActiveAtSave);
    QSettings s(QStringLiteral("TOLMERA3D"), QStringLiteral("Tolmera3D"));
    QCOMPARE(s.contains("preferences/language"), writesSettings);
    QVERIFY(fake->notes.isEmpty());
}

void TestRunGuard::closeDuringRunCancelledLetsItRun()
{
    MainWindow w;
    // One loaded observed value counts as data, so the close asks its question.
    w.observed_field.set_values(field2D(1, std::vector<double>(1, 1.0)));
    int saveCalls = 0;
    w.save_before_close = [&] { return ++saveCalls, true; };
    w.show();
    {
        RunGuard run(&w, RunKind::Forward);
        // Cancel drops the held-back close: the run keeps its flag, and after the guard ends the
        // window stays open with no save.
        fake->answers << QMessageBox::Cancel;
        QVERIFY(!w.close());
        QVERIFY(w.forward_running);
    }
    QCoreApplication::processEvents();
    // A short wait gives any queued close a chance to happen, so staying visible means something.
    QTest::qWait(20);
    QVERIFY(w.isVisible());
    QCOMPARE(saveCalls, 0);
    // Later closes ask again.
    fake->answers << QMessageBox::No;
    QVERIFY(w.close());
    // Two questions: the cancelled one and this one, so the cancel left nothing pending.
    QCOMPARE(fake->questions.size(), 2);
}

void TestRunGuard::closeDuringRunWithFailedSaveStaysOpen()
{
    MainWindow w;
    // One horizon counts as data, so Yes leads to a save attempt once the run ends.
    w.horizons = {field2D(1, std::vector<double>(1, 1.0))};
    int saveCalls = 0;
    // The save reports failure, so the window must stay open and keep its data.
    w.save_before_close = [&] { return ++saveCalls, false; };
    w.show();
    {
        RunGuard run(&w, RunKind::HorizonFit);
        fake->answers << QMessageBox::Yes;
        QVERIFY(!w.close());
    }
    // The save happens only after the guard ends, through the event loop, so QTRY_COMPARE waits
    // for it.
    QTRY_COMPARE(saveCalls, 1);
    QTest::qWait(20);
    QVERIFY(w.isVisible());
    QCOMPARE(w.horizons.size(), std::size_t(1));
    // Nothing is pending any more: the next close asks again.
    fake->answers << QMessageBox::No;
    QVERIFY(w.close());
    QCOMPARE(fake->questions.size(), 2);
}

QTEST_MAIN(TestRunGuard)
#include "tst_run_guard.moc"
