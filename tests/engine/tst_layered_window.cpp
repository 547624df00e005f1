// The layered inversion on the main window, offscreen with scripted message
// boxes: the start conditions, recovery of known layer densities with the
// calculated field left equal to the field of the new grid, fixed layers,
// reuse and rebuilding of the stored slab effects, stops by a second press,
// refusals of horizons or fields off the grid, divergence, and the run from
// the inversion dialog's layered kind.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "engine/field_stats.h"
#include "engine/inversion.h"
#include "engine/inversion_log.h"
#include "engine/inversion_parameters.h"
#include "fake_interaction.h"
#include "inversion_records.h"
#include "layered_window_support.h"
#include "sanitized_build.h"
#include "window_test_support.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace inversion_record;
using namespace layeredtest;
using namespace windowtest;

namespace {

// The grid reaches 1150 m, far below twice the deepest horizon, so the last
// layer's slab is much thicker than the layer above its bottom horizon.
Model window_model(int layers) { return make_model(layers, 16, 12, 24, 50); }

// The window holds the layered model with `start` densities and the
// observed field of the same horizons with `truth` densities.
Model give_problem(MainWindow& w, int layers, const std::vector<double>& start, const std::vector<double>& truth)
{
    const Model m = window_model(layers);
    give_layered_model(w, m, m.horizons, start, truth);
    // Storage is switched on and both effect stores are emptied, so every run starts without
    // stored slab effects; tests that need stored effects put them back after this call.
    w.store_eff = true;
    w.effects.clear();
    w.layer_effects.clear();
    return m;
}

// A plain layered-kind record with the given iteration count and step scale; the divergence test
// passes a step scale of 1e6, the others keep the default of 1.
std::vector<double> record(int iterations_count, double step = 1)
{
    return plain_inversion_record(kind_layered, iterations_count, step);
}

// Walks the shape of a and indexes b in the same places, so b must be at least as large as a in
// every dimension; an empty a gives 0.
double max_difference(const vector3D& a, const vector3D& b)
{
    double d = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        for (std::size_t j = 0; j < a[k].size(); ++j)
            for (std::size_t i = 0; i < a[k][j].size(); ++i)
                d = std::max(d, double(std::abs(a[k][j][i] - b[k][j][i])));
    return d;
}

// Largest change of the cells of layer n between two grids.
double layer_change(const Model& m, const vector3D& a, const vector3D& b, int n)
{
    // A cell belongs to layer n when layer_of puts level depth m.z[k] at node (j, i) in that
    // layer; if no cell does, the result is 0. Both grids must have the model's nz x ny x nx
    // shape.
    double d = 0;
    for (int k = 0; k < m.nz; ++k)
        for (int j = 0; j < m.ny; ++j)
            for (int i = 0; i < m.nx; ++i)
                if (layer_of(m.horizons, j, i, m.z[k]) == n)
                    d = std::max(d, double(std::abs(a[k][j][i] - b[k][j][i])));
    return d;
}

}  // namespace

// Each test slot works on the window made in init and dropped in cleanup, so no densities, effects
// or undo history pass from one slot or data row to the next.
class TestLayeredWindow : public QObject, private windowtest::FreshWindow
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and every data row, so each row gets its own
    // window.
    void init()
    {
        make_window();
    }
    void cleanup()
    {
        drop_window();
    }

    void startConditions_data();
    void startConditions();
    void recoversLayerDensities_data();
    void recoversLayerDensities();
    void fixedLayersStay();
    void allLayersFixedChangeNothing();
    void storedEffectsReusedWhileTheirShapeFits();
    void storedEffectsRebuiltForAnotherShape();
    void storedEffectsFollowTheirInputs_data();
    void storedEffectsFollowTheirInputs();
    void stopBySecondPress_data();
    void stopBySecondPress();
    void inputsOffTheGridAreRefused_data();
    void inputsOffTheGridAreRefused();
    void divergenceNeverWritesNaN();
    void runFromTheDialogsLayeredKind();
    void outOfMemoryDuringTheSlabEffects();
    void progressTexts_data();
    void progressTexts();
    void logTakesARowPerIteration();

