// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own image of a window's paints, band by band.
#include "own_surface.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QtMath>

#include <algorithm>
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

int band_rows(const QSize& device, qreal ratio) {
    return std::min(device.height(), qCeil(BAND_HEIGHT * ratio));
}

int band_columns(const QSize& device, qreal ratio) {
    return std::min(device.width(), qCeil(BAND_WIDTH * ratio));
}

void clear_rects(QImage& image, const QRegion& rects) {
    for (const QRect& r : rects) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(image.scanLine(y) + 4 * r.left(), 0, 4 * std::size_t(r.width()));
    }
}

namespace {

// Clears `rects` of `image`, which holds the window's device pixels from `origin` on, and draws
// them.
void draw_into(QImage& image, const QRegion& rects, qreal ratio, const QPoint& origin,
               const std::function<void(QPainter&)>& draw) {
    // Cleared as a translucent window's backing store is: to transparent.
    clear_rects(image, rects);
    // The system clip, as the backing store sets it, so that the painting code sees the
    // same painter either way; the window's device pixels moved by whole pixels.
    image.paintEngine()->setSystemClip(rects);
    {
        QPainter p(&image);
        p.setWorldTransform(QTransform(ratio, 0, 0, ratio, -origin.x(), -origin.y()));
        draw(p);
    }
    image.paintEngine()->setSystemClip(QRegion());
}

} // namespace

QImage OwnSurface::make_image(const QSize& band) {
    QImage image(band, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool OwnSurface::begin(const QSize&, const QRegion&) {
    return true;
}

void OwnSurface::end(const QRegion&) {}

void OwnSurface::paint(const QRegion& region, const QSize& size, qreal ratio,
                       const std::function<void(QPainter&)>& draw) {
    const QSize device = device_size(size, ratio);
    const QRegion pixels = device_region(region, ratio, device);
    if (pixels.isEmpty())
        return;
    if (!begin(device, pixels))
        return;
    if (QImage* whole = whole_window()) {
        draw_into(*whole, pixels, ratio, QPoint(0, 0), draw);
        end(pixels);
        return;
    }
    const QSize band(band_columns(device, ratio), band_rows(device, ratio));
    const QRect bounds = pixels.boundingRect();
    for (int top = bounds.top(); top <= bounds.bottom(); top += band.height()) {
        const QRegion rows = pixels & QRect(0, top, device.width(), band.height());
        if (rows.isEmpty())
            continue;
        // From the rows' own left edge: a frame's repaint, narrower than a band, is one band.
        const QRect across = rows.boundingRect();
        for (int left = across.left(); left <= across.right(); left += band.width()) {
            const QRegion piece = rows & QRect(left, top, band.width(), band.height());
            if (piece.isEmpty())
                continue;
            before_paint();
            if (image_.size() != band)
                image_ = make_image(band);
            // The band's pixels, from its own top left corner.
            const QPoint origin(left, top);
            const QRegion local = piece.translated(-origin);
            draw_into(image_, local, ratio, origin, draw);
            put(image_, local, origin);
        }
    }
    end(pixels);
}

} // namespace tevaro
