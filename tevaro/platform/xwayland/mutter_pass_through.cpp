// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks through the overlay under mutter on Wayland: commits paced by the frame counter, and a
// desktop window for the pointer.
//
// What mutter 43 does with an XWayland window: each commit of its surface sets the surface's
// input region to the whole window (XWayland gives the surface none of its own), and mutter puts
// the X11 input shape back only when the commit finds the window's shape marked as changed. A
// pointer that arrives while the region is whole picks the overlay, and the compositor's pick
// cache then keeps the pointer, and every click, on it wherever it moves. So before every commit
// the window's shape is marked as changed: the overlay keeps its commits frozen through the
// extended frame counter that mutter honours, and between frames it changes a property that
// mutter counts as a shape change, then thaws the commits and freezes them again once mutter
// has let them through.
#include "mutter_pass_through.h"

#include "../x11/x11_connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>
#include <xcb/xcb.h>

#include <vector>

// After the toolkit's headers: it brings Xlib, whose macros (None, Bool) clash with them.
#include "../x11/x11_property.h"

namespace tevaro::platform::xwayland {

using x11::byte_property;
using x11::long_property;
using x11::XConnection;

namespace {

constexpr long OFFSIDE_PX = 8;      // px beyond the window's right edge of the bumped rectangle
constexpr long BUMP_SPAN_PX = 1024; // px over which the rectangle steps before it starts over

// The name the X window manager gives itself: mutter calls itself "Mutter", or "GNOME Shell"
// when it runs as the shell.
bool mutter_manages(Display* display) {
    const std::vector<unsigned long> check =
        long_property(display, DefaultRootWindow(display),
                      XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 1);
    if (check.size() != 1)
        return false;
    const QByteArray name = byte_property(display, static_cast<Window>(check[0]),
                                          XInternAtom(display, "_NET_WM_NAME", False),
                                          XInternAtom(display, "UTF8_STRING", False), 1024);
    return name == "Mutter" || name == "GNOME Shell";
}

} // namespace

// Swallows mutter's per-frame reports to the overlay, which the toolkit would warn about once
// a frame.
class FrameReportFilter : public QAbstractNativeEventFilter {
public:
    FrameReportFilter(unsigned int window, unsigned int drawn, unsigned int timings)
        : window_(window), drawn_(drawn), timings_(timings) {}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#else
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
#endif
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        return client->window == window_ && (client->type == drawn_ || client->type == timings_);
    }

private:
    unsigned int window_;
    unsigned int drawn_;
    unsigned int timings_;
};

MutterPassThrough::MutterPassThrough(unsigned long native, std::shared_ptr<XConnection> connection,
                                     int window_width, std::function<void()> repaint)
    : connection_(std::move(connection)), display_(connection_->display()), native_(native),
      width_(window_width), repaint_(std::move(repaint)) {
    opaque_ = XInternAtom(display_, "_NET_WM_OPAQUE_REGION", False);
    allow_commits_ = XInternAtom(display_, "_XWAYLAND_ALLOW_COMMITS", False);
    start_counter();
    make_desktop_window();
    filter_ = std::make_unique<FrameReportFilter>(
        static_cast<unsigned int>(native_), XInternAtom(display_, "_NET_WM_FRAME_DRAWN", False),
        XInternAtom(display_, "_NET_WM_FRAME_TIMINGS", False));
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
    // mutter writes whether the overlay may commit into a property of the overlay.
    XSelectInput(display_, native_, PropertyChangeMask);
    reader_ = connection_->add_reader(
        {[this](const XEvent& event) { read_event(event); }, [this] { settle(); }});
    XSync(display_, False);
    connection_->flush_queue();
}

MutterPassThrough::~MutterPassThrough() {
    connection_->remove_reader(reader_);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    // The desktop window and the counters go when the connection closes.
}

bool MutterPassThrough::wanted(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return mutter_manages(display) && XSyncQueryExtension(display, &event_base, &error_base) &&
           XSyncInitialize(display, &major, &minor);
}

// The extended frame counter: odd while the overlay draws, which keeps mutter from letting
// its commits through. Odd from the start, so that the first frame waits for a pulse too.
void MutterPassThrough::start_counter() {
    XSyncValue zero;
    XSyncIntToValue(&zero, 0);
    XSyncValue one;
    XSyncIntToValue(&one, 1);
    count_ = 1;
    basic_ = XSyncCreateCounter(display_, zero);
    frames_ = XSyncCreateCounter(display_, one);
    const unsigned long counters[2] = {basic_, frames_};
    XChangeProperty(display_, native_, XInternAtom(display_, "_NET_WM_SYNC_REQUEST_COUNTER", False),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(counters), 2);
}

void MutterPassThrough::set_counter() {
    XSyncValue value; // only ever rises: mutter's alarm waits for the next value up
    XSyncIntsToValue(&value, static_cast<unsigned int>(count_ & 0xffffffff),
                     static_cast<int>(count_ >> 32));
    XSyncSetCounter(display_, frames_, value);
}