private:
};

// Each row spoils one input the layered run needs before it can start: the observed field, a
// second horizon, any horizon, or the match of the first horizon with the field's rows or columns.
void TestLayeredWindow::startConditions_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("no observed field") << "no field";
    QTest::newRow("only the model top") << "one horizon";
    QTest::newRow("no horizons") << "no horizons";
    QTest::newRow("first horizon with other rows") << "rows";
    QTest::newRow("first horizon with other columns") << "columns";
}

void TestLayeredWindow::startConditions()
{
    QFETCH(QString, setup);
    // The problem is built whole first, so each setup breaks exactly one condition and nothing
    // else.
    give_problem(*w, 3, {2.0, 2.2, 2.5}, {2.0, 2.35, 2.4});
    if (setup == "no field")
        w->observed_field.set_values(field2D());
    else if (setup == "one horizon")
        w->horizons.edit_all_depths([&](std::vector<field2D>& d) { d.resize(1); });
    else if (setup == "no horizons")
        w->horizons.clear();
    else if (setup == "rows")
        w->observed_field.edit_values([](field2D& v) { v.pop_back(); });
    else if (setup == "columns")
        w->observed_field.edit_values([](field2D& v) {
            for (auto& r : v)
                r.pop_back();
            });
    // The grid, record and undo depth are taken before the run so the checks below can require
    // that a refused start writes none of them.
    const vector3D grid = w->den_grid;
    const std::vector<double> params = w->inversion_params;
    const std::size_t undo = w->undo_stack.size();
    w->start_polygonal_inversion(record(2));
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->undo_stack.size(), undo);
    QCOMPARE(w->inversion_params, params);
    QVERIFY(w->layer_effects.empty());
    // A refused start shows no note and leaves the action in its start state, not running.
    QVERIFY(fake->notes.isEmpty());
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
}

void TestLayeredWindow::recoversLayerDensities_data()
{
    QTest::addColumn<int>("layers");
    QTest::addColumn<std::vector<double>>("start");
    QTest::addColumn<std::vector<double>>("truth");
    // A constant added to every layer has no field on this grid: the free
    // cases use increments without such a common part.
    QTest::newRow("two layers") << 2 << std::vector<double>{2.0, 2.4} << std::vector<double>{2.1, 2.3};
    QTest::newRow("three layers") << 3 << std::vector<double>{2.0, 2.2, 2.5} << std::vector<double>{1.9, 2.4, 2.4};
}

