// SPDX-License-Identifier: GPL-3.0-or-later
// Overlays of their own for the screens one window cannot show: the companion's window keeps
// one screen and shows its part of the picture, and every other screen gets an overlay that
// draws its part of the same picture, of the one companion. Under KWin a layer surface
// belongs to one output; on X11 one window is drawn at one device pixel ratio, which screens
// of mixed scale do not share.
#pragma once

#include "overlay_host.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QScreen;

namespace tevaro::platform {

// What differs between the desktops that need overlays of their own.
struct OverlayDesktop {
    // The native set-up of a new overlay, before it is shown: the desktop's surface role, its
    // hints and shape; may set the overlay's native work.
    std::function<void(ScreenOverlay&)> prepare;
    // Whether one window serves for as long as the screens share one scale (X11); else every
    // screen beyond the window's own has an overlay.
    bool only_for_mixed_scale = false;
    // Whether the program places the windows itself (X11): the window then covers the primary
    // screen alone and each overlay its screen. Else the compositor stretches each surface over
    // its output and the window stays on the screen it was given.
    bool place_windows = false;
};

// Follows the screens through the window's screens observer, which it holds while it lives.
// The overlays are shown and hidden with the window.
class ScreenOverlays : public QObject {
public:
    ScreenOverlays(OverlayHost& window, OverlayDesktop desktop);
    ~ScreenOverlays() override;
    // The frame's repaint on every other screen, and their native work.
    void frame(const Scene& next);

private:
    // gone: a screen being removed, which the toolkit may still list.
    void follow(const QScreen* gone = nullptr);
    // Shown and hidden with the window, and raised with it: the program's own requests only.
    void follow_window(bool shown);

    OverlayHost& window_;
    OverlayDesktop desktop_;
    std::vector<std::unique_ptr<ScreenOverlay>> others_;
};

} // namespace tevaro::platform
