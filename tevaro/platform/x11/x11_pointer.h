// SPDX-License-Identifier: GPL-3.0-or-later
// The cursor sample asked on an X connection of the program's own.
//
// Asked on the toolkit's connection, the answer wakes the toolkit's X event thread, which then
// wakes the GUI thread. On a connection that nothing else reads, the question can go out when
// the cursor timer fires and the answer be read once the frame is drawn: by then it waits in
// the socket, and nobody slept for it.
#pragma once

#include "x11_types.h"

#include <QByteArray>
#include <QPoint>

#include <memory>
#include <optional>

struct xcb_connection_t;

namespace tevaro::platform::x11 {

class PointerQuery {
public:
    // Null where the display does not open.
    static std::unique_ptr<PointerQuery> open(const QByteArray& display_name);
    ~PointerQuery();
    PointerQuery(const PointerQuery&) = delete;
    PointerQuery& operator=(const PointerQuery&) = delete;

    // Sends the question, unless one is waiting for its answer.
    void ask();
    // Where the pointer was on the root window of the display's default screen when the server
    // read the question, in the display's pixels; asks first if nothing was asked.
    // std::nullopt while the pointer is on another X screen, or once the connection broke.
    std::optional<QPoint> answer();

private:
    PointerQuery(xcb_connection_t* connection, XId root);

    xcb_connection_t* connection_;
    XId root_;
    unsigned int sequence_ = 0; // of the question waiting for its answer
    bool asked_ = false;
};

} // namespace tevaro::platform::x11
