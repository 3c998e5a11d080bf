// SPDX-License-Identifier: GPL-3.0-or-later
// Window properties over Xlib.
#include "x11_property.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace tevaro::platform::x11 {

namespace {

// Calls reader with the property's items when it has the type and format asked for.
template <typename Reader>
void read_property(Display* display, Window window, Atom property, Atom type, int format,
                   long length, Reader reader) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // False leaves the property in place after the read. A property of another type still returns
    // Success, with its real type and no items, so the type and format are compared as well.
    if (XGetWindowProperty(display, window, property, 0, length, False, type, &actual_type,
                           &actual_format, &count, &after, &data) == Success &&
        actual_type == type && actual_format == format && data)
        reader(data, count);
    // Runs on a mismatch too: Xlib can hand out a buffer even when there are no items to read.
    if (data)
        XFree(data);
}

} // namespace

std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items) {
    std::vector<unsigned long> items;
    read_property(display, window, property, type, 32, max_items,
                  [&items](const unsigned char* data, unsigned long count) {
                      // Xlib stores format 32 items as C longs, 8 bytes each on 64-bit Linux, so
                      // reading them as 32-bit integers would split every item.
                      const auto* first = reinterpret_cast<const unsigned long*>(data);
                      items.assign(first, first + count);
                  });
    return items;
}

// Asks in whole units: a max_bytes of 5 gives (5 + 3) / 4 = 2 units, so up to 8 bytes can come
// back.
QByteArray byte_property(Display* display, Window window, Atom property, Atom type,
                         long max_bytes) {
    QByteArray bytes;
    // The length is asked for in 32-bit units.
    read_property(display, window, property, type, 8, (max_bytes + 3) / 4,
                  [&bytes](const unsigned char* data, unsigned long count) {
                      // A deep copy, since read_property frees data once the reader returns.
                      bytes =
                          QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(count));
                  });
    return bytes;
}

} // namespace tevaro::platform::x11

namespace tevaro::platform::x11 {

// Reads the current list, appends what is missing and writes the whole list back, so states
// already set on the window survive.
void skip_taskbar_and_pager(Display* display, Window window) {
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    std::vector<Atom> atoms;
    for (unsigned long a : long_property(display, window, state, XA_ATOM, 1024))
        atoms.push_back(static_cast<Atom>(a));
    for (Atom a : wanted) {
        // Keeps a repeated call from listing an atom twice.
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    // Processed before the toolkit maps the window on its own connection.
    XSync(display, False);
}

} // namespace tevaro::platform::x11
