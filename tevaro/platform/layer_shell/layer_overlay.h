// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay as layer-shell surfaces above every window, without input, one per output
// (platform/screen_overlays.h gives each output beyond the window's its own): shared by the
// backends of compositors with the layer shell (KWin, wlroots). Without LayerShellQt the build
// takes layer_overlay_absent.cpp, where none can be had.
#pragma once

class QScreen;
class QWindow;

namespace tevaro::platform::layer_shell {

// Whether the toolkit's Wayland platform and its layer-shell integration are installed, so
// that the overlay can be a layer surface. Before the application object exists.
bool layer_shell_available();

// Asks the toolkit to give the overlay a layer-shell surface; before the application object
// exists. Qt 5 then gives every window of the process one.
void request_layer_shell();

// Makes window (its native one made, still without a surface role) a layer surface on the
// overlay layer, stretched over the output of screen, that takes neither pointer nor keyboard.
// Before the window is shown, on the Wayland platform; null does nothing.
void make_layer_surface(QWindow* window, QScreen* screen);

} // namespace tevaro::platform::layer_shell
