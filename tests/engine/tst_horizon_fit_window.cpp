// Horizon fitting on the main window, offscreen with scripted message boxes:
// the dialog's form, list and emitted map, the command's refusals and the
// dialog it opens, a fit that moves a displaced horizon back with the grid
// following it, the horizon kept between its neighbours, refusals of a bad
// horizon, a stop by a second press, the edge cases of no pass, a flat
// observed field and a zero residual, and the undo snapshot a fit keeps
// whatever the history holds.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "engine/field_stats.h"
#include "engine/horizon_fit.h"
#include "engine/inversionhorizondialog.h"
#include "fake_interaction.h"
#include "layered_window_support.h"
#include "window_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace layeredtest;
using namespace windowtest;

using ParamMap = QMap<QString, double>;
Q_DECLARE_METATYPE(ParamMap)

namespace {

const std::vector<double> two_densities{2.0, 2.6};

field2D displaced(const field2D& h, double amplitude)
{
    field2D out = h;
    const double cy = (h.size() - 1) / 2.0, cx = (h[0].size() - 1) / 2.0;
    for (std::size_t j = 0; j < h.size(); ++j)
        for (std::size_t i = 0; i < h[j].size(); ++i) {
            const double r2 = ((j - cy) * (j - cy) + (i - cx) * (i - cx)) / 9.0;
            out[j][i] += amplitude * std::exp(-r2);
        }
    return out;
}

// One step of the horizon brush on horizon 1, centred on node (6, 8):
// down by `amplitude` metres at the centre, 300 m around it.
void brush_step(MainWindow& w, const Model& m, double amplitude)
{
    w.selected_horizon = 1;
    w.selected_row = 6;
    w.selected_column = 8;
    w.clicked_x = m.x[8];
    w.clicked_y = m.y[6];
    w.horizon_edit_params = {300, 300, 0.5, amplitude};
    w.editHorizonGauss(+1);
}

// Three snapshots told apart by their minZ, filling the history.
void fill_history(MainWindow& w)
{
    w.undo_stack.clear();
    for (int i = 1; i <= 3; ++i) {
        UndoRecord r = w.gridSnapshot();
        r.minZ = -i;
        w.keepUndoSnapshot(std::move(r));
    }
}

std::vector<double> history_marks(const MainWindow& w)
{
    std::vector<double> marks;
    for (const UndoRecord& r : w.undo_stack)
        marks.push_back(r.minZ);
    return marks;
}

// A two-layer model (top, horizon 1) whose horizon 1 is displaced by a
// bump of `bump` metres; the observed field is the field of the true one.
Model give_problem(MainWindow& w, double bump)
{
    const Model m = make_model(2, 16, 12, 24, 25);
    std::vector<field2D> horizons = m.horizons;
    horizons[1] = displaced(m.horizons[1], bump);
    give_layered_model(w, m, horizons, two_densities, two_densities);
    w.store_eff = true;
    w.calculated_params.clear();
    w.effects.clear();
    return m;
}

ParamMap fit_params(int passes, int layer, double step)
{
    ParamMap p;
    p.insert("Niter", passes);
    p.insert("layer", layer);
    p.insert("stepScale", step);
    return p;
}

template <typename T>
T* child(QDialog* d, const char* name)
{
    T* c = d->findChild<T*>(name);
    if (!c)
        qFatal("no child %s", name);
    return c;
}

}  // namespace

class TestHorizonFitWindow : public QObject, private windowtest::FreshWindow
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The signal passes the map by reference: the spy needs that name too.
        qRegisterMetaType<ParamMap>("QMap<QString,double>");
        qRegisterMetaType<ParamMap>("QMap<QString,double>&");
    }
    void init()
    {
        make_window();
    }
    void cleanup()
    {
        drop_window();
    }

    void dialogForm();
    void dialogEmitsItsMap_data();
    void dialogEmitsItsMap();
    void dialogPrefillsTheLastParameters();
    void dialogCancelEmitsNothing();
    void commandRefusals_data();
    void commandRefusals();
    void commandOpensTheDialogWithNamesAndLastParameters();
    void fitMovesADisplacedHorizonBack();
    void horizonStaysBetweenItsNeighbours_data();
    void horizonStaysBetweenItsNeighbours();
    void badHorizonIsRefused_data();
    void badHorizonIsRefused();
    void stopBySecondPress();
    void noPassStillRecomputesTheField();
    void flatObservedFieldMovesNothing();
    void zeroResidualMovesNothing();
    void russianPassTexts();
    void editThenUndoRestoresGridAndHorizon_data();
    void editThenUndoRestoresGridAndHorizon();
    void undoLeavesAHorizonChangedSinceTheEdit();
    void editThatChangesNothingKeepsNoSnapshot_data();
    void editThatChangesNothingKeepsNoSnapshot();
    void fitKeepsItsSnapshotInTheHistory_data();
    void fitKeepsItsSnapshotInTheHistory();
    void mapRedrawnBetweenPassesWhileSeen_data();
    void mapRedrawnBetweenPassesWhileSeen();

