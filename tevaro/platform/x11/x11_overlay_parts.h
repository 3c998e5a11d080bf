// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 overlay parts, which the X11 and XWayland backends (and the KWin one where it falls
// back to XWayland) each own: the program's own connection, the window's hints and shape, the
// full-screen watch, the display's companion selection, the window's own surface and the
// keeper of its stacking, and the windows of screens of mixed scale.
#pragma once

#include "../os/key_state.h"

#include <QRect>

#include <functional>
#include <memory>

namespace tevaro {
struct Scene;
} // namespace tevaro

namespace tevaro::platform {
class OverlayHost;
class ScreenOverlays;
struct SessionFacts;
} // namespace tevaro::platform

namespace tevaro::platform::x11 {

class FullScreenWatch;
class InstanceSelection;
class OverlayShaper;
class StackKeeper;
class XConnection;

// Who stacks and shows the X windows.
enum class Server {
    X11,      // an X server with its window manager: the program raises and paints itself
    XWayland, // a Wayland compositor: it stacks the windows, and mutter's pacing is built on
              // the toolkit's backing store and cursor
};

class X11OverlayParts {
public:
    explicit X11OverlayParts(Server server);
    ~X11OverlayParts();
    X11OverlayParts(const X11OverlayParts&) = delete;
    X11OverlayParts& operator=(const X11OverlayParts&) = delete;

    // The toolkit's X11 platform, unless the user picked one; no GL either way.
    static void ask_for_x11_platform(const SessionFacts& facts);

    // The program's own connection to the toolkit's display, opened on first use; null when
    // the toolkit runs on none.
    const std::shared_ptr<XConnection>& connection();
    // The display's companion selection; true without a display. heard runs when a later
    // start was turned away.
    bool claim_single_instance(std::function<void()> heard);
    // The window's hints, shape, surface, stacking and full-screen watch, which reports to
    // full_screen; false without a display, when nothing was set up. The window must outlive
    // end().
    bool prepare(OverlayHost& window, std::function<void(const QRect&)> full_screen);
    std::unique_ptr<os::KeyStateSource> escape_source();
    void frame(const Scene& next);
    void end();

private:
    // The program's own image for the window's paints, put into it directly (an OverlayHost
    // or a ScreenOverlay).
    template <typename Overlay>
    void own_surface(Overlay& window);
    // The cursor samples read on the program's own connection.
    void own_cursor(OverlayHost& window);

    Server server_;
    std::shared_ptr<XConnection> connection_;
    bool connection_tried_ = false;
    OverlayHost* window_ = nullptr;
    std::unique_ptr<OverlayShaper> shaper_;
    std::unique_ptr<InstanceSelection> instance_;
    std::unique_ptr<FullScreenWatch> full_screen_;
    // Raises the overlay windows when another window is stacked above them.
    std::unique_ptr<StackKeeper> stacking_;
    // The windows of the screens beyond the primary while their scales differ.
    std::unique_ptr<ScreenOverlays> screens_;
};

} // namespace tevaro::platform::x11
