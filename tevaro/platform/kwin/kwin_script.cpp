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

// The resource's initializer is a global function; a static library's would be dropped by the
// linker unless something names it.
static void init_script_resource() {
    Q_INIT_RESOURCE(kwin_script);
}

namespace tevaro::platform::kwin {

namespace {

QString script_template() {
    static const QString text = [] {
        init_script_resource();
        QFile file(QStringLiteral(":/tevaro/kwin/cursor.js"));
        // Built in: a failure here is a broken build, and load() then hands KWin nothing.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

const QString KWIN_SERVICE = QStringLiteral("org.kde.KWin");
const QString SCRIPTING_PATH = QStringLiteral("/Scripting");
const QString SCRIPTING_INTERFACE = QStringLiteral("org.kde.kwin.Scripting");
const QString SCRIPT_INTERFACE = QStringLiteral("org.kde.kwin.Script");
constexpr int KWIN_CALL_TIMEOUT_MS = 2000; // start and exit wait no longer for KWin

QString js_string(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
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
    QString text = script_template();
    text.replace(QLatin1String("@SERVICE@"), js_string(service));
    text.replace(QLatin1String("@PATH@"), js_string(path));
    text.replace(QLatin1String("@INTERFACE@"), js_string(interface));
    text.replace(QLatin1String("@PID@"), QString::number(own_pid));
    return text;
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
    last_message_ = reply.errorMessage();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    if (result)
        *result = reply.arguments().value(0);
    return true;
}

bool KWinScript::load(const QString& source) {
    unload();
    scripting_missing_ = false;
    failure_.clear();
    if (source.isEmpty()) {
        failure_ = QStringLiteral("the built-in script is missing from this build");
        return false;
    }
    if (!bus_.isConnected()) {
        failure_ = QStringLiteral("no session bus");
        return false;
    }
    // KWin reads the file itself, so it must be a real file: in a fresh directory only we can
    // enter (0700), in the user's private runtime folder; without one, no script.
    const QString base = private_runtime_folder();
    if (base.isEmpty()) {
        failure_ = QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR) for the script");
        return false;
    }
    remove_stale_files(base);
    dir_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tevaro-XXXXXX"));
    if (!dir_->isValid()) {
        failure_ = QStringLiteral("cannot make a folder in ") + base;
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
        failure_ = QStringLiteral("cannot write ") + file_path() + QStringLiteral(": ") +
                   file.errorString();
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
        failure_ = last_error_.isEmpty()
                       ? QStringLiteral("KWin refused it: loadScript answered %1").arg(id.toInt())
                       : QStringLiteral("KWin's loadScript failed: ") + last_error_ +
                             QStringLiteral(": ") + last_message_;
        dir_.reset();
        return false;
    }
    loaded_ = true;
    // Plasma 6 exports the script under /Scripting/Script<id>, Plasma 5 under /<id>.
    const QString n = QString::number(id.toInt());
    if (!call_bool(QStringLiteral("/Scripting/Script") + n, SCRIPT_INTERFACE, QStringLiteral("run"),
                   {}, nullptr) &&
        !call_bool(QLatin1Char('/') + n, SCRIPT_INTERFACE, QStringLiteral("run"), {}, nullptr)) {
        failure_ = QStringLiteral("KWin would not run it as script ") + n + QStringLiteral(": ") +
                   last_error_ + QStringLiteral(": ") + last_message_;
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
