// Commands that set the model against the observed field or the horizons,
// on the main window with scripted message boxes: a map of the model's
// sizes lying on other nodes is asked about before anything is computed;
// Yes runs the command as it runs on the model's own nodes and is not asked
// again for the same pair, No leaves the project as it was.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "common/grid_helpers.h"
#include "engine/inversion.h"
#include "fake_interaction.h"
#include "formats/surfer_grid.h"
#include "inversion_records.h"
#include "layered_window_support.h"
#include "views/maps_core.h"
#include "window_test_support.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace inversion_record;
using namespace layeredtest;
using namespace windowtest;
using placement::Placed;

namespace {

enum Command {
    Forward,            // the forward command (its misfit is shown after it)
    SaveResidual,       // File > Save > residual
    ResidualMap,        // the residual chosen in the calculated map's menu
    InversionDialog,    // the inversion command, before its dialog opens
    GridInversion,      // the run of the grid kind
    LateralInversion,   // the run of the lateral kind
    LayeredInversion,   // the run of the layered kind
    HorizonFitDialog,   // the horizon-fitting command, before its dialog opens
    HorizonFit,         // the fit itself
    GridFromLayers,     // Create > Using horizons with new vertical parameters
    LayerDensities,     // the layers table's densities, which rebuild the grid
    LayerMap,           // a layer's density map chosen in the calculated map's menu
    LayerFill,          // the layers table's fill of one layer
    LayerMapExport,     // a layer's mid-depth density map written to a file
    LayerSmoothing,     // smoothing within a layer
    CentralRegularizer, // the regularizer of the layers' middles
    GradientRegularizer,// the regularizer of the horizons' gradients
    Statistics,         // the per-layer statistics
    LayerMeansExport,   // the table of mean densities by layer
    LayersTable,        // the layers table, opened with each layer's mean density
    VelocityFormulas,   // per-layer velocity-to-density formulas
    BrushRefill,        // a horizon brush stroke, which refills the grid from the horizons
};

const char* command_name(Command c)
{
    static const char* names[] = {"forward",          "residual save",      "residual map",    "inversion dialog",
                                  "grid inversion",   "lateral inversion",  "layered inversion",
                                  "horizon fitting dialog", "horizon fitting", "grid from layers",
                                  "layer densities",  "layer map",          "layer fill",
                                  "layer map export", "layer smoothing",    "central regularizer",
                                  "gradient regularizer", "statistics", "layer means export", "layers table",
                                  "velocity formulas", "brush refill"};
    return names[c];
}

bool reads_observed(Command c) { return c <= HorizonFit; }
bool reads_horizons(Command c) { return c == LateralInversion || c == LayeredInversion || c >= HorizonFitDialog; }

// Where the moved map lies, from the model's record {nx, ny, x first, x last,
// y first, y last} with 100 m steps.
enum Move { Same, ShiftHalfTenth, ShiftOneStep, OtherStep, TurnedByAHalf };

std::vector<double> moved(std::vector<double> g, Move m)
{
    switch (m) {
    case Same:
        break;
    case ShiftHalfTenth:  // 0.05 step along both axes
        g[2] += 5, g[3] += 5, g[4] -= 5, g[5] -= 5;
        break;
    case ShiftOneStep:
        g[2] += 100, g[3] += 100;
        break;
    case OtherStep:  // 110 m from the same first node
        g[3] = g[2] + 110 * (g[0] - 1);
        break;
    case TurnedByAHalf:  // the same extent, node (0, 0) in the opposite corner
        std::swap(g[2], g[3]);
        std::swap(g[4], g[5]);
        break;
    }
    return g;
}

bool asks(Move m) { return m == ShiftOneStep || m == OtherStep || m == TurnedByAHalf; }

// What a refused command must leave as it was.
struct Project
{
    vector3D den;
    field2D observed, calculated;
    HorizonStack horizons;
    vector3D regularizer;
    std::vector<double> horizons_params, observed_params, densities, inversion_params;
    std::pair<int, int> shown;
    std::size_t undo = 0;
    double min_z = 0, max_z = 0, dz = 0;
    QMap<QString, double> fit_params;

