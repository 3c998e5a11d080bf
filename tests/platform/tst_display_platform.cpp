// SPDX-License-Identifier: GPL-3.0-or-later
// Which display platform start-up asks the toolkit for, from the session and the command line:
// the chosen backend's first step.
#include "tevaro/platform/backend.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace tevaro::platform;

// Drives the backend's first step in a bare process and checks the environment variables it leaves
// for the toolkit. Each row sets up the environment, turns it and the command line into session
// facts, checks how those facts are classified, then lets the chosen backend act and reads the
// variables back. One test covers the platform asked for, the other the variables a user had
// already set. The environment outlives a row, so the variables compared must be set or cleared
// before the backend acts.
class TestDisplayPlatform : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void user_choice_left_alone_data();
    void user_choice_left_alone();
};

void TestDisplayPlatform::choice_data() {
    QTest::addColumn<QByteArray>("wayland_display");
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<QByteArray>("display");
    // QT_QPA_PLATFORM before the step. In these columns a null array means the variable is unset,
    // while an empty one would set it to nothing.
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QStringList>("args");
    // An int because SessionKind is not declared as a metatype here; the test casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("layer_shell");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain X11 session")
        << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray() << QStringList()
        << int(SessionKind::X11) << false << QByteArray();
    QTest::newRow("Wayland with XWayland")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList() << int(SessionKind::Wayland) << false << QByteArray("xcb");
    QTest::newRow("Wayland by session type only")
        << QByteArray() << QByteArray("wayland") << QByteArray(":1") << QByteArray()
        << QStringList() << int(SessionKind::Wayland) << false << QByteArray("xcb");
    // With no DISPLAY there is no X server to fall back on, so xcb is not asked for and the
    // variable stays unset.
    QTest::newRow("Wayland without XWayland")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray() << QByteArray()
        << QStringList() << int(SessionKind::Wayland) << false << QByteArray();
    // Without the preset these facts would give "wayland;xcb", as in the KWin row with layer shell
    // below; the user's value has to survive unchanged.
    QTest::newRow("user set QT_QPA_PLATFORM")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0")
        << QByteArray("wayland") << QStringList() << int(SessionKind::PlasmaWayland) << true
        << QByteArray("wayland");
    // The toolkit reads -platform from the arguments itself, so the variable stays unset.
    QTest::newRow("user passed -platform")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList{"-platform", "wayland"} << int(SessionKind::PlasmaWayland) << true
        << QByteArray();
    QTest::newRow("unknown arguments")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList{"--frobnicate", "42"} << int(SessionKind::Wayland) << false
        << QByteArray("xcb");
    // The toolkit tries the platforms in the order listed, so xcb is used only if wayland fails to
    // load.
    QTest::newRow("KWin Wayland with layer shell")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList() << int(SessionKind::PlasmaWayland) << true << QByteArray("wayland;xcb");
    QTest::newRow("KWin Wayland without layer shell")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList() << int(SessionKind::PlasmaWayland) << false << QByteArray("xcb");
    // A layer shell in the build changes nothing without KWin: the answer is xcb, as in the row
    // without it.
    QTest::newRow("other Wayland with layer shell built")
        << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray()
        << QStringList() << int(SessionKind::Wayland) << true << QByteArray("xcb");
    QTest::newRow("X11 with layer shell built")
        << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray() << QStringList()
        << int(SessionKind::X11) << true << QByteArray();
}

namespace {

// The session's facts as start-up reads them, the bus's part given: KWin on Wayland or not.
SessionFacts facts_of(int argc, char** argv, SessionKind kind, bool layer_shell) {
    SessionFacts f;
    f.session_type = qgetenv("XDG_SESSION_TYPE");
    f.wayland_display = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    f.x_display = qEnvironmentVariableIsSet("DISPLAY");
    f.platform_pick = platform_pick(argc, argv);
    f.layer_shell = layer_shell;
    // Kind is an input here, standing in for the bus's answer; the X11 or Wayland part still has
    // to come from the environment.
    f.kwin_on_bus = kind == SessionKind::PlasmaWayland;
    f.kwin_mode = f.kwin_on_bus ? QStringLiteral("Xwayland") : QString();
    return f;
}

// The first step of the backend chosen for facts, as start-up takes it.
void start(const SessionFacts& facts) {
    make_backend(choose_backend(facts))->before_application(facts);
}

} // namespace

