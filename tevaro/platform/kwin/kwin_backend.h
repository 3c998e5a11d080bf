// SPDX-License-Identifier: GPL-3.0-or-later
// KDE Plasma on Wayland: KWin's scripting reports the cursor everywhere, and the overlay is a
// layer surface on the overlay layer, which KWin passes every click over; without the layer
// shell it stays on XWayland, where KWin gives it every click. Escape is not seen, so the
// session link offers its way out.
#pragma once

#include "../backend.h"

#include <memory>

namespace tevaro::platform::layer_shell {
class LayerOverlays;
}

namespace tevaro::platform::x11 {
class X11OverlayParts;
}

namespace tevaro::platform::kwin {

enum class Overlay { LayerSurface, XWayland };

class KWinBackend : public DesktopBackend {
public:
    explicit KWinBackend(Overlay overlay);
    ~KWinBackend() override;

    BackendKind kind() const override {
        return overlay_ == Overlay::LayerSurface ? BackendKind::KWinLayerSurface
                                                 : BackendKind::KWinXWayland;
    }
    // KWin's script, not GNOME Shell's extension: the shell may own its bus name under
    // Plasma too (a GNOME program started it), and its reports would compete with KWin's.
    Capabilities capabilities() const override { return Capability::CursorFromKWin; }
    // Asks for the Wayland platform with the layer shell, XWayland should its connection fail,
    // or for XWayland alone; neither when the user picked a platform.
    void before_application(const SessionFacts& facts) override;
    // The session bus name where a bus runs; else the X display's selection.
    bool claim_single_instance() override;
    void prepare_overlay(OverlayHost& window) override;
    // Escape in the program's own X11 windows, while the overlay is one.
    std::unique_ptr<os::KeyStateSource> escape_source() override;
    void frame(const Scene& next) override;
    void end() override;

private:
    // The X11 parts, made on first use: with the XWayland overlay, or for the X display's
    // selection without a bus.
    x11::X11OverlayParts& x11_parts();

    Overlay overlay_;
    OverlayHost* window_ = nullptr; // while it has this as its frame hook
    // The surfaces of every output, with the layer surface.
    std::unique_ptr<layer_shell::LayerOverlays> layers_;
    // The X11 overlay's parts, on XWayland or where the layer surface fell back to it.
    std::unique_ptr<x11::X11OverlayParts> x11_;
};

} // namespace tevaro::platform::kwin
