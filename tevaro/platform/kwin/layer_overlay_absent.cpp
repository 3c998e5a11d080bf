// A build without LayerShellQt: under KWin on Wayland the overlay stays on XWayland.
#include "layer_overlay.h"

#include <QWidget>

namespace tevaro::platform::kwin {

class ScreenOverlay : public QWidget {};

bool layer_shell_available() {
    return false;
}

void request_layer_shell() {}

void make_layer_surface(QWidget&, QScreen*) {}

ScreenOverlays::ScreenOverlays(ManualWatcher& window) : window_(window) {}

ScreenOverlays::~ScreenOverlays() = default;

void ScreenOverlays::frame(const Scene&) {}

void ScreenOverlays::follow() {}

} // namespace tevaro::platform::kwin
