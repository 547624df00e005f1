// The 3D density inversion on the main window, offscreen with scripted
// message boxes: the command's checks and dialog, the run frame, synthetic
// recovery, thread independence, a stop after k iterations, the cached
// regularization-weight factor, refusals of disagreeing inputs, divergence
// and memory exhaustion.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "engine/field_stats.h"
#include "engine/forward.h"
#include "engine/inversion.h"
#include "engine/inversion_parameters.h"
#include "fake_interaction.h"
#include "inversion_records.h"
#include "window_test_support.h"
#include "grid_compare_support.h"
#include "sanitized_build.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

using namespace inversion_record;
using namespace windowtest;

namespace {

// A model with two bodies in a zero background.
vector3D true_model(int nx, int ny, int nz)
{
    // The grid is indexed [z][y][x]: nz layers, each of ny rows of nx floats, all zero to begin
    // with.
    vector3D m(nz, vector2D(ny, std::vector<float>(nx, 0.0f)));
    // The positive body fills layer 1 over rows ny/4 to ny/2 - 1 and columns nx/4 to nx/2 - 1.
    // With the default 12 x 10 x 4 grid that is rows 2 to 4 and columns 3 to 5, nine cells of 0.3.
    // Layer 1 has to exist, so nz must be at least 2.
    for (int j = ny / 4; j < ny / 2; ++j)
        for (int i = nx / 4; i < nx / 2; ++i)
            m[1][j][i] = 0.3f;
    // The negative body is one cell in the bottom layer at row 3*ny/4 and column 3*nx/4. For 12 x
    // 10 x 4 that is cell [3][7][9], which lies apart from the positive block.
    m[nz - 1][3 * ny / 4][3 * nx / 4] = -0.4f;
    return m;
}

// Puts a zero model on the window whose observed field is the true model's field.
void give_problem(MainWindow& w, int nx = 12, int ny = 10, int nz = 4, double p = 0.5)
{
    // Popping one entry off x_calc makes the coordinates shorter than the grid (the "short x"
    // row), so each axis gets exactly as many nodes as the grid has cells along it.
    w.x_calc = nodes(nx, 10000, 100);
    w.y_calc = nodes(ny, 20000, 100);
    w.z_calc = nodes(nz, 0, 50);
    w.calc_height = -20;
    w.expansion_factor = p;
    w.store_eff = true;
    w.save_log = false;
    // The order is what makes the synthetic problem. The true model goes into the grid, its field
    // becomes the observed field, and only then is the grid reset to zeros. Swapping these steps
    // would observe the zero model's field instead.
    w.den_grid = true_model(nx, ny, nz);
    w.observed_field.set_values(windowtest::window_grid_field(w));
    w.den_grid.assign(nz, vector2D(ny, std::vector<float>(nx, 0.0f)));
    // No stored effects and a zero factor mean that the first start_inversion on this window has
    // to fit the regularization weight. The "Fit alpha step" texts counted in
    // factorFollowsItsInputs show this happening.
    w.effects.clear();
    w.alpha_factor = 0;
}

// The parameter vector is read and edited below through the named slots step_scale, kind,
// iterations, power_schedule and final_power.
std::vector<double> record(int iterations_count, double power = 1)
{
    return grid_inversion_record(iterations_count, power);
}

// Returns false at the first NaN or infinity it finds. An empty grid counts as finite.
bool all_finite(const vector3D& c)
{
    for (const auto& l : c)
        for (const auto& r : l)
            for (float v : r)
                if (!std::isfinite(v))
                    return false;
    return true;
}

} // namespace

// make_window in init and drop_window in cleanup give each data row a new window and error
// recorder, so no state carries over between rows. Tests that need several clean runs within one
// slot replace w themselves, and cleanup then drops the last one.
class TestInversionWindow : public QObject, private windowtest::FreshWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        make_window();
    }
    void cleanup()
    {
        drop_window();
    }

    void commandChecks_data();
    void commandChecks();
    void commandOpensDialogWithState();
    void dialogOkRunsTheInversion();
    void syntheticRecovery();
    void resultsDoNotDependOnThreads();
    void stopAfterKIterations_data();
    void stopAfterKIterations();
    void factorFollowsItsInputs_data();
    void factorFollowsItsInputs();
    void stopDuringFitCachesNothing();
    void stopDuringEffectsBuild();
    void flatObservedFieldIsRefused();
    void disagreeingInputsAreRefused_data();
    void disagreeingInputsAreRefused();
    void divergenceNeverWritesNaN();
    void powerScheduleRuns();
    void storageOffDropsEffects();
    void outOfMemory();
    void statusLineAfterTheRun_data();
    void statusLineAfterTheRun();

