// SPDX-License-Identifier: GPL-3.0-or-later
// The owner watch: the bus's owner changes, and one read of the owner after they are watched.
#include "owner_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace tevaro::platform::bus {

OwnerWatch::OwnerWatch(const QString& name, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), name_(name), bus_(bus) {
    auto* watcher =
        new QDBusServiceWatcher(name, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& old_owner, const QString& new_owner) {
                changed(old_owner, new_owner);
            });
}

void OwnerWatch::start() {
    if (bus_.isConnected() && bus_.interface())
        take(bus_.interface()->serviceOwner(name_).value());
}

void OwnerWatch::changed(const QString& old_owner, const QString& new_owner) {
    // A change that went by before the first read, from an owner never taken, ends nothing.
    if (!old_owner.isEmpty() && old_owner == owner_) {
        owner_.clear();
        emit gone(old_owner);
    }
    take(new_owner);
}

void OwnerWatch::take(const QString& owner) {
    if (owner.isEmpty() || owner == owner_)
        return;
    // A successor announced before its predecessor's leave was seen: the old one is gone too.
    if (!owner_.isEmpty()) {
        const QString old_owner = owner_;
        owner_.clear();
        emit gone(old_owner);
    }
    owner_ = owner;
    emit arrived(owner);
}

} // namespace tevaro::platform::bus
