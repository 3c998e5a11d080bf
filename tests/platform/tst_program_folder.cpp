// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder and the reader's own, as start-up asks for them before the application
// object exists.
#include "tevaro/platform/os/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void asked_of_the_system_data();
    void asked_of_the_system();
    void readers_own_folder_data();
    void readers_own_folder();
};

void TestProgramFolder::asked_of_the_system_data() {
    QTest::addColumn<QByteArray>("argv0");
    QTest::newRow("no argv[0]") << QByteArray();
    QTest::newRow("argv[0] elsewhere") << QByteArray("/nonexistent/bin/tevaro");
    QTest::newRow("relative argv[0]") << QByteArray("tevaro");
}

// The system's answer wins over argv[0], which a caller can set to anything.
void TestProgramFolder::asked_of_the_system() {
    QFETCH(QByteArray, argv0);
    const QString folder =
        tevaro::platform::os::program_folder(argv0.isNull() ? nullptr : argv0.constData());
    QCOMPARE(QDir(folder).canonicalPath(),
             QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    QVERIFY(QDir::isAbsolutePath(folder));
}

void TestProgramFolder::readers_own_folder_data() {
    QTest::addColumn<QByteArray>("data_home"); // XDG_DATA_HOME; empty: unset
    QTest::addColumn<QString>("expected");     // below the test's HOME
    QTest::newRow("XDG_DATA_HOME set") << QByteArray("/xdg/data") << QString();
    QTest::newRow("XDG_DATA_HOME unset") << QByteArray() << QStringLiteral("/.local/share/tevaro");
}

// On Linux the user's data folder's tevaro/, which the system's data folders begin with.
void TestProgramFolder::readers_own_folder() {
#ifndef Q_OS_LINUX
    QSKIP("the roaming application data folder is checked by the Windows program's test");
#else
    QFETCH(QByteArray, data_home);
    QFETCH(QString, expected);
    const QByteArray old_home = qgetenv("HOME"), old_data = qgetenv("XDG_DATA_HOME");
    const bool had_data = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("HOME", "/home/reader");
    if (data_home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", data_home);
    const QString got = tevaro::platform::os::user_book_folder();
    qputenv("HOME", old_home);
    if (had_data)
        qputenv("XDG_DATA_HOME", old_data);
    else
        qunsetenv("XDG_DATA_HOME");
    QCOMPARE(got, expected.isEmpty() ? QStringLiteral("/xdg/data/tevaro")
                                     : QStringLiteral("/home/reader") + expected);
#endif
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
