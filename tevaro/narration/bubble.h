// SPDX-License-Identifier: GPL-3.0-or-later
// Speech bubble: its HTML wrapper, layout, placement and drawing.
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QUrl>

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

// The largest picture file read, in bytes, and the most pixels one may decode to (64 MB as
// 32-bit pixels). All the pictures of one passage together read at most twice as many bytes
// and decode to at most twice as many pixels.
inline constexpr qint64 MAX_PICTURE_BYTES = qint64(32) << 20;
inline constexpr qint64 MAX_PICTURE_PIXELS = qint64(4096) * 4096;
// The largest style sheet a passage's markup may bring in, in bytes.
inline constexpr qint64 MAX_STYLE_SHEET_BYTES = qint64(1) << 20;

// What a passage's markup names, pictures and style sheets, each read and decoded once for all
// the documents made of that passage (a long one's tries on its worker thread included), and
// kept while the passage shows. Only regular files and data: URLs are read, within the caps
// above; anything else is a null picture or an empty style sheet. Safe to share between
// threads.
class PassageResources {
public:
    // The picture named by url, as the document resolved it; null when it cannot be used.
    QImage picture(const QUrl& url);
    QString style_sheet(const QUrl& url);
    // Files and data: URLs read so far; each name counts once.
    int reads() const;

private:
    mutable QMutex mutex_;
    QHash<QUrl, QImage> pictures_;
    QHash<QUrl, QString> style_sheets_;
    int reads_ = 0;
    qint64 bytes_ = 0;  // read for this passage
    qint64 pixels_ = 0; // decoded for this passage
};

// The bubble's document. It reads what its markup names only through resources (a store of
// its own when null), and never lets the toolkit open a name itself: a picture that cannot be
// used is a transparent one, drawn at the size the markup gives, or 1 px without one.
std::unique_ptr<QTextDocument>
make_bubble_document(std::shared_ptr<PassageResources> resources = nullptr);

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
    // in a window across x reach px, for the placement mode at device pixel ratio dpr (the
    // default width is an 8K display's). A short text is laid out at once, as by layout().
    // False for good when the picture of a long text could not be made.
    bool ready(const QString& say_text, int reach, std::string_view mode = "FOLLOW",
               qreal dpr = 1.0, int across = 7680);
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
    // True when the bubble is drawn from picture(): a cut text's, and a short text's once
    // ready() has drawn it for the window (never while reuse is off).
    bool pictured() const { return !picture_.isNull(); }
    // Pictures drawn so far, on this thread or the worker's.
    int pictures_made() const { return pictures_made_; }

    // The bubble as drawn with its box at r (whole pixels): the part of the box that can
    // show in the window, with the 2 px that the pen and its antialiasing take around it. Its
    // top-left corner goes at *at in window coordinates.
    const QImage& picture(const QRectF& r, QPointF* at) const;

private:
    struct Pending;
    void adopt(std::unique_ptr<Pending> done);
    // Makes doc the one drawn from now on, frame after frame.
    void take_document(std::unique_ptr<QTextDocument> doc);
    // Keeps the picture of a cut text with the window, mode and pixel ratio it was made for.
    void keep_picture(BubblePicture pic, int reach, int across, const std::string& mode, qreal dpr);
    // The resources of say_text's documents: the same for every document of one text.
    std::shared_ptr<PassageResources> resources_for(const QString& say_text);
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
    int pictures_made_ = 0;
    bool cut_ = false;
    // What a picture is made for: the window last given to ready(), or an 8K display's.
    int reach_ = 4320;  // px
    int across_ = 7680; // px
    int doc_reach_ = 0; // px a long text laid out on this thread was cut for
    std::string mode_ = "FOLLOW";
    qreal dpr_ = 1.0;
    // The picture of the bubble and what it was made for; null while it is drawn directly.
    QImage picture_;
    int picture_row_ = 0;    // the box's first row in it
    int picture_column_ = 0; // and its first column
    int picture_layout_ = 0; // the layout a short text's picture was drawn from
    int picture_reach_ = 0;
    int picture_across_ = 0;
    std::string picture_mode_;
    qreal picture_dpr_ = 0;
    QString failed_text_; // a long text whose picture could not be made
    std::shared_ptr<PassageResources> resources_;
    QString resources_text_;
    std::unique_ptr<Pending> pending_;
    std::vector<std::unique_ptr<Pending>> retired_; // outdated, finishing on their threads
};

// idealWidth and height truncated, plus the 18 and 16 px of padding.
BubbleSize bubble_size(const QTextDocument& doc);

// The bubble's rectangle in window coordinates for the orb centre (x, y) and a window W x H.
QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y);
// The same, held inside area (window coordinates) instead of the whole window: "FIXED" is
// centred on it, and the margins of 8 px are kept from its edges. The window is area (0, 0,
// W, H).
QRectF place_bubble(std::string_view mode, const QRect& area, BubbleSize size, double x, double y);

// Where the text is drawn, unclipped, for the bubble's box.
QRectF bubble_text_rect(const QRectF& box, const QTextDocument& doc);
QRectF bubble_text_rect(const QRectF& box, const QSizeF& text_size);

// Everything the bubble's drawing can touch: the box with its pen and the unclipped text.
QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc);
QRectF bubble_paint_bounds(const QRectF& box, const QSizeF& text_size);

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

// Draws the bubble with say_text beside the orb centre (x, y); returns its paint bounds.
QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout);

} // namespace tevaro
