// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland desktop without a cursor source of ours (GNOME's mutter, wlroots compositors): the
// overlay runs through XWayland, as an X11 client, since a Wayland client there can neither
// cover the desktop nor read the cursor. Escape is not seen (XWayland shows a client keys only
// while one of its windows has the focus), so the session link offers its way out. Under
// mutter, the commits are paced so that clicks pass through (mutter_pass_through), a pacing
// the GNOME Shell link switches through mutter_pacing.
#pragma once

#include "../backend.h"
#include "../x11/x11_overlay_parts.h"

namespace tevaro::platform::xwayland {

class MutterPassThrough;

class XWaylandBackend : public DesktopBackend {
public:
    XWaylandBackend();
    ~XWaylandBackend() override;

    BackendKind kind() const override { return BackendKind::XWayland; }
    // GNOME Shell runs mutter: its extension may report the cursor.
    Capabilities capabilities() const override { return Capability::CursorFromShell; }
    // Asks the toolkit for its X11 platform unless the user picked one.
    void before_application(const SessionFacts& facts) override;
    // The session bus name where a bus runs; else the X display's selection.
    bool claim_single_instance() override;
    void prepare_overlay(OverlayHost& window) override;
    // Escape in the program's own windows alone (XWayland shows keys to the focused client).
    std::unique_ptr<os::KeyStateSource> escape_source() override;
    MutterPacing* mutter_pacing() override;
    void frame(const Scene& next) override;
    void end() override;

private:
    x11::X11OverlayParts parts_{x11::Server::XWayland};
    std::unique_ptr<MutterPassThrough> mutter_;
    OverlayHost* window_ = nullptr; // while it has this as its frame hook
};

} // namespace tevaro::platform::xwayland
