// SPDX-License-Identifier: GPL-3.0-or-later
// Speech bubble: its HTML wrapper, document, size, placement and drawing.
#pragma once

#include "passage_resources.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <string_view>

class QPainter;

namespace tevaro {

// The fixed six-line wrapper around a display line; adds 129 characters with "#FFFFFF".
QString bubble_html(const QString& fragment);

// Segoe UI 12 pt bold; the toolkit's font matching substitutes where it is missing.
QFont bubble_font();

struct BubbleSize {
    int w = 0;
    int h = 0;
};

// The bubble's document. It reads what its markup names only through resources (a store of
// its own when null), and never lets the toolkit open a name itself: a picture that cannot be
// used is a transparent one, drawn at the size the markup gives, or 1 px without one.
std::unique_ptr<QTextDocument>
make_bubble_document(std::shared_ptr<PassageResources> resources = nullptr);

// idealWidth and height truncated, plus the 18 and 16 px of padding.
BubbleSize bubble_size(const QTextDocument& doc);

// The bubble's rectangle in window coordinates for the orb centre (x, y) and a window W x H.
QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y);
// The same, held inside area (window coordinates) instead of the whole window: "FIXED" is
// centred on it, and the margins of 8 px are kept from its edges. The window is area (0, 0,
// W, H).
QRectF place_bubble(std::string_view mode, const QRect& area, BubbleSize size, double x, double y);

// Where the text is drawn, unclipped, for the bubble's box.
QRectF bubble_text_rect(const QRectF& box, const QSizeF& text_size);

// Everything the bubble's drawing can touch: the box with its pen and the unclipped text.
QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc);
QRectF bubble_paint_bounds(const QRectF& box, const QSizeF& text_size);

// The image a painter draws into, when the bubble can be drawn beside it and copied in: a
// 32-bit image, normal blending at full opacity, no clip but the paint's region, no turn or
// shear. Null otherwise.
QImage* bubble_target_image(QPainter& p);

// Draws the box r with the document's text in it, the text limited to what the painter's clip
// (without one, the W x H window) lets show. layer, when given, keeps the copy that a paint
// region of several rectangles is drawn through from one call to the next.
void draw_bubble_at(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H,
                    QImage* layer = nullptr);
// The same drawn straight through p and its clip; draw_bubble_at gives these pixels, faster
// where the paint region is made of several rectangles.
void draw_bubble_direct(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H);

// Draws the bubble of a laid-out document beside the orb centre (x, y); returns its paint bounds.
QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode);
// The same with the bubble held inside area of the W x H window.
QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode, const QRect& area,
                            QImage* layer = nullptr);

} // namespace tevaro
