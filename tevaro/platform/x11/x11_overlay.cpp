// SPDX-License-Identifier: GPL-3.0-or-later
// X11 side of the overlay: shaping while nothing composites, Escape's key state and presses.
#include "x11_overlay.h"

#include "../../companion/painting.h"
#include "x11_connection.h"

#include <QByteArray>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>
#include <QtMath>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/qguiapplication_platform.h>
#else
#include <QX11Info>
#endif

// Named before Xlib's headers, which take the name Expose for a macro of their own.
static constexpr QEvent::Type EXPOSE_EVENT = QEvent::Expose;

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
#include <utility>
#include <vector>

namespace tevaro::platform::x11 {

namespace {

// The toolkit's requests written out now rather than when its event loop next waits: a new
// shape then reaches the server before the frame's pixels, which go on a connection of their
// own, are put.
void flush_toolkit() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
#else
    xcb_connection_t* connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
#endif
    if (connection)
        xcb_flush(connection);
}

const QRegion& exposed_region(const QExposeEvent& event) {
    // Deprecated in Qt 6 in favour of paint events, which the xcb platform does not send.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return event.region();
    QT_WARNING_POP
}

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
        ask_key_state(virtual_key);
        asked_ = false;
        xcb_generic_error_t* error = nullptr;
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection_, question_, &error);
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

    void ask_key_state(int virtual_key) override {
        if (virtual_key != platform::os::VK_ESCAPE_CODE || asked_)
            return;
        question_ = xcb_query_keymap(connection_);
        xcb_flush(connection_);
        asked_ = true;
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
    xcb_query_keymap_cookie_t question_{}; // the keymap's question waiting for its answer
    bool asked_ = false;
};

// Runs of pixels, row by row, from every part of the picture, made one region at the end. The
// parts overlap (orbs, ticks, box) and a region grows by one union per part, each a walk over
// all it holds so far: over a hundred of them a frame with the gear showing. Gathered and sorted
// once, the runs give the region's own form straight away: bands of rows that share their runs,
// runs in a band sorted, apart and not touching.
class Runs {
public:
    void add(int y, int left, int right) { runs_.push_back({y, left, right}); }
    void add(const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            add(y, r.left(), r.right());
    }

    QRegion region() {
        std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
            return a.y != b.y ? a.y < b.y : a.left < b.left;
        });
        // Each row's runs merged where they overlap or touch, as a region keeps them.
        std::vector<Run> merged;
        for (const Run& r : runs_) {
            if (!merged.empty() && merged.back().y == r.y && r.left <= merged.back().right + 1)
                merged.back().right = std::max(merged.back().right, r.right);
            else
                merged.push_back(r);
        }
        // Rows next to each other with the same runs make one band.
        QVector<QRect> rects;
        std::size_t band = 0;  // first rect of the band being built
        std::size_t i = 0;
        int band_row = 0;      // index into merged of the band's first row
        while (i < merged.size()) {
            std::size_t end = i;
            while (end < merged.size() && merged[end].y == merged[i].y)
                ++end;
            const std::size_t count = end - i;
            bool same = rects.size() > int(band) && merged[i].y == rects[int(band)].bottom() + 1 &&
                        std::size_t(rects.size()) - band == count;
            for (std::size_t k = 0; same && k < count; ++k)
                same = merged[std::size_t(band_row) + k].left == merged[i + k].left &&
                       merged[std::size_t(band_row) + k].right == merged[i + k].right;
            if (same) {
                for (int k = int(band); k < rects.size(); ++k)
                    rects[k].setBottom(merged[i].y);
            } else {
                band = std::size_t(rects.size());
                band_row = int(i);
                for (std::size_t k = i; k < end; ++k)
                    rects.append(QRect(QPoint(merged[k].left, merged[k].y),
                                       QPoint(merged[k].right, merged[k].y)));
            }
            i = end;
        }
        QRegion region;
        region.setRects(rects.constData(), rects.size());
        return region;
    }

private:
    struct Run {
        int y;
        int left;
        int right;
    };
    std::vector<Run> runs_;
};

// A disc of pixels whose centres lie within r of (cx, cy), one run per row.
void disc(Runs& runs, double cx, double cy, double r) {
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
            runs.add(py, left, right);
    }
}

