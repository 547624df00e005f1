// Field and horizon open and save commands of the main window, offscreen,
// with scripted file dialogs and message boxes; saved grids are read back by
// our reader and by GDAL.
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "fake_interaction.h"
#include "format_test_support.h"
#include "formats/surfer_grid.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include <cmath>

using namespace fmt_test;

namespace {

const QString kBinaryFilter = QStringLiteral("Surfer 7 Binary Grid (*.grd)");
const QString kTextFilter = QStringLiteral(" Surfer 6 Text Grid (*.grd)");

// Looks the program up on the PATH and gives an empty string when it is absent, which is how
// gdalReadsSavedFields decides to skip.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Builds ny rows of nx columns, with f given the row index j first and the column index i second.
// For example, filled(5, 3, ...) has 3 rows of 5 values.
field2D filled(int nx, int ny, double (*f)(int j, int i))
{
    field2D g(static_cast<std::size_t>(ny), std::vector<double>(static_cast<std::size_t>(nx)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            g[std::size_t(j)][std::size_t(i)] = f(j, i);
    return g;
}

// Averages every node of every row. The grids passed here always hold nodes, so the count is never
// zero.
double mean(const field2D& g)
{
    double s = 0;
    std::size_t n = 0;
    for (const auto& r : g)
        for (double v : r)
            s += v, ++n;
    return s / n;
}

// Gives the largest absolute nodewise difference, walking the shape of a. The caller must pass b
// with at least as many rows and columns. Equal grids give 0.
double maxDifference(const field2D& a, const field2D& b)
{
    double d = 0;
    for (std::size_t j = 0; j < a.size(); ++j)
        for (std::size_t i = 0; i < a[j].size(); ++i)
            d = std::max(d, std::fabs(a[j][i] - b[j][i]));
    return d;
}

// A model whose density grid has 6 x 4 nodes at x 1000..1250, y 2000..2150,
// with calculated and observed fields on those nodes.
void giveFields(MainWindow& w)
{
    // Three density layers of 4 rows by 6 columns, matching the 6 x values and 4 y values below at
    // a 50 spacing.
    w.den_grid.assign(3, vector2D(4, std::vector<data_type>(6, 2.67f)));
    w.x_calc = {1000, 1050, 1100, 1150, 1200, 1250};
    w.y_calc = {2000, 2050, 2100, 2150};
    w.z_calc = {0, 100, 200};
    w.Vz_calculated = make_field(6, 4, -3.5);
    // The calculated field's own record, in the order nx, ny, xmin, xmax, ymin, ymax.
    // calculatedFieldWithoutNodes relies on it once the density grid is cleared.
    w.calculated_params = {6, 4, 1000, 1250, 2000, 2150};
    w.observed_field.set_values(make_field(6, 4, 12.5));
    // Scales and shifts every observed node (v * 0.5 + 3), so the observed field differs from the
    // calculated one. This makes residuals and mean shifts nonzero.
    w.observed_field.edit_values([](field2D& field) {
        for (auto& row : field)
            for (double& v : row)
                v = v * 0.5 + 3;
    });
    // Six entries as in calculated_params, plus two trailing entries. In openObservedField those
    // two hold the field's minimum and maximum; here they are left at zero.
    w.observed_field.set_geometry({6, 4, 1000, 1250, 2000, 2150, 0, 0});
}

// What GDAL reads from a grid file: driver, size, node positions and values
// (as [row from the smallest y][column]).
struct GdalView {
    // GDAL's short driver name, compared with GS7BG or GSAG.
    QString driver;
    int nx = 0, ny = 0;
    // The geotransform gives cell corners, and gdalRead moves these half a cell to the node
    // centres. dy is negative for a grid stored from the top row down.
    double x0 = 0, dx = 0, ytop = 0, dy = 0;  // pixel centres
    // Stored bottom-up, so row 0 is the smallest y, the same order the program's own grids use.
    field2D values;
};

// Reads the file through the GDAL command-line tools rather than this program's reader. Returns
// false if either tool fails or the raw dump has the wrong size, with the tools' output in log.
bool gdalRead(const QString& path, GdalView& view, QString* log)
{
    QString json;
    if (!run(tool("gdalinfo"), {"-json", path}, &json, log))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    view.driver = o["driverShortName"].toString();
    view.nx = o["size"].toArray()[0].toInt();
    view.ny = o["size"].toArray()[1].toInt();
    // geoTransform[0] and [3] are the x and y of the top-left cell corner; [1] and [5] are the
    // cell width and height.
    const QJsonArray gt = o["geoTransform"].toArray();
    view.dx = gt[1].toDouble();
    view.dy = gt[5].toDouble();
    // Half a cell inward gives the first node. For example, a corner at x 975 with dx 50 gives x0
    // = 1000; a top edge at 2175 with dy -50 gives ytop = 2150.
    view.x0 = gt[0].toDouble() + 0.5 * view.dx;
    view.ytop = gt[3].toDouble() + 0.5 * view.dy;
    const QString raw = path + ".raw";
    // Dumps the values as raw 8-byte doubles in ENVI format, which writes the pixels row by row
    // with no header inside the data file.
    if (!run(tool("gdal_translate"), {"-q", "-of", "ENVI", "-ot", "Float64", path, raw}, nullptr, log))
        return false;
    const QByteArray bytes = read_file(raw);
    // Exactly nx * ny doubles are expected. For the 6 x 4 fields that is 192 bytes, and anything
    // else is treated as a failed read.
    if (bytes.size() != view.nx * view.ny * 8)
        return false;
    view.values.assign(std::size_t(view.ny), std::vector<double>(std::size_t(view.nx)));
    for (int l = 0; l < view.ny; ++l)
        for (int j = 0; j < view.nx; ++j)
            view.values[std::size_t(view.ny - 1 - l)][std::size_t(j)] = double_at_le(bytes, (l * view.nx + j) * 8);
    return true;
}

// Three flat 2 x 2 horizons at depths 0, 1 and 2 on the unit square.
void giveThreeFlatHorizons(MainWindow& w)
{
    // Horizon 0 at depth 0 plays the model top, as the opened-horizon tests show index 0 to be.
    w.horizons = {field2D(2, std::vector<double>(2, 0.0)), field2D(2, std::vector<double>(2, 1.0)),
                  field2D(2, std::vector<double>(2, 2.0))};
    // Two columns and two rows with x and y from 0 to 1.
    w.horizons.set_geometry({2, 2, 0, 1, 0, 1});
}

}  // namespace

// Qt Test runs every private slot as a test case. Each slot ending in _data supplies the rows its
// namesake is run with.
class TestFieldCommands : public QObject {
    Q_OBJECT

private slots:
    void openHorizonsInAnyOrder();
    void openHorizonsNegatesElevations_data();
    void openHorizonsNegatesElevations();
    void openHorizonsOntoTheDensityGrid();
    void openHorizonsReportsAndGoesOn();
    void openObservedField();
    void openObservedFieldCountsNonFiniteNodes();
    void blankCornerIsToldAtOpenAndAtTheRun_data();
    void blankCornerIsToldAtOpenAndAtTheRun();
    void blankHorizonNodesAreToldAndFollowTheHorizon();
    void failedObservedOpenKeepsTheField();
    void saveFields_data();
    void saveFields();
    void gdalReadsSavedFields_data();
    void gdalReadsSavedFields();
    void saveHorizons();
    void horizonSetsUnderDottedNamesKeptApart();
    void hostileLayerNamesStayInTheFolder();
    void residualNeedsFieldsOfOneSize_data();
    void residualNeedsFieldsOfOneSize();
    void failedSaveIsReported();
    void calculatedFieldWithoutNodes();
    void nothingToSaveEndsSilently();
    void opensRefusedWhileARunIsActive();
};

void TestFieldCommands::openHorizonsInAnyOrder()
{
    QTemporaryDir dir;
    // Five columns and three rows, x 0..400 and y 0..100, shared by all three files.
    const std::vector<double> params{5, 3, 0, 400, 0, 100};
    const QString deep = dir.filePath("deep.grd"), shallow = dir.filePath("shallow.grd"),
                  middle = dir.filePath("middle.grd");
    // One Surfer 6 text file sits between two Surfer 7 binary files, so both readers feed the same
    // open.
    QVERIFY(write_surfer7_grid(deep, filled(5, 3, [](int j, int i) { return 300.0 + 10 * j - i; }), params, kNoBlankNodes));
    QVERIFY(write_surfer6_text_grid(shallow, filled(5, 3, [](int j, int i) { return 100.0 + j + i; }), params, kNoBlankNodes));
    QVERIFY(write_surfer7_grid(middle, filled(5, 3, [](int j, int i) { return 200.0 - j * i; }), params, kNoBlankNodes));

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    w.layer_effects = {field2D(1, std::vector<double>(1, 1.0))};
    // Picked deepest first. By mean, deep is 300 + 10 - 2 = 308, shallow 100 + 1 + 2 = 103, and
    // middle 200 - 1 * 2 = 198, so the window has to sort them into shallow, middle, deep.
    fake.openNameLists << QStringList{deep, shallow, middle};
    w.on_open_horizon_triggered();

    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].kind, QStringLiteral("openMany"));
    QCOMPARE(fake.fileRequests[0].caption, QStringLiteral("Open file"));
    QCOMPARE(fake.fileRequests[0].filter, QStringLiteral("*.grd"));
    // Three files plus the all-zero top added at index 0.
    QCOMPARE(w.horizons.size(), std::size_t(4));
    QCOMPARE(w.horizons.unmasked(0), field2D(3, std::vector<double>(5, 0.0)));  // the model top
    QCOMPARE(w.horizons.unmasked(1), filled(5, 3, [](int j, int i) { return 100.0 + j + i; }));
    QCOMPARE(w.horizons.unmasked(2), filled(5, 3, [](int j, int i) { return 200.0 - j * i; }));
    QCOMPARE(w.horizons.unmasked(3), filled(5, 3, [](int j, int i) { return 300.0 + 10 * j - i; }));
    // The per-layer lists grow to one entry per horizon.
    QCOMPARE(w.densities.size(), std::size_t(4));
    QCOMPARE(w.fixed.size(), std::size_t(4));
    QCOMPARE(w.layers_names.size(), std::size_t(4));
    QCOMPARE(std::vector<double>(w.horizons.geometry().begin(), w.horizons.geometry().begin() + 6), params);
    QVERIFY(w.layer_effects.empty());
    // No vertical parameters before: taken from the horizons.
    QCOMPARE(w.minZ, 0.0);
    // The deepest node of all is deep's row 2, column 0: 300 + 20 - 0 = 320. The depth step is
    // that range cut into 50 parts, 6.4.
    QCOMPARE(w.maxZ, 320.0);
    QCOMPARE(w.dz, 320.0 / 50);
    // Loading horizons also switches their view on.
    QVERIFY(w.ui->view_horizons->isChecked());
}