private:
};

void TestHorizonFitWindow::dialogForm()
{
    InversionHorizonDialog d(nullptr);
    QCOMPARE(d.windowTitle(), QString::fromUtf8("Параметры инверсии"));
    QCOMPARE(d.size(), QSize(398, 326));
    QCOMPARE(child<QLabel>(&d, "horizonLabel")->text(), QString::fromUtf8("\nКровля слоя\n"));
    QCOMPARE(child<QLabel>(&d, "iterLabel")->text(), QString::fromUtf8("\nКол-во итераций\n"));
    QCOMPARE(child<QLabel>(&d, "stepScaleLabel")->text(), QString::fromUtf8("\nМасштаб шага\n"));
    QCOMPARE(child<QLabel>(&d, "horizonLabel")->alignment(), Qt::AlignCenter);
    QCOMPARE(child<QComboBox>(&d, "horizonsList")->count(), 0);
    QCOMPARE(child<QLineEdit>(&d, "iterCount")->text(), QString("5"));
    QCOMPARE(child<QLineEdit>(&d, "stepScale")->text(), QString("1"));
    QCOMPARE(child<QPushButton>(&d, "OkButton")->text(), QString("Ok"));
    QCOMPARE(child<QPushButton>(&d, "cancelButton")->text(), QString::fromUtf8("Отмена"));
}

void TestHorizonFitWindow::dialogEmitsItsMap_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("iterations");
    QTest::addColumn<QString>("step");
    QTest::addColumn<double>("niter");
    QTest::addColumn<double>("layer");
    QTest::addColumn<double>("scale");
    const QStringList sand{"", "Sand", ""};
    QTest::newRow("second entry") << sand << 1 << "5" << "1" << 5.0 << 2.0 << 1.0;
    QTest::newRow("first entry") << sand << 0 << "12" << "0.25" << 12.0 << 1.0 << 0.25;
    QTest::newRow("iterations not a number") << sand << 0 << "abc" << "2" << 0.0 << 1.0 << 2.0;
    QTest::newRow("iterations not an integer") << sand << 0 << "2.5" << "2" << 0.0 << 1.0 << 2.0;
    QTest::newRow("step not a number") << sand << 1 << "3" << "x" << 3.0 << 2.0 << 0.0;
    QTest::newRow("empty list") << QStringList{""} << -1 << "3" << "1" << 3.0 << 0.0 << 1.0;
}

void TestHorizonFitWindow::dialogEmitsItsMap()
{
    QFETCH(QStringList, names);
    QFETCH(int, index);
    QFETCH(QString, iterations);
    QFETCH(QString, step);
    QFETCH(double, niter);
    QFETCH(double, layer);
    QFETCH(double, scale);
    InversionHorizonDialog d(nullptr);
    std::vector<QString> list(names.begin(), names.end());
    d.setLayersNames(list);
    if (index >= 0)
        child<QComboBox>(&d, "horizonsList")->setCurrentIndex(index);
    child<QLineEdit>(&d, "iterCount")->setText(iterations);
    child<QLineEdit>(&d, "stepScale")->setText(step);
    QSignalSpy spy(&d, SIGNAL(paramsSelected(QMap<QString, double>&)));
    QVERIFY(spy.isValid());
    bool accepted_before_emit = false;
    connect(&d, &InversionHorizonDialog::paramsSelected, [&](ParamMap&) {
        accepted_before_emit = d.result() == QDialog::Accepted;
    });
    child<QPushButton>(&d, "OkButton")->click();
    QCOMPARE(spy.count(), 1);
    QVERIFY(accepted_before_emit);
    const ParamMap map = qvariant_cast<ParamMap>(spy.at(0).at(0));
    QCOMPARE(map.keys(), (QStringList{"Niter", "layer", "stepScale"}));
    QCOMPARE(map.value("Niter"), niter);
    QCOMPARE(map.value("layer"), layer);
    QCOMPARE(map.value("stepScale"), scale);
}

