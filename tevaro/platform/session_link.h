// SPDX-License-Identifier: GPL-3.0-or-later
// What the program keeps with its desktop session beyond the window: the cursor from KWin on
// Plasma Wayland, and a way out (tray and D-Bus Quit) where Escape cannot be seen. A shared
// service: the backend says which parts its desktop needs.
#pragma once

#include "session.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#ifdef TEVARO_HAVE_DBUS
#include <QDBusConnection>
#endif

class QCoreApplication;

namespace tevaro {
class CursorChoice;
}

namespace tevaro::platform {

class CompanionService;
class MutterPacing;
class QuitTray;
namespace kwin {
class KWinScript;
}

class SessionLink : public QObject {
    Q_OBJECT
public:
    // What needs asks for, as the desktop's backend says (DesktopBackend::session_needs).
    // cursor receives KWin's reports mapped onto overlay, the overlay's global geometry, read
    // at each report (the overlay follows the screens); both must outlive the link. Quit
    // requests go to app. pacing: the overlay's commit pacing for mutter, null for none; it
    // must outlive the link.
    SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                SessionNeeds needs, MutterPacing* pacing = nullptr);
#ifdef TEVARO_HAVE_DBUS
    SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                SessionNeeds needs, const QDBusConnection& bus, MutterPacing* pacing = nullptr);
#endif
    ~SessionLink() override; // unloads the KWin script

    bool cursor_from_kwin() const;
    // The compositor's full-screen reports (KWin's script, GNOME Shell's extension), mapped
    // onto the overlay like the cursor's; std::nullopt once the sender that made them is no
    // longer heard. Called on the GUI thread from the event loop; empty for nothing.
    std::function<void(const std::optional<QRect>& covered)> full_screen_reported;
    CompanionService* service() const {
        return service_;
    }
    QuitTray* tray() const {
        return tray_;
    }

private:
    void start(SessionNeeds needs);
    void quit();
#ifdef TEVARO_HAVE_DBUS
    // KWin's bus name went (KWin ended or restarts): its reports stop counting, its script went
    // with it, and the toolkit's cursor serves until a KWin takes the name again.
    void kwin_gone();
    // owner took org.kde.KWin: its reports count and it gets our script; nothing when empty.
    void kwin_arrived(const QString& owner);
    void load_script();
#endif

    QCoreApplication* app_;
    CursorChoice& cursor_;
    MutterPacing* pacing_;
    const QRect& overlay_; // the window's own: a copy would keep the layout of the start
    CompanionService* service_ = nullptr;
    QuitTray* tray_ = nullptr;
#ifdef TEVARO_HAVE_DBUS
    QDBusConnection bus_;
    std::unique_ptr<kwin::KWinScript> script_;
    QString kwin_owner_;  // the unique name whose reports count; empty while KWin is away
    QTimer script_retry_; // while a KWin that has just started lacks its scripting
    int script_tries_ = 0;
#endif
};

} // namespace tevaro::platform
