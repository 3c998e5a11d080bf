// SPDX-License-Identifier: GPL-3.0-or-later
// Overlay windows painting through the toolkit or into their own surface.
#include "overlay_window.h"

#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tevaro {

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::set_own_surface(std::unique_ptr<OwnSurface> surface) {
    own_ = std::move(surface);
    // With no paint engine of the widget's own, the toolkit paints nothing itself: it only
    // delivers the paint events, with their regions.
    setAttribute(Qt::WA_PaintOnScreen, own_ != nullptr);
    update();
}

QPaintEngine* OverlayWindow::paintEngine() const {
    return own_ ? nullptr : QWidget::paintEngine();
}

void OverlayWindow::place(const QRect& geometry) {
    setGeometry(geometry);
    // Qt 6.8 moves the window to its new screen first and there takes back the native geometry
    // it last asked for, dropping this one; asked again on that screen, it holds.
    if (this->geometry() != geometry)
        setGeometry(geometry);
}

void OverlayWindow::hideEvent(QHideEvent* event) {
    if (own_)
        own_->hidden();
    QWidget::hideEvent(event);
}

void OverlayWindow::paint_with(const QPaintEvent& event,
                               const std::function<void(QPainter&)>& draw) {
    if (own_) {
        own_->paint(event.region(), size(), devicePixelRatioF(), draw);
        return;
    }
    QPainter p(this);
    draw(p);
}

} // namespace tevaro
