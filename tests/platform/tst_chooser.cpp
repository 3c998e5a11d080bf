// SPDX-License-Identifier: GPL-3.0-or-later
// Which backend runs on which desktop: session facts in, backend out, for every desktop the
// program knows, TEVARO_BACKEND's say over it, and what each backend serves afterwards.
#include "tevaro/platform/backend.h"

#include <QtTest>

using namespace tevaro::platform;

Q_DECLARE_METATYPE(BackendKind)
Q_DECLARE_METATYPE(Capabilities)

namespace {

// The facts of one desktop, named as the rows read.
struct Desk {
    Os os = Os::Unix;
    QByteArray session_type;
    bool wayland_display = false;
    bool x_display = false;
    QByteArray pick; // null: nothing picked
    bool layer_shell = false;
    bool kwin = false; // KWin on the bus, on Wayland
    bool compositor_layer_shell = false; // the compositor's registry offers the layer shell
    bool sway_socket = false;            // SWAYSOCK is set
    QString kwin_mode = QStringLiteral("Xwayland"); // as KWin 5 words it; KWin 6 says "Wayland"
    QByteArray forced;                              // TEVARO_BACKEND; null: not set

    SessionFacts facts() const {
        SessionFacts f;
        f.os = os;
        f.session_type = session_type;
        f.wayland_display = wayland_display;
        f.x_display = x_display;
        f.platform_pick = pick;
        f.layer_shell = layer_shell;
        f.kwin_on_bus = kwin;
        f.compositor_layer_shell = compositor_layer_shell;
        f.sway_socket = sway_socket;
        f.kwin_mode = kwin ? kwin_mode : QString();
        f.forced_backend = forced;
        return f;
    }
};

Desk x11() {
    Desk d;
    d.session_type = "x11";
    d.x_display = true;
    return d;
}

// The flags read KWin, layer shell, then XWayland, so wayland(false, true) is a desktop without
// KWin that has layer shell. The last one decides whether an X display is there as well.
Desk wayland(bool kwin, bool layer_shell, bool xwayland = true) {
    Desk d;
    d.session_type = "wayland";
    d.wayland_display = true;
    d.x_display = xwayland;
    d.kwin = kwin;
    d.layer_shell = layer_shell;
    return d;
}

Desk picked(Desk d, const char* pick) {
    // QByteArray("") is empty but not null, so picked(x11(), "") counts as a pick without a name
    // and expects None, while x11() with its null pick expects X11.
    d.pick = QByteArray(pick);
    return d;
}

// A compositor with the layer shell other than KWin (sway, labwc, wayfire): toolkit says
// whether this build and its plugins can make layer surfaces; sway whether SWAYSOCK is set.
Desk wlroots(bool toolkit, bool sway = true, bool xwayland = true) {
    Desk d = wayland(false, toolkit, xwayland);
    d.compositor_layer_shell = true;
    d.sway_socket = sway;
    return d;
}

// The same desktop as KWin offers it: KWin has the layer shell in its registry too.
Desk with_registry(Desk d) {
    d.compositor_layer_shell = true;
    return d;
}

// The same desktop under KWin 6, which words its operation mode otherwise.
Desk kwin6(Desk d, const char* mode = "Wayland") {
    d.kwin_mode = QString::fromLatin1(mode);
    return d;
}

// The same desktop with TEVARO_BACKEND set.
Desk forced(Desk d, const char* name) {
    d.forced = QByteArray(name);
    return d;
}

// The same facts on another system.
Desk on(Os os, Desk d = Desk()) {
    // Just the system changes and the other facts stay, which lets a row show that Windows wins
    // even over a full set of Wayland facts.
    d.os = os;
    return d;
}

} // namespace

// The macro specialises a Qt template, so it must stand outside the unnamed namespace and before
// the first addColumn<Desk>.
Q_DECLARE_METATYPE(Desk)

class TestChooser : public QObject {
    Q_OBJECT
private slots:
    void desktops_data();
    void desktops();
    void unknown_forced_backend_data();
    void unknown_forced_backend();
    void names_data();
    void names();
    void kinds_made_data();
    void kinds_made();
    void kwin_xwayland_warned_data();
    void kwin_xwayland_warned();
};

