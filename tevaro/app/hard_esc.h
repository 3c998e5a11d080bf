// SPDX-License-Identifier: GPL-3.0-or-later
// Global Escape watcher: ends the program when Escape goes down, wherever the focus is.
#pragma once

#include "../platform/os/key_state.h"

#include <QObject>

#include <memory>

class QCoreApplication;
class QTimer;

namespace tevaro {

class HardEsc : public QObject {
    Q_OBJECT
public:
    // Starts polling every 40 ms; source (the desktop backend's) null leaves the watcher inert.
    HardEsc(QCoreApplication* app, std::unique_ptr<platform::os::KeyStateSource> source);

    bool present() const { return _user32 != nullptr; }

signals:
    // Emitted just before the quit request, so tests can count requests.
    void quit_requested();

public slots:
    void poll();

private:
    QCoreApplication* app;
    QTimer* timer;
    platform::os::EscapeLatch latch_;
    // Named after the library it stands for on Windows; any key state source here.
    std::unique_ptr<platform::os::KeyStateSource> _user32;
};

} // namespace tevaro