void TestFieldCommands::openHorizonsNegatesElevations_data()
{
    // Written into one node of an otherwise negative grid, so it decides the grid's largest value.
    QTest::addColumn<double>("top");  // largest value of the grid
    QTest::addColumn<bool>("negated");
    QTest::newRow("all below zero") << -10.0 << true;
    // A largest value of zero still counts as elevations and is negated; only a positive node
    // keeps the signs as read.
    QTest::newRow("largest exactly zero") << 0.0 << true;
    QTest::newRow("one positive value") << 5.0 << false;
}

void TestFieldCommands::openHorizonsNegatesElevations()
{
    QFETCH(double, top);
    QFETCH(bool, negated);
    QTemporaryDir dir;
    // Values run from -100 down to -123, all negative before the data row's value is put in.
    field2D grid = filled(4, 3, [](int j, int i) { return -100.0 - 10 * j - i; });
    // Replaces -112 at row 1, column 2.
    grid[1][2] = top;
    const QString path = dir.filePath("h.grd");
    QVERIFY(write_surfer7_grid(path, grid, {4, 3, 0, 3, 0, 2}, kNoBlankNodes));
    FakeInteraction fake;
    MainWindow w;
    fake.openNameLists << QStringList{path};
    w.on_open_horizon_triggered();
    // The model top plus the one opened horizon.
    QCOMPARE(w.horizons.size(), std::size_t(2));
    field2D expected = grid;
    if (negated)
        for (auto& row : expected)
            for (double& v : row)
                v = -v;
    QCOMPARE(w.horizons.unmasked(1), expected);
}

