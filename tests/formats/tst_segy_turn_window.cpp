// The window's commands that read a cube from a SEG-Y file, given a survey
// whose lines run off the x and y axes: they ask before turning it onto the
// axes; No leaves the project as it was, Yes opens it and names the turn on
// the status line; the answer holds for that file until another is opened.
#include "app/mainwindow.h"
#include "fake_interaction.h"
#include "format_test_support.h"
#include "formats/segy.h"
#include "segy_test_fixtures.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace fmt_test;
using namespace segy_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// 6 lines of 4 traces, 25 m bins, the lines at `angle` degrees to x, the
// coordinates in centimetres; sample k of trace (i, j) is 10 i + j + k.
QByteArray turnedSurvey(double angle)
{
    Fixture f;
    f.nx = 4;
    f.ny = 6;
    f.nz = 2;
    f.scalar = -100;
    const double a = angle * kPi / 180;
    f.x = [a](int i, int j) { return qint32(std::lround((500000 + 25 * j * std::cos(a) - 25 * i * std::sin(a)) * 100)); };
    f.y = [a](int i, int j) { return qint32(std::lround((6000000 + 25 * j * std::sin(a) + 25 * i * std::cos(a)) * 100)); };
    f.value = [](int k, int i, int j) { return 10.0 * i + j + k; };
    return f.bytes();
}

enum class Command { Density, Vp, Vs, Regularizer, AddCube };

struct Target {
    vector3D* cube;
    std::vector<double>* x;
};

Target target(MainWindow& w, Command c)
{
    switch (c) {
    case Command::Density:
    case Command::AddCube: return {&w.den_grid, &w.x_calc};
    case Command::Vp: return {&w.Vp_grid, &w.x_vp};
    case Command::Vs: return {&w.Vs_grid, &w.x_vs};
    case Command::Regularizer: return {&w.regularizer_read, &w.x_reg};
    }
    return {nullptr, nullptr};
}

void run(MainWindow& w, Command c)
{
    switch (c) {
    case Command::Density: w.on_open3Dgrd_triggered(); break;
    case Command::Vp: w.on_open_vel_vp_triggered(); break;
    case Command::Vs: w.on_open_vel_vs_triggered(); break;
    case Command::Regularizer: w.on_open_regularizer_triggered(); break;
    case Command::AddCube: w.on_add_cube_triggered(); break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(Command)

class TestSegyTurnWindow : public QObject {
    Q_OBJECT

private slots:
    void turnedSurveyAsks_data();
    void turnedSurveyAsks();
    void answerHoldsUntilAnotherFileIsOpened();
};

void TestSegyTurnWindow::turnedSurveyAsks_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("yes");
    const QList<QPair<const char*, Command>> commands = {{"density", Command::Density},
                                                         {"Vp", Command::Vp},
                                                         {"Vs", Command::Vs},
                                                         {"regularizer", Command::Regularizer},
                                                         {"add a cube to the density", Command::AddCube}};
    for (const auto& c : commands)
        for (bool yes : {false, true})
            QTest::addRow("%s, %s", c.first, yes ? "Yes" : "No") << c.second << yes;
}

void TestSegyTurnWindow::turnedSurveyAsks()
{
    QFETCH(Command, command);
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.sgy");
    QVERIFY(write_file(path, turnedSurvey(20)));

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    if (command == Command::AddCube) {
        // A density grid of the turned cube's shape.
        w.den_grid = make_cube(4, 6, 2);
        w.x_calc = nodes(0, 25, 4);
        w.y_calc = nodes(0, 25, 6);
        w.z_calc = nodes(0, 10, 2);
    }
    const Target t = target(w, command);
    const vector3D cube_before = *t.cube;
    const std::vector<double> x_before = *t.x;
    const QString status_before = w.progress_label->text();
    fake.openNames << path;
    fake.answers << (yes ? QMessageBox::Yes : QMessageBox::No);
    run(w, command);

    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
    QVERIFY2(fake.messages().isEmpty(), qPrintable(fake.messages().join("\n")));
    QCOMPARE(fake.questions.size(), 1);
    const QString question = fake.questions[0].text;
    QVERIFY2(question.contains("turned.sgy\" has its lines at 20.0\u00b0 to the x axis; this program's grids run along "
                               "x and y. Open it turned clockwise by 20.0\u00b0 onto the x and y axes about its first "
                               "trace (x 500000, y 6000000)? Its bins keep their size (25.00 x 25.00 m)"),
             qPrintable(question));
    QVERIFY2(question.endsWith("No leaves the project as it is."), qPrintable(question));
    QCOMPARE(fake.questions[0].defaultButton, QMessageBox::No);
    if (!yes) {
        QCOMPARE(*t.cube, cube_before);
        QCOMPARE(*t.x, x_before);
        QCOMPARE(w.progress_label->text(), status_before);
        return;
    }
    QCOMPARE(int(t.cube->size()), 2);
    QCOMPARE(int((*t.cube)[0].size()), 6);
    QCOMPARE(int((*t.cube)[0][0].size()), 4);
    QCOMPARE(int(t.x->size()), 4);
    if (command == Command::AddCube)
        QCOMPARE(*t.x, x_before);  // the operand's nodes are not the model's
    else
        for (int c = 0; c < 4; ++c)
            QVERIFY2(std::fabs((*t.x)[size_t(c)] - (500000 + 25 * c)) < 0.01,
                     qPrintable(QString::number((*t.x)[size_t(c)], 'g', 12)));
    QVERIFY2(w.progress_label->text().contains("Survey turned clockwise by 20.0\u00b0 about its first trace (x 500000, "
                                               "y 6000000) onto the x and y axes (its lines ran at 20.0\u00b0)"),
             qPrintable(w.progress_label->text()));
    if (command == Command::AddCube)
        QCOMPARE((*t.cube)[1][5][3], make_cube(4, 6, 2)[1][5][3] + 54.0f);
    else
        QCOMPARE((*t.cube)[1][5][3], 54.0f);
}

// Yes holds for the file until another cube file is opened; then the
// question comes again.
void TestSegyTurnWindow::answerHoldsUntilAnotherFileIsOpened()
{
    QTemporaryDir dir;
    const QString turned = dir.filePath("turned.sgy"), other = dir.filePath("other.sgy");
    QVERIFY(write_file(turned, turnedSurvey(20)));
    QVERIFY(write_file(other, turnedSurvey(0)));
    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    fake.openNames << turned << turned << other << turned;
    fake.answers << QMessageBox::Yes;
    w.on_open_vel_vp_triggered();
    QCOMPARE(fake.questions.size(), 1);
    QCOMPARE(int(w.Vp_grid.size()), 2);
    // Again the same file: not asked (an unscripted question would say No).
    w.on_open_vel_vs_triggered();
    QCOMPARE(fake.questions.size(), 1);
    QCOMPARE(int(w.Vs_grid.size()), 2);
    // Another file, along the axes: read without a question.
    w.on_open3Dgrd_triggered();
    QCOMPARE(fake.questions.size(), 1);
    QCOMPARE(w.x_calc, nodes(500000, 25, 4));
    // The first again: asked, and No leaves the density grid as it is.
    const vector3D density = w.den_grid;
    w.on_open3Dgrd_triggered();
    QCOMPARE(fake.questions.size(), 2);
    QCOMPARE(w.den_grid, density);
    QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join("\n")));
}

QTEST_MAIN(TestSegyTurnWindow)
#include "tst_segy_turn_window.moc"
