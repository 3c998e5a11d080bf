// SPDX-License-Identifier: GPL-3.0-or-later
// Where a cursor sample comes from: the compositor's last report, else the toolkit's position.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <functional>
#include <optional>

namespace tevaro {

// A desktop's own reading of the toolkit's cursor position, cheaper than the toolkit's: a
// question sent when the cursor timer fires, whose answer is read once the frame has been
// drawn, by which time it has come.
class CursorSource {
public:
    virtual ~CursorSource() = default;
    // Sends the question; false where this source has no answer now, and the toolkit's
    // position serves.
    virtual bool ask() = 0;
    // The answer to the question asked, waiting for it if it has not come; std::nullopt where
    // the desktop had none.
    virtual std::optional<QPoint> answer() = 0;
};

// On a desktop whose compositor reports the cursor (an X11 client there sees the pointer only
// over its own windows), the reports win; until the first one, and after they stop, the
// toolkit's position serves.
class CursorChoice {
public:
    // A position in the overlay's global coordinates.
    void report(const QPoint& p) {
        if (sampled_ && p != *sampled_ && !away_)
            away_ = p;
        reported_ = p;
    }
    // The reports have stopped for good (the compositor left); back to the toolkit.
    void forget() {
        reported_.reset();
        sampled_.reset();
        away_.reset();
    }
    bool has_report() const { return reported_.has_value(); }
    // The position for one sample; toolkit is asked only when there is no report. Reports come
    // over the bus and a busy program reads several at once, so a pointer that went away and
    // came back between two samples would look as if it rested: that sample gets the first
    // place it went to, and the next one the place it came back to.
    QPoint position(const std::function<QPoint()>& toolkit) {
        if (!reported_)
            return toolkit();
        const QPoint p = reported_ == sampled_ && away_ ? *away_ : *reported_;
        away_.reset();
        sampled_ = p;
        return p;
    }

private:
    std::optional<QPoint> reported_;
    std::optional<QPoint> sampled_; // what the last sample got from the reports
    std::optional<QPoint> away_;    // the first report since then that left it
};

// A point of the compositor's desktop `from` placed on the overlay's desktop `to`, rounded to
// whole pixels and held inside `to` (a point beyond an edge lands on it). The two differ where
// the X11 server is scaled against the compositor's logical coordinates; a `from` less than a
// pixel wide or high means the coordinates are the same.
QPoint map_compositor_point(const QPointF& p, const QRectF& from, const QRect& to);

// An area of the compositor's desktop `from` (a full-screen window's) placed on `to` the same
// way, its edges rounded to whole pixels and cut to `to`; empty for an empty or non-finite area
// and for one wholly outside `to`.
QRect map_compositor_rect(const QRectF& r, const QRectF& from, const QRect& to);

} // namespace tevaro
