// SPDX-License-Identifier: GPL-3.0-or-later
// Bubble layout: short texts at once, long ones cut to what can show, on a worker thread.
#include "long_passage.h"

#include "../settings.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QThread>

#include <string>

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

// A long text's layout on its own thread. Created and deleted on the thread that asks. The
// worker finds how much can show, lays that out and draws it into a picture; the frame loop
// copies the picture. The toolkit keeps font engines per thread and drops them with the
// thread, so a layout is never handed over: a text that is not cut, which is drawn as any
// other, goes over parsed but not laid out.
struct BubbleLayout::Pending {
    QString text;
    int reach = 0;
    int across = 0;
    std::string mode;
    qreal dpr = 1.0;
    std::shared_ptr<PassageResources> resources;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // The worker's until done, then the asking thread's.
    CutPlan plan;
    std::unique_ptr<QTextDocument> doc; // when not cut
    BubblePicture picture;              // when cut
    QSizeF text_size;
    std::unique_ptr<QThread> thread;

    Pending(const QString& t, int r, int a, std::string m, qreal d,
            std::shared_ptr<PassageResources> res)
        : text(t), reach(r), across(a), mode(std::move(m)), dpr(d), resources(std::move(res)) {
        QThread* home = QThread::currentThread();
        thread.reset(QThread::create([this, home] { run(home); }));
        thread->start();
    }
    void run(QThread* home) {
        std::unique_ptr<QTextDocument> kept;
        plan = plan_cut(text, reach, &cancelled, &kept, resources);
        if (!plan.cancelled && !cancelled.load(std::memory_order_relaxed)) {
            if (plan.keep < 0) {
                doc = unlaid_document(text, -1, resources);
                doc->moveToThread(home);
            } else {
                kept->setTextWidth(plan.text_width); // narrowed, as the bubble lays out
                text_size = kept->size();
                picture = draw_bubble_picture(*kept, plan.size, mode, reach, dpr, across);
            }
        }
        done.store(true, std::memory_order_release);
    }
    // Waits for the worker: each of its steps is bounded, so this is short.
    ~Pending() {
        cancelled.store(true, std::memory_order_relaxed);
        thread->wait();
    }
    bool finished() const { return done.load(std::memory_order_acquire); }
};

BubbleLayout::BubbleLayout(bool reuse) : reuse_(reuse) {}
BubbleLayout::~BubbleLayout() = default;
BubbleLayout::BubbleLayout(BubbleLayout&&) noexcept = default;
BubbleLayout& BubbleLayout::operator=(BubbleLayout&&) noexcept = default;

void BubbleLayout::keep_picture(BubblePicture pic, int reach, int across, const std::string& mode,
                                qreal dpr) {
    picture_ = std::move(pic.image);
    picture_row_ = pic.row;
    picture_column_ = pic.column;
    picture_reach_ = reach;
    picture_across_ = across;
    picture_mode_ = mode;
    picture_dpr_ = dpr;
}

void BubbleLayout::take_document(std::unique_ptr<QTextDocument> doc) {
    doc_ = std::move(doc);
    // A line's shaped glyphs are otherwise thrown away after each draw and shaped again on
    // the next, every frame. Kept, they stay until the document is laid out anew.
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next())
        b.layout()->setCacheEnabled(true);
}

void BubbleLayout::adopt(std::unique_ptr<Pending> done) {
    done->thread->wait();
    if (done->plan.cancelled)
        return;
    if (!done->doc && done->picture.image.isNull()) {
        // Final for this text: a new worker would fail the same way, a core busy meanwhile.
        failed_text_ = done->text;
        return;
    }
    if (done->doc) {
        take_document(std::move(done->doc));
        doc_->setTextWidth(done->plan.text_width);
        text_size_ = doc_->size(); // lays it out here and now, not in pieces on later events
        cut_ = false;
        picture_ = QImage();
    } else {
        doc_.reset();
        text_size_ = done->text_size;
        cut_ = true;
        keep_picture(std::move(done->picture), done->reach, done->across, done->mode, done->dpr);
        ++pictures_made_;
    }
    size_ = done->plan.size;
    text_ = done->text;
    font_ = bubble_font();
    ++layouts_made_;
}

void BubbleLayout::retire_other(const QString& say_text) {
    if (!pending_ || pending_->text == say_text)
        return;
    pending_->cancelled.store(true, std::memory_order_relaxed);
    retired_.push_back(std::move(pending_));
}

void BubbleLayout::reap() {
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](const std::unique_ptr<Pending>& p) { return p->finished(); }),
                   retired_.end());
}

void BubbleLayout::start(const QString& say_text) {
    if (pending_) { // the same text, for another window
        pending_->cancelled.store(true, std::memory_order_relaxed);
        retired_.push_back(std::move(pending_));
    }
    pending_ =
        std::make_unique<Pending>(say_text, reach_, across_, mode_, dpr_, resources_for(say_text));
}

