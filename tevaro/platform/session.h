// SPDX-License-Identifier: GPL-3.0-or-later
// The facts of the desktop session the program starts in, and what kind of session they make:
// X11 (or not a Unix desktop at all), some Wayland compositor, one with the layer shell, or KWin
// on Wayland.
#pragma once

#include <QByteArray>
#include <QString>

namespace tevaro::platform {

enum class SessionKind {
    X11,           // an X server of its own, or not a Unix desktop at all
    Wayland,       // a Wayland compositor without the layer shell (GNOME's mutter)
    LayerShell,    // another with the layer shell, not KWin (sway, labwc, wayfire, Hyprland)
    PlasmaWayland, // KWin on Wayland: its scripting reports the cursor
};

enum class Os { Unix, Windows, MacOS };

struct SessionFacts {
    Os os = Os::Unix;
    QByteArray session_type;      // XDG_SESSION_TYPE
    bool wayland_display = false; // WAYLAND_DISPLAY is set
    bool x_display = false;       // DISPLAY is set, or the command line names an X display
    // The display platform the user picked with -platform or QT_QPA_PLATFORM, as given; null
    // when none was picked, so that the program picks.
    QByteArray platform_pick;
    bool layer_shell = false; // this build and the toolkit's plugins can make layer surfaces
    // The compositor's registry holds zwlr_layer_shell_v1 (asked in a Wayland session only).
    bool compositor_layer_shell = false;
    bool sway_socket = false; // SWAYSOCK is set: sway's IPC, and sway has the layer shell
    bool kwin_on_bus = false; // org.kde.KWin has an owner on the session bus
    QString kwin_mode;        // KWin's own "Operation Mode" line, empty when not asked
    // The backend TEVARO_BACKEND forces, by its name (backend_name), for bug reports and
    // tests; empty when the chooser is left to choose.
    QByteArray forced_backend;
};

// What the session link is to provide beside the window.
struct SessionNeeds {
    bool way_out = false;          // a visible way out beyond Escape: the tray and D-Bus Quit
    bool cursor_from_kwin = false; // KWin's script reports the cursor
    bool cursor_from_shell = false; // GNOME Shell's extension may report it
};

// A Wayland session by its environment: the compositor's socket, or the session type.
bool wayland_session(const QByteArray& session_type, bool wayland_display);

// The value of "Operation Mode:" in KWin's support information, trimmed; empty without one.
QString kwin_operation_mode(const QString& support_information);

SessionKind classify_session(const SessionFacts& facts);

// The display platform picked on the command line (-platform NAME, --platform NAME or
// -platform=NAME; the last one counts), else QT_QPA_PLATFORM; null when neither is there.
QByteArray platform_pick(int argc, char** argv);

// The facts of this process's session, from its environment and command line. Asks the
// session bus only in a Wayland session; also before the application object exists.
SessionFacts read_session_facts(int argc, char** argv);

} // namespace tevaro::platform