    explicit Project(const MainWindow& w)
        : den(w.den_grid), observed(w.observed_field.unmasked_values()), calculated(w.Vz_calculated), horizons(w.horizons),
          regularizer(w.regularizer), horizons_params(w.horizons.geometry()), observed_params(w.observed_field.geometry()), densities(w.densities),
          inversion_params(w.inversion_params), shown(w.visible_data), undo(w.undo_stack.size()), min_z(w.minZ),
          max_z(w.maxZ), dz(w.dz), fit_params(w.horizon_fit_params)
    {
    }
    bool operator==(const Project& o) const
    {
        return den == o.den && regularizer == o.regularizer && observed == o.observed && calculated == o.calculated && horizons == o.horizons &&
               horizons_params == o.horizons_params && observed_params == o.observed_params &&
               densities == o.densities && inversion_params == o.inversion_params && shown == o.shown &&
               undo == o.undo && min_z == o.min_z && max_z == o.max_z && dz == o.dz && fit_params == o.fit_params;
    }
};

QMap<QString, double> fit_params()
{
    QMap<QString, double> p;
    p.insert("Niter", 1);
    p.insert("layer", 1);
    p.insert("stepScale", 1);
    return p;
}

}  // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Placed)

class TestPlacementWindow : public QObject, private windowtest::FreshWindow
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

    void commandsAskOnlyForOtherNodes_data();
    void commandsAskOnlyForOtherNodes();
    void questionInRussian();
    void misfitOnlyForAgreedNodes();
    void shownMapFallsBackWhenTheNodesMove();
    void anotherFieldIsAskedAboutAgain();
    void openingAFieldOffTheNodesSaysSo_data();
    void openingAFieldOffTheNodesSaysSo();
    void velocityCubeElsewhereIsComparedWithTheHorizons();

private:
    // The layered model of three layers, its horizons and its observed
    // field, all on the model's nodes, with the field of the grid as the
    // calculated field.
    Model give_model()
    {
        const Model m = make_model(3, 16, 12, 12, 50);
        give_layered_model(*w, m, m.horizons, {0.0, 2.0, 2.4}, {0.0, 2.1, 2.5});
        w->Vz_calculated = field_of(m, w->den_grid);
        w->calculated_params = geometry_record(m);
        w->store_eff = true;
        w->minZ = 0;
        w->maxZ = 550;
        w->dz = 50;
        return m;
    }
    // Runs the command; true when it ran as it does on the model's nodes.
    bool run(Command c);

    QTemporaryDir dir;
};

