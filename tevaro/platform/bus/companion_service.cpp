// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's D-Bus object.
#include "companion_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaType>

#include <cmath>

namespace tevaro::platform::bus {

namespace {

// Asks for the name once, never queued: a name held by another copy stays with it, and that
// copy keeps KWin's script. Already holding it (an earlier claim of this connection) counts.
bool request_name(const QDBusConnection& bus) {
    const QString name = QLatin1String(COMPANION_SERVICE);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    return bus.interface()->serviceOwner(name).value() == bus.baseService();
}

// n finite numbers from a report whose numbers arrive as integers or doubles, wrapped in
// variants or not; false for any other list.
bool read_numbers(const QVariantList& values, int n, double* out) {
    if (values.size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        QVariant v = values.at(i);
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        bool ok = false;
        out[i] = v.toDouble(&ok);
        if (!ok || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

// A desktop less than a pixel across maps nothing; one whose far edge is past what a double
// holds neither.
bool usable_desktop(double left, double top, double width, double height) {
    return width >= 1 && height >= 1 && std::isfinite(left + width) && std::isfinite(top + height);
}

} // namespace

NameClaim claim_companion_name(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return NameClaim::NoBus;
    return request_name(bus) ? NameClaim::Taken : NameClaim::HeldElsewhere;
}

CompanionService::CompanionService(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

CompanionService::~CompanionService() {
    if (!published_)
        return;
    bus_.unregisterObject(QLatin1String(COMPANION_PATH));
    bus_.unregisterService(QLatin1String(COMPANION_SERVICE));
}

bool CompanionService::publish() {
    if (published_)
        return true;
    if (!bus_.isConnected() || !bus_.interface())
        return false;
    if (!bus_.registerObject(QLatin1String(COMPANION_PATH), this,
                             QDBusConnection::ExportScriptableSlots))
        return false;
    if (!request_name(bus_)) {
        bus_.unregisterObject(QLatin1String(COMPANION_PATH));
        return false;
    }
    published_ = true;
    return true;
}

void CompanionService::Quit() {
    emit quit_requested();
}

bool CompanionService::from_trusted() const {
    return !calledFromDBus() || (!trusted_.isEmpty() && message().service() == trusted_);
}

void CompanionService::PassThrough(bool on) {
    if (!from_trusted())
        return;
    if (!on && calledFromDBus()) {
        setDelayedReply(true);
        pass_through_waiting_.append(message().createReply());
    }
    emit pass_through_reported(on);
}

void CompanionService::answer_pass_through() {
    const QList<QDBusMessage> waiting = std::move(pass_through_waiting_);
    pass_through_waiting_.clear();
    for (const QDBusMessage& reply : waiting)
        bus_.send(reply);
}

void CompanionService::trust_cursor_from(const QString& unique_name) {
    if (unique_name == trusted_)
        return;
    trusted_ = unique_name;
    if (full_screen_heard_) {
        full_screen_heard_ = false;
        emit full_screen_unknown();
    }
}

void CompanionService::Cursor(const QVariantList& values) {
    if (!from_trusted())
        return;
    double n[6];
    if (!read_numbers(values, 6, n) || !usable_desktop(n[2], n[3], n[4], n[5]))
        return;
    emit cursor_reported(QPointF(n[0], n[1]), QRectF(n[2], n[3], n[4], n[5]));
}

void CompanionService::FullScreen(const QVariantList& values) {
    if (!from_trusted())
        return;
    double n[8];
    if (!read_numbers(values, 8, n) || !usable_desktop(n[4], n[5], n[6], n[7]))
        return;
    full_screen_heard_ = true;
    emit full_screen_reported(QRectF(n[0], n[1], n[2], n[3]), QRectF(n[4], n[5], n[6], n[7]));
}

} // namespace tevaro::platform::bus