void TestFieldCommands::openHorizonsOntoTheDensityGrid()
{
    QTemporaryDir dir;
    // Horizons on x 0, 50, ..., 300 and y 0, 50, ..., 200; density nodes
    // x 0, 100, 200, 300 and y 0, 100, 200.
    const std::vector<double> fine{7, 5, 0, 300, 0, 200};
    QStringList names;
    // Opened as h3, h2, h1, deepest first, and sorted back to h1..h3 at indices 1..3.
    for (int h = 3; h >= 1; --h) {
        const QString path = dir.filePath(QString("h%1.grd").arg(h));
        field2D g(5, std::vector<double>(7));
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 7; ++i)
                g[j][i] = 100.0 * h + 10 * j + i;
        QVERIFY(write_surfer7_grid(path, g, fine, kNoBlankNodes));
        names << path;
    }
    FakeInteraction fake;
    MainWindow w;
    // An existing density model whose nodes the horizons must be brought onto.
    w.den_grid.assign(3, vector2D(3, std::vector<data_type>(4, 2.0f)));
    w.x_calc = {0, 100, 200, 300};
    w.y_calc = {0, 100, 200};
    w.z_calc = {0, 200, 400};
    // Vertical parameters set before the open; the test checks that they survive it.
    w.minZ = 0, w.maxZ = 400, w.dz = 200;
    fake.openNameLists << names;
    w.on_open_horizon_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w.horizons.size(), std::size_t(4));
    // The horizons take the density grid's node count and extent, not the files'.
    QCOMPARE(w.horizons.geometry(), (std::vector<double>{4, 3, 0, 300, 0, 200}));
    for (int h = 1; h <= 3; ++h)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                QCOMPARE(w.horizons.unmasked(h)[j][i], 100.0 * h + 10 * (2 * j) + 2 * i);
    // Vertical parameters already set stay.
    QCOMPARE(w.maxZ, 400.0);
    QCOMPARE(w.dz, 200.0);
}

void TestFieldCommands::openHorizonsReportsAndGoesOn()
{
    QTemporaryDir dir;
    const QString good1 = dir.filePath("good1.grd"), good2 = dir.filePath("good2.grd"), junk = dir.filePath("junk.grd"),
                  other = dir.filePath("other.grd");
    QVERIFY(write_surfer7_grid(good1, field2D(3, std::vector<double>(4, 100.0)), {4, 3, 0, 3, 0, 2}, kNoBlankNodes));
    QVERIFY(write_surfer7_grid(good2, field2D(3, std::vector<double>(4, 200.0)), {4, 3, 0, 3, 0, 2}, kNoBlankNodes));
    // The same y extent but five columns, so it is refused for its size, not for its content.
    QVERIFY(write_surfer7_grid(other, field2D(3, std::vector<double>(5, 150.0)), {5, 3, 0, 4, 0, 2}, kNoBlankNodes));
    // Has a valid text header but unreadable values.
    QVERIFY(write_file(junk, "DSAA\n4 3\nnot numbers\n"));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    // The two bad files sit between the good ones to show that reading goes on after each error.
    fake.openNameLists << QStringList{good1, junk, other, good2};
    w.on_open_horizon_triggered();
    // One error per bad file, in the order picked: first the unreadable one, naming it, then the
    // size mismatch.
    QCOMPARE(fake.errors().size(), 2);
    QVERIFY2(fake.errors()[0].contains("junk.grd"), qPrintable(fake.errors()[0]));
    QCOMPARE(fake.errors()[1], QStringLiteral("All horizons must have the same size"));
    // The top, good1 and good2. good2 (all 200) is the deeper one and lands at index 2.
    QCOMPARE(w.horizons.size(), std::size_t(3));
    QCOMPARE(w.horizons.unmasked(2)[0][0], 200.0);
}

