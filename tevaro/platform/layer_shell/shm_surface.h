// SPDX-License-Identifier: GPL-3.0-or-later
// The layer surface's pixels in shared-memory buffers of the program's own (KWin, wlroots).
//
// The toolkit's backing store copies its whole last buffer into the next before every paint,
// since the compositor holds the buffer it shows until a newer one arrives: half of the program's time
// at 1920x1080. These buffers take over only the pixels changed since each was last shown
// (companion/buffered_surface.h). Their Wayland objects live on an event queue of their own,
// which the toolkit never dispatches, so a release is read only when a paint asks for one.
#pragma once

#include "../../companion/own_surface.h"

#include <functional>
#include <memory>

class QWindow;

namespace tevaro::platform::layer_shell {

// Null where the toolkit's platform is not Wayland, the compositor offers no shared memory or
// this build has no Wayland client headers: the toolkit paints there. `window` names the
// toolkit's window at each paint, whose native surface is looked up then, so that one the
// toolkit made anew is followed. One round trip, for the compositor's globals.
std::unique_ptr<OwnSurface> make_shm_surface(std::function<QWindow*()> window);

} // namespace tevaro::platform::layer_shell
