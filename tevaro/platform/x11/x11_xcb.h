// SPDX-License-Identifier: GPL-3.0-or-later
// An xcb connection of a piece's own to the toolkit's display, with its screen's root.
#pragma once

#include "x11_types.h"

#include <QByteArray>

#include <optional>

struct xcb_connection_t;

namespace tevaro::platform::x11 {

struct XcbLink {
    xcb_connection_t* connection; // the caller's to disconnect
    XId root;                     // the root window of the display's default screen
};

// Connected to display_name, or nothing when the name is empty or the display cannot be had.
std::optional<XcbLink> connect_xcb(const QByteArray& display_name);

} // namespace tevaro::platform::x11
