// SPDX-License-Identifier: GPL-3.0-or-later
// The KWin backend.
#include "kwin_backend.h"

#include "../layer_shell/layer_overlays.h"
#include "../platform_log.h"
#include "../x11/x11_overlay_parts.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

namespace tevaro::platform::kwin {

namespace {

// Why the overlay is to be an XWayland window, for the user who wonders where the clicks went.
const char* why_xwayland(const SessionFacts& facts) {
    if (!facts.platform_pick.isNull())
        return "the X11 platform was picked (-platform xcb or QT_QPA_PLATFORM)";
    if (!facts.layer_shell)
        return "no layer shell in this build or the toolkit's plugins (LayerShellQt for "
               "Qt " QT_VERSION_STR ")";
    return "TEVARO_BACKEND asked for XWayland";
}

} // namespace

KWinBackend::KWinBackend(Overlay overlay) : overlay_(overlay) {}

KWinBackend::~KWinBackend() {
    end();
}

x11::X11OverlayParts& KWinBackend::x11_parts() {
    if (!x11_)
        x11_ = std::make_unique<x11::X11OverlayParts>(x11::Server::XWayland);
    return *x11_;
}

void KWinBackend::before_application(const SessionFacts& facts) {
    if (overlay_ == Overlay::XWayland || !facts.platform_pick.isNull()) {
        if (overlay_ == Overlay::XWayland)
            qCWarning(platform_log).nospace().noquote()
                << "KWin: " << why_xwayland(facts)
                << ": the overlay is an XWayland window, which KWin gives every click over it";
        x11::X11OverlayParts::ask_for_x11_platform(facts);
        return;
    }
    keep_toolkit_lean(); // for XWayland, should the Wayland connection fail
    // KWin gives an XWayland window every click over it; a layer surface it passes over.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
    layer_shell::LayerOverlays::before_application();
}

bool KWinBackend::claim_single_instance() {
    if (const std::optional<bool> ours = claim_companion_on_bus())
        return *ours;
    return x11_parts().claim_single_instance([this] { emit second_start_heard(); });
}

void KWinBackend::prepare_overlay(OverlayHost& window) {
    // "wayland;xcb" falls back to XWayland when the Wayland connection fails: then the window
    // is an X11 one after all.
    if (overlay_ == Overlay::LayerSurface) {
        layers_ = layer_shell::LayerOverlays::make(window);
        if (!layers_)
            qCWarning(platform_log).nospace().noquote()
                << "KWin: no layer surface, the toolkit runs on " << QGuiApplication::platformName()
                << ": the overlay is an XWayland window, which KWin gives every click over it";
    }
    const bool prepared = layers_ || x11_parts().prepare(window, [this](const QRect& covered) {
        own_full_screen(covered);
    });
    if (!prepared)
        return;
    window_ = &window;
    window.set_frame_hook(this);
}

std::unique_ptr<os::KeyStateSource> KWinBackend::escape_source() {
    return x11_ ? x11_->escape_source() : nullptr;
}

void KWinBackend::frame(const Scene& next) {
    if (layers_)
        layers_->frame(next);
    if (x11_)
        x11_->frame(next);
}

void KWinBackend::end() {
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    layers_.reset();
    x11_.reset();
}

} // namespace tevaro::platform::kwin
