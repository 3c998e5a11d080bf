// SPDX-License-Identifier: GPL-3.0-or-later
// The narration's log category.
#include "narration_log.h"

namespace tevaro {
// A book that cannot be had is no fault to warn of: the fallback list says so on screen.
Q_LOGGING_CATEGORY(narration_log, "tevaro.narration", QtWarningMsg)
} // namespace tevaro
