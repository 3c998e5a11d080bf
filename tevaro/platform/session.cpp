// SPDX-License-Identifier: GPL-3.0-or-later
// Session facts from the environment, the command line and, on Wayland, the compositor's
// registry and KWin on the session bus.
#include "session.h"

#include "backend.h"

#include <QStringList>
#include <QtGlobal>

#include <cstring>

#ifdef TEVARO_HAVE_DBUS
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#endif

namespace tevaro::platform {

namespace {
constexpr int KWIN_QUERY_TIMEOUT_MS = 2000; // start-up waits no longer for a busy compositor
}

bool wayland_session(const QByteArray& session_type, bool wayland_display) {
    return wayland_display || session_type == QByteArrayLiteral("wayland");
}

QString kwin_operation_mode(const QString& support_information) {
    const QString key = QStringLiteral("Operation Mode:");
    const QStringList lines = support_information.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(key))
            return trimmed.mid(key.size()).trimmed();
    }
    return QString();
}

SessionKind classify_session(const SessionFacts& facts) {
    if (!wayland_session(facts.session_type, facts.wayland_display))
        return SessionKind::X11;
    // KWin 5 names its modes "X11 only", "Wayland only" and "Xwayland", KWin 6 "Wayland" (and
    // "X11" for kwin_x11): every Wayland mode says so. An X11 KWin left on the bus of a Wayland
    // login cannot see the Wayland cursor.
    const bool kwin_wayland = facts.kwin_mode.contains(QLatin1String("wayland"), Qt::CaseInsensitive);
    if (facts.kwin_on_bus && kwin_wayland)
        return SessionKind::PlasmaWayland;
    // sway has offered the layer shell since 1.0; its socket tells it where the registry could
    // not be asked.
    if (facts.compositor_layer_shell || facts.sway_socket)
        return SessionKind::LayerShell;
    return SessionKind::Wayland;
}

#ifdef TEVARO_HAVE_DBUS
namespace {

void ask_bus(const QDBusConnection& bus, SessionFacts& facts) {
    if (!bus.isConnected() || !bus.interface())
        return;
    facts.kwin_on_bus = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"));
    if (!facts.kwin_on_bus)
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
        QStringLiteral("supportInformation"));
    const QDBusReply<QString> info = bus.call(ask, QDBus::Block, KWIN_QUERY_TIMEOUT_MS);
    if (info.isValid())
        facts.kwin_mode = kwin_operation_mode(info.value());
}

} // namespace
#endif

QByteArray platform_pick(int argc, char** argv) {
    QByteArray pick;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            pick = i + 1 < argc ? QByteArray(argv[++i]) : QByteArray("");
        else if (std::strncmp(argv[i], "-platform=", 10) == 0)
            pick = QByteArray(argv[i] + 10);
    }
    if (pick.isNull() && qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        pick = qgetenv("QT_QPA_PLATFORM");
    return pick;
}

namespace {

bool names_x_display(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return true;
    }
    return false;
}

} // namespace

SessionFacts read_session_facts(int argc, char** argv) {
    SessionFacts facts;
#if defined(_WIN32)
    facts.os = Os::Windows;
#elif defined(__APPLE__)
    facts.os = Os::MacOS;
#endif
    facts.session_type = qgetenv("XDG_SESSION_TYPE");
    facts.wayland_display = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    facts.x_display = qEnvironmentVariableIsSet("DISPLAY") || names_x_display(argc, argv);
    facts.platform_pick = platform_pick(argc, argv);
    if (!qEnvironmentVariableIsEmpty("TEVARO_BACKEND"))
        facts.forced_backend = qgetenv("TEVARO_BACKEND");
    facts.layer_shell = layer_shell_available();
    if (!wayland_session(facts.session_type, facts.wayland_display))
        return facts;
    facts.sway_socket = !qEnvironmentVariableIsEmpty("SWAYSOCK");
    facts.compositor_layer_shell = compositor_offers_layer_shell();
#ifdef TEVARO_HAVE_DBUS
    if (QCoreApplication::instance()) {
        ask_bus(QDBusConnection::sessionBus(), facts);
        return facts;
    }
    // Start-up asks before the application object exists (the display platform depends on
    // it), when the shared session connection must not be opened yet: a private one then.
    const QString name = QStringLiteral("tevaro-session-facts");
    ask_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name), facts);
    QDBusConnection::disconnectFromBus(name);
#endif
    return facts;
}

} // namespace tevaro::platform