bool TestPlacementWindow::run(Command c)
{
    const std::size_t undo = w->undo_stack.size();
    switch (c) {
    case Forward:  // from a project without a calculated field
        w->on_forward_grid_triggered();
        return !w->Vz_calculated.empty();
    case SaveResidual: {
        const QString path = dir.filePath("residual.grd");
        QFile::remove(path);
        fake->saveNames << path;
        w->on_save_deltaVz_triggered();
        fake->saveNames.clear();
        return QFileInfo::exists(path);
    }
    case ResidualMap: {
        QAction residual(maps::residual_item_text(Language::English));
        w->change_visible_data(&residual);
        return w->visible_data == std::make_pair(int(maps::FieldKind), int(maps::ResidualField));
    }
    case InversionDialog:
        return answer_inversion_dialog(nullptr, false, [this] { w->on_inversion_triggered(); });
    case GridInversion:
    case LateralInversion: {
        const std::vector<double> r = plain_inversion_record(c == GridInversion ? kind_grid : kind_lateral, 1);
        w->start_inversion(r);
        return w->undo_stack.size() > undo && w->inversion_params == r;
    }
    case LayeredInversion: {
        const std::vector<double> r = plain_inversion_record(kind_layered, 1);
        w->start_polygonal_inversion(r);
        return w->undo_stack.size() > undo && w->inversion_params == r;
    }
    case HorizonFitDialog:
        w->on_horizonInversion_triggered();
        return fake->dialogs.contains("InversionHorizonDialog");
    case HorizonFit: {
        QMap<QString, double> p = fit_params();
        w->fitHorizon(p);
        return w->horizon_fit_params == p;
    }
    case GridFromLayers:
        w->setZparams(0, 550, 25);
        return w->dz == 25 && w->den_grid.size() == 23;
    case LayerDensities:
        w->setHorizonsDensities({0.0, 1.9, 2.6});
        return w->densities == std::vector<double>{0.0, 1.9, 2.6} && w->undo_stack.size() > undo;
    case LayerMap: {
        QMenu menu(maps::layer_menu_title(maps::layer_menus().front(), Language::English));
        QAction* layer = menu.addAction(maps::layer_item_text(w->layers_names, 1));
        w->change_visible_data(layer);
        return w->visible_data == std::make_pair(int(maps::layer_menus().front().kind), 1);
    }
    case LayerFill:
        w->recalcLayerDensity_const(1, 2.5);
        return w->undo_stack.size() > undo;
    case LayerMapExport: {
        const QString path = dir.filePath("layer.grd");
        QFile::remove(path);
        fake->saveNames << path;
        w->export_layers_densities_central(1);
        fake->saveNames.clear();
        return QFileInfo::exists(path);
    }
    case LayerSmoothing: {
        // A spike down the middle column that the smoothing spreads (a
        // smoothing that changes no cell takes no undo snapshot); taken out
        // again when the command did not run.
        const vector3D held = w->den_grid;
        for (vector2D& level : w->den_grid)
            level[level.size() / 2][level.front().size() / 2] += 1.0f;
        w->smoothDensityInLayer({0, 400, 400, 200, 1, 1});  // boxes of more than one cell
        if (w->undo_stack.size() > undo)
            return true;
        w->den_grid = held;
        return false;
    }
    case CentralRegularizer:
        w->createCentralRegularizer(0.5);
        return !w->regularizer.empty();
    case GradientRegularizer:
        w->createHorizonsGradientsRegularizer();
        return !w->regularizer.empty();
    case Statistics:
        w->on_density_stats_triggered();
        return fake->dialogs.contains("StatisticsDialog");
    case LayerMeansExport: {
        const QString path = dir.filePath("means.txt");
        QFile::remove(path);
        fake->saveNames << path;
        w->on_export_layers_mean_dens_triggered();
        fake->saveNames.clear();
        return QFileInfo::exists(path);
    }
    case LayersTable: {
        w->on_horizons_table_triggered();
        QWidget* table = w->findChild<QWidget*>("HorizonsWindow");
        const bool shown = table && table->isVisible();
        delete table;
        return shown;
    }
    case VelocityFormulas: {
        // A constant per layer, each layer taken between the horizons at the
        // grid's row and column.
        std::vector<int> types{1, 1, 1};
        std::vector<QString> a{"1.7", "2.3", "2.6"}, b(3), cc(3);
        w->recalc3DgridFormulas(types, a, b, cc);
        return w->den_grid.front().front().front() == 1.7f && w->den_grid.back().back().back() == 2.6f;
    }
    case BrushRefill: {
        const double before = w->horizons.unmasked(1)[4][4];
        w->horizon_edit_params = {150, 150, 0.5, 60};
        w->selected_horizon = 1;
        w->selected_row = 4;
        w->selected_column = 4;
        // The click on the horizon's node (4, 4), where it lies.
        const std::vector<double>& g = w->horizons.geometry();
        w->clicked_x = g[2] + 4 * (g[3] - g[2]) / (g[0] - 1);
        w->clicked_y = g[4] + 4 * (g[5] - g[4]) / (g[1] - 1);
        w->editHorizonGauss(+1);
        return w->horizons.unmasked(1)[4][4] == before + 60;
    }
    }
    return false;
}

