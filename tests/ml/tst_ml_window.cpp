// The main window's side of the machine-learning conversion: the command and
// its dialog, the feature file written for the prediction, and the predicted
// cube taken as the density grid.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "fake_interaction.h"
#include "file_size_limit.h"
#include "formats/cube_file.h"
#include "ml/mldensityconvertor.h"

#include "ui_mldensityconvertor.h"
#include "test_nodes.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

vector3D cube(std::size_t nz, std::size_t ny, std::size_t nx, float value)
{
    return vector3D(nz, vector2D(ny, std::vector<data_type>(nx, value)));
}

// A cube whose every cell tells its place: base + 100 level + 10 row + column.
vector3D numbered(std::size_t nz, std::size_t ny, std::size_t nx, float base)
{
    // Starts from a zero cube and overwrites every cell. For example, numbered(2, 2, 3, 3000)
    // gives level 1, row 1, column 2 the value 3000 + 100 + 10 + 2 = 3112, which is the value the
    // prediction chain test expects for the last Vp cell.
    vector3D c = cube(nz, ny, nx, 0.f);
    for (std::size_t k = 0; k < nz; ++k)
        for (std::size_t i = 0; i < ny; ++i)
            for (std::size_t j = 0; j < nx; ++j)
                c[k][i][j] = base + float(100 * k + 10 * i + j);
    return c;
}

// Decoded view of a feature file. The three lattice counts and six bounds form the 60-byte header,
// followed by one four-double record per cell. The tests read the record columns as depth, Vp, Vs
// and layer index.
struct FeatureFile
{
    // Read in the order nx, ny, nz from the first 12 bytes, as three big-endian int32 values.
    qint32 nx = 0, ny = 0, nz = 0;
    // Six doubles from bytes 12 to 59. In featureFileLayout they come out as the first and last
    // node of x, then y, then z, for example 500, 750, 1000, 1200, 20, 140.
    double bounds[6] = {};
    std::vector<std::array<double, 4>> cells;
    // Total byte count of the decoded buffer. It is kept even when the buffer is too short for a
    // header, so a size check still reports what was written.
    qint64 size = 0;
};

// Decodes the bytes by hand (big-endian int32 and IEEE doubles), apart from
// the stream the program writes with.
double bigEndianDouble(const char* p)
{
    // Builds the 64-bit pattern most significant byte first, so the first byte of the buffer ends
    // up in the top eight bits.
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | quint8(p[i]);
    double d;
    // Copies the bits into a double rather than casting pointers, which reinterprets the pattern
    // without breaking the aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

qint32 bigEndianInt(const char* p)
{
    // Same big-endian assembly for a 32-bit count. The final cast reinterprets the unsigned
    // pattern as signed.
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | quint8(p[i]);
    return qint32(bits);
}

FeatureFile decodeFeatureFile(const QByteArray& bytes)
{
    FeatureFile f;
    // Recorded before the length check, so a short buffer still reports its size, with zero counts
    // and no cells.
    f.size = bytes.size();
    // A header needs 3 × 4 bytes of counts plus 6 × 8 bytes of bounds, which is 60.
    if (bytes.size() < 60)
        return f;
    const char* p = bytes.constData();
    f.nx = bigEndianInt(p);
    f.ny = bigEndianInt(p + 4);
    f.nz = bigEndianInt(p + 8);
    for (int i = 0; i < 6; ++i)
        f.bounds[i] = bigEndianDouble(p + 12 + 8 * i);
    // Takes only whole 32-byte records (four doubles). Any trailing bytes that do not fill a
    // record are ignored.
    for (int off = 60; off + 32 <= bytes.size(); off += 32)
        f.cells.push_back({bigEndianDouble(p + off), bigEndianDouble(p + off + 8), bigEndianDouble(p + off + 16),
                           bigEndianDouble(p + off + 24)});
    return f;
}

// A feature file of the given lattice (header only: the result check reads no more).
void writeFeatureHeader(qint32 nx, qint32 ny, qint32 nz, const std::array<double, 6>& bounds)
{
    // QDataStream writes big-endian int32 and 64-bit doubles by default, so this 60-byte header
    // matches what decodeFeatureFile reads back.
    QFile file(mlFeatureFilePath());
    // QVERIFY returns only from this helper. A failed open is recorded, but the calling test goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out << nx << ny << nz;
    for (double b : bounds)
        out << b;
}

// Returns an empty FeatureFile, with zero counts and no cells, when the file cannot be opened.
FeatureFile readFeatureFile()
{
    QFile file(mlFeatureFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return FeatureFile();
    return decodeFeatureFile(file.readAll());
}

} // namespace

// QtTest runs these private slots in declaration order. It calls init before each test function
// and cleanup after it. Each _data slot supplies the rows for the slot of the same name.
class TestMlWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandNeedsACube();
    void commandTellsTheDialogWhatExists_data();
    void commandTellsTheDialogWhatExists();
    void dialogTexts_data();
    void dialogTexts();
    void predictWithoutTrainFileDoesNothing();
    void predictChainWritesTheFeatureFile();
    void cancelWhilePreparingStopsThePrediction();
    void featureFileThatCannotBeOpenedIsReported();
    void featureFileOnAFullDiskIsReported_data();
    void featureFileOnAFullDiskIsReported();
    void plantedLinkIsReplacedNotFollowed();

    void featureFileLayout();
    void geometryFromVsWhenVpIsOff();
    void allFeaturesOffGiveZeros();
    void layerNumbers();
    void layerIndexOfHorizonsOffTheNodesAsks_data();
    void layerIndexOfHorizonsOffTheNodesAsks();
    void noSourceCube_data();
    void noSourceCube();
    void featureCubeTooSmallIsRefused();

    void resultReplacesTheDensityGrid();
    void unreadableResultChangesNothing();
    void resultOffTheFeatureLattice_data();
    void resultOffTheFeatureLattice();

private:
    // QSettings user-scope files are pointed here for the whole run in initTestCase.
    QTemporaryDir settingsDir;
    QTemporaryDir binDir;  // exchange files of this run only
    // Recreated for every test, so recorded dialogs, notes, errors, questions and queued answers
    // never carry over from one test to the next.
    std::unique_ptr<FakeInteraction> fake;
};

