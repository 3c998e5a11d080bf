// SPDX-License-Identifier: GPL-3.0-or-later
// The gliding bubble drawn once per eighth of a device pixel and copied on every frame.
#pragma once

#include "bubble.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevaro {

// While the bubble follows the orb its box keeps the orb's fraction of a pixel, so drawing it
// (shaping its text, blending every glyph, stroking the rounded box) took most of a frame. Here
// it is drawn once per phase, eighths of a device pixel across and down, and a frame copies the
// phase nearest its position: the copy is the drawing of the box moved by at most 1/16 device
// px. Memory stays near one picture per phase across: the phases down differ from the first one
// only in a few rows (the text itself keeps to whole rows), so they keep only the pixels that
// differ, as runs.
class BubblePhases {
public:
    // Phases per device pixel on each axis.
    static constexpr int PHASES = 8;
    // Device pixels above which a bubble is drawn every frame rather than kept (a 1024 x 1024
    // square, 4 MB a phase): markup can make a bubble of any size.
    static constexpr int MAX_PICTURE_PIXELS = 1 << 20;

    // Writes the bubble with its box at `box` (the painter's coordinates) into the painter's
    // image, inside the paint's region, as drawing it at the nearest phase gives. The paint's
    // pixels start transparent, and `beneath` (the painter's coordinates) holds all this paint
    // drew before: elsewhere the copy's pixels are put in place, over it they are blended
    // (as one picture, not shape by shape: at most a level of rounding apart from drawing).
    // `layout` names the document's layout; a new one drops what was kept. False, writing
    // nothing, where a copy cannot stand in: not a plain 32-bit image without a clip of the
    // painter's own, a turned or sheared painter, a box reaching outside the W x H window
    // (where the drawing leaves out lines that cannot show) or too big a picture.
    bool draw(QPainter& p, const QRectF& box, QTextDocument& doc, const QSizeF& text_size,
              int layout, int W, int H, const QRectF& beneath);

    // Drops every picture.
    void clear();
    // Bytes of pixels kept now.
    std::size_t bytes() const;
    // Phases drawn since the last clear (tests).
    int phases_made() const { return sets_[0].made + sets_[1].made; }

private:
    // Pixels of one phase that differ from its column's first phase moved down by `shift` rows.
    struct Run {
        int x = 0;
        int length = 0;
        std::size_t at = 0; // into pixels
    };
    struct Phase {
        bool made = false;
        int shift = 0;
        std::vector<Run> runs;     // by row, then x
        std::vector<int> row_runs; // first run of each row, and one past the last
        std::vector<quint32> pixels;
    };
    struct Column {
        QImage first; // the phase down 0: the whole picture
        Phase down[PHASES];
    };

    // The pictures of one layout at one device scale, with what they were drawn for.
    struct Set {
        int layout = -1;
        qreal scale = 0;
        QImage::Format format = QImage::Format_Invalid;
        QPainter::RenderHints hints;
        QSizeF box_size;
        QSizeF text_size;
        // Device pixels of a picture's corner from the box's corner at phase 0, and its size.
        QPoint origin;
        QSize size;
        Column columns[PHASES];
        int made = 0;
        std::uint64_t used = 0; // when it was last drawn from
    };

    static QImage draw_phase(const Set& set, QTextDocument& doc, int across, int down);
    // Draws the phase when it is not kept yet; false when there was no memory for it.
    static bool make(Set& set, QTextDocument& doc, int across, int down);

    // Two, for a bubble on the seam of two screens of different scales, each window drawing
    // its part; the one used longest ago gives way to a third.
    Set sets_[2];
    std::uint64_t draws_ = 0;
};

} // namespace tevaro
