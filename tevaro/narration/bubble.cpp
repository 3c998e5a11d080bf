// Speech bubble layout and drawing.
#include "bubble.h"

#include "../settings.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace tevaro {

namespace {

// A book's markup may name any path as a picture. The toolkit reads local files to their end,
// which for a device never comes (/dev/zero fills the memory) and for a pipe blocks the
// frame loop; only regular files, and only up to a size any picture fits in, are read.
class BubbleDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        QUrl url = name;
        if (url.isRelative())
            url.setScheme(QStringLiteral("file")); // as the toolkit resolves it, without a base
        const QString local = url.toLocalFile();
        const QFileInfo info(local);
        if (local.isEmpty() || !info.exists())
            return QTextDocument::loadResource(type, name); // data: URLs, missing files
        constexpr qint64 max_bytes = 32 << 20;
        QFile file(local);
        if (info.isFile() && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(max_bytes + 1);
            if (bytes.size() <= max_bytes)
                return bytes;
        }
        // An empty answer would make the toolkit open the path itself: an invisible picture.
        QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
        nothing.fill(Qt::transparent);
        return nothing;
    }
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

std::unique_ptr<QTextDocument> make_bubble_document() {
    return std::make_unique<BubbleDocument>();
}

QFont bubble_font() {
    QFont font(QStringLiteral("Segoe UI"), 12);
    font.setWeight(QFont::Bold);
    return font;
}

BubbleSize bubble_size(const QTextDocument& doc) {
    // Both truncated toward zero before the padding is added.
    return {static_cast<int>(doc.idealWidth()) + 18, static_cast<int>(doc.size().height()) + 16};
}

QRectF place_bubble(std::string_view mode, int W, int H, BubbleSize size, double x, double y) {
    const int w = size.w;
    const int h = size.h;
    if (mode == "FIXED") {
        const int bx = static_cast<int>(W * 0.5 - w * 0.5);
        const int by = static_cast<int>(H * 0.82 - h);
        return QRectF(bx, by, w, h);
    }
    // The 8 px left and top margins are applied last and win over the right and bottom ones.
    const double bx = std::max(8.0, std::min(x - 12.0, double(W - w - 8)));
    const double by = std::max(8.0, std::min(y - 70.0 - h, double(H - h - 8)));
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

void draw_bubble_at(QPainter& p, const QRectF& r, QTextDocument& doc, int W, int H) {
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

QRectF draw_bubble_document(QPainter& p, double x, double y, QTextDocument& doc, BubbleSize size,
                            int W, int H, std::string_view mode) {
    const QRectF r = place_bubble(mode, W, H, size, x, y);
    draw_bubble_at(p, r, doc, W, H);
    return bubble_paint_bounds(r, doc);
}

QRectF draw_bubble(QPainter& p, double x, double y, const QString& say_text, int W, int H,
                   std::string_view mode, BubbleLayout& layout) {
    QTextDocument& doc = layout.layout(say_text);
    return draw_bubble_document(p, x, y, doc, layout.size(), W, H, mode);
}

} // namespace tevaro