void TestMlWindow::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // Set once, before any MainWindow is built, so every window in the run reads and writes
    // settings under the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QVERIFY(binDir.isValid());
    // Sends both exchange files into binDir. The next check confirms that the feature file path is
    // derived from it.
    setMlBinDir(binDir.path());
    QCOMPARE(mlFeatureFilePath(), binDir.path() + "/xdata.bin");
}

void TestMlWindow::init()
{
    fake.reset(new FakeInteraction);
    // Removes any leftover exchange files, so size and existence checks see only what the current
    // test writes.
    QFile::remove(mlFeatureFilePath());
    QFile::remove(mlResultFilePath());
}

void TestMlWindow::cleanup()
{
    fake.reset();
    // Repeated after the test as well, because a failing QVERIFY returns early and can skip a
    // test's own removal.
    QFile::remove(mlFeatureFilePath());
    QFile::remove(mlResultFilePath());
}

void TestMlWindow::commandNeedsACube()
{
    MainWindow w;
    // Horizons and an observed field are present, but there is no grid cube. The command must then
    // open no dialog and post no note.
    w.horizons = {field2D(2, std::vector<double>(2, 10.0))};
    w.observed_field.set_values(field2D(2, std::vector<double>(2, 1.0)));
    w.ui->ML_density_conversion->trigger();
    QVERIFY(fake->dialogs.isEmpty());
    QVERIFY(fake->notes.isEmpty());
}

void TestMlWindow::commandTellsTheDialogWhatExists_data()
{
    // Each flag says whether that source exists: density grid, Vp cube, Vs cube, horizons.
    QTest::addColumn<bool>("den");
    QTest::addColumn<bool>("vp");
    QTest::addColumn<bool>("vs");
    QTest::addColumn<bool>("hor");
    QTest::newRow("density only") << true << false << false << false;
    QTest::newRow("Vs only") << false << false << true << false;
    QTest::newRow("Vp with horizons") << false << true << false << true;
    QTest::newRow("everything") << true << true << true << true;
}

void TestMlWindow::commandTellsTheDialogWhatExists()
{
    QFETCH(bool, den);
    QFETCH(bool, vp);
    QFETCH(bool, vs);
    QFETCH(bool, hor);
    MainWindow w;
    w.language = Language::English;
    // One-cell cubes are enough here, because the dialog is told only which sources exist.
    if (den)
        w.den_grid = cube(1, 1, 1, 2.f);
    if (vp)
        w.Vp_grid = cube(1, 1, 1, 3000.f);
    if (vs)
        w.Vs_grid = cube(1, 1, 1, 1500.f);
    if (hor)
        w.horizons = {field2D(1, std::vector<double>(1, 0.0))};
    bool seen = false;
    // The fake calls this instead of running the dialog, and its return value serves as the
    // dialog's result. Any dialog that is not the ML one is rejected at once.
    fake->onDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<MLDensityConvertor*>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        seen = true;
        // The checks sit in an immediately called lambda because QCOMPARE and QVERIFY return on
        // failure. Inside the inner lambda that return is void, so the outer lambda can still
        // return an int.
        [&] {
            QCOMPARE(dialog->usesVp(), vp);
            QCOMPARE(dialog->usesVs(), vs);
            QCOMPARE(dialog->usesLayerIndex(), hor);
            // Depth is expected in every row, even the density-only one where no other feature
            // exists.
            QVERIFY(dialog->usesDepth());
            QCOMPARE(dialog->languageUsed(), Language::English);
            QVERIFY(dialog->parent() == nullptr);
            QVERIFY(dialog->ui->progressBar->isHidden());
            QVERIFY(dialog->ui->learning_result_V_axes->isHidden());
            QVERIFY(dialog->ui->learning_result_H_d_axes->isHidden());
        }();
        return int(QDialog::Rejected);
    };
    w.ui->ML_density_conversion->trigger();
    QVERIFY(seen);
    // The fake records the class name of each dialog shown. Exactly one dialog must have appeared.
    QCOMPARE(fake->dialogs, QStringList{"MLDensityConvertor"});
}

