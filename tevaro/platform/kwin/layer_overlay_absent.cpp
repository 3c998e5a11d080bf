// A build without LayerShellQt: under KWin on Wayland the overlay stays on XWayland.
#include "layer_overlay.h"

namespace tevaro::platform::kwin {

bool layer_shell_available() {
    return false;
}

void request_layer_shell() {}

void make_layer_surface(ManualWatcher&) {}

} // namespace tevaro::platform::kwin
