// A horizon's blank nodes on the main window: every command that needs a
// horizon's depth at every node asks first, naming the horizon and saying
// what depth 0 does there (No changes nothing); the commands that can leave
// the blank nodes out do so without asking (the layer-map exports write the
// Surfer blank, a section export breaks its polyline, the 3D view and the
// horizon save); a depth the brush computes at a blank node is no longer
// blank, through a save and a reopen.
#include <QtTest>

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "common/grid_geometry.h"
#include "fake_interaction.h"
#include "formats/surfer_grid.h"
#include "test_nodes.h"
#include "views/horizontalslicedialog.h"
#include "views/maps_core.h"
#include "views/section_core.h"

namespace {

constexpr int kNx = 8, kNy = 6, kNz = 10;
constexpr double kStep = 100;

// The blank nodes of horizon 1: four nodes of the first row.
bool is_blank(int row, int column) { return row == 0 && column >= 2 && column < 6; }

node_mask blank_mask()
{
    node_mask m(kNy, std::vector<unsigned char>(kNx, 0));
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i)
            m[j][i] = is_blank(j, i) ? 1 : 0;
    return m;
}

// A two-layer model: density 2.0 above 450 m and 2.5 below, the horizon at
// 450 m read from "h.grd" with four blank nodes held as 0, on the grid's
// nodes.
void give_model(MainWindow& w)
{
    w.x_calc = nodes(kNx, 0, kStep);
    w.y_calc = nodes(kNy, 0, kStep);
    w.z_calc = nodes(kNz, 0, kStep);
    w.calc_height = -20;
    w.save_log = false;
    w.minZ = 0;
    w.maxZ = 900;
    w.dz = kStep;
    w.den_grid.assign(kNz, vector2D(kNy, std::vector<float>(kNx, 2.0f)));
    for (int k = 5; k < kNz; ++k)
        for (auto& row : w.den_grid[k])
            std::fill(row.begin(), row.end(), 2.5f);
    field2D horizon(kNy, std::vector<double>(kNx, 450.0));
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i)
            if (is_blank(j, i))
                horizon[j][i] = 0;
    std::vector<double> params = geometry_of_nodes(w.x_calc, w.y_calc);
    w.addHorizon(BlankedMap(horizon, params, blank_mask()), QStringLiteral("h.grd"));
    w.densities = {2.0, 2.5};
}

// What a command must leave as it was after a No.
struct Project
{
    vector3D grid;
    HorizonStack horizons;
    std::vector<double> densities;
    vector3D regularizer;
    std::vector<field2D> lateral;
    explicit Project(const MainWindow& w)
        : grid(w.den_grid), horizons(w.horizons), densities(w.densities),
          regularizer(w.regularizer), lateral(w.lateral_densities)
    {
    }
    bool operator==(const Project& o) const
    {
        return grid == o.grid && horizons == o.horizons && densities == o.densities &&
               regularizer == o.regularizer && lateral == o.lateral;
    }
};

int blank_questions(const FakeInteraction& fake)
{
    int n = 0;
    for (const FakeInteraction::Question& q : fake.questions)
        n += q.text.contains(QStringLiteral("blank nodes")) ? 1 : 0;
    return n;
}

using Command = std::function<void(MainWindow&)>;

// Triggers the window's action of that name.
Command action(const char* name)
{
    return [name](MainWindow& w) {
        QAction* a = w.findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(a, name);
        a->setEnabled(true);
        a->trigger();
    };
}

}  // namespace

Q_DECLARE_METATYPE(Command)

class TestHorizonBlanksWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        fake.reset(new FakeInteraction);
        w.reset(new MainWindow);
        w->language = Language::English;
        give_model(*w);
    }
    void cleanup()
    {
        w.reset();
        fake.reset();
    }

    void questionNamesTheHorizonAndWhatDepthZeroDoes_data();
    void questionNamesTheHorizonAndWhatDepthZeroDoes();
    void everyCommandReadingTheHorizonsAsksOrLeavesBlanksOut_data();
    void everyCommandReadingTheHorizonsAsksOrLeavesBlanksOut();
    void layerMapExportsWriteTheBlank_data();
    void layerMapExportsWriteTheBlank();
    void sectionExportBreaksAtBlankNodes();
    void brushDepthsAreDataThroughSaveAndReopen();
    void regriddedBlankNodesHoldDepthZero();

private:
    std::unique_ptr<FakeInteraction> fake;
    std::unique_ptr<MainWindow> w;
};

