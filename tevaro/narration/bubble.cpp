// SPDX-License-Identifier: GPL-3.0-or-later
// Speech bubble document, placement and drawing.
#include "bubble.h"

#include "../settings.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace tevaro {

namespace {

bool on_gui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Transparent, so that it shows nothing at whatever size the markup draws it; never null, since
// the toolkit opens the name itself when it gets a null picture.
QImage blank_picture() {
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    return nothing;
}

class BubbleDocument : public QTextDocument {
public:
    explicit BubbleDocument(std::shared_ptr<PassageResources> resources)
        : resources_(resources ? std::move(resources) : std::make_shared<PassageResources>()) {}

protected:
    // Kept with the document: the toolkit asks again on every layout and paint.
    QVariant loadResource(int type, const QUrl& name) override {
        QVariant r;
        if (type == QTextDocument::ImageResource) {
            QImage image = resources_->picture(name);
            if (image.isNull())
                image = blank_picture();
            // The toolkit draws pixmaps on the GUI thread and pictures on any other, and takes
            // only that kind as given; each made once here.
            if (on_gui_thread()) {
                QPixmap pixmap = QPixmap::fromImage(image);
                r = pixmap.isNull() ? QPixmap::fromImage(blank_picture()) : pixmap;
            } else {
                r = image;
            }
        } else if (type == QTextDocument::StyleSheetResource) {
            r = resources_->style_sheet(name);
        } else {
            return QVariant(); // the toolkit opens nothing else of its own accord
        }
        addResource(type, name, r);
        return r;
    }

private:
    std::shared_ptr<PassageResources> resources_;
};

} // namespace

QString bubble_html(const QString& fragment) {
    const QString color =
        QString::fromUtf8(BUBBLE_TEXT_COLOR.data(), static_cast<int>(BUBBLE_TEXT_COLOR.size()));
    return QStringLiteral("\n") + QString(8, QLatin1Char(' ')) +
           QStringLiteral("<div style=\"color:") + color + QStringLiteral(";\n") +
           QString(20, QLatin1Char(' ')) +
           QStringLiteral("background-color:rgba(0,0,0,0.55);\">\n") +
           QString(12, QLatin1Char(' ')) + fragment + QStringLiteral("\n") +
           QString(8, QLatin1Char(' ')) + QStringLiteral("</div>\n") + QString(8, QLatin1Char(' '));
}

std::unique_ptr<QTextDocument> make_bubble_document(std::shared_ptr<PassageResources> resources) {
    return std::make_unique<BubbleDocument>(std::move(resources));
}

QFont bubble_font() {
    QFont font(QStringLiteral("Segoe UI"), 12);
    font.setWeight(QFont::Bold);
    return font;
}

BubbleSize bubble_size(const QTextDocument& doc) {
    // Markup can ask for any size; held where the placement's sums still fit in an int.
    constexpr double limit = 1 << 29; // px
    auto whole = [limit](double v) { return static_cast<int>(std::clamp(v, 0.0, limit)); };
    // Both truncated toward zero before the padding is added.
    return {whole(doc.idealWidth()) + 18, whole(doc.size().height()) + 16};
}

QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y) {
    return place_bubble(mode, QRect(0, 0, W, H), size, x, y);
}

QRectF place_bubble(std::string_view mode, const QRect& area, BubbleSize size, double x, double y) {
    const int w = size.w;
    const int h = size.h;
    const int L = area.left();
    const int T = area.top();
    const int W = area.width();
    const int H = area.height();
    if (mode == "FIXED") {
        // Truncated toward zero within the area, as across the window.
        const int bx = L + static_cast<int>(W * 0.5 - w * 0.5);
        const int by = T + static_cast<int>(H * 0.82 - h);
        return QRectF(bx, by, w, h);
    }
    // The left and top margins are applied last and win over the right and bottom ones.
    constexpr double LEFT_OF_ORB_PX = 12.0; // px, the box's left edge from the orb's centre
    constexpr double ABOVE_ORB_PX = 70.0;   // px, the box's bottom edge above the orb's centre
    constexpr int EDGE_MARGIN_PX = 8;       // px kept from the area's edges
    const double bx = std::max(L + double(EDGE_MARGIN_PX),
                               std::min(x - LEFT_OF_ORB_PX, double(L + W - w - EDGE_MARGIN_PX)));
    const double by = std::max(T + double(EDGE_MARGIN_PX),
                               std::min(y - ABOVE_ORB_PX - h, double(T + H - h - EDGE_MARGIN_PX)));
    return QRectF(bx, by, w, h);
}

