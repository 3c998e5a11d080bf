// The program's own image of a window's picture.
#include "own_surface.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRectF>

#include <cstring>

namespace tevaro {

QRegion device_region(const QRegion& logical, qreal ratio, const QSize& device) {
    if (ratio == 1.0)
        return logical & QRect(QPoint(0, 0), device);
    QRegion out;
    for (const QRect& r : logical) {
        // Outward: a pixel half covered at 1.5 is still one the paint may reach.
        out |= QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio)
                   .toAlignedRect();
    }
    return out & QRect(QPoint(0, 0), device);
}

QSize device_size(const QSize& logical, qreal ratio) {
    return logical * ratio; // QSize rounds each side
}

QImage OwnSurface::make_image(const QSize& device) {
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void OwnSurface::paint(const QRegion& region, const QSize& size, qreal ratio,
                       const std::function<void(QPainter&)>& draw) {
    const QSize device = device_size(size, ratio);
    const QRegion pixels = device_region(region, ratio, device);
    if (pixels.isEmpty())
        return;
    before_paint();
    if (image_.size() != device || image_.devicePixelRatio() != ratio) {
        image_ = make_image(device);
        image_.setDevicePixelRatio(ratio);
    }
    // Cleared as a translucent window's backing store is: to transparent, in device pixels.
    for (const QRect& r : pixels) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(image_.scanLine(y) + 4 * r.left(), 0, 4 * std::size_t(r.width()));
    }
    // The system clip, as the backing store sets it, so that the painting code sees the same
    // painter either way.
    image_.paintEngine()->setSystemClip(pixels);
    {
        QPainter p(&image_);
        draw(p);
    }
    image_.paintEngine()->setSystemClip(QRegion());
    put(image_, pixels);
}

} // namespace tevaro
