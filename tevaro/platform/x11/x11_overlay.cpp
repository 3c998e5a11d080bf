// X11 side of the overlay: shaping while nothing composites, Escape's key state.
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

#include <algorithm>
#include <cmath>

namespace tevaro::x11 {

namespace {

class XKeymapSource : public KeyStateSource {
public:
    XKeymapSource(std::shared_ptr<XConnection> connection, KeyCode escape)
        : connection_(std::move(connection)), escape_(escape) {}

    std::uint16_t async_key_state(int virtual_key) override {
        if (virtual_key != VK_ESCAPE_CODE)
            return 0;
        char keys[32] = {};
        XQueryKeymap(connection_->display(), keys);
        // The round trip may have read events for the other readers of the connection.
        connection_->flush_queue();
        const bool down = (keys[escape_ / 8] >> (escape_ % 8)) & 1;
        return down ? KEY_DOWN_BIT : 0;
    }

private:
    std::shared_ptr<XConnection> connection_;
    KeyCode escape_;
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

std::unique_ptr<KeyStateSource> escape_key_source(std::shared_ptr<XConnection> connection) {
    const KeyCode escape = XKeysymToKeycode(connection->display(), XK_Escape);
    if (escape == 0)
        return nullptr;
    return std::make_unique<XKeymapSource>(std::move(connection), escape);
}

} // namespace tevaro::x11
