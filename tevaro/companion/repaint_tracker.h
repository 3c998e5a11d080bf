// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the window a frame must repaint, from what the screen shows and the next picture.
#pragma once

#include "scene.h"

#include <QRegion>

namespace tevaro {

// Keeps a bound of where each element may still show on screen, so a frame can ask to
// repaint only what changed and a paint that drew less than expected is cleaned up later.
class RepaintTracker {
public:
    // The region a frame must repaint to go from what is on screen to next.
    QRegion frame_region(const Scene& next) const;
    // Records a paint of region that drew the picture drawn.
    void painted(const QRegion& region, const Scene& drawn);

private:
    Scene on_screen_;
    bool bubble_known_ = true; // false when a paint left part of an old bubble on screen
};

} // namespace tevaro