void TestChooser::desktops_data() {
    QTest::addColumn<Desk>("desk");
    QTest::addColumn<BackendKind>("backend");
    auto row = [](const char* name, const Desk& d, BackendKind b) {
        QTest::newRow(name) << d << b;
    };
    row("X11", x11(), BackendKind::X11);
    row(
        "X11 without DISPLAY, no display at all",
        [] {
            Desk d = x11();
            d.x_display = false;
            return d;
        }(),
        BackendKind::None);
    row(
        "X11 session, no session type",
        [] {
            Desk d;
            d.x_display = true;
            return d;
        }(),
        BackendKind::X11);
    row("GNOME on Wayland (mutter), through XWayland", wayland(false, false),
        BackendKind::XWayland);
    row("GNOME with layer shell installed", wayland(false, true), BackendKind::XWayland);
    row("sway, layer shell in the toolkit", wlroots(true), BackendKind::Wlroots);
    row("sway, no layer shell in the toolkit: withheld", wlroots(false), BackendKind::Withheld);
    row("sway without XWayland", wlroots(true, true, false), BackendKind::Wlroots);
    row("sway, neither XWayland nor layer shell", wlroots(false, true, false),
        BackendKind::Withheld);
    row("labwc or wayfire: registry alone", wlroots(true, false), BackendKind::Wlroots);
    row("labwc or wayfire, no layer shell in the toolkit", wlroots(false, false),
        BackendKind::Withheld);
    row(
        "sway's socket alone, registry not asked",
        [] {
            Desk d = wlroots(true);
            d.compositor_layer_shell = false;
            return d;
        }(),
        BackendKind::Wlroots);
    row("-platform xcb on sway: withheld", picked(wlroots(true), "xcb"), BackendKind::Withheld);
    row("-platform wayland on sway", picked(wlroots(true), "wayland"), BackendKind::Wlroots);
    row("-platform wayland;xcb on sway", picked(wlroots(true), "wayland;xcb"),
        BackendKind::Wlroots);
    row("-platform wayland on sway without layer shell", picked(wlroots(false), "wayland"),
        BackendKind::None);
    row("-platform offscreen on sway", picked(wlroots(false), "offscreen"), BackendKind::None);
    row("KDE Plasma with its registry's layer shell", with_registry(wayland(true, true)),
        BackendKind::KWinLayerSurface);
    row("KDE Plasma, registry's layer shell, none in the toolkit",
        with_registry(wayland(true, false)), BackendKind::KWinXWayland);
    row("-platform xcb on Plasma with its registry's layer shell",
        picked(with_registry(wayland(true, true)), "xcb"), BackendKind::KWinXWayland);
    row("Wayland without XWayland", wayland(false, false, false), BackendKind::None);
    row("KDE Plasma on Wayland with layer shell", wayland(true, true),
        BackendKind::KWinLayerSurface);
    row("KDE Plasma on Wayland without layer shell", wayland(true, false),
        BackendKind::KWinXWayland);
    row("KDE Plasma, layer shell, no XWayland", wayland(true, true, false),
        BackendKind::KWinLayerSurface);
    row("KDE Plasma, neither", wayland(true, false, false), BackendKind::None);
    row("Plasma 6 with layer shell", kwin6(wayland(true, true)), BackendKind::KWinLayerSurface);
    row("Plasma 6 without layer shell", kwin6(wayland(true, false)), BackendKind::KWinXWayland);
    row("Plasma 6, layer shell, no XWayland", kwin6(wayland(true, true, false)),
        BackendKind::KWinLayerSurface);
    row("-platform xcb on Plasma 6", picked(kwin6(wayland(true, true)), "xcb"),
        BackendKind::KWinXWayland);
    row("kwin_x11 6 left on a Wayland bus", kwin6(wayland(true, true), "X11"),
        BackendKind::XWayland);
    row("Windows", on(Os::Windows), BackendKind::Windows);
    row("Windows, whatever the environment says", on(Os::Windows, wayland(true, true)),
        BackendKind::Windows);
    row("macOS", on(Os::MacOS), BackendKind::None);
    row("macOS with an X server", on(Os::MacOS, x11()), BackendKind::None);
    row("-platform xcb on X11", picked(x11(), "xcb"), BackendKind::X11);
    row("-platform xcb on GNOME", picked(wayland(false, true), "xcb"), BackendKind::XWayland);
    row("-platform xcb on Plasma", picked(wayland(true, true), "xcb"), BackendKind::KWinXWayland);
    row("-platform wayland on Plasma with layer shell", picked(wayland(true, true), "wayland"),
        BackendKind::KWinLayerSurface);
    row("-platform wayland;xcb on Plasma with layer shell",
        picked(wayland(true, true), "wayland;xcb"), BackendKind::KWinLayerSurface);
    row("-platform wayland on Plasma without layer shell", picked(wayland(true, false), "wayland"),
        BackendKind::None);
    row("-platform wayland on GNOME", picked(wayland(false, true), "wayland"), BackendKind::None);
    row("-platform wayland on X11", picked(x11(), "wayland"), BackendKind::None);
    row("-platform offscreen", picked(x11(), "offscreen"), BackendKind::None);
    row("-platform without a name", picked(x11(), ""), BackendKind::None);
    row("-platform xcb on Windows",
        picked(
            [] {
                Desk d;
                d.os = Os::Windows;
                return d;
            }(),
            "xcb"),
        BackendKind::Windows);
    row("unknown: no session, no display", Desk(), BackendKind::None);
    row(
        "unknown session type, no display",
        [] {
            Desk d;
            d.session_type = "tty";
            return d;
        }(),
        BackendKind::None);
    // TEVARO_BACKEND stands over the list, whatever the desktop.
    row("TEVARO_BACKEND=x11 on sway", forced(wlroots(true), "x11"), BackendKind::X11);
    row("TEVARO_BACKEND=kwin-xwayland on Plasma with layer shell",
        forced(wayland(true, true), "kwin-xwayland"), BackendKind::KWinXWayland);
    row("TEVARO_BACKEND=withheld on X11", forced(x11(), "withheld"), BackendKind::Withheld);
    row("TEVARO_BACKEND=none on X11", forced(x11(), "none"), BackendKind::None);
    row("TEVARO_BACKEND=xwayland over -platform wayland on sway",
        forced(picked(wlroots(true), "wayland"), "xwayland"), BackendKind::XWayland);
    row("TEVARO_BACKEND empty: the list chooses", forced(x11(), ""), BackendKind::X11);
}

