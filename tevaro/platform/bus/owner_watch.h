// SPDX-License-Identifier: GPL-3.0-or-later
// Who owns a well-known name on the session bus, followed from one owner to the next.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace tevaro::platform::bus {

// A compositor restarts under a new unique name, and the name can pass straight from one owner
// to the next (a queued successor), which only the owner change shows. The watch is set up at
// construction; start() then reads the current owner, so no change falls between. The same
// owner announced twice (its arrival racing that first read) counts once.
class OwnerWatch : public QObject {
    Q_OBJECT
public:
    OwnerWatch(const QString& name, const QDBusConnection& bus, QObject* parent);

    // Reads the owner now: arrived for it when there is one. Called once the signals are
    // connected.
    void start();
    // The unique name that owns the watched name; empty while nobody does.
    const QString& owner() const { return owner_; }
    const QString& name() const { return name_; }

signals:
    // The owner went (ended, or gave the name up); owner() is empty by now.
    void gone(const QString& old_owner);
    // owner took the name.
    void arrived(const QString& owner);

private:
    void changed(const QString& old_owner, const QString& new_owner);
    void take(const QString& owner);

    QString name_;
    QDBusConnection bus_;
    QString owner_;
};

} // namespace tevaro::platform::bus
