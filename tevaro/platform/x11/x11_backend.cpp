// The X11 backend.
#include "x11_backend.h"

#include "x11_connection.h"
#include "x11_full_screen.h"
#include "x11_instance.h"
#include "x11_overlay.h"

// After the toolkit's headers: it brings Xlib, whose macros (None, Bool) clash with them.
#include "x11_property.h"

namespace tevaro::x11 {

X11Backend::X11Backend() = default;

X11Backend::~X11Backend() {
    end();
}

void X11Backend::before_application(const platform::SessionFacts&) {
    platform::keep_toolkit_off_gl();
}

const std::shared_ptr<XConnection>& X11Backend::connection() {
    if (!connection_tried_) {
        connection_tried_ = true;
        connection_ = XConnection::open();
    }
    return connection_;
}

bool X11Backend::claim_single_instance() {
    if (!connection())
        return true;
    instance_ = std::make_unique<InstanceSelection>(connection_);
    instance_->heard = [this] {
        if (second_start_heard)
            second_start_heard();
    };
    return instance_->claim();
}

void X11Backend::prepare_overlay(ManualWatcher& window) {
    if (!connection())
        return;
    window_ = &window;
    // Creates the native window, still unmapped.
    const Window native = static_cast<Window>(window.winId());
    skip_taskbar_and_pager(connection_->display(), native);
    shaper_ =
        std::make_unique<OverlayShaper>(window.windowHandle(), connection_, window.current_scene());
    full_screen_ = std::make_unique<FullScreenWatch>(
        connection_, native, [&window] { return window.devicePixelRatioF(); },
        [this](const QRect& covered) { own_full_screen(covered); });
    connection_->flush_queue();
    window.set_frame_hook(this);
}

std::unique_ptr<KeyStateSource> X11Backend::escape_source() {
    return connection() ? escape_key_source(connection_) : nullptr;
}

void X11Backend::frame(const Scene& next) {
    if (shaper_)
        shaper_->frame(next);
}

void X11Backend::end() {
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    full_screen_.reset();
    shaper_.reset();
    instance_.reset();
    // The key source may hold the connection a little longer; it closes with the last holder.
    connection_.reset();
}

} // namespace tevaro::x11
