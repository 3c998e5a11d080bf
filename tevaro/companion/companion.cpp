// SPDX-License-Identifier: GPL-3.0-or-later
// Cursor sampling, the frame step, narration, and what a picture of the state holds.
#include "companion.h"

#include "../narration/bubble.h"
#include "painting.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace tevaro {

Random default_random() {
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

Companion::Companion(const QRect& screen, Clock clock, Random random,
                     const QStringList* manual_lines)
    : Companion(Screens{whole_screen(screen)}, std::move(clock), std::move(random), manual_lines) {}

Companion::Companion(Screens screens_in, Clock clock, Random random,
                     const QStringList* manual_lines)
    : screens(std::move(screens_in)), v(bounding_rect(screens)), clock_(std::move(clock)),
      random_(std::move(random)), manual_lines_(manual_lines) {
    const QPoint c = v.center();
    mx = c.x();
    my = c.y();
    last_move = clock_();
    // The centre of the layout may lie between screens; the orb starts on one.
    const QPoint start = follow_point();
    x = start.x();
    y = start.y();
    sep = 0.0;
    sep_target = 0.0;
    split_until = 0;
    clone_mode = 1;
    _draw_offsets = {QPointF(0.0, 0.0)};
    patrol = _patrol_points();
    pi = 0;
    pt = 0.0;
    phase = 0.0;
    radius_base = 9.0;
    radius = radius_base;
    gear_flash_until = 0;
    gear_angle = 0.0;
    say_text = QString();
    say_until = 0;
    last_say = 0;
    manual_index = 0;
    last_manual_say = 0;
}

std::vector<QPoint> Companion::patrol_points(const QRect& r) {
    // right() and bottom() are the inclusive edges, left + width - 1.
    return {QPoint(r.left() + 40, r.top() + 40), QPoint(r.right() - 40, r.top() + 40),
            QPoint(r.right() - 40, r.bottom() - 40), QPoint(r.left() + 40, r.bottom() - 40),
            r.center()};
}

void Companion::set_screens(Screens s) {
    screens = std::move(s);
    v = bounding_rect(screens);
    if (patrolling_)
        patrol = _patrol_points();
}

QRect Companion::orb_screen() const {
    const int i = screen_at(screens, QPointF(x, y));
    return i < 0 ? v : screens[std::size_t(i)].geometry;
}

QPoint Companion::follow_point() const {
    const QPoint p(mx + CURSOR_OFFSET_X, my + CURSOR_OFFSET_Y);
    if (screens.size() < 2 || on_some_screen(screens, p))
        return p;
    const QRect g = screens[std::size_t(screen_at(screens, QPointF(mx, my)))].geometry;
    // Where the patrol's corners lie; the inset wins on a screen narrower than 80 px.
    constexpr int inset = 40; // px
    return QPoint(std::max(g.left() + inset, std::min(p.x(), g.right() - inset)),
                  std::max(g.top() + inset, std::min(p.y(), g.bottom() - inset)));
}

QRect Companion::bubble_area(int W, int H) const {
    if (screens.size() < 2)
        return QRect(0, 0, W, H);
    const Screen& s = screens[std::size_t(screen_at(screens, QPointF(x, y)))];
    // A screen that reports no free area at all still shows the bubble somewhere.
    const QRect area = s.available.isEmpty() ? s.geometry : s.available;
    return area.translated(-v.topLeft());
}

bool Companion::hidden_by_full_screen(const QRect& covered) const {
    if (covered.isEmpty() || screens.empty())
        return false;
    // The screen the window covers: the one holding its centre, else the nearest.
    const int covered_screen = screen_at(screens, QRectF(covered).center());
    if (screen_at(screens, QPointF(x, y)) != covered_screen)
        return false;
    return screens.size() < 2 || screen_at(screens, QPointF(mx, my)) == covered_screen;
}

void Companion::say(const QString& html) {
    const std::int64_t t = clock_();
    if (t - last_say < TALK_MIN_GAP_MS)
        return;
    last_say = t;
    say_text = bubble_html(html);
    say_until = t + BUBBLE_SHOW_MS;
}

void Companion::say_manual_next() {
    // A companion made only to draw the orb (the tray's icon) has no lines: nothing to say.
    if (manual_lines_->isEmpty())
        return;
    if (manual_index >= manual_lines_->size())
        manual_index = 0;
    const QString txt = manual_lines_->at(manual_index);
    manual_index += 1;
    // Cleared so that a line from the book is never dropped by the gap rule.
    last_say = 0;
    say(txt);
}

void Companion::read_mouse(const QPoint& p) {
    const int dx = p.x() - mx;
    const int dy = p.y() - my;
    const double speed = std::hypot(double(dx), double(dy));
    mx = p.x();
    my = p.y();
    if (speed > 0)
        last_move = clock_();
    const std::int64_t t = clock_();
    if (speed >= SPLIT_SPEED_L3) {
        clone_mode = 3;
        sep_target = SPLIT_DIST_L3;
        split_until = t + SPLIT_HOLD_MS;
    } else if (speed >= SPLIT_SPEED_L2) {
        clone_mode = 2;
        sep_target = SPLIT_DIST;
        split_until = t + SPLIT_HOLD_MS;
    } else if (t >= split_until) {
        clone_mode = 1;
        sep_target = 0.0;
    }
}

void Companion::place_cursor(const QPoint& p) {
    mx = p.x();
    my = p.y();
    last_move = clock_();
}

std::int64_t Companion::tick() {
    const std::int64_t t = clock_();
    const std::int64_t idle = t - last_move;
    double tx = 0.0;
    double ty = 0.0;
    if (idle >= PATROL_IDLE_MS) {
        if (!patrolling_) {
            // A new patrol tours the screen the orb is on now; on one screen, the same route.
            patrolling_ = true;
            patrol = _patrol_points();
        }
        pt += PATROL_SPEED;
        const int n = static_cast<int>(patrol.size());
        if (pt >= 1) {
            pt = 0;
            pi = (pi + 1) % n;
        }
        const QPoint p0 = patrol[pi];
        const QPoint p1 = patrol[(pi + 1) % n];
        tx = lerp(p0.x(), p1.x(), pt);
        ty = lerp(p0.y(), p1.y(), pt);
        if (t > gear_flash_until) {
            const double r = random_();
            if (r < GEAR_FLASH_PROB)
                gear_flash_until = t + GEAR_FLASH_MS;
        }
    } else {
        patrolling_ = false;
        const QPoint f = follow_point();
        tx = f.x();
        ty = f.y();
    }
    x = lerp(x, tx, FOLLOW_T);
    y = lerp(y, ty, FOLLOW_T);
    sep = lerp(sep, sep_target, MERGE_T);
    phase += 0.12;                                // rad per frame
    radius = radius_base + std::sin(phase) * 1.6; // px of pulse
    if (t < gear_flash_until)
        gear_angle += 0.25; // rad per frame
    const double ox = sep * 0.7;
    const double oy = -sep * 0.7;
    if (clone_mode == 1)
        _draw_offsets = {QPointF(0, 0)};
    else if (clone_mode == 2)
        _draw_offsets = {QPointF(0, 0), QPointF(ox, oy)};
    else
        _draw_offsets = {QPointF(0, 0), QPointF(ox, oy), QPointF(-ox, -oy)};
    narration_step(t);
    return t;
}

void Companion::narration_step(std::int64_t t) {
    if (t - last_manual_say > MANUAL_GAP_MS) {
        last_manual_say = t;
        say_manual_next();
    }
}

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

void Companion::_draw_orb(QPainter& p, double x, double y, const QColor& ring, const QColor& glow,
                          const QColor& dot) const {
    draw_orb(p, x, y, radius, radius_base, ring, glow, dot);
}

QRectF Companion::_draw_bubble(QPainter& p, double x, double y, int W, int H,
                               const QRectF* beneath) {
    return draw_companion_bubble(p, *this, x, y, W, H, beneath);
}

} // namespace tevaro
