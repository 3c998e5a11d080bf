// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the overlay windows above every other window of the X display.
//
// The program raises its window at start, and a window manager that keeps override-redirect
// windows on top leaves it there; others (fluxbox, icewm, i3, awesome) let a window raised
// later go above it, and the orb then hides behind that window. The root's stacking order is
// followed from the server's events (SubstructureNotify on the root, on a connection of its
// own), without asking again and again; when another client's window shows above an overlay,
// the overlay is raised.
#pragma once

#include "x11_types.h"

#include <QByteArray>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

namespace tevaro::platform::x11 {

class RootStack;

class StackKeeper {
public:
    // Null where the display does not open.
    static std::unique_ptr<StackKeeper> open(const QByteArray& display_name);
    ~StackKeeper();
    StackKeeper(const StackKeeper&) = delete;
    StackKeeper& operator=(const StackKeeper&) = delete;

    // Keeps window's native window on top while it is mapped, also one the toolkit makes anew.
    void keep(QWindow* window);

private:
    StackKeeper(xcb_connection_t* connection, XId root);
    void read();
    void event(const void* event);
    void look();
    void read_tree();
    std::vector<XId> own() const;

    xcb_connection_t* connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<RootStack> stack_;
    std::vector<QPointer<QWindow>> windows_;
    XId root_ = 0;
    bool changed_ = false;
    std::unique_ptr<QTimer> again_;
    qint64 last_raise_ms_ = -1;
};

} // namespace tevaro::platform::x11
