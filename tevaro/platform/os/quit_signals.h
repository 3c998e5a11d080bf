// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP end the program as a quit request does, from the event loop.
#pragma once

#include <QObject>

class QCoreApplication;
class QSocketNotifier;

namespace tevaro::platform::os {

// Installs the handlers and their socket pair, once; called first thing at start-up, so that a
// quit signal during the start (the book, the fonts, the window) is kept for the event loop
// instead of killing the process. QuitSignals calls it too.
void install_quit_handlers();

// The handler only writes a byte to a socket pair; the event loop reads it and asks the
// application to quit, so the usual shutdown (script unloaded, exit status 0) runs. A second
// quit signal, of any of the three, ends the process at once with that signal's default
// action: the way out when the loop cannot answer, or its end takes too long. Once installed,
// the handlers stay for the life of the process. Elsewhere than on Unix this does nothing.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QCoreApplication* app);
    ~QuitSignals() override;

    bool armed() const { return notifier_ != nullptr; }

signals:
    void quit_requested(int signal_number);

private:
    void on_readable();

    QCoreApplication* app_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tevaro::platform::os