void TestHorizonBlanksWindow::questionNamesTheHorizonAndWhatDepthZeroDoes_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("text");
    QTest::newRow("English, file")
        << Language::English << QString()
        << QStringLiteral("Horizon 1 (file \"h.grd\") holds 4 blank nodes. Its depth there is taken as 0: the layers "
                          "above it vanish at those nodes and the layer below it reaches up to depth 0 as a "
                          "column.\nGo on?");
    QTest::newRow("English, file and layer")
        << Language::English << QStringLiteral("Sand")
        << QStringLiteral("Horizon 1 (file \"h.grd\", layer \"Sand\") holds 4 blank nodes. Its depth there is taken "
                          "as 0: the layers above it vanish at those nodes and the layer below it reaches up to "
                          "depth 0 as a column.\nGo on?");
    QTest::newRow("Russian, file")
        << Language::Russian << QString()
        << QStringLiteral("Горизонт 1 (файл «h.grd») содержит пустых узлов (бланков): 4. Его глубина в них "
                          "принимается за 0: слои над ним там исчезают, а слой под ним поднимается столбом до "
                          "глубины 0.\nПродолжить?");
}

void TestHorizonBlanksWindow::questionNamesTheHorizonAndWhatDepthZeroDoes()
{
    QFETCH(Language, language);
    QFETCH(QString, layer);
    QFETCH(QString, text);
    w->language = language;
    w->layers_names[1] = layer;
    fake->answers << QMessageBox::No;
    QVERIFY(!w->confirmHorizonDepths());
    QCOMPARE(fake->questions.size(), 1);
    QCOMPARE(fake->questions[0].text, text);
    QCOMPARE(fake->questions[0].defaultButton, QMessageBox::No);
    // Yes is kept while the blanks stay as they are.
    fake->answers << QMessageBox::Yes;
    QVERIFY(w->confirmHorizonDepths());
    QVERIFY(w->confirmHorizonDepths());
    QCOMPARE(fake->questions.size(), 2);
}

// Every command of the window that reads a horizon's depth: the actions of
// the menus, and for those that open their own dialog first, the window's
// method the dialog calls. `asks`: it needs the depth at every node and asks
// first; otherwise it leaves the blank nodes out without a question.
void TestHorizonBlanksWindow::everyCommandReadingTheHorizonsAsksOrLeavesBlanksOut_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("asks");
    QTest::newRow("density_stats") << action("density_stats") << true;
    QTest::newRow("export_layers_mean_dens") << action("export_layers_mean_dens") << true;
    QTest::newRow("import_layers_mean_dens") << action("import_layers_mean_dens") << true;
    QTest::newRow("horizons_table") << action("horizons_table") << true;
    QTest::newRow("horizonsBasedRegularizer") << action("horizonsBasedRegularizer") << true;
    QTest::newRow("centralRegularizer") << action("centralRegularizer") << true;
    QTest::newRow("centralRegularizerOnHeights") << action("centralRegularizerOnHeights") << true;
    QTest::newRow("Zparams: grid from layers") << Command([](MainWindow& m) { m.setZparams(0, 800, 100); }) << true;
    QTest::newRow("vel_dens: per-layer formulas") << Command([](MainWindow& m) {
        // Velocities on the density grid's nodes.
        m.Vp_grid = m.den_grid;
        m.x_vp = m.x_calc;
        m.y_vp = m.y_calc;
        m.z_vp = m.z_calc;
        std::vector<int> types{1, 1};
        std::vector<QString> a{"2", "2.5"}, b{"", ""}, c{"", ""};
        m.recalc3DgridFormulas(types, a, b, c);
    }) << true;
    QTest::newRow("ML_density_conversion: layer index")
        << Command([](MainWindow& m) { m.saveMLdata(false, false, false, true); }) << true;
    QTest::newRow("smooth3Dgrid: within a layer")
        << Command([](MainWindow& m) { m.smoothDensityInLayer({0, 150, 150, 100, 1, 1}); }) << true;
    QTest::newRow("layers table: fill a layer") << Command([](MainWindow& m) { m.recalcLayerDensity_const(1, 3.0); })
                                                << true;
    QTest::newRow("layers table: load a layer's map") << Command([](MainWindow& m) { m.loadLayerDensity(1); })
                                                      << true;
    QTest::newRow("layers table: densities") << Command([](MainWindow& m) { m.setHorizonsDensities({2.2, 2.7}); })
                                             << true;
    QTest::newRow("edit_horizons: brush") << Command([](MainWindow& m) {
        m.horizon_edit_params = {150, 150, 0.5, 10};
        m.selected_horizon = 1;
        m.selected_row = 0;
        m.selected_column = 3;
        m.clicked_x = 300;
        m.clicked_y = 0;
        m.editHorizonGauss(+1);
    }) << true;
    for (int kind : {int(maps::LayerTopDensity), int(maps::LayerCentralDensity), int(maps::TopDepth),
                     int(maps::Thickness), int(maps::LayerMeanDensity)})
        QTest::newRow(qPrintable(QStringLiteral("calculated map: layer map kind %1").arg(kind)))
            << Command([kind](MainWindow& m) {
                   m.visible_data = {kind, 1};
                   m.plotCalculated();
               })
            << false;
    QTest::newRow("view_horizons") << action("view_horizons") << false;
    QTest::newRow("view_cube_horizons") << action("view_cube_horizons") << false;
    QTest::newRow("save_horizons") << action("save_horizons") << false;
}

