// SPDX-License-Identifier: GPL-3.0-or-later
// Orb, gear and scene painting.
#include "painting.h"

#include "../narration/bubble.h"

#include <QPainter>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tevaro {

double glow_radius(double radius, double radius_base) {
    return 22 + (radius - radius_base) * 4.0;
}

OrbColors orb_colors() {
    return {QColor(96, 165, 250, 240), QColor(96, 165, 250, 90), QColor(255, 255, 255, 250)};
}

void draw_glow(QPainter& p, const QPointF& c, double glow_r, const QColor& glow) {
    // The floor keeps the gradient valid; the disc itself always has radius glow_r.
    QRadialGradient gradient(c, std::max(10.0, glow_r));
    gradient.setColorAt(0, glow);
    gradient.setColorAt(1, Qt::transparent);
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, glow_r, glow_r);
}

void draw_ring_and_dot(QPainter& p, const QPointF& c, double ring_r, const QColor& ring,
                       const QColor& dot) {
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, ring_r, ring_r);

    p.setBrush(dot);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 3.0, 3.0);
}

void draw_orb(QPainter& p, double x, double y, double radius, double radius_base,
              const QColor& ring, const QColor& glow, const QColor& dot) {
    const QPointF c(x, y);
    draw_glow(p, c, glow_radius(radius, radius_base), glow);
    draw_ring_and_dot(p, c, std::max(9.0, radius), ring, dot);
}

void draw_gear(QPainter& p, double bx, double by, double gear_angle, const QColor& ring) {
    p.save();
    p.translate(bx, by);
    p.rotate(gear_angle * 180.0 / kPi);
    p.setPen(QPen(ring, 1));
    for (int i = 0; i < 12; ++i) {
        p.drawLine(QPointF(0, -16), QPointF(0, -20));
        p.rotate(30.0);
    }
    p.restore();
}

QRectF orb_bounds(double x, double y, double radius, double radius_base) {
    const double glow_r = std::abs(glow_radius(radius, radius_base));
    const double extent = std::max({glow_r, std::max(9.0, radius) + 1.0, 3.0}) + 2.0; // px
    return QRectF(x - extent, y - extent, 2 * extent, 2 * extent);
}

QRectF gear_bounds(double bx, double by) {
    const double extent = 20.0 + 2.0; // px: outer tick end plus pen and antialiasing
    return QRectF(bx - extent, by - extent, 2 * extent, 2 * extent);
}

namespace {

// Whether a box at r lies on whole device pixels, where a copy of its picture gives the pixels
// that drawing it there gives.
bool on_whole_pixels(const QRectF& r, qreal dpr) {
    return r.x() == std::floor(r.x()) && r.y() == std::floor(r.y()) && dpr == std::floor(dpr);
}

} // namespace

QRectF draw_companion_bubble(QPainter& p, Companion& c, double x, double y, int W, int H,
                             const QRectF* beneath) {
    c.device_ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (!c.bubble_layout.ready(c.say_text, H, c.bubble_mode, c.device_ratio, W))
        return QRectF();
    const QRectF box = c.bubble_box_at(x, y, W, H);
    // A short text's picture stands in for drawing only where the box is on whole pixels (the
    // fixed placement, or one held at the window's margins); elsewhere it is drawn.
    const bool copied = c.bubble_layout.pictured() && !c.bubble_layout.cut();
    if (copied && !on_whole_pixels(box, c.device_ratio) && beneath &&
        c.bubble_phases.draw(p, box, *c.bubble_layout.document(), c.bubble_layout.text_size(),
                             c.bubble_layout.layout_id(), W, H, *beneath))
        return bubble_paint_bounds(box, c.bubble_layout.text_size());
    if (!c.bubble_layout.pictured() ||
        (!c.bubble_layout.cut() && !on_whole_pixels(box, c.device_ratio)))
        return draw_bubble_document(p, x, y, *c.bubble_layout.document(), c.bubble_layout.size(), W,
                                    H, c.bubble_mode, c.bubble_area(W, H), &c.bubble_layer);
    QPointF at;
    const QImage& picture = c.bubble_layout.picture(box, &at);
    p.drawImage(at, picture);
    return bubble_paint_bounds(box, c.bubble_layout.text_size());
}

Scene paint_companion(QPainter& p, Companion& c, int W, int H) {
    Scene drawn;
    const OrbColors colors = orb_colors();
    // Window coordinates, fractions kept: shapes land on sub-pixel positions.
    const double bx = c.x - c.v.x();
    const double by = c.y - c.v.y();
    std::vector<QPointF> centres;
    centres.reserve(c._draw_offsets.size());
    for (const QPointF& o : c._draw_offsets) {
        centres.emplace_back(bx + o.x(), by + o.y());
        drawn.orbs |= orb_bounds(bx + o.x(), by + o.y(), c.radius, c.radius_base);
    }
    // Copies of the orb where they can stand in for drawing it (OrbSprites), else drawn.
    if (!c.orb_sprites.draw(p, centres, c.radius, c.radius_base, colors)) {
        for (const QPointF& centre : centres)
            c._draw_orb(p, centre.x(), centre.y(), colors.ring, colors.glow, colors.dot);
    }
    if (c.read_clock() < c.gear_flash_until) {
        draw_gear(p, bx, by, c.gear_angle, colors.ring);
        drawn.gear = gear_bounds(bx, by);
    }
    if (c.read_clock() < c.say_until) {
        const QRectF beneath = drawn.orbs | drawn.gear;
        drawn.bubble = c._draw_bubble(p, bx, by, W, H, &beneath);
        if (!drawn.bubble.isEmpty())
            drawn.bubble_text = c.say_text;
    }
    return drawn;
}

} // namespace tevaro
