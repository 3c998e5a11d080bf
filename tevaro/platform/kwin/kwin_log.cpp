// SPDX-License-Identifier: GPL-3.0-or-later
// KWin's log category.
#include "kwin_log.h"

namespace tevaro::platform::kwin {
// Everything it says is tracing, for a bug report: the toolkit's cursor serves whatever KWin does.
Q_LOGGING_CATEGORY(kwin_log, "tevaro.kwin", QtWarningMsg)
} // namespace tevaro::platform::kwin
