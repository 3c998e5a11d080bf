// The KWin backend.
#include "kwin_backend.h"

#include "layer_overlay.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

namespace tevaro::platform::kwin {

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
        make_layer_surface(window);
        return;
    }
    XWaylandBackend::prepare_overlay(window);
}

} // namespace tevaro::platform::kwin
