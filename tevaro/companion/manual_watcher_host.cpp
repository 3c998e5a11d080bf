// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay window as the desktop's backend sees it.
#include "manual_watcher.h"

#include "screen_overlay_window.h"

#include <QEvent>
#include <QWindow>

namespace tevaro {

namespace {

// Hands the program's own show and hide requests of the window it watches to an observer; the
// desktop's (spontaneous ones) are not the program's to follow.
class ShownFilter : public QObject {
public:
    ShownFilter(QObject* watched, std::function<void(bool)> observer)
        : QObject(watched), observer_(std::move(observer)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && !event->spontaneous() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            observer_(event->type() == QEvent::Show);
        return false;
    }

private:
    std::function<void(bool)> observer_;
};

} // namespace

QWindow* ManualWatcher::native_window() {
    winId();
    return windowHandle();
}

void ManualWatcher::set_shown_observer(std::function<void(bool)> observer) {
    delete shown_filter_;
    shown_filter_ = observer ? new ShownFilter(this, std::move(observer)) : nullptr;
}

std::unique_ptr<platform::ScreenOverlay> ManualWatcher::make_screen_overlay(QScreen* screen) {
    return std::make_unique<ScreenOverlayWindow>(*this, screen);
}

} // namespace tevaro
