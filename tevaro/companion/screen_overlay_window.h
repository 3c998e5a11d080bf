// SPDX-License-Identifier: GPL-3.0-or-later
// One screen's overlay window beside the companion's: the widget behind platform::ScreenOverlay.
#pragma once

#include "../platform/overlay_host.h"
#include "overlay_window.h"
#include "repaint_tracker.h"

#include <memory>

class QScreen;

namespace tevaro {

class ManualWatcher;

// Draws the part of the companion's picture that lies on its screen.
class ScreenOverlayWindow : public OverlayWindow, public platform::ScreenOverlay {
public:
    ScreenOverlayWindow(ManualWatcher& companion, QScreen* screen);
    ~ScreenOverlayWindow() override;

    QScreen* screen_of() const override { return screen_; }
    QPoint origin() const override;
    QWindow* native_window() override;
    void set_own_surface(std::unique_ptr<OwnSurface> surface) override {
        OverlayWindow::set_own_surface(std::move(surface));
    }
    void set_native(std::unique_ptr<FrameHook> native) override { native_ = std::move(native); }
    void place(const QRect& geometry) override { OverlayWindow::place(geometry); }
    void set_shown(bool shown) override;
    void update_all() override { update(); }
    void frame(const Scene& next) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ManualWatcher& companion_;
    QScreen* screen_;
    RepaintTracker tracker_;
    std::unique_ptr<FrameHook> native_;
};

} // namespace tevaro
