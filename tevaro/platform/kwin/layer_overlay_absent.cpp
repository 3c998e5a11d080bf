// A build without LayerShellQt: under KWin on Wayland the overlay stays on XWayland.
#include "layer_overlay.h"

#include <QWidget>

namespace tevaro::platform::kwin {

bool layer_shell_available() {
    return false;
}

void request_layer_shell() {}

void make_layer_surface(QWidget&, QScreen*) {}

} // namespace tevaro::platform::kwin