void TestHorizonFitWindow::dialogPrefillsTheLastParameters()
{
    InversionHorizonDialog d(nullptr);
    std::vector<QString> names{"", "", "Sand", ""};
    d.setLayersNames(names);
    auto* list = child<QComboBox>(&d, "horizonsList");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(0), QString("2"));
    QCOMPARE(list->itemText(1), QString("Sand"));
    QCOMPARE(list->itemText(2), QString("4"));

    ParamMap all = fit_params(12, 3, 0.125);
    d.setPreviousParams(all);
    QCOMPARE(child<QLineEdit>(&d, "iterCount")->text(), QString("12"));
    QCOMPARE(list->currentIndex(), 2);
    QCOMPARE(child<QLineEdit>(&d, "stepScale")->text(), QString("0.125"));

    // Absent keys, and a layer that is not in the list, leave the form.
    InversionHorizonDialog e(nullptr);
    e.setLayersNames(names);
    ParamMap partial;
    partial.insert("layer", 9);
    e.setPreviousParams(partial);
    QCOMPARE(child<QLineEdit>(&e, "iterCount")->text(), QString("5"));
    QCOMPARE(child<QLineEdit>(&e, "stepScale")->text(), QString("1"));
    QCOMPARE(child<QComboBox>(&e, "horizonsList")->currentIndex(), 0);
}

void TestHorizonFitWindow::dialogCancelEmitsNothing()
{
    InversionHorizonDialog d(nullptr);
    std::vector<QString> names{"", "a"};
    d.setLayersNames(names);
    QSignalSpy spy(&d, SIGNAL(paramsSelected(QMap<QString, double>&)));
    child<QPushButton>(&d, "cancelButton")->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

void TestHorizonFitWindow::commandRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("no grid") << "no grid" << "3D density grid is empty";
    QTest::newRow("no field") << "no field" << "Observed field is empty";
    QTest::newRow("only the model top") << "one horizon" << "Horizons are empty";
    QTest::newRow("field with other rows") << "field rows" << "3D grid and observed field parameters don't match";
    QTest::newRow("horizon with a short row") << "horizon" << "Horizons and 3D grid have different parameters";
}

void TestHorizonFitWindow::commandRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    give_problem(*w, 60);
    if (setup == "no grid")
        w->den_grid.clear();
    else if (setup == "no field")
        w->observed_field.set_values(field2D());
    else if (setup == "one horizon")
        w->horizons.edit_all_depths([&](std::vector<field2D>& d) { d.resize(1); });
    else if (setup == "field rows")
        w->observed_field.edit_values([](field2D& v) { v.pop_back(); });
    else if (setup == "horizon")
        w->horizons.edit_depths(1, [](field2D& d) { d[3].pop_back(); });
    w->ui->horizonInversion->trigger();
    QCOMPARE(fake->errors(), QStringList{error});
    QVERIFY(fake->dialogs.isEmpty());
    QVERIFY(w->calculated_params.empty());
}

void TestHorizonFitWindow::commandOpensTheDialogWithNamesAndLastParameters()
{
    const Model m = give_problem(*w, 60);
    // Three horizons: the model top, horizon 1 and a horizon 2 named Sand.
    field2D deeper = m.horizons[1];
    for (auto& r : deeper)
        for (double& v : r)
            v += 200;
    w->horizons.push_back(deeper);
    w->layers_names = {"", "", "Sand"};
    w->densities.push_back(2.8);
    w->fixed.push_back(false);
    w->den_grid = layered_grid(m, w->horizons.unmasked_depths(), {2.0, 2.6, 2.8});
    w->horizon_fit_params = fit_params(7, 2, 0.5);
    const vector3D grid = w->den_grid;
    const HorizonStack horizons = w->horizons;
    QStringList items;
    QString iterations, step;
    int index = -1;
    fake->onDialog = [&](QDialog* d) {
        auto* list = child<QComboBox>(d, "horizonsList");
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        index = list->currentIndex();
        iterations = child<QLineEdit>(d, "iterCount")->text();
        step = child<QLineEdit>(d, "stepScale")->text();
        child<QPushButton>(d, "cancelButton")->click();
        return d->result();
    };
    w->ui->horizonInversion->trigger();
    QCOMPARE(fake->dialogs, QStringList{"InversionHorizonDialog"});
    QCOMPARE(items, (QStringList{"2", "Sand"}));
    QCOMPARE(index, 1);
    QCOMPARE(iterations, QString("7"));
    QCOMPARE(step, QString("0.5"));
    // Cancel changes nothing, the calculated field's geometry included.
    QVERIFY(w->calculated_params.empty());
    QVERIFY(w->undo_stack.empty());
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, horizons);
    QVERIFY(fake->errors().isEmpty());
}

