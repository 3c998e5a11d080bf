// SPDX-License-Identifier: GPL-3.0-or-later
// The owner watch both compositor links stand on, on a private dbus-daemon: the owner found at
// the start, one that comes later, leaves, or hands the name straight to a queued successor,
// and an arrival already seen by the first read announced again by the bus.
#include "private_bus.h"
#include "tevaro/platform/bus/owner_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <memory>

using tevaro::platform::bus::OwnerWatch;

namespace {

const QString NAME = QStringLiteral("org.tevaro.TestCompositor");

// A watch on name, and what it said, in order: "arrived :1.5", "gone :1.5".
struct Watched {
    explicit Watched(const QString& name = NAME)
        : watch(name, QDBusConnection::sessionBus(), nullptr) {
        QObject::connect(&watch, &OwnerWatch::arrived, &watch,
                         [this](const QString& o) { events << QStringLiteral("arrived ") + o; });
        QObject::connect(&watch, &OwnerWatch::gone, &watch,
                         [this](const QString& o) { events << QStringLiteral("gone ") + o; });
    }
    OwnerWatch watch;
    QStringList events;
};

// Another program on the bus: a connection of its own that may hold the name (or another).
class Holder {
public:
    explicit Holder(const QString& address, const QString& id)
        : id_(id), bus_(QDBusConnection::connectToBus(address, id)) {}
    ~Holder() { QDBusConnection::disconnectFromBus(id_); }
    // Taken, or queued behind the owner.
    bool take(bool queue = false) { return take(NAME, queue); }
    bool take(const QString& name, bool queue = false) {
        const auto reply =
            bus_.interface()->registerService(name,
                                              queue ? QDBusConnectionInterface::QueueService
                                                    : QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
        return reply.isValid() && reply.value() != QDBusConnectionInterface::ServiceNotRegistered;
    }
    bool give_up() { return bus_.unregisterService(NAME); }
    QString unique() const { return bus_.baseService(); }

private:
    QString id_;
    QDBusConnection bus_;
};

} // namespace

class TestOwnerWatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { START_PRIVATE_BUS(bus_); }
    void cleanupTestCase() { bus_.stop(); }
    // Each case starts with the name free: a holder's connection closes behind it.
    void cleanup() {
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(NAME).value());
    }

    void owner_before_the_watch();
    void owner_after_the_watch();
    void owner_leaves();
    void queued_successor();
    void arrival_seen_twice_counts_once();

private:
    std::unique_ptr<Holder> holder(const char* id) {
        return std::make_unique<Holder>(bus_.address, QLatin1String(id));
    }
    // Once this returns, the daemon has handled everything this connection sent before, the
    // watch's match rule among it.
    static void round_trip() {
        QDBusConnection::sessionBus().interface()->serviceOwner(
            QStringLiteral("org.freedesktop.DBus"));
    }

    PrivateBus bus_;
};

void TestOwnerWatch::owner_before_the_watch() {
    auto first = holder("first");
    QVERIFY(first->take());
    Watched w;
    QVERIFY(w.watch.owner().isEmpty());
    w.watch.start();
    QCOMPARE(w.events, QStringList{"arrived " + first->unique()});
    QCOMPARE(w.watch.owner(), first->unique());
}

void TestOwnerWatch::owner_after_the_watch() {
    Watched w;
    w.watch.start();
    QVERIFY(w.events.isEmpty());
    auto first = holder("first");
    QVERIFY(first->take());
    QTRY_COMPARE(w.events, QStringList{"arrived " + first->unique()});
}

void TestOwnerWatch::owner_leaves() {
    auto first = holder("first");
    QVERIFY(first->take());
    Watched w;
    w.watch.start();
    const QString unique = first->unique();
    first.reset(); // its connection closes, as a compositor's does when it ends
    QTRY_COMPARE(w.events, (QStringList{"arrived " + unique, "gone " + unique}));
    QVERIFY(w.watch.owner().isEmpty());
}

void TestOwnerWatch::queued_successor() {
    auto first = holder("first");
    auto next = holder("next");
    QVERIFY(first->take());
    Watched w;
    w.watch.start();
    QVERIFY(next->take(true));
    QVERIFY(first->give_up());
    QTRY_COMPARE(w.events, (QStringList{"arrived " + first->unique(), "gone " + first->unique(),
                                        "arrived " + next->unique()}));
    QCOMPARE(w.watch.owner(), next->unique());
}

// The name is taken after the watch is set up but before start() reads it: the bus's
// announcement comes after the read has already found the owner.
void TestOwnerWatch::arrival_seen_twice_counts_once() {
    Watched w;
    round_trip();
    auto first = holder("first");
    QVERIFY(first->take());
    w.watch.start();
    QCOMPARE(w.events, QStringList{"arrived " + first->unique()});
    // The announcement is in by the time one made after it is in too.
    Watched marker(QStringLiteral("org.tevaro.TestMarker"));
    marker.watch.start();
    round_trip();
    auto marker_holder = holder("marker");
    QVERIFY(marker_holder->take(QStringLiteral("org.tevaro.TestMarker")));
    QTRY_VERIFY(!marker.events.isEmpty());
    QCOMPARE(w.events, QStringList{"arrived " + first->unique()});
}

QTEST_GUILESS_MAIN(TestOwnerWatch)
#include "tst_owner_watch.moc"