void TestLayeredWindow::recoversLayerDensities()
{
    QFETCH(int, layers);
    QFETCH(std::vector<double>, start);
    QFETCH(std::vector<double>, truth);
    const Model m = give_problem(*w, layers, start, truth);
    const vector3D start_grid = w->den_grid;
    const std::size_t undo = w->undo_stack.size();
    // The misfit of the start grid against the unmasked observed field with no blanked nodes; the
    // run must bring the misfit below 1% of this figure.
    const double misfit_before = field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), field_of(m, start_grid)).rms;

    // forward_disabled starts true and stays true only if every probe made while the run was going
    // found both the forward and horizon actions disabled; stop_icon_seen needs only one such
    // probe.
    bool stop_icon_seen = false, forward_disabled = true;
    while_running(
        [&] {
            // Probes outside the running state are ignored, so the start and end states do not
            // count against the flags.
            if (w->inversion_running) {
                stop_icon_seen = stop_icon_seen || same_icon(w->ui->inversion->icon(), ":/Images/stop.png");
                forward_disabled = forward_disabled && !w->ui->forward_grid->isEnabled()
                                   && !w->ui->horizonInversion->isEnabled();
            }
        },
        [&] { w->start_polygonal_inversion(record(20)); });

    QVERIFY(fake->errors().isEmpty());
    QVERIFY(stop_icon_seen);
    QVERIFY(forward_disabled);
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
    QVERIFY(w->ui->forward_grid->isEnabled() && w->ui->horizonInversion->isEnabled());
    QVERIFY(w->progress_bar.isHidden());
    // The run adds exactly one undo snapshot, and that snapshot holds the grid as it was before
    // the run.
    QCOMPARE(w->undo_stack.size(), undo + 1);
    QCOMPARE(w->undo_stack.back().grid, start_grid);
    // The record the run was started with becomes the window's stored inversion record.
    QCOMPARE(w->inversion_params, record(20));
    QCOMPARE(w->densities, start);  // the layer table is not the inversion's

    // Every layer holds its true density.
    const double error = max_difference(w->den_grid, layered_grid(m, m.horizons, truth));
    // A tolerance of 0.005 on densities around 2 allows for the iterative descent stopping short
    // of the exact values.
    QVERIFY2(error < 0.005, qPrintable(QString("largest density error %1").arg(error)));
    // The misfit falls, and the calculated field is the field of the new grid.
    QVERIFY2(misfit(*w) < 0.01 * misfit_before,
             qPrintable(QString("misfit %1 -> %2").arg(misfit_before).arg(misfit(*w))));
    // Vz_calculated must equal the forward field of the grid the run left, not a field carried
    // over from the descent, to within 1e-3 mGal.
    const double consistency = rms_difference(w->Vz_calculated, field_of(m, w->den_grid));
    QVERIFY2(consistency < 1e-3, qPrintable(QString("calculated field off by %1 mGal").arg(consistency)));

    // The slab effects are stored, one grid of the field's size per layer.
    QCOMPARE(int(w->layer_effects.size()), layers);
    for (const auto& e : w->layer_effects) {
        // Each layer's effect grid has the observed field's size, ny rows of nx nodes, not the
        // padded size.
        QCOMPARE(e.size(), std::size_t(m.ny));
        QCOMPARE(e[0].size(), std::size_t(m.nx));
    }
}

void TestLayeredWindow::fixedLayersStay()
{
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    const Model m = give_problem(*w, 3, start, truth);
    // The top layer is fixed: its cells keep their values to the bit.
    w->fixed = {true, false, false};
    const vector3D start_grid = w->den_grid;
    w->start_polygonal_inversion(record(20));
    QVERIFY(fake->errors().isEmpty());
    // The top layer's cells are compared exactly, 0.0, while the free layers must still reach
    // their true densities.
    QCOMPARE(layer_change(m, w->den_grid, start_grid, 0), 0.0);
    QVERIFY(max_difference(w->den_grid, layered_grid(m, m.horizons, truth)) < 0.005);

    // Flags shorter than the layers: the missing ones count as free.
    give_problem(*w, 3, start, truth);
    // A one-element flag list: layer 0 fixed, layers 1 and 2 missing and so free.
    w->fixed = {true};
    w->start_polygonal_inversion(record(20));
    QCOMPARE(layer_change(m, w->den_grid, start_grid, 0), 0.0);
    QVERIFY(max_difference(w->den_grid, layered_grid(m, m.horizons, truth)) < 0.005);
}

void TestLayeredWindow::allLayersFixedChangeNothing()
{
    const Model m = give_problem(*w, 3, {2.0, 2.2, 2.5}, {2.0, 2.35, 2.4});
    // Every layer fixed: the grid must stay bit for bit, yet the run completes without an error
    // and the calculated field still matches the start grid.
    w->fixed.assign(3, true);
    const vector3D start_grid = w->den_grid;
    w->start_polygonal_inversion(record(2));
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->den_grid, start_grid);
    QVERIFY(rms_difference(w->Vz_calculated, field_of(m, start_grid)) < 1e-3);
}

