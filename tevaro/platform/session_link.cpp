// SPDX-License-Identifier: GPL-3.0-or-later
// The session link's way out, the same with a bus or without: the tray.
#include "session_link.h"

#include "tray/tray.h"

namespace tevaro::platform {

void SessionLink::add_way_out(SessionNeeds needs) {
    if (!needs.way_out)
        return;
    tray_ = new tray::QuitTray(this);
    connect(tray_, &tray::QuitTray::quit_requested, this, &SessionLink::ask_quit);
    tray_->show();
}

} // namespace tevaro::platform
