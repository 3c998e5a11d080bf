// SPDX-License-Identifier: GPL-3.0-or-later
// The bubble's pictures per phase, made on first use and copied into the paint's region.
#include "bubble_phases.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tevaro {

namespace {

// The phase nearest v, in steps of 1 / PHASES; *whole gets the pixel it counts from.
int phase_of(double v, int* whole) {
    double floor = std::floor(v);
    int q = static_cast<int>(std::lround((v - floor) * BubblePhases::PHASES));
    if (q == BubblePhases::PHASES) { // rounds up into the next pixel
        floor += 1;
        q = 0;
    }
    *whole = static_cast<int>(floor);
    return q;
}

const quint32* row_of(const QImage& image, int row) {
    return reinterpret_cast<const quint32*>(image.constScanLine(row));
}

// x's four 8-bit parts times a / 255, rounded, as the toolkit's blending multiplies them.
quint32 byte_mul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// n premultiplied pixels laid over out, as a source-over blend.
void blend_over(quint32* out, const quint32* from, int n) {
    for (int i = 0; i < n; ++i) {
        const quint32 s = from[i];
        const quint32 a = 255 - (s >> 24);
        out[i] = a == 0 ? s : s + byte_mul(out[i], a);
    }
}

} // namespace

void BubblePhases::clear() {
    for (Set& set : sets_)
        set = Set();
}

std::size_t BubblePhases::bytes() const {
    std::size_t n = 0;
    for (const Set& set : sets_)
        for (const Column& c : set.columns) {
            n += std::size_t(c.first.sizeInBytes());
            for (const Phase& ph : c.down)
                n += ph.pixels.size() * sizeof(quint32) + ph.runs.size() * sizeof(Run) +
                     ph.row_runs.size() * sizeof(int);
        }
    return n;
}

QImage BubblePhases::draw_phase(const Set& set, QTextDocument& doc, int across, int down) {
    QImage pic(set.size, set.format);
    if (pic.isNull()) // no memory for it: drawn directly instead
        return pic;
    pic.fill(0);
    QPainter q(&pic);
    q.setRenderHints(set.hints);
    // The box at (0, 0) lands at its phase, the picture's corner set.origin device px away.
    q.setWorldTransform(QTransform(set.scale, 0, 0, set.scale,
                                   double(across) / PHASES - set.origin.x(),
                                   double(down) / PHASES - set.origin.y()));
    const QRectF local = bubble_paint_bounds(QRectF(QPointF(0, 0), set.box_size), set.text_size);
    // Every line is drawn: the frame's drawing, whose box lies inside its window, draws them all.
    draw_bubble_direct(q, QRectF(QPointF(0, 0), set.box_size), doc,
                       static_cast<int>(std::ceil(local.right())) + 1,
                       static_cast<int>(std::ceil(local.bottom())) + 1);
    return pic;
}

bool BubblePhases::make(Set& set, QTextDocument& doc, int across, int down) {
    Column& column = set.columns[across];
    const int h = set.size.height();
    const int w = set.size.width();
    if (column.first.isNull()) {
        column.first = draw_phase(set, doc, across, 0);
        if (column.first.isNull())
            return false;
        column.down[0].made = true;
        column.down[0].row_runs.assign(std::size_t(h) + 1, 0);
        ++set.made;
    }
    Phase& phase = column.down[down];
    if (phase.made)
        return true;
    const QImage pic = draw_phase(set, doc, across, down);
    if (pic.isNull())
        return false;
    // The text keeps to whole rows while the box's edges move by the fraction: the first phase
    // moved down by the row the text went to matches all but those edges.
    auto differing = [&](int shift) {
        std::size_t n = 0;
        for (int y = 0; y < h; ++y) {
            const quint32* now = row_of(pic, y);
            const quint32* was =
                y - shift >= 0 && y - shift < h ? row_of(column.first, y - shift) : nullptr;
            for (int x = 0; x < w; ++x)
                n += now[x] != (was ? was[x] : 0u);
        }
        return n;
    };
    phase.shift = differing(1) < differing(0) ? 1 : 0;
    phase.row_runs.assign(std::size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        phase.row_runs[std::size_t(y)] = static_cast<int>(phase.runs.size());
        const quint32* now = row_of(pic, y);
        const int from = y - phase.shift;
        const quint32* was = from >= 0 && from < h ? row_of(column.first, from) : nullptr;
        int x = 0;
        while (x < w) {
            if (now[x] == (was ? was[x] : 0u)) {
                ++x;
                continue;
            }
            Run run;
            run.x = x;
            run.at = phase.pixels.size();
            while (x < w && now[x] != (was ? was[x] : 0u))
                phase.pixels.push_back(now[x++]);
            run.length = x - run.x;
            phase.runs.push_back(run);
        }
    }
    phase.row_runs[std::size_t(h)] = static_cast<int>(phase.runs.size());
    phase.made = true;
    ++set.made;
    return true;
}

