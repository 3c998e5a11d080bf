// SPDX-License-Identifier: GPL-3.0-or-later
// The active window's full-screen state on X11.
#include "x11_full_screen.h"

#include "x11_connection.h"

#include <QObject>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

// After Xlib, as x11_backend.cpp has it.
#include "x11_property.h"

namespace tevaro::platform::x11 {

namespace {

// Errors of the requests made while it stands are counted instead of ending the process: the
// active window belongs to another client and may go at any moment.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        errors_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::count);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether a request failed so far; makes the server answer first.
    bool failed() {
        XSync(display_, False);
        return errors_ > 0;
    }

private:
    static int count(Display*, XErrorEvent*) {
        ++errors_;
        return 0;
    }

    static inline int errors_ = 0;
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

} // namespace

FullScreenWatch::FullScreenWatch(std::shared_ptr<XConnection> connection, XId own,
                                 std::function<QRect(const QRect&)> to_global,
                                 std::function<void(const QRect&)> changed)
    : connection_(std::move(connection)), own_(own), to_global_(std::move(to_global)),
      changed_(std::move(changed)), context_(std::make_unique<QObject>()) {
    Display* display = connection_->display();
    root_ = DefaultRootWindow(display);
    active_atom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    state_atom_ = XInternAtom(display, "_NET_WM_STATE", False);
    full_screen_atom_ = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    // The connection's only event mask on the root: its other root events are selection
    // events, selected apart from it.
    XSelectInput(display, root_, PropertyChangeMask);
    reader_ = connection_->add_reader(
        {[this](const XEvent& event) {
             switch (event.type) {
             case PropertyNotify:
                 if ((event.xproperty.window == root_ && event.xproperty.atom == active_atom_) ||
                     (event.xproperty.window == watched_ && event.xproperty.atom == state_atom_))
                     dirty_ = true;
                 break;
             case ConfigureNotify:
                 if (event.xconfigure.window == watched_)
                     dirty_ = true;
                 break;
             case UnmapNotify:
             case DestroyNotify:
                 if (event.xany.window == watched_)
                     dirty_ = true;
                 break;
             default:
                 break;
             }
         },
         [this] {
             if (dirty_)
                 look();
         }});
    XFlush(display);
    // From the event loop: the window is shown by then, and whoever is told can act on it.
    QTimer::singleShot(0, context_.get(), [this] {
        look();
        // Outside of the connection's reading: hands on what the round trips left queued.
        connection_->flush_queue();
    });
}

FullScreenWatch::~FullScreenWatch() {
    if (reader_ >= 0)
        connection_->remove_reader(reader_);
    Display* display = connection_->display();
    {
        ErrorTrap trap(display);
        if (watched_ != 0)
            XSelectInput(display, watched_, NoEventMask);
        XSelectInput(display, root_, NoEventMask);
    }
}

void FullScreenWatch::watch(XId window) {
    if (window == watched_)
        return;
    Display* display = connection_->display();
    if (watched_ != 0)
        XSelectInput(display, watched_, NoEventMask);
    watched_ = window;
    if (watched_ != 0)
        XSelectInput(display, watched_, PropertyChangeMask | StructureNotifyMask);
}

// The active window and its state now; the watch moves to it, and a change is reported.
void FullScreenWatch::look() {
    dirty_ = false;
    Display* display = connection_->display();
    QRect covered;
    {
        ErrorTrap trap(display);
        const std::vector<unsigned long> active =
            long_property(display, root_, active_atom_, XA_WINDOW, 1);
        const XId window = active.empty() ? 0 : active.front();
        // The overlay never takes the focus; were it ever named, it is no one's work.
        watch(window == own_ ? 0 : window);
        if (watched_ != 0) {
            const std::vector<unsigned long> state =
                long_property(display, watched_, state_atom_, XA_ATOM, 1024);
            XWindowAttributes attributes{};
            int x = 0;
            int y = 0;
            Window child = 0;
            if (std::find(state.begin(), state.end(), full_screen_atom_) != state.end() &&
                XGetWindowAttributes(display, watched_, &attributes) &&
                attributes.map_state == IsViewable &&
                XTranslateCoordinates(display, watched_, root_, 0, 0, &x, &y, &child) &&
                !trap.failed()) {
                covered = QRect(x, y, attributes.width, attributes.height);
                if (to_global_)
                    covered = to_global_(covered);
            }
        }
        // A window gone meanwhile is no longer watched; the root's change names the next.
        if (trap.failed())
            watched_ = 0;
    }
    if (covered == covered_)
        return;
    covered_ = covered;
    if (changed_)
        changed_(covered_);
}

} // namespace tevaro::platform::x11
