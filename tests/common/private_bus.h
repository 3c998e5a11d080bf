// SPDX-License-Identifier: GPL-3.0-or-later
// A session bus of the test's own: a dbus-daemon started before anything asks for the session
// bus, so that the program's code, which asks for it, is on this one.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

struct PrivateBus {
    QProcess daemon;
    QString address;

    static QString executable() {
        return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    }

    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it.
    bool start() {
        daemon.start(executable(),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return false;
        // Its first line is the address, once it listens.
        if (!QTest::qWaitFor([this] { return daemon.canReadLine(); }, 5000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        return QDBusConnection::sessionBus().isConnected();
    }

    void stop() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// In initTestCase: starts bus; without a dbus-daemon fails under CI and skips elsewhere.
#define START_PRIVATE_BUS(bus)                                                                     \
    do {                                                                                           \
        if (PrivateBus::executable().isEmpty()) {                                                  \
            if (qgetenv("CI") == "true")                                                           \
                QFAIL("dbus-daemon is missing (scripts/install-deps.sh --test installs it)");      \
            QSKIP("dbus-daemon is missing");                                                       \
        }                                                                                          \
        QVERIFY((bus).start());                                                                    \
    } while (false)
