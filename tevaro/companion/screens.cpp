// SPDX-License-Identifier: GPL-3.0-or-later
// Which screen a point is on, and the rectangle that holds them all.
#include "screens.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tevaro {

namespace {

// Distance from p to the half-open area [left, left + width) x [top, top + height); 0 inside.
double distance_to(const QRect& r, const QPointF& p) {
    // At most one outer term is positive, so the largest is the gap on that axis. For a screen
    // from 0 with width 1920, x = 1930 gives 10.
    const double dx = std::max({double(r.left()) - p.x(), 0.0, p.x() - (r.left() + r.width())});
    const double dy = std::max({double(r.top()) - p.y(), 0.0, p.y() - (r.top() + r.height())});
    return std::hypot(dx, dy);
}

// left + width is used because QRect::right() is one less, which would leave x = 1919.5 on no
// screen.
bool holds(const QRect& r, const QPointF& p) {
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() &&
           p.y() < r.top() + r.height();
}

} // namespace

Screen whole_screen(const QRect& geometry) {
    return Screen{geometry, geometry, 1.0};
}

QRect bounding_rect(const Screens& screens) {
    if (screens.empty())
        return QRect();
    QRect r = screens.front().geometry;
    for (const Screen& s : screens)
        r = r.united(s.geometry);
    return r;
}

int screen_at(const Screens& screens, const QPointF& p) {
    // Where screens overlap, the one listed first takes the point.
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (holds(screens[i].geometry, p))
            return int(i);
    }
    int best = -1;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const double d = distance_to(screens[i].geometry, p);
        // Strictly nearer: the first of equals keeps it. NaN never wins, so a broken
        // position still finds the first screen below.
        if (d < best_d) {
            best_d = d;
            best = int(i);
        }
    }
    return best < 0 && !screens.empty() ? 0 : best;
}

bool on_some_screen(const Screens& screens, const QPoint& p) {
    // For whole pixels, QRect::contains agrees with the half-open test in holds.
    return std::any_of(screens.begin(), screens.end(),
                       [&p](const Screen& s) { return s.geometry.contains(p); });
}

QRect from_device_pixels(const Screens& screens, const QRect& device) {
    Screens in_device;
    for (const Screen& s : screens) {
        const QSize size(int(std::lround(s.geometry.width() * s.device_ratio)),
                         int(std::lround(s.geometry.height() * s.device_ratio)));
        // Pushed in the order of screens, so the index found below fits both lists.
        in_device.push_back(whole_screen(QRect(s.geometry.topLeft(), size)));
    }
    // QRectF keeps a half-pixel centre that QRect would round.
    const int i = screen_at(in_device, QRectF(device).center());
    if (i < 0)
        return device;
    const QPoint o = screens[std::size_t(i)].geometry.topLeft();
    // The floor prevents division by a zero or negative ratio.
    const double r = std::max(screens[std::size_t(i)].device_ratio, 0.01);
    // With the origin at 1920 and ratio 1.5, device x 2220 becomes 1920 + 300 / 1.5 = 2120, and
    // width 300 becomes 200.
    return QRect(o.x() + int(std::lround((device.x() - o.x()) / r)),
                 o.y() + int(std::lround((device.y() - o.y()) / r)),
                 int(std::lround(device.width() / r)), int(std::lround(device.height() / r)));
}

bool mixed_scale(const Screens& screens) {
    // Without screens the lambda never runs, so front() is not reached and the result is false.
    return std::any_of(screens.begin(), screens.end(), [&screens](const Screen& s) {
        return s.device_ratio != screens.front().device_ratio;
    });
}

} // namespace tevaro
