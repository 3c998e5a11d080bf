// SPDX-License-Identifier: GPL-3.0-or-later
// GNOME Shell's log category, "tevaro.gnome": the shell arriving and going, the companion's
// extension's state, and the shell's pass-through switched on and off. Quiet by default;
// QT_LOGGING_RULES="tevaro.gnome.info=true" traces it.
#pragma once

#include <QLoggingCategory>

namespace tevaro::platform::gnome {
Q_DECLARE_LOGGING_CATEGORY(gnome_log)
}
