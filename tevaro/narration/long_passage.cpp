// Bubble layout: short texts at once, long ones cut to what can show, on a worker thread.
#include "long_passage.h"

#include "../settings.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace tevaro {

PreparedBubble prepare_whole(const QString& say_text) {
    PreparedBubble r;
    // Font, width, then content: the order in which the document lays out.
    r.doc = make_bubble_document();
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

std::unique_ptr<QTextDocument> unlaid_document(const QString& say_text, int keep) {
    auto doc = make_bubble_document();
    doc->setDefaultFont(bubble_font());
    // Without a width the document is parsed but not laid out.
    doc->setHtml(say_text);
    if (keep >= 0)
        cut_document(*doc, keep);
    return doc;
}

CutPlan plan_cut(const QString& say_text, int reach, const std::atomic<bool>* cancelled) {
    auto stop = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    // Each try parses the whole HTML again, which is linear and fast; nothing is laid out
    // before the cut.
    for (int keep = CUT_FIRST_CHARS;; keep = std::min(2 * keep, CUT_MAX_CHARS)) {
        CutPlan plan;
        if (stop()) {
            plan.cancelled = true;
            return plan;
        }
        auto doc = unlaid_document(say_text, -1);
        const bool whole = doc->characterCount() - 1 <= keep;
        cut_document(*doc, keep);
        doc->setTextWidth(BUBBLE_MAX_W);
        const bool deep_enough = last_line_top(*doc) >= reach;
        if (whole || deep_enough || keep >= CUT_MAX_CHARS) {
            plan.keep = whole ? -1 : keep;
            plan.size = bubble_size(*doc);
            plan.text_width = doc->idealWidth();
            return plan;
        }
    }
}

PreparedBubble prepare_cut(const QString& say_text, int reach) {
    const CutPlan plan = plan_cut(say_text, reach);
    PreparedBubble r;
    r.doc = unlaid_document(say_text, plan.keep);
    r.doc->setTextWidth(plan.text_width);
    r.size = plan.size;
    r.cut = plan.keep >= 0;
    r.reach = r.cut ? reach : 0;
    return r;
}

// A long text's layout on its own thread. Created and deleted on the thread that asks.
// The worker finds how much can show and hands over that part parsed but not laid out: the
// toolkit keeps font engines per thread and drops them with the thread, so the layout that
// is drawn must be made on the drawing thread. It costs what the part that can show costs.
struct BubbleLayout::Pending {
    QString text;
    int reach = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // The worker's until done, then the asking thread's.
    CutPlan plan;
    std::unique_ptr<QTextDocument> doc;
    std::unique_ptr<QThread> thread;

    Pending(const QString& t, int r) : text(t), reach(r) {
        QThread* home = QThread::currentThread();
        thread.reset(QThread::create([this, home] {
            plan = plan_cut(text, reach, &cancelled);
            if (!plan.cancelled && !cancelled.load(std::memory_order_relaxed)) {
                doc = unlaid_document(text, plan.keep);
                doc->moveToThread(home);
            }
            done.store(true, std::memory_order_release);
        }));
        thread->start();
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

void BubbleLayout::adopt(std::unique_ptr<Pending> done) {
    done->thread->wait();
    if (!done->doc)
        return;
    doc_ = std::move(done->doc);
    doc_->setTextWidth(done->plan.text_width);
    doc_->size(); // lays it out here and now, not in pieces on later events
    size_ = done->plan.size;
    cut_ = done->plan.keep >= 0;
    cut_reach_ = cut_ ? done->reach : 0;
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
        PreparedBubble r = prepare_cut(say_text, reach_);
        doc_ = std::move(r.doc);
        size_ = r.size;
        cut_ = r.cut;
        cut_reach_ = r.reach;
        text_ = say_text;
        font_ = bubble_font();
        ++layouts_made_;
        return *doc_;
    }
    const QFont font = bubble_font();
    if (reuse_ && doc_ && text_ == say_text && font_ == font)
        return *doc_;
    PreparedBubble r = prepare_whole(say_text);
    doc_ = std::move(r.doc);
    size_ = r.size;
    cut_ = false;
    text_ = say_text;
    font_ = font;
    ++layouts_made_;
    return *doc_;
}

QTextDocument* BubbleLayout::ready(const QString& say_text, int reach) {
    reap();
    retire_other(say_text);
    if (say_text.size() <= QUICK_LAYOUT_CHARS)
        return &layout(say_text);
    reach = std::max(reach, 1);
    reach_ = reach;
    // A long text is kept whatever the comparison builds ask: it is laid out once.
    if (doc_ && text_ == say_text && (!cut_ || reach <= cut_reach_))
        return doc_.get();
    if (pending_ && pending_->text == say_text && pending_->reach >= reach) {
        if (!pending_->finished())
            return nullptr;
        adopt(std::move(pending_));
        return doc_ && text_ == say_text ? doc_.get() : nullptr;
    }
    if (pending_) { // the same text, for a smaller window
        pending_->cancelled.store(true, std::memory_order_relaxed);
        retired_.push_back(std::move(pending_));
    }
    pending_ = std::make_unique<Pending>(say_text, reach);
    return nullptr;
}

const QImage& BubbleLayout::picture(const QRectF& r, int W, int H, qreal dpr, QPointF* at) {
    // px: what the pen and its antialiasing take around the box
    const double top = std::floor(std::max(r.y() - 2, -2.0));
    const double bottom = std::ceil(std::min(r.bottom() + 2, H + 2.0));
    *at = QPointF(r.x() - 2, top);
    const QRectF key(0, r.y(), r.width(), r.height());
    if (picture_layout_ == layouts_made_ && picture_box_ == key && picture_h_ == H &&
        picture_dpr_ == dpr && doc_)
        return picture_;
    const QSize size(int(r.width()) + 4, int(std::max(0.0, bottom - top)));
    picture_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(dpr);
    picture_.fill(Qt::transparent);
    if (doc_ && !size.isEmpty()) {
        QPainter p(&picture_);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-at->x(), -at->y());
        p.setClipRect(QRectF(*at, QSizeF(size)));
        draw_bubble_at(p, r, *doc_, W, H);
    }
    picture_layout_ = layouts_made_;
    picture_box_ = key;
    picture_h_ = H;
    picture_dpr_ = dpr;
    return picture_;
}

void BubbleLayout::settle() {
    if (pending_)
        adopt(std::move(pending_));
    retired_.clear();
}

} // namespace tevaro
