// SPDX-License-Identifier: GPL-3.0-or-later
// sway's full-screen state over its IPC socket.
#include "sway_full_screen.h"

#include "../platform_log.h"
#include "sway_ipc.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tevaro::platform::wlroots {

// Keeps one stream connection to sway and turns its events into reports of the area in full
// screen. The constructor connects, subscribes and asks for the tree; from then on the notifier
// calls readable(), which cuts the bytes gathered in buffer_ into messages, answers an event that
// matters with ask_tree() and hands the area found in a tree to report_. A failed read or write,
// or broken framing, ends in close_socket(), and nothing reconnects.
SwayFullScreen::SwayFullScreen(const QString& socket_path, std::function<void(const QRect&)> report)
    : report_(std::move(report)) {
    const QByteArray path = socket_path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a closing zero, which address{} has already put there: with
    // Linux's 108 bytes, 107 is the longest that passes.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        qCInfo(platform_log) << "no sway IPC: socket path" << socket_path;
        return;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qCWarning(platform_log) << "no full-screen watch: sway's IPC socket" << socket_path
                                << "refused:" << std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readable(); });
    // Output events: sway 1.7 refuses the whole subscription when they are asked for.
    send(SWAY_SUBSCRIBE, QByteArrayLiteral("[\"window\",\"workspace\"]"));
    ask_tree(); // the state at start, before any event
    qCInfo(platform_log) << "full screen from sway's IPC at" << socket_path;
}

SwayFullScreen::~SwayFullScreen() {
    // The notifier goes first, so that it never watches a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void SwayFullScreen::send(std::uint32_t type, const QByteArray& payload) {
    const QByteArray message = sway_message(type, payload);
    // Bytes written so far, as one call may take only part: if 20 of the subscription's 36 bytes
    // go, the next call starts at 20 with 16 left.
    qint64 done = 0;
    while (fd_ >= 0 && done < message.size()) {
        // MSG_NOSIGNAL: a sway that went must not end the program with SIGPIPE.
        const ssize_t n = ::send(fd_, message.constData() + done,
                                 static_cast<std::size_t>(message.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close_socket("could not write");
            return;
        }
        done += n;
    }
}

void SwayFullScreen::ask_tree() {
    // One question at a time: three events during a pending one set the same flag and cost a
    // single further question.
    if (tree_asked_) {
        ask_again_ = true;
        return;
    }
    tree_asked_ = true;
    send(SWAY_GET_TREE);
}

void SwayFullScreen::readable() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        close_socket("closed");
        return;
    }
    // A read may end inside a message or hold several, so the rest waits in buffer_ for the next
    // call.
    buffer_.append(chunk, static_cast<int>(n));
    SwayMessage message;
    for (;;) {
        const SwayTake took = take_sway_message(buffer_, message);
        if (took == SwayTake::Incomplete)
            return;
        if (took == SwayTake::Garbage) {
            close_socket("sent something other than i3-ipc messages");
            return;
        }
        if (message.type == SWAY_GET_TREE) {
            tree_asked_ = false;
            if (ask_again_) {
                // Events came after this question: only a newer answer is sure to be current.
                ask_again_ = false;
                ask_tree();
                // If that question closed the socket, buffer_ is now empty and the next take
                // returns Incomplete.
                continue;
            }
            const std::optional<QRect> covered = sway_focused_full_screen(message.payload);
            // A payload that is no tree gives nullopt and leaves the last report standing; an
            // empty area is reported.
            if (covered && report_)
                report_(*covered);
        } else if (message.type == SWAY_SUBSCRIBE) {
            if (!message.payload.contains("true"))
                qCWarning(platform_log) << "sway refused the subscription:" << message.payload;
        } else if (sway_event_matters(message)) {
            ask_tree();
        }
        if (fd_ < 0)
            return;
    }
}

void SwayFullScreen::close_socket(const char* why) {
    qCInfo(platform_log) << "sway's IPC socket" << why << "; full screen no longer watched";
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    // Ends the loops in send() and readable(), which test fd_ after a failed write.
    fd_ = -1;
    buffer_.clear();
    if (report_)
        report_(QRect());
}

} // namespace tevaro::platform::wlroots
