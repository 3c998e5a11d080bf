// SPDX-License-Identifier: GPL-3.0-or-later
// Built without Wayland's client headers or the toolkit's platform interface: the layer
// surface paints through the toolkit's backing store.
#include "shm_surface.h"

namespace tevaro::platform::layer_shell {

std::unique_ptr<OwnSurface> make_shm_surface(std::function<QWindow*()>) {
    return nullptr;
}

} // namespace tevaro::platform::layer_shell
