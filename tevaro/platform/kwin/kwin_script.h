// SPDX-License-Identifier: GPL-3.0-or-later
// Our script inside KWin: loaded through KWin's scripting interface on the session bus, it
// reports every cursor move to the companion's D-Bus object.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace tevaro::platform::kwin {

// KWin knows scripts by this name; a second load under it is refused, so an old one goes first.
inline constexpr char CURSOR_PLUGIN[] = "tevaro_cursor";

// The script text, the built-in cursor.js with these arguments filled in: reports [x, y, left, top,
// width, height] to the given object's Cursor at start and on every cursor move or desktop change;
// and to its FullScreen the area the active window covers in full-screen mode, with the desktop (an
// empty area when there is none, or it is one of own_pid's windows), at start and on each change of
// the active window, of its full-screen state or its geometry while full screen, or of the desktop.
QString cursor_script(const QString& service, const QString& path, const QString& interface,
                      qint64 own_pid);

class KWinScript {
public:
    explicit KWinScript(const QDBusConnection& bus);
    ~KWinScript(); // unloads
    KWinScript(const KWinScript&) = delete;
    KWinScript& operator=(const KWinScript&) = delete;

    // Replaces any script of ours KWin still holds (from a run that crashed) with source and
    // starts it. False when KWin refused or did not answer; nothing of ours is left loaded then.
    bool load(const QString& source);
    // Stops and removes the script; also its file. Harmless when nothing is loaded.
    void unload();
    // The KWin that held the script is gone, and the script with it: only the file goes, and
    // nothing is asked of whoever owns KWin's name now.
    void forget();
    bool loaded() const { return loaded_; }
    // Whether the last load found KWin's name but not its scripting object: a KWin that has
    // just started takes its name a moment before it exports its scripting.
    bool scripting_missing() const { return scripting_missing_; }
    // Why the last load failed, in words for the log; empty after a load that worked.
    const QString& failure() const { return failure_; }
    // Where the script text lies while KWin holds it; empty when not loaded.
    QString file_path() const;

private:
    bool call_bool(const QString& path, const QString& interface, const QString& method,
                   const QVariantList& args, QVariant* result);

    QDBusConnection bus_;
    std::unique_ptr<QTemporaryDir> dir_;
    bool loaded_ = false;
    bool scripting_missing_ = false;
    QString last_error_;   // of the last call to KWin, empty after a reply
    QString last_message_; // the error's own words
    QString failure_;
};

} // namespace tevaro::platform::kwin
