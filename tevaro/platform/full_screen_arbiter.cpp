// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen report that counts.
#include "full_screen_arbiter.h"

namespace tevaro::platform {

std::optional<QRect> FullScreenArbiter::compositor(const std::optional<QRect>& covered) {
    compositor_ = covered;
    return counting_changed();
}

std::optional<QRect> FullScreenArbiter::own(const QRect& covered) {
    own_ = covered;
    return counting_changed();
}

std::optional<QRect> FullScreenArbiter::counting_changed() {
    // An empty area from the compositor still outranks own_; only std::nullopt lets own_ count.
    const QRect now = compositor_ ? *compositor_ : own_;
    if (now == told_)
        return std::nullopt;
    // Remembered so that a repeat stays silent: the same area sent twice returns std::nullopt the
    // second time.
    told_ = now;
    return now;
}

} // namespace tevaro::platform
