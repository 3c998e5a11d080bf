// Clicks through the overlay under mutter on Wayland, where the program is an XWayland client.
#pragma once

#include <functional>

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::x11 {

// Under mutter on Wayland (mutter 43 at least), every frame the XWayland overlay commits
// resets its input region to the whole window until mutter next reads the X11 input shape,
// and a pointer that meets it then stays with it. When the session is a Wayland one and
// mutter is the X window manager, this paces the overlay's commits so that mutter re-reads
// the shape before each one, and puts a transparent desktop window below every window so that
// the orb still follows the pointer over the empty desktop. Does nothing elsewhere.
void pass_clicks_under_mutter(ManualWatcher& window);

// Switches the pacing off while the compositor itself keeps the overlay out of its input
// (the companion's GNOME Shell extension), and on again when it stops. paced runs once mutter
// has let the first paced frame through (its input shape read again), or at once when there is
// nothing to pace.
void pace_for_mutter(bool on, std::function<void()> paced = {});

} // namespace tevaro::x11
