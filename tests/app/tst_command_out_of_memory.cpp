// Commands that run out of memory: every command is delivered through the
// program's application object, whose guard shows "Out of memory", keeps the
// model as it was and lets the program go on. The failure is injected by a
// budget on the allocations made after the command starts, or in the 3D
// view's redraw after it (on a display).
#include <QtTest>

#include "allocation_failure.h"
#include "app/application.h"
#include "app/mainwindow.h"
#include "editing/smoothing.h"
#include "formats/project_file.h"
#include "fake_interaction.h"
#include "shown_window.h"
#include "test_nodes.h"
#include "views/render_memory.h"

#include <QtDataVisualization/Q3DSurface>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using Command = std::function<void(MainWindow&)>;
Q_DECLARE_METATYPE(Command)

class TestCommandOutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    void command_fails_data();
    void command_fails();
    void out_of_memory_in_a_queued_call_data();
    void out_of_memory_in_a_queued_call();
    void redraw_fails_data();
    void redraw_fails();
    void project_open_fails_data();
    void project_open_fails();
};

namespace {

void give_grid(MainWindow& w)
{
    const int nx = 24, ny = 20, nz = 12;
    w.x_calc = nodes(nx, 0, 100);
    w.y_calc = nodes(ny, 0, 100);
    w.z_calc = nodes(nz, 0, 50);
    w.x_norm = w.x_calc;
    w.y_norm = w.y_calc;
    w.z_norm = w.z_calc;
    w.den_grid.assign(nz, vector2D(ny, std::vector<float>(nx)));
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                w.den_grid[k][j][i] = float(2.0 + 0.01 * i - 0.02 * j + 0.03 * k + ((i * 7 + j * 3 + k) % 5) * 0.1);
}

std::size_t grid_bytes(const MainWindow& w)
{
    return w.den_grid.size() * w.den_grid[0].size() * w.den_grid[0][0].size() * sizeof(float);
}

// Runs `command` as the program runs a command: from the event loop,
// through the application's notify.
void run_as_event(MainWindow& w, const Command& command)
{
    bool done = false;
    QTimer::singleShot(0, &w, [&] {
        done = true;
        command(w);
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCoreApplication::processEvents();
}

// What the command makes of the model when it has the memory.
vector3D result_of(const Command& command)
{
    MainWindow done;
    give_grid(done);
    run_as_event(done, command);
    return done.den_grid;
}

// Ends the test program when it is still alive after `seconds`: a window
// that stopped answering (a frame waiting for ever) fails the test instead of
// hanging it.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "FAIL: the window stopped answering\n");
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// Counts the frames of the 3D graph; once armed, the first allocation of the
// next frame fails.
class FrameFailure : public QObject
{
public:
    int frames = 0;
    bool armNext = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose) {
            ++frames;
            if (armNext) {
                armNext = false;
                allocation_failure::arm(0);
            }
        }
        return false;
    }
};

// Lets the window's pending events and frames pass.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

} // namespace

void TestCommandOutOfMemory::command_fails_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<double>("budget"); // in grids of the model's floats
    const std::vector<double> smooth = {0, 300, 300, 150, 0, 0};
    for (double budget : {0.0, 0.5, 1.5}) {
        const QByteArray b = QByteArray::number(budget);
        QTest::newRow("smoothing " + b) << Command([smooth](MainWindow& w) { w.smoothDensity(smooth); }) << budget;
        QTest::newRow("x gradient " + b) << Command([](MainWindow& w) { w.on_x_gradient_triggered(); }) << budget;
        QTest::newRow("full gradient " + b)
            << Command([](MainWindow& w) { w.on_full_gradient_triggered(); }) << budget;
        QTest::newRow("level means removed " + b)
            << Command([](MainWindow& w) { w.on_delete_mean_triggered(); }) << budget;
        QTest::newRow("level means " + b) << Command([](MainWindow& w) { w.on_calc_means_triggered(); }) << budget;
        QTest::newRow("zeros filled " + b) << Command([](MainWindow& w) { w.on_fill_zeros_triggered(); }) << budget;
    }
}

