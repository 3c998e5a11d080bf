// SPDX-License-Identifier: GPL-3.0-or-later
// Our object on the session bus: the way out where Escape cannot be seen, and the mailbox for
// the cursor positions the compositor reports (KWin's script, GNOME Shell's extension). Its
// interface is written out in org.tevaro.Companion.xml, which the tests hold the object to.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantList>

namespace tevaro::platform::bus {

inline constexpr char COMPANION_SERVICE[] = "org.tevaro.Companion";
inline constexpr char COMPANION_PATH[] = "/Companion";
inline constexpr char COMPANION_INTERFACE[] = "org.tevaro.Companion";

enum class NameClaim {
    Taken,         // this connection holds the name now
    HeldElsewhere, // another program holds it: another companion runs in this session
    NoBus,         // no session bus to ask
};

// Takes the service name for this program's connection, ahead of the object: the one companion
// of the session is the name's holder. The bus lets the name go with the connection, so a
// crashed companion never keeps it. CompanionService::publish later keeps what this took.
NameClaim claim_companion_name(const QDBusConnection& bus);

class CompanionService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tevaro.Companion")
public:
    explicit CompanionService(const QDBusConnection& bus, QObject* parent = nullptr);
    ~CompanionService() override;

    // Takes the service name and exports the object. False when the bus is missing or the name
    // is taken (another copy of the program runs); nothing is left registered then.
    bool publish();

    // Cursor reports count only from this connection (KWin's unique name), none while it is
    // empty (KWin away); others are dropped.
    // That keeps other bus clients from sending reports of their own, no more: any program of
    // the same user can load a KWin script, whose reports then come from KWin's name too.
    // A change of sender also ends what the last one said of full screen
    // (full_screen_unknown), since its watch went with it.
    void trust_cursor_from(const QString& unique_name);

    const QDBusConnection& bus() const { return bus_; }

    // Answers the PassThrough(false) calls waiting: the overlay's clicks pass by its own means
    // again, so the compositor may give its windows input back.
    void answer_pass_through();

signals:
    void quit_requested();
    // p and desktop in the compositor's coordinates, as reported.
    void cursor_reported(const QPointF& p, const QRectF& desktop);
    // The compositor keeps the overlay out of its input itself (true), or no longer (false).
    void pass_through_reported(bool on);
    // The focused window covers `covered` in full-screen mode (empty: none does), both in the
    // compositor's coordinates, as reported.
    void full_screen_reported(const QRectF& covered, const QRectF& desktop);
    // The sender that reported full screen is no longer heard: nothing it said holds.
    void full_screen_unknown();

public slots:
    // Ends the program as Escape does; called by the tray's "Quit" too.
    Q_SCRIPTABLE void Quit();
    // [x, y, left, top, width, height]: the cursor and the compositor's desktop. A list of
    // variants because the script's numbers arrive as integers or doubles, case by case. A
    // report with a number that is not finite, or a desktop under a pixel wide or high, is
    // dropped; the point is held inside the desktop when it is mapped.
    Q_SCRIPTABLE void Cursor(const QVariantList& values);
    // From the same trusted sender as Cursor: whether the compositor now leaves the overlay's
    // windows out of its input (GNOME Shell's extension), so the clicks pass without help. The
    // answer to false waits for answer_pass_through().
    Q_SCRIPTABLE void PassThrough(bool on);
    // From the same trusted sender as Cursor: [x, y, width, height, left, top, desktop width,
    // desktop height], the area the focused window covers in full-screen mode (0 wide or high
    // when it is not, or it is the overlay) and the desktop, as Cursor has it. Sent on each
    // change. A report with a number that is not finite, or a desktop under a pixel, is
    // dropped.
    Q_SCRIPTABLE void FullScreen(const QVariantList& values);

private:
    // A local call, or one from the trusted connection.
    bool from_trusted() const;

    QDBusConnection bus_;
    QList<QDBusMessage> pass_through_waiting_;
    QString trusted_;
    bool full_screen_heard_ = false; // whether the trusted sender reported full screen
    bool published_ = false;
};

} // namespace tevaro::platform::bus
