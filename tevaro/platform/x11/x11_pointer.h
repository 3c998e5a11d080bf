// The cursor sample read on the program's own X connection.
//
// Asked on the toolkit's connection, the answer wakes the toolkit's X event thread, which then
// wakes the GUI thread: two thread switches on every sample. On the program's own connection
// the GUI thread reads the answer itself.
#pragma once

#include <QPoint>

#include <optional>

namespace tevaro::x11 {

class XConnection;

// Where the pointer is on the root window of the connection's default screen, in the display's
// pixels; std::nullopt while it is on another X screen of the display.
std::optional<QPoint> query_pointer(XConnection& connection);

} // namespace tevaro::x11