private:
};

// Each row gives the window language, a way to spoil the problem, and the one message-box text
// expected. The Russian rows check that the refusal follows the window's language.
void TestInversionWindow::commandChecks_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("no grid, English") << Language::English << "no grid" << "3D density grid is empty";
    QTest::newRow("no grid, Russian") << Language::Russian << "no grid" << QString::fromUtf8("3D грид плотности пуст ");
    QTest::newRow("no field, English") << Language::English << "no field" << "Observed field is empty";
    QTest::newRow("no field, Russian") << Language::Russian << "no field"
                                       << QString::fromUtf8("Наблюденное поле не загружено в проект");
    QTest::newRow("rows differ") << Language::English << "rows" << "3D grid and observed field parameters don't match";
    QTest::newRow("columns differ") << Language::Russian << "columns"
                                    << QString::fromUtf8("Параметры разбиения модели и поля не совпадают");
    QTest::newRow("ragged field") << Language::English << "ragged" << "3D grid and observed field parameters don't match";
}

void TestInversionWindow::commandChecks()
{
    QFETCH(Language, language);
    QFETCH(QString, setup);
    QFETCH(QString, error);
    give_problem(*w);
    w->language = language;
    // "rows" drops the field's last row, and "columns" drops the last value of every row. "ragged"
    // shortens only row 3, so the rows no longer share one length.
    if (setup == "no grid")
        w->den_grid.clear();
    else if (setup == "no field")
        w->observed_field.set_values(field2D());
    else if (setup == "rows")
        w->observed_field.edit_values([](field2D& v) { v.pop_back(); });
    else if (setup == "columns")
        w->observed_field.edit_values([](field2D& v) {
            for (auto& r : v)
                r.pop_back();
            });
    else if (setup == "ragged")
        w->observed_field.edit_values([](field2D& v) { v[3].pop_back(); });
    // The undo size is taken before the command, because a refused command must add no snapshot.
    const size_t undo = w->undo_stack.size();
    // An empty callback with false would cancel a dialog if one opened. The call returning false
    // shows that the check refused before any dialog appeared.
    const bool dialog = answer_inversion_dialog({}, false, [&] { w->ui->inversion->trigger(); });
    QVERIFY(!dialog);
    QCOMPARE(fake->errors(), QStringList{error});
    QCOMPARE(w->undo_stack.size(), undo);
}

void TestInversionWindow::commandOpensDialogWithState()
{
    give_problem(*w);
    // A regularizer grid on the window is what the test expects to enable the "use uploaded"
    // checkbox, checked at the end of the dialog callback.
    w->regularizer = w->den_grid;
    // The stored parameters should prefill the dialog: 7 iterations appears as the text "7", and
    // the lateral kind shows as the checked lateralInversion radio button.
    std::vector<double> previous = record(7);
    previous[step_scale] = 0.5;
    previous[kind] = kind_lateral;
    w->inversion_params = previous;
    w->log_dir = "/tmp/some logs";
    w->save_log = true;
    // The user's last real undo step.
    w->update_undo(1);
    // The whole history is copied so that after each cancel both its size and its last grid can be
    // compared.
    const std::vector<UndoRecord> undo = w->undo_stack;
    QString memory, dir, iterations_text;
    bool uploaded_enabled = false, lateral = false, log_checked = false;
    // The callback only reads widget states while the dialog is open, and false then cancels it.
    const bool seen = answer_inversion_dialog(
        [&](inversion_parameters* d) {
            memory = d->findChild<QLabel*>("memory_label")->text();
            dir = d->findChild<QLabel*>("logDirLabel")->text();
            iterations_text = d->findChild<QLineEdit*>("input_N_iter")->text();
            uploaded_enabled = d->findChild<QCheckBox*>("use_uploaded_reg_checkbox")->isEnabled();
            lateral = d->findChild<QRadioButton*>("lateralInversion")->isChecked();
            log_checked = d->findChild<QCheckBox*>("log_checkbox")->isChecked();
            QCOMPARE(d->language(), Language::English);
        },
        false, [&] { w->ui->inversion->trigger(); });
    QVERIFY(seen);
    QVERIFY2(memory.startsWith(QString("You need ≈ ")) && memory.endsWith("GB RAM"), qPrintable(memory));
    // The label shows calcInvMemory with three decimals. For example, 1.5 appears as "You need ≈
    // 1.500GB RAM".
    QCOMPARE(memory, QString("You need ≈ %1GB RAM").arg(w->calcInvMemory(), 0, 'f', 3));
    QCOMPARE(dir, QString("/tmp/some logs"));
    QCOMPARE(iterations_text, QString("7"));
    QVERIFY(uploaded_enabled);
    QVERIFY(lateral);
    QVERIFY(log_checked);
    // Cancel: no snapshot, nothing changed.
    QCOMPARE(w->undo_stack.size(), undo.size());
    QCOMPARE(w->inversion_params, previous);
    QVERIFY(fake->errors().isEmpty());
    // However often the dialog is cancelled, the undo steps stay.
    for (int i = 0; i < 3; ++i)
        QVERIFY(answer_inversion_dialog({}, false, [&] { w->ui->inversion->trigger(); }));
    // After three more cancels the history is still the one taken before the first dialog.
    QCOMPARE(w->undo_stack.size(), undo.size());
    QCOMPARE(w->undo_stack.back().grid, undo.back().grid);
}

