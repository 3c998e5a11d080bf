// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 desktop's full-screen state: whether the active window is in full-screen mode.
//
// Read from what the window manager publishes, as change events on the shared connection: the
// root's _NET_ACTIVE_WINDOW, and the active window's _NET_WM_STATE with its geometry. Nothing
// is polled.
#pragma once

#include "x11_types.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>

namespace tevaro::platform::x11 {

class XConnection;

class FullScreenWatch {
public:
    // own: the overlay's native window, never taken for full-screen work. to_global: the
    // display's device pixels in global px, for the area reported. changed is called with the area
    // the active full-screen window covers (global px), or an empty one, on each change of it; the
    // first look comes from the event loop.
    FullScreenWatch(std::shared_ptr<XConnection> connection, XId own,
                    std::function<QRect(const QRect&)> to_global,
                    std::function<void(const QRect&)> changed);
    ~FullScreenWatch();
    FullScreenWatch(const FullScreenWatch&) = delete;
    FullScreenWatch& operator=(const FullScreenWatch&) = delete;

    // The area reported last: empty while no active window is full screen.
    QRect covered() const { return covered_; }

private:
    void look();
    void watch(XId window);

    std::shared_ptr<XConnection> connection_;
    XId own_;
    std::function<QRect(const QRect&)> to_global_;
    std::function<void(const QRect&)> changed_;
    int reader_ = -1;
    XId root_ = 0;
    XId active_atom_ = 0;
    XId state_atom_ = 0;
    XId full_screen_atom_ = 0;
    XId watched_ = 0; // the active window whose changes are selected
    bool dirty_ = false;
    std::unique_ptr<QObject> context_; // the first look's, queued in the event loop
    QRect covered_;
};

} // namespace tevaro::platform::x11
