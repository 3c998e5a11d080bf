// SPDX-License-Identifier: GPL-3.0-or-later
// Global Escape watcher: ends the program when Escape goes down, wherever the focus is.
#pragma once

#include "../platform/os/key_state.h"

#include <QObject>

#include <memory>

class QCoreApplication;
class QEvent;
class QTimer;

namespace tevaro {

// ms until the instant nearest `want` ms from now that lies 8k ms after a frame's due time,
// `to_frame` ms from now (negative: no frames, `want` itself), the nearest within 0 to 40 ms
// where that is not: 16 and 40 ms meet every 8, so every other poll on that grid is a frame's.
int poll_delay_on_frame_grid(int to_frame, int want);

class HardEsc : public QObject {
    Q_OBJECT
public:
    // Starts polling every 40 ms; source (the desktop backend's) null leaves the watcher inert.
    HardEsc(QCoreApplication* app, std::unique_ptr<platform::os::KeyStateSource> source);

    bool present() const { return _user32 != nullptr; }

    // Moves the polls, from the next timeout of `frames` (a 16 ms timer) on, into that timer's
    // phase: every other poll then falls on a frame's wake-up instead of one of its own. The
    // poll that follows comes at most 4 ms off its 40 ms, later ones at most 1 ms early (a
    // frame's wake-up that comes just before the poll is due takes it); call it again whenever
    // `frames` was started anew.
    void step_with(QTimer* frames);

    // What is asked at each timeout: the key state's question goes out, and its answer is read
    // once the rest of this turn of the event loop (a frame's paint) is done.
    void ask();

signals:
    // Emitted just before the quit request, so tests can count requests.
    void quit_requested();

public slots:
    // One whole poll: the key state, read now.
    void poll();

protected:
    bool event(QEvent* event) override;

private:
    void timed_out();
    void frame_woke();
    // poll_delay_on_frame_grid from the frame timer's next timeout.
    int on_frame_grid(int want) const;

    QCoreApplication* app;
    QTimer* timer;
    platform::os::EscapeLatch latch_;
    // Named after the library it stands for on Windows; any key state source here.
    std::unique_ptr<platform::os::KeyStateSource> _user32;
    QTimer* frames_ = nullptr; // the frame timer the polls step with, while set
    bool align_ = false;       // its next timeout moves the polls into its phase
    bool realigned_ = false;   // the timer runs one shortened or lengthened interval
    bool asked_ = false;       // a question is out and its answer not yet read
};

} // namespace tevaro