void TestInversionWindow::dialogOkRunsTheInversion()
{
    give_problem(*w);
    const vector3D before = w->den_grid;
    const size_t undo = w->undo_stack.size();
    const bool seen = answer_inversion_dialog(
        [](inversion_parameters* d) {
            // Two iterations and logging switched off are typed into the dialog. The accepted
            // values must then show up in inversion_params and save_log.
            d->findChild<QLineEdit*>("input_N_iter")->setText("2");
            d->findChild<QCheckBox*>("log_checkbox")->setChecked(false);
        },
        true, [&] { w->ui->inversion->trigger(); });
    QVERIFY(seen);
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->inversion_params.size(), record_size);
    QCOMPARE(w->inversion_params[iterations], 2.0);
    QVERIFY(!w->save_log);
    // Switching logging off still leaves a log directory set.
    QVERIFY(!w->log_dir.isEmpty());
    // One snapshot, taken when the run started: Undo gives the grid back.
    QCOMPARE(w->undo_stack.size(), std::min<size_t>(undo + 1, 3));
    // The newest snapshot holds the grid as it was before the run, which is what Undo restores.
    QVERIFY(bit_identical(w->undo_stack.back().grid, before));
    QVERIFY(!bit_identical(w->den_grid, before));
    // give_problem set the factor to 0, so a positive value here shows the run fitted and cached a
    // factor.
    QVERIFY(w->alpha_factor > 0);
    QVERIFY(!w->inversion_running);
    QVERIFY(!w->forward_running);
    // After the run the start icon is back and both other commands are enabled again.
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
    QVERIFY(w->ui->forward_grid->isEnabled());
    QVERIFY(w->ui->horizonInversion->isEnabled());
    // calculated_params should hold nx and ny, then the first and last x and the first and last y
    // coordinates.
    QCOMPARE(w->calculated_params,
             (std::vector<double>{12, 10, w->x_calc.front(), w->x_calc.back(), w->y_calc.front(), w->y_calc.back()}));
}