bool BubblePhases::draw(QPainter& p, const QRectF& box, QTextDocument& doc, const QSizeF& text_size,
                        int layout, int W, int H, const QRectF& beneath) {
    QImage* target = bubble_target_image(p);
    if (!target)
        return false;
    const QTransform device = p.deviceTransform();
    const qreal scale = device.m11();
    if (device.m22() != scale || scale <= 0)
        return false;
    const QRectF bounds = bubble_paint_bounds(box, text_size);
    if (!QRectF(0, 0, W, H).contains(bounds))
        return false;
    QRegion region = p.paintEngine()->systemClip();
    if (region.isEmpty())
        region = target->rect();
    region &= target->rect();
    // A window that the bubble does not reach has nothing to copy, and keeps the pictures of
    // the one it does.
    if (!region.intersects(device.mapRect(bounds).toAlignedRect().adjusted(-2, -2, 2, 2)))
        return true;
    Set* chosen = nullptr;
    for (Set& set : sets_)
        if (set.layout == layout && set.scale == scale && set.format == target->format() &&
            set.box_size == box.size() && set.text_size == text_size &&
            set.hints == p.renderHints())
            chosen = &set;
    if (!chosen) {
        // Another layout's pictures are of a text that no longer shows.
        for (Set& set : sets_)
            if (set.layout != layout)
                set = Set();
        chosen = sets_[0].used <= sets_[1].used ? &sets_[0] : &sets_[1];
        *chosen = Set();
        chosen->layout = layout;
        chosen->scale = scale;
        chosen->format = target->format();
        chosen->box_size = box.size();
        chosen->text_size = text_size;
        chosen->hints = p.renderHints();
        // A pixel of room on every side, and one more below and right for the phase's shift.
        const QRectF local = bubble_paint_bounds(QRectF(QPointF(0, 0), box.size()), text_size);
        const QRectF dev(local.x() * scale, local.y() * scale, local.width() * scale,
                         local.height() * scale);
        chosen->origin = QPoint(static_cast<int>(std::floor(dev.left())) - 1,
                                static_cast<int>(std::floor(dev.top())) - 1);
        chosen->size = QSize(static_cast<int>(std::ceil(dev.right())) + 2 - chosen->origin.x(),
                             static_cast<int>(std::ceil(dev.bottom())) + 2 - chosen->origin.y());
    }
    Set& set = *chosen;
    set.used = ++draws_;
    if (double(set.size.width()) * set.size.height() > MAX_PICTURE_PIXELS)
        return false;
    const QPointF corner = device.map(box.topLeft());
    int ix = 0;
    int iy = 0;
    const int across = phase_of(corner.x(), &ix);
    const int down = phase_of(corner.y(), &iy);
    const QRect placed(ix + set.origin.x(), iy + set.origin.y(), set.size.width(),
                       set.size.height());
    // Rows that something drawn lies under are blended over it; the rest is put in place.
    const QRect under = beneath.isEmpty()
                            ? QRect()
                            : device.mapRect(beneath).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!make(set, doc, across, down))
        return false;

    region &= placed;
    const Column& column = set.columns[across];
    const Phase& phase = column.down[down];
    const int bpl = target->bytesPerLine();
    // The painter draws into this very memory; constBits never makes a copy of it.
    auto* to = const_cast<uchar*>(target->constBits());
    std::vector<quint32> line; // a blended row of the phase, put together first
    for (const QRect& part : region) {
        const int x0 = part.x() - placed.x();
        const int n = part.width();
        const bool over_columns = under.left() <= part.right() && under.right() >= part.left();
        for (int y = part.top(); y <= part.bottom(); ++y) {
            quint32* out = reinterpret_cast<quint32*>(to + std::ptrdiff_t(y) * bpl) + part.x();
            const int row = y - placed.y();
            const int from = row - phase.shift;
            const quint32* first =
                from >= 0 && from < set.size.height() ? row_of(column.first, from) : nullptr;
            const int runs_begin = phase.row_runs[std::size_t(row)];
            const int runs_end = phase.row_runs[std::size_t(row) + 1];
            if (over_columns && y >= under.top() && y <= under.bottom()) {
                line.assign(std::size_t(set.size.width()), 0u);
                if (first)
                    std::memcpy(line.data(), first, line.size() * 4);
                for (int k = runs_begin; k < runs_end; ++k) {
                    const Run& run = phase.runs[std::size_t(k)];
                    std::memcpy(line.data() + run.x, phase.pixels.data() + run.at,
                                std::size_t(run.length) * 4);
                }
                blend_over(out, line.data() + x0, n);
                continue;
            }
            if (first)
                std::memcpy(out, first + x0, std::size_t(n) * 4);
            else
                std::memset(out, 0, std::size_t(n) * 4);
            for (int k = runs_begin; k < runs_end; ++k) {
                const Run& run = phase.runs[std::size_t(k)];
                const int a = std::max(run.x, x0);
                const int b = std::min(run.x + run.length, x0 + n);
                if (a < b)
                    std::memcpy(out + (a - x0), phase.pixels.data() + run.at + (a - run.x),
                                std::size_t(b - a) * 4);
            }
        }
    }
    return true;
}

} // namespace tevaro
