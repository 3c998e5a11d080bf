// The overlay window: a click-through, always-on-top layer over the whole virtual desktop.
#pragma once

#include "companion.h"
#include "cursor_choice.h"
#include "painting.h"

#include <QWidget>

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
    // Where read_mouse takes the cursor from; reports from the compositor go here.
    CursorChoice cursor_choice;

    QTimer* frame_timer() const { return timer; }
    QTimer* cursor_timer() const { return mouse_timer; }

public slots:
    void read_mouse();
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer = nullptr;
    QTimer* mouse_timer = nullptr;
    RepaintTracker tracker_;
    FrameHook* frame_hook_ = nullptr;
};

// The primary screen's virtual geometry, or an empty rectangle when there is no screen.
QRect primary_virtual_geometry();

} // namespace tevaro
