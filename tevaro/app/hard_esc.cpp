// SPDX-License-Identifier: GPL-3.0-or-later
// Global Escape watcher.
#include "hard_esc.h"

#include <QCoreApplication>
#include <QTimer>

namespace tevaro {

HardEsc::HardEsc(QCoreApplication* application,
                 std::unique_ptr<platform::os::KeyStateSource> source)
    : QObject(nullptr), app(application), timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, &HardEsc::poll);
    timer->start(40); // ms; no timeout comes before the event loop runs
    _user32 = std::move(source);
}

void HardEsc::poll() {
    if (!_user32)
        return;
    if (latch_.poll(_user32->async_key_state(platform::os::VK_ESCAPE_CODE))) {
        emit quit_requested();
        app->quit();
    }
}

} // namespace tevaro
