// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland desktop without a cursor source of ours (GNOME's mutter, wlroots compositors): the
// overlay runs through XWayland, as an X11 client, since a Wayland client there can neither
// cover the desktop nor read the cursor. Escape is not seen (XWayland shows a client keys only
// while one of its windows has the focus), so the session link offers its way out. Under
// mutter, the commits are paced so that clicks pass through (mutter_pass_through).
#pragma once

#include "../x11/x11_backend.h"

namespace tevaro::xwayland {

class MutterPassThrough;

class XWaylandBackend : public x11::X11Backend {
public:
    XWaylandBackend();
    ~XWaylandBackend() override;

    platform::BackendKind kind() const override { return platform::BackendKind::XWayland; }
    // Asks the toolkit for its X11 platform unless the user picked one.
    void before_application(const platform::SessionFacts& facts) override;
    // The session bus name where a bus runs; else the X display's selection.
    bool claim_single_instance() override;
    void prepare_overlay(ManualWatcher& window) override;
    bool sees_escape_everywhere() const override { return false; }
    bool cursor_from_shell() const override { return true; }
    void frame(const Scene& next) override;
    void end() override;

private:
    std::unique_ptr<MutterPassThrough> mutter_;
};

} // namespace tevaro::xwayland
