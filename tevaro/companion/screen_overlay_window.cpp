// SPDX-License-Identifier: GPL-3.0-or-later
// One screen's overlay window.
#include "screen_overlay_window.h"

#include "manual_watcher.h"
#include "painting.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

namespace tevaro {

ScreenOverlayWindow::ScreenOverlayWindow(ManualWatcher& companion, QScreen* screen)
    : OverlayWindow(nullptr), companion_(companion), screen_(screen) {
    // As the companion's own window is set up.
    setWindowFlags(companion.windowFlags());
    for (Qt::WidgetAttribute a : {Qt::WA_TranslucentBackground, Qt::WA_TransparentForMouseEvents,
                                  Qt::WA_ShowWithoutActivating})
        setAttribute(a, companion.testAttribute(a));
    setGeometry(screen->geometry());
}

ScreenOverlayWindow::~ScreenOverlayWindow() {
    // Its native work goes before the window it works on.
    native_.reset();
}

// Offset from the companion's coordinates to this window's: with the companion's area starting at
// (-1920, 0) and this screen at (0, 0) it is (1920, 0). Subtracting it leads into this window,
// adding it leads back.
QPoint ScreenOverlayWindow::origin() const {
    return screen_->geometry().topLeft() - companion_.v.topLeft();
}

QWindow* ScreenOverlayWindow::native_window() {
    // Creates the native window if there is none yet; until then windowHandle() may be null.
    winId();
    return windowHandle();
}

void ScreenOverlayWindow::set_shown(bool shown) {
    setVisible(shown);
    if (shown)
        raise();
}

void ScreenOverlayWindow::frame(const Scene& next) {
    if (native_)
        native_->frame(next);
    // The tracker works in the companion's coordinates, update() in this window's.
    const QRegion region = tracker_.frame_region(next).translated(-origin());
    if (!region.isEmpty())
        update(region);
}

void ScreenOverlayWindow::paintEvent(QPaintEvent* event) {
    Scene drawn;
    // With an own surface this may run once per band, each run replacing `drawn`.
    paint_with(*event, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-origin());
        // The whole area's size, not this screen's, so the bubble is placed alike in every
        // window's paint.
        const QSize whole = companion_.v.size();
        drawn = paint_companion(p, companion_, whole.width(), whole.height());
    });
    // Recorded after painting, since the next frame_region() starts from what this leaves on
    // screen.
    tracker_.painted(event->region().translated(origin()), drawn);
}

} // namespace tevaro