void TestInversionWindow::syntheticRecovery()
{
    give_problem(*w, 12, 10, 4, 0.5);
    // A zero calculated field with the observed field's 10 x 12 shape makes the first misfit that
    // of the observed field against zero.
    w->Vz_calculated.assign(10, std::vector<double>(12, 0.0));
    std::vector<double> misfits{misfit(*w)};  // the zero model's field is 0
    QString last;
    bool states_ok = true;
    // The first lambda is polled while the run is going. It samples the misfit at each iteration
    // boundary and checks the window state.
    while_running(
        [&] {
            if (!w->progress_label)
                return;
            const QString t = w->progress_label->text();
            // At the start of iteration n+1, and when the closing forward
            // calculation starts, the field of iteration n is in place.
            if (t != last && ((t.startsWith("Iter ") && t.endsWith(" - 0 %") && t != "Iter 1 - 0 %")
                              || t == "Recalc forward"))
                misfits.push_back(misfit(*w));
            last = t;
            // The state check is ANDed over every poll, so a single poll without the running flag,
            // the disabled forward command or the stop icon fails it.
            states_ok = states_ok && w->inversion_running && !w->ui->forward_grid->isEnabled()
                        && same_icon(w->ui->inversion->icon(), ":/Images/stop.png");
        },
        [&] { w->start_inversion(record(6)); });
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(states_ok);
    QCOMPARE(int(misfits.size()), 7);
    // Every sampled misfit must be strictly below the one before it, and the last must be under 5%
    // of the first.
    for (size_t i = 1; i < misfits.size(); ++i)
        QVERIFY2(misfits[i] < misfits[i - 1],
                 qPrintable(QString("iteration %1: %2 after %3").arg(i).arg(misfits[i]).arg(misfits[i - 1])));
    QVERIFY2(misfits.back() < 0.05 * misfits.front(),
             qPrintable(QString("%1 of %2").arg(misfits.back()).arg(misfits.front())));
    // The model written into the grid (its padding rebuilt from the edges)
    // still fits far better than the start.
    QVERIFY2(misfit(*w) < 0.1 * misfits.front(), qPrintable(QString("%1 of %2").arg(misfit(*w)).arg(misfits.front())));
    // The written model must contain no NaN or infinity.
    QVERIFY(all_finite(w->den_grid));

    // The calculated field is the forward field of the written model.
    ForwardGeometry g;
    // The geometry is rebuilt from the grid as written and the field is recomputed independently
    // for comparison.
    QCOMPARE(int(forward_geometry(w->den_grid, w->x_calc, w->y_calc, w->z_calc, w->calc_height, w->expansion_factor,
                                  g)),
             int(ForwardStatus::Completed));
    field2D reference;
    forward_without_store(w->den_grid, g, reference, 1);
    // The tolerance is relative with an absolute floor. A reference value of 2.0 allows a
    // difference of 3e-4, and a value near 0 allows 1e-4.
    for (size_t j = 0; j < reference.size(); ++j)
        for (size_t i = 0; i < reference[j].size(); ++i)
            QVERIFY(std::abs(reference[j][i] - w->Vz_calculated[j][i]) < 1e-4 * (1 + std::abs(reference[j][i])));
    // Effects were kept (storage on) for this geometry.
    QVERIFY(effects_fit(w->effects, g));
}

void TestInversionWindow::resultsDoNotDependOnThreads()
{
    vector3D first;
    double factor = 0;
    // The runs with 1, 2 and 5 threads each start on a new window. The first fixes the reference,
    // and the others must match its factor exactly and its grid bit for bit, so the thread split
    // may not change any rounding.
    for (int threads : {1, 2, 5}) {
        w.reset(new MainWindow);
        give_problem(*w, 11, 9, 5, 0.5);
        w->thread_count = threads;
        w->start_inversion(record(3));
        QVERIFY(fake->errors().isEmpty());
        if (threads == 1) {
            first = w->den_grid;
            factor = w->alpha_factor;
        } else {
            QCOMPARE(w->alpha_factor, factor);
            QVERIFY2(bit_identical(w->den_grid, first), qPrintable(QString::number(threads)));
        }
    }
}

void TestInversionWindow::stopAfterKIterations_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("log");
    QTest::newRow("after 1") << 1 << false;
    QTest::newRow("after 3") << 3 << false;
    QTest::newRow("after 2, filling stage on") << 2 << true;
}

