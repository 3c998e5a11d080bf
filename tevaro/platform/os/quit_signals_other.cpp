// SPDX-License-Identifier: GPL-3.0-or-later
// Where there are no Unix signals (Windows): nothing to install, nothing ever armed.
#include "quit_signals.h"

namespace tevaro::platform::os {

void install_quit_handlers() {}

QuitSignals::QuitSignals(QCoreApplication* app) : QObject(nullptr), app_(app) {}

QuitSignals::~QuitSignals() = default;

void QuitSignals::on_readable() {}

} // namespace tevaro::platform::os
