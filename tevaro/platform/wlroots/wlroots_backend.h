// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland compositor with the layer shell other than KWin: sway and the other wlroots
// compositors (labwc, wayfire). The overlay is a layer surface on the overlay layer on every
// output, without input, which the compositor passes every click over; the toolkit runs on
// Wayland alone, since an XWayland overlay would take every click there. The compositor tells
// no client where the pointer is, and an input-less surface never hears of it: the orb
// patrols. Escape is not seen, so the session link offers its way out. Under sway its IPC
// reports full-screen work.
#pragma once

#include "../backend.h"

#include <memory>

namespace tevaro::platform::layer_shell {
class LayerOverlays;
}

namespace tevaro::platform::wlroots {

class SwayFullScreen;

class WlrootsBackend : public DesktopBackend {
public:
    WlrootsBackend();
    ~WlrootsBackend() override;

    BackendKind kind() const override { return BackendKind::Wlroots; }
    // Asks for the Wayland platform with the layer shell, unless the user picked a platform.
    void before_application(const SessionFacts& facts) override;
    // False once the toolkit fell back to a platform where the overlay would be an XWayland
    // window (a "wayland;xcb" pick with a failed Wayland connection).
    bool may_show() const override { return !fell_back_; }
    // The session bus name where a bus runs; else every start runs.
    bool claim_single_instance() override;
    void prepare_overlay(OverlayHost& window) override;
    void frame(const Scene& next) override;
    void end() override;

private:
    OverlayHost* window_ = nullptr;
    std::unique_ptr<layer_shell::LayerOverlays> layers_;
    std::unique_ptr<SwayFullScreen> sway_;
    bool fell_back_ = false;
};

} // namespace tevaro::platform::wlroots