void TestHorizonFitWindow::fitMovesADisplacedHorizonBack()
{
    const Model m = give_problem(*w, -90);
    const HorizonStack start = w->horizons;
    const double misfit_before = field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), field_of(m, w->den_grid)).rms;
    const double depth_before = rms_difference(w->horizons.unmasked(1), m.horizons[1]);
    bool stop_icon = false, others_disabled = true;
    fake->onDialog = [&](QDialog* d) {
        child<QComboBox>(d, "horizonsList")->setCurrentIndex(0);
        child<QLineEdit>(d, "iterCount")->setText("15");
        child<QLineEdit>(d, "stepScale")->setText("4");
        while_running(
            [&] {
                if (w->inversion_running) {
                    stop_icon = stop_icon || same_icon(w->ui->horizonInversion->icon(), ":/Images/stop.png");
                    others_disabled = others_disabled && !w->ui->forward_grid->isEnabled()
                                      && !w->ui->inversion->isEnabled();
                }
            },
            [&] { child<QPushButton>(d, "OkButton")->click(); });
        return d->result();
    };
    // Slab effects keyed for the surface as it is before the fit.
    w->layer_effects.assign(2, field2D(m.ny, std::vector<double>(m.nx, 1.0)));
    {
        ForwardGeometry g;
        QVERIFY(w->modelGeometry(g));
        w->layer_effects_key = w->layerEffectsKeyFor(g);
    }
    QVERIFY(w->layerEffectsMatchModel());
    w->progress_label->setText("(Nx, Ny, Nz) = (before)");
    w->ui->horizonInversion->trigger();
    QVERIFY(fake->errors().isEmpty());
    // The layered inversion's slab effects belonged to the old surface.
    QVERIFY(w->layer_effects.empty());
    QVERIFY(stop_icon);
    QVERIFY(others_disabled);
    QVERIFY(!w->inversion_running && !w->forward_running);
    QVERIFY(same_icon(w->ui->horizonInversion->icon(), ":/Images/start_inv_horizon.png"));
    QVERIFY(w->ui->forward_grid->isEnabled() && w->ui->inversion->isEnabled());
    QVERIFY(w->progress_bar.isHidden());
    QCOMPARE(w->horizon_fit_params, fit_params(15, 1, 4));
    // The passes' texts ("Fill model" last) go: the status line says again
    // what it said before the fit.
    QCOMPARE(w->progress_label->text(), QString("(Nx, Ny, Nz) = (before)"));

    QCOMPARE(w->horizons.unmasked(0), start.unmasked(0));
    const double depth_after = rms_difference(w->horizons.unmasked(1), m.horizons[1]);
    QVERIFY2(depth_after < 0.65 * depth_before, qPrintable(QString("%1 -> %2").arg(depth_before).arg(depth_after)));
    // The grid follows the fitted horizon, and the calculated field is its field.
    QCOMPARE(w->den_grid, layered_grid(m, w->horizons.unmasked_depths(), two_densities));
    QVERIFY(rms_difference(w->Vz_calculated, field_of(m, w->den_grid)) < 1e-3);
    const double misfit_after = field_misfit(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), w->Vz_calculated).rms;
    QVERIFY2(misfit_after < 0.3 * misfit_before, qPrintable(QString("%1 -> %2").arg(misfit_before).arg(misfit_after)));
    // The stored effects stay.
    QCOMPARE(w->effects.levels(), m.nz);
}

void TestHorizonFitWindow::horizonStaysBetweenItsNeighbours_data()
{
    QTest::addColumn<QString>("neighbour");
    QTest::newRow("pushed above the model top") << "above";
    QTest::newRow("pushed below the horizon below") << "below";
}

