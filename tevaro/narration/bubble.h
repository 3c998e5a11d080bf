// Speech bubble: its HTML wrapper, layout, placement and drawing.
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <string_view>
#include <vector>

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

// The bubble's document, which reads no picture its markup names without bound.
std::unique_ptr<QTextDocument> make_bubble_document();

// Lays out the bubble's HTML; keeps the last document while text, font and width are unchanged.
// A text of up to QUICK_LAYOUT_CHARS is laid out whole, on the calling thread. A longer one is
// laid out on a worker thread, and only as far down as the window can show (long_passage.h):
// text without break opportunities takes time in the square of its length to lay out whole.
class BubbleLayout {
public:
    // reuse false lays out a short text afresh on every call, for comparison builds and tests.
    explicit BubbleLayout(bool reuse = true);
    ~BubbleLayout();
    BubbleLayout(BubbleLayout&&) noexcept;
    BubbleLayout& operator=(BubbleLayout&&) noexcept;

    // Waits for the layout when it is not done yet; a long text is cut below the last reach
    // that ready() was given (4320 px before any).
    QTextDocument& layout(const QString& say_text);
    // Never waits on a long text: null until the worker has laid out what can show in a
    // window reach px high. A short text is laid out at once, as by layout().
    QTextDocument* ready(const QString& say_text, int reach);
    // Waits for a layout under way, if any (tests and benchmarks).
    void settle();
    bool pending() const { return pending_ != nullptr; }

    // The bubble's size measured at the full text width, for the last layout.
    BubbleSize size() const { return size_; }
    int layouts_made() const { return layouts_made_; }
    // True when the last layout holds only the lines that can show.
    bool cut() const { return cut_; }

    // The picture of box r, at a whole pixel across, with the last layout's text, as drawn
    // into a W x H window at device pixel ratio dpr: only the rows that lie in the window,
    // and the 2 px the pen and its antialiasing take around the box. Its top-left corner goes
    // at *at in window coordinates. Kept while layout, box size, row and window height stay:
    // a window-tall bubble costs a copy a frame instead of its rasterising.
    const QImage& picture(const QRectF& r, int W, int H, qreal dpr, QPointF* at);

private:
    struct Pending;
    void adopt(std::unique_ptr<Pending> done);
    void retire_other(const QString& say_text); // a layout under way for another text
    void reap();

    bool reuse_;
    std::unique_ptr<QTextDocument> doc_;
    QString text_;
    QFont font_;
    BubbleSize size_;
    int layouts_made_ = 0;
    bool cut_ = false;
    int cut_reach_ = 0; // px the kept document was cut for
    int reach_ = 4320;  // px cut for by layout(): the last reach asked for, or an 8K display's
    QImage picture_;
    QRectF picture_box_; // box size and row the picture was made for, at x 0
    int picture_layout_ = -1;
    int picture_h_ = 0;
    qreal picture_dpr_ = 0;
    std::unique_ptr<Pending> pending_;
    std::vector<std::unique_ptr<Pending>> retired_; // outdated, finishing on their threads
};

// idealWidth and height truncated, plus the 18 and 16 px of padding.
BubbleSize bubble_size(const QTextDocument& doc);

// The bubble's rectangle in window coordinates for the orb centre (x, y) and a window W x H.
QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y);

// Where the text is drawn, unclipped, for the bubble's box.
QRectF bubble_text_rect(const QRectF& box, const QTextDocument& doc);

// Everything the bubble's drawing can touch: the box with its pen and the unclipped text.
QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc);

// Draws the box r with the document's text in it, the text limited to what the painter's clip
// (without one, the W x H window) lets show.
void draw_bubble_at(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H);

// Draws the bubble of a laid-out document beside the orb centre (x, y); returns its paint bounds.
QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode);

// Draws the bubble with say_text beside the orb centre (x, y); returns its paint bounds.
QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout);

} // namespace tevaro
