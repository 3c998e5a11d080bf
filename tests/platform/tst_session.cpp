// SPDX-License-Identifier: GPL-3.0-or-later
// Session detection: X11, some Wayland compositor, or KWin on Wayland; and where Escape is seen.
#include "tevaro/platform/backend.h"
#include "tevaro/platform/session.h"

#include <QtTest>

using namespace tevaro::platform;

// Feeds tables of inputs to wayland_session, kwin_operation_mode, classify_session and a backend's
// session_needs, and compares the answers with the expected column. Each _data slot fills the
// table for the slot of the same name, which Qt Test then runs once per row; the names in QFETCH
// must match those given to addColumn. The session facts are filled in by hand instead of being
// read from the desktop, so a row decides alone what the classification sees. SessionKind and
// BackendKind are declared as metatypes because they travel through those tables as column values.
Q_DECLARE_METATYPE(SessionKind)
Q_DECLARE_METATYPE(BackendKind)

class TestSession : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: one ending in _data is taken as the table of its partner
    // and is not run as a test itself. Renaming one of a pair without the other leaves the test
    // without rows.
    void wayland_by_environment_data();
    void wayland_by_environment();
    void operation_mode_data();
    void operation_mode();
    void classify_data();
    void classify();
    void classify_layer_shell_data();
    void classify_layer_shell();
    void escape_seen_data();
    void escape_seen();
};

void TestSession::wayland_by_environment_data() {
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<bool>("wayland_display");
    QTest::addColumn<bool>("wayland");
    QTest::newRow("x11, no socket") << QByteArray("x11") << false << false;
    QTest::newRow("unset, no socket") << QByteArray() << false << false;
    QTest::newRow("tty, no socket") << QByteArray("tty") << false << false;
    // The session type is enough by itself, even when no socket is named.
    QTest::newRow("wayland, no socket") << QByteArray("wayland") << false << true;
    // The reverse case: nothing in the session type, but the socket alone makes it a Wayland
    // session.
    QTest::newRow("unset, socket (nested compositor)") << QByteArray() << true << true;
    QTest::newRow("wayland with socket") << QByteArray("wayland") << true << true;
    // The type is compared with its case: "Wayland" is not "wayland", and without a socket nothing
    // else speaks for Wayland.
    QTest::newRow("Wayland in capitals") << QByteArray("Wayland") << false << false;
}

void TestSession::wayland_by_environment() {
    QFETCH(QByteArray, session_type);
    QFETCH(bool, wayland_display);
    QFETCH(bool, wayland);
    QCOMPARE(wayland_session(session_type, wayland_display), wayland);
}

void TestSession::operation_mode_data() {
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("mode");
    // The mode stands between other lines, so the answer has to end at the line break and must not
    // take in "Build Options".
    QTest::newRow("Xwayland") << QString("KWin Support Information:\nVersion\n=======\n"
                                         "KWin version: 5.27.5\nOperation Mode: Xwayland\n"
                                         "Build Options\n")
                              << QString("Xwayland");
    QTest::newRow("Wayland only") << QString("Operation Mode: Wayland only\n")
                                  << QString("Wayland only");
    // Spaces before the key and around the value are cut, while the one inside "X11 only" stays.
    QTest::newRow("X11 only, indented")
        << QString("  Operation Mode:   X11 only  \nnext") << QString("X11 only");
    QTest::newRow("KWin 6") << QString("KWin Support Information:\nVersion\n=======\n"
                                       "KWin version: 6.3.6\nQt Version: 6.8.2\n"
                                       "Operation Mode: Wayland\n\nBuild Options\n")
                            << QString("Wayland");
    // Without the line the answer is an empty string, which classify_data below expects to count
    // as no answer from KWin.
    QTest::newRow("no such line") << QString("KWin version: 5.27.5\n") << QString();
    QTest::newRow("empty") << QString() << QString();
    // The first line found wins; the second one also shows that the text may end without a line
    // break.
    QTest::newRow("first of two") << QString("Operation Mode: Xwayland\nOperation Mode: X11 only")
                                  << QString("Xwayland");
}

void TestSession::operation_mode() {
    QFETCH(QString, info);
    QFETCH(QString, mode);
    QCOMPARE(kwin_operation_mode(info), mode);
}

