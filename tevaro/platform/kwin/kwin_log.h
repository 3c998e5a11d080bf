// SPDX-License-Identifier: GPL-3.0-or-later
// KWin's log category, "tevaro.kwin": the cursor script's load, its retries and refusals, and
// KWin leaving and arriving on the bus. Quiet by default;
// QT_LOGGING_RULES="tevaro.kwin.info=true" traces it.
#pragma once

#include <QLoggingCategory>

namespace tevaro::platform::kwin {
Q_DECLARE_LOGGING_CATEGORY(kwin_log)
}
