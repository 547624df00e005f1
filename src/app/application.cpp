#include "app/application.h"

#include "app/interaction.h"
#include "app/mainwindow.h"
#include "common/bilingual_text.h"
#include "engine/forward_messages.h"
#include "views/render_memory.h"

#include <QThread>

#include <array>
#include <cstddef>
#include <new>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Free heap kept by the allocator beyond which a finished run or command
// gives it back: a large command's working grids, not the small change of
// ordinary events or of a run whose arrays the next run takes again. (A trim
// returns every free page inside the heap, and the next run faults each of
// them in again: trimming after every run made a long session's runs a
// third slower than a fresh process's.)
constexpr std::size_t kKeptFreeHeapLimit = std::size_t(64) << 20;

// Blocks from this size up get their own mappings, which a free gives back
// at once: the large arrays that come and go with a run or a redraw.
constexpr int kOwnMappingBytes = 1 << 20;

// Fixed thresholds instead of the allocator's moving ones, which after the
// first large block freed serve the next ones from the heap (where they stay
// after they are freed), and which give the top of a worker's heap back
// (and fault it in again) whenever a little of it is free.
void configure_heap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, int(kKeptFreeHeapLimit));
#endif
}

quint64 g_undo_snapshots = 0; // GUI thread only

// What a command did, for the message on a 3D view left empty by its
// redraw (GUI thread only): changed the grid with an undo snapshot, changed
// the data shown without one (a regrid, an open), left them as they were, or
// was refused for lack of memory.
enum class LastCommand { Other, TookSnapshot, Changed, Refused };
LastCommand g_last_command = LastCommand::Other;
thread_local int t_depth = 0;  // nesting of notify on this thread

// The data sets the 3D view draws, told apart by their storage: a command
// that puts a new grid or new horizons in place changes the mark.
struct DataMark {
    std::array<const void*, 5> data{};
    std::array<std::size_t, 5> size{};
    bool operator==(const DataMark& o) const { return data == o.data && size == o.size; }
};

// The command in hand: the outermost command event being delivered, from
// its start (GUI thread only).
struct CommandInHand {
    bool active = false;
    quint64 number = 0;     // counts the commands
    quint64 snapshots = 0;  // undo snapshots taken before it
    DataMark mark;          // the data before it
};
CommandInHand g_command;
quint64 g_shortage_command = 0;  // the command in hand when the view ran short (0: none)
bool g_note_pending = false;     // a view left empty by the command in hand, told when it ends

// Counts the nesting of notify while it lives.
struct Depth {
    Depth() { ++t_depth; }
    ~Depth() { --t_depth; }
};

// The events that run commands: menu and button clicks, keys and
// shortcuts, queued calls and dialogs closing.
bool starts_commands(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
    case QEvent::MetaCall:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

MainWindow* main_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w))
            return window;
    return nullptr;
}

DataMark data_mark()
{
    DataMark m;
    if (const MainWindow* w = main_window()) {
        m.data = {w->den_grid.data(), w->Vp_grid.data(), w->Vs_grid.data(), w->regularizer.data(), w->horizons.unmasked_depths().data()};
        m.size = {w->den_grid.size(), w->Vp_grid.size(), w->Vs_grid.size(), w->regularizer.size(), w->horizons.size()};
    }
    return m;
}

// What the command in hand has done so far.
LastCommand outcome_in_hand()
{
    if (g_undo_snapshots != g_command.snapshots)
        return LastCommand::TookSnapshot;
    return data_mark() == g_command.mark ? LastCommand::Other : LastCommand::Changed;
}

// The 3D view could not get the memory to draw (a redraw after a command
// that was carried out, or a frame): the data stand, only the view is empty.
QString view_left_empty_text(Language language, LastCommand command)
{
    const QString view =
        BilingualText(Russian("Пуста только 3D-сцена: для её отрисовки недостаточно памяти; она будет отрисована, "
                              "когда памяти станет достаточно."),
                      English("Only the 3D view is left empty: there is not enough memory to draw it; it is drawn "
                              "again when memory allows.")).in(language);
    if (command == LastCommand::TookSnapshot)
        return BilingualText(Russian("Команда выполнена (Отмена возвращает прежнее состояние). "),
                             English("The command was carried out (Undo takes it back). ")).in(language) +
               view;
    if (command == LastCommand::Changed)
        return BilingualText(Russian("Команда выполнена. "),
                             English("The command was carried out. ")).in(language) + view;
    return view + BilingualText(Russian(" Данные не изменены этим."),
                                English(" The data are not affected.")).in(language);
}

