// Every command that reads a file chosen in its dialog, given a file that is
// no file to read (a pipe, a device, a folder) or one no reader of it can
// take (200 MB without a line break): each is refused with a message within
// moments, nothing hangs or ends the program, and the project stays as it
// was. The bound on the time is generous: what is tested is that the read
// never waits on a pipe nor takes the whole file into memory.
#include <QtTest>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "formats/bln.h"
#include "fake_interaction.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

enum class Command { OpenProject, DepthTable, LayerTable, ObservedField, Faults, Profiles };
enum class Item { Fifo, DevZeroLink, Folder, LongLine };

const char* command_name(Command c)
{
    switch (c) {
    case Command::OpenProject: return "open project";
    case Command::DepthTable: return "import mean density by depth";
    case Command::LayerTable: return "import mean density by layers";
    case Command::ObservedField: return "open observed field";
    case Command::Faults: return "import faults";
    case Command::Profiles: return "import profiles";
    }
    return "";
}

const char* item_name(Item i)
{
    switch (i) {
    case Item::Fifo: return "FIFO";
    case Item::DevZeroLink: return "/dev/zero link";
    case Item::Folder: return "folder";
    case Item::LongLine: return "200 MB of one line";
    }
    return "";
}

// The suffix each command's dialog offers, so that the command reaches its
// reader.
QString suffix_of(Command c)
{
    switch (c) {
    case Command::OpenProject: return "3Dproj";
    case Command::ObservedField: return "grd";
    case Command::Profiles: return "bln";
    default: return "txt";
    }
}

void run(MainWindow& w, Command c)
{
    switch (c) {
    case Command::OpenProject: w.on_open_project_triggered(); break;
    case Command::DepthTable: w.on_import_total_mean_dens_triggered(); break;
    case Command::LayerTable: w.on_import_layers_mean_dens_triggered(); break;
    case Command::ObservedField: w.on_open_observed_field_triggered(); break;
    case Command::Faults: w.on_import_faults_triggered(); break;
    case Command::Profiles: w.on_import_profiles_scheme_triggered(); break;
    }
}

field2D plane(std::size_t ny, std::size_t nx, double v)
{
    return field2D(ny, std::vector<double>(nx, v));
}

// A small layered model with a field, faults and profiles: what each
// command would replace.
void give_project(MainWindow& w)
{
    w.den_grid = vector3D(3, vector2D(2, std::vector<data_type>(3, 2.5f)));
    w.den_grid[1][1][2] = 2.7f;
    w.x_calc = {0, 10, 20};
    w.y_calc = {0, 10};
    w.z_calc = {0, 50, 100};
    w.horizons = {plane(2, 3, 0), plane(2, 3, 60)};
    w.horizons.set_geometry({3, 2, 0, 20, 0, 10});
    w.densities = {0, 0};
    w.fixed = {false, false};
    w.layers_names = {"Upper", "Lower"};
    w.observed_field.set_values(plane(2, 3, 1.5));
    w.observed_field.set_geometry({3, 2, 0, 20, 0, 10});
    w.faults.names = {"F"};
    w.faults.sticks = {{{QVector3D(1, 2, 3), QVector3D(1, 2, 30)}}};
    w.faults.inlines = {{{1, 1}}};
    w.faults.crosslines = {{{2, 2}}};
    w.profiles_scheme = {bln_polyline{0, 0, 20, 10}};
}

struct Snapshot {
    vector3D grid;
    HorizonStack horizons;
    field2D field;
    std::vector<QString> fault_names;
    std::vector<bln_polyline> profiles;
    std::size_t undo = 0;

    explicit Snapshot(const MainWindow& w)
        : grid(w.den_grid), horizons(w.horizons), field(w.observed_field.unmasked_values()), fault_names(w.faults.names),
          profiles(w.profiles_scheme), undo(w.undo_stack.size())
    {
    }
    bool operator==(const Snapshot& o) const
    {
        return grid == o.grid && horizons == o.horizons && field == o.field && fault_names == o.fault_names &&
               profiles == o.profiles && undo == o.undo;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Item)

class TestUnreadableFilesWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedAtOnce_data();
    void refusedAtOnce();

private:
    QTemporaryDir dir;
    QString long_line;  // the 200 MB file, written once
};

void TestUnreadableFilesWindow::initTestCase()
{
#ifndef Q_OS_UNIX
    QSKIP("pipes and devices are Unix files here");
#endif
    QVERIFY(dir.isValid());
    long_line = dir.filePath("long_line");
    QFile f(long_line);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, '1');
    for (int i = 0; i < 200; ++i)
        QCOMPARE(f.write(block), qint64(block.size()));
    f.close();
}

void TestUnreadableFilesWindow::refusedAtOnce_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<Item>("item");
    for (Command c : {Command::OpenProject, Command::DepthTable, Command::LayerTable, Command::ObservedField,
                      Command::Faults, Command::Profiles})
        for (Item i : {Item::Fifo, Item::DevZeroLink, Item::Folder, Item::LongLine})
            QTest::addRow("%s, %s", command_name(c), item_name(i)) << c << i;
}

void TestUnreadableFilesWindow::refusedAtOnce()
{
#ifdef Q_OS_UNIX
    QFETCH(Command, command);
    QFETCH(Item, item);
    const QString path = dir.filePath(QStringLiteral("%1_%2.%3").arg(int(command)).arg(int(item)).arg(suffix_of(command)));
    switch (item) {
    case Item::Fifo: QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
    case Item::DevZeroLink: QVERIFY(QFile::link("/dev/zero", path)); break;
    case Item::Folder: QVERIFY(QDir().mkdir(path)); break;
    case Item::LongLine: QVERIFY(QFile::link(long_line, path)); break;
    }

    FakeInteraction fake;
    MainWindow w;
    w.language = Language::English;
    give_project(w);
    const Snapshot before(w);
    fake.openNames << path;
    QElapsedTimer timer;
    timer.start();
    run(w, command);
    const qint64 ms = timer.elapsed();
    QVERIFY2(ms < 10000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(fake.errors().size(), 1);
    const QString error = fake.errors().front();
    // A file that is no file is named with the reason; a long line is
    // refused as the command refuses any file not of its kind.
    if (item != Item::LongLine)
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
    QVERIFY(Snapshot(w) == before);
    if (item == Item::Fifo)
        QVERIFY2(error.contains("pipe"), qPrintable(error));
    if (item == Item::DevZeroLink)
        QVERIFY2(error.contains("device"), qPrintable(error));
    if (item == Item::Folder)
        QVERIFY2(error.contains("folder"), qPrintable(error));
#endif
}

QTEST_MAIN(TestUnreadableFilesWindow)
#include "tst_unreadable_files_window.moc"