void TestInversionWindow::stopAfterKIterations()
{
    QFETCH(int, k);
    QFETCH(bool, log);
    // Both runs start from the same cached factor, so their weights agree to the bit.
    give_problem(*w);
    w->start_inversion(record(1));
    const double factor = w->alpha_factor;
    QVERIFY(factor > 0);

    // The model of k complete iterations.
    w.reset(new MainWindow);
    give_problem(*w);
    w->save_log = log;
    // Passing the cached factor skips the fit, so the reference run and the stopped run use
    // identical weights.
    w->alpha_factor = factor;
    w->start_inversion(record(k));
    const vector3D expected = w->den_grid;

    // A run of 10 iterations stopped by a second press during iteration k's last step.
    w.reset(new MainWindow);
    give_problem(*w);
    w->save_log = log;
    w->alpha_factor = factor;
    // The stop is pressed the first time this text shows. The run must then end with exactly the
    // grid of k complete iterations, as if iteration k finished and no later one began.
    const QString last_step = QString("Iter %1 - 95 %").arg(k);
    bool pressed = false;
    while_running(
        [&] {
            if (!pressed && w->progress_label && w->progress_label->text() == last_step) {
                pressed = true;
                w->ui->inversion->trigger();
                // Right after the press, the window already shows it stopped: the running flag is
                // cleared and the start icon is back.
                QVERIFY(!w->inversion_running);
                QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
            }
        },
        [&] { w->start_inversion(record(10)); });
    QVERIFY(pressed);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(bit_identical(w->den_grid, expected));
    QVERIFY(!w->inversion_running);
    QVERIFY(w->ui->forward_grid->isEnabled());
    // The closing forward field was computed.
    QVERIFY(misfit(*w) < field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), field2D(10, std::vector<double>(12, 0.0))).rms);
}

void TestInversionWindow::factorFollowsItsInputs_data()
{
    QTest::addColumn<QString>("change");
    // true when the second run has to show "Fit alpha step" texts, that is, refit instead of
    // reusing the cache.
    QTest::addColumn<bool>("fitted");  // the second run searches the factor again
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("step scale, schedule ending at a higher power") << "schedule up" << false;
    QTest::newRow("another depth power") << "power" << true;
    QTest::newRow("schedule ending at a lower power") << "schedule down" << true;
    QTest::newRow("an observed node blank") << "blank" << true;
}

// The cached regularization-weight factor is taken again exactly while what
// it was fitted for stays (the geometry, the observed field and its blank
// nodes, the depth power the weights start from); the second run's factor is
// always the one a fresh window fits for the same record.
void TestInversionWindow::factorFollowsItsInputs()
{
    QFETCH(QString, change);
    QFETCH(bool, fitted);
    give_problem(*w);
    int fit_texts = 0;
    // This counts polls that see a fit text, not distinct fit steps. Only whether the count is
    // above zero matters.
    auto count_fit = [&] {
        if (w->progress_label && w->progress_label->text().startsWith("Fit alpha step"))
            ++fit_texts;
    };
    while_running(count_fit, [&] { w->start_inversion(record(1)); });
    QVERIFY(fit_texts > 0);
    QVERIFY(w->alpha_factor > 0);

    std::vector<double> r = record(1);
    node_mask blanks;
    if (change == "schedule up" || change == "schedule down") {
        // A schedule starts from the lower of its two powers.
        r[step_scale] = 0.5;
        r[power_schedule] = 1;
        r[final_power] = change == "schedule up" ? 2 : 0.25;
    } else if (change == "power") {
        r = record(1, 2.0);
    } else if (change == "blank") {
        // A 10 x 12 mask marks only node [4][5] as blank. The other rows pass an empty mask, and
        // with the "nothing" row expecting no refit, an empty mask keeps the cached factor.
        blanks.assign(10, std::vector<unsigned char>(12, 0));
        blanks[4][5] = 1;
    }
    fit_texts = 0;
    w->observed_field.set_blanks(blanks);
    while_running(count_fit, [&] { w->start_inversion(r); });
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(fit_texts > 0, fitted);

    // A new window that fits from scratch for the same record and blanks must reach exactly the
    // factor the second run ends with, whether that factor was reused or refitted.
    MainWindow fresh;
    give_problem(fresh);
    fresh.observed_field.set_blanks(blanks);
    fresh.start_inversion(r);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(fresh.alpha_factor > 0);
    QCOMPARE(w->alpha_factor, fresh.alpha_factor);
}

void TestInversionWindow::stopDuringFitCachesNothing()
{
    give_problem(*w);
    const vector3D before = w->den_grid;
    while_running(
        [&] {
            // The stop lands inside the first fit step. Afterwards nothing is cached (the factor
            // stays 0) and the grid is untouched, yet inversion_params already holds the requested
            // record.
            if (w->inversion_running && w->progress_label->text().startsWith("Fit alpha step 1 - 30"))
                w->ui->inversion->trigger();
        },
        [&] { w->start_inversion(record(3)); });
    QCOMPARE(w->alpha_factor, 0.0);
    QVERIFY(bit_identical(w->den_grid, before));
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->inversion_params, record(3));
    QVERIFY(!w->inversion_running);
}