void TestCommandOutOfMemory::command_fails()
{
    QFETCH(Command, command);
    QFETCH(double, budget);
    FakeInteraction fake;
    const vector3D after = result_of(command);
    MainWindow w;
    w.language = Language::English;
    give_grid(w);
    const vector3D before = w.den_grid;
    const std::vector<double> x = w.x_calc, y = w.y_calc, z = w.z_calc;
    const std::size_t undo = w.undo_stack.size();
    const int failures = allocation_failure::failures();

    run_as_event(w, [&](MainWindow& window) {
        allocation_failure::arm(static_cast<unsigned long long>(budget * grid_bytes(window)));
        command(window);
        allocation_failure::disarm();
    });
    allocation_failure::disarm();
    if (allocation_failure::failures() == failures)
        QSKIP("the command finished within the budget");
    QCOMPARE(fake.errors(), QStringList{"Out of memory"});
    // The model as it was, or the command's whole result when only the
    // redraw after it failed: never a half-changed grid.
    QCOMPARE(w.x_calc, x);
    QCOMPARE(w.y_calc, y);
    QCOMPARE(w.z_calc, z);
    if (w.den_grid == before)
        QCOMPARE(w.undo_stack.size(), undo);
    else
        QVERIFY(w.den_grid == after);

    // The program goes on: the same command runs to its end now.
    fake.clear();
    run_as_event(w, command);
    QVERIFY(fake.errors().isEmpty());
}

void TestCommandOutOfMemory::out_of_memory_in_a_queued_call_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("Недостаточно памяти ");
    QTest::newRow("English") << Language::English << QString("Out of memory");
}

// A slot called by name from the event loop (as the form's actions are) that
// throws: the window stays, shows the message in its language, and the next
// event is handled.
void TestCommandOutOfMemory::out_of_memory_in_a_queued_call()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    FakeInteraction fake;
    MainWindow w;
    w.language = language;
    give_grid(w);
    const vector3D before = w.den_grid;
    const std::vector<double> smooth = {0, 300, 300, 150, 0, 0};
    QMetaObject::invokeMethod(&w, "smoothDensity", Qt::QueuedConnection, Q_ARG(std::vector<double>, smooth));
    // The first allocation of a plane of the grid fails (the event's own are smaller).
    allocation_failure::arm(0, w.den_grid[0].size() * w.den_grid[0][0].size() * sizeof(double));
    QTRY_COMPARE_WITH_TIMEOUT(fake.errors().size(), 1, 5000);
    allocation_failure::disarm();
    QCOMPARE(fake.errors().first(), text);
    QVERIFY(w.den_grid == before);
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 5000);
}

// What the note on a view left empty says the command did.
enum class Did { Undoable, Changed, Nothing };
Q_DECLARE_METATYPE(Did)

