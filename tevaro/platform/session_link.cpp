// Session services: KWin cursor reports, tray, D-Bus Quit.
#include "session_link.h"

#include "../companion/cursor_choice.h"
#include "tray.h"

#include <QCoreApplication>

#ifdef TEVARO_HAVE_DBUS
#include "companion_service.h"
#include "kwin/kwin_script.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#endif

namespace tevaro::platform {

bool escape_visible(SessionKind kind, bool key_source_present) {
    return kind == SessionKind::X11 && key_source_present;
}

SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionKind kind, bool key_source_present)
    : QObject(nullptr), app_(app), cursor_(cursor), overlay_(overlay)
#ifdef TEVARO_HAVE_DBUS
      ,
      bus_(QDBusConnection::sessionBus())
#endif
{
    start(kind, key_source_present);
}

#ifdef TEVARO_HAVE_DBUS
SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionKind kind, bool key_source_present, const QDBusConnection& bus)
    : QObject(nullptr), app_(app), cursor_(cursor), overlay_(overlay), bus_(bus) {
    start(kind, key_source_present);
}
#endif

SessionLink::~SessionLink() {
#ifdef TEVARO_HAVE_DBUS
    // Before the service goes: KWin's script must not outlive the program.
    script_.reset();
#endif
}

bool SessionLink::cursor_from_kwin() const {
#ifdef TEVARO_HAVE_DBUS
    return script_ && script_->loaded();
#else
    return false;
#endif
}

void SessionLink::quit() {
    app_->quit();
}

void SessionLink::start(SessionKind kind, bool key_source_present) {
    const bool need_way_out = !escape_visible(kind, key_source_present);
#ifdef TEVARO_HAVE_DBUS
    if (need_way_out || kind == SessionKind::PlasmaWayland) {
        service_ = new CompanionService(bus_, this);
        if (service_->publish()) {
            connect(service_, &CompanionService::quit_requested, this, &SessionLink::quit);
        } else {
            // Another copy holds the name (and KWin's script): this one keeps to the toolkit.
            delete service_;
            service_ = nullptr;
        }
    }
    if (service_ && kind == SessionKind::PlasmaWayland) {
        const QString kwin = QStringLiteral("org.kde.KWin");
        service_->trust_cursor_from(bus_.interface()->serviceOwner(kwin).value());
        connect(service_, &CompanionService::cursor_reported, this,
                [this](const QPointF& p, const QRectF& desktop) {
                    cursor_.report(map_compositor_point(p, desktop, overlay_));
                });
        // Without KWin the last report goes stale: back to the toolkit's position.
        auto* watcher =
            new QDBusServiceWatcher(kwin, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            cursor_.forget();
            if (script_)
                script_->unload();
        });
        script_ = std::make_unique<kwin::KWinScript>(bus_);
        if (!script_->load(kwin::cursor_script(QLatin1String(COMPANION_SERVICE),
                                               QLatin1String(COMPANION_PATH),
                                               QLatin1String(COMPANION_INTERFACE))))
            script_.reset();
        connect(app_, &QCoreApplication::aboutToQuit, this, [this] {
            if (script_)
                script_->unload();
        });
    }
#else
    Q_UNUSED(kind);
#endif
    if (need_way_out) {
        tray_ = new QuitTray(this);
        connect(tray_, &QuitTray::quit_requested, this, [this] {
#ifdef TEVARO_HAVE_DBUS
            if (service_) {
                service_->Quit();
                return;
            }
#endif
            quit();
        });
        tray_->show();
    }
}

} // namespace tevaro::platform
