// SPDX-License-Identifier: GPL-3.0-or-later
// GNOME Shell's link on a private dbus-daemon, against a stand-in shell: the companion's
// extension switched on only when it is there but off, the shell's pass-through switching the
// backend's pacing (the answer to "off" held until the pacing has taken over), the pacing back
// on when the shell goes, and each of these traced in tevaro.gnome.
#include "log_capture.h"
#include "private_bus.h"
#include "tevaro/companion/cursor_choice.h"
#include "tevaro/platform/bus/companion_service.h"
#include "tevaro/platform/gnome/gnome_shell.h"
#include "tevaro/platform/mutter_pacing.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tevaro;
using namespace tevaro::platform;

namespace {

const QString UUID = QStringLiteral("companion@tests.tevaro.example");
const QString SHELL_BUS = QStringLiteral("stand-in-shell");
const QString TRACED = QStringLiteral("tevaro.gnome.info=true");

// The shell's extensions object: what it says of the extension, and what it was asked.
class FakeExtensions : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
public:
    QVariantMap info;
    QStringList asked;
    QStringList enabled;
public slots:
    QVariantMap GetExtensionInfo(const QString& uuid) {
        asked << uuid;
        return info;
    }
    bool EnableExtension(const QString& uuid) {
        enabled << uuid;
        return true;
    }
};

// The backend's side: each switch, and the paced callback of the last.
class FakePacing : public MutterPacing {
public:
    QList<bool> switched;
    std::function<void()> paced;
    void set_pacing(bool on, std::function<void()> then) override {
        switched << on;
        paced = std::move(then);
    }
};

} // namespace

class TestGnomeLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { START_PRIVATE_BUS(bus_); }
    void cleanupTestCase() { bus_.stop(); }
    void init();
    void cleanup();

    void extension_state_data();
    void extension_state();
    void pass_through_switches_the_pacing();
    void pass_through_without_pacing();
    void shell_leaving_paces_again();

private:
    // The program's side: the companion's object and the link, on the session bus.
    void link(MutterPacing* pacing) {
        service_ = std::make_unique<bus::CompanionService>(QDBusConnection::sessionBus());
        QVERIFY(service_->publish());
        link_ = std::make_unique<gnome::ShellLink>(*service_, choice_, UUID, pacing, nullptr);
    }
    // PassThrough(on), called as the extension calls it: from the shell's connection.
    QDBusPendingCall pass_through(bool on) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QLatin1String(bus::COMPANION_SERVICE), QLatin1String(bus::COMPANION_PATH),
            QLatin1String(bus::COMPANION_INTERFACE), QStringLiteral("PassThrough"));
        m << on;
        return shell_->asyncCall(m);
    }
    // The link with pacing, and the extension's pass-through switched on: the pacing off.
    bool passing_through(FakePacing& pacing) {
        link(&pacing);
        pass_through(true);
        return !QTest::currentTestFailed() &&
               QTest::qWaitFor([&] { return pacing.switched == QList<bool>{false}; }, 10000);
    }
    // Once this returns, the shell has had every call the program sent it before.
    void round_trip() {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
        ask << QStringLiteral("nothing@tests.tevaro.example");
        QDBusConnection::sessionBus().call(ask, QDBus::BlockWithGui, 10000);
    }

    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> shell_;
    FakeExtensions extensions_;
    CursorChoice choice_;
    std::unique_ptr<bus::CompanionService> service_;
    std::unique_ptr<gnome::ShellLink> link_;
};

