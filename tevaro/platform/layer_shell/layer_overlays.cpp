// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay's layer surfaces, one per output.
#include "layer_overlays.h"

#include "../platform_log.h"
#include "../screen_overlays.h"
#include "layer_overlay.h"
#include "shm_surface.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGlobal>

namespace tevaro::platform::layer_shell {

namespace {

// Each paint looks the toolkit's window up again, so that one it made anew is followed.
template <typename Window>
void own_buffers(Window& window) {
    window.set_own_surface(make_shm_surface([&window] { return window.native_window(); }));
}

} // namespace

std::unique_ptr<LayerOverlays> LayerOverlays::make(OverlayHost& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        qCInfo(platform_log) << "no layer surface: the toolkit runs on"
                             << QGuiApplication::platformName();
        return nullptr;
    }
    return std::unique_ptr<LayerOverlays>(new LayerOverlays(window));
}

LayerOverlays::LayerOverlays(OverlayHost& window) : window_(window) {
    // On the primary screen, where the window was made; each other screen gets a surface of
    // its own.
    QWindow* handle = window.native_window();
    make_layer_surface(handle, handle->screen());
    own_buffers(window);
    OverlayDesktop desktop;
    desktop.prepare = [](ScreenOverlay& o) {
        make_layer_surface(o.native_window(), o.screen_of());
        own_buffers(o);
    };
    screens_ = std::make_unique<ScreenOverlays>(window, std::move(desktop));
    qCInfo(platform_log) << "the overlay is a layer surface on each of"
                         << QGuiApplication::screens().size() << "outputs";
}

LayerOverlays::~LayerOverlays() = default;

void LayerOverlays::frame(const Scene& next) {
    screens_->frame(next);
}

} // namespace tevaro::platform::layer_shell
