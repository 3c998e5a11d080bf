// SPDX-License-Identifier: GPL-3.0-or-later
// The orb's copies: made on first use per device scale, size and phase, then blended.
#include "orb_sprites.h"

#include "painting.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace tevaro {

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

} // namespace tevaro