void TestCommandOutOfMemory::redraw_fails_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("inFrame");
    QTest::addColumn<Language>("language");
    QTest::addColumn<Command>("first");  // run before it, with memory; may be empty
    QTest::addColumn<Did>("did");
    const Command none;
    const std::vector<double> smooth = {0, 300, 300, 150, 0, 0};
    const Command smoothing = [smooth](MainWindow& w) { w.smoothDensity(smooth); };
    const Command view = [](MainWindow& w) { w.on_view_dens_triggered(); };
    // Twice the columns: the regrid replaces the grid and clears the undo
    // history.
    const Command regrid = [](MainWindow& w) { w.regrid3Dgrid({0, 2300, 50, 0, 1900, 100, 0, 550, 50}); };
    const std::pair<const char*, Command> commands[] = {
        {"x gradient", [](MainWindow& w) { w.on_x_gradient_triggered(); }},
        {"level means removed", [](MainWindow& w) { w.on_delete_mean_triggered(); }},
        {"full gradient", [](MainWindow& w) { w.on_full_gradient_triggered(); }},
    };
    for (const auto& c : commands) {
        // An allocation of the graph's frame that draws the command's result.
        QTest::newRow(QByteArray(c.first) + ", in the frame") << c.second << true << Language::English << none << Did::Undoable;
        // No memory for the series the view is to be given (every large
        // allocation of the command and its redraw fails).
        QTest::newRow(QByteArray(c.first) + ", for the series") << c.second << false << Language::English << none << Did::Undoable;
        // The note tells what this command did, whatever came before it.
        QTest::newRow(QByteArray(c.first) + ", for the series, after a smoothing")
            << c.second << false << Language::English << smoothing << Did::Undoable;
        QTest::newRow(QByteArray(c.first) + ", for the series, after a view command")
            << c.second << false << Language::English << view << Did::Undoable;
        QTest::newRow(QByteArray(c.first) + ", for the series, after a regrid")
            << c.second << false << Language::English << regrid << Did::Undoable;
    }
    // Run from a dialog: the command runs in the dialog's own event loop,
    // within the event that opened the dialog, and the redraw's note comes
    // while that event is still in hand.
    auto from_dialog = [](Command c) {
        return Command([c](MainWindow& w) {
            QEventLoop dialog;
            QTimer::singleShot(0, &w, [&] {
                c(w);
                QTimer::singleShot(0, &dialog, &QEventLoop::quit);
            });
            dialog.exec();
        });
    };
    QTest::newRow("x gradient from a dialog, for the series")
        << from_dialog(commands[0].second) << false << Language::English << none << Did::Undoable;
    QTest::newRow("x gradient from a dialog, for the series, after a regrid")
        << from_dialog(commands[0].second) << false << Language::English << regrid << Did::Undoable;
    QTest::newRow("regrid from a dialog, for the series, after an x gradient")
        << from_dialog(regrid) << false << Language::English << commands[0].second << Did::Changed;
    QTest::newRow("smoothing from a dialog, for the series, after a view command")
        << from_dialog(smoothing) << false << Language::English << view << Did::Undoable;
    QTest::newRow("x gradient, for the series, in Russian") << commands[0].second << false << Language::Russian << none << Did::Undoable;
    QTest::newRow("regrid, for the series") << regrid << false << Language::English << none << Did::Changed;
    QTest::newRow("regrid, for the series, after an x gradient")
        << regrid << false << Language::English << commands[0].second << Did::Changed;
    QTest::newRow("regrid, for the series, after a smoothing") << regrid << false << Language::English << smoothing << Did::Changed;
    QTest::newRow("regrid, for the series, in Russian") << regrid << false << Language::Russian << none << Did::Changed;
    QTest::newRow("view command, for the series, after an x gradient")
        << view << false << Language::English << commands[0].second << Did::Nothing;
    QTest::newRow("view command, for the series, after a regrid") << view << false << Language::English << regrid << Did::Nothing;
}

// The message on a view left empty after a command, by what the command did.
static QString viewLeftEmptyAfterCommand(Language language, Did did = Did::Undoable)
{
    const QString view = language == Language::Russian ? QString::fromUtf8("Пуста только 3D-сцена: для её отрисовки недостаточно "
                                                           "памяти; она будет отрисована, когда памяти станет "
                                                           "достаточно.")
                                       : QString("Only the 3D view is left empty: there is not enough memory to draw "
                                                 "it; it is drawn again when memory allows.");
    switch (did) {
    case Did::Undoable:
        return (language == Language::Russian ? QString::fromUtf8("Команда выполнена (Отмена возвращает прежнее состояние). ")
                              : QString("The command was carried out (Undo takes it back). ")) +
               view;
    case Did::Changed:
        return (language == Language::Russian ? QString::fromUtf8("Команда выполнена. ") : QString("The command was carried out. ")) +
               view;
    case Did::Nothing:
        break;
    }
    return view + (language == Language::Russian ? QString::fromUtf8(" Данные не изменены этим.") : QString(" The data are not affected."));
}

