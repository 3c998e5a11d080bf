// SPDX-License-Identifier: GPL-3.0-or-later
// GNOME Shell on Wayland: the cursor reported by the companion's shell extension, and that
// extension switched on when it is installed but off.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

namespace tevaro {
class CursorChoice;
}

namespace tevaro::platform {
class CompanionService;
class MutterPacing;
}

namespace tevaro::platform::gnome {

inline constexpr char SHELL_SERVICE[] = "org.gnome.Shell";

// What the shell says of an extension (GetExtensionInfo's map): whether it is there, and
// whether it needs switching on. An extension copied in after the shell started is not
// there until the next login.
enum class ExtensionState { Missing, Enabled, Disabled };
ExtensionState extension_state(const QVariantMap& info);

// A Wayland session whose compositor is GNOME Shell: its name has an owner on the bus.
bool shell_on_bus(const QDBusConnection& bus);

// Trusts cursor reports from the owner of org.gnome.Shell (the extension runs inside the
// shell and calls from its connection), places them on overlay (read at each report, so it
// must outlive the link), and asks the shell once to enable extension_uuid when it is
// installed but disabled. Without the extension nothing arrives and the toolkit's cursor
// serves, as before. pacing (null for none) is switched off while the extension keeps the
// overlay out of the shell's input itself.
class ShellLink : public QObject {
    Q_OBJECT
public:
    ShellLink(CompanionService& service, CursorChoice& cursor, const QRect& overlay,
              const QString& extension_uuid, MutterPacing* pacing, QObject* parent);

private:
    void shell_gone();
    void shell_arrived(const QString& owner);
    void enable_extension();

    CompanionService& service_;
    CursorChoice& cursor_;
    MutterPacing* pacing_;
    const QRect& overlay_; // the window's own, which follows the screens
    QString uuid_;
    QString owner_; // the unique name whose reports count; empty while the shell is away
};

} // namespace tevaro::platform::gnome