// Nodes whose proposed depth would cross a neighbouring horizon keep their
// depth, and the grid is refilled only where the horizon did move.
void TestHorizonFitWindow::horizonStaysBetweenItsNeighbours()
{
    QFETCH(QString, neighbour);
    Model m = make_model(2, 16, 12, 24, 25);
    const bool above = neighbour == "above";
    // The horizon lies 60 m too deep (pushed up) or too shallow (pushed down).
    give_problem(*w, above ? 60 : -60);
    if (above) {
        // Close under the top, so a large step overshoots it.
        w->horizons.edit_depths(1, [](field2D& d) {
            for (auto& r : d)
                for (double& v : r)
                    v -= 50;
        });
    }
    // A third horizon close below horizon 1.
    field2D below = w->horizons.unmasked(1);
    for (auto& r : below)
        for (double& v : r)
            v += 40;
    w->horizons.push_back(below);
    m.horizons.push_back(below);
    const std::vector<double> dens{2.0, 2.6, 2.6};
    w->densities = dens;
    w->fixed.assign(3, false);
    w->layers_names.assign(3, QString());
    w->den_grid = layered_grid(m, w->horizons.unmasked_depths(), dens);
    std::vector<field2D> true_horizons = m.horizons;
    true_horizons[1] = make_model(2, 16, 12, 24, 25).horizons[1];
    if (above)
        for (auto& r : true_horizons[1])
            for (double& v : r)
                v -= 50;
    w->observed_field.set_values(field_of(m, layered_grid(m, true_horizons, dens)));

    // The first pass's proposal crosses the neighbour at some nodes.
    vector2D top, bottom;
    QVERIFY(w->collectDensFromHorizon(1, top, bottom));
    field2D residual, proposed;
    QVERIFY(horizon_fit_residual(field_of(m, w->den_grid), BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), residual));
    propose_horizon_depths(w->horizons.unmasked(1), residual, top, bottom, horizon_fit_scales(BlankedMap(w->observed_field.unmasked_values(), kNoBlankNodes), top, bottom, 200),
                           proposed);
    int crossing = 0;
    for (int j = 0; j < m.ny; ++j)
        for (int i = 0; i < m.nx; ++i)
            crossing += above ? proposed[j][i] < w->horizons.unmasked(0)[j][i] : proposed[j][i] > below[j][i];
    QVERIFY(crossing > 0);

    ParamMap p = fit_params(3, 1, 200);
    w->fitHorizon(p);
    QVERIFY(fake->errors().isEmpty());
    for (int j = 0; j < m.ny; ++j)
        for (int i = 0; i < m.nx; ++i) {
            QVERIFY(w->horizons.unmasked(1)[j][i] >= w->horizons.unmasked(0)[j][i]);
            QVERIFY(w->horizons.unmasked(1)[j][i] <= w->horizons.unmasked(2)[j][i]);
        }
    QCOMPARE(w->den_grid, layered_grid(m, w->horizons.unmasked_depths(), dens));
}

void TestHorizonFitWindow::badHorizonIsRefused_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("horizon below the model") << 1 << "deep" << "Horizon is out of density model";
    QTest::newRow("horizon in the first level") << 1 << "shallow" << "Horizon is out of density model";
    QTest::newRow("the model top") << 0 << "" << "Invalid number of horizon";
    QTest::newRow("no such horizon") << 2 << "" << "Invalid number of horizon";
    QTest::newRow("negative index") << -1 << "" << "Invalid number of horizon";
}

void TestHorizonFitWindow::badHorizonIsRefused()
{
    QFETCH(int, layer);
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const Model m = give_problem(*w, 60);
    if (setup == "deep")
        w->horizons.set_depth(1, 5, 7, m.z.back() + 10);  // below the grid
    else if (setup == "shallow")
        w->horizons.set_depth(1, 2, 3, m.z[0] + 10);
    w->den_grid = layered_grid(m, w->horizons.unmasked_depths(), two_densities);
    w->Vz_calculated = field2D(m.ny, std::vector<double>(m.nx, 1.5));
    const vector3D grid = w->den_grid;
    const HorizonStack horizons = w->horizons;
    const field2D calculated = w->Vz_calculated;
    ParamMap p = fit_params(3, layer, 1);
    w->fitHorizon(p);
    QCOMPARE(fake->errors(), QStringList{error});
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->Vz_calculated, calculated);
    QCOMPARE(w->horizon_fit_params, p);
    QVERIFY(!w->inversion_running);
    QVERIFY(same_icon(w->ui->horizonInversion->icon(), ":/Images/start_inv_horizon.png"));
    QVERIFY(w->ui->forward_grid->isEnabled() && w->ui->inversion->isEnabled());
}

// Niter 10 and a press during pass 4: the fit ends after pass 4 with the
// closing forward calculation; the bar showed 0, 10, 20 and 30.
void TestHorizonFitWindow::stopBySecondPress()
{
    const Model m = give_problem(*w, -90);
    QStringList labels;
    QList<int> bar_values;
    bool pressed = false;
    fake->onDialog = [&](QDialog* d) {
        child<QLineEdit>(d, "iterCount")->setText("10");
        child<QLineEdit>(d, "stepScale")->setText("1");
        while_running(
            [&] {
                const QString t = w->progress_label->text();
                if (labels.isEmpty() || labels.back() != t) {
                    labels << t;
                    // The bar as each pass begins (the forward runs within a
                    // pass may show their own levels).
                    if (t.startsWith("Iter ") && !w->progress_bar.isHidden())
                        bar_values << w->progress_bar.value();
                }
                if (!pressed && t == "Iter 4/10") {
                    pressed = true;
                    w->ui->horizonInversion->trigger();
                }
            },
            [&] { child<QPushButton>(d, "OkButton")->click(); });
        return d->result();
    };
    w->ui->horizonInversion->trigger();
    QVERIFY(pressed);
    QVERIFY(fake->errors().isEmpty());
    QStringList passes;
    for (const QString& t : labels)
        if (t.startsWith("Iter "))
            passes << t;
    QCOMPARE(passes, (QStringList{"Iter 1/10", "Iter 2/10", "Iter 3/10", "Iter 4/10"}));
    QCOMPARE(labels.back(), QString("Fill model"));
    QCOMPARE(bar_values, (QList<int>{0, 10, 20, 30}));
    QVERIFY(!w->inversion_running);
    QVERIFY(w->progress_bar.isHidden());
    QVERIFY(rms_difference(w->Vz_calculated, field_of(m, w->den_grid)) < 1e-3);
    QCOMPARE(w->den_grid, layered_grid(m, w->horizons.unmasked_depths(), two_densities));
}