void TestSession::classify_data() {
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<bool>("wayland_display");
    QTest::addColumn<bool>("kwin_on_bus");
    QTest::addColumn<QString>("kwin_mode");
    QTest::addColumn<SessionKind>("kind");
    const QByteArray w("wayland");
    QTest::newRow("X11 session with KWin on X11")
        << QByteArray("x11") << false << true << "X11 only" << SessionKind::X11;
    // Same facts as the row above but for the mode: an x11 session without a socket stays X11
    // whatever KWin says of itself.
    QTest::newRow("X11 session, KWin says Xwayland")
        << QByteArray("x11") << false << true << "Xwayland" << SessionKind::X11;
    QTest::newRow("no session at all") << QByteArray() << false << false << "" << SessionKind::X11;
    QTest::newRow("Plasma Wayland")
        << w << true << true << "Xwayland" << SessionKind::PlasmaWayland;
    QTest::newRow("Plasma Wayland without XWayland")
        << w << true << true << "Wayland only" << SessionKind::PlasmaWayland;
    QTest::newRow("Plasma 6 Wayland")
        << w << true << true << "Wayland" << SessionKind::PlasmaWayland;
    // The session is Wayland by type and socket, but the KWin on the bus runs on X11 and so cannot
    // be its compositor. The answer falls back to plain Wayland, not to X11.
    QTest::newRow("KWin 6 on X11 left on a Wayland bus")
        << w << true << true << "X11" << SessionKind::Wayland;
    // The type is empty here, so the socket has to carry the Wayland part before KWin's mode is
    // looked at.
    QTest::newRow("nested KWin, socket only")
        << QByteArray() << true << true << "Xwayland" << SessionKind::PlasmaWayland;
    QTest::newRow("GNOME: no KWin") << w << true << false << "" << SessionKind::Wayland;
    QTest::newRow("KWin on X11 left on a Wayland bus")
        << w << true << true << "X11 only" << SessionKind::Wayland;
    // Being on the bus is not enough: an empty mode leaves the session at plain Wayland.
    QTest::newRow("KWin that did not answer") << w << true << true << "" << SessionKind::Wayland;
    // The mode counts only together with kwin_on_bus.
    QTest::newRow("mode without KWin on the bus")
        << w << true << false << "Xwayland" << SessionKind::Wayland;
}

void TestSession::classify() {
    QFETCH(QByteArray, session_type);
    QFETCH(bool, wayland_display);
    QFETCH(bool, kwin_on_bus);
    QFETCH(QString, kwin_mode);
    QFETCH(SessionKind, kind);
    SessionFacts facts;
    facts.session_type = session_type;
    facts.wayland_display = wayland_display;
    facts.kwin_on_bus = kwin_on_bus;
    facts.kwin_mode = kwin_mode;
    QCOMPARE(classify_session(facts), kind);
}

// A compositor's layer shell, from its registry or sway's socket, beside KWin on the bus.
void TestSession::classify_layer_shell_data() {
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<bool>("registry");
    QTest::addColumn<bool>("sway_socket");
    QTest::addColumn<bool>("kwin_on_bus");
    QTest::addColumn<SessionKind>("kind");
    const QByteArray w("wayland");
    QTest::newRow("sway: registry and socket") << w << true << true << false << SessionKind::LayerShell;
    QTest::newRow("labwc: registry alone") << w << true << false << false << SessionKind::LayerShell;
    // Either sign is enough: here the socket stands in for a registry that was not read.
    QTest::newRow("sway, registry not asked") << w << false << true << false << SessionKind::LayerShell;
    QTest::newRow("mutter: neither") << w << false << false << false << SessionKind::Wayland;
    // KWin is decided before the layer shell; in the other order this row would come out as
    // LayerShell.
    QTest::newRow("KWin, which has it too") << w << true << false << true << SessionKind::PlasmaWayland;
    // The session type comes first, so a sway socket left in the environment does not turn X11
    // into LayerShell.
    QTest::newRow("an X11 session inheriting SWAYSOCK")
        << QByteArray("x11") << false << true << false << SessionKind::X11;
}

void TestSession::classify_layer_shell() {
    QFETCH(QByteArray, session_type);
    QFETCH(bool, registry);
    QFETCH(bool, sway_socket);
    QFETCH(bool, kwin_on_bus);
    QFETCH(SessionKind, kind);
    SessionFacts facts;
    facts.session_type = session_type;
    // No column for the display: it follows the type, true for "wayland" rows and false for the
    // "x11" one.
    facts.wayland_display = session_type == "wayland";
    facts.compositor_layer_shell = registry;
    facts.sway_socket = sway_socket;
    facts.kwin_on_bus = kwin_on_bus;
    // The KWin row needs a Wayland mode to reach PlasmaWayland; rows without KWin get an empty
    // one.
    facts.kwin_mode = kwin_on_bus ? QStringLiteral("Wayland") : QString();
    QCOMPARE(classify_session(facts), kind);
}

void TestSession::escape_seen_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<bool>("key_source");
    QTest::addColumn<bool>("visible");
    // The one row where Escape counts as seen: X11 and a key source together.
    QTest::newRow("X11 with a key source") << BackendKind::X11 << true << true;
    QTest::newRow("X11 without a key source") << BackendKind::X11 << false << false;
    // The X11 key source runs on XWayland there, but sees no key of a native window.
    QTest::newRow("Wayland with a key source") << BackendKind::XWayland << true << false;
    QTest::newRow("Wayland without") << BackendKind::XWayland << false << false;
    QTest::newRow("Plasma Wayland with a key source") << BackendKind::KWinXWayland << true << false;
    QTest::newRow("Plasma Wayland, layer surface")
        << BackendKind::KWinLayerSurface << true << false;
    QTest::newRow("no display") << BackendKind::None << false << false;
#ifdef TEVARO_HAVE_WLROOTS
    // Built only with TEVARO_HAVE_WLROOTS; other builds run the seven rows above.
    QTest::newRow("sway, layer surface") << BackendKind::Wlroots << true << false;
#endif
}

// Escape counts as seen when no way out beyond it is needed.
void TestSession::escape_seen() {
    QFETCH(BackendKind, kind);
    QFETCH(bool, key_source);
    QFETCH(bool, visible);
    const std::unique_ptr<DesktopBackend> backend = make_backend(kind);
    // way_out is the opposite of the column: a row with visible true expects way_out false.
    QCOMPARE(backend->session_needs(key_source).way_out, !visible);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
