// SPDX-License-Identifier: GPL-3.0-or-later
// The companion with KWin on Plasma Wayland: our cursor script loaded into whichever KWin owns
// its name, retried while a KWin that has just started lacks its scripting, unloaded at the end.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QCoreApplication;

namespace tevaro {
class CursorChoice;
}

namespace tevaro::platform::bus {
class CompanionService;
class OwnerWatch;
} // namespace tevaro::platform::bus

namespace tevaro::platform::kwin {

class KWinScript;

inline constexpr char KWIN_SERVICE[] = "org.kde.KWin";

// Trusts the reports of the owner of org.kde.KWin, which are our script's, and loads the script
// into it; when the owner goes, its reports stop counting and cursor forgets the last one until
// the next KWin has the script. The script goes when app is about to quit, at the link's end,
// and at exit() (which the toolkit calls when its X display is lost, past every destructor).
class KWinLink : public QObject {
    Q_OBJECT
public:
    KWinLink(bus::CompanionService& service, CursorChoice& cursor, QCoreApplication* app,
             QObject* parent);
    ~KWinLink() override; // unloads the script

    // Whether KWin runs our script now, so that its reports move the orb.
    bool script_loaded() const;

private:
    // KWin's name went (KWin ended or restarts): its reports stop counting, its script went
    // with it, and the toolkit's cursor serves until a KWin takes the name again.
    void kwin_gone(const QString& old_owner);
    // owner took org.kde.KWin: its reports count and it gets our script.
    void kwin_arrived(const QString& owner);
    void load_script();

    bus::CompanionService& service_;
    CursorChoice& cursor_;
    std::unique_ptr<KWinScript> script_;
    bus::OwnerWatch* watch_ = nullptr;
    QTimer script_retry_; // while a KWin that has just started lacks its scripting
    int script_tries_ = 0;
};

} // namespace tevaro::platform::kwin
