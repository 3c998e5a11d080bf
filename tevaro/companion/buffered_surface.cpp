// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-window buffers brought up to date with only what changed since each was shown.
#include "buffered_surface.h"

#include <cstring>

namespace tevaro {

namespace {

// Rectangles a buffer's missing region may hold before it becomes their bounding box.
constexpr int MOST_MISSING_RECTS = 32;

void copy_rects(QImage& to, const QImage& from, const QRegion& rects) {
    for (const QRect& r : rects) {
        const std::size_t bytes = 4 * std::size_t(r.width());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to.scanLine(y) + 4 * r.left(), from.constScanLine(y) + 4 * r.left(), bytes);
    }
}

} // namespace

const QImage* BufferedSurface::shown() const {
    return front_ < 0 ? nullptr : &buffers_[std::size_t(front_)].image;
}

void BufferedSurface::released(int index) {
    if (index >= 0 && index < int(buffers_.size()))
        buffers_[std::size_t(index)].held = false;
}

void BufferedSurface::forget() {
    if (!buffers_.empty())
        drop_buffers();
    buffers_.clear();
    front_ = -1;
    current_ = -1;
}

int BufferedSurface::pick_free() const {
    // The one shown most recently lacks the fewest frames.
    int best = -1;
    for (int i = 0; i < int(buffers_.size()); ++i) {
        const Buffer& b = buffers_[std::size_t(i)];
        if (!b.held && (best < 0 || b.shown > buffers_[std::size_t(best)].shown))
            best = i;
    }
    return best;
}

bool BufferedSurface::begin(const QSize& device, const QRegion& pixels) {
    current_ = -1;
    if (device != device_) {
        forget();
        device_ = device;
    }
    take_releases();
    int index = pick_free();
    while (index < 0) {
        if (int(buffers_.size()) < MOST_BUFFERS) {
            const int next = int(buffers_.size());
            QImage image = new_buffer(device, next);
            if (image.isNull() || image.size() != device)
                return false;
            Buffer b;
            b.image = image;
            b.missing = QRect(QPoint(0, 0), device);
            buffers_.push_back(std::move(b));
            index = next;
            break;
        }
        if (!wait_for_release())
            return false;
        take_releases();
        index = pick_free();
    }
    Buffer& b = buffers_[std::size_t(index)];
    // What the paint draws itself need not come over.
    const QRegion missing = b.missing - pixels;
    if (front_ >= 0 && front_ != index)
        copy_rects(b.image, buffers_[std::size_t(front_)].image, missing);
    else if (front_ < 0)
        clear_rects(b.image, missing); // nothing shown yet: the window's cleared state
    b.missing = QRegion();
    current_ = index;
    return true;
}

QImage* BufferedSurface::whole_window() {
    return current_ < 0 ? nullptr : &buffers_[std::size_t(current_)].image;
}

void BufferedSurface::end(const QRegion& pixels) {
    if (current_ < 0)
        return;
    const int index = current_;
    current_ = -1;
    for (int i = 0; i < int(buffers_.size()); ++i) {
        if (i == index)
            continue;
        QRegion& missing = buffers_[std::size_t(i)].missing;
        missing |= pixels;
        // A buffer left aside for long gathers a trail of orbs; its bounding box copies a few
        // more pixels and keeps the region small. Any superset is right: the newest has them all.
        if (missing.rectCount() > MOST_MISSING_RECTS)
            missing = missing.boundingRect();
    }
    Buffer& b = buffers_[std::size_t(index)];
    b.held = true;
    b.shown = ++frames_;
    front_ = index;
    show(index, pixels);
}

} // namespace tevaro
