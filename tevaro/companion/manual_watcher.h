// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay window: a click-through, always-on-top layer over the whole virtual desktop.
#pragma once

#include "../platform/overlay_host.h"
#include "companion.h"
#include "cursor_choice.h"
#include "frame_hook.h"
#include "overlay_window.h"
#include "painting.h"
#include "repaint_tracker.h"

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QTimer;
class QWindow;

namespace tevaro {

class ManualWatcher : public OverlayWindow, public Companion, public platform::OverlayHost {
    Q_OBJECT
public:
    // Needs the application object: reads the primary screen. Leaves the window hidden.
    ManualWatcher();
    ManualWatcher(Clock clock, Random random);

    // The orb's centre; the window's own position stays reachable as QWidget::x() and y().
    using Companion::x;
    using Companion::y;

    // Called on every frame, before the repaint request; not owned, null for none. The hook
    // is set by the desktop's backend, which takes it away again before the window goes.
    void set_frame_hook(FrameHook* hook) override { frame_hook_ = hook; }
    FrameHook* frame_hook() const override { return frame_hook_; }
    // The picture the window would show now.
    Scene current_scene() override;
    // Called after the screens changed and the window covers their new bounding rectangle.
    // This one window spans every screen; where it cannot (screens of mixed scale, or a
    // desktop whose overlay surface belongs to one output), a backend can hook in here and
    // give each screen an overlay of its own.
    std::function<void(const Screens&)> screens_observer;
    // The part of the picture the window shows, in window coordinates of v (its top left at
    // (0, 0)): empty while the window covers v, one screen's where a backend gives the window
    // one screen of several and draws the others in overlays of its own.
    void set_window_part(const QRect& part) override;
    QRect window_part() const override { return part_; }
    // The size of the whole picture: v's, of which the window may show a part.
    QSize picture_size() const { return part_.isEmpty() ? size() : v.size(); }
    // Where read_mouse takes the cursor from; reports from the compositor go here.
    CursorChoice cursor_choice;
    // The desktop's own reading of the toolkit's position, in global px, where the backend has
    // a cheaper one; none set, or no answer from it, leaves the sample to the toolkit.
    std::shared_ptr<CursorSource> cursor_source;

    QTimer* frame_timer() const { return timer; }
    QTimer* cursor_timer() const { return mouse_timer; }

    // The focused window covers `covered` (global px) in full-screen mode; empty when none
    // does. While that hides the companion (hidden_by_full_screen) the window is hidden and no
    // frame runs; the cursor is still sampled, and the narration steps on a timer of its own
    // at the moments its cadence falls due, so the book goes on by the wall clock. It comes
    // back with the state it had, its frames restarted.
    void set_full_screen(const QRect& covered);
    // Whether a full-screen window holds the companion hidden now.
    bool held_by_full_screen() const { return held_; }
    QTimer* narration_timer() const { return narration_timer_; }

    // What the desktop's backend sees of the window (manual_watcher_host.cpp).
    QWindow* native_window() override;
    QSize window_size() const override { return size(); }
    bool shown() const override { return isVisible(); }
    void repaint_now() override { repaint(); }
    void place(const QRect& geometry) override { OverlayWindow::place(geometry); }
    QRect picture_area() const override { return v; }
    const Screens& picture_screens() const override { return screens; }
    void set_cursor_source(std::shared_ptr<CursorSource> source) override {
        cursor_source = std::move(source);
    }
    void set_own_surface(std::unique_ptr<OwnSurface> surface) override {
        OverlayWindow::set_own_surface(std::move(surface));
    }
    void set_screens_observer(std::function<void(const Screens&)> observer) override {
        screens_observer = std::move(observer);
    }
    void set_shown_observer(std::function<void(bool)> observer) override;
    std::unique_ptr<platform::ScreenOverlay> make_screen_overlay(QScreen* screen) override;

signals:
    // The frame timer was started again (a full-screen window's hold ended), in a new phase.
    void frames_restarted();

public slots:
    void read_mouse();
    void tick();
    // Takes the toolkit's screens again; the window follows them at once.
    void follow_screens();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Takes the answer of the cursor sample asked for when the timer fired.
    bool event(QEvent* event) override;

private:
    void watch_screen(QScreen* screen);
    void set_screens_and_window(const Screens& now);
    // Hides or brings back the window as the full-screen window and the companion now stand.
    void follow_full_screen();
    // Arms the narration timer for the first millisecond the next line is due.
    void arm_narration();
    // The cursor's position as the toolkit has it: cursor_source's, else the toolkit's own.
    QPoint toolkit_cursor() const;
    // The rest of a cursor sample, with the source's answer where it gave one.
    void take_sample(const std::optional<QPoint>& answered);
    // Takes a sample asked for and not yet answered, before anything reads what it decides.
    void settle_sample();

    QTimer* timer = nullptr;
    QTimer* mouse_timer = nullptr;
    QTimer* narration_timer_ = nullptr; // runs only while held
    RepaintTracker tracker_;
    FrameHook* frame_hook_ = nullptr;
    QRect part_;
    QRect full_screen_;
    bool held_ = false;
    bool sample_asked_ = false;           // cursor_source was asked and its answer not yet taken
    bool frames_to_sample_phase_ = false; // the next sample restarts the frames in its phase
    bool stepped_since_restart_ = false;  // a frame step ran since the frame timer restarted

    QObject* shown_filter_ = nullptr; // a child, while set_shown_observer has an observer
};

// The screens of the primary screen's virtual desktop, the primary first, in the overlay's
// global coordinates; `gone` is left out (a screen being removed). Empty without a screen.
Screens desktop_screens(const QScreen* gone = nullptr);

} // namespace tevaro
