// The few start-up steps that differ between Windows and X11 desktops.
#pragma once

#include "kwin/session.h"

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::platform {

// Windows: standard output and error go to the null device. Elsewhere nothing.
void silence_output();

// Under a Wayland session the overlay needs XWayland to place itself and read the cursor;
// chosen unless the user picked a platform. Under KWin on Wayland, when layer_shell, the
// overlay is a native layer surface instead (the cursor then comes from KWin). Also keeps
// the toolkit from loading GL, which the overlay never uses. Call before the application
// object exists.
void choose_display_platform(int argc, char** argv, SessionKind kind, bool layer_shell);

// Whether this build and the installed toolkit plugins can make the overlay a layer surface.
bool layer_shell_available();

// Native window settings the toolkit does not cover; before the window is shown.
void prepare_overlay(ManualWatcher& window);

} // namespace tevaro::platform
