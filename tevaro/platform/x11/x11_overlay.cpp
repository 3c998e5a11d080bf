// SPDX-License-Identifier: GPL-3.0-or-later
// X11 side of the overlay: shaping while nothing composites, Escape's key state and presses.
#include "x11_overlay.h"

#include "../../companion/painting.h"
#include "x11_connection.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWindow>
#include <QtMath>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tevaro::platform::x11 {

namespace {

// XInput 2's opcodes and numbers, as the protocol has them; the program sends these two
// requests by hand rather than link a library for them.
constexpr std::uint8_t XI_QUERY_VERSION = 47;
constexpr std::uint8_t XI_SELECT_EVENTS = 46;
constexpr std::uint16_t XI_ALL_MASTER_DEVICES = 1;
constexpr std::uint16_t XI_RAW_KEY_PRESS = 13;
constexpr std::uint8_t GENERIC_EVENT = 35;

// Escape from a connection of its own, read at each poll: the keyboard's state, and the raw
// key presses the server reported since the poll before. The state alone misses every press
// that begins and ends between two polls (a quick tap, a tool's 6 ms one): the server keeps
// no trace of it. The presses wait in the socket, waking nobody, until the poll reads them;
// the state's answer comes after every event sent before it, so each press up to then is in.
class XKeyboardSource : public platform::os::KeyStateSource {
public:
    XKeyboardSource(xcb_connection_t* connection, KeyCode escape)
        : connection_(connection), key_(escape) {
        hear_presses();
    }
    ~XKeyboardSource() override { xcb_disconnect(connection_); }

    std::uint16_t async_key_state(int virtual_key) override {
        if (virtual_key != platform::os::VK_ESCAPE_CODE)
            return 0;
        xcb_generic_error_t* error = nullptr;
        xcb_query_keymap_reply_t* reply =
            xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), &error);
        std::free(error);
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
            // A raw event: type, extension, sequence, length, event type, device, time, then
            // the keycode.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
            std::uint16_t type = 0;
            std::uint32_t keycode = 0;
            std::memcpy(&type, bytes + 8, sizeof type);
            std::memcpy(&keycode, bytes + 16, sizeof keycode);
            if ((event->response_type & 0x7F) == GENERIC_EVENT && bytes[1] == xi_opcode_ &&
                xi_opcode_ != 0 && type == XI_RAW_KEY_PRESS)
                key_.pressed(keycode);
            std::free(event);
        }
        const unsigned code = key_.keycode();
        const bool down = reply && ((reply->keys[code / 8] >> (code % 8)) & 1);
        std::free(reply);
        return key_.poll(down);
    }

private:
    // Raw key presses from every keyboard, on the root, which XInput 2.1 and later sends
    // whichever window has the focus and whoever grabbed the keyboard. Without XInput 2.1
    // the state alone is read.
    void hear_presses() {
        static const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
            connection_, xcb_query_extension(connection_, sizeof name - 1, name), nullptr);
        const std::uint8_t opcode = extension && extension->present ? extension->major_opcode : 0;
        std::free(extension);
        if (opcode == 0)
            return;
        // The server answers XInput 2 requests only of a client that said which version it
        // speaks.
        std::uint8_t version[8] = {opcode, XI_QUERY_VERSION};
        const std::uint16_t wanted[2] = {2, 2};
        std::memcpy(version + 4, wanted, sizeof wanted);
        void* answer = ask(version, sizeof version);
        if (!answer)
            return;
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        std::memcpy(&major, static_cast<std::uint8_t*>(answer) + 8, sizeof major);
        std::memcpy(&minor, static_cast<std::uint8_t*>(answer) + 10, sizeof minor);
        std::free(answer);
        if (major < 2 || (major == 2 && minor < 1))
            return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        std::uint8_t select[20] = {opcode, XI_SELECT_EVENTS};
        std::memcpy(select + 4, &root, sizeof root);
        const std::uint16_t masks = 1;
        const std::uint16_t mask_words = 1;
        const std::uint32_t mask = 1u << XI_RAW_KEY_PRESS;
        std::memcpy(select + 8, &masks, sizeof masks);
        std::memcpy(select + 12, &XI_ALL_MASTER_DEVICES, sizeof XI_ALL_MASTER_DEVICES);
        std::memcpy(select + 14, &mask_words, sizeof mask_words);
        std::memcpy(select + 16, &mask, sizeof mask);
        if (tell(select, sizeof select))
            xi_opcode_ = opcode;
    }

    // A request of an extension, its major opcode in the first byte: its reply, null on an
    // error.
    void* ask(std::uint8_t* request, std::size_t size) {
        xcb_generic_error_t* error = nullptr;
        void* reply = xcb_wait_for_reply(connection_, send(request, size, false), &error);
        std::free(error);
        return reply;
    }

    // The same for a request without a reply: whether the server took it. A server that
    // refuses it leaves the presses unheard, not the program ended.
    bool tell(std::uint8_t* request, std::size_t size) {
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_void_cookie_t{send(request, size, true)});
        const bool taken = error == nullptr;
        std::free(error);
        return taken;
    }

    unsigned send(std::uint8_t* request, std::size_t size, bool no_reply) {
        iovec parts[3];
        parts[2].iov_base = request;
        parts[2].iov_len = size;
        xcb_protocol_request_t header{};
        header.count = 1;
        header.ext = nullptr; // the opcode below is the major one; the minor is in the bytes
        header.opcode = request[0];
        header.isvoid = no_reply ? 1 : 0;
        // xcb uses the two parts before the request's own for its header, and fills in the
        // length.
        return xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &header);
    }

    xcb_connection_t* connection_;
    platform::os::PolledKey key_;
    std::uint8_t xi_opcode_ = 0;
};

