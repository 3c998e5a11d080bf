// SPDX-License-Identifier: GPL-3.0-or-later
// Overlays of their own for the screens one window cannot show.
#include "screen_overlays.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tevaro::platform {

ScreenOverlay::ScreenOverlay(ManualWatcher& companion, QScreen* screen)
    : OverlayWindow(nullptr), companion_(companion), screen_(screen) {
    // As the companion's own window is set up.
    setWindowFlags(companion.windowFlags());
    for (Qt::WidgetAttribute a : {Qt::WA_TranslucentBackground, Qt::WA_TransparentForMouseEvents,
                                  Qt::WA_ShowWithoutActivating})
        setAttribute(a, companion.testAttribute(a));
    setGeometry(screen->geometry());
}

ScreenOverlay::~ScreenOverlay() {
    // Its native work goes before the window it works on.
    native.reset();
}

QPoint ScreenOverlay::origin() const {
    return screen_->geometry().topLeft() - companion_.v.topLeft();
}

void ScreenOverlay::frame(const Scene& next) {
    if (native)
        native->frame(next);
    const QRegion region = tracker_.frame_region(next).translated(-origin());
    if (!region.isEmpty())
        update(region);
}

void ScreenOverlay::paintEvent(QPaintEvent* event) {
    Scene drawn;
    paint_with(*event, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-origin());
        const QSize whole = companion_.v.size();
        drawn = paint_companion(p, companion_, whole.width(), whole.height());
    });
    tracker_.painted(event->region().translated(origin()), drawn);
}

ScreenOverlays::ScreenOverlays(ManualWatcher& window, OverlayDesktop desktop)
    : window_(window), desktop_(std::move(desktop)) {
    window_.screens_observer = [this](const Screens&) { follow(); };
    // The window's own handler may still list the screen: this one comes after it.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* s) { follow(s); });
    window_.installEventFilter(this);
    follow();
}

ScreenOverlays::~ScreenOverlays() {
    window_.removeEventFilter(this);
    window_.screens_observer = nullptr;
    window_.set_window_part(QRect());
    if (desktop_.place_windows)
        window_.place(window_.v);
}

void ScreenOverlays::frame(const Scene& next) {
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->frame(next);
}

// Shown and hidden with the window, and raised with it: the program's own requests only.
bool ScreenOverlays::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && !event->spontaneous() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool shown = event->type() == QEvent::Show;
        for (const std::unique_ptr<ScreenOverlay>& o : others_) {
            o->setVisible(shown);
            if (shown)
                o->raise();
        }
    }
    return false;
}

void ScreenOverlays::follow(const QScreen* gone) {
    QList<QScreen*> screens = QGuiApplication::screens();
    screens.removeAll(const_cast<QScreen*>(gone));
    const bool split = !desktop_.only_for_mixed_scale || mixed_scale(window_.screens);
    QScreen* own = nullptr;
    if (desktop_.place_windows) {
        own = QGuiApplication::primaryScreen();
        if (own == gone)
            own = screens.isEmpty() ? nullptr : screens.front();
    } else if (QWindow* handle = window_.windowHandle()) {
        own = handle->screen();
    }
    // Overlays of screens that went go with them; the window keeps its own screen.
    others_.erase(std::remove_if(others_.begin(), others_.end(),
                                 [&](const std::unique_ptr<ScreenOverlay>& o) {
                                     return !split || !screens.contains(o->screen_of()) ||
                                            o->screen_of() == own;
                                 }),
                  others_.end());
    if (split) {
        for (QScreen* s : screens) {
            const bool covered =
                s == own || std::any_of(others_.begin(), others_.end(),
                                        [s](const std::unique_ptr<ScreenOverlay>& o) {
                                            return o->screen_of() == s;
                                        });
            if (covered)
                continue;
            auto overlay = std::make_unique<ScreenOverlay>(window_, s);
            if (desktop_.prepare)
                desktop_.prepare(*overlay);
            if (window_.isVisible()) {
                overlay->show();
                overlay->raise();
            }
            others_.push_back(std::move(overlay));
        }
    }
    // On one screen, or one window for all, the window covers the whole picture as it always
    // has.
    const QRect part =
        others_.empty() || !own ? QRect() : own->geometry().translated(-window_.v.topLeft());
    window_.set_window_part(part);
    if (desktop_.place_windows) {
        window_.place(part.isEmpty() ? window_.v : own->geometry());
        for (const std::unique_ptr<ScreenOverlay>& o : others_)
            o->place(o->screen_of()->geometry());
    }
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->update();
}

} // namespace tevaro::platform
