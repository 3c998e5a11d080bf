// X11 side of the overlay: taskbar hints, shaping without a compositor, the Escape key state.
#pragma once

#include "../../companion/companion.h"
#include "../key_state.h"

#include <QByteArray>
#include <QRegion>

#include <memory>

namespace tevaro {
class ManualWatcher;
}

namespace tevaro::x11 {

// Keeps the window out of taskbar and pager and, while no compositing manager runs, shapes
// it to what it paints. Does nothing when the application does not run on X11.
void prepare_overlay(ManualWatcher& window);

// px of the glow kept outside the ring while shaped: over an uncomposited desktop the glow
// shows dark, so little of it is kept.
inline constexpr double ORB_GLOW_RIM = 2.0;

// The pixels that the picture scene of c covers, in window coordinates:
// a disc per orb, the gear's ticks and the bubble's rounded box.
QRegion overlay_shape(Companion& c, const Scene& scene);

// The name of the display the toolkit connected to, asked of the toolkit itself; empty when it
// runs on no X display. Other connections of the program go to the same one.
QByteArray toolkit_display_name();

// Escape's state from the keyboard of the X display, on a connection of its own; null when
// there is no display or no Escape key.
std::unique_ptr<KeyStateSource> escape_key_source();

} // namespace tevaro::x11
