// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 backend.
#include "x11_backend.h"

namespace tevaro::platform::x11 {

// Hands its work to parts_ and ties it to the window and the backend's signals. The window gets
// the frame hook only once parts_.prepare() has succeeded.
X11Backend::X11Backend() = default;

X11Backend::~X11Backend() {
    end();
}

void X11Backend::before_application(const SessionFacts&) {
    keep_toolkit_lean();
}

bool X11Backend::claim_single_instance() {
    return parts_.claim_single_instance([this] { emit second_start_heard(); });
}

void X11Backend::prepare_overlay(OverlayHost& window) {
    if (!parts_.prepare(window, [this](const QRect& covered) { own_full_screen(covered); }))
        return;
    window_ = &window;
    window.set_frame_hook(this);
}

std::unique_ptr<os::KeyStateSource> X11Backend::escape_source() {
    return parts_.escape_source();
}

void X11Backend::frame(const Scene& next) {
    parts_.frame(next);
}

// The destructor calls this again, so parts_.end() may run twice, and also when prepare() failed
// or never ran.
void X11Backend::end() {
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    parts_.end();
}

} // namespace tevaro::platform::x11