// The 3D view runs out of memory while it redraws after a command: the
// command's result stays whole, the window answers events and draws again,
// and either the frame went on (no message) or the view was left empty with
// a message that the command was carried out and only the view is empty
// (not "Out of memory", which would have the user run the command again),
// and is drawn by the next redraw.
void TestCommandOutOfMemory::redraw_fails()
{
    QFETCH(Command, command);
    QFETCH(bool, inFrame);
    QFETCH(Language, language);
    QFETCH(Command, first);
    QFETCH(Did, did);
    if (withoutDisplay())
        QSKIP("needs a display with OpenGL");
    FakeInteraction fake;
    auto w = shownMainWindow(QSize(900, 600));
    QVERIFY(w);
    w->language = language;
    give_grid(*w);
    w->on_view_dens_triggered();
    settle();
    if (first) {
        run_as_event(*w, first);
        settle();
        QVERIFY2(fake.errors().isEmpty(), qPrintable(fake.errors().join('\n')));
    }
    // What the command makes of the model as it now is, with the memory.
    vector3D after;
    {
        MainWindow done;
        done.den_grid = w->den_grid;
        done.x_calc = w->x_calc, done.y_calc = w->y_calc, done.z_calc = w->z_calc;
        done.x_norm = w->x_norm, done.y_norm = w->y_norm, done.z_norm = w->z_norm;
        done.minZ = w->minZ, done.maxZ = w->maxZ, done.dz = w->dz;
        run_as_event(done, command);
        after = done.den_grid;
    }
    const int shown = w->graph->seriesList().size();
    QVERIFY(shown > 0);
    FrameFailure frames;
    w->graph->installEventFilter(&frames);
    const int failures = allocation_failure::failures();
    const std::size_t undo = w->undo_stack.size();
    {
        Watchdog dog(60);
        const int drawn = frames.frames;
        run_as_event(*w, [&](MainWindow& window) {
            if (!inFrame)  // larger than any allocation of the command on this grid
                allocation_failure::arm(0, 64 * 1024, true);
            command(window);
            // The series are refused within the command's redraw; a frame
            // drawn while every large allocation still failed would fail
            // more than the fund set aside for one failure in a frame can
            // cover (the frame's own failure is the other row's case).
            if (!inFrame)
                allocation_failure::disarm();
            frames.armNext = inFrame;
            window.graph->requestUpdate();
        });
        // The frame that draws the command's result, and the events after it.
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames > drawn, 5000);
        settle();
        allocation_failure::disarm();
        QVERIFY(allocation_failure::failures() > failures);

        // The command's whole result.
        QVERIFY(w->den_grid == after);
        if (did == Did::Undoable)
            QCOMPARE(w->undo_stack.size(), std::min(undo + 1, std::size_t(3)));
        else if (did == Did::Changed)
            QCOMPARE(w->undo_stack.size(), std::size_t(0));
        else
            QCOMPARE(w->undo_stack.size(), undo);
        if (inFrame) {
            QVERIFY(fake.errors().isEmpty());
            QCOMPARE(w->graph->seriesList().size(), shown);
        } else {
            QCOMPARE(fake.errors(), QStringList{viewLeftEmptyAfterCommand(language, did)});
            QVERIFY(w->graph->seriesList().isEmpty());
        }
        // The window answers events, and the graph draws frames.
        bool later = false;
        QTimer::singleShot(0, [&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 5000);
        const int before = frames.frames;
        w->graph->requestUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames > before, 5000);
        QVERIFY(!w->graph->renderToImage().isNull());
    }
    QVERIFY(render_memory::fund_held());

    // The next redraw draws the view whole.
    fake.clear();
    w->on_view_dens_triggered();
    settle();
    QVERIFY(fake.errors().isEmpty());
    QCOMPARE(w->graph->seriesList().size(), shown);
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    qRegisterMetaType<std::vector<double>>("std::vector<double>");
    TestCommandOutOfMemory test;
    return QTest::qExec(&test, argc, argv);
}

// A sound project that memory cannot hold is reported as such, in the
// window's language, never as a damaged file; the open project stays.
void TestCommandOutOfMemory::project_open_fails_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("said");
    QTest::newRow("English") << Language::English << QStringLiteral("Not enough memory to read file \"%1\": block 1 (density grid) holds 2000 x 3 x 4 cells");
    QTest::newRow("Russian") << Language::Russian << QStringLiteral("Недостаточно памяти, чтобы прочитать файл \"%1\": блок 1 (плотностная модель): 2000 x 3 x 4 ячеек");
}

void TestCommandOutOfMemory::project_open_fails()
{
    QFETCH(Language, language);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.3Dproj"));
    ProjectData data;
    data.density.cells.assign(4, vector2D(3, std::vector<float>(2000, 2.5f)));
    data.density.x = nodes(2000, 0, 10);
    data.density.y = nodes(3, 0, 10);
    data.density.z = nodes(4, 0, 10);
    QVERIFY(write_project_file(path, data).ok());

    FakeInteraction fake;
    MainWindow w;
    w.language = language;
    give_grid(w);
    const vector3D before = w.den_grid;
    const int failures = allocation_failure::failures();
    fake.openNames << path;
    run_as_event(w, [&](MainWindow& window) {
        // Larger than every allocation of the open but the grid's rows.
        allocation_failure::arm(0, 4096, true);
        window.on_open_project_triggered();
        allocation_failure::disarm();
    });
    allocation_failure::disarm();
    QVERIFY(allocation_failure::failures() > failures);
    QCOMPARE(fake.errors(), QStringList{said.arg(QDir::toNativeSeparators(path))});
    QVERIFY(w.den_grid == before);
}

#include "tst_command_out_of_memory.moc"