void TestMlWindow::dialogTexts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("texts");  // label_2, label_3, load_train, train_button, OKbutton, CancelButton
    // Each row lists the expected texts in the widget order given in the column comment.
    QTest::newRow("Russian") << Language::Russian
                             << QStringList{"Параметры ML", "Алгоритм", "Загрузить обучающую выборку",
                                            "Обучить модель", "Рассчитать плотности", "Отмена"};
    QTest::newRow("English") << Language::English
                             << QStringList{"ML preferences", "Regression type", "Load train file", "Train model",
                                            "Predict densities", "Cancel"};
}

void TestMlWindow::dialogTexts()
{
    QFETCH(Language, language);
    QFETCH(QStringList, texts);
    // Built on its own, without a MainWindow, so only the dialog's own text setup is checked.
    MLDensityConvertor dialog;
    dialog.setLanguage(language);
    QCOMPARE(dialog.languageUsed(), language);
    QCOMPARE((QStringList{dialog.ui->label_2->text(), dialog.ui->label_3->text(), dialog.ui->load_train->text(),
                          dialog.ui->train_button->text(), dialog.ui->OKbutton->text(),
                          dialog.ui->CancelButton->text()}),
             texts);
    // The title, the cross-validation label, the size and the progress range are checked once and
    // are expected to be the same in both language rows.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ML density calculation"));
    QCOMPARE(dialog.ui->cross_val_scores->text(), QStringLiteral("Cross Validation RMS scores:"));
    QCOMPARE(dialog.size(), QSize(1018, 553));
    QCOMPARE(dialog.ui->progressBar->minimum(), 0);
    QCOMPARE(dialog.ui->progressBar->maximum(), 100);
    const QStringList regressions{"Gradient boosting (trees)", "Gradient boosting (dart)",
                                  "Gradient boosting (linear)", "Random forest", "Linear regression", "ElasticNet"};
    // The count is checked first, so a list with extra entries fails even when the first six texts
    // match.
    QCOMPARE(dialog.ui->reg_list->count(), regressions.size());
    for (int i = 0; i < regressions.size(); ++i)
        QCOMPARE(dialog.ui->reg_list->itemText(i), regressions[i]);
}

void TestMlWindow::predictWithoutTrainFileDoesNothing()
{
    MLDensityConvertor dialog;
    QSignalSpy spy(&dialog, &MLDensityConvertor::predictPressed);
    // With no train file chosen, OK must emit nothing.
    dialog.ui->OKbutton->click();
    QCOMPARE(spy.count(), 0);
    // A cancelled file dialog keeps no path either.
    QMetaObject::invokeMethod(&dialog, "on_load_train_clicked");
    // The fake has no queued file name here, so the single file request is answered empty. The
    // request is also expected to carry the text-file filter.
    QCOMPARE(fake->fileRequests.size(), 1);
    QCOMPARE(fake->fileRequests.first().filter, QStringLiteral("text file (*.txt; *.dat)"));
    dialog.ui->OKbutton->click();
    QCOMPARE(spy.count(), 0);
}

// Predict with a train file: the window writes the feature file from the
// features the dialog sends and asks the dialog for the prediction.
void TestMlWindow::predictChainWritesTheFeatureFile()
{
    MainWindow w;
    // A Vp cube of 2 levels × 2 rows × 3 columns gives 12 cells, so the file must be 60 + 32 × 12
    // = 444 bytes.
    w.Vp_grid = numbered(2, 2, 3, 3000.f);
    w.x_vp = nodes(3, 0, 10);
    w.y_vp = nodes(2, 0, 10);
    w.z_vp = nodes(2, 0, 10);
    // Queued answer for the file dialog, taken by on_load_train_clicked.
    fake->openNames << "/tmp/train.txt";
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    // The file as the prediction finds it (no script here: the run fails and
    // removes it afterwards).
    QByteArray written;
    // The connection is made before the command runs. It reads the file at the moment
    // predictMlDensity is emitted, while the file still exists; by the end of the test it is gone.
    connect(&w, &MainWindow::predictMlDensity, this, [&] {
        QFile file(mlFeatureFilePath());
        if (file.open(QIODevice::ReadOnly))
            written = file.readAll();
    });
    // Acts in place of the user: it loads the train file, presses OK, and hands back whatever
    // result the dialog then holds.
    fake->onDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<MLDensityConvertor*>(d);
        QMetaObject::invokeMethod(dialog, "on_load_train_clicked");
        dialog->ui->OKbutton->click();
        return dialog->result();
    };
    w.ui->ML_density_conversion->trigger();
    QCOMPARE(predicted.count(), 1);
    const FeatureFile f = decodeFeatureFile(written);
    QCOMPARE(f.size, qint64(60 + 32 * 12));
    QCOMPARE(f.cells.size(), std::size_t(12));
    // Depth and Vp in use; no Vs cube, no horizons.
    QCOMPARE(f.cells[11][1], 3000.0 + 100 + 10 + 2);
    QCOMPARE(f.cells[11][0], 10.0);
    // The Vs and layer columns are zero because neither feature is available here.
    QCOMPARE(f.cells[11][2], 0.0);
    QCOMPARE(f.cells[11][3], 0.0);
    QVERIFY(w.den_grid.empty());  // no result came back
    // No script here: neither the training nor the prediction gets an answer;
    // the interpreter's exit code and its last word say why.
    QCOMPARE(fake->errors().size(), 2);
    QVERIFY2(fake->errors().first().startsWith(QString::fromUtf8("Процесс ML завершился с ошибкой (код 2): ")),
             qPrintable(fake->errors().first()));
    QVERIFY2(fake->errors().first().contains("can't open file"), qPrintable(fake->errors().first()));
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
}

