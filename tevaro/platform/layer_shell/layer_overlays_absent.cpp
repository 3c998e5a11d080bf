// SPDX-License-Identifier: GPL-3.0-or-later
// A build without LayerShellQt: no layer surfaces, the window stays as the toolkit made it.
#include "layer_overlays.h"

#include "../screen_overlays.h"

namespace tevaro::platform::layer_shell {

std::unique_ptr<LayerOverlays> LayerOverlays::make(OverlayHost&) {
    return nullptr;
}

LayerOverlays::~LayerOverlays() = default;

void LayerOverlays::frame(const Scene&) {}

} // namespace tevaro::platform::layer_shell
