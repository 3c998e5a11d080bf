// SPDX-License-Identifier: GPL-3.0-or-later
// Global Escape watcher.
#include "hard_esc.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tevaro {

namespace {

constexpr int POLL_MS = 40;
constexpr int FRAME_STEP_MS = 8; // 40 and 16 ms meet every 8: every other poll on a frame

// The answer of a poll asked when the timer fired. Below the toolkit's repaint requests
// (Qt::LowEventPriority): in a frame's wake-up the answer is read after the paint, by when it
// has come, and neither the program nor the X server sleeps for it.
const QEvent::Type POLL_ANSWER = QEvent::Type(QEvent::registerEventType());
constexpr int POLL_ANSWER_PRIORITY = Qt::LowEventPriority - 1;

} // namespace

HardEsc::HardEsc(QCoreApplication* application,
                 std::unique_ptr<platform::os::KeyStateSource> source)
    : QObject(nullptr), app(application), timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, &HardEsc::timed_out);
    // A coarse timer would put each poll on an even millisecond of its own, never in a frame's.
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(POLL_MS); // no timeout comes before the event loop runs
    _user32 = std::move(source);
}

void HardEsc::step_with(QTimer* frames) {
    if (frames_)
        disconnect(frames_, &QTimer::timeout, this, &HardEsc::frame_woke);
    frames_ = frames;
    align_ = frames_ != nullptr;
    if (frames_)
        connect(frames_, &QTimer::timeout, this, &HardEsc::frame_woke);
}

int poll_delay_on_frame_grid(int to_frame, int want) {
    if (to_frame < 0)
        return want;
    int at = to_frame + int(std::lround(double(want - to_frame) / FRAME_STEP_MS)) * FRAME_STEP_MS;
    while (at > POLL_MS)
        at -= FRAME_STEP_MS;
    while (at < 0)
        at += FRAME_STEP_MS;
    return at;
}

int HardEsc::on_frame_grid(int want) const {
    // The frame's next due time, rounded up to the millisecond: a wake-up comes that late.
    return poll_delay_on_frame_grid(frames_ ? frames_->remainingTime() : -1, want);
}

void HardEsc::frame_woke() {
    const int left = timer->remainingTime();
    if (left < 0)
        return; // not polling
    if (align_) {
        align_ = false;
        const int next = on_frame_grid(left);
        timer->start(next);
        realigned_ = next != POLL_MS;
        return;
    }
    // The wake-up comes up to a millisecond after the frame's due time, the event loop's
    // timeouts being whole milliseconds, and a poll due a moment later would wake the program
    // again: taken now, the next one in the frames' phase.
    if (left <= 1) {
        const int next = on_frame_grid(POLL_MS);
        timer->start(next);
        realigned_ = next != POLL_MS;
        ask();
    }
}

void HardEsc::timed_out() {
    if (realigned_) {
        // From this timeout's moment, in the frames' phase, the usual interval again.
        realigned_ = false;
        timer->start(on_frame_grid(POLL_MS));
        realigned_ = timer->interval() != POLL_MS;
    }
    ask();
}

void HardEsc::ask() {
    if (!_user32)
        return;
    if (asked_)
        poll(); // the last one's answer was never read (no event loop ran it): it goes first
    _user32->ask_key_state(platform::os::VK_ESCAPE_CODE);
    asked_ = true;
    QCoreApplication::postEvent(this, new QEvent(POLL_ANSWER), POLL_ANSWER_PRIORITY);
}

bool HardEsc::event(QEvent* event) {
    if (event->type() == POLL_ANSWER) {
        if (asked_)
            poll();
        return true;
    }
    return QObject::event(event);
}

void HardEsc::poll() {
    asked_ = false;
    if (!_user32)
        return;
    if (latch_.poll(_user32->async_key_state(platform::os::VK_ESCAPE_CODE))) {
        emit quit_requested();
        app->quit();
    }
}

} // namespace tevaro