// A property mutter counts as part of the window's shape, set to a rectangle outside the
// window (so nothing is declared opaque) that differs from the one before.
void MutterPassThrough::mark_shape_changed() {
    bump_ = (bump_ + 1) % BUMP_SPAN_PX;
    const unsigned long rect[4] = {static_cast<unsigned long>(width_ + OFFSIDE_PX + bump_), 0, 1,
                                   1};
    XChangeProperty(display_, native_, opaque_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(rect), 4);
}

void MutterPassThrough::freeze() {
    mark_shape_changed(); // for a commit that slips through before mutter freezes them
    ++count_;
    set_counter();
}

// Each frame: freezes again if mutter has not yet let the last pulse through, then pulses
// once the toolkit has painted the frame.
void MutterPassThrough::frame(const Scene& next) {
    // The overlay follows the screens; the desktop window beneath has to as well.
    width_ = next.window.width();
    if (next.window != fitted_) {
        // The first frame only records the size the window was made at.
        if (fitted_.isValid())
            fit_desktop_window();
        fitted_ = next.window;
    }
    if (!pacing_)
        return;
    if (thawing_) {
        thawing_ = false;
        freeze();
        XFlush(display_);
    }
    QTimer::singleShot(0, &context_, [this] { pulse(); });
}

void MutterPassThrough::pulse() {
    if (thawing_ || !pacing_)
        return;
    mark_shape_changed();
    ++count_; // even: mutter lets what has been painted be committed
    set_counter();
    thawing_ = true;
    XFlush(display_);
}

void MutterPassThrough::read_event(const XEvent& event) {
    if (event.type == PropertyNotify && event.xproperty.window == native_ &&
        event.xproperty.atom == allow_commits_ && event.xproperty.state == PropertyNewValue)
        allowed_ = allowed_ || commits_allowed();
}

// Once the events read so far are handled: a pulse mutter let through is followed by a freeze.
void MutterPassThrough::settle() {
    if (allowed_ && thawing_) {
        thawing_ = false;
        freeze();
        XFlush(display_);
        // A frame marked as a shape change went through: mutter has the input shape again.
        std::vector<std::function<void()>> paced;
        paced.swap(paced_);
        for (auto& f : paced)
            f();
    }
    allowed_ = false;
}

void MutterPassThrough::set_pacing(bool on, std::function<void()> paced) {
    if (paced) {
        if (on)
            paced_.push_back(std::move(paced));
        else
            paced();
    }
    if (on == pacing_)
        return;
    pacing_ = on;
    thawing_ = false;
    if (on) {
        freeze();
        // A resting orb paints nothing, and without a commit mutter never reads the shape
        // again: the input region the free commits left stays whole, and a pointer that meets
        // it stays with the overlay. So the whole overlay is painted now, while frozen, and
        // the pulse that lets it through is the one that counts as paced: a paint left to
        // the event loop could come after that pulse and wait for the next.
        if (repaint_)
            repaint_();
    } else {
        // mutter reads the counter, then sets its alarm one above the value the counter has
        // by then: a step in between leaves mutter with the odd value before it (a frame under
        // way), waiting for one the stopped pacing never brings, and the commits stay held. So
        // the counter goes on through one odd value to an even one: an alarm waiting for
        // either reports the even one.
        if (count_ % 2 == 0) {
            ++count_;
            set_counter();
        }
        ++count_;
        set_counter();
    }
    XFlush(display_);
}

// The property's value now, which may be newer than the event that told of it.
bool MutterPassThrough::commits_allowed() {
    const std::vector<unsigned long> value =
        long_property(display_, native_, allow_commits_, XA_CARDINAL, 1);
    return value.size() == 1 && value[0] != 0;
}

// A transparent window on the desktop layer, below every window: over the empty desktop the
// pointer is then over an XWayland window, and XWayland (so the toolkit) learns where it is.
// It never takes the keyboard.
void MutterPassThrough::make_desktop_window() {
    XVisualInfo visual;
    if (!XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &visual))
        return;
    XSetWindowAttributes attributes;
    attributes.colormap =
        XCreateColormap(display_, DefaultRootWindow(display_), visual.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0; // transparent
    const int screen = DefaultScreen(display_);
    const Window desktop = desktop_ =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, DisplayWidth(display_, screen),
                      DisplayHeight(display_, screen), 0, 32, InputOutput, visual.visual,
                      CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(display_, desktop, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    x11::skip_taskbar_and_pager(display_, desktop);
    XWMHints hints;
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display_, desktop, &hints);
    XStoreName(display_, desktop, "tevaro desktop");
    XMapWindow(display_, desktop);
}

// Over the whole X screen as it is now: Xlib's display size is the one of the connection's
// start, the root window's geometry the one after every layout change.
void MutterPassThrough::fit_desktop_window() {
    if (!desktop_)
        return;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height,
                      &border, &depth))
        return;
    XResizeWindow(display_, desktop_, width, height);
}

} // namespace tevaro::platform::xwayland
