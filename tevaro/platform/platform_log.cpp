// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer's log category.
#include "platform_log.h"

namespace tevaro::platform {
// Warnings are what a user must see (an overlay refused); the rest is for finding out why.
Q_LOGGING_CATEGORY(platform_log, "tevaro.platform", QtWarningMsg)
}
