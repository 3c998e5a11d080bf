// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay kept on top from the root's stacking events.
#include "x11_stacking.h"

#include "x11_xcb.h"

#include "root_stack.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace tevaro::platform::x11 {

namespace {

Q_LOGGING_CATEGORY(stacking_log, "tevaro.x11.stacking", QtWarningMsg)

// ms between two raises of the overlay: another client that keeps its own window above every
// other one would otherwise trade raises with it as fast as both can.
constexpr int RAISE_SPACING_MS = 100;

QRect rect_of(int x, int y, int width, int height, int border) {
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

} // namespace

std::unique_ptr<StackKeeper> StackKeeper::open(const QByteArray& display_name) {
    const std::optional<XcbLink> link = connect_xcb(display_name);
    if (!link)
        return nullptr;
    return std::unique_ptr<StackKeeper>(new StackKeeper(link->connection, link->root));
}

StackKeeper::StackKeeper(xcb_connection_t* connection, XId root)
    : connection_(connection), root_(root), again_(std::make_unique<QTimer>()) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const XId client_mask = ~XId(setup->resource_id_mask);
    QSize size;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        if (it.data->root == root_)
            size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    xcb_connection_t* c = connection_;
    stack_ = std::make_unique<RootStack>(
        client_mask, size, [c](XId window) -> std::optional<RootStack::Attributes> {
            const auto attributes_cookie = xcb_get_window_attributes(c, xcb_window_t(window));
            const auto geometry_cookie = xcb_get_geometry(c, xcb_window_t(window));
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, attributes_cookie, nullptr);
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(c, geometry_cookie, nullptr);
            std::optional<RootStack::Attributes> known;
            if (attributes && geometry) {
                known = RootStack::Attributes{attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                              attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                              attributes->override_redirect != 0,
                                              rect_of(geometry->x, geometry->y, geometry->width,
                                                      geometry->height, geometry->border_width)};
            }
            std::free(attributes);
            std::free(geometry);
            return known;
        });
    again_->setSingleShot(true);
    QObject::connect(again_.get(), &QTimer::timeout, [this] {
        look();
        read(); // what the round trips left queued
    });
    // The root's children's stacking, and its own size (a screen saver covers all of it).
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, xcb_window_t(root_), XCB_CW_EVENT_MASK, &mask);
    // After the selection: what changes from here on comes as events.
    read_tree();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    // From the event loop: by then the window is shown, and a first look has something to see.
    QTimer::singleShot(0, again_.get(), [this] {
        look();
        read();
    });
}

StackKeeper::~StackKeeper() {
    notifier_.reset();
    xcb_disconnect(connection_);
}

void StackKeeper::keep(QWindow* window) {
    windows_.emplace_back(window);
    changed_ = true;
}

std::vector<XId> StackKeeper::own() const {
    std::vector<XId> ids;
    for (const QPointer<QWindow>& w : windows_) {
        // A window whose native one is not made yet has nothing to keep on top.
        if (w && w->handle())
            ids.push_back(XId(w->winId()));
    }
    return ids;
}

void StackKeeper::read_tree() {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        connection_, xcb_query_tree(connection_, xcb_window_t(root_)), nullptr);
    std::vector<XId> children;
    if (tree) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        children.assign(ids, ids + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    stack_->reset(children);
    changed_ = true;
}

// Every event waiting, then a look; the look's round trips may queue more, read before the
// socket says anything again.
void StackKeeper::read() {
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
            event(e);
            std::free(e);
        }
        if (xcb_connection_has_error(connection_)) {
            notifier_->setEnabled(false); // the display went; the program ends with it
            return;
        }
        if (!changed_)
            return;
        look();
    }
}

void StackKeeper::event(const void* raw) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(raw);
    switch (generic->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = static_cast<const xcb_create_notify_event_t*>(raw);
        if (e->parent != root_)
            return;
        stack_->created(e->window, e->override_redirect,
                        rect_of(e->x, e->y, e->width, e->height, e->border_width));
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = static_cast<const xcb_destroy_notify_event_t*>(raw);
        if (e->event != root_)
            return;
        stack_->destroyed(e->window);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = static_cast<const xcb_map_notify_event_t*>(raw);
        if (e->event != root_)
            return;
        stack_->mapped(e->window, e->override_redirect);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = static_cast<const xcb_unmap_notify_event_t*>(raw);
        if (e->event != root_)
            return;
        stack_->unmapped(e->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = static_cast<const xcb_configure_notify_event_t*>(raw);
        if (e->window == root_) {
            stack_->root_resized(QSize(e->width, e->height));
            break;
        }
        if (e->event != root_)
            return;
        stack_->configured(e->window, e->above_sibling, e->override_redirect,
                           rect_of(e->x, e->y, e->width, e->height, e->border_width));
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = static_cast<const xcb_circulate_notify_event_t*>(raw);
        if (e->event != root_)
            return;
        stack_->circulated(e->window, e->place == XCB_PLACE_ON_TOP);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = static_cast<const xcb_reparent_notify_event_t*>(raw);
        if (e->event != root_)
            return;
        stack_->reparented(e->window, e->parent == root_, e->override_redirect,
                           rect_of(e->x, e->y, 0, 0, 0));
        break;
    }
    default:
        return; // errors of requests not checked, and the events every client gets
    }
    changed_ = true;
}

// Once the events read are all in: raises the overlays another window shows above.
void StackKeeper::look() {
    changed_ = false;
    if (!stack_->in_step()) {
        qCInfo(stacking_log) << "stacking events out of step; reading the tree again";
        read_tree();
        changed_ = false;
    }
    const std::vector<XId> covered = stack_->covered(own());
    if (covered.empty())
        return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (last_raise_ms_ >= 0 && now - last_raise_ms_ < RAISE_SPACING_MS) {
        if (!again_->isActive())
            again_->start(int(RAISE_SPACING_MS - (now - last_raise_ms_)));
        return;
    }
    last_raise_ms_ = now;
    for (XId window : covered) {
        qCInfo(stacking_log) << "raising" << Qt::hex << window << "above a window shown over it";
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE,
                             &above);
    }
    xcb_flush(connection_);
}
} // namespace tevaro::platform::x11
