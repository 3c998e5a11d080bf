// SPDX-License-Identifier: GPL-3.0-or-later
// The bubble's kept layout: a short text laid out at once, a long one on a worker thread and
// only as far down as the window can show, each drawn into a picture that frames copy.
#pragma once

#include "bubble.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tevaro {

struct BubblePicture; // long_passage.h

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
    // Names the last layout among every layout of the program; 0 before the first.
    int layout_id() const { return layout_id_; }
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
    int layout_id_ = 0;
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

// Draws the bubble with say_text beside the orb centre (x, y), laid out by layout on the
// calling thread; returns its paint bounds.
QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout);

} // namespace tevaro
