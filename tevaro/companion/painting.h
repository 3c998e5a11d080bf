// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing of orbs, gear ring and bubble onto any painter, and the bounds each one touches: the
// window's paint handler runs paint_companion, and so does any picture of the companion.
#pragma once

#include "companion.h"
#include "scene.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tevaro {

inline constexpr double kPi = 3.14159265358979323846;

struct OrbColors {
    QColor ring;
    QColor glow;
    QColor dot;
};
// The three colours of every paint: the ring and gear blue, the glow's centre, the dot.
OrbColors orb_colors();

// px: the glow's radius for the orb's pulse radius.
double glow_radius(double radius, double radius_base);
// The orb's parts around c: the glow of radius glow_r, then the ring of radius ring_r with the
// dot. Drawn one after the other they are draw_orb; OrbSprites keeps copies of each.
void draw_glow(QPainter& p, const QPointF& c, double glow_r, const QColor& glow);
void draw_ring_and_dot(QPainter& p, const QPointF& c, double ring_r, const QColor& ring,
                       const QColor& dot);
// One orb centred at (x, y) whose pulse stands at radius around its rest radius_base: the
// glow, the ring (never below 9 px) and the dot. Leaves the dot's brush and no pen set.
void draw_orb(QPainter& p, double x, double y, double radius, double radius_base,
              const QColor& ring, const QColor& glow, const QColor& dot);

// Twelve ticks from 16 to 20 px around (bx, by), turned by gear_angle radians.
void draw_gear(QPainter& p, double bx, double by, double gear_angle, const QColor& ring);

// Square that one orb's glow, ring and dot stay inside, with room for antialiasing.
QRectF orb_bounds(double x, double y, double radius, double radius_base);
QRectF gear_bounds(double bx, double by);

// The companion's bubble with its say_text beside the main orb at window position (x, y) of a
// W x H window, from its kept layout: copied from the layout's picture where that gives the
// drawing's pixels, from its picture at the nearest eighth of a device px where the pixels
// started transparent and nothing but `beneath` (when given) was drawn, else drawn. Returns
// the area it touched; empty, drawing nothing, while a long passage is still being laid out
// off the frame loop.
QRectF draw_companion_bubble(QPainter& p, Companion& c, double x, double y, int W, int H,
                             const QRectF* beneath = nullptr);

// The whole picture of c in window coordinates of a W x H window, onto an antialiased painter:
// the orbs, then the gear ring, then the bubble. The paint's pixels start transparent, as a
// translucent window's do. Reads the clock twice, for the gear ring and then for the bubble;
// returns what it drew.
Scene paint_companion(QPainter& p, Companion& c, int W, int H);

} // namespace tevaro
