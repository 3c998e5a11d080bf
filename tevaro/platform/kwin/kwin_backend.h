// SPDX-License-Identifier: GPL-3.0-or-later
// KDE Plasma on Wayland: KWin's scripting reports the cursor everywhere, and the overlay is a
// layer surface on the overlay layer, which KWin passes every click over; without the layer
// shell it stays on XWayland, where KWin gives it every click. Escape is not seen, so the
// session link offers its way out.
#pragma once

#include "../xwayland/xwayland_backend.h"

#include <memory>

namespace tevaro::platform::layer_shell {
class LayerOverlays;
}

namespace tevaro::platform::kwin {

enum class Overlay { LayerSurface, XWayland };

class KWinBackend : public xwayland::XWaylandBackend {
public:
    explicit KWinBackend(Overlay overlay);
    ~KWinBackend() override;

    BackendKind kind() const override {
        return overlay_ == Overlay::LayerSurface ? BackendKind::KWinLayerSurface
                                                 : BackendKind::KWinXWayland;
    }
    // Asks for the Wayland platform with the layer shell, XWayland should its connection fail,
    // or for XWayland alone; neither when the user picked a platform.
    void before_application(const SessionFacts& facts) override;
    void prepare_overlay(ManualWatcher& window) override;
    bool cursor_from_kwin() const override { return true; }
    void frame(const Scene& next) override;
    void end() override;

private:
    Overlay overlay_;
    // With the layer surface: the window, and the surfaces of every output.
    ManualWatcher* window_ = nullptr;
    std::unique_ptr<layer_shell::LayerOverlays> layers_;
};

} // namespace tevaro::platform::kwin