void TestLayeredWindow::storedEffectsReusedWhileTheirShapeFits()
{
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    const Model m = give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    w->start_polygonal_inversion(record(20));
    // The effects stored by a full run of the same problem, used below as the reference for the
    // run's shape.
    const std::vector<field2D> first = w->layer_effects;
    QCOMPARE(int(first.size()), 3);

    // Stored effects of the run's shape are taken as they are: doubled, they
    // give half the increments, and the effects phase is not shown.
    give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    // Every stored effect is doubled, so a layer needs half the increment to give the same field.
    std::vector<field2D> doubled = first;
    for (auto& e : doubled)
        for (auto& r : e)
            for (double& v : r)
                v *= 2;
    w->layer_effects = doubled;
    const vector3D start_grid = w->den_grid;
    QStringList labels;
    while_running(
        [&] {
            if (labels.isEmpty() || labels.back() != w->progress_label->text())
                labels << w->progress_label->text();
        },
        [&] { w->start_polygonal_inversion(record(20)); });
    // Effects that fit the run's shape are neither rebuilt nor rewritten; the doubled set is still
    // there after the run.
    QCOMPARE(w->layer_effects, doubled);
    for (const QString& t : labels)
        QVERIFY2(!t.startsWith("Calculating effects matrix"), qPrintable(t));
    // The weight search and descent phases still run when the effects phase is skipped.
    QVERIFY(labels.contains("Fit α coefficient"));
    QVERIFY(labels.contains(QString::fromUtf8("Инверсия")));
    // Layer 1 goes from 2.2 towards 2.35, an increment of 0.15; with doubled effects the run moves
    // it by half, 0.075, within 0.003.
    QVERIFY(std::abs(layer_change(m, w->den_grid, start_grid, 1) - 0.075) < 0.003);
}

void TestLayeredWindow::storedEffectsRebuiltForAnotherShape()
{
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    const Model m = give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    w->start_polygonal_inversion(record(20));
    const std::vector<field2D> reference = w->layer_effects;

    // Three shape mismatches: one layer's effects missing, every effect grid one row short, and
    // one row of layer 1's effects one node short.
    for (const QString change : {"one layer less", "one row less", "a short row"}) {
        give_problem(*w, 3, start, truth);
        w->fixed = {true, false, false};
        // The reference effects are restored before each change, so each pass damages only one
        // thing.
        w->layer_effects = reference;
        if (change == "one layer less")
            w->layer_effects.pop_back();
        else if (change == "one row less")
            for (auto& e : w->layer_effects)
                e.pop_back();
        else
            w->layer_effects[1][5].pop_back();
        QStringList labels;
        while_running(
            [&] {
                if (labels.isEmpty() || labels.back() != w->progress_label->text())
                    labels << w->progress_label->text();
            },
            [&] { w->start_polygonal_inversion(record(20)); });
        // The rebuilt effects equal the first run's, so a mismatch replaces the stored set rather
        // than patching it.
        QVERIFY2(w->layer_effects == reference, qPrintable(change));
        // The per-layer label for the last layer shows the effects phase ran through all three
        // layers.
        QVERIFY2(labels.contains("Calculating effects matrix for layer 3 of 3"), qPrintable(change));
        QVERIFY(max_difference(w->den_grid, layered_grid(m, m.horizons, truth)) < 0.005);
    }
}

void TestLayeredWindow::storedEffectsFollowTheirInputs_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rebuilt");
    // The unchanged row is the only one whose stored effects must be kept.
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("calculation height") << "height" << true;
    QTest::newRow("expansion factor") << "expansion" << true;
    QTest::newRow("one horizon node") << "node" << true;
    QTest::newRow("level depths") << "levels" << true;
    QTest::newRow("effects of unknown origin") << "unknown" << true;
}

