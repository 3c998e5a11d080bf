// SPDX-License-Identifier: GPL-3.0-or-later
// Which backend runs on which desktop: the one list. A new desktop gets a row here.
#include "backend.h"

#include "platform_log.h"

namespace tevaro::platform {

namespace {

constexpr BackendKind ALL_KINDS[] = {
    BackendKind::None,         BackendKind::X11,
    BackendKind::XWayland,     BackendKind::KWinLayerSurface,
    BackendKind::KWinXWayland, BackendKind::Wlroots,
    BackendKind::Withheld,     BackendKind::Windows,
};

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

namespace {

// A backend, and in a few words what decided it, for the log.
struct Choice {
    BackendKind kind;
    const char* why;
};

// The list itself.
Choice choose(const SessionFacts& f) {
    // Windows: user32 for Escape and the shell's full-screen mark. macOS: nothing yet.
    if (f.os == Os::Windows)
        return {BackendKind::Windows, "Windows"};
    if (f.os == Os::MacOS)
        return {BackendKind::None, "macOS"};

    const SessionKind session = classify_session(f);
    if (!f.platform_pick.isNull()) {
        // The user's platform stands; the backend is the one for it on this desktop.
        const QByteArray pick = first_platform(f.platform_pick);
        constexpr const char* picked = "the display platform was picked";
        if (pick == "xcb") {
            switch (session) {
            case SessionKind::X11:
                return {BackendKind::X11, picked};
            case SessionKind::PlasmaWayland:
                return {BackendKind::KWinXWayland, picked};
            case SessionKind::LayerShell:
                // An XWayland window over the whole output takes every click there: the pick,
                // often made for every Qt program of a sway session, cannot stand.
                return {BackendKind::Withheld, picked};
            case SessionKind::Wayland:
                return {BackendKind::XWayland, picked};
            }
        }
        if (pick.startsWith("wayland") && f.layer_shell) {
            if (session == SessionKind::PlasmaWayland)
                return {BackendKind::KWinLayerSurface, picked};
            if (session == SessionKind::LayerShell)
                return {BackendKind::Wlroots, picked};
        }
        // offscreen, minimal, vnc, a native Wayland window elsewhere: nothing to add.
        if (pick.startsWith("wayland") && !f.layer_shell)
            return {BackendKind::None,
                    "the Wayland platform was picked, no layer shell in the toolkit"};
        return {BackendKind::None, picked};
    }

    switch (session) {
    case SessionKind::X11:
        // An X server of its own; Escape is seen there, through any window.
        if (!f.x_display)
            return {BackendKind::None, "no Wayland session and no X display"};
        return {BackendKind::X11, "an X11 session"};
    case SessionKind::PlasmaWayland:
        // KWin passes over a layer surface without input; an XWayland window gets every click.
        if (f.layer_shell)
            return {BackendKind::KWinLayerSurface, "KWin on Wayland, layer shell in the toolkit"};
        if (!f.x_display)
            return {BackendKind::None,
                    "KWin on Wayland, no layer shell in the toolkit and no XWayland"};
        return {BackendKind::KWinXWayland, "KWin on Wayland, no layer shell in the toolkit"};
    case SessionKind::LayerShell:
        // sway and the like pass over a layer surface without input, and give an XWayland
        // window every click over it: without layer surfaces, no overlay.
        if (f.layer_shell)
            return {BackendKind::Wlroots, "a layer-shell compositor, layer shell in the toolkit"};
        return {BackendKind::Withheld, "a layer-shell compositor, no layer shell in the toolkit"};
    case SessionKind::Wayland:
        // GNOME (mutter): a Wayland client can neither cover the desktop nor read the cursor
        // there, an XWayland one can.
        if (!f.x_display)
            return {BackendKind::None,
                    "a Wayland compositor without the layer shell, and no XWayland"};
        return {BackendKind::XWayland, "a Wayland compositor without the layer shell"};
    }
    return {BackendKind::None, "an unknown session"};
}

const char* os_name(Os os) {
    switch (os) {
    case Os::Unix:
        return "Unix";
    case Os::Windows:
        return "Windows";
    case Os::MacOS:
        return "macOS";
    }
    return "Unix";
}

} // namespace

std::optional<BackendKind> backend_named(const QByteArray& name) {
    for (BackendKind kind : ALL_KINDS) {
        if (name == backend_name(kind))
            return kind;
    }
    return std::nullopt;
}

QStringList backend_names() {
    QStringList names;
    for (BackendKind kind : ALL_KINDS)
        names << QLatin1String(backend_name(kind));
    return names;
}

BackendKind choose_backend(const SessionFacts& f) {
    qCInfo(platform_log).nospace()
        << "session: " << os_name(f.os) << ", XDG_SESSION_TYPE " << f.session_type
        << ", WAYLAND_DISPLAY " << (f.wayland_display ? "set" : "unset") << ", X display "
        << (f.x_display ? "yes" : "no") << ", platform picked "
        << (f.platform_pick.isNull() ? QByteArray("none") : f.platform_pick)
        << ", layer shell in the toolkit " << (f.layer_shell ? "yes" : "no")
        << ", in the compositor " << (f.compositor_layer_shell ? "yes" : "no") << ", SWAYSOCK "
        << (f.sway_socket ? "set" : "unset") << ", KWin on the bus "
        << (f.kwin_on_bus ? "yes" : "no") << ", KWin's mode " << f.kwin_mode;
    if (!f.forced_backend.isEmpty()) {
        if (const std::optional<BackendKind> forced = backend_named(f.forced_backend)) {
            qCInfo(platform_log).nospace()
                << "backend " << backend_name(*forced) << ": forced by TEVARO_BACKEND";
            return *forced;
        }
        qCWarning(platform_log).nospace().noquote()
            << "TEVARO_BACKEND names no backend: " << f.forced_backend << "; the known ones are "
            << backend_names().join(QStringLiteral(", "));
    }
    const Choice choice = choose(f);
    qCInfo(platform_log).nospace() << "backend " << backend_name(choice.kind) << ": " << choice.why;
    return choice.kind;
}

} // namespace tevaro::platform