void TestInversionWindow::stopDuringEffectsBuild()
{
    give_problem(*w);
    const vector3D before = w->den_grid;
    // A nonzero calculated field is planted so the test can see it replaced once the run is
    // stopped.
    w->Vz_calculated.assign(10, std::vector<double>(12, 5.0));
    while_running(
        [&] {
            if (w->inversion_running && w->progress_label->text().startsWith("Calculating effects matrix"))
                w->ui->inversion->trigger();
        },
        [&] { w->start_inversion(record(3)); });
    // A stop while the effects are being built leaves no effects stored, not even partial ones,
    // and leaves the grid as it was.
    QVERIFY(w->effects.empty());
    QVERIFY(bit_identical(w->den_grid, before));
    // The calculated map shows the zero field of the observed field's shape.
    QCOMPARE(w->Vz_calculated, field2D(10, std::vector<double>(12, 0.0)));
}

void TestInversionWindow::flatObservedFieldIsRefused()
{
    give_problem(*w);
    // Every observed value becomes 7.5. The fit needs variation in the field, so the run has to
    // refuse with the exact message below.
    w->observed_field.edit_values([](field2D& field) {
        for (auto& r : field)
            std::fill(r.begin(), r.end(), 7.5);
    });
    // One nonzero cell makes the grid distinguishable from zeros, so an unwanted write would show
    // in the bit comparison.
    w->den_grid[2][3][4] = 1.0f;
    const vector3D before = w->den_grid;
    w->start_inversion(record(3));
    QCOMPARE(fake->errors(),
             QStringList{"The observed field is constant: the regularization weight can't be fitted"});
    QCOMPARE(w->alpha_factor, 0.0);
    QVERIFY(bit_identical(w->den_grid, before));
    QVERIFY(!w->inversion_running);
}

void TestInversionWindow::disagreeingInputsAreRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("kindValue");
    QTest::addColumn<QString>("error");
    // Each row gives a setup word, the kind value written into the record, and the single expected
    // refusal.
    QTest::newRow("fixed flag, horizons on another grid") << "fixed, small horizons" << 1
                                                          << "The horizons don't match the 3D grid";
    QTest::newRow("fixed flag, ragged horizon") << "fixed, ragged horizon" << 1
                                                << "The horizons don't match the 3D grid";
    QTest::newRow("fixed flags without horizons") << "fixed, no horizons" << 1
                                                  << "Fixed layers are set but there are no horizons";
    QTest::newRow("more flags than horizons") << "fixed, extra flag" << 1
                                              << "The fixed-layer flags don't match the horizons";
    QTest::newRow("lateral without horizons") << "none" << 2 << "Lateral inversion needs horizons";
    QTest::newRow("lateral, horizons on another grid") << "small horizons" << 2
                                                       << "The horizons don't match the 3D grid";
    QTest::newRow("coordinates shorter than the grid") << "short x" << 1
                                                       << "The node coordinates don't match the size of the 3D grid";
    QTest::newRow("one level") << "one level" << 1
                               << "The 3D grid needs at least two nodes with a positive step along every axis";
}

