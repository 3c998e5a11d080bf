// Plasma Wayland side of the overlay: layer-shell surfaces above every window, without input,
// one per output. Without LayerShellQt the build takes layer_overlay_absent.cpp, where none
// can be had.
#pragma once

#include "../../companion/companion.h"

#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::platform::kwin {

// Whether the toolkit's Wayland platform and its layer-shell integration are installed, so
// that the overlay can be a layer surface. Before the application object exists.
bool layer_shell_available();

// Asks the toolkit to give the overlay a layer-shell surface; before the application object
// exists. Qt 5 then gives every window of the process one.
void request_layer_shell();

// Makes window a layer surface on the overlay layer, stretched over the output of screen,
// that takes neither pointer nor keyboard. Before the window is shown, on the Wayland
// platform.
void make_layer_surface(QWidget& window, QScreen* screen);

class ScreenOverlay;

// A layer surface belongs to one output: the overlay window keeps its own screen and shows
// its part of the picture, and every other screen gets an overlay of its own drawing its part
// of the same picture, of the one companion. Follows the screens through the window's
// screens_observer, which it holds while it lives.
class ScreenOverlays {
public:
    explicit ScreenOverlays(ManualWatcher& window);
    ~ScreenOverlays();
    // The frame's repaint on every other screen.
    void frame(const Scene& next);
    // How many screens have an overlay of their own besides the window.
    std::size_t others() const { return others_.size(); }

private:
    void follow();

    ManualWatcher& window_;
    std::vector<std::unique_ptr<ScreenOverlay>> others_;
};

} // namespace tevaro::platform::kwin
