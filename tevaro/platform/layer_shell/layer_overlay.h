// Plasma Wayland side of the overlay: a layer-shell surface above every window, without input.
#pragma once

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::layer_shell {

// Whether the toolkit's Wayland platform and its layer-shell integration are installed, so
// that the overlay can be a layer surface. Before the application object exists.
bool available();

// Asks the toolkit to give the overlay a layer-shell surface; before the application object
// exists. Qt 5 then gives every window of the process one (it has one window).
void request();

// Makes the overlay a layer surface on the overlay layer, stretched over its output, that
// takes neither pointer nor keyboard. Before the window is shown; does nothing unless the
// toolkit runs on Wayland.
void prepare_overlay(ManualWatcher& window);

} // namespace tevaro::layer_shell