void TestChooser::desktops() {
    QFETCH(Desk, desk);
    QFETCH(BackendKind, backend);
    // Comparing names instead of enum values makes a failure readable.
    QCOMPARE(backend_name(choose_backend(desk.facts())), backend_name(backend));
}

// A name no backend has is warned of, with the names there are, and the list chooses.
void TestChooser::unknown_forced_backend_data() {
    QTest::addColumn<Desk>("desk");
    QTest::addColumn<BackendKind>("backend");
    QTest::newRow("kwin on X11") << forced(x11(), "kwin") << BackendKind::X11;
    QTest::newRow("X11 in capitals on GNOME")
        << forced(wayland(false, false), "X11") << BackendKind::XWayland;
    QTest::newRow("a trailing space on sway")
        << forced(wlroots(true), "wlroots ") << BackendKind::Wlroots;
}

void TestChooser::unknown_forced_backend() {
    QFETCH(Desk, desk);
    QFETCH(BackendKind, backend);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^TEVARO_BACKEND names no backend: .*; the known ones are none, x11, "
                             "xwayland, kwin-layer-surface, kwin-xwayland, wlroots, withheld, "
                             "windows$")));
    QCOMPARE(backend_name(choose_backend(desk.facts())), backend_name(backend));
}

// Every name the log gives is one TEVARO_BACKEND takes back.
void TestChooser::names_data() {
    QTest::addColumn<BackendKind>("kind");
    for (BackendKind kind : {BackendKind::None, BackendKind::X11, BackendKind::XWayland,
                             BackendKind::KWinLayerSurface, BackendKind::KWinXWayland,
                             BackendKind::Wlroots, BackendKind::Withheld, BackendKind::Windows})
        QTest::newRow(backend_name(kind)) << kind;
}

void TestChooser::names() {
    QFETCH(BackendKind, kind);
    const std::optional<BackendKind> named = backend_named(backend_name(kind));
    QVERIFY(named);
    QCOMPARE(backend_name(*named), backend_name(kind));
    QVERIFY(backend_names().contains(QLatin1String(backend_name(kind))));
}

