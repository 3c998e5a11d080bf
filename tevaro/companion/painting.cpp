// Orb, gear and scene painting.
#include "painting.h"

#include "../narration/bubble.h"

#include <QPainter>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tevaro {

namespace {

double glow_radius(double radius, double radius_base) {
    return 22 + (radius - radius_base) * 4.0;
}

QRect aligned(const QRectF& r) {
    return r.isEmpty() ? QRect() : r.toAlignedRect();
}

// QRegion::contains only tests for overlap; this tests that r lies wholly inside.
bool covers(const QRegion& region, const QRect& r) {
    return (QRegion(r) - region).isEmpty();
}

} // namespace

OrbColors orb_colors() {
    return {QColor(96, 165, 250, 240), QColor(96, 165, 250, 90), QColor(255, 255, 255, 250)};
}

void Companion::_draw_orb(QPainter& p, double x, double y, const QColor& ring, const QColor& glow,
                          const QColor& dot) const {
    const QPointF c(x, y);
    const double glow_r = glow_radius(radius, radius_base);
    // The floor keeps the gradient valid; the disc itself always has radius glow_r.
    QRadialGradient gradient(c, std::max(10.0, glow_r));
    gradient.setColorAt(0, glow);
    gradient.setColorAt(1, Qt::transparent);
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, glow_r, glow_r);

    const double ring_r = std::max(9.0, radius);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, ring_r, ring_r);

    p.setBrush(dot);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 3.0, 3.0);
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

QRectF Companion::bubble_box_at(double bx, double by, int W, int H) const {
    const QRectF r = place_bubble(bubble_mode, bubble_area(W, H), bubble_layout.size(), bx, by);
    // A cut text exists only as its picture, copied at whole pixels: the box goes to the
    // nearest one. Any other bubble keeps its fraction and glides with the orb.
    return bubble_layout.cut() ? QRectF(std::round(r.x()), std::round(r.y()), r.width(), r.height())
                               : r;
}

Scene Companion::scene_at(std::int64_t t_gear, std::int64_t t_bubble, int W, int H) {
    Scene s;
    const double bx = x - v.x();
    const double by = y - v.y();
    s.window = QSize(W, H);
    s.centre = QPointF(bx, by);
    s.orb_radius = radius;
    s.gear_angle = gear_angle;
    for (const QPointF& o : _draw_offsets) {
        s.orbs |= orb_bounds(bx + o.x(), by + o.y(), radius, radius_base);
        s.orb_centres.push_back(QPointF(bx + o.x(), by + o.y()));
    }
    if (t_gear < gear_flash_until)
        s.gear = gear_bounds(bx, by);
    if (t_bubble < say_until) {
        if (bubble_layout.ready(say_text, H, bubble_mode, device_ratio, W)) {
            const QRectF box = bubble_box_at(bx, by, W, H);
            s.bubble = bubble_paint_bounds(box, bubble_layout.text_size());
            s.bubble_box = box;
            s.bubble_words = bubble_text_rect(box, bubble_layout.text_size());
            s.bubble_text = say_text;
        }
    }
    return s;
}

QRectF Companion::_draw_bubble(QPainter& p, double x, double y, int W, int H) {
    device_ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (!bubble_layout.ready(say_text, H, bubble_mode, device_ratio, W))
        return QRectF();
    const QRectF box = bubble_box_at(x, y, W, H);
    // A short text's picture stands in for drawing only where the box is on whole pixels (the
    // fixed placement, or one held at the window's margins); elsewhere it is drawn.
    if (!bubble_layout.pictured() || (!bubble_layout.cut() && !on_whole_pixels(box, device_ratio)))
        return draw_bubble_document(p, x, y, *bubble_layout.document(), bubble_layout.size(), W, H,
                                    bubble_mode, bubble_area(W, H), &bubble_layer);
    QPointF at;
    const QImage& picture = bubble_layout.picture(box, &at);
    p.drawImage(at, picture);
    return bubble_paint_bounds(box, bubble_layout.text_size());
}

Scene Companion::paint(QPainter& p, int W, int H) {
    Scene drawn;
    const OrbColors colors = orb_colors();
    // Window coordinates, fractions kept: shapes land on sub-pixel positions.
    const double bx = x - v.x();
    const double by = y - v.y();
    for (const QPointF& o : _draw_offsets) {
        _draw_orb(p, bx + o.x(), by + o.y(), colors.ring, colors.glow, colors.dot);
        drawn.orbs |= orb_bounds(bx + o.x(), by + o.y(), radius, radius_base);
    }
    if (clock_() < gear_flash_until) {
        draw_gear(p, bx, by, gear_angle, colors.ring);
        drawn.gear = gear_bounds(bx, by);
    }
    if (clock_() < say_until) {
        drawn.bubble = _draw_bubble(p, bx, by, W, H);
        if (!drawn.bubble.isEmpty())
            drawn.bubble_text = say_text;
    }
    return drawn;
}

QRegion RepaintTracker::frame_region(const Scene& next) const {
    QRegion region;
    // Orbs pulse every frame, so their old and new places are always repainted.
    region += aligned(on_screen_.orbs);
    region += aligned(next.orbs);
    // The gear turns on every frame that it shows.
    region += aligned(on_screen_.gear);
    region += aligned(next.gear);
    if (!bubble_known_ || next.bubble != on_screen_.bubble ||
        next.bubble_text != on_screen_.bubble_text) {
        region += aligned(on_screen_.bubble);
        region += aligned(next.bubble);
    }
    return region;
}

void RepaintTracker::painted(const QRegion& region, const Scene& drawn) {
    // Inside the region the screen now shows what was drawn; outside it, what was there.
    auto settle = [&region](QRectF& shown, const QRectF& now) {
        const QRect visible_now = aligned(now) & region.boundingRect();
        if (shown.isEmpty() || covers(region, aligned(shown))) {
            shown = covers(region, aligned(now)) ? now : QRectF(visible_now);
            return true;
        }
        shown |= QRectF(visible_now);
        return false;
    };
    settle(on_screen_.orbs, drawn.orbs);
    settle(on_screen_.gear, drawn.gear);
    const bool whole = settle(on_screen_.bubble, drawn.bubble) &&
                       (drawn.bubble.isEmpty() || covers(region, aligned(drawn.bubble)));
    on_screen_.bubble_text = drawn.bubble_text;
    bubble_known_ = whole;
}

} // namespace tevaro
