// SPDX-License-Identifier: GPL-3.0-or-later
// KWin's cursor script as the program hands it over: every field filled with the arguments it
// was given, valid JavaScript by node's syntax check, and, run by node against a stand-in of
// KWin's workspace (Plasma 5's names and Plasma 6's), reporting the cursor and full screen to
// the object it names.
#include "tevaro/platform/bus/companion_service.h"
#include "tevaro/platform/kwin/kwin_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tevaro::platform;

namespace {

constexpr int NODE_TIMEOUT_MS = 60000; // a loaded machine; node itself answers in moments

// The three travel as one test column. cursor_script takes them in this order, and every recorded
// call is expected to begin with them in the same order.
struct Names {
    QString service, path, interface;
};

// The first of the two names found on PATH wins; an empty string means neither is there, which
// initTestCase turns into a skip or a failure.
QString node_path() {
    for (const char* name : {"node", "nodejs"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace

// Lets a Names be a QTest column. It specialises a Qt template, so it has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Names)

class TestKWinScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fills_every_field_data();
    void fills_every_field();
    void reports_as_kwin_runs_it_data();
    void reports_as_kwin_runs_it();

private:
    // node's standard output for args, after a clean exit; fails the test otherwise.
    bool run_node(const QStringList& args, QByteArray* out);
    // The filled script, written where node can read it.
    QString write_script(const QString& text);

    QString node_;
    QTemporaryDir dir_;
    // Raised before each use, so every script gets a file of its own: cursor-1.js, then
    // cursor-2.js.
    int scripts_ = 0;
};

void TestKWinScript::initTestCase() {
    node_ = node_path();
    if (node_.isEmpty()) {
        // Where CI is exactly "true" a missing node fails the run; elsewhere the skip below, made
        // in initTestCase, skips every test function.
        if (qgetenv("CI") == "true")
            QFAIL("node is missing (Debian package nodejs; scripts/install-deps.sh --test)");
        QSKIP("node is missing (Debian package nodejs)");
    }
    QVERIFY(dir_.isValid());
}

bool TestKWinScript::run_node(const QStringList& args, QByteArray* out) {
    QProcess node;
    node.start(node_, args);
    // A node that never started ends up here too, not only one that ran out of time. On return the
    // QProcess destructor kills a node still running.
    if (!node.waitForFinished(NODE_TIMEOUT_MS)) {
        qWarning() << "node did not finish:" << node.errorString();
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        qWarning().noquote() << "node failed:" << node.readAllStandardError();
        return false;
    }
    if (out)
        *out = node.readAllStandardOutput();
    return true;
}

QString TestKWinScript::write_script(const QString& text) {
    const QString path = dir_.filePath(QStringLiteral("cursor-%1.js").arg(++scripts_));
    // The text is flushed when file is destroyed on return, before a caller hands the path to
    // node.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return QString();
    return path;
}

void TestKWinScript::fills_every_field_data() {
    QTest::addColumn<Names>("names");
    QTest::addColumn<qint64>("pid");
    QTest::newRow("the companion's object")
        << Names{QLatin1String(bus::COMPANION_SERVICE), QLatin1String(bus::COMPANION_PATH),
                 QLatin1String(bus::COMPANION_INTERFACE)}
        << qint64(QCoreApplication::applicationPid());
    // Pasted unescaped between double quotes, the interface would close its string and call x, and
    // "/c\d" would lose its backslash.
    QTest::newRow("quotes and backslashes")
        << Names{QStringLiteral("org.a\"b"), QStringLiteral("/c\\d"), QStringLiteral("e\");x(\"")}
        << qint64(1);
    // 4294967296 is 2^32: cut to 32 bits it would become 0, and the search for "var own =
    // 4294967296;" would fail.
    QTest::newRow("a pid past 32 bits")
        << Names{QStringLiteral("s"), QStringLiteral("/p"), QStringLiteral("i")}
        << qint64(4294967296);
}

void TestKWinScript::fills_every_field() {
    QFETCH(Names, names);
    QFETCH(qint64, pid);
    const QString text = kwin::cursor_script(names.service, names.path, names.interface, pid);
    QVERIFY(text.contains(QLatin1String("workspace.cursorPosChanged.connect(report)")));
    // A field is capitals and underscores between two at signs; one still in the text was never
    // filled, and the failure message names it.
    const QRegularExpression field(QStringLiteral("@[A-Z_]+@"));
    QVERIFY2(!field.match(text).hasMatch(), qPrintable(field.match(text).captured()));
    QVERIFY(text.contains(QStringLiteral("var own = %1;").arg(pid)));
    const QString path = write_script(text);
    QVERIFY(!path.isEmpty());
    // This only parses the script; reports_as_kwin_runs_it is the test that runs it.
    QVERIFY(run_node({QStringLiteral("--check"), path}, nullptr));
}

void TestKWinScript::reports_as_kwin_runs_it_data() {
    QTest::addColumn<QString>("plasma");
    QTest::addColumn<Names>("names");
    const Names companion{QLatin1String(bus::COMPANION_SERVICE), QLatin1String(bus::COMPANION_PATH),
                          QLatin1String(bus::COMPANION_INTERFACE)};
    QTest::newRow("Plasma 5") << QStringLiteral("5") << companion;
    QTest::newRow("Plasma 6") << QStringLiteral("6") << companion;
    // Here the names come back in the calls, so an escape that parses but changes a name, such as
    // "/c\d" arriving as "/cd", fails.
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("6")
        << Names{QStringLiteral("org.a\"b"), QStringLiteral("/c\\d"), QStringLiteral("e\");x(\"")};
}

void TestKWinScript::reports_as_kwin_runs_it() {
    QFETCH(QString, plasma);
    QFETCH(Names, names);
    const qint64 pid = QCoreApplication::applicationPid();
    const QString script =
        write_script(kwin::cursor_script(names.service, names.path, names.interface, pid));
    QVERIFY(!script.isEmpty());
    QByteArray out;
    QVERIFY(run_node(
        {QFINDTESTDATA("kwin/workspace_stand_in.js"), script, plasma, QString::number(pid)}, &out));
    QJsonParseError error{};
    const QJsonObject result = QJsonDocument::fromJson(out, &error).object();
    // Output that does not parse yields an empty object, whose leftovers would read as 0, so this
    // check comes first.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(result.value(QStringLiteral("leftovers")).toInt(), 0);

    const auto call = [&names](const char* method, const QJsonArray& values) {
        return QJsonArray{names.service, names.path, names.interface, QLatin1String(method),
                          values};
    };
    // Four zeros at the front of a FullScreen call mean that no window covers the screen any more.
    const QJsonArray expected{
        call("Cursor", {650, 425, 0, 0, 1280, 720}),
        // The foreign window, full screen at the start.
        call("FullScreen", {0, 0, 1280, 720, 0, 0, 1280, 720}),
        call("Cursor", {1.5, 2.5, 0, 0, 1280, 720}),
        // It leaves full screen; the companion's own full-screen window covers nothing, so its
        // activation and removal say nothing new.
        call("FullScreen", {0, 0, 0, 0, 0, 0, 1280, 720}),
    };
    const QJsonArray calls = result.value(QStringLiteral("calls")).toArray();
    // The whole lists are compared as text, so a missing, extra or reordered call fails.
    QCOMPARE(QJsonDocument(calls).toJson(QJsonDocument::Compact),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

QTEST_GUILESS_MAIN(TestKWinScript)
#include "tst_kwin_script.moc"
