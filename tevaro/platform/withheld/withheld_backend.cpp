// SPDX-License-Identifier: GPL-3.0-or-later
// The backend that withholds the overlay.
#include "withheld_backend.h"

#include "../platform_log.h"

namespace tevaro::platform::withheld {

// Logs one of two reasons why the overlay stays hidden, chosen by how the platform pick begins:
// "xcb" or "xcb;wayland" gets the advice to start on Wayland, while no pick or "wayland;xcb" gets
// the message about layer surfaces. It only logs; may_show() is what withholds the overlay.
void WithheldBackend::before_application(const SessionFacts& facts) {
    if (facts.platform_pick.startsWith("xcb")) {
        qCWarning(platform_log).noquote()
            << "not shown: the X11 platform was picked (-platform xcb or QT_QPA_PLATFORM), and"
               " this compositor gives an XWayland window over the desktop every click; start"
               " it with -platform wayland to show it as a layer surface";
        return;
    }
    qCWarning(platform_log).noquote()
        << "not shown: this compositor gives an XWayland window over the desktop every click,"
           " and this build or the toolkit's plugins cannot make layer surfaces (LayerShellQt"
           " for Qt " QT_VERSION_STR " with its layer-shell plugin, and the toolkit's Wayland"
           " platform)";
}

} // namespace tevaro::platform::withheld
