// SPDX-License-Identifier: GPL-3.0-or-later
// Window properties over Xlib: reading them with the checks and freeing every reader needs, and
// the taskbar hints.
#pragma once

#include <QByteArray>

#include <X11/Xlib.h>

#include <vector>

namespace tevaro::platform::x11 {

// The items of a 32-bit property of the given type (Xlib hands each out as a long), at most
// max_items of them; empty when the property is missing or of another type or format.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items);

// An 8-bit property of the given type, up to max_bytes of it (rounded up to 4); empty when it
// is missing or of another type or format.
QByteArray byte_property(Display* display, Window window, Atom property, Atom type, long max_bytes);

} // namespace tevaro::platform::x11

namespace tevaro::platform::x11 {

// Adds the taskbar and pager exclusions to the state window starts with (before it is mapped),
// and waits until the server has them.
void skip_taskbar_and_pager(Display* display, Window window);

} // namespace tevaro::platform::x11
