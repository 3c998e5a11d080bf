// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of the orb's parts (painting.h) drawn once, for the painting functions to blend.
#pragma once

#include <QHash>
#include <QImage>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

namespace tevaro {

struct OrbColors; // painting.h

// The orb drawn once and copied: its glow, and its ring with the dot, each kept as premultiplied
// images made on first use, per device scale, size and sub-pixel phase. A copy stands where the
// drawing would within half a phase step:
// - ring and dot: eighths of a px (steps of ceil(8 / scale) per device px), the ring's radius
//   in eighths of a px, so its edges lie within 1/16 px of the drawn ones;
// - glow: halves of a px, its radius in whole px. It has no edge, fading to nothing at its
//   rim, so a shift changes a pixel only by its slope, at most 90 / 15.6 alpha levels per px:
//   about 2 levels here. Quarters would cost 1.4 MB more for a level less.
// At most 14 ring sizes x 64 phases and 13 glow sizes x 4 phases are ever in use (the pulse
// keeps the radius within 9 +- 1.6 px): about 2.2 MB and 0.5 MB at any scale, since the phases
// per device px fall as the scale rises.
class OrbSprites {
public:
    // Draws orbs at `centres` (the painter's coordinates) as draw_orb would, one after the
    // other. False, drawing nothing, where a copy cannot stand in: the painter is not an
    // antialiased plain scale and shift drawing over at full opacity, or the sizes lie outside
    // what the pulse gives.
    bool draw(QPainter& p, const std::vector<QPointF>& centres, double radius, double radius_base,
              const OrbColors& colors);
    // Bytes of pixels kept now.
    std::size_t bytes() const;

    // Phases per device px for a device scale: ring and dot, then glow.
    static int core_phases(double scale);
    static int glow_phases(double scale);

private:
    struct Set {
        double scale = 0.0;
        QRgb ring = 0, glow = 0, dot = 0;
        QHash<quint64, QImage> images;
        std::size_t bytes = 0;
        std::uint64_t used = 0; // when it was last drawn from, to keep the sets in use
    };
    Set& set_for(double scale, const OrbColors& colors);
    std::vector<Set> sets_;
    std::uint64_t draws_ = 0;
};

} // namespace tevaro