void TestHorizonBlanksWindow::everyCommandReadingTheHorizonsAsksOrLeavesBlanksOut()
{
    QFETCH(Command, command);
    QFETCH(bool, asks);
    const Project before(*w);
    fake->answers << QMessageBox::No;
    command(*w);
    if (asks) {
        QCOMPARE(blank_questions(*fake), 1);
        QVERIFY(Project(*w) == before);
    } else {
        QCOMPARE(blank_questions(*fake), 0);
    }
}

void TestHorizonBlanksWindow::layerMapExportsWriteTheBlank_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("layer");
    QTest::newRow("density at the top of layer 1") << int(maps::LayerTopDensity) << 1;
    QTest::newRow("density at mid-depth of layer 0") << int(maps::LayerCentralDensity) << 0;
    QTest::newRow("density at mid-depth of layer 1 (last)") << int(maps::LayerCentralDensity) << 1;
    QTest::newRow("vertical mean of layer 0") << int(maps::LayerMeanDensity) << 0;
    QTest::newRow("vertical mean of layer 1 (last)") << int(maps::LayerMeanDensity) << 1;
}

void TestHorizonBlanksWindow::layerMapExportsWriteTheBlank()
{
    QFETCH(int, kind);
    QFETCH(int, layer);
    QTemporaryDir dir;
    const QString path = dir.filePath("layer.grd");
    fake->saveNames << path;
    switch (kind) {
    case maps::LayerTopDensity:
        w->extract_horizons_lateral_densities();
        w->export_layers_densities(layer);
        break;
    case maps::LayerCentralDensity:
        w->export_layers_densities_central(layer);
        break;
    default:
        w->export_layers_densities_vert_mean(layer);
        break;
    }
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(blank_questions(*fake), 0);

    field2D back;
    std::vector<double> params;
    long long blanks = 0;
    node_mask mask;
    QVERIFY(read_surfer_grid(path, back, params, CodecProgress(), &blanks, &mask).ok());
    QCOMPARE(blanks, 4LL);
    QCOMPARE(mask, blank_mask());
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i)
            if (!is_blank(j, i))
                QVERIFY2(back[j][i] >= 2.0 && back[j][i] <= 2.5, qPrintable(QString::number(back[j][i])));

    // GDAL reads the blank as no data: 44 of the 48 nodes hold values.
    const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
    if (gdalinfo.isEmpty())
        QSKIP("gdalinfo is not installed");
    QProcess p;
    p.start(gdalinfo, {QStringLiteral("-stats"), path});
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("NoData Value=")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("STATISTICS_VALID_PERCENT=91.67")), qPrintable(out));
    QFile::remove(path + QStringLiteral(".aux.xml"));
}

