// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own connection to the X display the toolkit uses, one for every X11 piece.
//
// The toolkit's connection is not ours to read events from, so the pieces share a second one.
// Its events are read in one place and handed to every reader; a round trip outside of that
// (a key state query, a property read) may leave events queued, which flush_queue hands on.
#pragma once

#include "x11_types.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tevaro::platform::x11 {

// The name of the display the toolkit connected to, asked of the toolkit itself; empty when it
// runs on no X display.
QByteArray toolkit_display_name();

// The toolkit's own Xlib connection, whose requests go out in order with the toolkit's: for
// requests that must follow the toolkit's on its windows. Null on no X display.
Display* toolkit_display();

class XConnection {
public:
    // A connection to the toolkit's display; null when the toolkit runs on none.
    static std::shared_ptr<XConnection> open();
    ~XConnection(); // every window and counter made on it goes with it
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }

    struct Reader {
        std::function<void(const XEvent&)> event; // each event read
        std::function<void()> drained;            // then, once none is queued
    };
    // The reader stays until remove_reader with the number returned.
    int add_reader(Reader reader);
    void remove_reader(int id);

    // Reads every queued event and hands it on; also what round trips left in the queue.
    void dispatch();
    // dispatch, only when something waits in the queue: for after a round trip of one's own.
    void flush_queue();

private:
    explicit XConnection(Display* display);

    Display* display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::pair<int, Reader>> readers_;
    int next_id_ = 0;
};

} // namespace tevaro::platform::x11
