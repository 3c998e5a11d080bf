// SPDX-License-Identifier: GPL-3.0-or-later
// Wall-clock time base.
#include "settings.h"

#include <chrono>

namespace tevaro {

std::int64_t now_ms() {
    using namespace std::chrono;
    // duration_cast truncates toward zero, which is the rounding the timing relies on.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace tevaro