// Effects of the run's shape computed for other inputs (a changed
// calculation height, expansion factor, horizon or levels) are computed
// again; so are effects without a key, whatever their shape.
void TestLayeredWindow::storedEffectsFollowTheirInputs()
{
    QFETCH(QString, change);
    QFETCH(bool, rebuilt);
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    // A single-iteration run is enough to store the effects and the key that records their inputs;
    // the key must not be 0 afterwards.
    w->start_polygonal_inversion(record(1));
    QVERIFY(w->layer_effects_key != 0);
    const std::vector<field2D> first = w->layer_effects;

    give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    // The second run starts with the first run's effects, whose shape fits; only the change below
    // decides whether they are kept.
    w->layer_effects = first;
    if (change == "height")
        w->calc_height = -120;
    else if (change == "expansion")
        w->expansion_factor = 1;
    else if (change == "node")
        w->horizons.set_depth(2, 4, 4, w->horizons.unmasked(2)[4][4] + 60);  // across a level
    else if (change == "levels")
        for (double& z : w->z_calc)
            z += 10;
    else if (change == "unknown") {
        w->calc_height = -120;
        // The height is changed and the key is zeroed; a zero key marks effects without a key,
        // which are rebuilt whatever their shape.
        w->layer_effects_key = 0;
    }
    QStringList labels;
    while_running(
        [&] {
            if (labels.isEmpty() || labels.back() != w->progress_label->text())
                labels << w->progress_label->text();
        },
        [&] { w->start_polygonal_inversion(record(1)); });
    QVERIFY(fake->errors().isEmpty());
    // The general effects label appears exactly when the effects are rebuilt, and the stored
    // effects differ from the first run's exactly then.
    QCOMPARE(labels.contains("Calculating effects matrix"), rebuilt);
    QCOMPARE(w->layer_effects != first, rebuilt);
}

void TestLayeredWindow::stopBySecondPress_data()
{
    QTest::addColumn<QString>("phase");
    // The three phases are found by their progress labels; the descent label is the same in both
    // languages.
    QTest::newRow("during the slab effects") << "Calculating effects matrix for layer 2 of 3";
    QTest::newRow("during the weight search") << "Fit α coefficient";
    QTest::newRow("at the start of the descent") << QString::fromUtf8("Инверсия");
}

// A second press of the action clears the flag; the descent stops before
// its next step and what it reached is applied.
void TestLayeredWindow::stopBySecondPress()
{
    QFETCH(QString, phase);
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    const Model m = give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    const vector3D start_grid = w->den_grid;
    // The action is triggered only once, the first time the label shows the chosen phase.
    bool pressed = false;
    while_running(
        [&] {
            if (!pressed && w->progress_label->text() == phase) {
                pressed = true;
                w->ui->inversion->trigger();
            }
        },
        [&] { w->start_polygonal_inversion(record(50)); });
    // pressed proves the phase was reached before the run ended.
    QVERIFY(pressed);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
    QVERIFY(w->ui->forward_grid->isEnabled());
    // The slab effects were finished and kept.
    QCOMPARE(int(w->layer_effects.size()), 3);
    const double change = max_difference(w->den_grid, start_grid);
    // The largest true increment is 0.15 (2.2 to 2.35), so a stop at the descent's start may
    // change no cell by as much as a tenth of it, 0.015.
    if (phase == QString::fromUtf8("Инверсия")) {
        // At most a step was made: far from the truth, but applied consistently.
        QVERIFY(change < 0.1 * 0.15);
    } else {
        // A stop in an earlier phase leaves the grid exactly as it was.
        QCOMPARE(w->den_grid, start_grid);
    }
    // Whatever the phase, the calculated field left behind is the forward field of the grid left
    // behind.
    QVERIFY(rms_difference(w->Vz_calculated, field_of(m, w->den_grid)) < 1e-3);
}

void TestLayeredWindow::inputsOffTheGridAreRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("lower horizon with a row missing") << "horizon row"
                                                     << "Horizons and 3D grid have different parameters";
    QTest::newRow("lower horizon with a short row") << "horizon ragged"
                                                   << "Horizons and 3D grid have different parameters";
    QTest::newRow("grid with other columns than the field") << "grid columns"
                                                            << "3D grid and observed field parameters don't match";
    QTest::newRow("node coordinates of another count") << "coordinates"
                                                       << "The node coordinates do not match the size of the 3D "
                                                          "density grid";
}

