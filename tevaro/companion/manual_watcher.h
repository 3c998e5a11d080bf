// The overlay window: a click-through, always-on-top layer over the whole virtual desktop.
#pragma once

#include "companion.h"
#include "cursor_choice.h"
#include "painting.h"

#include <QWidget>

#include <functional>

class QScreen;
class QTimer;

namespace tevaro {

// Work of the desktop beneath on every frame, with the picture the frame asks for.
class FrameHook {
public:
    virtual ~FrameHook() = default;
    virtual void frame(const Scene& next) = 0;
};

class ManualWatcher : public QWidget, public Companion {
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
    void set_frame_hook(FrameHook* hook) { frame_hook_ = hook; }
    FrameHook* frame_hook() const { return frame_hook_; }
    // The picture the window would show now.
    Scene current_scene();
    // Called after the screens changed and the window covers their new bounding rectangle.
    // This one window spans every screen; where it cannot (screens of mixed scale, or a
    // desktop whose overlay surface belongs to one output), a backend can hook in here and
    // give each screen an overlay of its own.
    std::function<void(const Screens&)> screens_observer;
    // The part of the picture the window shows, in window coordinates of v (its top left at
    // (0, 0)): empty while the window covers v, one screen's where a backend gives the window
    // one screen of several and draws the others in overlays of its own.
    void set_window_part(const QRect& part);
    // The size of the whole picture: v's, of which the window may show a part.
    QSize picture_size() const { return part_.isEmpty() ? size() : v.size(); }
    // Where read_mouse takes the cursor from; reports from the compositor go here.
    CursorChoice cursor_choice;

    QTimer* frame_timer() const { return timer; }
    QTimer* cursor_timer() const { return mouse_timer; }

public slots:
    void read_mouse();
    void tick();
    // Takes the toolkit's screens again; the window follows them at once.
    void follow_screens();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void watch_screen(QScreen* screen);
    void set_screens_and_window(const Screens& now);

    QTimer* timer = nullptr;
    QTimer* mouse_timer = nullptr;
    RepaintTracker tracker_;
    FrameHook* frame_hook_ = nullptr;
    QRect part_;
};

// The screens of the primary screen's virtual desktop, the primary first, in the overlay's
// global coordinates; `gone` is left out (a screen being removed). Empty without a screen.
Screens desktop_screens(const QScreen* gone = nullptr);

} // namespace tevaro
