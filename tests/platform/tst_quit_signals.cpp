// SIGTERM and SIGINT end a running event loop the normal way, with exit status 0.
#include "tevaro/platform/quit_signals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/types.h>

using namespace tevaro::platform;

// The child: an event loop with or without the quit signals; says when it runs and when the
// usual shutdown has passed.
static int child(int argc, char** argv, bool with_signals) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<QuitSignals> handlers;
    if (with_signals)
        handlers = std::make_unique<QuitSignals>(&app);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        std::fputs("clean\n", stdout);
        std::fflush(stdout);
    });
    QTimer::singleShot(0, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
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
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("clean");
    QTest::newRow("SIGTERM") << "--child" << SIGTERM << 1 << true;
    QTest::newRow("SIGINT") << "--child" << SIGINT << 1 << true;
    QTest::newRow("SIGTERM three times") << "--child" << SIGTERM << 3 << true;
    // Without them the signal kills the process: no shutdown, no status 0.
    QTest::newRow("SIGTERM without the handlers") << "--child-bare" << SIGTERM << 1 << false;
}

void TestQuitSignals::ends_cleanly() {
    QFETCH(QString, mode);
    QFETCH(int, signal_number);
    QFETCH(int, times);
    QFETCH(bool, clean);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {mode});
    QVERIFY(p.waitForStarted(5000));
    QByteArray out;
    const auto read = [&p, &out] { return out += p.readAllStandardOutput(); };
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("ready"), 10000);
    for (int i = 0; i < times; ++i)
        QCOMPARE(::kill(pid_t(p.processId()), signal_number), 0);
    QVERIFY(p.waitForFinished(10000));
    read();
    if (clean) {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out, QByteArray("ready\nclean\n"));
    } else {
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY(!out.contains("clean"));
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0)
        return child(argc, argv, false);
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_signals.moc"
