// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 desktop: an X server with a window manager of its own. The window stays out of
// taskbar and pager, is cut to its picture while nothing composites, is raised again over any
// window stacked above it, and Escape is read from the X keyboard, which sees it whichever
// window has the focus. One companion runs per display.
// It keeps out of the way of the active window while that is in full-screen mode. Screens of
// mixed scale get a window each, as one window is drawn at one device pixel ratio. Each window's
// paints reach the server from the program's own image (x11_surface.h), not the toolkit's.
#pragma once

#include "../backend.h"

#include <memory>

namespace tevaro::platform {
class ScreenOverlays;
}

namespace tevaro::x11 {

class FullScreenWatch;
class InstanceSelection;
class OverlayShaper;
class StackKeeper;
class XConnection;

class X11Backend : public platform::DesktopBackend {
public:
    X11Backend();
    ~X11Backend() override;

    platform::BackendKind kind() const override { return platform::BackendKind::X11; }
    // The toolkit is kept from loading GL, which the overlay never uses.
    void before_application(const platform::SessionFacts& facts) override;
    // The display's companion selection; true without a display.
    bool claim_single_instance() override;
    void prepare_overlay(ManualWatcher& window) override;
    std::unique_ptr<platform::os::KeyStateSource> escape_source() override;
    bool sees_escape_everywhere() const override { return true; }
    void frame(const Scene& next) override;
    void end() override;

protected:
    // The program's own connection to the toolkit's display, opened on first use; null when
    // the toolkit runs on none.
    const std::shared_ptr<XConnection>& connection();
    ManualWatcher* window() const { return window_; }

private:
    // The program's own image for the window's paints, put into it directly.
    void own_surface(OverlayWindow& window);
    // The cursor samples read on the program's own connection.
    void own_cursor(ManualWatcher& window);

    std::shared_ptr<XConnection> connection_;
    bool connection_tried_ = false;
    ManualWatcher* window_ = nullptr;
    std::unique_ptr<OverlayShaper> shaper_;
    std::unique_ptr<InstanceSelection> instance_;
    std::unique_ptr<FullScreenWatch> full_screen_;
    // Raises the overlay windows when another window is stacked above them.
    std::unique_ptr<StackKeeper> stacking_;
    // The windows of the screens beyond the primary while their scales differ.
    std::unique_ptr<platform::ScreenOverlays> screens_;
};

} // namespace tevaro::x11
