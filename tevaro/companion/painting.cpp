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

namespace {

QRect aligned(const QRectF& r) {
    return r.isEmpty() ? QRect() : r.toAlignedRect();
}

// QRegion::contains only tests for overlap; this tests that r lies wholly inside.
bool covers(const QRegion& region, const QRect& r) {
    return (QRegion(r) - region).isEmpty();
}

} // namespace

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

void Companion::_draw_orb(QPainter& p, double x, double y, const QColor& ring, const QColor& glow,
                          const QColor& dot) const {
    const QPointF c(x, y);
    draw_glow(p, c, glow_radius(radius, radius_base), glow);
    draw_ring_and_dot(p, c, std::max(9.0, radius), ring, dot);
}

namespace {

constexpr int kCoreSteps = 8; // ring radius levels per px, and phases per px at scale 1
constexpr int kGlowSteps = 2; // glow phases per px at scale 1
constexpr int kMaxPhases = 16; // per device px, for scales below 1/2
constexpr double kMaxSpriteRadius = 40.0; // px: beyond it the orb is drawn, not copied
constexpr std::size_t kMaxSetBytes = std::size_t(16) << 20; // a pulse gone astray starts over
constexpr std::size_t kMaxSets = 3; // device scales kept at once (windows on mixed screens)

int phases_for(int steps, double scale) {
    return std::min(kMaxPhases, int(std::ceil(steps / scale - 1e-9)));
}

// A premultiplied image of `side` device px with the centre of what `draw` paints around
// (0, 0), at `scale`, placed at `centre` device px from its corner.
template <typename Draw>
QImage render(int side, const QPointF& centre, double scale, Draw draw) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setWorldTransform(QTransform(scale, 0, 0, scale, centre.x(), centre.y()));
        draw(p);
    }
    // An image that was painted keeps its paint engine, with the rasteriser's buffers, for as
    // long as it lives: tens of kB for each of the hundreds of copies kept, more than their
    // pixels. A copy of the pixels keeps none.
    return img.copy();
}

// An image key: kind (glow or core), size level, and phase in x and y.
quint64 sprite_key(int kind, int level, int fx, int fy) {
    return (quint64(kind) << 56) | (quint64(quint32(level)) << 24) | (quint64(fx) << 12) |
           quint64(fy);
}

// The whole device pixel and phase step of a coordinate, rounded to the nearest of n steps.
void split(double v, int n, long long* whole, int* phase) {
    const long long q = std::llround(v * n);
    long long w = q / n;
    if (q % n < 0)
        --w;
    *whole = w;
    *phase = int(q - w * n);
}

} // namespace

int OrbSprites::core_phases(double scale) {
    return phases_for(kCoreSteps, scale);
}

int OrbSprites::glow_phases(double scale) {
    return phases_for(kGlowSteps, scale);
}

std::size_t OrbSprites::bytes() const {
    std::size_t n = 0;
    for (const Set& s : sets_)
        n += s.bytes;
    return n;
}

OrbSprites::Set& OrbSprites::set_for(double scale, const OrbColors& colors) {
    const QRgb ring = colors.ring.rgba(), glow = colors.glow.rgba(), dot = colors.dot.rgba();
    for (Set& s : sets_) {
        if (s.scale != scale)
            continue;
        if (s.ring != ring || s.glow != glow || s.dot != dot || s.bytes > kMaxSetBytes) {
            s.images.clear();
            s.bytes = 0;
            s.ring = ring;
            s.glow = glow;
            s.dot = dot;
        }
        return s;
    }
    if (sets_.size() >= kMaxSets) {
        sets_.erase(std::min_element(sets_.begin(), sets_.end(), [](const Set& a, const Set& b) {
            return a.used < b.used;
        }));
    }
    Set s;
    s.scale = scale;
    s.ring = ring;
    s.glow = glow;
    s.dot = dot;
    sets_.push_back(std::move(s));
    return sets_.back();
}

