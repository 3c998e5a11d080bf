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

void own_buffers(OverlayWindow& window) {
    window.set_own_surface(make_shm_surface([&window] { return window.windowHandle(); }));
}

} // namespace

std::unique_ptr<LayerOverlays> LayerOverlays::make(ManualWatcher& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        qCInfo(platform_log) << "no layer surface: the toolkit runs on"
                             << QGuiApplication::platformName();
        return nullptr;
    }
    return std::unique_ptr<LayerOverlays>(new LayerOverlays(window));
}

LayerOverlays::LayerOverlays(ManualWatcher& window) : window_(window) {
    // On the primary screen, where the window was made; each other screen gets a surface of
    // its own.
    window.winId();
    make_layer_surface(window, window.windowHandle()->screen());
    own_buffers(window);
    OverlayDesktop desktop;
    desktop.prepare = [](ScreenOverlay& o) {
        make_layer_surface(o, o.screen_of());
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
