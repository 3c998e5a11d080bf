// SPDX-License-Identifier: GPL-3.0-or-later
// The wlroots backend.
#include "wlroots_backend.h"

#include "../layer_shell/layer_overlays.h"
#include "../platform_log.h"
#include "sway_full_screen.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

namespace tevaro::platform::wlroots {

// Shows the overlay through layers_ and, where SWAYSOCK is set, passes on the full-screen areas
// that sway_ reports. before_application() has to run before the toolkit starts, since it picks
// the platform through the environment; prepare_overlay() then either builds the layers and hooks
// into the window's frames or sets fell_back_, which makes may_show() false.
WlrootsBackend::WlrootsBackend() = default;

WlrootsBackend::~WlrootsBackend() {
    end();
}

void WlrootsBackend::before_application(const SessionFacts& facts) {
    // Wayland alone, no "wayland;xcb": XWayland would give the overlay the desktop's input.
    if (facts.platform_pick.isNull())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland"));
    layer_shell::LayerOverlays::before_application();
    qCInfo(platform_log) << "wlroots backend: the overlay as layer surfaces"
                         << (facts.sway_socket ? "with sway's IPC" : "without sway's IPC");
}

bool WlrootsBackend::claim_single_instance() {
    // The name the program holds anyway for its way out; without a bus every start runs.
    return claim_companion_on_bus().value_or(true);
}

void WlrootsBackend::prepare_overlay(OverlayHost& window) {
    layers_ = layer_shell::LayerOverlays::make(window);
    if (!layers_) {
        fell_back_ = true;
        qCWarning(platform_log).noquote()
            << "not shown: the toolkit did not start on Wayland but on"
            << QGuiApplication::platformName()
            << "and this compositor gives an XWayland window over the desktop every click";
        return;
    }
    // Reached only with layers made, so after a fallback window_ stays null and end() has no hook
    // to take back.
    window_ = &window;
    window.set_frame_hook(this);
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    if (!socket.isEmpty())
        sway_ = std::make_unique<SwayFullScreen>(socket,
                                                 [this](const QRect& covered) {
                                                     own_full_screen(covered);
                                                 });
}

void WlrootsBackend::frame(const Scene& next) {
    if (layers_)
        layers_->frame(next);
}

// Can run twice, as the destructor calls it too: each step leaves a null behind. sway_ goes first
// because its callback holds this, and a hook that someone else has set since is left in place.
void WlrootsBackend::end() {
    sway_.reset();
    if (window_ && window_->frame_hook() == this)
        window_->set_frame_hook(nullptr);
    window_ = nullptr;
    layers_.reset();
}

} // namespace tevaro::platform::wlroots
