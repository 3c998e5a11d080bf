// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend, over the Qt-free layer of win_layer.
#include "win_backend.h"

#include "win_layer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tevaro::platform::win {

namespace {

// ms between two questions to the shell: it sends no event when full-screen work starts or
// ends, and a second's delay in hiding costs nothing next to a wake-up per frame.
constexpr int FULL_SCREEN_LOOK_MS = 1000;

class User32KeySource : public platform::os::KeyStateSource {
public:
    explicit User32KeySource(AsyncKeyStateFn fn) : fn_(fn) {}
    std::uint16_t async_key_state(int virtual_key) override {
        return static_cast<std::uint16_t>(fn_(virtual_key));
    }

private:
    AsyncKeyStateFn fn_;
};

// A monitor's area in global px. The toolkit keeps each screen's top left where the system
// has it and scales its size by the screen's own ratio; a monitor no screen starts at is
// scaled whole by the window's ratio.
QRect global_area(const ScreenRect& area, double window_ratio) {
    const QPoint top_left(int(area.left), int(area.top));
    const int width = int(area.right - area.left);
    const int height = int(area.bottom - area.top);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().topLeft() == top_left) {
            const double ratio = std::max(screen->devicePixelRatio(), 0.01);
            return QRect(top_left,
                         QSize(int(std::lround(width / ratio)), int(std::lround(height / ratio))));
        }
    }
    const double ratio = std::max(window_ratio, 0.01);
    return QRect(int(std::lround(area.left / ratio)), int(std::lround(area.top / ratio)),
                 int(std::lround(width / ratio)), int(std::lround(height / ratio)));
}

} // namespace

WinBackend::WinBackend() = default;
WinBackend::~WinBackend() = default;

void WinBackend::before_application(const SessionFacts&) {
    silence_standard_output();
}

bool WinBackend::claim_single_instance() {
    return win::claim_single_instance(INSTANCE_MUTEX_NAME);
}

void WinBackend::prepare_overlay(OverlayHost& window) {
    window_ = &window;
    // A window covering a whole screen otherwise counts as a full-screen application.
    mark_not_fullscreen(reinterpret_cast<void*>(window.native_window()->winId()));
    full_screen_timer_ = std::make_unique<QTimer>();
    QObject::connect(full_screen_timer_.get(), &QTimer::timeout, [this] { look_at_full_screen(); });
    full_screen_timer_->start(FULL_SCREEN_LOOK_MS);
    // The first look from the event loop, as the interface promises: the window is shown then.
    QTimer::singleShot(0, full_screen_timer_.get(), [this] { look_at_full_screen(); });
}

void WinBackend::look_at_full_screen() {
    if (window_ == nullptr)
        return;
    static const FullScreenCalls calls = system_full_screen_calls();
    QWindow* handle = window_->native_window();
    const ScreenRect area = full_screen_area(calls, reinterpret_cast<void*>(handle->winId()));
    own_full_screen(area.empty() ? QRect() : global_area(area, handle->devicePixelRatio()));
}

std::unique_ptr<platform::os::KeyStateSource> WinBackend::escape_source() {
    void* user32 = load_user32();
    if (user32 == nullptr)
        return nullptr;
    AsyncKeyStateFn fn = resolve_async_key_state(user32);
    if (fn == nullptr)
        return nullptr;
    return std::make_unique<User32KeySource>(fn);
}

void WinBackend::end() {
    full_screen_timer_.reset();
    window_ = nullptr;
}

} // namespace tevaro::platform::win