// Cancel while the feature file is written ("Prepare data") stops the whole
// prediction: no script runs, the grid stays; a second Predict meanwhile is
// ignored, and the commands that change data are locked out.
void TestMlWindow::cancelWhilePreparingStopsThePrediction()
{
    MainWindow w;
    w.language = Language::English;
    // A one-cell density grid that must survive the cancelled run unchanged.
    w.den_grid = cube(1, 1, 1, 1.5f);
    w.x_calc = w.y_calc = w.z_calc = {0};
    // 40 levels × 3 × 3 gives 360 cells to write during the preparation step.
    w.Vp_grid = numbered(40, 3, 3, 3000.f);
    w.x_vp = nodes(3, 0, 10);
    w.y_vp = nodes(3, 0, 10);
    w.z_vp = nodes(40, 0, 10);
    fake->openNames << "/tmp/train.txt";
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    bool during = false, locked = false;
    int presses = 0;
    fake->onDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<MLDensityConvertor*>(d);
        QMetaObject::invokeMethod(dialog, "on_load_train_clicked");
        // Drops the error from the failed training, so the later empty-notes check sees only what
        // the prediction produced.
        fake->clear();  // the training's own failure (no script here)
        QSignalSpy pressed(dialog, &MLDensityConvertor::predictPressed);
        // A zero-delay timer fires only when an event loop processes events. The test expects this
        // to happen inside the OK click, while the dialog reports that it is running.
        QTimer::singleShot(0, dialog, [&w, dialog, &during, &locked] {
            during = dialog->isRunning();
            // Counts as locked only when the window's run flag is set and both actions are
            // disabled.
            locked = w.runActive() && !w.ui->ML_density_conversion->isEnabled() && !w.ui->open_project->isEnabled();
            // Calls the slot directly, so the second press reaches the handler even if the button
            // itself is disabled.
            QMetaObject::invokeMethod(dialog, "on_OKbutton_clicked");  // a second press
            dialog->ui->CancelButton->click();
        });
        dialog->ui->OKbutton->click();
        // Read after the click returns. Only the first press may emit predictPressed.
        presses = pressed.count();
        return dialog->result();
    };
    w.ui->ML_density_conversion->trigger();
    QVERIFY(during);
    QVERIFY(locked);
    QCOMPARE(presses, 1);
    // After the cancel: no prediction was requested, the grid is kept, no feature file is left,
    // the run and abort flags are cleared, and the command is enabled again.
    QCOMPARE(predicted.count(), 0);
    QVERIFY(fake->notes.isEmpty());
    QCOMPARE(w.den_grid, cube(1, 1, 1, 1.5f));
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
    QVERIFY(!w.runActive());
    QVERIFY(!w.abort_requested && !w.abort_enabled);
    QVERIFY(w.ui->ML_density_conversion->isEnabled());
}

// A program folder where the feature file cannot be created is reported.
void TestMlWindow::featureFileThatCannotBeOpenedIsReported()
{
    MainWindow w;
    w.language = Language::English;
    w.Vp_grid = numbered(2, 2, 3, 3000.f);
    w.x_vp = nodes(3, 0, 10);
    w.y_vp = nodes(2, 0, 10);
    w.z_vp = nodes(2, 0, 10);
    // A folder under the file's name cannot be replaced by the file.
    QVERIFY(QDir().mkpath(mlFeatureFilePath()));
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    // The four flags switch the depth, Vp, Vs and layer-index columns, as the cell checks across
    // these tests show.
    w.saveMLdata(true, true, false, false);
    // The folder is removed before the checks, so it does not outlive this test if a check fails.
    QDir(mlFeatureFilePath()).removeRecursively();
    QCOMPARE(predicted.count(), 0);
    QCOMPARE(fake->errors().size(), 1);
    // The message quotes the path with native separators.
    QVERIFY2(fake->errors().first().startsWith("Can't save file \"" + QDir::toNativeSeparators(mlFeatureFilePath())),
             qPrintable(fake->errors().first()));
    QVERIFY(!w.runActive());
}

