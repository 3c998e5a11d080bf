// SPDX-License-Identifier: GPL-3.0-or-later
// The backends this build has: the one place that knows which folders were built.
#include "backend.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef TEVARO_HAVE_DBUS
#include "bus/companion_service.h"
#endif

#include "none/none_backend.h"
#ifdef TEVARO_HAVE_X11
#include "x11/x11_backend.h"
#include "xwayland/xwayland_backend.h"
#endif
#ifdef TEVARO_HAVE_LAYER_SHELL
#include "layer_shell/layer_overlay.h"
#endif
#ifdef TEVARO_HAVE_WAYLAND_CLIENT
#include "layer_shell/registry_probe.h"
#endif
#ifdef TEVARO_HAVE_KWIN
#include "kwin/kwin_backend.h"
#endif
#ifdef TEVARO_HAVE_WLROOTS
#include "wlroots/wlroots_backend.h"
#endif
#include "withheld/withheld_backend.h"
#ifdef _WIN32
#include "win/win_backend.h"
#endif

namespace tevaro::platform {

// The way out is dropped only when both conditions hold: the backend sees Escape everywhere and a
// key source is present. With the capability but no key source, way_out is still true. The two
// cursor flags are copied as they are and do not depend on the key source.
SessionNeeds session_needs(Capabilities capabilities, bool key_source_present) {
    SessionNeeds needs;
    needs.way_out =
        !(capabilities.testFlag(Capability::SeesEscapeEverywhere) && key_source_present);
    needs.cursor_from_kwin = capabilities.testFlag(Capability::CursorFromKWin);
    needs.cursor_from_shell = capabilities.testFlag(Capability::CursorFromShell);
    return needs;
}

// std::nullopt withdraws the compositor's report, so the last area given to own_full_screen counts
// again and is announced if it differs from the one last told.
void DesktopBackend::compositor_full_screen(const std::optional<QRect>& covered) {
    if (const std::optional<QRect> now = full_screen_.compositor(covered))
        emit full_screen_changed(*now);
}

// The area is kept even while the compositor's report outranks it. Nothing is emitted then, but it
// is ready to take over once that report is withdrawn.
void DesktopBackend::own_full_screen(const QRect& covered) {
    if (const std::optional<QRect> now = full_screen_.own(covered))
        emit full_screen_changed(*now);
}

// A kind whose folder was not built has no case here and falls to the default with
// BackendKind::None, so the caller gets a backend for every kind.
std::unique_ptr<DesktopBackend> make_backend(BackendKind kind) {
    switch (kind) {
#ifdef TEVARO_HAVE_X11
    case BackendKind::X11:
        return std::make_unique<x11::X11Backend>();
    case BackendKind::XWayland:
        return std::make_unique<xwayland::XWaylandBackend>();
#endif
#ifdef TEVARO_HAVE_KWIN
    case BackendKind::KWinLayerSurface:
        return std::make_unique<kwin::KWinBackend>(kwin::Overlay::LayerSurface);
    case BackendKind::KWinXWayland:
        return std::make_unique<kwin::KWinBackend>(kwin::Overlay::XWayland);
#endif
#ifdef TEVARO_HAVE_WLROOTS
    case BackendKind::Wlroots:
        return std::make_unique<wlroots::WlrootsBackend>();
#endif
    case BackendKind::Withheld:
        return std::make_unique<withheld::WithheldBackend>();
#ifdef _WIN32
    case BackendKind::Windows:
        return std::make_unique<win::WinBackend>();
#endif
    default:
        return std::make_unique<none::NoneBackend>();
    }
}

namespace {

// A variable set to an empty value counts as chosen too and is left alone.
void set_unless_chosen(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

} // namespace

// Has to run before the Qt application object is created, since Qt reads both variables while it
// loads its platform plugins.
void keep_toolkit_lean() {
    // Loading GL would cost about 50 MB of resident memory for nothing.
    set_unless_chosen("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    // The overlay never takes text: an input method's plugin (compose, or ibus with its bus
    // connection) would be loaded and kept for nothing.
    set_unless_chosen("QT_IM_MODULE", QByteArrayLiteral("none"));
}

// Test for a value first: an optional holding false (another program has the name) is itself true
// in a condition. std::nullopt means no bus, or a build without D-Bus.
std::optional<bool> claim_companion_on_bus() {
#ifdef TEVARO_HAVE_DBUS
    switch (bus::claim_companion_name(QDBusConnection::sessionBus())) {
    case bus::NameClaim::Taken:
        return true;
    case bus::NameClaim::HeldElsewhere:
        return false;
    case bus::NameClaim::NoBus:
        break;
    }
#endif
    return std::nullopt;
}

bool layer_shell_available() {
#ifdef TEVARO_HAVE_LAYER_SHELL
    return layer_shell::layer_shell_available();
#else
    return false;
#endif
}

// Depends on a different build switch than layer_shell_available, so either can be false by build
// alone while the other really asks.
bool compositor_offers_layer_shell() {
#ifdef TEVARO_HAVE_WAYLAND_CLIENT
    return layer_shell::compositor_offers_layer_shell();
#else
    return false;
#endif
}

} // namespace tevaro::platform
