// SPDX-License-Identifier: GPL-3.0-or-later
// The shared X connection and its event reading.
#include "x11_connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/qguiapplication_platform.h>
#else
#include <QX11Info>
#endif

#include <X11/Xlib.h>

namespace tevaro::platform::x11 {

Display* toolkit_display() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->display();
#else
    if (QX11Info::isPlatformX11())
        return QX11Info::display();
#endif
    return nullptr;
}

QByteArray toolkit_display_name() {
    // As the toolkit opened it: its --display or -display argument (the last one, in either
    // form), else DISPLAY, resolved to what Xlib connected to.
    Display* display = toolkit_display();
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

std::shared_ptr<XConnection> XConnection::open() {
    const QByteArray name = toolkit_display_name();
    if (name.isEmpty())
        return nullptr;
    Display* display = XOpenDisplay(name.constData());
    if (!display)
        return nullptr;
    return std::shared_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display)
    : display_(display), notifier_(std::make_unique<QSocketNotifier>(ConnectionNumber(display),
                                                                     QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
}

XConnection::~XConnection() {
    notifier_.reset();
    XCloseDisplay(display_);
}

int XConnection::add_reader(Reader reader) {
    readers_.emplace_back(next_id_, std::move(reader));
    return next_id_++;
}

void XConnection::remove_reader(int id) {
    for (auto it = readers_.begin(); it != readers_.end(); ++it) {
        if (it->first == id) {
            readers_.erase(it);
            return;
        }
    }
}

void XConnection::dispatch() {
    // A reader's own round trips may queue more events: read until none is left.
    do {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            for (const auto& [id, reader] : readers_) {
                if (reader.event)
                    reader.event(event);
            }
        }
        for (const auto& [id, reader] : readers_) {
            if (reader.drained)
                reader.drained();
        }
    } while (XPending(display_) > 0);
}

void XConnection::flush_queue() {
    if (XQLength(display_) > 0)
        dispatch();
}

} // namespace tevaro::platform::x11
