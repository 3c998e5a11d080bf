// SPDX-License-Identifier: GPL-3.0-or-later
// Long passages: laid out only as far down as the window can show, and drawn into a picture.
#pragma once

#include "bubble.h"

#include <QImage>
#include <QString>
#include <QTextDocument>

#include <atomic>
#include <memory>
#include <string_view>

namespace tevaro {

// Characters of the bubble's HTML up to which it is laid out whole on the frame loop, as
// always. Without a single break opportunity such a text lays out in about 3 ms once its
// fonts are loaded (4096 characters: 5 to 8 ms); the book's passages are below 500.
inline constexpr int QUICK_LAYOUT_CHARS = 2048;
// Characters a cut passage keeps at first; more, at least twice as many, while its lines still
// end above the reach.
inline constexpr int CUT_FIRST_CHARS = 2048;
// Device pixels up to which a short text's bubble is kept in a picture (a 2048 x 2048 square,
// 16 MB); a bubble that markup blows up beyond it is drawn directly on every frame.
inline constexpr double MAX_SHORT_PICTURE_PIXELS = 2048.0 * 2048.0;
// At most this many characters are laid out for one passage, whatever fills its lines (a
// line of zero-width characters holds any number): bounds the worker's time per passage.
inline constexpr int CUT_MAX_CHARS = 65536;

// A bubble's document, laid out and measured.
struct PreparedBubble {
    std::unique_ptr<QTextDocument> doc;
    BubbleSize size;  // measured at the full text width
    bool cut = false; // true when text past the reach was left out
    int reach = 0;    // px of the window it was cut for; 0 when whole
};

// The whole text, as the bubble has always laid it out: font, width, content, then narrowed
// to its widest line. resources: what the passage's markup names, shared by all its documents.
PreparedBubble prepare_whole(const QString& say_text,
                             std::shared_ptr<PassageResources> resources = nullptr);

// How much of a long text to lay out, found by laying out ever longer beginnings of it.
struct CutPlan {
    int keep = -1;        // characters kept; -1 for all
    BubbleSize size;      // of what is kept, measured at the full text width
    qreal text_width = 0; // the width its widest line needs, to lay it out at
    bool cancelled = false;
};

// Keeps the beginning of the text down to the first line that starts at or below reach px
// (or CUT_MAX_CHARS characters): every line above it breaks as in the whole text, since only
// a line holding the cut can break differently. The whole text when it ends above the reach.
// laid_out, when given, receives the document of the last try, laid out at the full width.
CutPlan plan_cut(const QString& say_text, int reach, const std::atomic<bool>* cancelled = nullptr,
                 std::unique_ptr<QTextDocument>* laid_out = nullptr,
                 std::shared_ptr<PassageResources> resources = nullptr);

// The bubble's document of say_text with its first keep characters (all for -1), parsed as a
// whole and then cut, so that markup stays whole; not laid out yet.
std::unique_ptr<QTextDocument>
unlaid_document(const QString& say_text, int keep,
                std::shared_ptr<PassageResources> resources = nullptr);

// plan_cut, then the kept part laid out, all on the calling thread.
PreparedBubble prepare_cut(const QString& say_text, int reach,
                           std::shared_ptr<PassageResources> resources = nullptr);

// Rows [first, last) of a bubble's box, in box coordinates, that can show in a window H px
// high: in "FIXED" the box stands where its height puts it, in every other mode its top is at
// least 8 px down.
struct Rows {
    int first = 0;
    int last = 0;
};
Rows visible_rows(std::string_view mode, int H, BubbleSize size);
// Columns [first, last) of the box, in box coordinates, that can show in a window W px wide:
// in "FIXED" the box stands centred, in every other mode its left edge is at least 8 px in.
Rows visible_columns(std::string_view mode, int W, BubbleSize size);

// A bubble drawn from a laid-out document: the part of its box that can show in a W x H
// window, with 2 px around, at device pixel ratio dpr; row and column are the box's first
// ones in it. A picture as wide or tall as the markup asks would not fit in memory.
struct BubblePicture {
    QImage image;
    int row = 0;
    int column = 0;
};
BubblePicture draw_bubble_picture(QTextDocument& doc, BubbleSize size, std::string_view mode, int H,
                                  qreal dpr, int W = 7680);

// Removes everything from character position `position` to the end.
void cut_document(QTextDocument& doc, int position);

// Top of the document's last line in document coordinates; 0 for no line. Lays out.
qreal last_line_top(QTextDocument& doc);

} // namespace tevaro
