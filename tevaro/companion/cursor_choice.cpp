// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping of compositor coordinates onto the overlay's.
#include "cursor_choice.h"

#include <algorithm>
#include <cmath>

namespace tevaro {

QPoint map_compositor_point(const QPointF& p, const QRectF& from, const QRect& to) {
    // Inside the overlay's desktop, whatever was reported: a report far outside it would
    // otherwise overflow when made whole pixels, and the offsets added to it after that.
    const QRect onto =
        to.isEmpty() ? QRect(QPoint(-(1 << 24), -(1 << 24)), QSize(1 << 25, 1 << 25)) : to;
    auto clamp_onto = [](double v, int lo, int hi) {
        return std::isnan(v) ? lo : int(std::lround(std::clamp(v, double(lo), double(hi))));
    };
    if (!(from.width() >= 1 && from.height() >= 1) || to.isEmpty())
        return QPoint(clamp_onto(p.x(), onto.left(), onto.right()),
                      clamp_onto(p.y(), onto.top(), onto.bottom()));
    // The fraction of the way across the reported desktop, kept within it; finite since the
    // point is held between the desktop's edges before the subtraction.
    auto fraction = [](double v, double start, double size) {
        const double end = start + size;
        if (!std::isfinite(end) || std::isnan(v))
            return 0.0;
        return (std::clamp(v, start, end) - start) / size;
    };
    const double x = to.x() + fraction(p.x(), from.x(), from.width()) * to.width();
    const double y = to.y() + fraction(p.y(), from.y(), from.height()) * to.height();
    return QPoint(clamp_onto(x, to.left(), to.right()), clamp_onto(y, to.top(), to.bottom()));
}

QRect map_compositor_rect(const QRectF& r, const QRectF& from, const QRect& to) {
    if (!(r.width() > 0 && r.height() > 0) || !std::isfinite(r.x() + r.width()) ||
        !std::isfinite(r.y() + r.height()) || to.isEmpty())
        return QRect();
    const bool same = !(from.width() >= 1 && from.height() >= 1) ||
                      !std::isfinite(from.x() + from.width()) ||
                      !std::isfinite(from.y() + from.height());
    // An edge (not a pixel): the far one may lie on to's far edge, one past its last pixel.
    auto edge = [same](double v, double start, double size, int lo, int length) {
        const double placed = same ? v : lo + (v - start) / size * length;
        return int(std::lround(std::clamp(placed, double(lo), double(lo) + length)));
    };
    const int left = edge(r.x(), from.x(), from.width(), to.x(), to.width());
    const int right = edge(r.x() + r.width(), from.x(), from.width(), to.x(), to.width());
    const int top = edge(r.y(), from.y(), from.height(), to.y(), to.height());
    const int bottom = edge(r.y() + r.height(), from.y(), from.height(), to.y(), to.height());
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

} // namespace tevaro
