// SPDX-License-Identifier: GPL-3.0-or-later
// Which backend runs on which desktop: the one list. A new desktop gets a row here.
#include "backend.h"

namespace tevaro::platform {

namespace {

// The first platform of a pick such as "wayland;xcb", which the toolkit tries first.
QByteArray first_platform(const QByteArray& pick) {
    const int end = pick.indexOf(';');
    return (end < 0 ? pick : pick.left(end)).trimmed();
}

} // namespace

const char* backend_name(BackendKind kind) {
    switch (kind) {
    case BackendKind::None:
        return "none";
    case BackendKind::X11:
        return "x11";
    case BackendKind::XWayland:
        return "xwayland";
    case BackendKind::KWinLayerSurface:
        return "kwin-layer-surface";
    case BackendKind::KWinXWayland:
        return "kwin-xwayland";
    case BackendKind::Wlroots:
        return "wlroots";
    case BackendKind::Withheld:
        return "withheld";
    case BackendKind::Windows:
        return "windows";
    }
    return "none";
}

BackendKind choose_backend(const SessionFacts& f) {
    // Windows: user32 for Escape and the shell's full-screen mark. macOS: nothing yet.
    if (f.os == Os::Windows)
        return BackendKind::Windows;
    if (f.os == Os::MacOS)
        return BackendKind::None;

    const SessionKind session = classify_session(f);
    if (!f.platform_pick.isNull()) {
        // The user's platform stands; the backend is the one for it on this desktop.
        const QByteArray pick = first_platform(f.platform_pick);
        if (pick == "xcb") {
            switch (session) {
            case SessionKind::X11:
                return BackendKind::X11;
            case SessionKind::PlasmaWayland:
                return BackendKind::KWinXWayland;
            case SessionKind::LayerShell:
                // An XWayland window over the whole output takes every click there: the pick,
                // often made for every Qt program of a sway session, cannot stand.
                return BackendKind::Withheld;
            case SessionKind::Wayland:
                return BackendKind::XWayland;
            }
        }
        if (pick.startsWith("wayland") && f.layer_shell) {
            if (session == SessionKind::PlasmaWayland)
                return BackendKind::KWinLayerSurface;
            if (session == SessionKind::LayerShell)
                return BackendKind::Wlroots;
        }
        // offscreen, minimal, vnc, a native Wayland window elsewhere: nothing to add.
        return BackendKind::None;
    }

    switch (session) {
    case SessionKind::X11:
        // An X server of its own; Escape is seen there, through any window.
        return f.x_display ? BackendKind::X11 : BackendKind::None;
    case SessionKind::PlasmaWayland:
        // KWin passes over a layer surface without input; an XWayland window gets every click.
        if (f.layer_shell)
            return BackendKind::KWinLayerSurface;
        return f.x_display ? BackendKind::KWinXWayland : BackendKind::None;
    case SessionKind::LayerShell:
        // sway and the like pass over a layer surface without input, and give an XWayland
        // window every click over it: without layer surfaces, no overlay.
        return f.layer_shell ? BackendKind::Wlroots : BackendKind::Withheld;
    case SessionKind::Wayland:
        // GNOME (mutter): a Wayland client can neither cover the desktop nor read the cursor
        // there, an XWayland one can.
        return f.x_display ? BackendKind::XWayland : BackendKind::None;
    }
    return BackendKind::None;
}

} // namespace tevaro::platform
