// SPDX-License-Identifier: GPL-3.0-or-later
// Overlay window set-up, its timers and its paint handler.
#include "manual_watcher.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace tevaro {

Screens desktop_screens(const QScreen* gone) {
    Screens out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return out;
    QList<QScreen*> siblings = primary->virtualSiblings();
    // The primary first, the others in the toolkit's order: the first of equals wins ties.
    siblings.removeAll(primary);
    siblings.prepend(primary);
    for (const QScreen* s : siblings) {
        if (s == gone)
            continue;
        out.push_back(Screen{s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
    }
    return out;
}

ManualWatcher::ManualWatcher() : ManualWatcher(now_ms, default_random()) {}

ManualWatcher::ManualWatcher(Clock clock, Random random)
    // The bounding rectangle of the screens: the primary's virtual geometry; an empty window
    // without any screen.
    : OverlayWindow(nullptr), Companion(desktop_screens(), std::move(clock), std::move(random)) {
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
    narration_timer_ = new QTimer(this);
    narration_timer_->setSingleShot(true);
    // A coarse timer may fire a little early, which would only cost one more wake-up.
    narration_timer_->setTimerType(Qt::PreciseTimer);
    connect(narration_timer_, &QTimer::timeout, this, [this] {
        narration_step(read_clock());
        arm_narration();
    });

    // Screens plugged in, unplugged, moved, resized or rescaled are followed at once.
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watch_screen(s);
        follow_screens();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* s) {
        // The toolkit may still list the screen while it tells of its removal.
        set_screens_and_window(desktop_screens(s));
        // And once it is gone for good.
        QTimer::singleShot(0, this, &ManualWatcher::follow_screens);
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ManualWatcher::follow_screens);
    for (QScreen* s : QGuiApplication::screens())
        watch_screen(s);
}

void ManualWatcher::watch_screen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ManualWatcher::follow_screens);
    connect(screen, &QScreen::availableGeometryChanged, this, &ManualWatcher::follow_screens);
    connect(screen, &QScreen::virtualGeometryChanged, this, &ManualWatcher::follow_screens);
    // The device pixel ratio follows the logical resolution.
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ManualWatcher::follow_screens);
}

void ManualWatcher::follow_screens() {
    set_screens_and_window(desktop_screens());
}

void ManualWatcher::set_screens_and_window(const Screens& now) {
    // With no screen left (for a moment, while the last one is replaced) the companion keeps
    // the last ones until one comes back.
    if (now.empty() || now == screens)
        return;
    set_screens(now);
    place(v);
    // The window's coordinates may have moved under the picture: all of it again.
    update();
    if (screens_observer)
        screens_observer(screens);
    follow_full_screen();
}

void ManualWatcher::set_window_part(const QRect& part) {
    if (part == part_)
        return;
    part_ = part;
    update();
}

namespace {

// The answer of a cursor sample, posted when the timer fires. The toolkit posts a repaint
// request at Qt::LowEventPriority; one step lower, the answer is read after the frame's paint.
const QEvent::Type SAMPLE_ANSWER = QEvent::Type(QEvent::registerEventType());
constexpr int SAMPLE_ANSWER_PRIORITY = Qt::LowEventPriority - 1;

} // namespace

void ManualWatcher::read_mouse() {
    if (frames_to_sample_phase_) {
        // The frames came back while the cursor was being sampled all along: from here both
        // timers run in this sample's phase again, the frame's first, so that one wake-up
        // serves both and the frame step still comes before the sample. This wake-up's frame
        // step is taken now, unless the frame timer took it already.
        frames_to_sample_phase_ = false;
        timer->start(FRAME_INTERVAL_MS);
        mouse_timer->start(16);
        if (!stepped_since_restart_)
            tick();
    }
    settle_sample();
    // The question goes out now, and its answer is read once this frame is drawn, by when it has
    // come: no wait of its own. The paint shows nothing a sample decides; the next frame step,
    // which reads it, comes after.
    if (cursor_source && !cursor_choice.has_report() && cursor_source->ask()) {
        sample_asked_ = true;
        QCoreApplication::postEvent(this, new QEvent(SAMPLE_ANSWER), SAMPLE_ANSWER_PRIORITY);
        return;
    }
    take_sample(std::nullopt);
}

