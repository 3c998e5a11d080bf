// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's state and the operations that run on it, free of any widget.
#pragma once

#include "../narration/bubble_layout.h"
#include "../narration/bubble_phases.h"
#include "../narration/lines.h"
#include "../settings.h"
#include "orb_sprites.h"
#include "scene.h"
#include "screens.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <string_view>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace tevaro {

// The wall clock, read anew at every call; tests pass a scripted one.
using Clock = std::function<std::int64_t()>;
// Uniform in [0, 1), without a fixed seed in the program.
using Random = std::function<double()>;

Random default_random();

// With several screens the orb and its bubble keep to the screens (with one, everything is as
// it always was: the rules below change nothing there):
// - the screen the orb is on is the one holding its centre, else the nearest (screen_at);
// - a patrol tours the screen the orb is on when it starts, and when the screens change
//   during it, the screen the orb is on then: the nearest one if its own has gone;
// - the point beside the cursor, where it lies on no screen, is held inside the cursor's
//   screen 40 px in from its edges, where the patrol's corners lie;
// - the bubble is placed and held inside the available area of the orb's screen.
class Companion {
public:
    // One screen, wholly free, covering screen.
    explicit Companion(const QRect& screen, Clock clock = now_ms, Random random = default_random(),
                       const QStringList* manual_lines = &CORVANE_MANUAL_LINES);
    // The desktop of these screens; the overlay covers their bounding rectangle.
    explicit Companion(Screens screens, Clock clock = now_ms, Random random = default_random(),
                       const QStringList* manual_lines = &CORVANE_MANUAL_LINES);
    virtual ~Companion() = default;

    // The five waypoints of the patrol inside r: four corners inset by 40 px, then the centre.
    static std::vector<QPoint> patrol_points(const QRect& r);
    // The route on the screen the orb is on.
    std::vector<QPoint> _patrol_points() const { return patrol_points(orb_screen()); }

    // The screens changed (added, removed, moved, resized or rescaled): v becomes their
    // bounding rectangle, and a patrol under way goes on at once on the orb's screen.
    void set_screens(Screens screens);
    // The geometry of the screen the orb is on; v when there is no screen.
    QRect orb_screen() const;
    // The point the orb follows: beside the cursor, kept on a screen (see above).
    QPoint follow_point() const;
    // Where the bubble is held, in window coordinates of a W x H window: the window itself on
    // one screen, else the available area of the orb's screen.
    QRect bubble_area(int W, int H) const;
    // Whether a focused full-screen window over `covered` (global px; empty for none) hides
    // the companion: it covers the screen the orb is on (where the bubble is held too), and
    // with several screens the cursor is on it as well. A cursor gone to another screen
    // brings the orb out to follow it there.
    bool hidden_by_full_screen(const QRect& covered) const;

    void say(const QString& html);
    void say_manual_next();
    // One cursor sample at global position p.
    void read_mouse(const QPoint& p);
    // Sampling starts again with the cursor at p after a time without samples: where it went
    // meanwhile is no speed, so no split, but it counts as a movement.
    void place_cursor(const QPoint& p);
    // One frame without its repaint request; returns the frame time it used.
    std::int64_t tick();
    // The narration step of a frame at time t.
    void narration_step(std::int64_t t);

    // One orb centred at window position (x, y), sized by the pulse (draw_orb, painting.h).
    void _draw_orb(QPainter& p, double x, double y, const QColor& ring, const QColor& glow,
                   const QColor& dot) const;
    // The bubble beside the main orb at window position (x, y) of a W x H window
    // (draw_companion_bubble, painting.h). Returns the area the bubble touched; empty while a
    // long passage is still being laid out off the frame loop, when nothing is drawn.
    // beneath: what the paint drew before, over pixels that started transparent; null when
    // not known.
    QRectF _draw_bubble(QPainter& p, double x, double y, int W, int H,
                        const QRectF* beneath = nullptr);
    // The picture a paint would draw at the given clock readings, without drawing it.
    Scene scene_at(std::int64_t t_gear, std::int64_t t_bubble, int W, int H);

    std::int64_t read_clock() const { return clock_(); }
    // The bubble's box for the orb at (bx, by) in window coordinates: placed as always, and
    // moved to the nearest whole pixel when it is drawn from its kept picture.
    QRectF bubble_box_at(double bx, double by, int W, int H) const;

    // Placement of the bubble; every value but "FIXED" follows the orb.
    std::string_view bubble_mode = BUBBLE_MODE;
    // Device pixels per pixel of the last paint, for the picture of the bubble.
    qreal device_ratio = 1.0;
    // Reuses the bubble's layout while its text is unchanged; never holds up a frame.
    BubbleLayout bubble_layout;
    // What the bubble is drawn onto in a paint of several rectangles, kept between paints.
    QImage bubble_layer;
    // The gliding bubble drawn once per eighth of a device px, and copied.
    BubblePhases bubble_phases;
    // The orb's glow, ring and dot, drawn once per scale, size and phase and copied.
    OrbSprites orb_sprites;

    // The desktop's screens, an input like the clock: set_screens changes them.
    Screens screens;

    // The state, in the order the constructor sets it.
    QRect v;
    int mx = 0;
    int my = 0;
    std::int64_t last_move = 0;
    double x = 0.0;
    double y = 0.0;
    double sep = 0.0;
    double sep_target = 0.0;
    std::int64_t split_until = 0;
    int clone_mode = 1;
    std::vector<QPointF> _draw_offsets;
    std::vector<QPoint> patrol;
    int pi = 0;
    double pt = 0.0;
    double phase = 0.0;
    double radius_base = 9.0;
    double radius = 9.0;
    std::int64_t gear_flash_until = 0;
    double gear_angle = 0.0;
    QString say_text;
    std::int64_t say_until = 0;
    std::int64_t last_say = 0;
    int manual_index = 0;
    std::int64_t last_manual_say = 0;

private:
    bool patrolling_ = false; // the last frame patrolled
    Clock clock_;
    Random random_;
    const QStringList* manual_lines_;
};

} // namespace tevaro
