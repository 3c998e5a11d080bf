// SPDX-License-Identifier: GPL-3.0-or-later
// The KWin backend.
#include "kwin_backend.h"

#include "../layer_shell/layer_overlays.h"

#include <QByteArray>
#include <QtGlobal>

namespace tevaro::platform::kwin {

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
    layer_shell::LayerOverlays::before_application();
}

void KWinBackend::prepare_overlay(ManualWatcher& window) {
    // "wayland;xcb" falls back to XWayland when the Wayland connection fails: then the window
    // is an X11 one after all.
    if (overlay_ == Overlay::LayerSurface)
        layers_ = layer_shell::LayerOverlays::make(window);
    if (layers_) {
        window_ = &window;
        window.set_frame_hook(this);
        return;
    }
    XWaylandBackend::prepare_overlay(window);
}

void KWinBackend::frame(const Scene& next) {
    XWaylandBackend::frame(next);
    if (layers_)
        layers_->frame(next);
}

void KWinBackend::end() {
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    layers_.reset();
    XWaylandBackend::end();
}

} // namespace tevaro::platform::kwin
