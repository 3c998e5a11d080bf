// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's work on every frame, free of any widget: the window calls it, a backend does it.
#pragma once

namespace tevaro {

struct Scene;

// Work of the desktop beneath on every frame, with the picture the frame asks for.
class FrameHook {
public:
    virtual ~FrameHook() = default;
    virtual void frame(const Scene& next) = 0;
};

} // namespace tevaro