void TestHorizonBlanksWindow::sectionExportBreaksAtBlankNodes()
{
    // A profile along the first row, through the four blank nodes.
    const section::Nodes line = section::line_nodes(0, 0, 700, 0, 50);
    const field2D depths =
        section::sample_horizons(w->horizons, line);
    QCOMPARE(depths.size(), std::size_t(1));
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double d = depths[0][i];
        // No depth made of a blank's 0: 450 m or no sample.
        QVERIFY2(std::isnan(d) || std::fabs(d - 450) < 1e-9, qPrintable(QString::number(d)));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("h1.bln");
    HorizontalSliceDialog dialog;
    std::vector<double> x = line.distance;
    std::vector<double> values = depths[0];
    QVERIFY(dialog.writeSectionBln(path, x, values, -1));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    QVERIFY2(!text.contains(QStringLiteral("nan"), Qt::CaseInsensitive), qPrintable(text));
    // Two polylines, one each side of the gap, every point at -450.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int headers = 0, points = 0;
    for (const QString& l : lines) {
        if (l.endsWith(QStringLiteral(",1"))) {
            ++headers;
            continue;
        }
        ++points;
        const double depth = l.section(QLatin1Char(','), 1).trimmed().toDouble();
        QVERIFY2(std::fabs(depth + 450) < 1e-9, qPrintable(l));
    }
    QCOMPARE(headers, 2);
    QVERIFY(points > 2);

    // The observed field's profile: a gap (NaN) breaks it as well; a profile
    // without data writes no file.
    std::vector<double> xs{0, 1, 2, 3, 4}, vs{1, std::nan(""), std::nan(""), 2, 3};
    const std::vector<std::vector<double>> parts = section::profile_polylines(xs, vs, 1);
    QCOMPARE(parts, (std::vector<std::vector<double>>{{0, 1}, {3, 2, 4, 3}}));
    std::vector<double> none{std::nan(""), std::nan("")}, two{0, 1};
    QVERIFY(!dialog.writeSectionBln(dir.filePath("none.bln"), two, none, 1));
}

void TestHorizonBlanksWindow::brushDepthsAreDataThroughSaveAndReopen()
{
    w->horizon_edit_params = {150, 150, 0.5, 10};
    w->selected_horizon = 1;
    w->selected_row = 0;
    w->selected_column = 3;
    w->clicked_x = 300;
    w->clicked_y = 0;
    fake->answers << QMessageBox::Yes;
    w->editHorizonGauss(+1);
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(blank_questions(*fake), 1);
    // The brush moved blank nodes off the 0 they were held as: they hold data
    // now, the others stay blank.
    const field2D brushed = w->horizons.unmasked(1);
    node_mask expected = blank_mask();
    int moved = 0;
    for (int i = 0; i < kNx; ++i)
        if (is_blank(0, i) && brushed[0][i] != 0) {
            expected[0][i] = 0;
            ++moved;
        }
    QVERIFY(moved > 0 && moved < 4);
    QCOMPARE(w->horizons.blanks(1), expected);
    QCOMPARE(w->horizons.blank_count(1), 4LL - moved);
    // A second step is not asked again: the Yes holds for the blanks left.
    w->editHorizonGauss(+1);
    QCOMPARE(blank_questions(*fake), 1);
    const field2D after_second = w->horizons.unmasked(1);
    const node_mask mask_after = w->horizons.blanks(1);

    QTemporaryDir dir;
    const QString project = dir.filePath("brushed.3Dproj");
    fake->saveNames << project;
    w->on_save_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    cleanup();
    init();
    fake->openNames << project;
    w->on_open_project_triggered();
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->horizons.unmasked(1), after_second);
    QCOMPARE(w->horizons.blanks(1), mask_after);
}

// The layer rules read a blank node as the depth 0 it is held as, which the
// question names: a regrid that mixes a blank's 0 into a new node marks it
// blank and holds 0 there too, not a depth between 0 and its neighbours'.
void TestHorizonBlanksWindow::regriddedBlankNodesHoldDepthZero()
{
    // Twice as many nodes along each axis over the same extent.
    w->regridHorizons({double(2 * kNx - 1), double(2 * kNy - 1), 0, kStep * (kNx - 1), 0, kStep * (kNy - 1)});
    QVERIFY2(fake->errors().isEmpty(), qPrintable(fake->errors().join("\n")));
    QCOMPARE(w->horizons.unmasked(1).size(), std::size_t(2 * kNy - 1));
    const node_mask& mask = w->horizons.blanks(1);
    QCOMPARE(mask.size(), w->horizons.unmasked(1).size());
    long long marked = 0;
    for (std::size_t j = 0; j < mask.size(); ++j)
        for (std::size_t i = 0; i < mask[j].size(); ++i) {
            const double d = w->horizons.unmasked(1)[j][i];
            if (mask[j][i]) {
                ++marked;
                QCOMPARE(d, 0.0);
            } else {
                QCOMPARE(d, 450.0);
            }
        }
    QVERIFY(marked >= 7);
    QCOMPARE(w->horizons.blank_count(1), marked);
}

QTEST_MAIN(TestHorizonBlanksWindow)
#include "tst_horizon_blanks_window.moc"
