// SPDX-License-Identifier: GPL-3.0-or-later
// The screens of the desktop as the companion sees them: where each one is, the part of it
// that panels leave free, and its scale. Given to the companion as the clock and the cursor are.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <vector>

namespace tevaro {

struct Screen {
    QRect geometry;            // global px, the whole screen
    QRect available;           // global px, the screen less its panels and taskbars
    double device_ratio = 1.0; // device pixels per px

    bool operator==(const Screen& o) const {
        return geometry == o.geometry && available == o.available && device_ratio == o.device_ratio;
    }
    bool operator!=(const Screen& o) const { return !(*this == o); }
};

// In the toolkit's order, the primary screen first; may be empty (no screen at all).
using Screens = std::vector<Screen>;

// One screen that is wholly free, at scale 1.
Screen whole_screen(const QRect& geometry);

// The smallest rectangle holding every screen: what the overlay window covers.
QRect bounding_rect(const Screens& screens);

// The screen a point is on: the first whose geometry holds it (left and top edges inclusive,
// right and bottom exclusive, so that a point on a seam belongs to one screen), else the
// nearest one, the first of equals; -1 without screens.
int screen_at(const Screens& screens, const QPointF& p);

// True when some screen holds the whole-pixel point p.
bool on_some_screen(const Screens& screens, const QPoint& p);

// A rectangle of the display's device pixels in global px, by the screen that holds its centre
// in device pixels, else the nearest: the toolkit keeps each screen's top left where the
// display has it and divides the rest by the screen's ratio. Unchanged without screens.
QRect from_device_pixels(const Screens& screens, const QRect& device);

// True when the screens differ in scale: one window drawn at one ratio cannot show them all
// sharp, and each would need an overlay of its own.
bool mixed_scale(const Screens& screens);

} // namespace tevaro
