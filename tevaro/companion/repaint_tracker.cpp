// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame repaints: the old and new bounds of what changed, and what a paint left behind.
#include "repaint_tracker.h"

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
