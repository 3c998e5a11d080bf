// SPDX-License-Identifier: GPL-3.0-or-later
// Long passages: measured, cut to what can show and drawn, on whichever thread asks.
#include "long_passage.h"

#include "../settings.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tevaro {

PreparedBubble prepare_whole(const QString& say_text, std::shared_ptr<PassageResources> resources) {
    PreparedBubble r;
    // Font, width, then content: the order in which the document lays out.
    r.doc = make_bubble_document(std::move(resources));
    r.doc->setDefaultFont(bubble_font());
    r.doc->setTextWidth(BUBBLE_MAX_W);
    r.doc->setHtml(say_text);
    r.size = bubble_size(*r.doc);
    // Narrowed to the widest line, which keeps every line break: the text's block background
    // would otherwise fill the full width and stick out of a narrower bubble.
    r.doc->setTextWidth(r.doc->idealWidth());
    return r;
}

void cut_document(QTextDocument& doc, int position) {
    const int end = doc.characterCount() - 1; // the last paragraph separator stays
    if (position >= end)
        return;
    position = std::max(0, position);
    // Never between the halves of a surrogate pair.
    if (position > 0 && QChar(doc.characterAt(position)).isLowSurrogate())
        --position;
    QTextCursor c(&doc);
    c.setPosition(position);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

qreal last_line_top(QTextDocument& doc) {
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    doc.size(); // lays out what is not laid out yet
    for (QTextBlock b = doc.lastBlock(); b.isValid(); b = b.previous()) {
        const QTextLayout* l = b.layout();
        if (!l || l->lineCount() == 0)
            continue;
        return layout->blockBoundingRect(b).top() + l->lineAt(l->lineCount() - 1).y();
    }
    return 0;
}

std::unique_ptr<QTextDocument> unlaid_document(const QString& say_text, int keep,
                                               std::shared_ptr<PassageResources> resources) {
    auto doc = make_bubble_document(std::move(resources));
    doc->setDefaultFont(bubble_font());
    // Without a width the document is parsed but not laid out.
    doc->setHtml(say_text);
    if (keep >= 0)
        cut_document(*doc, keep);
    return doc;
}

CutPlan plan_cut(const QString& say_text, int reach, const std::atomic<bool>* cancelled,
                 std::unique_ptr<QTextDocument>* laid_out,
                 std::shared_ptr<PassageResources> resources) {
    // Every try reads the same pictures: once.
    if (!resources)
        resources = std::make_shared<PassageResources>();
    auto stop = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    // Each try parses the whole HTML again, which is linear and fast; nothing is laid out
    // before the cut. The next try keeps what the last one's depth says will reach, with a
    // margin, and at least twice as much.
    for (int keep = CUT_FIRST_CHARS;;) {
        CutPlan plan;
        if (stop()) {
            plan.cancelled = true;
            return plan;
        }
        auto doc = unlaid_document(say_text, -1, resources);
        const bool whole = doc->characterCount() - 1 <= keep;
        cut_document(*doc, keep);
        doc->setTextWidth(BUBBLE_MAX_W);
        const qreal depth = last_line_top(*doc);
        if (whole || depth >= reach || keep >= CUT_MAX_CHARS) {
            plan.keep = whole ? -1 : keep;
            plan.size = bubble_size(*doc);
            plan.text_width = doc->idealWidth();
            if (laid_out)
                *laid_out = std::move(doc);
            return plan;
        }
        const double wanted = 1.25 * keep * reach / std::max<qreal>(depth, 1);
        keep = int(std::min<double>(CUT_MAX_CHARS, std::max(2.0 * keep, wanted)));
    }
}

PreparedBubble prepare_cut(const QString& say_text, int reach,
                           std::shared_ptr<PassageResources> resources) {
    PreparedBubble r;
    const CutPlan plan = plan_cut(say_text, reach, nullptr, &r.doc, std::move(resources));
    r.doc->setTextWidth(plan.text_width);
    r.size = plan.size;
    r.cut = plan.keep >= 0;
    r.reach = r.cut ? reach : 0;
    return r;
}

// The part [first, last) of a box extent px long that a window px long shows: placed at start
// (FIXED), or else anywhere at least the 8 px margin in from the window's near edge.
static Rows visible_span(bool fixed, int start, int extent, int window) {
    Rows s;
    if (fixed) {
        s.first = std::max(0, -start);
        s.last = std::min(extent, window - start);
    } else {
        s.last = std::min(extent, window - 8); // px: the left or top margin
    }
    s.last = std::max(s.first, s.last);
    return s;
}

Rows visible_columns(std::string_view mode, int W, BubbleSize size) {
    const bool fixed = mode == "FIXED";
    return visible_span(fixed, fixed ? int(place_bubble(mode, W, 0, size, 0, 0).x()) : 0, size.w,
                        W);
}

Rows visible_rows(std::string_view mode, int H, BubbleSize size) {
    const bool fixed = mode == "FIXED";
    return visible_span(fixed, fixed ? int(place_bubble(mode, 0, H, size, 0, 0).y()) : 0, size.h,
                        H);
}

BubblePicture draw_bubble_picture(QTextDocument& doc, BubbleSize size, std::string_view mode, int H,
                                  qreal dpr, int W) {
    BubblePicture pic;
    const Rows rows = visible_rows(mode, H, size);
    const Rows columns = visible_columns(mode, W, size);
    pic.row = rows.first;
    pic.column = columns.first;
    const QSize logical(columns.last - columns.first + 4,
                        rows.last - rows.first + 4); // px: pen and antialiasing
    pic.image = QImage(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    if (pic.image.isNull()) // no memory for it: no picture, rather than a crash
        return pic;
    pic.image.setDevicePixelRatio(dpr);
    pic.image.fill(Qt::transparent);
    QPainter p(&pic.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(QPointF(0, 0), QSizeF(logical)));
    draw_bubble_at(p, QRectF(2 - columns.first, 2 - rows.first, size.w, size.h), doc,
                   logical.width(), logical.height());
    return pic;
}

} // namespace tevaro