// A disk that refuses the file's bytes (a file size limit stands in for a
// full disk): the message names the file and the cause, as the other writers'
// do, and no unfinished file is left. Refused at a write (a large cube) and
// when the last buffered bytes go out (a small one).
void TestMlWindow::featureFileOnAFullDiskIsReported_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<Language>("language");
    QTest::newRow("refused at a write") << 40 << Language::English;
    QTest::newRow("refused when closing") << 6 << Language::English;
    QTest::newRow("in Russian") << 40 << Language::Russian;
}

void TestMlWindow::featureFileOnAFullDiskIsReported()
{
    QFETCH(int, side);
    QFETCH(Language, language);
    MainWindow w;
    w.language = language;
    // A cube of side 40 has 64000 cells, and side 6 has 216.
    w.Vp_grid = numbered(std::size_t(side), std::size_t(side), std::size_t(side), 3000.f);
    w.x_vp = nodes(std::size_t(side), 0, 10);
    w.y_vp = nodes(std::size_t(side), 0, 10);
    w.z_vp = nodes(std::size_t(side), 0, 10);
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    {
        // Side 6 needs 60 + 32 × 216 = 6972 bytes, over the 1000-byte limit. Side 40 needs 2048060
        // bytes, over the 100000-byte limit. The limit is held only in this block around the save.
        FileSizeLimit limit(side == 6 ? 1000 : 100000);  // the file: 60 + 32 bytes per cell
        QVERIFY(limit.ok());
        w.saveMLdata(true, true, false, false);
    }
    QCOMPARE(predicted.count(), 0);
    QCOMPARE(fake->errors().size(), 1);
    const QString error = fake->errors().first();
    const QString start = language == Language::English ? "Can't save file \"" : QStringLiteral("Не удалось сохранить файл \"");
    // After the quoted path, the system's cause text must follow, in both languages.
    QVERIFY2(error.startsWith(start + QDir::toNativeSeparators(mlFeatureFilePath()) + "\": File too large"),
             qPrintable(error));
    // The partly written file must be gone after the failure.
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
    QVERIFY(!w.runActive());
}

// A link planted under the feature file's name is replaced by the file; the
// file it pointed to is not written.
void TestMlWindow::plantedLinkIsReplacedNotFollowed()
{
    MainWindow w;
    w.Vp_grid = numbered(2, 2, 3, 3000.f);
    w.x_vp = nodes(3, 0, 10);
    w.y_vp = nodes(2, 0, 10);
    w.z_vp = nodes(2, 0, 10);
    // The victim lives in binDir, so it disappears with the temporary folder.
    const QString victim = binDir.path() + "/precious.txt";
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    // The link takes the feature file's name before the save.
    QVERIFY(QFile::link(victim, mlFeatureFilePath()));
    QByteArray written;
    bool link = true;
    connect(&w, &MainWindow::predictMlDensity, this, [&] {
        // Checked at emission time, when the name must already hold the new file and not the link.
        link = QFileInfo(mlFeatureFilePath()).isSymLink();
        QFile file(mlFeatureFilePath());
        if (file.open(QIODevice::ReadOnly))
            written = file.readAll();
    });
    w.saveMLdata(true, true, false, false);
    QVERIFY(!link);
    // 12 cells give 444 bytes, the same size as in the prediction chain test.
    QCOMPARE(written.size(), 60 + 32 * 12);
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The linked-to file still holds its original bytes.
    QCOMPARE(f.readAll(), QByteArray("precious"));
    QVERIFY(fake->errors().isEmpty());
    QFile::remove(victim);
}

