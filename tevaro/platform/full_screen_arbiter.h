// SPDX-License-Identifier: GPL-3.0-or-later
// Which report of full-screen work counts: the compositor's, while it reports, else the
// backend's own watch.
#pragma once

#include <QRect>

#include <optional>

namespace tevaro::platform {

// The compositor (KWin's script, GNOME Shell's extension, by way of the session link) sees
// native Wayland windows too, where the backend's own watch on XWayland sees X11 windows
// alone: while the compositor reports, its report stands in for the watch. Each call returns
// the area that now counts (global px, empty for none) when that changed, else std::nullopt.
class FullScreenArbiter {
public:
    // std::nullopt once the compositor no longer reports (it or its part went).
    std::optional<QRect> compositor(const std::optional<QRect>& covered);
    std::optional<QRect> own(const QRect& covered);

private:
    std::optional<QRect> counting_changed();

    std::optional<QRect> compositor_;
    QRect own_;
    QRect told_;
};

} // namespace tevaro::platform
