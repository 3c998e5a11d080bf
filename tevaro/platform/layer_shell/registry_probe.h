// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the Wayland compositor offers the layer shell (zwlr_layer_shell_v1 in its registry).
#pragma once

namespace tevaro::platform::layer_shell {

// Asks the compositor of WAYLAND_DISPLAY over a connection of its own, closed again; false
// without a connection. Before the application object exists.
bool compositor_offers_layer_shell();

} // namespace tevaro::platform::layer_shell