void TestHorizonFitWindow::noPassStillRecomputesTheField()
{
    const Model m = give_problem(*w, 60);
    const HorizonStack horizons = w->horizons;
    ParamMap p = fit_params(0, 1, 1);
    w->fitHorizon(p);
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->horizons, horizons);
    QVERIFY(rms_difference(w->Vz_calculated, field_of(m, w->den_grid)) < 1e-3);
}

void TestHorizonFitWindow::flatObservedFieldMovesNothing()
{
    give_problem(*w, 60);
    w->observed_field.edit_values([](field2D& field) {
        for (auto& r : field)
            for (double& v : r)
                v = 3.0;
    });
    const HorizonStack horizons = w->horizons;
    const vector3D grid = w->den_grid;
    ParamMap p = fit_params(2, 1, 1);
    w->fitHorizon(p);
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->den_grid, grid);
    for (const auto& r : w->Vz_calculated)
        for (double v : r)
            QVERIFY(std::isfinite(v));
}

void TestHorizonFitWindow::zeroResidualMovesNothing()
{
    give_problem(*w, 60);
    // The observed field is the field the fit itself computes for the grid.
    w->inversion_running = true;  // the build's stop flag
    QVERIFY(w->calculateEffects());
    w->inversion_running = false;
    field2D own;
    w->forward_running = true;
    QVERIFY(w->forward3Dgrid_multithread(w->den_grid, w->x_calc, w->y_calc, w->z_calc, own, w->progress_bar));
    w->forward_running = false;
    w->observed_field.set_values(own);
    const HorizonStack horizons = w->horizons;
    const vector3D grid = w->den_grid;
    const std::vector<field2D> slab(2, field2D(12, std::vector<double>(16, 1.0)));
    w->layer_effects = slab;
    ForwardGeometry g;
    QVERIFY(w->modelGeometry(g));
    w->layer_effects_key = w->layerEffectsKeyFor(g);
    QVERIFY(w->layerEffectsMatchModel());
    ParamMap p = fit_params(3, 1, 1);
    w->fitHorizon(p);
    QVERIFY(fake->errors().isEmpty());
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->layer_effects, slab);  // nothing moved: still the surface they belong to
}

void TestHorizonFitWindow::russianPassTexts()
{
    give_problem(*w, 60);
    w->language = Language::Russian;
    QStringList labels;
    ParamMap p = fit_params(2, 1, 1);
    while_running(
        [&] {
            const QString t = w->progress_label->text();
            if (!t.startsWith(QString::fromUtf8("Расчет")) && (labels.isEmpty() || labels.back() != t))
                labels << t;
        },
        [&] { w->fitHorizon(p); });
    QCOMPARE(labels, (QStringList{QString::fromUtf8("Итерация 1/2"), QString::fromUtf8("Итерация 2/2"),
                                  QString::fromUtf8("Заполнение модели")}));
}

void TestHorizonFitWindow::editThenUndoRestoresGridAndHorizon_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("horizon brush") << "brush";
    QTest::newRow("horizon fitting") << "fit";
    QTest::newRow("horizon fitting at the horizon's blank nodes") << "fit at blanks";
}

