// SPDX-License-Identifier: GPL-3.0-or-later
// The narration's log category, "tevaro.narration": where the book's lines came from, or why
// the fallback list stands in for them. Quiet by default (warnings only, and it writes none);
// QT_LOGGING_RULES="tevaro.narration.info=true" says it.
#pragma once

#include <QLoggingCategory>

namespace tevaro {
Q_DECLARE_LOGGING_CATEGORY(narration_log)
}
