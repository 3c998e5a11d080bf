// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay's commit pacing under mutter, as the GNOME Shell link switches it.
#pragma once

#include <functional>

namespace tevaro::platform {

// Handed by the backend that paces the overlay's commits for mutter (XWayland under GNOME) to
// the GNOME Shell link, which switches the pacing off while the shell's extension keeps the
// overlay out of its input itself, and on again when it stops. A desktop without pacing hands
// none; its caller then runs paced at once.
class MutterPacing {
public:
    virtual ~MutterPacing() = default;

    // paced runs once mutter has let the first paced frame through (its input shape read
    // again), or at once when there is nothing to pace.
    virtual void set_pacing(bool on, std::function<void()> paced) = 0;
};

} // namespace tevaro::platform
