// SPDX-License-Identifier: GPL-3.0-or-later
// The session link with a session bus: the companion's D-Bus object on every desktop, and the
// compositor's link (KWin's script, GNOME Shell's extension) where the backend asks for it.
#include "session_link.h"

#include "../companion/cursor_choice.h"
#include "bus/companion_service.h"
#include "gnome/gnome_shell.h"
#include "kwin/kwin_link.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace tevaro::platform {

SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionNeeds needs, MutterPacing* pacing)
    : SessionLink(app, cursor, overlay, needs, QDBusConnection::sessionBus(), pacing) {}

SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionNeeds needs, const QDBusConnection& bus, MutterPacing* pacing)
    : QObject(nullptr), app_(app), cursor_(cursor), overlay_(overlay) {
    link_bus(bus, needs, pacing);
    add_way_out(needs);
}

SessionLink::~SessionLink() {
    // Before the service goes: KWin's script must not outlive the program's name.
    delete kwin_;
    kwin_ = nullptr;
}

bool SessionLink::cursor_from_kwin() const {
    return kwin_ && kwin_->script_loaded();
}

void SessionLink::ask_quit() {
    if (service_)
        return service_->Quit();
    app_->quit();
}

void SessionLink::link_bus(const QDBusConnection& bus, SessionNeeds needs, MutterPacing* pacing) {
    // On every desktop, Escape seen or not: the menu entry's Quit action asks over the bus.
    service_ = new bus::CompanionService(bus, this);
    if (!service_->publish()) {
        // Another copy holds the name (and KWin's script): this one keeps to the toolkit.
        delete service_;
        service_ = nullptr;
        return;
    }
    connect(service_, &bus::CompanionService::quit_requested, app_, &QCoreApplication::quit);
    // From whichever compositor is trusted: the service drops everyone else's.
    connect(service_, &bus::CompanionService::cursor_reported, this,
            [this](const QPointF& p, const QRectF& desktop) {
                cursor_.report(map_compositor_point(p, desktop, overlay_));
            });
    connect(service_, &bus::CompanionService::full_screen_reported, this,
            [this](const QRectF& covered, const QRectF& desktop) {
                emit full_screen_reported(map_compositor_rect(covered, desktop, overlay_));
            });
    connect(service_, &bus::CompanionService::full_screen_unknown, this, [this] {
        emit full_screen_reported(std::nullopt);
    });
    if (needs.cursor_from_kwin)
        kwin_ = new kwin::KWinLink(*service_, cursor_, app_, this);
    // GNOME Shell on Wayland: the cursor from the companion's shell extension, when it runs.
    if (needs.cursor_from_shell && gnome::shell_on_bus(bus))
        new gnome::ShellLink(*service_, cursor_, gnome::companion_extension_uuid(), pacing, this);
}

} // namespace tevaro::platform
