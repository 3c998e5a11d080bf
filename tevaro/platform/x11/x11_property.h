// Reading window properties over Xlib: the checks and the freeing every reader needs.
#pragma once

#include <QByteArray>

#include <X11/Xlib.h>

#include <vector>

namespace tevaro::x11 {

// The items of a 32-bit property of the given type (Xlib hands each out as a long), at most
// max_items of them; empty when the property is missing or of another type or format.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items);

// An 8-bit property of the given type, up to max_bytes of it (rounded up to 4); empty when it
// is missing or of another type or format.
QByteArray byte_property(Display* display, Window window, Atom property, Atom type, long max_bytes);

} // namespace tevaro::x11
