// The program's folder, as start-up asks for it before the application object exists.
#include "tevaro/platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void asked_of_the_system_data();
    void asked_of_the_system();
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
        tevaro::platform::program_folder(argv0.isNull() ? nullptr : argv0.constData());
    QCOMPARE(QDir(folder).canonicalPath(),
             QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    QVERIFY(QDir::isAbsolutePath(folder));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
