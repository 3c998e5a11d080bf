// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 overlay parts.
#include "x11_overlay_parts.h"

#include "../backend.h"
#include "../overlay_host.h"
#include "../screen_overlays.h"
#include "x11_connection.h"
#include "x11_full_screen.h"
#include "x11_instance.h"
#include "x11_overlay.h"
#include "x11_pointer.h"
#include "x11_stacking.h"
#include "x11_surface.h"

#include <QByteArray>
#include <QScreen>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>

// After the toolkit's headers: it brings Xlib, whose macros (None, Bool) clash with them.
#include "x11_property.h"

namespace tevaro::platform::x11 {

namespace {

// The pointer asked on the program's own connection, while every screen is at scale 1: there the
// display's pixels are the toolkit's global px. At any other scale the toolkit's own mapping of
// them serves.
class UnscaledPointer : public CursorSource {
public:
    UnscaledPointer(std::unique_ptr<PointerQuery> query, const OverlayHost& window)
        : query_(std::move(query)), window_(window) {}
    bool ask() override {
        const Screens& screens = window_.picture_screens();
        const bool unscaled = std::all_of(screens.begin(), screens.end(),
                                          [](const Screen& s) { return s.device_ratio == 1.0; });
        if (unscaled)
            query_->ask();
        return unscaled;
    }
    std::optional<QPoint> answer() override { return query_->answer(); }

private:
    std::unique_ptr<PointerQuery> query_;
    const OverlayHost& window_; // the backend takes the source away before the window goes
};

// An overlay's shape, each frame.
class ShapeHook : public FrameHook {
public:
    explicit ShapeHook(std::unique_ptr<OverlayShaper> shaper) : shaper_(std::move(shaper)) {}
    void frame(const Scene& next) override { shaper_->frame(next); }

private:
    std::unique_ptr<OverlayShaper> shaper_;
};

} // namespace

X11OverlayParts::X11OverlayParts(Server server) : server_(server) {}

X11OverlayParts::~X11OverlayParts() {
    end();
}

void X11OverlayParts::ask_for_x11_platform(const SessionFacts& facts) {
    keep_toolkit_lean();
    if (facts.platform_pick.isNull())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

const std::shared_ptr<XConnection>& X11OverlayParts::connection() {
    if (!connection_tried_) {
        connection_tried_ = true;
        connection_ = XConnection::open();
    }
    return connection_;
}

bool X11OverlayParts::claim_single_instance(std::function<void()> heard) {
    if (!connection())
        return true;
    instance_ = std::make_unique<InstanceSelection>(connection_);
    instance_->heard = std::move(heard);
    return instance_->claim();
}

bool X11OverlayParts::prepare(OverlayHost& window, std::function<void(const QRect&)> full_screen) {
    if (!connection())
        return false;
    window_ = &window;
    // Creates the native window, still unmapped.
    QWindow* handle = window.native_window();
    const Window native = static_cast<Window>(handle->winId());
    skip_taskbar_and_pager(connection_->display(), native);
    own_surface(window);
    own_cursor(window);
    shaper_ = std::make_unique<OverlayShaper>(handle, connection_, window.current_scene(),
                                              [&window] { return window.window_part().topLeft(); });
    full_screen_ = std::make_unique<FullScreenWatch>(
        connection_, native,
        // Each screen at its own scale: the one the window covers says.
        [&window](const QRect& device) {
            return from_device_pixels(window.picture_screens(), device);
        },
        std::move(full_screen));
    // Not under XWayland: there the compositor stacks the windows, not the X server.
    if (server_ == Server::X11) {
        stacking_ = StackKeeper::open(toolkit_display_name());
        if (stacking_)
            stacking_->keep(handle);
    }
    // One window is drawn at one device pixel ratio: while the screens' scales differ, the
    // window keeps the primary screen and every other one gets a window of its own, with the
    // same hints and shape.
    OverlayDesktop desktop;
    desktop.only_for_mixed_scale = true;
    desktop.place_windows = true;
    desktop.prepare = [this, &window](ScreenOverlay& o) {
        QWindow* overlay_handle = o.native_window();
        overlay_handle->setScreen(o.screen_of());
        o.place(o.screen_of()->geometry());
        skip_taskbar_and_pager(connection_->display(),
                               static_cast<Window>(overlay_handle->winId()));
        own_surface(o);
        if (stacking_)
            stacking_->keep(overlay_handle);
        ScreenOverlay* overlay = &o;
        o.set_native(std::make_unique<ShapeHook>(
            std::make_unique<OverlayShaper>(overlay_handle, connection_, window.current_scene(),
                                            [overlay] { return overlay->origin(); })));
        connection_->flush_queue();
    };
    screens_ = std::make_unique<ScreenOverlays>(window, std::move(desktop));
    connection_->flush_queue();
    return true;
}

template <typename Overlay>
void X11OverlayParts::own_surface(Overlay& window) {
    // XWayland keeps the toolkit's backing store: the pacing of frames for mutter is built on it.
    if (server_ != Server::X11)
        return;
    window.set_own_surface(XPutSurface::make(
        toolkit_display(), [&window] { return XId(window.native_window()->winId()); }));
}

void X11OverlayParts::own_cursor(OverlayHost& window) {
    // XWayland's backends take the cursor from their compositors as well; the toolkit's
    // position stays theirs.
    if (server_ != Server::X11)
        return;
    if (std::unique_ptr<PointerQuery> query = PointerQuery::open(toolkit_display_name()))
        window.set_cursor_source(std::make_shared<UnscaledPointer>(std::move(query), window));
}

std::unique_ptr<os::KeyStateSource> X11OverlayParts::escape_source() {
    return connection() ? escape_key_source(connection_) : nullptr;
}

void X11OverlayParts::frame(const Scene& next) {
    if (shaper_)
        shaper_->frame(next);
    if (screens_)
        screens_->frame(next);
}

void X11OverlayParts::end() {
    if (window_)
        window_->set_cursor_source(nullptr);
    window_ = nullptr;
    screens_.reset();
    stacking_.reset();
    full_screen_.reset();
    shaper_.reset();
    instance_.reset();
    // The key source may hold the connection a little longer; it closes with the last holder.
    connection_.reset();
}

} // namespace tevaro::platform::x11