QRectF bubble_text_rect(const QRectF& box, const QSizeF& text_size) {
    return QRectF(box.x() + 9, box.y() + 7, text_size.width(), text_size.height());
}

QRectF bubble_paint_bounds(const QRectF& box, const QSizeF& text_size) {
    // The block background of the text fills the whole text width, which can pass the box.
    return box.united(bubble_text_rect(box, text_size))
        .adjusted(-2, -2, 2, 2); // px: pen, antialiasing
}

QRectF bubble_paint_bounds(const QRectF& box, const QTextDocument& doc) {
    return bubble_paint_bounds(box, doc.size());
}

void draw_bubble_direct(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H) {
    p.setBrush(QColor(0, 0, 0, BUBBLE_BG_ALPHA));
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawRoundedRect(r, 14, 14);
    // Only the lines that can show are drawn: a passage far taller than the window would
    // otherwise be rasterised whole on every frame. The limit lies outside every pixel that
    // the paint can touch, so it changes none.
    const QRectF reach =
        (p.hasClipping() ? p.clipBoundingRect() : QRectF(0, 0, W, H)).adjusted(-4, -4, 4, 4);
    p.save();
    p.translate(r.x() + 9, r.y() + 7);
    doc.drawContents(&p, reach.translated(-(r.x() + 9), -(r.y() + 7)));
    p.restore();
}

QImage* bubble_target_image(QPainter& p) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping() ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0 ||
        p.deviceTransform().type() > QTransform::TxScale)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    return image->depth() == 32 ? image : nullptr;
}

void draw_bubble_at(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H, QImage* layer) {
    // Clipped to a repaint region of several rectangles, the 1 px outline hands its pixels to
    // the blender one at a time where it steps backwards, each through a search of the
    // region: about half of the bubble's cost. So the bubble is drawn, unclipped, onto a
    // copy of the pixels beneath it, and the region's part of that copy is put back: the
    // pixels of drawing the whole window.
    QImage* target = bubble_target_image(p);
    const QRegion region = target ? p.paintEngine()->systemClip() : QRegion();
    if (region.rectCount() < 2) {
        draw_bubble_direct(p, r, doc, W, H);
        return;
    }
    const QTransform device = p.deviceTransform();
    const QRect area = device.mapRect(bubble_paint_bounds(r, doc)).toAlignedRect() & target->rect();
    const QRegion shown = region & area;
    if (shown.isEmpty())
        return;
    QImage own;
    if (!layer)
        layer = &own;
    if (layer->size() != area.size() || layer->format() != target->format())
        *layer = QImage(area.size(), target->format());
    const int bpl = target->bytesPerLine();
    const uchar* from = target->constBits() + area.y() * bpl + area.x() * 4;
    for (int row = 0; row < area.height(); ++row)
        std::memcpy(layer->scanLine(row), from + row * bpl, std::size_t(area.width()) * 4);
    {
        QPainter q(layer);
        q.setRenderHints(p.renderHints());
        // Device pixels of the window, moved by whole pixels to the copy's corner.
        q.setWorldTransform(device * QTransform::fromTranslate(-area.x(), -area.y()));
        draw_bubble_direct(q, r, doc, W, H);
    }
    // The painter draws into this very memory; constBits never makes a copy of it.
    auto* to = const_cast<uchar*>(target->constBits());
    for (const QRect& part : shown)
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(to + y * bpl + part.x() * 4,
                        layer->constScanLine(y - area.y()) + (part.x() - area.x()) * 4,
                        std::size_t(part.width()) * 4);
}

QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode) {
    return draw_bubble_document(p, x, y, doc, size, W, H, mode, QRect(0, 0, W, H));
}

QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode, const QRect& area, QImage* layer) {
    const QRectF r = place_bubble(mode, area, size, x, y);
    draw_bubble_at(p, r, doc, W, H, layer);
    return bubble_paint_bounds(r, doc);
}

} // namespace tevaro
