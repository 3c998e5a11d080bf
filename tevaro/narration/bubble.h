// Speech bubble: its HTML wrapper, layout, placement and drawing.
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace tevaro {

struct BubblePicture; // long_passage.h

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

// Lays out the bubble's HTML; keeps the last layout while text, font and width are unchanged.
// A text of up to QUICK_LAYOUT_CHARS is laid out whole, on the calling thread. A longer one is
// laid out on a worker thread, and only as far down as the window can show (long_passage.h):
// text without break opportunities takes time in the square of its length to lay out whole.
// The worker also draws such a bubble into a picture, which each frame copies.
class BubbleLayout {
public:
    // reuse false lays out a short text afresh on every call, for comparison builds and tests.
    explicit BubbleLayout(bool reuse = true);
    ~BubbleLayout();
    BubbleLayout(BubbleLayout&&) noexcept;
    BubbleLayout& operator=(BubbleLayout&&) noexcept;

    // Lays out on the calling thread, waiting for the worker when it has the text; a long
    // text is cut for the window last given to ready() (4320 px high before any).
    QTextDocument& layout(const QString& say_text);
    // Never waits on a long text: false until the worker has laid out and drawn what can show
    // in a window reach px high, for the placement mode at device pixel ratio dpr. A short
    // text is laid out at once, as by layout().
    bool ready(const QString& say_text, int reach, std::string_view mode = "FOLLOW",
               qreal dpr = 1.0);
    // Waits for a layout under way, if any (tests and benchmarks).
    void settle();
    bool pending() const { return pending_ != nullptr; }

    // The bubble's size measured at the full text width, for the last layout.
    BubbleSize size() const { return size_; }
    // The laid-out text's size, as QTextDocument::size gives it.
    QSizeF text_size() const { return text_size_; }
    // The last layout's document; null for a cut text, which the worker laid out and drew.
    QTextDocument* document() const { return doc_.get(); }
    int layouts_made() const { return layouts_made_; }
    // True when the last layout holds only the lines that can show; it is drawn from picture().
    bool cut() const { return cut_; }

    // A cut bubble as drawn with its box at r (whole pixels): the rows of the box that can
    // show in the window, with the 2 px that the pen and its antialiasing take around it. Its
    // top-left corner goes at *at in window coordinates.
    const QImage& picture(const QRectF& r, QPointF* at) const;

private:
    struct Pending;
    void adopt(std::unique_ptr<Pending> done);
    // Keeps the picture of a cut text with the window, mode and pixel ratio it was made for.
    void keep_picture(BubblePicture pic, int reach, const std::string& mode, qreal dpr);
    void retire_other(const QString& say_text); // a layout under way for another text
    void reap();
    void start(const QString& say_text);

    bool reuse_;
    std::unique_ptr<QTextDocument> doc_;
    QString text_;
    QFont font_;
    BubbleSize size_;
    QSizeF text_size_;
    int layouts_made_ = 0;
    bool cut_ = false;
    // What a picture is made for: the window last given to ready(), or an 8K display's.
    int reach_ = 4320;  // px
    int doc_reach_ = 0; // px a long text laid out on this thread was cut for
    std::string mode_ = "FOLLOW";
    qreal dpr_ = 1.0;
    // The picture of a cut text and what it was made for.
    QImage picture_;
    int picture_row_ = 0; // the box's first row in it
    int picture_reach_ = 0;
    std::string picture_mode_;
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
QRectF bubble_text_rect(const QRectF& box, const QSizeF& text_size);

// Everything the bubble's drawing can touch: the box with its pen and the unclipped text.
QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc);
QRectF bubble_paint_bounds(const QRectF& box, const QSizeF& text_size);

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