std::shared_ptr<PassageResources> BubbleLayout::resources_for(const QString& say_text) {
    if (!resources_ || resources_text_ != say_text) {
        resources_ = std::make_shared<PassageResources>();
        resources_text_ = say_text;
    }
    return resources_;
}

QTextDocument& BubbleLayout::layout(const QString& say_text) {
    retire_other(say_text);
    if (say_text.size() > QUICK_LAYOUT_CHARS) {
        if (doc_ && text_ == say_text)
            return *doc_;
        if (pending_ && pending_->text == say_text) {
            adopt(std::move(pending_));
            if (doc_ && text_ == say_text)
                return *doc_;
        }
        PreparedBubble r = prepare_cut(say_text, reach_, resources_for(say_text));
        take_document(std::move(r.doc));
        doc_reach_ = reach_;
        size_ = r.size;
        text_size_ = doc_->size();
        cut_ = r.cut;
        picture_ = QImage();
        if (cut_) {
            keep_picture(draw_bubble_picture(*doc_, size_, mode_, reach_, dpr_, across_), reach_,
                         across_, mode_, dpr_);
        }
        text_ = say_text;
        font_ = bubble_font();
        ++layouts_made_;
        return *doc_;
    }
    const QFont font = bubble_font();
    if (reuse_ && doc_ && text_ == say_text && font_ == font)
        return *doc_;
    PreparedBubble r = prepare_whole(say_text, resources_for(say_text));
    take_document(std::move(r.doc));
    size_ = r.size;
    text_size_ = doc_->size();
    cut_ = false;
    picture_ = QImage();
    text_ = say_text;
    font_ = font;
    ++layouts_made_;
    return *doc_;
}

bool BubbleLayout::ready(const QString& say_text, int reach, std::string_view mode, qreal dpr,
                         int across) {
    reap();
    retire_other(say_text);
    if (say_text.size() <= QUICK_LAYOUT_CHARS) {
        layout(say_text);
        // Drawn once for the window and pixel ratio, then only copied while the orb moves: the
        // text's shaping and the rounded box took most of a frame's time when drawn each time.
        const bool fits = picture_layout_ == layouts_made_ && picture_reach_ == reach &&
                          picture_across_ == across && picture_mode_ == mode && picture_dpr_ == dpr;
        if (reuse_ && !fits) {
            // A bubble that markup makes nearly window-sized is drawn directly, as before,
            // rather than kept in a picture of up to a whole 8K screen.
            const Rows rows = visible_rows(mode, reach, size_);
            const Rows columns = visible_columns(mode, across, size_);
            const double pixels =
                double(rows.last - rows.first + 4) * (columns.last - columns.first + 4) * dpr * dpr;
            BubblePicture pic;
            if (pixels <= MAX_SHORT_PICTURE_PIXELS) {
                pic = draw_bubble_picture(*doc_, size_, mode, reach, dpr, across);
                ++pictures_made_;
            }
            keep_picture(std::move(pic), reach, across, std::string(mode), dpr);
            picture_layout_ = layouts_made_;
        }
        return true;
    }
    reach_ = std::max(reach, 1);
    across_ = std::max(across, 1);
    mode_ = std::string(mode);
    dpr_ = dpr;
    const bool have = text_ == say_text && (cut_ ? !picture_.isNull() : doc_ != nullptr);
    const bool fits = !cut_ || (picture_reach_ == reach_ && picture_across_ == across_ &&
                                picture_mode_ == mode_ && picture_dpr_ == dpr_);
    if (have && fits)
        return true;
    if (say_text == failed_text_ && !have)
        return false;
    if (pending_ && pending_->text == say_text && pending_->reach == reach_ &&
        pending_->across == across_ && pending_->mode == mode_ && pending_->dpr == dpr_) {
        if (pending_->finished())
            adopt(std::move(pending_));
    } else if (have && doc_ && doc_reach_ >= reach_) {
        // Cut here on this thread before: drawn again for the new window at once.
        keep_picture(draw_bubble_picture(*doc_, size_, mode_, reach_, dpr_, across_), reach_,
                     across_, mode_, dpr_);
    } else if (say_text != failed_text_) {
        start(say_text);
    }
    // A picture made for another window shows until the new one is done.
    return text_ == say_text && (cut_ ? !picture_.isNull() : doc_ != nullptr);
}

const QImage& BubbleLayout::picture(const QRectF& r, QPointF* at) const {
    // px: pen and antialiasing
    *at = QPointF(r.x() + picture_column_ - 2, r.y() + picture_row_ - 2);
    return picture_;
}

void BubbleLayout::settle() {
    if (pending_)
        adopt(std::move(pending_));
    retired_.clear();
}

} // namespace tevaro
