// Plasma Wayland side of the overlay: a layer-shell surface above every window, without input.
// Without LayerShellQt the build takes layer_overlay_absent.cpp, where none can be had.
#pragma once

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::platform::kwin {

// Whether the toolkit's Wayland platform and its layer-shell integration are installed, so
// that the overlay can be a layer surface. Before the application object exists.
bool layer_shell_available();

// Asks the toolkit to give the overlay a layer-shell surface; before the application object
// exists. Qt 5 then gives every window of the process one (it has one window).
void request_layer_shell();

// Makes the overlay a layer surface on the overlay layer, stretched over its output, that
// takes neither pointer nor keyboard. Before the window is shown, on the Wayland platform.
void make_layer_surface(ManualWatcher& window);

} // namespace tevaro::platform::kwin