void TestFieldCommands::openObservedField()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("obs.grd");
    const field2D field = make_field(6, 4, -20);
    QVERIFY(write_surfer7_grid(path, field, {6, 4, 1000, 1250, 2000, 2150}, kNoBlankNodes));
    FakeInteraction fake;
    MainWindow w;
    // A nonzero factor and a calculated field beforehand; opening an observed field resets the
    // factor to 0.
    w.alpha_factor = 2;
    w.Vz_calculated = make_field(6, 4);
    fake.openNames << path;
    w.on_open_observed_field_triggered();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(fake.fileRequests[0].caption, QStringLiteral("Open file"));
    QCOMPARE(fake.fileRequests[0].filter, QStringLiteral("*.grd"));
    QCOMPARE(w.observed_field.unmasked_values(), field);
    QCOMPARE(w.observed_field.geometry().size(), std::size_t(8));
    QCOMPARE(std::vector<double>(w.observed_field.geometry().begin(), w.observed_field.geometry().begin() + 6),
             (std::vector<double>{6, 4, 1000, 1250, 2000, 2150}));
    QCOMPARE(w.observed_field.geometry()[6], grid_min(field));
    QCOMPARE(w.observed_field.geometry()[7], grid_max(field));
    QCOMPARE(w.alpha_factor, 0.0);
    QCOMPARE(w.ui->observed_axes->plottableCount(), 1);  // the map is drawn
    // The cursor ends as an arrow after the open.
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
}

// A NaN node is a blank (no data), as GMT writes blanks; an infinite node
// is refused, naming it, and the field stays as it was.
void TestFieldCommands::openObservedFieldCountsNonFiniteNodes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("obs.grd");
    field2D field = make_field(6, 4, -20);
    // Written as a NaN value, not through the blank marker, since kNoBlankNodes is passed.
    field[1][2] = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(write_surfer7_grid(path, field, {6, 4, 1000, 1250, 2000, 2150}, kNoBlankNodes));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    fake.openNames << path;
    w.on_open_observed_field_triggered();
    QVERIFY(fake.errors().isEmpty());
    // The blank is stored as 0 and is marked in the mask at row 1, column 2.
    QCOMPARE(w.observed_field.unmasked_values()[1][2], 0.0);
    QCOMPARE(w.observed_field.blank_count(), 1LL);
    QVERIFY(node_is_blank(w.observed_field.blanks(), 1, 2));
    QCOMPARE(w.progress_label->text(), QStringLiteral("\"obs.grd\": blank nodes: 1, no data"));

    // Kept to show that the refused second open changes nothing.
    const field2D before = w.observed_field.unmasked_values();
    field[3][5] = -std::numeric_limits<double>::infinity();
    QVERIFY(write_surfer7_grid(path, field, {6, 4, 1000, 1250, 2000, 2150}, kNoBlankNodes));
    fake.openNames << path;
    w.on_open_observed_field_triggered();
    QCOMPARE(fake.errors().size(), 1);
    // The message counts from 1, so node [3][5] is row 4, column 6.
    QVERIFY2(fake.errors().front().contains("row 4, column 6 is infinite"), qPrintable(fake.errors().front()));
    QCOMPARE(w.observed_field.unmasked_values(), before);
}

void TestFieldCommands::blankCornerIsToldAtOpenAndAtTheRun_data()
{
    // The bytes put in the text file at each corner node.
    QTest::addColumn<QByteArray>("blank");  // how the file spells the blank
    QTest::addColumn<Language>("language");
    // Expected status line after the open; runNote is the text expected after the forward run.
    QTest::addColumn<QString>("openNote");
    QTest::addColumn<QString>("runNote");
    QTest::newRow("GDAL's double spelling, English")
        << QByteArray("1.70141E+38") << Language::English << QStringLiteral("\"obs.grd\": blank nodes: 4, no data")
        << QStringLiteral("Blank nodes of the observed field (no data) left out: 4");
    // Checks the same counts through the Russian texts.
    QTest::newRow("rounded through single precision, Russian")
        << QByteArray("1.7014100091878E+38") << Language::Russian
        << QString::fromUtf8("\"obs.grd\": пустых узлов (бланков): 4, без данных")
        << QString::fromUtf8("Пустые узлы наблюденного поля (без данных) не учтены: 4");
    QTest::newRow("GMT's NaN, English") << QByteArray("NaN") << Language::English
                                         << QStringLiteral("\"obs.grd\": blank nodes: 4, no data")
                                         << QStringLiteral("Blank nodes of the observed field (no data) left out: 4");
}