// Box r with corners of radius k, as whole pixels, within the window `within`: a book's
// markup can make the box millions of pixels tall or wide, and only what shows is walked.
void rounded_rect(Runs& runs, const QRectF& r, double k, const QRect& within) {
    const double top = r.top() + k;
    const double bottom = r.bottom() - k;
    // Whole pixels of the window and one beyond on each side, so that clipping changes nothing.
    const double first = std::max(r.top(), within.top() - 1.0);
    const double end = std::min(r.bottom(), within.bottom() + 2.0);
    const double min_x = within.left() - 1.0;
    const double max_x = within.right() + 1.0;
    if (!(first < end)) // also for NaN
        return;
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
            runs.add(py, left, right);
    }
}

} // namespace

// Exposes while the window is shaped, nearly all of them the pixels a new shape uncovered. The
// frame that set the shape paints those anyway, after the shape went out, so a paint of their
// own would draw them a second time: over half again the frame's pixels while the orb moves.
// They are held back from the toolkit and added to the next frame's repaint instead, which
// costs nothing where that frame repaints them anyway, and brings back within a frame any
// pixels that reached the server before their shape did, or that another window uncovered.
// What lies outside the shape shows nothing and is dropped. At a scale other than 1 the
// toolkit rounds the shape and the exposes its own way: they go through.
class ShapeExposes : public QObject {
public:
    explicit ShapeExposes(QWindow* window) { window->installEventFilter(this); }

    void shaped(const QRegion& shape) {
        shape_ = shape;
        active_ = true;
    }
    void unshaped() {
        active_ = false;
        owed_ = QRegion();
    }
    // What was held, for the frame about to be painted.
    QRegion take() { return std::exchange(owed_, QRegion()); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != EXPOSE_EVENT)
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const QRegion& region = exposed_region(*static_cast<QExposeEvent*>(event));
        // The first expose after a map goes through: it is what marks the widget shown.
        if (!window->isExposed() || region.isEmpty()) {
            mapped_ = false;
            return false;
        }
        if (!mapped_ || !active_ || window->devicePixelRatio() != 1.0) {
            mapped_ = true;
            return false;
        }
        owed_ |= region & shape_;
        return true;
    }

private:
    QRegion shape_;
    QRegion owed_;
    bool active_ = false;
    bool mapped_ = false;
};

QRegion overlay_shape(const Scene& scene) {
    Runs runs;
    // Up to the ring's outer edge and its antialiasing, plus a rim of the glow.
    const double orb_r = std::max(9.0, scene.orb_radius) + 1.0 + ORB_GLOW_RIM;
    for (const QPointF& o : scene.orb_centres)
        disc(runs, o.x(), o.y(), orb_r);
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
                runs.add(QRect(qFloor(px - 0.5), qFloor(py - 0.5), 2, 2));
            }
        }
    }
    if (!scene.bubble.isEmpty()) {
        const QRectF& box = scene.bubble_box;
        const QRect window(QPoint(0, 0), scene.window);
        // The pen straddles the edge by half its width, its antialiasing a little beyond.
        rounded_rect(runs, box.adjusted(-1, -1, 1, 1), 15.0, window);
        // Cut to the window before it is made whole pixels, which a huge one would overflow.
        runs.add((scene.bubble_words & QRectF(window).adjusted(-1, -1, 1, 1)).toAlignedRect());
    }
    return runs.region();
}

OverlayShaper::OverlayShaper(QWindow* window, std::shared_ptr<XConnection> connection,
                             const Scene& first, std::function<QPoint()> origin)
    : window_(window), connection_(std::move(connection)), origin_(std::move(origin)),
      last_(first) {
    if (window_)
        exposes_ = std::make_unique<ShapeExposes>(window_);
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
    // Merged with the repaint the frame asks for next, so that it costs no paint of its own.
    if (exposes_ && window_) {
        const QRegion owed = exposes_->take();
        if (QWidget* widget = owed.isEmpty() ? nullptr : QWidget::find(window_->winId()))
            widget->update(owed);
    }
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
    if (exposes_)
        exposes_->shaped(region);
    shaped_ = true;
    shape_ = region;
    if (window_) {
        window_->setMask(region);
        flush_toolkit();
    }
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
        if (exposes_)
            exposes_->unshaped();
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
