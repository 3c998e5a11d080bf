// Mapping of compositor coordinates onto the overlay's.
#include "cursor_choice.h"

#include <cmath>

namespace tevaro {

QPoint map_compositor_point(const QPointF& p, const QRectF& from, const QRect& to) {
    if (from.width() <= 0 || from.height() <= 0 || to.isEmpty())
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    const double x = to.x() + (p.x() - from.x()) * sx;
    const double y = to.y() + (p.y() - from.y()) * sy;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

} // namespace tevaro