// A field written by another program with a blank corner: the blanks read as
// 0, the status line tells them when the field is opened and again when a
// forward calculation (whose map and misfit are shown against the field)
// starts on it.
void TestFieldCommands::blankCornerIsToldAtOpenAndAtTheRun()
{
    QFETCH(QByteArray, blank);
    QFETCH(Language, language);
    QFETCH(QString, openNote);
    QFETCH(QString, runNote);
    QTemporaryDir dir;
    const QString path = dir.filePath("obs.grd");
    // Surfer 6 text header: the DSAA tag, 6 columns by 4 rows, the x range, the y range and a
    // value range line.
    QByteArray text = "DSAA\n6 4\n1000 1250\n2000 2150\n-5 25\n";
    field2D expected(4, std::vector<double>(6));
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 6; ++i) {
            // Rows 0 and 1 of columns 0 and 1: the four nodes of the smallest-x, smallest-y
            // corner.
            const bool corner = j < 2 && i < 2;
            // The other nodes get 1.5 * i - j. For example, row 3, column 5 is 7.5 - 3 = 4.5.
            expected[j][i] = corner ? 0.0 : 1.5 * i - j;
            // QByteArray::number gives the shortest text of the value, so the read value equals
            // expected exactly.
            text += corner ? blank : QByteArray::number(expected[j][i]);
            text += ' ';
        }
        text += '\n';
    }
    QVERIFY(write_file(path, text));

    FakeInteraction fake;
    MainWindow w;
    // Gives the window a density grid and calculated nodes on the same 6 x 4 nodes, so the forward
    // run can go ahead on the opened field.
    giveFields(w);
    w.language = language;
    fake.openNames << path;
    w.on_open_observed_field_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(w.observed_field.unmasked_values(), expected);
    QCOMPARE(w.observed_field.blank_count(), 4LL);
    QCOMPARE(w.observed_field.blanks(), (node_mask{{1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
    QCOMPARE(w.progress_label->text(), openNote);

    // Cleared so that the run's own note is what the next check sees.
    w.progress_label->clear();
    w.on_forward_grid_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    // The forward run gives a field of 4 rows by 6 columns on the observed nodes.
    QVERIFY(grid_has_shape(w.Vz_calculated, 4, 6));
    QVERIFY2(w.progress_label->text().contains(runNote), qPrintable(w.progress_label->text()));
    // Blanks stay 0 in memory.
    QCOMPARE(w.observed_field.unmasked_values(), expected);

    // A field read without blanks forgets the count: the next run says nothing.
    QVERIFY(write_surfer7_grid(path, make_field(6, 4, 2), {6, 4, 1000, 1250, 2000, 2150}, kNoBlankNodes));
    fake.openNames << path;
    w.on_open_observed_field_triggered();
    QCOMPARE(w.observed_field.blank_count(), 0LL);
    QVERIFY(w.observed_field.blanks().empty());
    w.progress_label->clear();
    w.on_forward_grid_triggered();
    QVERIFY2(!w.progress_label->text().contains(runNote), qPrintable(w.progress_label->text()));
}

// Each horizon keeps the count of its own blank nodes, whatever place its
// mean depth gives it among the others, and loses it with the horizon.
void TestFieldCommands::blankHorizonNodesAreToldAndFollowTheHorizon()
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("deep.grd"), shallow = dir.filePath("shallow.grd");
    // Deep has 3 columns by 2 rows with two blanks, at row 0 column 0 and row 1 column 1; the rest
    // is 300.
    QVERIFY(write_file(deep, "DSAA\n3 2\n0 2\n0 1\n0 500\n1.70141E+38 300 300\n300 1.70141E+38 300\n"));
    // Shallow is all 100 except a blank at row 1, column 2, spelled in the second form of the
    // blank value.
    QVERIFY(write_file(shallow, "DSAA\n3 2\n0 2\n0 1\n0 500\n100 100 100\n100 100 1.7014100091878E+38\n"));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    // Picked deep first, while sorting puts shallow at index 1 and deep at index 2.
    fake.openNameLists << QStringList{deep, shallow};
    w.on_open_horizon_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(w.horizons.size(), std::size_t(3));
    // Deep's two blanks read as 0, in the positions of the file.
    QCOMPARE(w.horizons.unmasked(2), (field2D{{0, 300, 300}, {300, 0, 300}}));
    // Counts travel with their horizons after sorting: the top has 0, shallow has 1, deep has 2.
    QCOMPARE(w.horizons.blank_counts(), (std::vector<long long>{0, 1, 2}));
    QCOMPARE(w.horizons.all_blanks(),
             (std::vector<node_mask>{{}, {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}}}));
    // The note keeps the order the files were picked, deep first, not the sorted order.
    QCOMPARE(w.progress_label->text(), QStringLiteral("\"deep.grd\": blank nodes: 2, taken as 0. "
                                                      "\"shallow.grd\": blank nodes: 1, taken as 0"));
    // Removing shallow takes its count and mask with it; deep moves to index 1 with its own.
    w.delete_horizon(1);
    QCOMPARE(w.horizons.blank_counts(), (std::vector<long long>{0, 2}));
    QCOMPARE(w.horizons.all_blanks(), (std::vector<node_mask>{{}, {{1, 0, 0}, {0, 1, 0}}}));
    w.on_clear_horizons_triggered();
    QVERIFY(w.horizons.blank_counts().empty());
    QVERIFY(w.horizons.all_blanks().empty());
}

void TestFieldCommands::failedObservedOpenKeepsTheField()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    // A 3 x 3 field with geometry and a nonzero factor, which the failed opens below must leave
    // untouched.
    w.observed_field.set_values(make_field(3, 3));
    w.observed_field.set_geometry({3, 3, 0, 2, 0, 2});
    w.alpha_factor = 2;
    const QString junk = dir.filePath("junk.grd");
    QVERIFY(write_file(junk, "this is no grid"));
    // A file of another format reads the reader's own text, in either language.
    for (Language language : {Language::Russian, Language::English}) {
        w.language = language;
        fake.clear();
        fake.openNames << junk;
        w.on_open_observed_field_triggered();
        QCOMPARE(fake.errors(), QStringList{QStringLiteral("Unknown grid format. \nUse Surfer grid")});
    }
    // An unreadable file and a missing file both give one error and leave the field, its geometry,
    // the factor and the cursor as before.
    for (const QString& path : {junk, dir.filePath("none.grd")}) {
        fake.clear();
        fake.openNames << path;
        w.on_open_observed_field_triggered();
        QCOMPARE(fake.errors().size(), 1);
        QCOMPARE(w.observed_field.unmasked_values(), make_field(3, 3));
        QCOMPARE(w.observed_field.geometry(), (std::vector<double>{3, 3, 0, 2, 0, 2}));
        QCOMPARE(w.alpha_factor, 2.0);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }
    // fake was cleared on each pass, so this is the missing file's error, and it names the file.
    QVERIFY(fake.errors()[0].contains("none.grd"));
}

void TestFieldCommands::saveFields_data()
{
    QTest::addColumn<int>("kind");  // 0 calculated alone, 1 calculated with observed, 2 residual, 3 observed
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("caption");
    for (int text = 0; text < 2; ++text) {
        // The four kinds are run once with each Surfer format, eight rows in all.
        const QString f = text ? kTextFilter : kBinaryFilter;
        const char* k = text ? "text" : "binary";
        QTest::addRow("calculated, %s", k) << 0 << f << "Save Vz calc";
        QTest::addRow("calculated with observed mean, %s", k) << 1 << f << "Save Vz calc";
        QTest::addRow("residual, %s", k) << 2 << f << "Save dVz";
        QTest::addRow("observed, %s", k) << 3 << f << "Save Vz obs";
    }
}

