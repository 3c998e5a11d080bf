// Speech bubble: its HTML wrapper, layout, placement and drawing.
#pragma once

#include <QFont>
#include <QRectF>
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

// Lays out the bubble's HTML; keeps the last document while text, font and width are unchanged.
class BubbleLayout {
public:
    // reuse false lays out afresh on every call, for comparison builds and tests.
    explicit BubbleLayout(bool reuse = true) : reuse_(reuse) {}
    QTextDocument& layout(const QString& say_text);
    // The bubble's size measured at the full text width, for the last layout.
    BubbleSize size() const { return size_; }
    int layouts_made() const { return layouts_made_; }

private:
    bool reuse_;
    std::unique_ptr<QTextDocument> doc_;
    QString text_;
    QFont font_;
    BubbleSize size_;
    int layouts_made_ = 0;
};

// idealWidth and height truncated, plus the 18 and 16 px of padding.
BubbleSize bubble_size(const QTextDocument& doc);

// The bubble's rectangle in window coordinates for the orb centre (x, y) and a window W x H.
QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y);

// Where the text is drawn, unclipped, for the bubble's box.
QRectF bubble_text_rect(const QRectF& box, const QTextDocument& doc);

// Everything the bubble's drawing can touch: the box with its pen and the unclipped text.
QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc);

// Draws the bubble with say_text beside the orb centre (x, y); returns its paint bounds.
QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout);

} // namespace tevaro