// Rows of one pixel, top to bottom, joined where neighbours span the same columns.
QRegion from_rows(const QVector<QRect>& rows) {
    QVector<QRect> bands;
    for (const QRect& row : rows) {
        if (!bands.isEmpty() && bands.last().left() == row.left() &&
            bands.last().right() == row.right() && bands.last().bottom() + 1 == row.top())
            bands.last().setBottom(row.bottom());
        else
            bands.append(row);
    }
    QRegion region;
    region.setRects(bands.constData(), bands.size());
    return region;
}

// A disc of pixels whose centres lie within r of (cx, cy), one rectangle per row.
QRegion disc(double cx, double cy, double r) {
    QVector<QRect> rows;
    const int top = qFloor(cy - r);
    const int bottom = qCeil(cy + r);
    for (int py = top; py <= bottom; ++py) {
        const double dy = py + 0.5 - cy;
        if (std::abs(dy) > r)
            continue;
        const double half = std::sqrt(r * r - dy * dy);
        const int left = qCeil(cx - half - 0.5);
        const int right = qFloor(cx + half - 0.5);
        if (right >= left)
            rows.append(QRect(left, py, right - left + 1, 1));
    }
    return from_rows(rows);
}

// Box r with corners of radius k, as whole pixels, within the window `within`: a book's
// markup can make the box millions of pixels tall or wide, and only what shows is walked.
QRegion rounded_rect(const QRectF& r, double k, const QRect& within) {
    const double top = r.top() + k;
    const double bottom = r.bottom() - k;
    // Whole pixels of the window and one beyond on each side, so that clipping changes nothing.
    const double first = std::max(r.top(), within.top() - 1.0);
    const double end = std::min(r.bottom(), within.bottom() + 2.0);
    const double min_x = within.left() - 1.0;
    const double max_x = within.right() + 1.0;
    QVector<QRect> rows;
    if (!(first < end)) // also for NaN
        return QRegion();
    for (int py = qFloor(first); py < qCeil(end); ++py) {
        const double cy = py + 0.5;
        double inset = 0.0;
        if (cy < top)
            inset = k - std::sqrt(std::max(0.0, k * k - (top - cy) * (top - cy)));
        else if (cy > bottom)
            inset = k - std::sqrt(std::max(0.0, k * k - (cy - bottom) * (cy - bottom)));
        const int left = qCeil(std::clamp(r.left() + inset - 0.5, min_x, max_x));
        const int right = qFloor(std::clamp(r.right() - inset - 0.5, min_x, max_x));
        if (right >= left)
            rows.append(QRect(left, py, right - left + 1, 1));
    }
    return from_rows(rows);
}

} // namespace