// nx 2, ny 3, nz 4: 60 + 32 x 24 bytes, big-endian header.
void TestMlWindow::featureFileLayout()
{
    MainWindow w;
    // The density grid and the Vp cube share the same 4 × 3 × 2 lattice and the same nodes.
    w.den_grid = numbered(4, 3, 2, 2.f);
    w.x_calc = nodes(2, 500, 250);
    w.y_calc = nodes(3, 1000, 100);
    w.z_calc = nodes(4, 20, 40);
    w.Vp_grid = numbered(4, 3, 2, 4000.f);
    w.x_vp = w.x_calc;
    w.y_vp = w.y_calc;
    w.z_vp = w.z_calc;
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    w.saveMLdata(true, true, false, false);
    QCOMPARE(predicted.count(), 1);

    QFile file(mlFeatureFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 24 cells give 60 + 32 × 24 = 828 bytes.
    QCOMPARE(bytes.size(), 828);
    // The first 12 bytes are nx 2, ny 3 and nz 4 as big-endian int32 values.
    QCOMPARE(bytes.left(12), QByteArray::fromHex("000000020000000300000004"));

    const FeatureFile f = readFeatureFile();
    QCOMPARE(f.nx, 2);
    QCOMPARE(f.ny, 3);
    QCOMPARE(f.nz, 4);
    // The first and last node of each axis: x 500 to 750, y 1000 to 1200 in steps of 100, z 20 to
    // 140 in steps of 40.
    const double bounds[6] = {500, 750, 1000, 1200, 20, 140};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.bounds[i], bounds[i]);
    std::size_t n = 0;
    // Records run column fastest, then row, then level, which is why n advances in the innermost
    // loop.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j, ++n) {
                QCOMPARE(f.cells[n][0], 20.0 + 40 * k);
                QCOMPARE(f.cells[n][1], 4000.0 + 100 * k + 10 * i + j);
                QCOMPARE(f.cells[n][2], 0.0);
                QCOMPARE(f.cells[n][3], 0.0);
            }
    // After the save, the progress label keeps the preparation text in the default language's
    // wording, and the bar is hidden.
    QCOMPARE(w.progress_label->text(), QStringLiteral("Подготовка данных"));
    QVERIFY(w.progress_bar.isHidden());
}

void TestMlWindow::geometryFromVsWhenVpIsOff()
{
    MainWindow w;
    // A 5 × 5 × 5 density grid whose lattice must not be used once Vs supplies the features.
    w.den_grid = cube(5, 5, 5, 2.f);
    w.x_calc = nodes(5, 0, 1);
    w.y_calc = nodes(5, 0, 1);
    w.z_calc = nodes(5, 0, 1);
    w.Vs_grid = numbered(2, 1, 3, 1000.f);
    w.x_vs = nodes(3, -30, 15);
    w.y_vs = nodes(1, 7, 1);
    w.z_vs = nodes(2, 300, 200);
    w.saveMLdata(true, false, true, false);
    const FeatureFile f = readFeatureFile();
    // The header follows the Vs lattice of 3 columns, 1 row and 2 levels, not the density grid.
    QCOMPARE(f.nx, 3);
    QCOMPARE(f.ny, 1);
    QCOMPARE(f.nz, 2);
    // x nodes -30, -15 and 0 give -30 to 0. The single y node gives 7 to 7. z nodes 300 and 500
    // give 300 to 500.
    const double bounds[6] = {-30, 0, 7, 7, 300, 500};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.bounds[i], bounds[i]);
    QCOMPARE(f.cells.size(), std::size_t(6));
    // Record 4 is level 1, row 0, column 1, giving depth 500 and Vs 1000 + 100 + 1.
    QCOMPARE(f.cells[4][0], 500.0);
    QCOMPARE(f.cells[4][2], 1000.0 + 100 + 1);
}

void TestMlWindow::allFeaturesOffGiveZeros()
{
    MainWindow w;
    w.den_grid = cube(2, 2, 2, 2.f);
    w.x_calc = nodes(2, 0, 1);
    w.y_calc = nodes(2, 0, 1);
    w.z_calc = nodes(2, 10, 1);
    w.Vp_grid = cube(3, 3, 3, 1.f);  // not used: its flag is off
    w.x_vp = w.y_vp = w.z_vp = nodes(3, 0, 1);
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    w.saveMLdata(false, false, false, false);
    QCOMPARE(predicted.count(), 1);
    const FeatureFile f = readFeatureFile();
    // With every flag off, the lattice comes from the 2 × 2 × 2 density grid, not the 3 × 3 × 3 Vp
    // cube.
    QCOMPARE(f.nz, 2);
    QCOMPARE(f.cells.size(), std::size_t(8));
    // Every value is zero, depth included, even though the z nodes start at 10.
    for (const auto& c : f.cells)
        for (double v : c)
            QCOMPARE(v, 0.0);
}

// Layer m + 1 for horizon m <= z < horizon m + 1; the horizon count above the
// first horizon and at or below the last.
void TestMlWindow::layerNumbers()
{
    MainWindow w;
    const std::size_t nz = 8;
    w.den_grid = cube(nz, 1, 1, 2.f);
    w.x_calc = {0};
    w.y_calc = {0};
    w.z_calc = nodes(nz, 0, 100);  // 0, 100, ..., 700
    // Horizon depths 100, 300 and 500, flat over the single node.
    w.horizons = {field2D(1, {100.0}), field2D(1, {300.0}), field2D(1, {500.0})};
    w.saveMLdata(false, false, false, true);
    const FeatureFile f = readFeatureFile();
    QCOMPARE(f.cells.size(), nz);
    // z 0 lies above the first horizon and gets the count 3. z 100 and 200 give 1. z 300 and 400
    // give 2. z 500, at the last horizon, and the depths below it give 3.
    const double expected[nz] = {3, 1, 1, 2, 2, 3, 3, 3};
    for (std::size_t k = 0; k < nz; ++k)
        QCOMPARE(f.cells[k][3], expected[k]);
}