void TestLayeredWindow::inputsOffTheGridAreRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    give_problem(*w, 3, {2.0, 2.2, 2.5}, {2.0, 2.35, 2.4});
    // Horizon 2 loses its last row; horizon 1 below keeps its row count but row 4 is one node
    // short.
    if (setup == "horizon row")
        w->horizons.edit_depths(2, [](field2D& d) { d.pop_back(); });
    else if (setup == "horizon ragged")
        w->horizons.edit_depths(1, [](field2D& d) { d[4].pop_back(); });
    else if (setup == "grid columns") {
        // The grid loses its last column and x_calc its last node, so grid and coordinates still
        // agree with each other but no longer with the field.
        for (auto& level : w->den_grid)
            for (auto& r : level)
                r.pop_back();
        w->x_calc.pop_back();
    } else if (setup == "coordinates")
        w->y_calc.pop_back();
    const vector3D grid = w->den_grid;
    w->start_polygonal_inversion(record(2));
    // Each refusal shows exactly one error with its own text and writes neither the grid nor any
    // effects.
    QCOMPARE(fake->errors(), QStringList{error});
    QCOMPARE(w->den_grid, grid);
    QVERIFY(w->layer_effects.empty());
    QVERIFY(!w->inversion_running);
}

void TestLayeredWindow::divergenceNeverWritesNaN()
{
    give_problem(*w, 3, {2.0, 2.2, 2.5}, {2.0, 2.35, 2.4});
    const vector3D grid = w->den_grid;
    // A full history: the run that writes nothing evicts none of it.
    for (int i = 1; i <= 3; ++i) {
        // Each snapshot is marked with minZ of -1, -2 and -3 so the checks below can tell which
        // ones are still held and in what order.
        UndoRecord record = w->gridSnapshot();
        record.minZ = -i;
        w->keepUndoSnapshot(std::move(record));
    }
    // A step scale of 1e6 drives the increments to values that are not numbers.
    w->start_polygonal_inversion(record(2, 1e6));
    QCOMPARE(fake->errors(),
             QStringList{"The inversion diverged: the layer increments are not numbers. The 3D grid is left "
                         "unchanged; use a smaller step scale"});
    QCOMPARE(w->den_grid, grid);
    // Still three snapshots, -1 at the front and -3 at the back: the diverged run neither pushed a
    // snapshot nor dropped one.
    QCOMPARE(w->undo_stack.size(), std::size_t(3));
    QCOMPARE(w->undo_stack.front().minZ, -1.0);
    QCOMPARE(w->undo_stack.back().minZ, -3.0);
    // Every calculated field value must be finite after the divergence.
    for (const auto& r : w->Vz_calculated)
        for (double v : r)
            QVERIFY(std::isfinite(v));
}

void TestLayeredWindow::runFromTheDialogsLayeredKind()
{
    const std::vector<double> start{2.0, 2.2, 2.5}, truth{2.0, 2.35, 2.4};
    const Model m = give_problem(*w, 3, start, truth);
    w->fixed = {true, false, false};
    const vector3D start_grid = w->den_grid;
    QVERIFY(answer_inversion_dialog(
        [](inversion_parameters* d) {
            // The dialog's layered kind is chosen, with 20 iterations and an alpha of 1, and the
            // dialog is answered before the action is triggered.
            d->findChild<QRadioButton*>("polygonalInversion")->click();
            d->findChild<QLineEdit*>("input_N_iter")->setText("20");
            d->findChild<QLineEdit*>("input_alpha")->setText("1");
        },
        true, [&] { w->ui->inversion->trigger(); }));
    QVERIFY(fake->errors().isEmpty());
    // The dialog gives a full-size record of the layered kind with the 20 iterations typed in.
    QCOMPARE(int(w->inversion_params.size()), int(record_size));
    QCOMPARE(integer(w->inversion_params, kind), int(kind_layered));
    QCOMPARE(integer(w->inversion_params, iterations), 20);
    // One snapshot, taken when the run started.
    QCOMPARE(w->undo_stack.size(), std::size_t(1));
    QVERIFY(max_difference(w->den_grid, layered_grid(m, m.horizons, truth)) < 0.005);
    // The fixed top layer is kept through the dialog path too.
    QCOMPARE(layer_change(m, w->den_grid, start_grid, 0), 0.0);
}

