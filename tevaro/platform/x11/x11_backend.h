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
#include "x11_overlay_parts.h"

namespace tevaro::platform::x11 {

class X11Backend : public DesktopBackend {
public:
    X11Backend();
    ~X11Backend() override;

    BackendKind kind() const override { return BackendKind::X11; }
    Capabilities capabilities() const override { return Capability::SeesEscapeEverywhere; }
    // The toolkit is kept from loading GL, which the overlay never uses.
    void before_application(const SessionFacts& facts) override;
    // The display's companion selection; true without a display.
    bool claim_single_instance() override;
    void prepare_overlay(OverlayHost& window) override;
    std::unique_ptr<os::KeyStateSource> escape_source() override;
    void frame(const Scene& next) override;
    void end() override;

private:
    X11OverlayParts parts_{Server::X11};
    OverlayHost* window_ = nullptr; // while it has this as its frame hook
};

} // namespace tevaro::platform::x11
