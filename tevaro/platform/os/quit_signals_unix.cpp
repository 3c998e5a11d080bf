// SPDX-License-Identifier: GPL-3.0-or-later
// Self-pipe for the quit signals, on Unix.
#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tevaro::platform::os {

namespace {

int g_fds[2] = {-1, -1};                // [0] written by the handler, [1] read by the event loop
volatile std::sig_atomic_t g_asked = 0; // a quit signal came before

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_quit_signal(int signal_number) {
    // Only async-signal-safe calls here, and errno as the interrupted code left it.
    const int saved_errno = errno;
    if (g_asked) {
        // The first one was not enough (the loop is stuck, or its end is slow): this one ends
        // the process at once, as if no handler had been there. Raised again on return.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(signal_number, &dfl, nullptr);
        ::raise(signal_number);
    } else {
        g_asked = 1;
        const unsigned char byte = static_cast<unsigned char>(signal_number);
        const ssize_t written = ::write(g_fds[0], &byte, 1);
        (void)written;
    }
    errno = saved_errno;
}

} // namespace

void install_quit_handlers() {
    if (g_fds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    for (int fd : g_fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa = {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal_number : QUIT_SIGNALS)
        ::sigaction(signal_number, &sa, nullptr);
}

QuitSignals::QuitSignals(QCoreApplication* app) : QObject(nullptr), app_(app) {
    install_quit_handlers();
    if (g_fds[1] < 0)
        return;
    // A byte already waiting (a signal during the start) makes the notifier fire as soon as
    // the loop runs.
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { on_readable(); });
}

// The handlers and the socket stay for the process's last steps: a second signal then ends it
// at once, as it does at any time after the first.
QuitSignals::~QuitSignals() = default;

void QuitSignals::on_readable() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_fds[1], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    emit quit_requested(last);
    app_->quit();
}
} // namespace tevaro::platform::os
