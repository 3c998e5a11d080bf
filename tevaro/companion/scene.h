// SPDX-License-Identifier: GPL-3.0-or-later
// What one picture of the companion holds: the bounds a paint touched or a frame will touch.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

namespace tevaro {

// What one picture holds, in window coordinates; empty rectangles for what is not drawn.
struct Scene {
    QRectF orbs;
    QRectF gear;
    QRectF bubble;
    QRectF bubble_box;   // the rounded box itself, within bubble
    QRectF bubble_words; // where the bubble's text is drawn, unclipped, within bubble
    QString bubble_text; // the bubble's HTML while one shows
    // What a desktop needs to cut the window to the picture, in the same coordinates.
    QSize window;                     // px, the window the picture is for
    QPointF centre;                   // the main orb's centre, where the gear turns
    std::vector<QPointF> orb_centres; // one per orb drawn, in the order of _draw_offsets
    double orb_radius = 0.0;          // px, the ring's radius before its 9 px floor
    double gear_angle = 0.0;          // radians, clockwise on screen
};

} // namespace tevaro
