// SPDX-License-Identifier: GPL-3.0-or-later
// Session services: KWin and GNOME Shell cursor reports, tray, D-Bus Quit.
#include "session_link.h"

#include "../companion/cursor_choice.h"
#include "tray/tray.h"

#include <QCoreApplication>

#ifdef TEVARO_HAVE_DBUS
#include "bus/companion_service.h"
#ifdef TEVARO_HAVE_GNOME_SHELL
#include "gnome/gnome_shell.h"
#endif
#include "kwin/kwin_script.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QThread>

#include <cstdlib>
#endif

namespace tevaro::platform {

#ifdef TEVARO_HAVE_DBUS
namespace {
// A KWin that has just taken its name exports its scripting within moments; it is asked again
// this often, for about a minute (a slow start), then the toolkit's cursor stays.
constexpr int SCRIPT_RETRY_MS = 250;
constexpr int SCRIPT_TRIES = 240;

// The toolkit ends the process with exit() when it loses its X display, past every destructor
// on the stack: the script KWin holds would stay, reporting to nobody. It is unloaded from an
// exit handler then. (A lost Wayland connection ends the process with _exit(), which runs
// nothing; under Plasma that mostly means KWin went, and the script with it.)
kwin::KWinScript* script_at_exit = nullptr;
QThread* script_thread = nullptr;

void unload_at_exit() {
    // Only on the thread that drives the script: an exit() elsewhere would race it.
    if (script_at_exit && QThread::currentThread() == script_thread)
        script_at_exit->unload();
}
} // namespace
#endif

SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionNeeds needs, MutterPacing* pacing)
    : QObject(nullptr), app_(app), cursor_(cursor), pacing_(pacing), overlay_(overlay)
#ifdef TEVARO_HAVE_DBUS
      ,
      bus_(QDBusConnection::sessionBus())
#endif
{
    start(needs);
}

#ifdef TEVARO_HAVE_DBUS
SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionNeeds needs, const QDBusConnection& bus, MutterPacing* pacing)
    : QObject(nullptr), app_(app), cursor_(cursor), pacing_(pacing), overlay_(overlay), bus_(bus) {
    start(needs);
}
#endif

SessionLink::~SessionLink() {
#ifdef TEVARO_HAVE_DBUS
    if (script_at_exit == script_.get())
        script_at_exit = nullptr;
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

#ifdef TEVARO_HAVE_DBUS
void SessionLink::kwin_gone() {
    script_retry_.stop();
    kwin_owner_.clear();
    service_->trust_cursor_from(QString());
    // Without KWin the last report goes stale: back to the toolkit's position.
    cursor_.forget();
    script_->forget();
}

void SessionLink::kwin_arrived(const QString& owner) {
    // The same owner again: its arrival raced the first look at the name.
    if (owner.isEmpty() || owner == kwin_owner_)
        return;
    kwin_owner_ = owner;
    // Trusted before the load: the script reports as soon as it runs.
    service_->trust_cursor_from(owner);
    script_tries_ = 0;
    load_script();
}

void SessionLink::load_script() {
    if (script_->load(kwin::cursor_script(
            QLatin1String(COMPANION_SERVICE), QLatin1String(COMPANION_PATH),
            QLatin1String(COMPANION_INTERFACE), QCoreApplication::applicationPid())))
        return;
    // A refusal, or no answer, is final; only a scripting not exported yet is waited for.
    if (script_->scripting_missing() && ++script_tries_ < SCRIPT_TRIES)
        script_retry_.start();
}
#endif

void SessionLink::start(SessionNeeds needs) {
    const bool need_way_out = needs.way_out;
#ifdef TEVARO_HAVE_DBUS
    // On every desktop, Escape seen or not: the menu entry's Quit action asks over the bus.
    {
        service_ = new CompanionService(bus_, this);
        if (service_->publish()) {
            connect(service_, &CompanionService::quit_requested, this, &SessionLink::quit);
            // From whichever compositor is trusted: the service drops everyone else's.
            connect(service_, &CompanionService::full_screen_reported, this,
                    [this](const QRectF& covered, const QRectF& desktop) {
                        if (full_screen_reported)
                            full_screen_reported(map_compositor_rect(covered, desktop, overlay_));
                    });
            connect(service_, &CompanionService::full_screen_unknown, this, [this] {
                if (full_screen_reported)
                    full_screen_reported(std::nullopt);
            });
        } else {
            // Another copy holds the name (and KWin's script): this one keeps to the toolkit.
            delete service_;
            service_ = nullptr;
        }
    }
    if (service_ && needs.cursor_from_kwin) {
        const QString kwin = QStringLiteral("org.kde.KWin");
        connect(service_, &CompanionService::cursor_reported, this,
                [this](const QPointF& p, const QRectF& desktop) {
                    cursor_.report(map_compositor_point(p, desktop, overlay_));
                });
        script_ = std::make_unique<kwin::KWinScript>(bus_);
        static const bool exit_hooked = std::atexit(unload_at_exit) == 0;
        if (exit_hooked) {
            script_at_exit = script_.get();
            script_thread = QThread::currentThread();
        }
        script_retry_.setSingleShot(true);
        script_retry_.setInterval(SCRIPT_RETRY_MS);
        connect(&script_retry_, &QTimer::timeout, this, &SessionLink::load_script);
        // KWin restarts under a new unique name. The name can also pass straight from one owner
        // to the next (a queued successor), which only the owner change shows. Watched before
        // the owner is read, so no change falls between.
        auto* watcher =
            new QDBusServiceWatcher(kwin, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString& old_owner, const QString& new_owner) {
                    if (!old_owner.isEmpty())
                        kwin_gone();
                    kwin_arrived(new_owner);
                });
        kwin_arrived(bus_.interface()->serviceOwner(kwin).value());
        connect(app_, &QCoreApplication::aboutToQuit, this, [this] {
            script_retry_.stop();
            if (script_)
                script_->unload();
        });
    }
#ifdef TEVARO_HAVE_GNOME_SHELL
    // GNOME Shell on Wayland: the cursor from the companion's shell extension, when it runs.
    if (service_ && needs.cursor_from_shell && gnome::shell_on_bus(bus_))
        new gnome::ShellLink(*service_, cursor_, overlay_,
                             QStringLiteral(TEVARO_GNOME_EXTENSION_UUID), pacing_, this);
#endif
#else
    Q_UNUSED(needs);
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
