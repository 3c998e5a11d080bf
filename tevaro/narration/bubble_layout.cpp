// SPDX-License-Identifier: GPL-3.0-or-later
// Bubble layout: short texts at once, long ones cut to what can show, on a worker thread.
#include "bubble_layout.h"

#include "long_passage.h"

#include <QTextBlock>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>

namespace tevaro {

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

namespace {

// Unique across every BubbleLayout of the program, so that what is kept for one layout is
// never taken for another's.
int next_layout_id() {
    static std::atomic<int> last{0};
    return ++last;
}

} // namespace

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
    layout_id_ = next_layout_id();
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
        layout_id_ = next_layout_id();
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
    layout_id_ = next_layout_id();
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

QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout) {
    QTextDocument& doc = layout.layout(say_text);
    return draw_bubble_document(p, x, y, doc, layout.size(), W, H, mode);
}

} // namespace tevaro