// Each kind the chooser names is one this build makes, serving what it claims and no more: a
// cursor source claimed beside the one the desktop has would have two links trusting reports
// over each other (KWin must not claim GNOME Shell's extension, whose bus name may have an
// owner under Plasma too).
void TestChooser::kinds_made_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<Capabilities>("capabilities");
    QTest::addColumn<bool>("way_out");
    const Capabilities nothing;
    QTest::newRow("none") << BackendKind::None << nothing << true;
#ifdef TEVARO_HAVE_X11
    QTest::newRow("x11") << BackendKind::X11 << Capabilities(Capability::SeesEscapeEverywhere)
                         << false;
    QTest::newRow("xwayland") << BackendKind::XWayland << Capabilities(Capability::CursorFromShell)
                              << true;
#endif
#ifdef TEVARO_HAVE_KWIN
    QTest::newRow("kwin-layer-surface")
        << BackendKind::KWinLayerSurface << Capabilities(Capability::CursorFromKWin) << true;
    QTest::newRow("kwin-xwayland")
        << BackendKind::KWinXWayland << Capabilities(Capability::CursorFromKWin) << true;
#endif
#ifdef TEVARO_HAVE_WLROOTS
    QTest::newRow("wlroots") << BackendKind::Wlroots << nothing << true;
#endif
    QTest::newRow("withheld") << BackendKind::Withheld << nothing << true;
#ifdef _WIN32
    QTest::newRow("windows") << BackendKind::Windows
                             << Capabilities(Capability::SeesEscapeEverywhere) << false;
#endif
}

void TestChooser::kinds_made() {
    QFETCH(BackendKind, kind);
    QFETCH(Capabilities, capabilities);
    QFETCH(bool, way_out);
    const std::unique_ptr<DesktopBackend> backend = make_backend(kind);
    QCOMPARE(backend_name(backend->kind()), backend_name(kind));
    QCOMPARE(int(backend->capabilities()), int(capabilities));
    // Only the withheld backend keeps the overlay from showing.
    QCOMPARE(backend->may_show(), kind != BackendKind::Withheld);
    // Nothing is paced before prepare_overlay.
    QCOMPARE(backend->mutter_pacing(), nullptr);
    // With a key source, as start-up asks once the Escape watcher has one: the way out only
    // where Escape is seen everywhere, and each cursor link only for its own source.
    const SessionNeeds needs = backend->session_needs(true);
    QCOMPARE(needs.way_out, way_out);
    QCOMPARE(needs.cursor_from_kwin, capabilities.testFlag(Capability::CursorFromKWin));
    QCOMPARE(needs.cursor_from_shell, capabilities.testFlag(Capability::CursorFromShell));
    // Without a key source even a backend that sees Escape everywhere needs the way out.
    QVERIFY(backend->session_needs(false).way_out);
}

// Under KWin an XWayland overlay takes every click over it: the user is told, and why.
void TestChooser::kwin_xwayland_warned_data() {
    QTest::addColumn<Desk>("desk");
    QTest::addColumn<QString>("why");
    QTest::newRow("no layer shell in the toolkit")
        << wayland(true, false) << QStringLiteral("no layer shell in this build");
    QTest::newRow("-platform xcb")
        << picked(wayland(true, true), "xcb") << QStringLiteral("the X11 platform was picked");
    QTest::newRow("TEVARO_BACKEND=kwin-xwayland")
        << forced(wayland(true, true), "kwin-xwayland")
        << QStringLiteral("TEVARO_BACKEND asked for XWayland");
}

void TestChooser::kwin_xwayland_warned() {
#ifdef TEVARO_HAVE_KWIN
    QFETCH(Desk, desk);
    QFETCH(QString, why);
    const SessionFacts facts = desk.facts();
    const BackendKind kind = choose_backend(facts);
    QCOMPARE(backend_name(kind), backend_name(BackendKind::KWinXWayland));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^KWin: ") + QRegularExpression::escape(why) +
                           QStringLiteral(".*: the overlay is an XWayland window, "
                                          "which KWin gives every click over it$")));
    make_backend(kind)->before_application(facts);
#else
    QSKIP("a build without the KWin backend");
#endif
}

QTEST_GUILESS_MAIN(TestChooser)
#include "tst_chooser.moc"