void ManualWatcher::settle_sample() {
    if (!sample_asked_)
        return;
    sample_asked_ = false;
    // A backend that went away took its source along; the question is lost with it.
    take_sample(cursor_source ? cursor_source->answer() : std::nullopt);
}

void ManualWatcher::take_sample(const std::optional<QPoint>& answered) {
    Companion::read_mouse(
        cursor_choice.position([&] { return answered ? *answered : QCursor::pos(); }));
    if (!full_screen_.isEmpty())
        follow_full_screen();
}

bool ManualWatcher::event(QEvent* event) {
    if (event->type() == SAMPLE_ANSWER) {
        settle_sample();
        return true;
    }
    return OverlayWindow::event(event);
}

QPoint ManualWatcher::toolkit_cursor() const {
    if (cursor_source && cursor_source->ask()) {
        if (const std::optional<QPoint> p = cursor_source->answer())
            return *p;
    }
    return QCursor::pos();
}

void ManualWatcher::set_full_screen(const QRect& covered) {
    settle_sample();
    full_screen_ = covered;
    follow_full_screen();
}

void ManualWatcher::follow_full_screen() {
    const bool hide_now = hidden_by_full_screen(full_screen_);
    if (hide_now != held_) {
        held_ = hide_now;
        if (held_) {
            timer->stop();
            frames_to_sample_phase_ = false;
            hide();
            arm_narration();
        } else {
            narration_timer_->stop();
            show();
            raise();
            // The picture may have changed while nothing was painted: all of it again.
            update();
            timer->start(FRAME_INTERVAL_MS);
            // In a phase of its own, beside a cursor timer that never stopped: two wake-ups a
            // frame, until the next sample moves the frames into its phase.
            frames_to_sample_phase_ = mouse_timer->isActive();
            stepped_since_restart_ = false;
            emit frames_restarted();
        }
    }
    // Held on the only screen, the cursor cannot change anything until full screen ends, and
    // sampling it is most of what the program would still cost; with several it may bring the
    // orb out onto another screen.
    const bool sample = !held_ || screens.size() > 1;
    if (sample && !mouse_timer->isActive()) {
        place_cursor(cursor_choice.position([this] { return toolkit_cursor(); }));
        mouse_timer->start(16);
    } else if (!sample && mouse_timer->isActive()) {
        mouse_timer->stop();
    }
}

void ManualWatcher::arm_narration() {
    // The step shows a line once more than MANUAL_GAP_MS have passed: one ms beyond it.
    const std::int64_t due = last_manual_say + MANUAL_GAP_MS + 1 - read_clock();
    narration_timer_->start(int(std::clamp<std::int64_t>(due, 0, MANUAL_GAP_MS + 1)));
}

void ManualWatcher::tick() {
    stepped_since_restart_ = true;
    settle_sample();
    const std::int64_t t = Companion::tick();
    if (!full_screen_.isEmpty()) {
        // The orb may have come onto the full-screen window's screen.
        follow_full_screen();
        if (held_)
            return;
    }
    const Scene next = scene_at(t, t, picture_size().width(), picture_size().height());
    if (frame_hook_)
        frame_hook_->frame(next);
#ifdef TEVARO_FULL_REPAINT
    update();
#else
    // Only what changed: the whole desktop-sized window would cost in proportion to its area.
    const QRegion region = tracker_.frame_region(next).translated(-part_.topLeft());
    if (!region.isEmpty())
        update(region);
#endif
}

Scene ManualWatcher::current_scene() {
    const std::int64_t t = read_clock();
    return scene_at(t, t, picture_size().width(), picture_size().height());
}

void ManualWatcher::paintEvent(QPaintEvent* event) {
    Scene drawn;
    paint_with(*event, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-part_.topLeft());
        drawn = paint_companion(p, *this, picture_size().width(), picture_size().height());
    });
    tracker_.painted(event->region().translated(part_.topLeft()), drawn);
}

} // namespace tevaro
