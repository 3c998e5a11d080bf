// Self-pipe for the quit signals.
#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tevaro::platform {

#ifndef _WIN32
namespace {

int g_fds[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

extern "C" void on_quit_signal(int signal_number) {
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Only async-signal-safe calls here; a full socket just drops the extra request.
    const ssize_t written = ::write(g_fds[0], &byte, 1);
    (void)written;
}

} // namespace

QuitSignals::QuitSignals(QCoreApplication* app) : QObject(nullptr), app_(app) {
    if (g_fds[0] < 0) {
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
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { on_readable(); });
}

// The handlers and the socket stay: this goes as the program ends, and a default action
// restored here would let a repeated SIGTERM kill the process in its last steps (after the
// first has asked it to quit). What comes now lands in the socket, unread.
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
#else
QuitSignals::QuitSignals(QCoreApplication* app) : QObject(nullptr), app_(app) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::on_readable() {}
#endif

} // namespace tevaro::platform
