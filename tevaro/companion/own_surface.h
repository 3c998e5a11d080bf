// SPDX-License-Identifier: GPL-3.0-or-later
// A window's paints drawn into an image of the program's own and put on screen by the desktop's
// backend, where that is cheaper than the toolkit's backing store.
//
// The image is a band of a few hundred rows and at most BAND_WIDTH px, not the whole window: each
// paint redraws all of its region, so no pixel is needed after its put, and a paint reaches the
// screen band by band. The program holds far less than the desktop's size.
//
// On X11 the toolkit's shared-memory backing store waits, before each paint, until the X server
// has read the last one: a round trip every frame. A surface of this kind paints the same way
// (the region cleared, then drawn clipped to it) and hands the region's pixels to put(); the
// desktop's side decides how it learns that the pixels were read.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <functional>

class QPainter;

namespace tevaro {

// The device pixels that `logical` (px of a window at `ratio` device pixels per px) touches,
// within an image of `device`: every pixel any part of the region covers, so that nothing the
// paint may reach is left out of what is cleared and put.
QRegion device_region(const QRegion& logical, qreal ratio, const QSize& device);

// Sets `rects` of a premultiplied ARGB32 `image` to transparent.
void clear_rects(QImage& image, const QRegion& rects);

// The window's size in device pixels, rounded as the toolkit rounds its native size.
QSize device_size(const QSize& logical, qreal ratio);

// px: the height of the band a paint draws at once, taller than an orb with its bubble above
// it, so that one band holds a frame's repaint.
inline constexpr int BAND_HEIGHT = 320;
// The band's height in device rows, for a window of `device` px at `ratio`.
int band_rows(const QSize& device, qreal ratio);
// px: the widest a band is, wider than a frame's repaint (an orb with its bubble, where it was
// and where it is), so that one band holds it; a wider paint (an expose) is drawn in several.
inline constexpr int BAND_WIDTH = 1024;
// The band's width in device columns, for a window of `device` px at `ratio`.
int band_columns(const QSize& device, qreal ratio);

class OwnSurface {
public:
    virtual ~OwnSurface() = default;

    // One paint of `region` (window px) of a window `size` px large at `ratio`: for each band
    // the region reaches, clears the device pixels the region touches there, lets `draw` paint
    // them in window px, then puts them.
    void paint(const QRegion& region, const QSize& size, qreal ratio,
               const std::function<void(QPainter&)>& draw);

    // The band's image as the last put left it.
    const QImage& image() const { return image_; }

    // The window was hidden: whatever it showed is gone with its native surface.
    virtual void hidden() {}

protected:
    // Around one paint: before its first band, with the window's `device` size and the
    // paint's `pixels` (device px), and after its last band's put. False from begin(): the
    // paint could reach nothing, and is not drawn.
    virtual bool begin(const QSize& device, const QRegion& pixels);
    virtual void end(const QRegion& pixels);
    // After begin(): an image of the whole window's device pixels that the paint draws into
    // itself, without bands or puts. Null: bands.
    virtual QImage* whole_window() { return nullptr; }
    // A transparent image of `band` px for the paints to come, in premultiplied ARGB32; by
    // default in the program's own memory. The one before it is never used again.
    virtual QImage make_image(const QSize& band);
    // Before a band is drawn into the image: until what was put last has been read.
    virtual void before_paint() {}
    // Puts `rects` of `image` on screen, its top left corner at `origin` in the window's device
    // pixels.
    virtual void put(const QImage& image, const QRegion& rects, const QPoint& origin) = 0;

private:
    QImage image_;
};

} // namespace tevaro
