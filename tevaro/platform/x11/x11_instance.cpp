// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's selection on the X display.
#include "x11_instance.h"

#include "x11_connection.h"

#include <X11/Xlib.h>

#include <string>

namespace tevaro::platform::x11 {

InstanceSelection::InstanceSelection(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection)) {}

InstanceSelection::~InstanceSelection() {
    if (reader_ >= 0)
        connection_->remove_reader(reader_);
    if (window_ != 0) {
        XDestroyWindow(connection_->display(), window_);
        XFlush(connection_->display());
    }
}

bool InstanceSelection::claim() {
    Display* display = connection_->display();
    const std::string name = "TEVARO_COMPANION_S" + std::to_string(DefaultScreen(display));
    selection_ = XInternAtom(display, name.c_str(), False);
    const Window root = DefaultRootWindow(display);

    // Looking for an owner and taking the selection must be one step: two starts at the same
    // moment would otherwise both find it free and both run. The holder is told within the
    // same step too, while it cannot go away (a window gone would be an error, which ends us).
    XGrabServer(display);
    const Window owner = XGetSelectionOwner(display, selection_);
    if (owner == 0) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window_ = XCreateWindow(display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWOverrideRedirect, &attributes);
        XSetSelectionOwner(display, selection_, window_, CurrentTime);
    } else {
        // The holder flashes its gear: it heard.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = owner;
        event.xclient.message_type = selection_;
        event.xclient.format = 32;
        XSendEvent(display, owner, False, NoEventMask, &event);
    }
    XUngrabServer(display);
    XSync(display, False);
    if (owner != 0)
        return false;
    reader_ = connection_->add_reader({[this](const XEvent& event) {
                                           if (event.type == ClientMessage &&
                                               event.xclient.window == window_ &&
                                               event.xclient.message_type == selection_ && heard)
                                               heard();
                                       },
                                       {}});
    connection_->flush_queue();
    return true;
}

} // namespace tevaro::platform::x11
