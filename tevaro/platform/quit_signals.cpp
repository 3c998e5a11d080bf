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
struct sigaction g_previous_term;
struct sigaction g_previous_int;

extern "C" void on_quit_signal(int signal_number) {
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Only async-signal-safe calls here; a full socket just drops the extra request.
    const ssize_t written = ::write(g_fds[0], &byte, 1);
    (void)written;
}

} // namespace

QuitSignals::QuitSignals(QCoreApplication* app) : QObject(nullptr), app_(app) {
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    for (int fd : g_fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { on_readable(); });
    struct sigaction sa = {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &g_previous_term);
    ::sigaction(SIGINT, &sa, &g_previous_int);
}

QuitSignals::~QuitSignals() {
    if (!notifier_)
        return;
    ::sigaction(SIGTERM, &g_previous_term, nullptr);
    ::sigaction(SIGINT, &g_previous_int, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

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