void TestMlWindow::layerIndexOfHorizonsOffTheNodesAsks_data()
{
    QTest::addColumn<bool>("useIndex");
    QTest::addColumn<int>("answer");
    // An answer is queued only when a question is expected. The NoButton row queues nothing.
    QTest::newRow("layer index, Yes") << true << int(QMessageBox::Yes);
    QTest::newRow("layer index, No") << true << int(QMessageBox::No);
    QTest::newRow("no layer index") << false << int(QMessageBox::NoButton);
}

// The layer index reads the horizons at the grid's row and column: horizons
// of the grid's sizes one step off its nodes are asked about first; No
// writes nothing and predicts nothing. Without the index nothing is asked.
void TestMlWindow::layerIndexOfHorizonsOffTheNodesAsks()
{
    QFETCH(bool, useIndex);
    QFETCH(int, answer);
    MainWindow w;
    w.language = Language::English;
    w.den_grid = cube(4, 2, 3, 2.f);
    w.x_calc = nodes(3, 0, 100);
    w.y_calc = nodes(2, 0, 100);
    w.z_calc = nodes(4, 0, 100);
    // Two horizons of 2 rows × 3 columns, matching the grid's row and column counts, at depths 0
    // and 150.
    w.horizons = {field2D(2, std::vector<double>(3, 0.0)), field2D(2, std::vector<double>(3, 150.0))};
    w.horizons.set_geometry({3, 2, 100, 300, 0, 100});
    if (answer != int(QMessageBox::NoButton))
        fake->answers << QMessageBox::StandardButton(answer);
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    w.saveMLdata(true, false, false, useIndex);
    QCOMPARE(fake->questions.size(), useIndex ? 1 : 0);
    if (useIndex)
        QVERIFY2(fake->questions.front().text.startsWith("The horizons lie at x 100"),
                 qPrintable(fake->questions.front().text));
    // The run goes on with Yes, or when nothing was asked.
    const bool goes_on = answer != int(QMessageBox::No);
    QCOMPARE(predicted.count(), goes_on ? 1 : 0);
    QCOMPARE(QFile::exists(mlFeatureFilePath()), goes_on);
    QVERIFY(fake->errors().isEmpty());
    QVERIFY(!w.runActive());
}

void TestMlWindow::noSourceCube_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian") << Language::Russian << QStringLiteral("Ошибка. В проекте должна быть хотя бы одна сеточная модель");
    QTest::newRow("English") << Language::English << QStringLiteral("Error. Project must contain at least one grid model");
}

void TestMlWindow::noSourceCube()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    MainWindow w;
    w.language = language;
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    // With no grid of any kind, the error must be reported in the chosen language and no file
    // written.
    w.saveMLdata(true, false, false, false);
    QCOMPARE(predicted.count(), 0);
    QCOMPARE(fake->errors(), QStringList{text});
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
}

// A feature cube smaller than the source would be read past its end.
void TestMlWindow::featureCubeTooSmallIsRefused()
{
    MainWindow w;
    w.language = Language::English;
    w.Vp_grid = cube(3, 3, 3, 3000.f);
    w.x_vp = w.y_vp = w.z_vp = nodes(3, 0, 1);
    // The Vs cube has 2 rows against Vp's 3, so the feature lattices differ.
    w.Vs_grid = cube(3, 2, 3, 1500.f);
    w.x_vs = w.z_vs = nodes(3, 0, 1);
    w.y_vs = nodes(2, 0, 1);
    QSignalSpy predicted(&w, &MainWindow::predictMlDensity);
    w.saveMLdata(true, true, true, false);
    QCOMPARE(predicted.count(), 0);
    QCOMPARE(fake->errors(), QStringList{"Error. The grids of the features differ in size"});
    // Horizons that do not cover the grid likewise.
    fake->clear();
    // Only Vp is left, so any refusal now comes from the horizons.
    w.Vs_grid.clear();
    // One horizon of 3 rows × 2 columns, one column short of the 3 × 3 Vp lattice.
    w.horizons = {field2D(3, std::vector<double>(2, 1.0))};
    w.saveMLdata(true, true, false, true);
    QCOMPARE(predicted.count(), 0);
    QCOMPARE(fake->errors().size(), 1);
}

