// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer's log category, "tevaro.platform": which backend was chosen and what fell
// back. Quiet by default (warnings only); QT_LOGGING_RULES="tevaro.platform.info=true" says more.
#pragma once

#include <QLoggingCategory>

namespace tevaro::platform {
Q_DECLARE_LOGGING_CATEGORY(platform_log)
}