void TestFieldCommands::saveFields()
{
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    giveFields(w);
    if (kind == 0)
        w.observed_field.set_values(field2D());
    const field2D calc = w.Vz_calculated, obs = w.observed_field.unmasked_values();
    // An upper-case suffix, so the .grd check has to accept "GRD".
    const QString path = dir.filePath("out.GRD");
    // The scripted dialog answers with this path and reports this filter as the chosen one, which
    // sets the format.
    fake.saveNames << path;
    fake.saveFilters << filter;
    switch (kind) {
    case 0:
    case 1: w.on_save_calc_field_triggered(); break;
    case 2: w.on_save_deltaVz_triggered(); break;
    case 3: w.on_save_obs_field_triggered(); break;
    }
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    // Each successful save ends with one "Ok" message.
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    QCOMPARE(fake.fileRequests[0].caption, caption);
    QCOMPARE(fake.fileRequests[0].filter, QStringLiteral("Surfer 7 Binary Grid (*.grd);; Surfer 6 Text Grid (*.grd);"));
    // The members are not changed by a save.
    QCOMPARE(w.Vz_calculated, calc);
    QCOMPARE(w.observed_field.unmasked_values(), obs);

    // The first four bytes name the format: DSAA for Surfer 6 text, DSRB for Surfer 7 binary.
    QCOMPARE(read_file(path).left(4), filter.contains("Text") ? QByteArray("DSAA") : QByteArray("DSRB"));
    field2D back;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(path, back, p));
    QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{6, 4, 1000, 1250, 2000, 2150}));
    field2D expected;
    switch (kind) {
    case 0:
        expected = calc;
        break;
    case 1:
        expected = calc;
        // The calculated field is shifted so that its mean equals the observed mean. For example,
        // a calculated mean of -2 and an observed mean of 10 add 12 to every node.
        for (auto& row : expected)
            for (double& v : row)
                v += mean(obs) - mean(calc);
        QVERIFY(std::fabs(mean(back) - mean(obs)) < 1e-9);
        break;
    case 2:
        // Residual is observed minus calculated node by node, then less its own mean, so the saved
        // residual averages to zero.
        expected = obs;
        for (std::size_t j = 0; j < expected.size(); ++j)
            for (std::size_t i = 0; i < expected[j].size(); ++i)
                expected[j][i] -= calc[j][i];
        {
            const double m = mean(expected);
            for (auto& row : expected)
                for (double& v : row)
                    v -= m;
        }
        QVERIFY(std::fabs(mean(back)) < 1e-9);
        break;
    case 3:
        expected = obs;
        break;
    }
    QVERIFY2(maxDifference(back, expected) < 1e-9, qPrintable(QString::number(maxDifference(back, expected))));
}

void TestFieldCommands::gdalReadsSavedFields_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("driver");
    // GS7BG and GSAG are GDAL's drivers for Surfer 7 binary and Surfer ASCII grids.
    QTest::newRow("Surfer 7") << kBinaryFilter << "GS7BG";
    QTest::newRow("Surfer 6 text") << kTextFilter << "GSAG";
}

void TestFieldCommands::gdalReadsSavedFields()
{
    QFETCH(QString, filter);
    QFETCH(QString, driver);
    if (tool("gdal_translate").isEmpty() || tool("gdalinfo").isEmpty())
        QSKIP("gdal-bin is not installed");
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    giveFields(w);
    using Slot = void (MainWindow::*)();
    const Slot saves[] = {&MainWindow::on_save_calc_field_triggered, &MainWindow::on_save_deltaVz_triggered,
                          &MainWindow::on_save_obs_field_triggered};
    const char* names[] = {"calc.grd", "residual.grd", "observed.grd"};
    // Builds with the grid helpers the same residual and mean-shifted calculated field that
    // saveFields derives by hand.
    field2D residual = w.observed_field.unmasked_values();
    grid_subtract(residual, w.Vz_calculated);
    grid_add_scalar(residual, -grid_mean(residual));
    field2D calc = w.Vz_calculated;
    grid_add_scalar(calc, grid_mean(w.observed_field.unmasked_values()) - grid_mean(calc));
    const field2D expected[] = {calc, residual, w.observed_field.unmasked_values()};
    for (int s = 0; s < 3; ++s) {
        const QString path = dir.filePath(names[s]);
        // One scripted name and filter per save, consumed in order by the slot called next.
        fake.saveNames << path;
        fake.saveFilters << filter;
        (w.*saves[s])();
        GdalView view;
        QString log;
        QVERIFY2(gdalRead(path, view, &log), qPrintable(log));
        QCOMPARE(view.driver, driver);
        QCOMPARE(view.nx, 6);
        QCOMPARE(view.ny, 4);
        QVERIFY(std::fabs(view.x0 - 1000) < 1e-6 && std::fabs(view.dx - 50) < 1e-6);
        // ytop is 2150 with dy -50, so GDAL sees the largest y in the top row and the file's y
        // range 2000..2150 as written.
        QVERIFY(std::fabs(view.ytop - 2150) < 1e-6 && std::fabs(view.dy + 50) < 1e-6);
        // GDAL writes and reads text values with 14 significant digits at most.
        const double tolerance = driver == "GSAG" ? 1e-10 : 0.0;
        QVERIFY2(maxDifference(view.values, expected[s]) <= tolerance,
                 qPrintable(QString("%1: %2").arg(names[s]).arg(maxDifference(view.values, expected[s]))));
    }
    QCOMPARE(fake.messages(), (QStringList{"Ok", "Ok", "Ok"}));
}