void TestPlacementWindow::commandsAskOnlyForOtherNodes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<Placed>("what");
    QTest::addColumn<Move>("move");
    QTest::addColumn<bool>("yes");

    const struct {
        Move move;
        const char* name;
    } moves[] = {{Same, "same nodes"},
                 {ShiftHalfTenth, "shifted 0.05 step"},
                 {ShiftOneStep, "shifted one step"},
                 {OtherStep, "other step"},
                 {TurnedByAHalf, "turned by a half"}};
    for (int c = Forward; c <= BrushRefill; ++c) {
        const Command command = Command(c);
        for (Placed what : {Placed::ObservedField, Placed::Horizons}) {
            if (what == Placed::ObservedField ? !reads_observed(command) : !reads_horizons(command))
                continue;
            const char* map = what == Placed::ObservedField ? "field" : "horizons";
            for (const auto& m : moves) {
                if (!asks(m.move)) {
                    QTest::addRow("%s, %s %s", command_name(command), map, m.name) << command << what << m.move << true;
                    continue;
                }
                for (bool yes : {true, false})
                    QTest::addRow("%s, %s %s, %s", command_name(command), map, m.name, yes ? "yes" : "no")
                        << command << what << m.move << yes;
            }
        }
    }
}

void TestPlacementWindow::commandsAskOnlyForOtherNodes()
{
    QFETCH(Command, command);
    QFETCH(Placed, what);
    QFETCH(Move, move);
    QFETCH(bool, yes);
    QVERIFY(dir.isValid());

    const Model m = give_model();
    if (what == Placed::ObservedField)
        w->observed_field.set_geometry(moved(w->observed_field.geometry(), move));
    else
        w->horizons.set_geometry(moved(w->horizons.geometry(), move));
    fake->answers << (yes ? QMessageBox::Yes : QMessageBox::No);
    if (command == Forward)
        w->Vz_calculated.clear();
    if (command == VelocityFormulas) {
        w->Vp_grid = vector3D(w->den_grid.size(), vector2D(w->y_calc.size(), std::vector<data_type>(w->x_calc.size(), 3000.f)));
        w->x_vp = w->x_calc, w->y_vp = w->y_calc, w->z_vp = w->z_calc;
    }
    const Project before(*w);

    const bool ran = run(command);

    const int asked = asks(move) ? 1 : 0;
    QCOMPARE(fake->questions.size(), asked);
    // A forward needs no observed field: its No goes on without comparing.
    const bool goes_on = command == Forward;
    if (asked) {
        const QString text = fake->questions.front().text;
        QVERIFY2(text.startsWith(what == Placed::ObservedField ? "The observed field lies at x " : "The horizons lie at x "),
                 qPrintable(text));
        // The model's extent, as its nodes give it, how far the map lies
        // from its nodes, and what the answers do.
        const QString dash(QChar(0x2013));
        QVERIFY2(text.contains("the model at x 10000" + dash + "11500, y 20000" + dash + "21100. "),
                 qPrintable(text));
        const char* offsets = move == ShiftOneStep ? "nodes by x +100 m (+1 step), y 0 m. "
                              : move == OtherStep  ? "nodes by x 0 m, step 110 m instead of 100 m, y 0 m. "
                                                   : "nodes by x +1500 m (+15 steps), step -100 m instead of 100 m, "
                                                     "y +1100 m (+11 steps), step -100 m instead of 100 m. ";
        QVERIFY2(text.contains(offsets), qPrintable(text));
        QVERIFY2(text.contains(" as if their nodes were the same. "), qPrintable(text));
        QVERIFY2(text.contains(goes_on ? " No calculates the model's field without the comparison: the misfit and "
                                         "the residual stay empty. "
                                       : " No stops the command and changes nothing. "),
                 qPrintable(text));
        QVERIFY2(text.endsWith(" Compare them anyway?"), qPrintable(text));
        QCOMPARE(fake->questions.front().defaultButton, QMessageBox::No);
    }
    if (asked && !yes && goes_on) {
        // The field of the model, without misfit or residual, and a note
        // saying why.
        QVERIFY(ran);
        QVERIFY(fake->errors().isEmpty());
        QVERIFY(w->misfit_label->text().isEmpty());
        QCOMPARE(w->calc_rms(), 0.0);
        QVERIFY2(w->progress_label->text().endsWith(
                     "The model's field was calculated without comparing it with the observed field, which lies "
                     "on other nodes: no misfit or residual."),
                 qPrintable(w->progress_label->text()));
        QVERIFY(w->den_grid == before.den);
        QVERIFY(w->observed_field.unmasked_values() == before.observed);
        // Not agreed: the next forward asks again.
        fake->clear();
        fake->answers << QMessageBox::No;
        w->on_forward_grid_triggered();
        QCOMPARE(fake->questions.size(), 1);
        return;
    }
    if (asked && !yes) {
        QVERIFY(!ran);
        QVERIFY(Project(*w) == before);
        QVERIFY(fake->errors().isEmpty());
        return;
    }
    QVERIFY2(ran, qPrintable(fake->errors().join("; ")));
    // Agreed once, the same pair is not asked about again.
    fake->clear();
    QVERIFY(w->confirmPlacement(what));
    QVERIFY(fake->questions.isEmpty());
    Q_UNUSED(m);
}

