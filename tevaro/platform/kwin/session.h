// What kind of desktop session the program starts in: X11 (or Windows), some Wayland
// compositor, or Plasma's KWin on Wayland, which can report the cursor to us.
#pragma once

#include <QByteArray>
#include <QString>

namespace tevaro::platform {

enum class SessionKind {
    X11,           // an X server of its own, or not a Unix desktop at all
    Wayland,       // a Wayland compositor without a cursor source of ours (GNOME, wlroots)
    PlasmaWayland, // KWin on Wayland: its scripting reports the cursor
};

struct SessionFacts {
    QByteArray session_type;      // XDG_SESSION_TYPE
    bool wayland_display = false; // WAYLAND_DISPLAY is set
    bool kwin_on_bus = false;     // org.kde.KWin has an owner on the session bus
    QString kwin_mode;            // KWin's own "Operation Mode" line, empty when not asked
};

// A Wayland session by its environment: the compositor's socket, or the session type.
bool wayland_session(const QByteArray& session_type, bool wayland_display);

// The value of "Operation Mode:" in KWin's support information, trimmed; empty without one.
QString kwin_operation_mode(const QString& support_information);

SessionKind classify_session(const SessionFacts& facts);

// The facts of this process's session. Asks the session bus only in a Wayland session; also
// before the application object exists.
SessionFacts read_session_facts();

} // namespace tevaro::platform
