// SPDX-License-Identifier: GPL-3.0-or-later
// GNOME Shell on Wayland: the cursor reported by the companion's shell extension, and that
// extension switched on when it is installed but off.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tevaro {
class CursorChoice;
}

namespace tevaro::platform {
class MutterPacing;
}
namespace tevaro::platform::bus {
class CompanionService;
}

namespace tevaro::platform::gnome {

inline constexpr char SHELL_SERVICE[] = "org.gnome.Shell";

// What the shell says of an extension (GetExtensionInfo's map): whether it is there, and
// whether it needs switching on. An extension copied in after the shell started is not
// there until the next login; one the shell failed to run, or that is made for another shell
// release, is in error, which switching on does not mend.
enum class ExtensionState { Missing, Enabled, Disabled, Error };
ExtensionState extension_state(const QVariantMap& info);

// A Wayland session whose compositor is GNOME Shell: its name has an owner on the bus.
bool shell_on_bus(const QDBusConnection& bus);

// The uuid of the companion's extension, as the build installs it.
QString companion_extension_uuid();

// Trusts the reports of the owner of org.gnome.Shell (the extension runs inside the shell and
// calls from its connection); when the owner goes, cursor forgets the last report. Asks the
// shell once to enable extension_uuid when it is installed but disabled. While the extension
// keeps the overlay out of the shell's picking, pacing (the backend's; null where nothing is
// paced) is switched off. Without the extension nothing arrives and the toolkit's cursor serves.
class ShellLink : public QObject {
    Q_OBJECT
public:
    ShellLink(bus::CompanionService& service, CursorChoice& cursor, const QString& extension_uuid,
              MutterPacing* pacing, QObject* parent);

private:
    void shell_gone(const QString& old_owner);
    void shell_arrived(const QString& owner);
    void pass_through(bool on);
    void enable_extension();

    bus::CompanionService& service_;
    CursorChoice& cursor_;
    QString uuid_;
    MutterPacing* pacing_;
};

} // namespace tevaro::platform::gnome
