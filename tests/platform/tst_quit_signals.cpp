// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP end a running event loop the normal way, with exit status 0; a
// second one ends the process at once, also when the loop is stuck or slow to end.
#include "tevaro/platform/os/quit_signals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

using namespace tevaro::platform;
using namespace tevaro::platform::os;

static void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Waits for signals for good, saying so after each one.
[[noreturn]] static void stay_stuck(const char* line) {
    for (;;) {
        ::pause();
        say(line);
    }
}

// The child: an event loop with or without the quit signals; says when it runs and when the
// usual shutdown has passed. "stuck" never returns to its loop after it is ready (as a loop
// blocked in a read would), "slow" never ends its shutdown.
static int child(int argc, char** argv, bool with_signals, const char* mode = "") {
    if (std::strcmp(mode, "early") == 0) {
        // SIGTERM while the program is still starting, before the application exists.
        install_quit_handlers();
        ::raise(SIGTERM);
    }
    QCoreApplication app(argc, argv);
    std::unique_ptr<QuitSignals> handlers;
    if (with_signals)
        handlers = std::make_unique<QuitSignals>(&app);
    const bool slow = std::strcmp(mode, "slow") == 0;
    const bool stuck = std::strcmp(mode, "stuck") == 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [slow] {
        say("clean\n");
        if (slow)
            stay_stuck("still ending\n");
    });
    QTimer::singleShot(0, [stuck] {
        say("ready\n");
        if (stuck)
            stay_stuck("still stuck\n");
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(7); }); // the test gave up
    return app.exec();
}

class TestQuitSignals : public QObject {
    Q_OBJECT
private slots:
    void ends_cleanly_data();
    void ends_cleanly();
};

void TestQuitSignals::ends_cleanly_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal_number");   // sent once the child runs, or 0
    QTest::addColumn<int>("second");          // a second signal once the first was seen, or 0
    QTest::addColumn<QByteArray>("wait_for"); // what the child says once the first was seen
    QTest::addColumn<bool>("clean");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("SIGTERM") << "--child" << SIGTERM << 0 << QByteArray() << true
                             << QByteArray("ready\nclean\n");
    QTest::newRow("SIGINT") << "--child" << SIGINT << 0 << QByteArray() << true
                            << QByteArray("ready\nclean\n");
    QTest::newRow("SIGHUP") << "--child" << SIGHUP << 0 << QByteArray() << true
                            << QByteArray("ready\nclean\n");
    // Raised by the child during its start: kept until the loop runs, then a clean end.
    QTest::newRow("SIGTERM before the loop")
        << "--child-early" << 0 << 0 << QByteArray() << true << QByteArray("ready\nclean\n");
    // The loop cannot read the first request: the second ends it at once.
    QTest::newRow("SIGTERM twice, loop stuck")
        << "--child-stuck" << SIGTERM << SIGTERM << QByteArray("still stuck") << false
        << QByteArray("ready\nstill stuck\n");
    QTest::newRow("SIGHUP then SIGINT, loop stuck")
        << "--child-stuck" << SIGHUP << SIGINT << QByteArray("still stuck") << false
        << QByteArray("ready\nstill stuck\n");
    // The shutdown hangs after the first: the second ends it at once.
    QTest::newRow("SIGTERM twice, slow to end")
        << "--child-slow" << SIGTERM << SIGTERM << QByteArray("clean") << false
        << QByteArray("ready\nclean\n");
    // Without them the signal kills the process: no shutdown, no status 0.
    QTest::newRow("SIGTERM without the handlers")
        << "--child-bare" << SIGTERM << 0 << QByteArray() << false << QByteArray("ready\n");
}

void TestQuitSignals::ends_cleanly() {
    QFETCH(QString, mode);
    QFETCH(int, signal_number);
    QFETCH(int, second);
    QFETCH(QByteArray, wait_for);
    QFETCH(bool, clean);
    QFETCH(QByteArray, said);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {mode});
    QVERIFY(p.waitForStarted(5000));
    QByteArray out;
    const auto read = [&p, &out] { return out += p.readAllStandardOutput(); };
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("ready"), 10000);
    if (signal_number != 0)
        QCOMPARE(::kill(pid_t(p.processId()), signal_number), 0);
    if (second != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(read().contains(wait_for), 10000);
        QCOMPARE(::kill(pid_t(p.processId()), second), 0);
    }
    // Well under the child's own 20 s give-up, which would end it with status 7.
    // (A child that ended on its own may be over already.)
    QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(10000));
    read();
    QCOMPARE(out, said);
    if (clean) {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    } else {
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), second != 0 ? second : signal_number);
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0)
        return child(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--child-stuck") == 0)
        return child(argc, argv, true, "stuck");
    if (argc > 1 && std::strcmp(argv[1], "--child-early") == 0)
        return child(argc, argv, true, "early");
    if (argc > 1 && std::strcmp(argv[1], "--child-slow") == 0)
        return child(argc, argv, true, "slow");
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_signals.moc"