void TestFieldCommands::saveHorizons()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    // Four horizons, where index 0 is the top. Only indices 1..3 are written, one file each.
    w.horizons = {field2D(3, std::vector<double>(4, 0.0)), field2D(3, std::vector<double>(4, 100.0)),
                  field2D(3, std::vector<double>(4, 200.0)), field2D(3, std::vector<double>(4, 300.0))};
    w.horizons.set_geometry({4, 3, 10, 40, 20, 60, 0, 300});
    // A layer name is appended to the file name after the index when it is not empty, so index 2
    // gets "model 2.grd".
    w.layers_names = {"", "Sand", "", "Salt"};
    w.densities = {0, 0, 0, 0};
    w.fixed = {false, false, false, false};
    fake.saveNames << dir.filePath("model.grd");
    // The text filter makes every horizon file DSAA.
    fake.saveFilters << kTextFilter;
    w.on_save_horizons_triggered();
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    QCOMPARE(fake.fileRequests[0].caption, QStringLiteral("Save"));
    QCOMPARE(files_in(dir.path()), (QStringList{"model 1 Sand.grd", "model 2.grd", "model 3 Salt.grd"}));
    for (int i = 1; i <= 3; ++i) {
        const QString name = i == 1 ? "model 1 Sand.grd" : i == 2 ? "model 2.grd" : "model 3 Salt.grd";
        field2D back;
        std::vector<double> p;
        QVERIFY(read_surfer_grid(dir.filePath(name), back, p));
        QCOMPARE(back, w.horizons.unmasked(std::size_t(i)));
        QCOMPARE(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{4, 3, 10, 40, 20, 60}));
        QCOMPARE(read_file(dir.filePath(name)).left(4), QByteArray("DSAA"));
    }
}

// Two saves under names that differ only after their first dot keep both
// sets of files: each file keeps the whole chosen name up to its last dot.
void TestFieldCommands::horizonSetsUnderDottedNamesKeptApart()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    giveThreeFlatHorizons(w);
    w.layers_names = {"", "", "Salt"};
    fake.saveNames << dir.filePath("a.b c.grd") << dir.filePath("a.d e.grd");
    w.on_save_horizons_triggered();
    // Changes horizon 1's first node between the saves, so the two sets of files can be told
    // apart.
    w.horizons.set_depth(1, 0, 0, 5.0);
    w.on_save_horizons_triggered();
    QCOMPARE(fake.messages(), (QStringList{"Ok", "Ok"}));
    // The base name is everything before the last dot, so "a.b c" and "a.d e" stay distinct.
    QCOMPARE(files_in(dir.path()), (QStringList{"a.b c 1.grd", "a.b c 2 Salt.grd", "a.d e 1.grd", "a.d e 2 Salt.grd"}));
    field2D first, second;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(dir.filePath("a.b c 1.grd"), first, p));
    QVERIFY(read_surfer_grid(dir.filePath("a.d e 1.grd"), second, p));
    QCOMPARE(first[0][0], 1.0);
    QCOMPARE(second[0][0], 5.0);
}

void TestFieldCommands::hostileLayerNamesStayInTheFolder()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("out/sub"));
    // Saved two folders deep, so a name climbing out with "../.." would land in root.
    const QString out = root.filePath("out/sub");
    FakeInteraction fake;
    MainWindow w;
    giveThreeFlatHorizons(w);
    // Layer names that would point outside the chosen folder if used as paths.
    w.layers_names = {"", "../../escaped", "/tmp/abs"};
    fake.saveNames << out + "/m.grd";
    w.on_save_horizons_triggered();
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    // Exactly the two horizon files, 1 and 2, land in the chosen folder.
    QCOMPARE(files_in(out).size(), 2);
    QCOMPARE(files_in(root.filePath("out")), QStringList());
    QCOMPARE(files_in(root.path()), QStringList());
    // The absolute-looking name does not produce a file at that absolute path.
    QVERIFY(!QFile::exists("/tmp/abs.grd"));
}

void TestFieldCommands::residualNeedsFieldsOfOneSize_data()
{
    // Chooses which of the two fields is emptied or trimmed before the residual save.
    QTest::addColumn<int>("fault");
    QTest::newRow("no calculated field") << 0;
    QTest::newRow("no observed field") << 1;
    QTest::newRow("other row count") << 2;
    QTest::newRow("other column count") << 3;
}

void TestFieldCommands::residualNeedsFieldsOfOneSize()
{
    QFETCH(int, fault);
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveFields(w);
    switch (fault) {
    case 0: w.Vz_calculated.clear(); break;
    case 1: w.observed_field.set_values(field2D()); break;
    // Removes the last row, or in case 3 the last column of every row, so one field is 4 x 6 and
    // the other is 3 x 6 or 4 x 5.
    case 2: w.observed_field.edit_values([](field2D& v) { v.pop_back(); }); break;
    case 3:
        w.observed_field.edit_values([](field2D& v) {
            for (auto& row : v)
                row.pop_back();
            });
        break;
    }
    // Never used: the size check comes before any dialog, which fileRequests being empty confirms.
    fake.saveNames << "/tmp/never.grd";
    w.on_save_deltaVz_triggered();
    QCOMPARE(fake.errors(), QStringList{"Fields sizes does not match"});
    QVERIFY(fake.fileRequests.isEmpty());
    w.language = Language::Russian;
    fake.clear();
    // The same check again, now giving the Russian text.
    w.on_save_deltaVz_triggered();
    QCOMPARE(fake.errors(), QStringList{QString::fromUtf8("Размеры полей не совпадают")});
}

