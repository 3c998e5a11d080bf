// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay window and one surface per other output, all layer surfaces painted into the
// program's own buffers: the part the layer-shell backends (KWin, wlroots) own alike.
#pragma once

#include "../overlay_host.h"

#include <memory>

namespace tevaro::platform {
class ScreenOverlays;
}

namespace tevaro::platform::layer_shell {

class LayerOverlays {
public:
    // Before the application object exists, once the Wayland platform is asked for: the
    // toolkit's settings the layer surfaces need.
    static void before_application();
    // Null where the toolkit's platform is not Wayland (a "wayland;xcb" pick that fell back to
    // XWayland): the window is an X11 one then. Else makes window a layer surface on its own
    // screen and gives each other screen one of its own; before the window is shown. The
    // window must outlive this.
    static std::unique_ptr<LayerOverlays> make(OverlayHost& window);
    ~LayerOverlays();

    // The other screens' repaint, for the frame hook of the backend that owns this.
    void frame(const Scene& next);

private:
    explicit LayerOverlays(OverlayHost& window);

    OverlayHost& window_;
    std::unique_ptr<ScreenOverlays> screens_;
};

} // namespace tevaro::platform::layer_shell
