// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and unloading our KWin script.
#include "kwin_script.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace tevaro::platform::kwin {

namespace {

const QString KWIN_SERVICE = QStringLiteral("org.kde.KWin");
const QString SCRIPTING_PATH = QStringLiteral("/Scripting");
const QString SCRIPTING_INTERFACE = QStringLiteral("org.kde.kwin.Scripting");
const QString SCRIPT_INTERFACE = QStringLiteral("org.kde.kwin.Script");
constexpr int KWIN_CALL_TIMEOUT_MS = 2000; // start and exit wait no longer for KWin

QString js_string(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A run that crashed left its script file behind. Only the holder of our service name loads a
// script, so every such folder of ours is a dead run's. A link of that name is never followed:
// what it points to is not ours to remove.
void remove_stale_files(const QString& base) {
    const QFileInfoList dirs = QDir(base).entryInfoList(
        {QStringLiteral("tevaro-??????")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& info : dirs) {
        const QString path = info.absoluteFilePath();
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        QDir dir(path);
        if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) !=
            QStringList{QStringLiteral("cursor.js")})
            continue;
        // The one file, then the empty folder: nothing recursive.
        if (QFile::remove(dir.filePath(QStringLiteral("cursor.js"))))
            QDir(base).rmdir(info.fileName());
    }
}

// The user's runtime folder, as the platform gives it and only when it is private: a real
// folder (not a link), ours, and closed to everyone else. Empty otherwise; the shared temporary
// folder never serves, since another user could prepare names there.
QString private_runtime_folder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || QDir::cleanPath(runtime) == QDir::cleanPath(QDir::tempPath()))
        return QString();
    struct stat st = {};
    if (::lstat(QFile::encodeName(runtime).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return QString();
    return runtime;
}

} // namespace

QString cursor_script(const QString& service, const QString& path, const QString& interface,
                      qint64 own_pid) {
    // Plasma 5 gives integer points, Plasma 6 fractional ones; both go out as numbers. Plasma 6
    // names the active window activeWindow and its signal windowActivated, Plasma 5 activeClient
    // and clientActivated; the window's fullScreen and frameGeometry are the same in both. A
    // window being dragged changes its geometry at every step: only a change of what is
    // reported goes out.
    return QStringLiteral(
               "(function () {\n"
               "    function report() {\n"
               "        var p = workspace.cursorPos;\n"
               "        var g = workspace.virtualScreenGeometry;\n"
               "        callDBus(%1, %2, %3, \"Cursor\",\n"
               "                 [p.x, p.y, g.x, g.y, g.width, g.height]);\n"
               "    }\n"
               "    workspace.cursorPosChanged.connect(report);\n"
               "    workspace.virtualScreenGeometryChanged.connect(report);\n"
               "    report();\n"
               "\n"
               "    var own = %4;\n"
               "    var watched = null;\n"
               "    var told = \"\";\n"
               "    function reportFullScreen() {\n"
               "        var w = watched;\n"
               "        var g = workspace.virtualScreenGeometry;\n"
               "        var r = w && w.fullScreen && w.pid !== own ? w.frameGeometry : null;\n"
               "        var values = r ? [r.x, r.y, r.width, r.height] : [0, 0, 0, 0];\n"
               "        values = values.concat([g.x, g.y, g.width, g.height]);\n"
               "        var key = values.join(\" \");\n"
               "        if (key === told)\n"
               "            return;\n"
               "        told = key;\n"
               "        callDBus(%1, %2, %3, \"FullScreen\", values);\n"
               "    }\n"
               "    function unwatch() {\n"
               "        if (!watched)\n"
               "            return;\n"
               "        try {\n"
               "            watched.fullScreenChanged.disconnect(reportFullScreen);\n"
               "            watched.frameGeometryChanged.disconnect(reportFullScreen);\n"
               "        } catch (e) {\n"
               "            // A window already gone takes its connections with it.\n"
               "        }\n"
               "        watched = null;\n"
               "    }\n"
               "    function follow(w) {\n"
               "        if (w !== watched) {\n"
               "            unwatch();\n"
               "            if (w) {\n"
               "                watched = w;\n"
               "                w.fullScreenChanged.connect(reportFullScreen);\n"
               "                w.frameGeometryChanged.connect(reportFullScreen);\n"
               "            }\n"
               "        }\n"
               "        reportFullScreen();\n"
               "    }\n"
               "    function removed(w) {\n"
               "        if (w === watched) {\n"
               "            unwatch();\n"
               "            reportFullScreen();\n"
               "        }\n"
               "    }\n"
               "    var six = workspace.windowActivated !== undefined;\n"
               "    (six ? workspace.windowActivated : "
               "workspace.clientActivated).connect(follow);\n"
               "    (six ? workspace.windowRemoved : workspace.clientRemoved).connect(removed);\n"
               "    workspace.virtualScreenGeometryChanged.connect(reportFullScreen);\n"
               "    follow(six ? workspace.activeWindow : workspace.activeClient);\n"
               "})();\n")
        .arg(js_string(service), js_string(path), js_string(interface), QString::number(own_pid));
}

