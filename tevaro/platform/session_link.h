// SPDX-License-Identifier: GPL-3.0-or-later
// What the program keeps with its desktop session beyond the window: the cursor from KWin on
// Plasma Wayland or from GNOME Shell's extension, and a way out (tray and D-Bus Quit) where
// Escape cannot be seen. A shared service: the backend says which parts its desktop needs.
#pragma once

#include "session.h"

#include <QObject>
#include <QRect>

#include <optional>

class QCoreApplication;
class QDBusConnection;

namespace tevaro {
class CursorChoice;
}

namespace tevaro::platform {

class MutterPacing;
namespace bus {
class CompanionService;
}
namespace kwin {
class KWinLink;
}
namespace tray {
class QuitTray;
}

class SessionLink : public QObject {
    Q_OBJECT
public:
    // What needs asks for, as the desktop's backend says (DesktopBackend::session_needs).
    // cursor receives the compositor's reports mapped onto overlay, the overlay's global
    // geometry, read at each report (the overlay follows the screens); both must outlive the
    // link. Quit requests go to app. pacing (may be null) is the backend's pacing of the
    // overlay's commits for mutter, which GNOME Shell's link switches.
    SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                SessionNeeds needs, MutterPacing* pacing);
    // The same on the given bus instead of the session's. Only where the build has D-Bus.
    SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                SessionNeeds needs, const QDBusConnection& bus, MutterPacing* pacing);
    ~SessionLink() override; // unloads the KWin script, before the bus name goes

    bool cursor_from_kwin() const;
    bus::CompanionService* service() const { return service_; }
    tray::QuitTray* tray() const { return tray_; }

signals:
    // The compositor's full-screen reports (KWin's script, GNOME Shell's extension), mapped
    // onto the overlay like the cursor's; std::nullopt once the sender that made them is no
    // longer heard. On the GUI thread, from the event loop.
    void full_screen_reported(const std::optional<QRect>& covered);

private:
    // The bus's part: the service, and the compositor links needs asks for (one file per
    // build, with D-Bus or without).
    void link_bus(const QDBusConnection& bus, SessionNeeds needs, MutterPacing* pacing);
    void add_way_out(SessionNeeds needs);
    // The tray's Quit: through the D-Bus object where there is one, as a D-Bus Quit ends.
    void ask_quit();

    QCoreApplication* app_;
    CursorChoice& cursor_;
    const QRect& overlay_; // the window's own: a copy would keep the layout of the start
    bus::CompanionService* service_ = nullptr;
    kwin::KWinLink* kwin_ = nullptr;
    tray::QuitTray* tray_ = nullptr;
};

} // namespace tevaro::platform
