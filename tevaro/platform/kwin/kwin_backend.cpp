// The KWin backend.
#include "kwin_backend.h"

#include "../screen_overlays.h"
#include "layer_overlay.h"
#include "shm_surface.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGlobal>

namespace tevaro::platform::kwin {

namespace {

void own_buffers(OverlayWindow& window) {
    window.set_own_surface(make_shm_surface([&window] { return window.windowHandle(); }));
}

} // namespace

KWinBackend::KWinBackend(Overlay overlay) : overlay_(overlay) {}

KWinBackend::~KWinBackend() {
    end();
}

void KWinBackend::before_application(const SessionFacts& facts) {
    if (overlay_ == Overlay::XWayland || !facts.platform_pick.isNull()) {
        XWaylandBackend::before_application(facts);
        return;
    }
    keep_toolkit_off_gl(); // for XWayland, should the Wayland connection fail
    // KWin gives an XWayland window every click over it; a layer surface it passes over.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
    // There is no integration of that name: the Wayland platform then draws through shared
    // memory alone, without loading EGL (about 54 MB resident). It says so on stderr.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", QByteArrayLiteral("none"));
    request_layer_shell();
}

void KWinBackend::prepare_overlay(ManualWatcher& window) {
    // "wayland;xcb" falls back to XWayland when the Wayland connection fails: then the window
    // is an X11 one after all.
    if (overlay_ == Overlay::LayerSurface &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // On the primary screen, where the window was made; each other screen gets a surface
        // of its own.
        window.winId();
        make_layer_surface(window, window.windowHandle()->screen());
        own_buffers(window);
        window_ = &window;
        OverlayDesktop desktop;
        desktop.prepare = [](ScreenOverlay& o) {
            make_layer_surface(o, o.screen_of());
            own_buffers(o);
        };
        screens_ = std::make_unique<ScreenOverlays>(window, std::move(desktop));
        window.set_frame_hook(this);
        return;
    }
    XWaylandBackend::prepare_overlay(window);
}

void KWinBackend::frame(const Scene& next) {
    XWaylandBackend::frame(next);
    if (screens_)
        screens_->frame(next);
}

void KWinBackend::end() {
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    screens_.reset();
    XWaylandBackend::end();
}

} // namespace tevaro::platform::kwin
