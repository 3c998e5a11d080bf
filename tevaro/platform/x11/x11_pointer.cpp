// SPDX-License-Identifier: GPL-3.0-or-later
// The pointer's position from an X connection of the program's own.
#include "x11_pointer.h"

#include "x11_xcb.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tevaro::platform::x11 {

std::unique_ptr<PointerQuery> PointerQuery::open(const QByteArray& display_name) {
    const std::optional<XcbLink> link = connect_xcb(display_name);
    if (!link)
        return nullptr;
    return std::unique_ptr<PointerQuery>(new PointerQuery(link->connection, link->root));
}

PointerQuery::PointerQuery(xcb_connection_t* connection, XId root)
    : connection_(connection), root_(root) {}

PointerQuery::~PointerQuery() {
    xcb_disconnect(connection_);
}

void PointerQuery::ask() {
    if (asked_)
        return;
    sequence_ = xcb_query_pointer(connection_, xcb_window_t(root_)).sequence;
    xcb_flush(connection_);
    asked_ = true;
}

std::optional<QPoint> PointerQuery::answer() {
    ask();
    asked_ = false;
    xcb_generic_error_t* error = nullptr;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer_cookie_t{sequence_}, &error);
    std::free(error);
    // Nothing asks for events here, but the server sends some to every client (a changed
    // keyboard mapping): dropped, so that they do not pile up.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_))
        std::free(event);
    if (!reply)
        return std::nullopt;
    std::optional<QPoint> at;
    if (reply->same_screen)
        at = QPoint(reply->root_x, reply->root_y);
    std::free(reply);
    return at;
}

} // namespace tevaro::platform::x11
