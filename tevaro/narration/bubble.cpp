// SPDX-License-Identifier: GPL-3.0-or-later
// Speech bubble layout and drawing.
#include "bubble.h"

#include "../settings.h"

#include "regular_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tevaro {

namespace {

// A file: path (relative ones from the working folder, as before) or empty for other schemes.
QString local_path(const QUrl& url) {
    QUrl u = url;
    if (u.isRelative())
        u.setScheme(QStringLiteral("file"));
    return u.isLocalFile() ? u.toLocalFile() : QString();
}

// The payload of a data: URL, data:[<type>][;base64],<data>; nullopt when it is none.
std::optional<QByteArray> data_url_bytes(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray whole = url.path(QUrl::FullyEncoded).toLatin1();
    const int comma = whole.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray head = whole.left(comma).toLower();
    const QByteArray data = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    return head.endsWith(";base64") ? QByteArray::fromBase64(data) : data;
}

// Decodes bytes when their header promises at most max_pixels, so that a small file cannot
// unpack into gigabytes. A format that does not say its size before decoding is refused.
QImage decode_picture(const QByteArray& bytes, qint64 max_pixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > max_pixels)
        return QImage();
    QImage image;
    if (!reader.read(&image) || qint64(image.width()) * image.height() > max_pixels)
        return QImage();
    return image;
}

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

QImage PassageResources::picture(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    const auto known = pictures_.constFind(url);
    if (known != pictures_.constEnd())
        return *known;
    QImage image;
    std::optional<QByteArray> bytes = data_url_bytes(url);
    if (!bytes && bytes_ < 2 * MAX_PICTURE_BYTES)
        bytes = read_regular_file(local_path(url),
                                  std::min(MAX_PICTURE_BYTES, 2 * MAX_PICTURE_BYTES - bytes_));
    ++reads_;
    if (bytes) {
        bytes_ += bytes->size();
        image =
            decode_picture(*bytes, std::min(MAX_PICTURE_PIXELS, 2 * MAX_PICTURE_PIXELS - pixels_));
        pixels_ += qint64(image.width()) * image.height();
    }
    pictures_.insert(url, image); // a failure too: it is not tried again
    return image;
}

QString PassageResources::style_sheet(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    const auto known = style_sheets_.constFind(url);
    if (known != style_sheets_.constEnd())
        return *known;
    std::optional<QByteArray> bytes = data_url_bytes(url);
    if (!bytes)
        bytes = read_regular_file(local_path(url), MAX_STYLE_SHEET_BYTES);
    ++reads_;
    const QString text =
        bytes && bytes->size() <= MAX_STYLE_SHEET_BYTES ? QString::fromUtf8(*bytes) : QString();
    style_sheets_.insert(url, text);
    return text;
}

int PassageResources::reads() const {
    QMutexLocker lock(&mutex_);
    return reads_;
}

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

QRectF bubble_text_rect(const QRectF& box, const QTextDocument& doc) {
    return bubble_text_rect(box, doc.size());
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

namespace {

// The image a painter draws into, when it is one the bubble can be drawn beside and copied
// into: 32-bit pixels, normal blending, no clip but the paint region, no turn or shear.
QImage* layer_target(QPainter& p) {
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

} // namespace

void draw_bubble_at(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H, QImage* layer) {
    // Clipped to a repaint region of several rectangles, the 1 px outline hands its pixels to
    // the blender one at a time where it steps backwards, each through a search of the
    // region: about half of the bubble's cost. So the bubble is drawn, unclipped, onto a
    // copy of the pixels beneath it, and the region's part of that copy is put back: the
    // pixels of drawing the whole window.
    QImage* target = layer_target(p);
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

QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout) {
    QTextDocument& doc = layout.layout(say_text);
    return draw_bubble_document(p, x, y, doc, layout.size(), W, H, mode);
}

} // namespace tevaro