void show_view_left_empty_after(LastCommand command)
{
    // A command refused for memory has said so already ("Out of memory").
    if (command == LastCommand::Refused)
        return;
    if (MainWindow* window = main_window())
        window->show_error(view_left_empty_text(window->language, command));
    else
        interaction()->error(view_left_empty_text(Language::Russian, command));
}

// Where the view ran short: within a command (its redraw, or a frame while it
// lets events through) or in a frame between commands.
void note_shortage()
{
    g_shortage_command = g_command.active ? g_command.number : 0;
}

void show_view_left_empty()
{
    // Found short within the command still in hand: told when the command
    // ends, with what it did by then.
    if (g_shortage_command != 0 && g_command.active && g_shortage_command == g_command.number) {
        g_note_pending = true;
        return;
    }
    // Otherwise the view was to draw what the last command left.
    show_view_left_empty_after(g_last_command);
}

} // namespace

void note_undo_snapshot()
{
    ++g_undo_snapshots;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The 3D view left empty, or its frame skipped, for lack of memory.
    render_memory::set_shortage_report(&show_view_left_empty);
    render_memory::set_shortage_notice(&note_shortage);
    configure_heap();
}

Application::~Application()
{
    render_memory::set_shortage_report(nullptr);
    render_memory::set_shortage_notice(nullptr);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    const quint64 snapshots = g_undo_snapshots;
    const bool command = t_depth == 0 && starts_commands(event) && QThread::currentThread() == thread();
    if (command) {
        g_command.active = true;
        ++g_command.number;
        g_command.snapshots = snapshots;
        g_command.mark = data_mark();
        g_note_pending = false;
    }
    try {
        bool handled = false;
        if (render_memory::is_graph_frame(receiver, event)) {
            // The 3D view draws only with memory at hand (render_memory.h).
            render_memory::FrameScope frame(receiver);
            if (!frame.mayDraw())
                return true;
            Depth depth;
            return QApplication::notify(receiver, event);
        }
        {
            Depth depth;
            handled = QApplication::notify(receiver, event);
        }
        if (command) {
            g_last_command = outcome_in_hand();
            g_command.active = false;
            release_large_free_heap();
            render_memory::retry_skipped_frame();
            if (g_note_pending) {
                g_note_pending = false;
                show_view_left_empty_after(g_last_command);
            }
        }
        return handled;
    } catch (const std::bad_alloc&) {
        if (command)
            g_command.active = false;
        report_command_out_of_memory(g_undo_snapshots != snapshots);
    } catch (const std::length_error&) {
        // A container asked for more elements than it can ever hold.
        if (command)
            g_command.active = false;
        report_command_out_of_memory(g_undo_snapshots != snapshots);
    }
    return false;
}

void release_free_heap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void release_large_free_heap()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    if (mallinfo2().fordblks > kKeptFreeHeapLimit)
        release_free_heap();
#else
    release_free_heap();
#endif
}

void report_command_out_of_memory(bool snapshot_taken)
{
    g_last_command = LastCommand::Refused;
    g_note_pending = false;  // "Out of memory" says it
    release_free_heap();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    MainWindow* window = main_window();
    if (!window) {
        interaction()->error(out_of_memory_text(Language::Russian));
        return;
    }
    if (snapshot_taken && !window->undo_stack.empty() && window->undo_stack.back().type == 1) {
        // The grid as it was before the command, and the view redrawn from
        // it; should even that fail, the snapshot stays for Undo. A view left
        // empty for lack of memory is told by the message below.
        render_memory::QuietShortage quiet;
        try {
            window->on_actionUndo_triggered();
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        release_free_heap();
    }
    window->show_error(out_of_memory_text(window->language));
}
