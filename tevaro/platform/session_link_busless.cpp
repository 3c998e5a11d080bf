// SPDX-License-Identifier: GPL-3.0-or-later
// The session link where the build has no D-Bus (Windows, or a Qt without it): the tray alone,
// and the toolkit's cursor.
#include "session_link.h"

#include <QCoreApplication>

namespace tevaro::platform {

SessionLink::SessionLink(QCoreApplication* app, CursorChoice& cursor, const QRect& overlay,
                         SessionNeeds needs, MutterPacing*)
    : QObject(nullptr), app_(app), cursor_(cursor), overlay_(overlay) {
    add_way_out(needs);
}

SessionLink::~SessionLink() = default;

bool SessionLink::cursor_from_kwin() const {
    return false;
}

void SessionLink::ask_quit() {
    app_->quit();
}

} // namespace tevaro::platform
