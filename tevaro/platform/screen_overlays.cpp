// SPDX-License-Identifier: GPL-3.0-or-later
// Overlays of their own for the screens one window cannot show.
#include "screen_overlays.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tevaro::platform {

// Keeps the set of extra overlays matched to the screens. The window's screens observer and Qt's
// screenRemoved both lead to follow(), which works everything out afresh from the current screen
// list, so a second run for the same change keeps the overlays that still fit. Visibility changes
// and frames are simply passed on to each overlay. The window is held by reference and must
// outlive this object.
ScreenOverlays::ScreenOverlays(OverlayHost& window, OverlayDesktop desktop)
    : window_(window), desktop_(std::move(desktop)) {
    window_.set_screens_observer([this](const Screens&) { follow(); });
    // The window's own handler may still list the screen: this one comes after it.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* s) { follow(s); });
    window_.set_shown_observer([this](bool shown) { follow_window(shown); });
    follow();
}

ScreenOverlays::~ScreenOverlays() {
    // Both observers capture this, so they are cleared before the members go. The window then
    // takes back the whole picture.
    window_.set_shown_observer(nullptr);
    window_.set_screens_observer(nullptr);
    window_.set_window_part(QRect());
    if (desktop_.place_windows)
        window_.place(window_.picture_area());
}

void ScreenOverlays::frame(const Scene& next) {
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->frame(next);
}

void ScreenOverlays::follow_window(bool shown) {
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->set_shown(shown);
}

void ScreenOverlays::follow(const QScreen* gone) {
    QList<QScreen*> screens = QGuiApplication::screens();
    // With gone null this removes nothing.
    screens.removeAll(const_cast<QScreen*>(gone));
    const bool split = !desktop_.only_for_mixed_scale || mixed_scale(window_.picture_screens());
    QScreen* own = nullptr;
    if (desktop_.place_windows) {
        own = QGuiApplication::primaryScreen();
        // The primary screen can still be the one being removed; the first remaining screen then
        // stands in, or none.
        if (own == gone)
            own = screens.isEmpty() ? nullptr : screens.front();
    } else if (QWindow* handle = window_.native_window()) {
        own = handle->screen();
    }
    // Overlays of screens that went go with them; the window keeps its own screen.
    others_.erase(std::remove_if(others_.begin(), others_.end(),
                                 [&](const std::unique_ptr<ScreenOverlay>& o) {
                                     // An overlay also goes when its screen has become the
                                     // window's own, which would otherwise be drawn twice.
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
            std::unique_ptr<ScreenOverlay> overlay = window_.make_screen_overlay(s);
            if (desktop_.prepare)
                desktop_.prepare(*overlay);
            // Overlays are made hidden, and a window already shown sends no new notice, so a late
            // one is shown here.
            if (window_.shown())
                overlay->set_shown(true);
            others_.push_back(std::move(overlay));
        }
    }
    // On one screen, or one window for all, the window covers the whole picture as it always
    // has.
    const QRect part = others_.empty() || !own
                           ? QRect()
                           : own->geometry().translated(-window_.picture_area().topLeft());
    // Global to picture coordinates: with the picture's top left at (-1920, 0), an own screen at
    // (0, 0) gives a part starting at (1920, 0).
    window_.set_window_part(part);
    if (desktop_.place_windows) {
        // A part that is not empty implies own is set.
        window_.place(part.isEmpty() ? window_.picture_area() : own->geometry());
        for (const std::unique_ptr<ScreenOverlay>& o : others_)
            o->place(o->screen_of()->geometry());
    }
    // Kept overlays repaint too, since a changed picture area can shift their origin.
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->update_all();
}

} // namespace tevaro::platform
