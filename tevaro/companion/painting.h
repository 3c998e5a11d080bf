// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing of orbs, gear ring and bubble onto any painter, and the bounds each one touches.
#pragma once

#include "companion.h"

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <string_view>

class QPainter;

namespace tevaro {

inline constexpr double kPi = 3.14159265358979323846;

OrbColors orb_colors();

// Twelve ticks from 16 to 20 px around (bx, by), turned by gear_angle radians.
void draw_gear(QPainter& p, double bx, double by, double gear_angle, const QColor& ring);

// Square that one orb's glow, ring and dot stay inside, with room for antialiasing.
QRectF orb_bounds(double x, double y, double radius, double radius_base);
QRectF gear_bounds(double bx, double by);

// Keeps a bound of where each element may still show on screen, so a frame can ask to
// repaint only what changed and a paint that drew less than expected is cleaned up later.
class RepaintTracker {
public:
    // The region a frame must repaint to go from what is on screen to next.
    QRegion frame_region(const Scene& next) const;
    // Records a paint of region that drew the picture drawn.
    void painted(const QRegion& region, const Scene& drawn);
    const Scene& on_screen() const { return on_screen_; }

private:
    Scene on_screen_;
    bool bubble_known_ = true; // false when a paint left part of an old bubble on screen
};

} // namespace tevaro