// An earlier edit of the grid alone, then the edit: Undo gives back the grid
// and the horizon (depths, blank nodes and their count) as the earlier edit
// left them, and a second Undo the grid from before it.
void TestHorizonFitWindow::editThenUndoRestoresGridAndHorizon()
{
    QFETCH(QString, edit);
    const Model m = give_problem(*w, -90);
    w->ui->view_cube->setChecked(true);
    if (edit == "fit at blanks") {
        // Two nodes of horizon 1 marked blank (their depths as given): the
        // fit computes depths there after the user's Yes.
        node_mask mask(m.ny, std::vector<unsigned char>(m.nx, 0));
        mask[2][3] = mask[7][9] = 1;
        w->horizons.set_blanks(1, mask);
        fake->answers << QMessageBox::Yes;
    }
    const vector3D first = w->den_grid;
    w->update_undo(1);
    w->den_grid[0][0][0] += 0.5f;  // the earlier edit
    const vector3D grid = w->den_grid;
    const HorizonStack horizons = w->horizons;
    const std::vector<node_mask> masks = w->horizons.all_blanks();
    const std::vector<long long> blanks = w->horizons.blank_counts();

    if (edit == "brush") {
        brush_step(*w, m, 60);
    } else {
        ParamMap p = fit_params(3, 1, 4);
        w->fitHorizon(p);
    }
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QVERIFY(w->horizons != horizons);
    QVERIFY(w->den_grid != grid);
    if (edit == "fit at blanks")
        QCOMPARE(w->horizons.blank_count(1), 0LL);
    QCOMPARE(w->undo_stack.size(), std::size_t(2));

    w->ui->actionUndo->trigger();
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->horizons.all_blanks(), masks);
    QCOMPARE(w->horizons.blank_counts(), blanks);
    QCOMPARE(w->undo_stack.size(), std::size_t(1));
    w->ui->actionUndo->trigger();
    QCOMPARE(w->den_grid, first);
    QCOMPARE(w->horizons, horizons);
    QVERIFY(w->undo_stack.empty());
}

// A horizon changed after the fit by a command that keeps no snapshot (here
// by hand, as the layers list would): Undo gives the grid back, leaves the
// horizon as it is now and says so.
void TestHorizonFitWindow::undoLeavesAHorizonChangedSinceTheEdit()
{
    give_problem(*w, -90);
    const vector3D grid = w->den_grid;
    ParamMap p = fit_params(2, 1, 4);
    w->fitHorizon(p);
    QCOMPARE(w->undo_stack.size(), std::size_t(1));
    w->horizons.set_depth(1, 4, 4, w->horizons.unmasked(1)[4][4] + 1);
    const HorizonStack changed = w->horizons;
    w->ui->actionUndo->trigger();
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, changed);
    QVERIFY2(w->progress_label->text().contains("The horizon changed after the snapshot and is left as it is"),
             qPrintable(w->progress_label->text()));
}

void TestHorizonFitWindow::editThatChangesNothingKeepsNoSnapshot_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("fitting cancelled in its dialog") << "cancel";
    QTest::newRow("fitting of the model top refused") << "top";
    QTest::newRow("fitting that moves no node") << "flat field";
    QTest::newRow("fitting of no pass") << "no pass";
    QTest::newRow("brush step that moves no node") << "brush 0";
    QTest::newRow("brush step with no horizon picked") << "no pick";
}

// With the history full, an edit that changes nothing keeps it as it was
// (no snapshot evicts the oldest), and leaves the grid, the horizons and
// the calculated field's geometry alone.
void TestHorizonFitWindow::editThatChangesNothingKeepsNoSnapshot()
{
    QFETCH(QString, edit);
    const Model m = give_problem(*w, 60);
    if (edit == "flat field")
        w->observed_field.edit_values([](field2D& field) {
            for (auto& r : field)
                std::fill(r.begin(), r.end(), 3.0);
        });
    w->calculated_params = {1, 2, 3};
    fill_history(*w);
    const std::vector<double> marks = history_marks(*w);
    const vector3D grid = w->den_grid;
    const HorizonStack horizons = w->horizons;

    if (edit == "cancel") {
        fake->onDialog = [&](QDialog* d) {
            child<QPushButton>(d, "cancelButton")->click();
            return d->result();
        };
        w->ui->horizonInversion->trigger();
        QCOMPARE(fake->dialogs, QStringList{"InversionHorizonDialog"});
    } else if (edit == "top") {
        ParamMap p = fit_params(3, 0, 1);
        w->fitHorizon(p);
        QCOMPARE(fake->errors(), QStringList{"Invalid number of horizon"});
    } else if (edit == "flat field" || edit == "no pass") {
        ParamMap p = fit_params(edit == "no pass" ? 0 : 2, 1, 1);
        w->fitHorizon(p);
        QVERIFY(fake->errors().isEmpty());
    } else if (edit == "brush 0") {
        brush_step(*w, m, 0);
    } else {
        w->selected_horizon = -1;
        w->editHorizonGauss(+1);
    }
    QCOMPARE(history_marks(*w), marks);
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, horizons);
    // A fit that ran computes the calculated field on the observed field's
    // nodes; one that did not run leaves its geometry.
    const bool ran = edit == "flat field" || edit == "no pass";
    const std::vector<double> geometry = ran ? w->observed_field.geometry() : std::vector<double>{1, 2, 3};
    QCOMPARE(w->calculated_params, geometry);
}

