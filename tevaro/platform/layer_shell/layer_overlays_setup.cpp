// SPDX-License-Identifier: GPL-3.0-or-later
// Before the application object exists, for every build: the Wayland platform's settings the
// layer surfaces want (the request for the layer shell itself is a no-op without LayerShellQt).
#include "layer_overlays.h"

#include "layer_overlay.h"

#include <QByteArray>
#include <QtGlobal>

namespace tevaro::platform::layer_shell {

void LayerOverlays::before_application() {
    // There is no integration of that name: the Wayland platform then draws through shared
    // memory alone, without loading EGL (about 54 MB resident). It says so on stderr.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", QByteArrayLiteral("none"));
    request_layer_shell();
}

} // namespace tevaro::platform::layer_shell
