// SPDX-License-Identifier: GPL-3.0-or-later
// GNOME Shell's log category.
#include "gnome_log.h"

namespace tevaro::platform::gnome {
// Everything it says is tracing, for a bug report: without the extension the toolkit's cursor
// serves.
Q_LOGGING_CATEGORY(gnome_log, "tevaro.gnome", QtWarningMsg)
} // namespace tevaro::platform::gnome
