// SPDX-License-Identifier: GPL-3.0-or-later
// A top-level overlay window, painted through the toolkit's backing store or into a surface of
// the program's own where the desktop's backend gives it one.
#pragma once

#include "own_surface.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHideEvent;
class QPaintEngine;
class QPaintEvent;
class QPainter;

namespace tevaro {

class OverlayWindow : public QWidget {
public:
    using QWidget::QWidget;
    ~OverlayWindow() override;

    // Set before the window is first shown: from then on every paint goes to `surface` and the
    // toolkit keeps no picture of the window. Null paints through the toolkit.
    void set_own_surface(std::unique_ptr<OwnSurface> surface);

    // None while the window has a surface of its own: the toolkit then hands its paint events
    // over without a backing store.
    QPaintEngine* paintEngine() const override;

    // Covers `geometry` (global px), also when that takes the window to another screen.
    void place(const QRect& geometry);

protected:
    void hideEvent(QHideEvent* event) override;
    // Runs `draw` for one paint event on the window's painter, whichever paints it.
    void paint_with(const QPaintEvent& event, const std::function<void(QPainter&)>& draw);

private:
    std::unique_ptr<OwnSurface> own_;
};

} // namespace tevaro
