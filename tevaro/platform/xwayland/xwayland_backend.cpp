// SPDX-License-Identifier: GPL-3.0-or-later
// The XWayland backend.
#include "xwayland_backend.h"

#include "../platform_log.h"
#include "../x11/x11_connection.h"
#include "mutter_pass_through.h"

#include <QPointer>
#include <QWindow>

namespace tevaro::platform::xwayland {

XWaylandBackend::XWaylandBackend() = default;

XWaylandBackend::~XWaylandBackend() {
    // Inside a destructor the virtual call resolves to this class's own end(), so teardown runs
    // even if nobody called it before.
    end();
}

void XWaylandBackend::before_application(const SessionFacts& facts) {
    x11::X11OverlayParts::ask_for_x11_platform(facts);
}

bool XWaylandBackend::claim_single_instance() {
    // Only an empty optional falls through to the X display; false is an answer too and is
    // returned as it stands.
    if (const std::optional<bool> ours = claim_companion_on_bus())
        return *ours;
    return parts_.claim_single_instance([this] { emit second_start_heard(); });
}

void XWaylandBackend::prepare_overlay(OverlayHost& window) {
    // On failure window_ and mutter_ stay as they were, so no frame hook is set and no pacing
    // starts.
    if (!parts_.prepare(window, [this](const QRect& covered) { own_full_screen(covered); }))
        return;
    window_ = &window;
    window.set_frame_hook(this);
    // The X window manager's own name says whether mutter is the compositor.
    const std::shared_ptr<x11::XConnection>& connection = parts_.connection();
    // Checked after the hook is set, so returning here leaves a working overlay with mutter_ null.
    if (!MutterPassThrough::wanted(connection->display())) {
        qCInfo(platform_log) << "XWayland: no mutter as the X window manager, no commit pacing";
        return;
    }
    qCInfo(platform_log) << "XWayland under mutter: the overlay's commits are paced";
    // The toolkit's window goes with the overlay's: while it is there, so is the overlay.
    QPointer<QWindow> handle(window.native_window());
    OverlayHost* overlay = &window;
    mutter_ =
        std::make_unique<MutterPassThrough>(static_cast<unsigned long>(handle->winId()), connection,
                                            window.window_size().width(), [handle, overlay] {
                                                // The QPointer turns null once the QWindow is
                                                // destroyed, so a late call does not touch the raw
                                                // overlay pointer.
                                                if (handle)
                                                    overlay->repaint_now();
                                            });
}

std::unique_ptr<os::KeyStateSource> XWaylandBackend::escape_source() {
    return parts_.escape_source();
}

// Null unless prepare_overlay() found mutter, and null again after end(), which destroys the
// object; don't keep the pointer beyond that.
MutterPacing* XWaylandBackend::mutter_pacing() {
    return mutter_.get();
}

void XWaylandBackend::frame(const Scene& next) {
    parts_.frame(next);
    if (mutter_)
        mutter_->frame(next);
}

void XWaylandBackend::end() {
    // Before the connection it paces on.
    mutter_.reset();
    // A hook that someone else has set since is left in place.
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    parts_.end();
}

} // namespace tevaro::platform::xwayland
