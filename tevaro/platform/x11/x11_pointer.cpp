// The pointer's position from the program's own X connection.
#include "x11_pointer.h"

#include "x11_connection.h"

#include <X11/Xlib.h>

namespace tevaro::x11 {

std::optional<QPoint> query_pointer(XConnection& connection) {
    Display* display = connection.display();
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    const bool same_screen = XQueryPointer(display, DefaultRootWindow(display), &root, &child,
                                           &root_x, &root_y, &win_x, &win_y, &mask);
    // The round trip may have read events for the other readers of the connection.
    connection.flush_queue();
    if (!same_screen)
        return std::nullopt;
    return QPoint(root_x, root_y);
}

} // namespace tevaro::x11
