// Overlay window set-up, its timers and its paint handler.
#include "manual_watcher.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tevaro {

QRect primary_virtual_geometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A session without any screen still gets a window, just an empty one.
    return screen ? screen->virtualGeometry() : QRect();
}

ManualWatcher::ManualWatcher() : ManualWatcher(now_ms, default_random()) {}

ManualWatcher::ManualWatcher(Clock clock, Random random)
    : QWidget(nullptr), Companion(primary_virtual_geometry(), std::move(clock), std::move(random)) {
#ifdef TEVARO_FULL_REPAINT
    bubble_layout = BubbleLayout(false);
#endif
    setGeometry(v);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                   // The mouse attribute alone leaves the native window catching clicks.
                   Qt::WindowTransparentForInput |
                   // Never takes the keyboard focus from the window the user types in.
                   Qt::WindowDoesNotAcceptFocus |
                   // Some window managers frame the window and their frame catches clicks.
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ManualWatcher::tick);
    timer->start(FRAME_INTERVAL_MS);
    mouse_timer = new QTimer(this);
    connect(mouse_timer, &QTimer::timeout, this, &ManualWatcher::read_mouse);
    mouse_timer->start(16); // ms, fixed: the split speeds are distances per 16 ms sample
    QTimer::singleShot(900, this, [this] { say_manual_next(); });
}

void ManualWatcher::read_mouse() {
    Companion::read_mouse(cursor_choice.position([] { return QCursor::pos(); }));
}

void ManualWatcher::tick() {
    const std::int64_t t = Companion::tick();
    const Scene next = scene_at(t, t, width(), height());
    if (frame_hook_)
        frame_hook_->frame(next);
#ifdef TEVARO_FULL_REPAINT
    update();
#else
    // Only what changed: the whole desktop-sized window would cost in proportion to its area.
    const QRegion region = tracker_.frame_region(next);
    if (!region.isEmpty())
        update(region);
#endif
}

Scene ManualWatcher::current_scene() {
    const std::int64_t t = read_clock();
    return scene_at(t, t, width(), height());
}

void ManualWatcher::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scene drawn = paint(p, width(), height());
    p.end();
    tracker_.painted(event->region(), drawn);
}

} // namespace tevaro