void TestPlacementWindow::questionInRussian()
{
    give_model();
    w->language = Language::Russian;
    w->horizons.set_geometry(moved(w->horizons.geometry(), ShiftOneStep));
    QVERIFY(!w->confirmPlacement(Placed::Horizons));
    QCOMPARE(fake->questions.size(), 1);
    QCOMPARE(fake->questions.front().title, QStringLiteral("Tolmera3D"));
    QCOMPARE(fake->questions.front().text,
             QString::fromUtf8("Горизонты занимают x 10100–11600, y 20000–21100; модель — x 10000–11500, "
                               "y 20000–21100. Горизонты смещены от узлов модели по x на +100 м (в шагах: +1), по "
                               "y на 0 м. «Да» — совместить горизонты с моделью так, как если бы их узлы совпадали. "
                               "«Нет» — отменить команду, ничего не изменив. Всё равно сравнить их?"));
}

void TestPlacementWindow::misfitOnlyForAgreedNodes()
{
    give_model();
    w->Vz_calculated = w->observed_field.unmasked_values();
    grid_add_scalar(w->Vz_calculated, 0.25);
    for (auto& row : w->Vz_calculated)
        row.front() += 1;
    const double misfit = windowtest::misfit(*w);
    QVERIFY(misfit > 0);
    QVERIFY(w->misfit_label);
    QCOMPARE(w->calc_rms(), misfit);
    QVERIFY(!w->misfit_label->text().isEmpty());

    // A field of the same sizes one step away is no measure of the fit.
    w->observed_field.set_geometry(moved(w->observed_field.geometry(), ShiftOneStep));
    QCOMPARE(w->calc_rms(), 0.0);
    QVERIFY(w->misfit_label->text().isEmpty());
    QVERIFY(fake->questions.isEmpty());

    fake->answers << QMessageBox::Yes;
    QVERIFY(w->confirmPlacement(Placed::ObservedField));
    QCOMPARE(w->calc_rms(), misfit);
    QVERIFY(!w->misfit_label->text().isEmpty());
}

void TestPlacementWindow::shownMapFallsBackWhenTheNodesMove()
{
    give_model();
    QAction residual(maps::residual_item_text(Language::English));
    w->change_visible_data(&residual);
    QCOMPARE(w->visible_data, std::make_pair(int(maps::FieldKind), int(maps::ResidualField)));
    QVERIFY(fake->questions.isEmpty());

    // The field moved under the shown residual: the map shows the calculated
    // field again, without a question from the redraw.
    w->observed_field.set_geometry(moved(w->observed_field.geometry(), OtherStep));
    w->plotCalculated();
    QCOMPARE(w->visible_data, std::make_pair(int(maps::FieldKind), int(maps::CalculatedField)));
    QVERIFY(fake->questions.isEmpty());
}

