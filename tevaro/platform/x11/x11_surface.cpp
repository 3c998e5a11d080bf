// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the overlay's pixels into its X window.
#include "x11_surface.h"

#include <QImage>
#include <QRegion>
#include <QSysInfo>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <vector>

namespace tevaro::platform::x11 {

namespace {

// Whether the server stores pixels of this depth in 32 bits each.
bool thirty_two_bits(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth)
            found = formats[i].bits_per_pixel == 32;
    }
    if (formats)
        XFree(formats);
    return found;
}

// The pixel connections' errors (a window gone under a put, a segment the server cannot
// attach) cost a frame, not the process; every other display's go where they went before.
std::vector<Display*> quiet_displays;
int (*earlier_handler)(Display*, XErrorEvent*) = nullptr;
bool quiet_error_seen = false;

int quiet_errors(Display* display, XErrorEvent* error) {
    for (Display* d : quiet_displays) {
        if (d == display) {
            quiet_error_seen = true;
            return 0;
        }
    }
    return earlier_handler ? earlier_handler(display, error) : 0;
}

void quiet(Display* display) {
    if (quiet_displays.empty())
        earlier_handler = XSetErrorHandler(&quiet_errors);
    quiet_displays.push_back(display);
}

void unquiet(Display* display) {
    quiet_displays.erase(std::remove(quiet_displays.begin(), quiet_displays.end(), display),
                         quiet_displays.end());
}

} // namespace

struct XPutSurface::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
};

std::unique_ptr<XPutSurface> XPutSurface::make(Display* toolkit, std::function<XId()> window) {
    if (!toolkit || !window || !window())
        return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(toolkit, window(), &attributes) || !attributes.visual)
        return nullptr;
    const Visual* v = attributes.visual;
    // The image holds premultiplied 0xAARRGGBB words; at depth 24 the server drops the alpha
    // byte, which leaves the picture as drawn over black, as the toolkit's own image would.
    if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xff0000 ||
        v->green_mask != 0xff00 || v->blue_mask != 0xff ||
        !thirty_two_bits(toolkit, attributes.depth))
        return nullptr;
    Display* display = XOpenDisplay(DisplayString(toolkit));
    if (!display)
        return nullptr;
    quiet(display);
    const bool shm = XShmQueryExtension(display);
    return std::unique_ptr<XPutSurface>(
        new XPutSurface(display, std::move(window), attributes.depth, shm));
}

XPutSurface::XPutSurface(Display* display, std::function<XId()> window, int depth, bool shm)
    : display_(display), window_(std::move(window)), depth_(depth), shm_(shm) {
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, window_(), GCGraphicsExposures, &values);
    if (shm_)
        completion_ = XShmGetEventBase(display_) + ShmCompletion;
}

XPutSurface::~XPutSurface() {
    release_segment();
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
    unquiet(display_);
}

void XPutSurface::release_segment() {
    if (!segment_)
        return;
    XShmDetach(display_, &segment_->info);
    XSync(display_, False); // the server lets go before the memory does
    segment_->image->data = nullptr;
    XDestroyImage(segment_->image);
    shmdt(segment_->info.shmaddr);
    segment_.reset();
    pending_ = false;
}

QImage XPutSurface::make_image(const QSize& band) {
    release_segment();
    if (shm_) {
        auto segment = std::make_unique<Segment>();
        segment->image =
            XShmCreateImage(display_, nullptr, unsigned(depth_), ZPixmap, nullptr, &segment->info,
                            unsigned(band.width()), unsigned(band.height()));
        if (segment->image) {
            const std::size_t bytes =
                std::size_t(segment->image->bytes_per_line) * std::size_t(band.height());
            segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (segment->info.shmid >= 0) {
                segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
                // Marked for removal at once: it goes with the last process that holds it.
                shmctl(segment->info.shmid, IPC_RMID, nullptr);
                if (segment->info.shmaddr != reinterpret_cast<char*>(-1)) {
                    segment->image->data = segment->info.shmaddr;
                    segment->info.readOnly = True;
                    quiet_error_seen = false;
                    XShmAttach(display_, &segment->info);
                    XSync(display_, False);
                    if (!quiet_error_seen) {
                        segment_ = std::move(segment);
                        QImage image(reinterpret_cast<uchar*>(segment_->info.shmaddr), band.width(),
                                     band.height(), segment_->image->bytes_per_line,
                                     QImage::Format_ARGB32_Premultiplied);
                        image.fill(Qt::transparent);
                        return image;
                    }
                    shmdt(segment->info.shmaddr);
                }
            }
            segment->image->data = nullptr;
            XDestroyImage(segment->image);
        }
        // A server on another machine, or one out of segments: the requests carry the pixels.
        shm_ = false;
    }
    return OwnSurface::make_image(band);
}

void XPutSurface::before_paint() {
    if (!pending_)
        return;
    // Read what waits in the socket without waiting; only if the completion is not among it,
    // a round trip: once the server answers, it has read the pixels (or failed to).
    XEvent event;
    if (!XCheckTypedEvent(display_, completion_, &event))
        XSync(display_, False);
    while (XCheckTypedEvent(display_, completion_, &event)) {
    }
    pending_ = false;
}

void XPutSurface::put(const QImage& image, const QRegion& rects, const QPoint& origin) {
    const XId window = window_();
    if (segment_) {
        const int last = rects.rectCount() - 1;
        int i = 0;
        for (const QRect& r : rects) {
            // One completion event, for the last: the server handles the puts in order.
            XShmPutImage(display_, window, gc_, segment_->image, r.x(), r.y(), r.x() + origin.x(),
                         r.y() + origin.y(), unsigned(r.width()), unsigned(r.height()),
                         i++ == last);
        }
        pending_ = true;
        XFlush(display_);
        return;
    }
    // A header over the image's own rows: Xlib sends each rectangle's rows from there, in
    // requests no larger than the server takes, and swaps bytes when the server's order differs.
    XImage* header = XCreateImage(
        display_, nullptr, unsigned(depth_), ZPixmap, 0,
        const_cast<char*>(reinterpret_cast<const char*>(image.constBits())),
        unsigned(image.width()), unsigned(image.height()), 32, int(image.bytesPerLine()));
    if (!header)
        return;
    header->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    for (const QRect& r : rects)
        XPutImage(display_, window, gc_, header, r.x(), r.y(), r.x() + origin.x(),
                  r.y() + origin.y(), unsigned(r.width()), unsigned(r.height()));
    header->data = nullptr; // the image's, not Xlib's to free
    XDestroyImage(header);
    XFlush(display_);
}

} // namespace tevaro::platform::x11