// qputenv with a null array would leave an empty variable rather than none, and
// qEnvironmentVariableIsSet would then count it as set.
static void set_or_unset(const char* name, const QByteArray& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

void TestDisplayPlatform::choice() {
    QFETCH(QByteArray, wayland_display);
    QFETCH(QByteArray, session_type);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, preset);
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QFETCH(bool, layer_shell);
    QFETCH(QByteArray, expected);
    set_or_unset("WAYLAND_DISPLAY", wayland_display);
    set_or_unset("XDG_SESSION_TYPE", session_type);
    set_or_unset("DISPLAY", display);
    // A row expecting xcb leaves that value behind; uncleared, it would look like the user's own
    // choice in the next row.
    set_or_unset("QT_QPA_PLATFORM", preset);
    // Cleared so that a "none" found afterwards was written in this row and not left by an earlier
    // one.
    qunsetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("QT_IM_MODULE");
    qunsetenv("QT_WAYLAND_SHELL_INTEGRATION");
    qunsetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");

    std::vector<std::string> storage{"tevaro"};
    for (const QString& a : args)
        storage.push_back(a.toStdString());
    // Pointers are taken only once storage is complete: a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    const SessionFacts facts =
        facts_of(int(argv.size()), argv.data(), SessionKind(kind), layer_shell);
    // Catches a row whose environment and kind disagree before its result is judged.
    QCOMPARE(classify_session(facts), SessionKind(kind));
    start(facts);

    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), expected);
    // The layer surface is painted by the raster engine alone: no EGL.
    QCOMPARE(qgetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"),
             expected == "wayland;xcb" ? QByteArray("none") : QByteArray());
#if defined(TEVARO_HAVE_LAYER_SHELL) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 takes the layer shell for the process's windows from the environment alone.
    const QByteArray shell = expected == "wayland;xcb" ? QByteArray("layer-shell") : QByteArray();
    QCOMPARE(qgetenv("QT_WAYLAND_SHELL_INTEGRATION"), shell);
#endif
    // Expected in every row, even where no platform is asked for.
    QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
    QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("none"));
}

void TestDisplayPlatform::user_choice_left_alone_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<int>("kind");
    // Each variable the user set stays as set; the other one is still set by the program.
    QTest::newRow("GL integration, X11")
        << QByteArray("QT_XCB_GL_INTEGRATION") << QByteArray("xcb_glx")
        << QByteArray("QT_IM_MODULE") << QByteArray("x11") << int(SessionKind::X11);
    QTest::newRow("GL integration, XWayland")
        << QByteArray("QT_XCB_GL_INTEGRATION") << QByteArray("xcb_glx")
        << QByteArray("QT_IM_MODULE") << QByteArray("wayland") << int(SessionKind::Wayland);
    QTest::newRow("input method, X11") << QByteArray("QT_IM_MODULE") << QByteArray("ibus")
                                       << QByteArray("QT_XCB_GL_INTEGRATION")
                                       << QByteArray("x11") << int(SessionKind::X11);
    QTest::newRow("input method, XWayland")
        << QByteArray("QT_IM_MODULE") << QByteArray("ibus") << QByteArray("QT_XCB_GL_INTEGRATION")
        << QByteArray("wayland") << int(SessionKind::Wayland);
    // Set but empty still counts as the user's choice and must not become "none".
    QTest::newRow("input method set empty")
        << QByteArray("QT_IM_MODULE") << QByteArray("") << QByteArray("QT_XCB_GL_INTEGRATION")
        << QByteArray("x11") << int(SessionKind::X11);
}

void TestDisplayPlatform::user_choice_left_alone() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, users);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, session_type);
    QFETCH(int, kind);
    qputenv(variable.constData(), users);
    qunsetenv(other.constData());
    char name[] = "tevaro";
    char* argv[] = {name};
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", session_type);
    qputenv("DISPLAY", ":0");
    // The XWayland rows leave xcb here, which the next row would otherwise take for a pick.
    qunsetenv("QT_QPA_PLATFORM");
    const SessionFacts facts = facts_of(1, argv, SessionKind(kind), false);
    QCOMPARE(classify_session(facts), SessionKind(kind));
    start(facts);
    // qgetenv gives an equal result for unset and empty, so the comparison below alone would miss
    // a removed variable in the empty row.
    QVERIFY(qEnvironmentVariableIsSet(variable.constData()));
    QCOMPARE(qgetenv(variable.constData()), users);
    QCOMPARE(qgetenv(other.constData()), QByteArray("none"));
}

// No application object is created: the platform is picked when one is constructed, and the step
// under test comes before that.
QTEST_APPLESS_MAIN(TestDisplayPlatform)
#include "tst_display_platform.moc"
