#pragma once
// Helpers of the main-window tests of the forward calculation and the
// inversions: node vectors, the action icons, polling while a run processes
// events, answering the inversion dialog and the field misfit.
#include "app/mainwindow.h"
#include "engine/field_stats.h"
#include "engine/forward.h"
#include "engine/inversion_parameters.h"
#include "fake_interaction.h"
#include "test_nodes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace windowtest {

// A scripted interaction and a fresh main window in English, made before each
// test function and dropped after it (the window first: closing it may still
// go through the interaction).
struct FreshWindow
{
    std::unique_ptr<FakeInteraction> fake;
    std::unique_ptr<MainWindow> w;

    void make_window()
    {
        fake.reset(new FakeInteraction);
        w.reset(new MainWindow);
        w->language = Language::English;
    }
    void drop_window()
    {
        w.reset();
        fake.reset();
    }
};

// The field of the window's density grid at its calculation height, by the
// core's storage-off forward on one thread: the reference the window's
// commands are checked against.
inline field2D window_grid_field(const MainWindow& w)
{
    ForwardGeometry g;
    if (forward_geometry(w.den_grid, w.x_calc, w.y_calc, w.z_calc, w.calc_height, w.expansion_factor, g)
        != ForwardStatus::Completed)
        qFatal("geometry of the window's grid refused");
    field2D f;
    forward_without_store(w.den_grid, g, f, 1);
    return f;
}

inline bool same_icon(const QIcon& icon, const char* path)
{
    return icon.pixmap(32).toImage() == QIcon(QString::fromUtf8(path)).pixmap(32).toImage();
}

// Calls `poll` at every event processing inside `action` (a run processes
// events between its steps).
inline void while_running(const std::function<void()>& poll, const std::function<void()>& action)
{
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, poll);
    timer.start();
    action();
    timer.stop();
}

// Answers the inversion dialog that `action` opens: `fill` sets its widgets,
// then OK or Cancel. Another modal window still open after ten seconds is
// closed so that the test cannot hang. Returns whether the dialog was seen.
inline bool answer_inversion_dialog(const std::function<void(inversion_parameters*)>& fill, bool ok,
                                    const std::function<void()>& action)
{
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<inversion_parameters*>(QApplication::activeModalWidget());
        if (d && !seen) {
            seen = true;
            if (fill)
                fill(d);
            d->findChild<QPushButton*>(ok ? "ok_button" : "cancel_button")->click();
        } else if (!d && clock.elapsed() > 10000) {
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

// RMS of the observed minus the calculated field.
inline double misfit(const MainWindow& w) { return field_misfit(BlankedMap(w.observed_field.unmasked_values(), kNoBlankNodes), w.Vz_calculated).rms; }

} // namespace windowtest