KWinScript::KWinScript(const QDBusConnection& bus) : bus_(bus) {}

KWinScript::~KWinScript() {
    unload();
}

QString KWinScript::file_path() const {
    return dir_ ? dir_->filePath(QStringLiteral("cursor.js")) : QString();
}

bool KWinScript::call_bool(const QString& path, const QString& interface, const QString& method,
                           const QVariantList& args, QVariant* result) {
    QDBusMessage call = QDBusMessage::createMethodCall(KWIN_SERVICE, path, interface, method);
    call.setArguments(args);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, KWIN_CALL_TIMEOUT_MS);
    last_error_ = reply.errorName();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    if (result)
        *result = reply.arguments().value(0);
    return true;
}

bool KWinScript::load(const QString& source) {
    unload();
    scripting_missing_ = false;
    if (!bus_.isConnected())
        return false;
    // KWin reads the file itself, so it must be a real file: in a fresh directory only we can
    // enter (0700), in the user's private runtime folder; without one, no script.
    const QString base = private_runtime_folder();
    if (base.isEmpty())
        return false;
    remove_stale_files(base);
    dir_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tevaro-XXXXXX"));
    if (!dir_->isValid()) {
        dir_.reset();
        return false;
    }
    // Every write checked: a full disk must not leave KWin an empty or cut script.
    QFile file(file_path());
    const QByteArray text = source.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(text) == text.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        dir_.reset();
        return false;
    }

    const QString plugin = QLatin1String(CURSOR_PLUGIN);
    // One left by a run that crashed would make KWin refuse the name.
    call_bool(SCRIPTING_PATH, SCRIPTING_INTERFACE, QStringLiteral("unloadScript"), {plugin},
              nullptr);
    QVariant id;
    if (!call_bool(SCRIPTING_PATH, SCRIPTING_INTERFACE, QStringLiteral("loadScript"),
                   {file_path(), plugin}, &id) ||
        id.toInt() < 0) {
        scripting_missing_ =
            last_error_ == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
        dir_.reset();
        return false;
    }
    loaded_ = true;
    // Plasma 6 exports the script under /Scripting/Script<id>, Plasma 5 under /<id>.
    const QString n = QString::number(id.toInt());
    if (!call_bool(QStringLiteral("/Scripting/Script") + n, SCRIPT_INTERFACE, QStringLiteral("run"),
                   {}, nullptr) &&
        !call_bool(QLatin1Char('/') + n, SCRIPT_INTERFACE, QStringLiteral("run"), {}, nullptr)) {
        unload();
        return false;
    }
    return true;
}

void KWinScript::unload() {
    if (loaded_ && bus_.isConnected())
        call_bool(SCRIPTING_PATH, SCRIPTING_INTERFACE, QStringLiteral("unloadScript"),
                  {QString::fromLatin1(CURSOR_PLUGIN)}, nullptr);
    loaded_ = false;
    dir_.reset();
}

void KWinScript::forget() {
    loaded_ = false;
    dir_.reset();
}

} // namespace tevaro::platform::kwin
