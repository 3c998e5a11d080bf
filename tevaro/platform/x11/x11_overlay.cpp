// X11 side of the overlay: taskbar hints, shaping while nothing composites, Escape's key state.
#include "x11_overlay.h"

#include "../../companion/manual_watcher.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <QWindow>
#include <QtMath>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/qguiapplication_platform.h>
#else
#include <QX11Info>
#endif

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

// After the toolkit's headers: it brings Xlib, whose macros (None, Bool) clash with them.
#include "x11_property.h"

namespace tevaro::x11 {

namespace {

bool on_xcb() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

Display* open_own_connection() {
    const QByteArray name = toolkit_display_name();
    if (name.isEmpty())
        return nullptr;
    return XOpenDisplay(name.constData());
}

class XKeymapSource : public KeyStateSource {
public:
    XKeymapSource(Display* display, KeyCode escape) : display_(display), escape_(escape) {}
    ~XKeymapSource() override { XCloseDisplay(display_); }
    XKeymapSource(const XKeymapSource&) = delete;
    XKeymapSource& operator=(const XKeymapSource&) = delete;

    std::uint16_t async_key_state(int virtual_key) override {
        if (virtual_key != VK_ESCAPE_CODE)
            return 0;
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        const bool down = (keys[escape_ / 8] >> (escape_ % 8)) & 1;
        return down ? KEY_DOWN_BIT : 0;
    }

private:
    Display* display_;
    KeyCode escape_;
};

constexpr double kPi = 3.14159265358979323846;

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

// Follows the compositing manager and, while none runs, the painted shape of each frame.
class OverlayShaper : public QObject {
public:
    OverlayShaper(ManualWatcher& window, Display* display)
        : QObject(&window), window_(window), display_(display) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display_));
        cm_selection_ = XInternAtom(display_, name.constData(), False);
        int event_base = 0;
        int error_base = 0;
        int major = 5;
        int minor = 0;
        if (XFixesQueryExtension(display_, &event_base, &error_base) &&
            XFixesQueryVersion(display_, &major, &minor)) {
            XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), cm_selection_,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
            auto* notifier =
                new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { follow(); });
        } else {
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this] { follow(); });
            poll->start(1000); // ms; without change events, asking once a second is enough
        }
        window_.scene_observer = [this](const Scene& next) { frame(next); };
        const std::int64_t t = window_.read_clock();
        last_ = window_.scene_at(t, t, window_.width(), window_.height());
        follow();
    }

    // Runs while the window's base destructor deletes its children: the window's own
    // members, the observer among them, are gone by then and must not be touched.
    ~OverlayShaper() override { XCloseDisplay(display_); }

private:
    void frame(const Scene& next) {
        last_ = next;
        if (!composited_)
            shape(next);
    }

    // On the native window only: a widget mask would also clip the widget's painting, and the
    // partial repaints rely on what they paint reaching the backing store whole.
    void shape(const Scene& scene) {
        QRegion region = overlay_shape(window_, scene);
        // An empty region would mean no shape at all: the whole window, black.
        if (region.isEmpty())
            region = QRegion(-1, -1, 1, 1);
        if (shaped_ && region == shape_)
            return;
        shaped_ = true;
        shape_ = region;
        if (QWindow* handle = window_.windowHandle())
            handle->setMask(region);
    }

    // Reads the pending selection events, then whether the selection has an owner now.
    void follow() {
        bool owned = false;
        do {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event); // only selection events are selected
            }
            owned = XGetSelectionOwner(display_, cm_selection_) != None;
        } while (XPending(display_) > 0);
        if (known_ && owned == composited_)
            return;
        known_ = true;
        composited_ = owned;
        if (composited_) {
            shaped_ = false;
            if (QWindow* handle = window_.windowHandle())
                handle->setMask(QRegion());
        } else {
            shape(last_);
        }
    }

    ManualWatcher& window_;
    Display* display_;
    Atom cm_selection_ = None;
    bool known_ = false;
    bool composited_ = false;
    bool shaped_ = false;
    QRegion shape_;
    Scene last_;
};

// Adds the taskbar and pager exclusions to the state an unmapped window starts with.
void skip_taskbar_and_pager(Display* display, Window window) {
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    QVector<Atom> atoms;
    for (unsigned long a : long_property(display, window, state, XA_ATOM, 1024))
        atoms.append(static_cast<Atom>(a));
    for (Atom a : wanted) {
        if (!atoms.contains(a))
            atoms.append(a);
    }
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.constData()), atoms.size());
    // Processed before the toolkit maps the window on its own connection.
    XSync(display, False);
}

} // namespace

QByteArray toolkit_display_name() {
    // As the toolkit opened it: its --display or -display argument (the last one, in either
    // form), else DISPLAY, resolved to what Xlib connected to.
    Display* display = nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        display = x11->display();
#else
    if (QX11Info::isPlatformX11())
        display = QX11Info::display();
#endif
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

QRegion overlay_shape(Companion& c, const Scene& scene) {
    QRegion shape;
    const double bx = c.x - c.v.x();
    const double by = c.y - c.v.y();
    // Up to the ring's outer edge and its antialiasing, plus a rim of the glow.
    const double orb_r = std::max(9.0, c.radius) + 1.0 + ORB_GLOW_RIM;
    for (const QPointF& o : c._draw_offsets)
        shape |= disc(bx + o.x(), by + o.y(), orb_r);
    if (!scene.gear.isEmpty()) {
        // Each tick as the pixels that a pixel-wide square on its line touches: the pen
        // and its antialiasing. Turned as the painter turns: clockwise on screen.
        for (int i = 0; i < 12; ++i) {
            const double a = c.gear_angle + i * kPi / 6.0;
            for (double r = 16.0; r <= 20.0; r += 0.5) {
                const double px = bx + r * std::sin(a);
                const double py = by - r * std::cos(a);
                shape |= QRect(qFloor(px - 0.5), qFloor(py - 0.5), 2, 2);
            }
        }
    }
    if (!scene.bubble.isEmpty()) {
        const QRectF& box = scene.bubble_box;
        const QRect window(0, 0, c.v.width(), c.v.height());
        // The pen straddles the edge by half its width, its antialiasing a little beyond.
        shape |= rounded_rect(box.adjusted(-1, -1, 1, 1), 15.0, window);
        // Cut to the window before it is made whole pixels, which a huge one would overflow.
        shape |= (scene.bubble_words & QRectF(window).adjusted(-1, -1, 1, 1)).toAlignedRect();
    }
    return shape;
}

void prepare_overlay(ManualWatcher& window) {
    if (!on_xcb())
        return;
    Display* display = open_own_connection();
    if (!display)
        return;
    // Creates the native window, still unmapped.
    const Window native = static_cast<Window>(window.winId());
    skip_taskbar_and_pager(display, native);
    new OverlayShaper(window, display);
}

std::unique_ptr<KeyStateSource> escape_key_source() {
    if (!on_xcb())
        return nullptr;
    Display* display = open_own_connection();
    if (!display)
        return nullptr;
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (escape == 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XKeymapSource>(display, escape);
}

} // namespace tevaro::x11