void TestPlacementWindow::anotherFieldIsAskedAboutAgain()
{
    give_model();
    w->observed_field.set_geometry(moved(w->observed_field.geometry(), ShiftOneStep));
    fake->answers << QMessageBox::Yes;
    QVERIFY(w->confirmPlacement(Placed::ObservedField));
    // Another placement of the model, or a new project, is another pair.
    w->x_calc = nodes(16, 10050, 100);
    QVERIFY(!w->confirmPlacement(Placed::ObservedField));
    QCOMPARE(fake->questions.size(), 2);
    w->x_calc = nodes(16, 10000, 100);
    QVERIFY(w->confirmPlacement(Placed::ObservedField));
    QCOMPARE(fake->questions.size(), 2);
    w->clear_all();
    give_model();
    w->observed_field.set_geometry(moved(w->observed_field.geometry(), ShiftOneStep));
    QVERIFY(!w->confirmPlacement(Placed::ObservedField));
    QCOMPARE(fake->questions.size(), 3);
}

void TestPlacementWindow::openingAFieldOffTheNodesSaysSo_data()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<QString>("note");  // the end of the status line; empty: no note
    QTest::newRow("half a step off")
        << ShiftHalfTenth << QString();
    QTest::newRow("one step off")
        << ShiftOneStep
        << QString("The observed field lies off the model's nodes: x +100 m (+1 step), y 0 m; the commands that "
                   "compare them will ask first.");
    QTest::newRow("another step")
        << OtherStep
        << QString("The observed field lies off the model's nodes: x 0 m, step 110 m instead of 100 m, y 0 m; the "
                   "commands that compare them will ask first.");
}

// File > Open > observed field with a field of the model's sizes that lies
// elsewhere: the status line says so as the field opens, without a
// question; the runs ask later.
void TestPlacementWindow::openingAFieldOffTheNodesSaysSo()
{
    QFETCH(Move, move);
    QFETCH(QString, note);
    QVERIFY(dir.isValid());
    give_model();
    const std::vector<double> params = moved(w->observed_field.geometry(), move);
    const QString path = dir.filePath("field.grd");
    QVERIFY(write_surfer6_text_grid(path, w->observed_field.unmasked_values(), params, kNoBlankNodes));
    w->progress_label->setText("(Nx, Ny, Nz) = (16, 12, 12)");
    fake->openNames << path;
    w->on_open_observed_field_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(fake->questions.isEmpty());
    const QString line = w->progress_label->text();
    if (note.isEmpty())
        QCOMPARE(line, QString("(Nx, Ny, Nz) = (16, 12, 12)"));
    else
        QCOMPARE(line, "(Nx, Ny, Nz) = (16, 12, 12). " + note);
}

// Per-layer formulas on a Vp cube with nodes of its own: the horizons are
// set against the cube's nodes, not the density grid's.
void TestPlacementWindow::velocityCubeElsewhereIsComparedWithTheHorizons()
{
    QVERIFY(dir.isValid());
    give_model();
    w->Vp_grid = vector3D(w->den_grid.size(), vector2D(w->y_calc.size(), std::vector<data_type>(w->x_calc.size(), 3000.f)));
    w->x_vp = w->x_calc, w->y_vp = w->y_calc, w->z_vp = w->z_calc;
    for (double& x : w->x_vp)
        x += 100;  // one step east of the grid and the horizons
    std::vector<int> types{1, 1, 1};
    std::vector<QString> a{"1.7", "2.3", "2.6"}, b(3), cc(3);

    const vector3D den = w->den_grid;
    fake->answers << QMessageBox::No;
    w->recalc3DgridFormulas(types, a, b, cc);
    QCOMPARE(fake->questions.size(), 1);
    QVERIFY2(fake->questions.front().text.contains("nodes by x -100 m (-1 step)"),
             qPrintable(fake->questions.front().text));
    QVERIFY(w->den_grid == den);

    fake->clear();
    fake->answers << QMessageBox::Yes;
    w->recalc3DgridFormulas(types, a, b, cc);
    QCOMPARE(fake->questions.size(), 1);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("; ")));
    QVERIFY(!(w->den_grid == den));

    // On the cube's own nodes the horizons are not asked about.
    fake->clear();
    w->x_vp = w->x_calc;
    w->recalc3DgridFormulas(types, a, b, cc);
    QVERIFY(fake->questions.isEmpty());
}

QTEST_MAIN(TestPlacementWindow)
#include "tst_placement_window.moc"