long long vm_size_kb()
{
    // Reads the VmSize line of /proc/self/status; atoll skips the spaces after the 7-character
    // label and stops at the unit, giving kB. A missing file or line gives 0, which the caller
    // rejects.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::atoll(line.c_str() + 7);
    return 0;
}

// The slab effects of a 100 x 100 grid padded to 512 x 512 need about 12 MB
// at once; once the fresh forward field is done the address space may grow
// by 6 MB only.
void TestLayeredWindow::outOfMemoryDuringTheSlabEffects()
{
    // An address-space cap would break the sanitizer runtime, so sanitized builds skip this test.
    if (sanitized_build)
        QSKIP("the sanitizer's runtime cannot live under a capped address space");
    give_problem(*w, 3, {2.0, 2.2, 2.5}, {2.0, 2.35, 2.4});
    const Model big = make_model(3, 100, 100, 6, 100);
    w->x_calc = big.x;
    w->y_calc = big.y;
    w->z_calc = big.z;
    w->expansion_factor = 2;
    w->horizons = HorizonStack(big.horizons);
    w->den_grid = layered_grid(big, big.horizons, {2.0, 2.2, 2.5});
    // A field of zeros with a single unit value at node (50, 50).
    w->observed_field.set_values(field2D(100, std::vector<double>(100, 0.0)));
    w->observed_field.set_value(50, 50, 1);
    const vector3D before = w->den_grid;

    // The old limit is saved so the cap can be lifted after the run.
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    bool limited = false;
    while_running(
        [&] {
            // The cap is set once, when the general effects label first shows: current VmSize plus
            // 1024 kB, turned into bytes. For example 500000 kB gives (500000 + 1024) * 1024 =
            // 513048576 bytes.
            if (!limited && w->progress_label->text() == "Calculating effects matrix") {
                const long long vm = vm_size_kb();
                QVERIFY(vm > 0);
                rlimit tight = old;
                tight.rlim_cur = static_cast<rlim_t>(vm + 1024) * 1024;
                // limited records whether setrlimit accepted the cap; the test then requires that
                // it did.
                limited = setrlimit(RLIMIT_AS, &tight) == 0;
            }
        },
        [&] { w->start_polygonal_inversion(record(1)); });
    // The old limit is restored before any check, so a failing check does not leave the process
    // capped.
    setrlimit(RLIMIT_AS, &old);

    QVERIFY(limited);
    // Running out of memory gives one error and leaves the grid, the effects and the action state
    // as they were before the run.
    QCOMPARE(fake->errors(), QStringList{"Out of memory"});
    QCOMPARE(w->den_grid, before);
    QVERIFY(w->layer_effects.empty());
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->inversion->icon(), ":/Images/start_inv.png"));
    QVERIFY(w->ui->forward_grid->isEnabled() && w->ui->horizonInversion->isEnabled());
}

void TestLayeredWindow::progressTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{QString::fromUtf8("Пересчет прямой задачи"),
                                            QString::fromUtf8("Расчет матрицы эффектов"),
                                            QString::fromUtf8("Рассчет матрицы эффектов для слоя 1 из 2"),
                                            QString::fromUtf8("Рассчет матрицы эффектов для слоя 2 из 2"),
                                            QString::fromUtf8("Подбор коэффициента α"),
                                            QString::fromUtf8("Инверсия")};
    // The English row also ends with the descent label in Russian, as that label is the same in
    // both languages.
    QTest::newRow("English") << Language::English
                             << QStringList{"Recalc forward",
                                            "Calculating effects matrix",
                                            "Calculating effects matrix for layer 1 of 2",
                                            "Calculating effects matrix for layer 2 of 2",
                                            "Fit α coefficient",
                                            QString::fromUtf8("Инверсия")};
}