void TestGnomeLink::init() {
    shell_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address, SHELL_BUS));
    extensions_.info = {{QStringLiteral("uuid"), UUID}, {QStringLiteral("state"), 1.0}};
    extensions_.asked.clear();
    extensions_.enabled.clear();
    QVERIFY(shell_->registerObject(QStringLiteral("/org/gnome/Shell"), &extensions_,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(shell_->registerService(QStringLiteral("org.gnome.Shell")));
    QVERIFY(gnome::shell_on_bus(QDBusConnection::sessionBus()));
}

void TestGnomeLink::cleanup() {
    link_.reset();
    service_.reset();
    shell_.reset();
    QDBusConnection::disconnectFromBus(SHELL_BUS);
    QTRY_VERIFY(!gnome::shell_on_bus(QDBusConnection::sessionBus()));
}

void TestGnomeLink::extension_state_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("traced"); // after "extension <uuid> "
    const auto state = [](double s) {
        return QVariantMap{{QStringLiteral("uuid"), UUID}, {QStringLiteral("state"), s}};
    };
    QTest::newRow("enabled") << state(1) << false << QStringLiteral("enabled");
    QTest::newRow("disabled") << state(2) << true << QStringLiteral("disabled");
    QTest::newRow("initialized, never enabled") << state(6) << true << QStringLiteral("disabled");
    QVariantMap broken = state(3);
    broken.insert(QStringLiteral("error"), QStringLiteral("SyntaxError: bad"));
    QTest::newRow("in error") << broken << false << QStringLiteral("in error SyntaxError: bad");
    QTest::newRow("out of date") << state(4) << false << QStringLiteral("in error");
    QTest::newRow("missing") << QVariantMap() << false << QStringLiteral("missing");
}

void TestGnomeLink::extension_state() {
    QFETCH(QVariantMap, info);
    QFETCH(bool, enable);
    QFETCH(QString, traced);
    extensions_.info = info;
    LogCapture capture(QStringLiteral("tevaro.gnome"), TRACED);
    link(nullptr);
    QTRY_VERIFY(logged.filter(QStringLiteral("extension ") + UUID).size() >= 1);
    round_trip();
    QCOMPARE(extensions_.asked.count(UUID), 1); // once, whatever the answer
    QCOMPARE(extensions_.enabled, enable ? QStringList{UUID} : QStringList{});
    QVERIFY2(!logged.filter(QStringLiteral("extension %1 %2").arg(UUID, traced)).isEmpty(),
             qPrintable(logged.join(QLatin1Char('\n'))));
    QCOMPARE(logged.contains(QStringLiteral("enabling extension ") + UUID), enable);
    QVERIFY(logged.first().startsWith(QStringLiteral("GNOME Shell arrived as :")));
}

void TestGnomeLink::pass_through_switches_the_pacing() {
    FakePacing pacing;
    LogCapture capture(QStringLiteral("tevaro.gnome"), TRACED);
    link(&pacing);
    QDBusPendingCall on = pass_through(true);
    QTRY_COMPARE(pacing.switched, QList<bool>{false});
    pacing.paced();
    QTRY_VERIFY(on.isFinished());
    QVERIFY(!on.isError());

    // Off: the shell may give the overlay input back only once the pacing has taken over.
    QDBusPendingCall off = pass_through(false);
    QTRY_COMPARE(pacing.switched, (QList<bool>{false, true}));
    QCoreApplication::processEvents();
    QVERIFY(!off.isFinished());
    pacing.paced();
    QTRY_VERIFY(off.isFinished());
    QVERIFY(!off.isError());
    QVERIFY(logged.contains(QStringLiteral("the shell's pass-through on, pacing off")));
    QVERIFY(logged.contains(QStringLiteral("the shell's pass-through off, pacing on")));
}

void TestGnomeLink::pass_through_without_pacing() {
    link(nullptr);
    QDBusPendingCall off = pass_through(false);
    QTRY_VERIFY(off.isFinished());
    QVERIFY(!off.isError());
}

void TestGnomeLink::shell_leaving_paces_again() {
    FakePacing pacing;
    LogCapture capture(QStringLiteral("tevaro.gnome"), TRACED);
    QVERIFY(passing_through(pacing));
    const QString unique = shell_->baseService();
    QVERIFY(shell_->unregisterService(QStringLiteral("org.gnome.Shell")));
    QTRY_COMPARE(pacing.switched, (QList<bool>{false, true}));
    QVERIFY(logged.contains(
        QStringLiteral("GNOME Shell %1 gone; the toolkit's cursor serves").arg(unique)));
}

QTEST_GUILESS_MAIN(TestGnomeLink)
#include "tst_gnome_link.moc"
