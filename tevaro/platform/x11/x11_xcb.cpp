// SPDX-License-Identifier: GPL-3.0-or-later
// An xcb connection of a piece's own to the toolkit's display, with its screen's root.
#include "x11_xcb.h"

#include <xcb/xcb.h>

namespace tevaro::platform::x11 {

std::optional<XcbLink> connect_xcb(const QByteArray& display_name) {
    if (display_name.isEmpty())
        return std::nullopt;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display_name.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return XcbLink{connection, it.data->root};
}

} // namespace tevaro::platform::x11