QRegion overlay_shape(const Scene& scene) {
    QRegion shape;
    // Up to the ring's outer edge and its antialiasing, plus a rim of the glow.
    const double orb_r = std::max(9.0, scene.orb_radius) + 1.0 + ORB_GLOW_RIM;
    for (const QPointF& o : scene.orb_centres)
        shape |= disc(o.x(), o.y(), orb_r);
    if (!scene.gear.isEmpty()) {
        // Each tick as the pixels that a pixel-wide square on its line touches: the pen
        // and its antialiasing. Turned as the painter turns: clockwise on screen.
        const double bx = scene.centre.x();
        const double by = scene.centre.y();
        for (int i = 0; i < 12; ++i) {
            const double a = scene.gear_angle + i * kPi / 6.0;
            for (double r = 16.0; r <= 20.0; r += 0.5) {
                const double px = bx + r * std::sin(a);
                const double py = by - r * std::cos(a);
                shape |= QRect(qFloor(px - 0.5), qFloor(py - 0.5), 2, 2);
            }
        }
    }
    if (!scene.bubble.isEmpty()) {
        const QRectF& box = scene.bubble_box;
        const QRect window(QPoint(0, 0), scene.window);
        // The pen straddles the edge by half its width, its antialiasing a little beyond.
        shape |= rounded_rect(box.adjusted(-1, -1, 1, 1), 15.0, window);
        // Cut to the window before it is made whole pixels, which a huge one would overflow.
        shape |= (scene.bubble_words & QRectF(window).adjusted(-1, -1, 1, 1)).toAlignedRect();
    }
    return shape;
}

OverlayShaper::OverlayShaper(QWindow* window, std::shared_ptr<XConnection> connection,
                             const Scene& first, std::function<QPoint()> origin)
    : window_(window), connection_(std::move(connection)), origin_(std::move(origin)),
      last_(first) {
    Display* display = connection_->display();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    cm_selection_ = XInternAtom(display, name.constData(), False);
    int event_base = 0;
    int error_base = 0;
    int major = 5;
    int minor = 0;
    if (XFixesQueryExtension(display, &event_base, &error_base) &&
        XFixesQueryVersion(display, &major, &minor)) {
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), cm_selection_,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        const int selection_notify = event_base + XFixesSelectionNotify;
        reader_ = connection_->add_reader({[this, selection_notify](const XEvent& event) {
                                               if (event.type == selection_notify)
                                                   changed_ = true;
                                           },
                                           [this] {
                                               if (changed_)
                                                   follow();
                                           }});
    } else {
        poll_ = std::make_unique<QTimer>();
        QObject::connect(poll_.get(), &QTimer::timeout, [this] { follow(); });
        poll_->start(1000); // ms; without change events, asking once a second is enough
    }
    follow();
}

OverlayShaper::~OverlayShaper() {
    if (reader_ >= 0)
        connection_->remove_reader(reader_);
}

void OverlayShaper::frame(const Scene& next) {
    last_ = next;
    if (!composited_)
        shape(next);
}

// On the native window only: a widget mask would also clip the widget's painting, and the
// partial repaints rely on what they paint reaching the backing store whole.
void OverlayShaper::shape(const Scene& scene) {
    QRegion region = overlay_shape(scene);
    if (origin_)
        region.translate(-origin_());
    // An empty region would mean no shape at all: the whole window, black.
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    if (shaped_ && region == shape_)
        return;
    shaped_ = true;
    shape_ = region;
    if (window_)
        window_->setMask(region);
}

// Whether the selection has an owner now; the connection reads what the answer brought along.
void OverlayShaper::follow() {
    changed_ = false;
    const bool owned = XGetSelectionOwner(connection_->display(), cm_selection_) != None;
    if (known_ && owned == composited_)
        return;
    known_ = true;
    composited_ = owned;
    if (composited_) {
        shaped_ = false;
        if (window_)
            window_->setMask(QRegion());
    } else {
        shape(last_);
    }
}

std::unique_ptr<platform::os::KeyStateSource>
escape_key_source(std::shared_ptr<XConnection> connection) {
    const KeyCode escape = XKeysymToKeycode(connection->display(), XK_Escape);
    if (escape == 0)
        return nullptr;
    xcb_connection_t* own = xcb_connect(DisplayString(connection->display()), nullptr);
    if (xcb_connection_has_error(own)) {
        xcb_disconnect(own);
        return nullptr;
    }
    return std::make_unique<XKeyboardSource>(own, escape);
}

} // namespace tevaro::platform::x11
