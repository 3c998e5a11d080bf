// SPDX-License-Identifier: GPL-3.0-or-later
// X11 side of the overlay: the window's shape while nothing composites, Escape's key state.
#pragma once

#include "../../companion/companion.h"
#include "../os/key_state.h"
#include "x11_types.h"

#include <QPointer>
#include <QRegion>

#include <functional>
#include <memory>

class QTimer;
class QWindow;

namespace tevaro::platform::x11 {

class XConnection;
class ShapeExposes;

// px of the glow kept outside the ring while shaped: over an uncomposited desktop the glow
// shows dark, so little of it is kept.
inline constexpr double ORB_GLOW_RIM = 2.0;

// The pixels that scene covers, in window coordinates: a disc per orb, the gear's ticks and
// the bubble's rounded box.
QRegion overlay_shape(const Scene& scene);

// Follows the compositing manager and, while none runs, cuts the window to each frame's
// picture. first: the picture before the first frame; origin: where the window's top left
// lies in the picture, (0, 0) when it shows the whole of it.
class OverlayShaper {
public:
    OverlayShaper(QWindow* window, std::shared_ptr<XConnection> connection, const Scene& first,
                  std::function<QPoint()> origin = {});
    ~OverlayShaper();
    OverlayShaper(const OverlayShaper&) = delete;
    OverlayShaper& operator=(const OverlayShaper&) = delete;

    void frame(const Scene& next);

private:
    void shape(const Scene& scene);
    void follow();

    QPointer<QWindow> window_;
    std::shared_ptr<XConnection> connection_;
    std::function<QPoint()> origin_;
    int reader_ = -1;
    std::unique_ptr<QTimer> poll_; // only where the X server lacks XFixes
    XId cm_selection_ = 0;
    bool changed_ = false; // a selection event came since the last look
    bool known_ = false;
    bool composited_ = false;
    bool shaped_ = false;
    QRegion shape_;
    Scene last_;
    std::unique_ptr<ShapeExposes> exposes_; // the shape's own exposes, held for the next frame
};

// Escape's state and presses from the keyboard of the X display, on a connection of its own;
// null when it has no Escape key or that connection does not open.
std::unique_ptr<platform::os::KeyStateSource>
escape_key_source(std::shared_ptr<XConnection> connection);

} // namespace tevaro::platform::x11
