// SPDX-License-Identifier: GPL-3.0-or-later
// The companion with GNOME Shell on Wayland: trusted cursor reports, the extension enabled,
// mutter's pacing switched with the shell's pass-through, and their traces in tevaro.gnome.
#include "gnome_shell.h"

#include "../../companion/cursor_choice.h"
#include "../bus/companion_service.h"
#include "../bus/owner_watch.h"
#include "../mutter_pacing.h"
#include "gnome_log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariant>

namespace tevaro::platform::gnome {

namespace {
const QString SHELL_PATH = QStringLiteral("/org/gnome/Shell");
const QString EXTENSIONS_INTERFACE = QStringLiteral("org.gnome.Shell.Extensions");
// The shell's ExtensionState: ENABLED (ACTIVE since GNOME 46), ERROR and OUT_OF_DATE.
constexpr double STATE_ENABLED = 1;
constexpr double STATE_ERROR = 3;
constexpr double STATE_OUT_OF_DATE = 4;
constexpr int SHELL_CALL_TIMEOUT_MS = 5000; // a shell busy starting up answers late

const char* state_name(ExtensionState state) {
    switch (state) {
    case ExtensionState::Missing:
        return "missing (installed after the shell started? it is seen from the next login)";
    case ExtensionState::Enabled:
        return "enabled";
    case ExtensionState::Disabled:
        return "disabled";
    case ExtensionState::Error:
        return "in error";
    }
    return "";
}
} // namespace

ExtensionState extension_state(const QVariantMap& info) {
    // An unknown uuid gives an empty map.
    if (!info.contains(QStringLiteral("uuid")) || !info.contains(QStringLiteral("state")))
        return ExtensionState::Missing;
    bool ok = false;
    const double state = info.value(QStringLiteral("state")).toDouble(&ok);
    if (ok && state == STATE_ENABLED)
        return ExtensionState::Enabled;
    if (ok && (state == STATE_ERROR || state == STATE_OUT_OF_DATE))
        return ExtensionState::Error;
    return ExtensionState::Disabled;
}

bool shell_on_bus(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(SHELL_SERVICE)).value();
}

QString companion_extension_uuid() {
    return QStringLiteral(TEVARO_GNOME_EXTENSION_UUID);
}

ShellLink::ShellLink(bus::CompanionService& service, CursorChoice& cursor,
                     const QString& extension_uuid, MutterPacing* pacing, QObject* parent)
    : QObject(parent), service_(service), cursor_(cursor), uuid_(extension_uuid), pacing_(pacing) {
    connect(&service_, &bus::CompanionService::pass_through_reported, this,
            &ShellLink::pass_through);
    auto* watch = new bus::OwnerWatch(QLatin1String(SHELL_SERVICE), service_.bus(), this);
    connect(watch, &bus::OwnerWatch::gone, this, &ShellLink::shell_gone);
    connect(watch, &bus::OwnerWatch::arrived, this, &ShellLink::shell_arrived);
    watch->start();
    enable_extension();
}

// While the shell leaves the overlay out of its picking, every frame may reach the screen. When
// it stops, it gives the overlay input back once the pacing has taken over again.
void ShellLink::pass_through(bool on) {
    qCInfo(gnome_log).noquote() << "the shell's pass-through"
                                << (on ? "on, pacing off" : "off, pacing on");
    if (!on)
        cursor_.forget(); // the extension's reports stop with it; the last would hold the orb
    if (!pacing_)
        return service_.answer_pass_through();
    pacing_->set_pacing(!on, [this] { service_.answer_pass_through(); });
}

void ShellLink::shell_gone(const QString& old_owner) {
    qCInfo(gnome_log).noquote() << "GNOME Shell" << old_owner
                                << "gone; the toolkit's cursor serves";
    service_.trust_cursor_from(QString());
    cursor_.forget();
    // Whatever the shell that went did for the overlay went with it.
    if (pacing_)
        pacing_->set_pacing(true, [] {});
    service_.answer_pass_through();
}

void ShellLink::shell_arrived(const QString& owner) {
    qCInfo(gnome_log).noquote() << "GNOME Shell arrived as" << owner;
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
        if (reply.isError()) {
            qCInfo(gnome_log).noquote()
                << "extension" << uuid_ << "state unknown, error:" << reply.error().name()
                << reply.error().message();
            return;
        }
        const ExtensionState state = extension_state(reply.value());
        if (state == ExtensionState::Error)
            qCInfo(gnome_log).noquote() << "extension" << uuid_ << state_name(state)
                                        << reply.value().value(QStringLiteral("error")).toString();
        else
            qCInfo(gnome_log).noquote() << "extension" << uuid_ << state_name(state);
        if (state != ExtensionState::Disabled)
            return;
        qCInfo(gnome_log).noquote() << "enabling extension" << uuid_;
        QDBusMessage enable =
            QDBusMessage::createMethodCall(QLatin1String(SHELL_SERVICE), SHELL_PATH,
                                           EXTENSIONS_INTERFACE, QStringLiteral("EnableExtension"));
        enable.setArguments({uuid_});
        service_.bus().call(enable, QDBus::NoBlock);
    });
}

} // namespace tevaro::platform::gnome