void TestMlWindow::resultReplacesTheDensityGrid()
{
    MainWindow w;
    w.den_grid = cube(1, 1, 1, 1.f);
    w.x_calc = w.y_calc = w.z_calc = {0};
    // A Vp cube that must keep its 2 levels after the result replaces the density grid.
    w.Vp_grid = cube(2, 2, 2, 3000.f);
    w.crop_borders = {{0, 0, 0, 0, 0, 0}};
    const vector3D predicted = numbered(3, 2, 4, 2.f);
    // A result of 3 levels × 2 rows × 4 columns on x 10 to 25, y 20 to 25 and z 0 to 100.
    QVERIFY(write_cube_file(mlResultFilePath(), predicted, nodes(4, 10, 5), nodes(2, 20, 5), nodes(3, 0, 50)).ok());
    // The header's counts 4, 2, 3 and its bounds match the result cube's nodes, so the result is
    // accepted.
    writeFeatureHeader(4, 2, 3, {{10, 25, 20, 25, 0, 100}});
    // Cleared so the loaded result must push exactly one undo entry.
    w.undo_stack.clear();

    w.loadMlResult();
    QVERIFY(w.den_grid == predicted);
    QCOMPARE(w.x_calc, nodes(4, 10, 5));
    QCOMPARE(w.y_calc, nodes(2, 20, 5));
    QCOMPARE(w.z_calc, nodes(3, 0, 50));
    // The x and z norm nodes follow the new calc nodes.
    QCOMPARE(w.x_norm, w.x_calc);
    QCOMPARE(w.z_norm, w.z_calc);
    QCOMPARE(w.model_bounds, (std::array<double, 6>{{10, 25, 20, 25, 0, 100}}));
    // Undo takes the prediction back: the grid replaced with its nodes.
    QCOMPARE(w.undo_stack.size(), std::size_t(1));
    // The undo entry holds the previous one-cell grid and its nodes.
    QCOMPARE(w.undo_stack.back().grid, cube(1, 1, 1, 1.f));
    QCOMPARE(w.undo_stack.back().x, std::vector<double>{0});
    QCOMPARE(w.Vp_grid.size(), std::size_t(2));
    // Both exchange files are removed after a successful load.
    QVERIFY(!QFile::exists(mlResultFilePath()));
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
    QVERIFY(fake->notes.isEmpty());
}

void TestMlWindow::unreadableResultChangesNothing()
{
    MainWindow w;
    w.den_grid = cube(1, 2, 2, 1.f);
    w.x_calc = w.y_calc = {0, 1};
    w.z_calc = {0};
    QFile result(mlResultFilePath());
    QVERIFY(result.open(QIODevice::WriteOnly));
    // Bytes that do not form a cube, so the load fails without changing anything.
    result.write("not a cube");
    result.close();
    w.loadMlResult();
    QCOMPARE(w.den_grid, cube(1, 2, 2, 1.f));
    QCOMPARE(w.x_calc, (std::vector<double>{0, 1}));
    // The result file is removed even when it cannot be read.
    QVERIFY(!QFile::exists(mlResultFilePath()));
    QCOMPARE(fake->errors().size(), 1);  // reported, not passed over in silence
}

// A result that does not lie on the lattice the features were written for
// (other counts or other nodes) is refused and the grid kept.
void TestMlWindow::resultOffTheFeatureLattice_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<double>("xLast");
    // Three columns differ from the header's count of 4. Four columns ending at 40 match the count
    // but not the last node, 25.
    QTest::newRow("other column count") << 3 << 25.0;
    QTest::newRow("other last node") << 4 << 40.0;
}

void TestMlWindow::resultOffTheFeatureLattice()
{
    QFETCH(int, nx);
    QFETCH(double, xLast);
    MainWindow w;
    w.language = Language::English;
    w.den_grid = cube(1, 2, 2, 1.f);
    w.x_calc = w.y_calc = {0, 1};
    w.z_calc = {0};
    // Preset bounds that must stay as they are when the result is refused.
    w.model_bounds = {{0, 1, 0, 1, 0, 0}};
    writeFeatureHeader(4, 2, 3, {{10, 25, 20, 25, 0, 100}});
    // The step spreads nx nodes from 10 to xLast: (25 − 10) / 2 = 7.5 for three columns, (40 − 10)
    // / 3 = 10 for four.
    const double step = (xLast - 10) / (nx - 1);
    QVERIFY(write_cube_file(mlResultFilePath(), numbered(3, 2, std::size_t(nx), 2.f), nodes(std::size_t(nx), 10, step),
                            nodes(2, 20, 5), nodes(3, 0, 50))
                .ok());
    w.loadMlResult();
    QCOMPARE(w.den_grid, cube(1, 2, 2, 1.f));
    QCOMPARE(w.x_calc, (std::vector<double>{0, 1}));
    QCOMPARE(w.model_bounds, (std::array<double, 6>{{0, 1, 0, 1, 0, 0}}));
    QCOMPARE(fake->errors(), QStringList{"Error. The predicted grid does not match the model"});
    QVERIFY(!QFile::exists(mlResultFilePath()));
    // Both exchange files are removed after the refusal as well.
    QVERIFY(!QFile::exists(mlFeatureFilePath()));
}

// QTEST_MAIN supplies main, which creates the application and runs the slots. The moc include is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMlWindow)
#include "tst_ml_window.moc"