// The phases announce themselves in order; one iteration is 500 steps and
// the bar climbs by one every five of them.
void TestLayeredWindow::progressTexts()
{
    QFETCH(Language, language);
    QFETCH(QStringList, texts);
    give_problem(*w, 2, {2.0, 2.4}, {2.1, 2.3});
    // The language is set after give_problem so the model setup cannot reset it.
    w->language = language;
    QStringList labels;
    QList<int> bar;
    while_running(
        [&] {
            if (labels.isEmpty() || labels.back() != w->progress_label->text())
                labels << w->progress_label->text();
            // Bar values are taken only while the bar is visible and only when they change.
            if (!w->progress_bar.isHidden() && (bar.isEmpty() || bar.back() != w->progress_bar.value()))
                bar << w->progress_bar.value();
        },
        [&] { w->start_polygonal_inversion(record(1)); });
    // The labels must appear in exactly this order, each once.
    QCOMPARE(labels, texts);
    // With 500 steps and one bar step every five, the bar runs through 100 values, 0 to 99, each
    // one above the last.
    QCOMPARE(bar.front(), 0);
    QCOMPARE(bar.back(), 99);
    for (int n = 1; n < bar.size(); ++n)
        QCOMPARE(bar[n], bar[n - 1] + 1);
}

// With logging on, the log holds after its start line and header a row
// before the descent and one per iteration of the record's count, as the 3D
// inversion's log: the misfit of the field reached, falling, and the last
// row's that of the field the run leaves; each row's grids beside it.
void TestLayeredWindow::logTakesARowPerIteration()
{
    give_problem(*w, 3, {2.0, 2.4, 2.7}, {2.1, 2.3, 2.8});
    // The temporary directory and the log in it are removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.path();
    w->setLogParams(path, true);
    w->start_polygonal_inversion(record(4));
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));

    QFile f(inversion_log::log_file_path(path));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // A start line, the header and five rows: the row before the descent plus one for each of the
    // four iterations.
    QCOMPARE(lines.size(), 2 + 5);
    QVERIFY2(lines[0].startsWith("start at "), qPrintable(lines[0]));
    QCOMPARE(lines[1], QString("N_iter RMSE(mGal) Min_delta(mGal) Max_delta(mGal) t(s)"));
    double previous = 0;
    for (int n = 0; n <= 4; ++n) {
        const QStringList fields = lines[2 + n].split(' ');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QString::number(n));
        const double rms = fields[1].toDouble();
        QVERIFY2(std::isfinite(rms) && rms > 0, qPrintable(lines[2 + n]));
        // Each row's misfit may equal the one before it but never exceed it.
        if (n > 0)
            QVERIFY2(rms <= previous, qPrintable(lines[2 + n]));
        previous = rms;
        // Each row number has both a calculated grid and a residual grid beside the log.
        QVERIFY(QFile::exists(inversion_log::calculated_grid_path(path, n)));
        QVERIFY(QFile::exists(inversion_log::residual_grid_path(path, n)));
    }
    const double last = field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), w->Vz_calculated).rms;
    // The last row's misfit is printed with six significant digits and must match the misfit of
    // the field the run leaves.
    QCOMPARE(lines.last().split(' ')[1], QString::number(last, 'g', 6));

    // Logging off: the start line and header only, as for the 3D inversion.
    w->setLogParams(path, false);
    w->start_polygonal_inversion(record(2));
    QFile again(inversion_log::log_file_path(path));
    QVERIFY(again.open(QIODevice::ReadOnly | QIODevice::Text));
    // The same file now holds the seven lines of the first run plus the start line and header of
    // the second, so the second run adds to the log rather than replacing it.
    QCOMPARE(QString::fromUtf8(again.readAll()).split('\n', Qt::SkipEmptyParts).size(), 2 + 5 + 2);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestLayeredWindow)
#include "tst_layered_window.moc"
