// SPDX-License-Identifier: GPL-3.0-or-later
// The companion with GNOME Shell on Wayland: trusted cursor reports, the extension enabled.
#include "gnome_shell.h"

#include "../../companion/cursor_choice.h"
#include "../bus/companion_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariant>

#include "../mutter_pacing.h"

namespace tevaro::platform::gnome {

namespace {
const QString SHELL_PATH = QStringLiteral("/org/gnome/Shell");
const QString EXTENSIONS_INTERFACE = QStringLiteral("org.gnome.Shell.Extensions");
constexpr double STATE_ENABLED = 1;         // the shell's ExtensionState.ENABLED
constexpr int SHELL_CALL_TIMEOUT_MS = 5000; // a shell busy starting up answers late
} // namespace

ExtensionState extension_state(const QVariantMap& info) {
    // An unknown uuid gives an empty map.
    if (!info.contains(QStringLiteral("uuid")) || !info.contains(QStringLiteral("state")))
        return ExtensionState::Missing;
    bool ok = false;
    const double state = info.value(QStringLiteral("state")).toDouble(&ok);
    return ok && state == STATE_ENABLED ? ExtensionState::Enabled : ExtensionState::Disabled;
}

bool shell_on_bus(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(SHELL_SERVICE)).value();
}

ShellLink::ShellLink(CompanionService& service, CursorChoice& cursor, const QRect& overlay,
                     const QString& extension_uuid, MutterPacing* pacing, QObject* parent)
    : QObject(parent), service_(service), cursor_(cursor), pacing_(pacing), overlay_(overlay),
      uuid_(extension_uuid) {
    connect(&service_, &CompanionService::cursor_reported, this,
            [this](const QPointF& p, const QRectF& desktop) {
                cursor_.report(map_compositor_point(p, desktop, overlay_));
            });
    // While the shell leaves the overlay out of its picking, every frame may reach the screen.
    // When it stops, it gives the overlay input back once the pacing has taken over again.
    connect(&service_, &CompanionService::pass_through_reported, this, [this](bool on) {
        if (!on)
            cursor_.forget(); // the extension's reports stop with it; the last would hold the orb
        if (pacing_)
            pacing_->set_pacing(!on, [this] { service_.answer_pass_through(); });
        else
            service_.answer_pass_through();
    });
    const QDBusConnection& bus = service_.bus();
    // Watched before the owner is read, so no change falls between.
    auto* watcher = new QDBusServiceWatcher(QLatin1String(SHELL_SERVICE), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& old_owner, const QString& new_owner) {
                if (!old_owner.isEmpty())
                    shell_gone();
                shell_arrived(new_owner);
            });
    shell_arrived(bus.interface()->serviceOwner(QLatin1String(SHELL_SERVICE)).value());
    enable_extension();
}

void ShellLink::shell_gone() {
    owner_.clear();
    service_.trust_cursor_from(QString());
    cursor_.forget();
    if (pacing_)
        pacing_->set_pacing(true,
                            {}); // whatever the shell that went did for the overlay went with it
    service_.answer_pass_through();
}

void ShellLink::shell_arrived(const QString& owner) {
    if (owner.isEmpty() || owner == owner_)
        return;
    owner_ = owner;
    service_.trust_cursor_from(owner);
}

void ShellLink::enable_extension() {
    if (uuid_.isEmpty())
        return;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QLatin1String(SHELL_SERVICE), SHELL_PATH,
                                       EXTENSIONS_INTERFACE, QStringLiteral("GetExtensionInfo"));
    ask.setArguments({uuid_});
    // Not waited on: the overlay starts at once, and the reports follow once it is enabled.
    auto* pending =
        new QDBusPendingCallWatcher(service_.bus().asyncCall(ask, SHELL_CALL_TIMEOUT_MS), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (reply.isError() || extension_state(reply.value()) != ExtensionState::Disabled)
            return;
        QDBusMessage enable =
            QDBusMessage::createMethodCall(QLatin1String(SHELL_SERVICE), SHELL_PATH,
                                           EXTENSIONS_INTERFACE, QStringLiteral("EnableExtension"));
        enable.setArguments({uuid_});
        service_.bus().call(enable, QDBus::NoBlock);
    });
}

} // namespace tevaro::platform::gnome