void TestInversionWindow::disagreeingInputsAreRefused()
{
    QFETCH(QString, setup);
    QFETCH(int, kindValue);
    QFETCH(QString, error);
    give_problem(*w);
    // Builds an ny x nx horizon with every depth equal to d.
    auto horizon = [](size_t ny, size_t nx, double d) { return field2D(ny, std::vector<double>(nx, d)); };
    // The "fixed" setups start from two 10 x 12 horizons that match the grid, with the second
    // layer flagged. The checks below then spoil one thing each.
    if (setup.startsWith("fixed")) {
        w->horizons = {horizon(10, 12, 0), horizon(10, 12, 80)};
        w->fixed = {false, true};
    }
    // This matches both "fixed, small horizons" and "small horizons" and puts 5 x 6 horizons in
    // place of the 10 x 12 ones.
    if (setup.endsWith("small horizons"))
        w->horizons = {horizon(5, 6, 0), horizon(5, 6, 80)};
    // Only the last row of the second horizon is cut short, so the horizon becomes ragged.
    if (setup == "fixed, ragged horizon")
        w->horizons.edit_depths(1, [](field2D& d) { d[9].pop_back(); });
    if (setup == "fixed, no horizons")
        w->horizons.clear();
    if (setup == "fixed, extra flag")
        w->fixed.push_back(false);
    // Two flags for two horizons leave the 5 x 6 size as the only disagreement to report.
    if (setup == "small horizons")
        w->fixed = {false, false};
    if (setup == "short x")
        w->x_calc.pop_back();
    // The grid and z_calc are both cut to one layer, so their lengths still agree and only the
    // rule of at least two nodes per axis fails.
    if (setup == "one level") {
        w->den_grid.resize(1);
        w->z_calc.resize(1);
    }
    // The grid, the calculated field and the undo size are captured so the test can show the
    // refused run touched none of them.
    const vector3D before = w->den_grid;
    const field2D calculated = w->Vz_calculated;
    const std::size_t undo = w->undo_stack.size();
    std::vector<double> r = record(2);
    r[kind] = kindValue;
    w->start_inversion(r);
    QCOMPARE(fake->errors(), QStringList{error});
    QVERIFY(bit_identical(w->den_grid, before));
    QCOMPARE(w->undo_stack.size(), undo);
    QVERIFY(!w->inversion_running);
    QVERIFY(w->ui->inversion->isEnabled());
}

void TestInversionWindow::divergenceNeverWritesNaN()
{
    give_problem(*w);
    w->den_grid[1][2][3] = 0.25f;
    const vector3D before = w->den_grid;
    // A full history: the run that writes nothing evicts none of it.
    for (int i = 1; i <= 3; ++i) {
        // Three snapshots tagged with minZ -1, -2 and -3 fill the history. A run that writes
        // nothing must push none, so the front stays -1 and the back -3.
        UndoRecord record = w->gridSnapshot();
        record.minZ = -i;
        w->keepUndoSnapshot(std::move(record));
    }
    std::vector<double> r = record(5);
    // A step scale of 1e30 makes the run diverge. It must report this once and write neither NaN
    // nor any other change into the grid.
    r[step_scale] = 1e30;
    w->start_inversion(r);
    QVERIFY(all_finite(w->den_grid));
    QVERIFY(bit_identical(w->den_grid, before));
    QCOMPARE(fake->errors().size(), 1);
    QVERIFY(fake->errors()[0].startsWith("The inversion diverged"));
    QCOMPARE(w->undo_stack.size(), std::size_t(3));
    QCOMPARE(w->undo_stack.front().minZ, -1.0);
    QCOMPARE(w->undo_stack.back().minZ, -3.0);
    // The calculated field is that of the unchanged grid.
    for (const auto& row : w->Vz_calculated)
        for (double v : row)
            QVERIFY(std::isfinite(v));
}

void TestInversionWindow::powerScheduleRuns()
{
    // With the schedule on, the first iteration uses the initial power: a
    // one-iteration run equals the constant-power run.
    give_problem(*w);
    w->start_inversion(record(1, 1.0));
    const vector3D constant = w->den_grid;
    const double factor = w->alpha_factor;
    w.reset(new MainWindow);
    give_problem(*w);
    // With the cached factor given, the scheduled run skips fitting, and its factor must come out
    // unchanged.
    w->alpha_factor = factor;
    std::vector<double> r = record(1, 1.0);
    r[power_schedule] = 1;
    r[final_power] = 3;
    w->start_inversion(r);
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->alpha_factor, factor);
    // The runs are compared within 1e-5 of the largest model magnitude, not bit for bit. scale > 0
    // guards against a trivially zero model.
    double scale = 0, diff = 0;
    for (size_t k = 0; k < constant.size(); ++k)
        for (size_t j = 0; j < constant[k].size(); ++j)
            for (size_t i = 0; i < constant[k][j].size(); ++i) {
                scale = std::max(scale, double(std::abs(constant[k][j][i])));
                diff = std::max(diff, double(std::abs(constant[k][j][i] - w->den_grid[k][j][i])));
            }
    QVERIFY(scale > 0);
    QVERIFY2(diff <= 1e-5 * scale, qPrintable(QString("%1 of %2").arg(diff).arg(scale)));
    // Several iterations with the schedule still fit the data.
    const double start = field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), field2D(10, std::vector<double>(12, 0.0))).rms;
    w.reset(new MainWindow);
    give_problem(*w);
    // A new window with factor 0 fits again and runs four iterations of the 1-to-3 schedule. It
    // must end below 20% of the baseline.
    r[iterations] = 4;
    w->start_inversion(r);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(misfit(*w) < 0.2 * start);
}

