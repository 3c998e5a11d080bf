// SPDX-License-Identifier: GPL-3.0-or-later
// A build without LayerShellQt: no layer surfaces; the chooser then picks no layer-shell backend.
#include "layer_overlay.h"

namespace tevaro::platform::layer_shell {

bool layer_shell_available() {
    return false;
}

void request_layer_shell() {}

void make_layer_surface(QWindow*, QScreen*) {}

} // namespace tevaro::platform::layer_shell
