// SPDX-License-Identifier: GPL-3.0-or-later
// The focused window's full-screen state under sway, from its IPC socket (SWAYSOCK): window
// and workspace events, each answered by one look at sway's tree, so changes are
// reported as they happen and nothing is polled.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tevaro::platform::wlroots {

class SwayFullScreen : public QObject {
public:
    // report gets the area the focused window covers in full screen, empty while none does,
    // each time sway's tree was read (the backend passes on changes only). Nothing is reported
    // before the event loop runs, nor after sway's socket closed, which reports empty once.
    SwayFullScreen(const QString& socket_path, std::function<void(const QRect&)> report);
    ~SwayFullScreen() override;

    bool connected() const { return fd_ >= 0; }

private:
    void readable();
    void ask_tree();
    void send(std::uint32_t type, const QByteArray& payload = QByteArray());
    void close_socket(const char* why);

    std::function<void(const QRect&)> report_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray buffer_;
    bool tree_asked_ = false; // a question for the tree is under way
    bool ask_again_ = false;  // an event came while it was: the answer may be stale
};

} // namespace tevaro::platform::wlroots