void TestHorizonFitWindow::fitKeepsItsSnapshotInTheHistory_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<int>("threads");
    QTest::newRow("empty history") << 0 << "grid's shape" << 1;
    QTest::newRow("two snapshots") << 2 << "grid's shape" << 1;
    QTest::newRow("full history, the oldest of the grid's shape") << 3 << "grid's shape" << 1;
    QTest::newRow("full history, the oldest of the grid's shape, 3 threads") << 3 << "grid's shape" << 3;
    QTest::newRow("full history, the oldest of the grid's shape, 64 threads") << 3 << "grid's shape" << 64;
    QTest::newRow("full history, the oldest a level short") << 3 << "level short" << 1;
    QTest::newRow("full history, the oldest a row short") << 3 << "row short" << 1;
    QTest::newRow("full history, the oldest without cells") << 3 << "no cells" << 1;
}

// A fit that moves the horizon keeps one snapshot, the oldest of a full
// history dropped, whatever the snapshots held before hold (each differs
// from the grid in a cell of every row), on any number of threads; the
// others stay as they were, and Undo gives back the grid and the horizon
// from before the fit, to the bit.
void TestHorizonFitWindow::fitKeepsItsSnapshotInTheHistory()
{
    QFETCH(int, held);
    QFETCH(QString, oldest);
    QFETCH(int, threads);
    give_problem(*w, -90);
    w->thread_count = threads;
    w->undo_stack.clear();
    for (int i = 1; i <= held; ++i) {
        UndoRecord r = w->gridSnapshot();
        r.minZ = -i;
        for (std::size_t k = 0; k < r.grid.size(); ++k)
            for (std::size_t j = 0; j < r.grid[k].size(); ++j)
                r.grid[k][j][(k + j) % r.grid[k][j].size()] += float(i);
        if (i == 1 && oldest == "level short")
            r.grid.pop_back();
        else if (i == 1 && oldest == "row short")
            r.grid[1].pop_back();
        else if (i == 1 && oldest == "no cells")
            r.grid.clear();
        w->keepUndoSnapshot(std::move(r));
    }
    const std::vector<UndoRecord> before = w->undo_stack;
    const vector3D grid = w->den_grid;
    const HorizonStack horizons = w->horizons;
    const double minZ = w->minZ;

    ParamMap p = fit_params(2, 1, 4);
    w->fitHorizon(p);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QVERIFY(w->horizons != horizons);
    QVERIFY(w->den_grid != grid);

    const std::size_t kept_before = held == 3 ? 2 : std::size_t(held);
    QCOMPARE(w->undo_stack.size(), kept_before + 1);
    for (std::size_t i = 0; i < kept_before; ++i) {
        const UndoRecord& was = before[before.size() - kept_before + i];
        QCOMPARE(w->undo_stack[i].minZ, was.minZ);
        QCOMPARE(w->undo_stack[i].grid, was.grid);
        QCOMPARE(w->undo_stack[i].x, was.x);
    }
    const UndoRecord& fit = w->undo_stack.back();
    QCOMPARE(fit.minZ, minZ);
    QCOMPARE(fit.x, w->x_calc);
    QCOMPARE(fit.z, w->z_calc);
    QVERIFY(fit.horizon.has_value());

    w->ui->actionUndo->trigger();
    QCOMPARE(w->den_grid, grid);
    QCOMPARE(w->horizons, horizons);
    QCOMPARE(w->undo_stack.size(), kept_before);
}

void TestHorizonFitWindow::mapRedrawnBetweenPassesWhileSeen_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("passes");
    for (bool shown : {false, true})
        for (int passes : {1, 2, 3})
            QTest::addRow("%s window, %d passes", shown ? "shown" : "hidden", passes) << shown << passes;
}

// The calculated map is drawn again between passes while the window shows
// it, never after the last pass (the final state follows at once), and the
// final state once: as many times as passes in a shown window, once in a
// hidden one.
void TestHorizonFitWindow::mapRedrawnBetweenPassesWhileSeen()
{
    QFETCH(bool, shown);
    QFETCH(int, passes);
    give_problem(*w, -90);
    if (shown) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    QCOMPARE(w->ui->calculated_axes->isVisible(), shown);
    // The replots of one drawing of the map of a calculated field.
    w->on_forward_grid_triggered();
    QSignalSpy replots(w->ui->calculated_axes, &QCustomPlot::afterReplot);
    w->plotCalculated();
    const int per_drawing = replots.count();
    QVERIFY(per_drawing > 0);
    replots.clear();
    ParamMap p = fit_params(passes, 1, 4);
    w->fitHorizon(p);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(replots.count(), per_drawing * (shown ? passes : 1));
}

QTEST_MAIN(TestHorizonFitWindow)
#include "tst_horizon_fit_window.moc"