void TestInversionWindow::storageOffDropsEffects()
{
    give_problem(*w);
    // With storage off, the run must leave no effects behind.
    w->store_eff = false;
    w->start_inversion(record(1));
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(w->effects.empty());
}

void TestInversionWindow::outOfMemory()
{
    // The test is skipped in sanitized builds, whose runtime cannot work inside the capped address
    // space.
    if (sanitized_build)
        QSKIP("the sanitizer's runtime cannot live under a capped address space");
    // Arrays of about 50 MB (effects alone: 512 x 512 x 50 floats) in an
    // address space that cannot grow by more than 24 MB; the grid itself
    // (and its undo snapshot) is small.
    std::ifstream status("/proc/self/status");
    std::string line;
    long long vm_kb = 0;
    // A line such as "VmSize:   400000 kB" gives 400000. atoll skips the spaces after the
    // 7-character prefix and stops at " kB".
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            vm_kb = std::atoll(line.c_str() + 7);
    QVERIFY(vm_kb > 0);
    // The 100 x 100 window is set up with 3 layers, then its grid and z nodes are both widened to
    // 50 layers so they still agree in size.
    give_problem(*w, 100, 100, 3, 1.0);
    w->den_grid.assign(50, vector2D(100, std::vector<float>(100, 0.0f)));
    w->z_calc = nodes(50, 0, 50);
    const vector3D before = w->den_grid;

    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit tight = old;
    // Only the soft limit is lowered, to the current size plus 24 MB in bytes. For example, 400000
    // kB gives (400000 + 24576) * 1024 = 434765824.
    tight.rlim_cur = static_cast<rlim_t>(vm_kb + 24 * 1024) * 1024;
    QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
    w->start_inversion(record(1));
    // The old limit is restored as soon as the run returns, so the checks below run with no cap.
    setrlimit(RLIMIT_AS, &old);

    // Exactly one message must appear, and after it the window is back in its idle state with the
    // grid unchanged.
    QCOMPARE(fake->errors(), QStringList{"Out of memory"});
    QVERIFY(bit_identical(w->den_grid, before));
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
    QVERIFY(w->ui->forward_grid->isEnabled());
    QVERIFY(w->ui->horizonInversion->isEnabled());
    // Never a half-built operator: either none or one of this geometry.
    ForwardGeometry g;
    forward_geometry(w->den_grid, w->x_calc, w->y_calc, w->z_calc, w->calc_height, w->expansion_factor, g);
    // The geometry is rebuilt only to test the effects. Any effects left behind must match it in
    // full.
    QVERIFY(w->effects.empty() || effects_fit(w->effects, g));
}

void TestInversionWindow::statusLineAfterTheRun_data()
{
    QTest::addColumn<bool>("horizonsView");
    QTest::newRow("horizons view") << true;
    QTest::newRow("cube view") << false;
}

void TestInversionWindow::statusLineAfterTheRun()
{
    // The run's step texts ("Recalc forward" last) do not stay behind: the
    // status line says what it said before (the cube view redraws the grid
    // size), and the misfit is that of the final field.
    QFETCH(bool, horizonsView);
    give_problem(*w);
    // The view is chosen and a status text planted. After the run the text must be back, not
    // replaced by the last step text.
    w->ui->view_cube->setChecked(!horizonsView);
    w->ui->view_horizons->setChecked(horizonsView);
    w->progress_label->setText("(Nx, Ny, Nz) = (12, 10, 4)");
    w->start_inversion(record(3));
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->progress_label->text(), QString("(Nx, Ny, Nz) = (12, 10, 4)"));
    // The misfit label must be exactly the text misfit_text makes from the final calculated field,
    // with no blank nodes.
    QCOMPARE(w->misfit_label->text(), misfit_text(field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), w->Vz_calculated), Language::English));
    QVERIFY(w->misfit_label->text().endsWith(" % (rms of observed − calculated, means removed)"));
}

QTEST_MAIN(TestInversionWindow)
#include "tst_inversion_window.moc"