void TestFieldCommands::failedSaveIsReported()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveFields(w);
    // Two horizons on the fields' nodes, so the horizon save also has something to write.
    w.horizons = {field2D(4, std::vector<double>(6, 0.0)), field2D(4, std::vector<double>(6, 50.0))};
    w.horizons.set_geometry({6, 4, 1000, 1250, 2000, 2150});
    using Slot = void (MainWindow::*)();
    for (Slot save : {&MainWindow::on_save_calc_field_triggered, &MainWindow::on_save_deltaVz_triggered,
                      &MainWindow::on_save_obs_field_triggered, &MainWindow::on_save_horizons_triggered}) {
        // A folder that does not exist.
        fake.clear();
        // A folder that is never created, so the write fails and the error names it.
        fake.saveNames << dir.filePath("missing/f.grd");
        (w.*save)();
        QCOMPARE(fake.messages(), QStringList());
        QCOMPARE(fake.errors().size(), 1);
        QVERIFY2(fake.errors()[0].contains("missing"), qPrintable(fake.errors()[0]));
        // Another suffix: nothing written, the reason shown.
        fake.clear();
        // A name not ending in .grd is refused, with the name in the message.
        fake.saveNames << dir.filePath("f.txt");
        (w.*save)();
        QCOMPARE(fake.messages(), QStringList());
        QCOMPARE(fake.errors().size(), 1);
        QVERIFY(fake.errors()[0].contains("f.txt"));
    }
    // None of the eight attempts left a file.
    QCOMPARE(files_in(dir.path()), QStringList());

    // A grid Surfer cannot hold (one row) leaves the file that was there.
    const QString old = dir.filePath("old.grd");
    QVERIFY(write_file(old, "previous"));
    w.observed_field.set_values({{1, 2, 3}});
    // One row, y from 0 to 0, which the writer refuses.
    w.observed_field.set_geometry({3, 1, 0, 2, 0, 0});
    fake.clear();
    fake.saveNames << old;
    w.on_save_obs_field_triggered();
    QCOMPARE(fake.messages(), QStringList());
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY2(fake.errors()[0].contains("old.grd"), qPrintable(fake.errors()[0]));
    // The earlier contents stay, so the file is not overwritten before the grid is checked.
    QCOMPARE(read_file(old), QByteArray("previous"));
}

void TestFieldCommands::calculatedFieldWithoutNodes()
{
    QTemporaryDir dir;
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    giveFields(w);
    // A project holding a calculated field but no density grid: its own
    // record gives the nodes.
    w.den_grid.clear();
    w.x_calc.clear();
    w.y_calc.clear();
    fake.saveNames << dir.filePath("c.grd");
    w.on_save_calc_field_triggered();
    QCOMPARE(fake.messages(), QStringList{"Ok"});
    field2D back;
    std::vector<double> p;
    QVERIFY(read_surfer_grid(dir.filePath("c.grd"), back, p));
    // The x minimum comes from calculated_params, since no density nodes are left to give it.
    QCOMPARE(p[2], 1000.0);
    // Without any record that fits the field nothing is written.
    w.calculated_params = {7, 4, 0, 1, 0, 1};
    fake.clear();
    fake.saveNames << dir.filePath("d.grd");
    w.on_save_calc_field_triggered();
    QCOMPARE(fake.messages(), QStringList());
    QCOMPARE(fake.errors().size(), 1);
    QVERIFY(!QFile::exists(dir.filePath("d.grd")));
}

void TestFieldCommands::nothingToSaveEndsSilently()
{
    FakeInteraction fake;
    MainWindow w;
    // Nothing is loaded yet, so each save stops before any dialog or message.
    w.on_save_calc_field_triggered();
    w.on_save_obs_field_triggered();
    w.on_save_horizons_triggered();
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(fake.fileRequests.isEmpty());
    // A cancelled dialog does nothing either.
    giveFields(w);
    // No names are scripted, so each dialog comes back empty, as if cancelled.
    w.on_save_calc_field_triggered();
    w.on_save_deltaVz_triggered();
    w.on_save_obs_field_triggered();
    QVERIFY(fake.notes.isEmpty());
    // One dialog for each of the three saves; cancelling them writes nothing.
    QCOMPARE(fake.fileRequests.size(), 3);
    // The opens below also get no name, so they end without loading anything.
    fake.openNames.clear();
    w.on_open_observed_field_triggered();
    w.on_open_horizon_triggered();
    QVERIFY(fake.notes.isEmpty());
    QVERIFY(w.horizons.empty());
}

void TestFieldCommands::opensRefusedWhileARunIsActive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.grd");
    QVERIFY(write_surfer7_grid(path, make_field(4, 3), {4, 3, 0, 3, 0, 2}, kNoBlankNodes));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    // Holding the guard marks an inversion as running until the guard goes out of scope at the end
    // of the test.
    RunGuard run(&w, RunKind::Inversion);
    QVERIFY(bool(run));
    fake.openNames << path;
    // Names are ready for both dialogs, but each open is refused with an error before asking for a
    // file.
    fake.openNameLists << QStringList{path};
    w.on_open_observed_field_triggered();
    w.on_open_horizon_triggered();
    QCOMPARE(fake.errors().size(), 2);
    QVERIFY(fake.fileRequests.isEmpty());
    QVERIFY(w.observed_field.empty());
    QVERIFY(w.horizons.empty());
}

// Builds the Qt application object and runs every test slot of the class.
QTEST_MAIN(TestFieldCommands)
#include "tst_fieldcmds.moc"