bool OrbSprites::draw(QPainter& p, const std::vector<QPointF>& centres, double radius,
                      double radius_base, const OrbColors& colors) {
    const QTransform device = p.deviceTransform();
    const double scale = device.m11();
    if (device.type() > QTransform::TxScale || scale != device.m22() || !(scale > 0) ||
        !p.testRenderHint(QPainter::Antialiasing) || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const double glow_r = glow_radius(radius, radius_base);
    const double ring_r = std::max(9.0, radius);
    // The glow's gradient has a floor of 10 px, below which its look changes: drawn there.
    if (!(glow_r >= 10.0 && glow_r <= kMaxSpriteRadius && ring_r <= kMaxSpriteRadius))
        return false;
    const int glow_level = int(std::lround(glow_r));
    const int ring_level = int(std::lround(ring_r * kCoreSteps));
    const double glow_q = glow_level;
    const double ring_q = double(ring_level) / kCoreSteps;
    const int core_n = core_phases(scale);
    const int glow_n = glow_phases(scale);
    // Device px from an image's corner to the centre's whole pixel: the shape, its pen (1 px
    // beyond the ring's radius) and a pixel of antialiasing; a phase adds less than a pixel.
    const int core_margin = int(std::ceil((ring_q + 2.0) * scale));
    const int glow_margin = int(std::ceil((glow_q + 1.0) * scale));

    Set& set = set_for(scale, colors);
    set.used = ++draws_;
    auto sprite = [&set](quint64 key, auto make) -> const QImage& {
        auto it = set.images.find(key);
        if (it == set.images.end()) {
            it = set.images.insert(key, make());
            set.bytes += std::size_t(it->sizeInBytes());
        }
        return *it;
    };

    // Copies go onto whole device pixels: the painter then only blends, with no resampling.
    const QTransform world = p.worldTransform();
    const QTransform to_device = device.inverted() * world; // world after this: device px
    auto put = [&](const QImage& img, long long left, long long top) {
        p.setWorldTransform(QTransform::fromTranslate(double(left), double(top)) * to_device);
        p.drawImage(QPointF(0, 0), img);
    };
    for (const QPointF& c : centres) {
        const QPointF d = device.map(c);
        long long gx, gy, cx, cy;
        int gfx, gfy, cfx, cfy;
        split(d.x(), glow_n, &gx, &gfx);
        split(d.y(), glow_n, &gy, &gfy);
        split(d.x(), core_n, &cx, &cfx);
        split(d.y(), core_n, &cy, &cfy);
        const QImage& glow = sprite(sprite_key(0, glow_level, gfx, gfy), [&] {
            const QPointF at(glow_margin + double(gfx) / glow_n, glow_margin + double(gfy) / glow_n);
            return render(2 * glow_margin + 1, at, scale,
                          [&](QPainter& q) { draw_glow(q, QPointF(0, 0), glow_q, colors.glow); });
        });
        put(glow, gx - glow_margin, gy - glow_margin);
        const QImage& core = sprite(sprite_key(1, ring_level, cfx, cfy), [&] {
            const QPointF at(core_margin + double(cfx) / core_n, core_margin + double(cfy) / core_n);
            return render(2 * core_margin + 1, at, scale, [&](QPainter& q) {
                draw_ring_and_dot(q, QPointF(0, 0), ring_q, colors.ring, colors.dot);
            });
        });
        put(core, cx - core_margin, cy - core_margin);
    }
    p.setWorldTransform(world);
    return true;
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
    std::vector<QPointF> centres;
    centres.reserve(_draw_offsets.size());
    for (const QPointF& o : _draw_offsets) {
        centres.emplace_back(bx + o.x(), by + o.y());
        drawn.orbs |= orb_bounds(bx + o.x(), by + o.y(), radius, radius_base);
    }
    // Copies of the orb where they can stand in for drawing it (OrbSprites), else drawn.
    if (!orb_sprites.draw(p, centres, radius, radius_base, colors)) {
        for (const QPointF& c : centres)
            _draw_orb(p, c.x(), c.y(), colors.ring, colors.glow, colors.dot);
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
