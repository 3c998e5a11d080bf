// SPDX-License-Identifier: GPL-3.0-or-later
// The XWayland backend.
#include "xwayland_backend.h"

#ifdef TEVARO_HAVE_DBUS
#include "../bus/companion_service.h"
#endif
#include "../x11/x11_connection.h"
#include "mutter_pass_through.h"

#include <QByteArray>
#include <QPointer>
#include <QtGlobal>

namespace tevaro::xwayland {

XWaylandBackend::XWaylandBackend() = default;

XWaylandBackend::~XWaylandBackend() {
    mutter_.reset();
}

void XWaylandBackend::before_application(const platform::SessionFacts& facts) {
    X11Backend::before_application(facts);
    if (facts.platform_pick.isNull())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

bool XWaylandBackend::claim_single_instance() {
#ifdef TEVARO_HAVE_DBUS
    // The name the program holds anyway for its way out; held by another, that one runs.
    switch (platform::bus::claim_companion_name(QDBusConnection::sessionBus())) {
    case platform::bus::NameClaim::Taken:
        return true;
    case platform::bus::NameClaim::HeldElsewhere:
        return false;
    case platform::bus::NameClaim::NoBus:
        break;
    }
#endif
    return X11Backend::claim_single_instance();
}

void XWaylandBackend::prepare_overlay(ManualWatcher& window) {
    X11Backend::prepare_overlay(window);
    // The X window manager's own name says whether mutter is the compositor.
    const std::shared_ptr<x11::XConnection>& connection = this->connection();
    if (!connection || !MutterPassThrough::wanted(connection->display()))
        return;
    QPointer<ManualWatcher> overlay(&window);
    mutter_ = std::make_unique<MutterPassThrough>(static_cast<unsigned long>(window.winId()),
                                                  connection, window.width(), [overlay] {
                                                      if (overlay)
                                                          overlay->repaint();
                                                  });
}

void XWaylandBackend::frame(const Scene& next) {
    X11Backend::frame(next);
    if (mutter_)
        mutter_->frame(next);
}

void XWaylandBackend::end() {
    mutter_.reset();
    X11Backend::end();
}

} // namespace tevaro::xwayland
