// SPDX-License-Identifier: GPL-3.0-or-later
// The speech bubble: its HTML wrapper, size, placement, layout reuse and drawn picture.
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/bubble_layout.h"
#include "tevaro/narration/lines.h"
#include "tevaro/narration/long_passage.h"
#include "tevaro/narration/passage_resources.h"
#include "tevaro/settings.h"

#include "fakes.h"
#include "image_compare.h"
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextImageFormat>

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace tevaro;

namespace {

// The document alone, drawn at the origin of a transparent image of its size.
QImage picture_of(QTextDocument& doc) {
    QImage img =
        blank(int(std::ceil(doc.size().width())) + 1, int(std::ceil(doc.size().height())) + 1);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    doc.drawContents(&p);
    p.end();
    return img;
}

// The whole bubble as the window draws it, into a W x H image.
QImage bubble_picture(const QString& html, BubbleLayout& layout, int W, int H, double x, double y,
                      std::string_view mode, QRectF* bounds = nullptr) {
    QImage img = blank(W, H);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = draw_bubble(p, x, y, html, W, H, mode, layout);
    p.end();
    if (bounds)
        *bounds = b;
    return img;
}

QRect opaque_bounds(const QImage& img) {
    QRect r;
    for (int yy = 0; yy < img.height(); ++yy)
        for (int xx = 0; xx < img.width(); ++xx)
            if (qAlpha(img.pixel(xx, yy)) != 0)
                r |= QRect(xx, yy, 1, 1);
    return r;
}

const QString kShort = QStringLiteral("Hello");
const QString kKorean = QStringLiteral("🎮 TEVARO — 조작 키<br><br>ESC : 즉시 종료 (강제 종료)");
const QString kLong = QStringLiteral(
    "A passage long enough to wrap inside the bubble's width, so that the layout has "
    "several lines to break and the narrowed width has to keep every one of its breaks.");

} // namespace

class TestBubble : public QObject {
    Q_OBJECT
private slots:
    void pictures_data();
    void pictures();
    void html_wrapper_data();
    void html_wrapper();
    void place_data();
    void place();
    void size_truncates_data();
    void size_truncates();
    void layout_matches_fresh_data();
    void layout_matches_fresh();
    void layout_reuse();
    void drawn_picture_data();
    void drawn_picture();
    void kept_picture_matches_direct_data();
    void kept_picture_matches_direct();
    void kept_picture_follows_changes_data();
    void kept_picture_follows_changes();
    void drawn_through_region_data();
    void drawn_through_region();
    void kept_glyphs_match_fresh_data();
    void kept_glyphs_match_fresh();
};

void TestBubble::html_wrapper_data() {
    QTest::addColumn<QString>("fragment");
    QTest::newRow("empty") << QString();
    QTest::newRow("Hello") << kShort;
    QTest::newRow("<b>[ERROR]</b>") << QStringLiteral("<b>[ERROR]</b>");
    QTest::newRow("empty-list line")
        << QStringLiteral("<b>[EMPTY]</b><br>TEVARO_LINES가 비어있습니다.");
    QTest::newRow("line with breaks and emoji") << kKorean;
}

void TestBubble::html_wrapper() {
    QFETCH(QString, fragment);
    const QString expected =
        QStringLiteral("\n        <div style=\"color:#FFFFFF;\n"
                       "                    background-color:rgba(0,0,0,0.55);\">\n"
                       "            ") +
        fragment + QStringLiteral("\n        </div>\n        ");
    const QString got = bubble_html(fragment);
    QCOMPARE(got, expected);
    QCOMPARE(got.size() - fragment.size(), 129);
}

void TestBubble::place_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("bx");
    QTest::addColumn<double>("by");
    QTest::newRow("FIXED 1920x1080 300x100") << QStringLiteral("FIXED") << 1920 << 1080 << 300
                                             << 100 << 500.4 << 600.7 << 810.0 << 785.0;
    QTest::newRow("FIXED odd width truncates 810.5")
        << QStringLiteral("FIXED") << 1921 << 1080 << 300 << 100 << 0.0 << 0.0 << 810.0 << 785.0;
    QTest::newRow("FIXED taller than window")
        << QStringLiteral("FIXED") << 1920 << 1080 << 300 << 1200 << 0.0 << 0.0 << 810.0 << -314.0;
    QTest::newRow("FIXED negative -100.5 truncates to -100")
        << QStringLiteral("FIXED") << 100 << 1080 << 301 << 100 << 0.0 << 0.0 << -100.0 << 785.0;
    QTest::newRow("FIXED wider than window")
        << QStringLiteral("FIXED") << 200 << 1080 << 300 << 100 << 0.0 << 0.0 << -50.0 << 785.0;
    QTest::newRow("FOLLOW orb (500.4, 600.7)") << QStringLiteral("FOLLOW") << 1920 << 1080 << 300
                                               << 100 << 500.4 << 600.7 << 488.4 << 430.7;
    QTest::newRow("FOLLOW orb (10, 50) top-left margins")
        << QStringLiteral("FOLLOW") << 1920 << 1080 << 300 << 100 << 10.0 << 50.0 << 8.0 << 8.0;
    QTest::newRow("FOLLOW orb (1900, 600) right margin")
        << QStringLiteral("FOLLOW") << 1920 << 1080 << 300 << 100 << 1900.0 << 600.0 << 1612.0
        << 430.0;
    QTest::newRow("FOLLOW orb (500, 1200) bottom margin")
        << QStringLiteral("FOLLOW") << 1920 << 1080 << 300 << 100 << 500.0 << 1200.0 << 488.0
        << 972.0;
    QTest::newRow("FOLLOW taller than window") << QStringLiteral("FOLLOW") << 1920 << 1080 << 300
                                               << 1200 << 500.0 << 600.0 << 488.0 << 8.0;
    QTest::newRow("FOLLOW wider than window")
        << QStringLiteral("FOLLOW") << 200 << 1080 << 300 << 100 << 100.0 << 600.0 << 8.0 << 430.0;
    QTest::newRow("fixed in lower case follows") << QStringLiteral("fixed") << 1920 << 1080 << 300
                                                 << 100 << 500.4 << 600.7 << 488.4 << 430.7;
}

void TestBubble::place() {
    QFETCH(QString, mode);
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, bx);
    QFETCH(double, by);
    const QByteArray m = mode.toLatin1();
    const QRectF r = place_bubble(std::string_view(m.constData(), std::size_t(m.size())), W, H,
                                  BubbleSize{w, h}, x, y);
    // Tight enough to tell 430.7 from 430 or 431; whole values must be exact.
    QVERIFY2(std::abs(r.x() - bx) < 1e-9, qPrintable(QString::number(r.x(), 'g', 17)));
    QVERIFY2(std::abs(r.y() - by) < 1e-9, qPrintable(QString::number(r.y(), 'g', 17)));
    QCOMPARE(r.width(), double(w));
    QCOMPARE(r.height(), double(h));
}

void TestBubble::size_truncates_data() {
    // An image of a set width in a block of a set line height: sizes that do not hang on a font.
    QTest::addColumn<double>("left_margin");
    QTest::addColumn<double>("image_w");
    QTest::addColumn<double>("line_h");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("32.6875 x 10.796875") << 12.7 << 20.0 << 10.8 << 50 << 26;
    QTest::newRow("45.890625 x 31.59375") << 5.9 << 40.0 << 31.6 << 63 << 47;
    QTest::newRow("70.1875 x 30.1875") << 30.2 << 40.0 << 30.2 << 88 << 46;
    QTest::newRow("20 x 10.796875") << 0.0 << 20.0 << 10.8 << 38 << 26;
}

void TestBubble::size_truncates() {
    QFETCH(double, left_margin);
    QFETCH(double, image_w);
    QFETCH(double, line_h);
    QFETCH(int, w);
    QFETCH(int, h);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot")), img);
    QTextCursor c(&doc);
    QTextBlockFormat block;
    block.setLineHeight(line_h, QTextBlockFormat::FixedHeight);
    block.setLeftMargin(left_margin);
    c.setBlockFormat(block);
    QTextImageFormat image;
    image.setName(QStringLiteral("dot"));
    image.setWidth(image_w);
    image.setHeight(line_h - 1);
    c.insertImage(image);
    const BubbleSize s = bubble_size(doc);
    QCOMPARE(s.w, w);
    QCOMPARE(s.h, h);
}

void TestBubble::layout_matches_fresh_data() {
    QTest::addColumn<QString>("html");
    QTest::newRow("Hello") << bubble_html(kShort);
    QTest::newRow("Korean with breaks") << bubble_html(kKorean);
    QTest::newRow("long wrapping passage") << bubble_html(kLong);
    QTest::newRow("empty-list line") << bubble_html(build_lines_from_tevaro({}).at(0));
}

void TestBubble::layout_matches_fresh() {
    QFETCH(QString, html);
    BubbleLayout cached;
    BubbleLayout fresh(false);
    // A different text first, so the cache has something to replace.
    cached.layout(bubble_html(QStringLiteral("x")));
    cached.layout(html);
    QTextDocument& reused = cached.layout(html);
    QTextDocument& made = fresh.layout(html);
    QCOMPARE(cached.layouts_made(), 2);
    QCOMPARE(cached.size().w, fresh.size().w);
    QCOMPARE(cached.size().h, fresh.size().h);
    QVERIFY(fresh.size().w > 18 && fresh.size().h > 16);
    const QImage a = picture_of(reused);
    const QImage b = picture_of(made);
    QCOMPARE(a.size(), b.size());
    QVERIFY(a == b);
    QVERIFY(opaque_bounds(a).isValid()); // something was drawn
    // The whole bubble too, drawn twice through the cache and once afresh.
    const QImage first = bubble_picture(html, cached, 800, 600, 300, 400, "FOLLOW");
    const QImage second = bubble_picture(html, cached, 800, 600, 300, 400, "FOLLOW");
    const QImage other = bubble_picture(html, fresh, 800, 600, 300, 400, "FOLLOW");
    QVERIFY(first == other);
    QVERIFY(second == other);
    QCOMPARE(cached.layouts_made(), 2);
}

void TestBubble::layout_reuse() {
    BubbleLayout cached;
    const QString a = bubble_html(kShort);
    const QString b = bubble_html(kLong);
    QCOMPARE(cached.layouts_made(), 0);
    cached.layout(a);
    cached.layout(a);
    QCOMPARE(cached.layouts_made(), 1);
    const BubbleSize size_a = cached.size();
    cached.layout(b);
    QCOMPARE(cached.layouts_made(), 2);
    BubbleLayout fresh_b(false);
    fresh_b.layout(b);
    QCOMPARE(cached.size().w, fresh_b.size().w);
    QCOMPARE(cached.size().h, fresh_b.size().h);
    QVERIFY(cached.size().h > size_a.h); // the new text's size, not the old one's
    QVERIFY(cached.size().w > size_a.w);
    // Only the last text is kept.
    cached.layout(a);
    QCOMPARE(cached.layouts_made(), 3);
    QCOMPARE(cached.size().w, size_a.w);
    QCOMPARE(cached.size().h, size_a.h);
    // Without reuse every call lays out.
    BubbleLayout never(false);
    never.layout(a);
    never.layout(a);
    QCOMPARE(never.layouts_made(), 2);
    // The long passage wraps at the text width: 420 px plus padding at most.
    QVERIFY(fresh_b.size().w <= 420 + 18);
}

void TestBubble::drawn_picture_data() {
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("Hello FOLLOW") << kShort << QStringLiteral("FOLLOW") << 300.0 << 400.0;
    QTest::newRow("Korean FOLLOW fractional orb")
        << kKorean << QStringLiteral("FOLLOW") << 300.4 << 420.6;
    QTest::newRow("long passage FIXED") << kLong << QStringLiteral("FIXED") << 0.0 << 0.0;
    QTest::newRow("<b>[ERROR]</b> FOLLOW")
        << QStringLiteral("<b>[ERROR]</b>") << QStringLiteral("FOLLOW") << 100.0 << 300.0;
}

void TestBubble::drawn_picture() {
    QFETCH(QString, fragment);
    QFETCH(QString, mode);
    QFETCH(double, x);
    QFETCH(double, y);
    const int W = 800, H = 600;
    const QByteArray m = mode.toLatin1();
    const std::string_view mv(m.constData(), std::size_t(m.size()));
    BubbleLayout layout;
    QRectF bounds;
    const QString html = bubble_html(fragment);
    const QImage img = bubble_picture(html, layout, W, H, x, y, mv, &bounds);
    const QRectF boxf = place_bubble(mv, W, H, layout.size(), x, y);
    // The pixels the box starts in and the first ones past its far edges.
    const int L = int(std::floor(boxf.left()));
    const int T = int(std::floor(boxf.top()));
    const int R = int(std::ceil(boxf.right()));
    const int B = int(std::ceil(boxf.bottom()));
    const int midx = (L + R) / 2;
    const int midy = (T + B) / 2;
    QVERIFY(L > 4 && T > 4 && R < W - 4 && B < H - 4);

    // The fill near each corner: black at the bubble's alpha, with nothing else over it.
    for (const QPoint& p :
         {QPoint(L + 5, T + 5), QPoint(R - 6, T + 5), QPoint(L + 5, B - 6), QPoint(R - 6, B - 6)}) {
        const QRgb px = img.pixel(p);
        QVERIFY2(std::abs(qAlpha(px) - 180) <= 1, qPrintable(QString::number(qAlpha(px))));
        QCOMPARE(qRed(px), 0);
        QCOMPARE(qGreen(px), 0);
        QCOMPARE(qBlue(px), 0);
    }
    // Just outside the rounded corners (radius 14), and beyond the sides: nothing.
    for (const QPoint& p :
         {QPoint(L + 1, T + 1), QPoint(R - 2, T + 1), QPoint(L + 1, B - 2), QPoint(R - 2, B - 2),
          QPoint(L - 2, midy), QPoint(R + 1, midy), QPoint(midx, T - 2), QPoint(midx, B + 1)})
        QCOMPARE(qAlpha(img.pixel(p)), 0);
    // The white pen along the straight left edge.
    int pen = 0;
    for (int xx = L - 1; xx <= L + 1; ++xx)
        pen = std::max(pen, qRed(img.pixel(xx, midy)));
    QVERIFY2(pen > 90, qPrintable(QString::number(pen)));

    // The text and its background start 9 px right of and 7 px below the box's corner. The
    // scans stay 14 px clear of the rounded corners.
    const QRgb fill = img.pixel(L + 5, T + 5);
    int first_col = W, first_row = H;
    for (int yy = T + 14; yy < B - 14; ++yy)
        for (int xx = L + 2; xx < R - 2; ++xx)
            if (img.pixel(xx, yy) != fill) {
                first_col = std::min(first_col, xx);
                break;
            }
    for (int xx = L + 14; xx < R - 14; ++xx)
        for (int yy = T + 2; yy < B - 2; ++yy)
            if (img.pixel(xx, yy) != fill) {
                first_row = std::min(first_row, yy);
                break;
            }
    const int text_x = int(std::floor(boxf.x() + 9));
    const int text_y = int(std::floor(boxf.y() + 7));
    // The text's own background begins inside the document's margin.
    const double margin = layout.layout(html).documentMargin();
    QCOMPARE(first_col, int(std::floor(boxf.x() + 9 + margin)));
    QCOMPARE(first_row, int(std::floor(boxf.y() + 7 + margin)));
    QVERIFY(first_col >= text_x && first_row >= text_y);
    // Some text is bright: the white glyphs.
    bool bright = false;
    for (int yy = T; yy < B && !bright; ++yy)
        for (int xx = text_x; xx < R - 9 && !bright; ++xx)
            bright = qRed(img.pixel(xx, yy)) > 200 && qAlpha(img.pixel(xx, yy)) > 200;
    QVERIFY(bright);

    // Every touched pixel lies within the returned bounds, and within the box and its pen.
    const QRect touched = opaque_bounds(img);
    QVERIFY(touched.isValid());
    QVERIFY2(bounds.toAlignedRect().contains(touched),
             qPrintable(QStringLiteral("touched %1,%2 %3x%4")
                            .arg(touched.x())
                            .arg(touched.y())
                            .arg(touched.width())
                            .arg(touched.height())));
    QVERIFY(boxf.adjusted(-1, -1, 1, 1).toAlignedRect().contains(touched));
}

// Pictures the markup names, from dir: "red.png" (a regular file), "pipe" (nobody writes to it)
// and "link" (to red.png); %1 stands for dir in the markup, %2 for red.png in base64.
void TestBubble::pictures_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<bool>("red"); // the picture shows
    QTest::addColumn<int>("reads");
    const QString size = QStringLiteral(" width=\"20\" height=\"20\">");
    QTest::newRow("a regular file") << "<img src=\"%1/red.png\"" + size << true << 1;
    QTest::newRow("a file: URL") << "<img src=\"file://%1/red.png\"" + size << true << 1;
    QTest::newRow("a link to a regular file") << "<img src=\"%1/link\"" + size << true << 1;
    QTest::newRow("a data: URL") << "<img src=\"data:image/png;base64,%2\"" + size << true << 1;
    QTest::newRow("the same file twice")
        << "<img src=\"%1/red.png\"" + size + "<img src=\"%1/red.png\"" + size << true << 1;
    QTest::newRow("without a size") << QStringLiteral("<img src=\"%1/red.png\">") << true << 1;
    QTest::newRow("a pipe") << "<img src=\"%1/pipe\"" + size << false << 1;
    QTest::newRow("a folder") << "<img src=\"%1\"" + size << false << 1;
    QTest::newRow("a missing file") << "<img src=\"%1/none.png\"" + size << false << 1;
    QTest::newRow("not a picture") << "<img src=\"%1/text.png\"" + size << false << 1;
}

void TestBubble::pictures() {
    QFETCH(QString, markup);
    QFETCH(bool, red);
    QFETCH(int, reads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    QVERIFY(picture.save(dir.filePath(QStringLiteral("red.png"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("red.png")), dir.filePath(QStringLiteral("link"))));
    QFile text(dir.filePath(QStringLiteral("text.png")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no picture") > 0);
    text.close();
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
#endif
    QFile png(dir.filePath(QStringLiteral("red.png")));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QString html =
        QString(markup)
            .replace(QLatin1String("%1"), dir.path())
            .replace(QLatin1String("%2"), QString::fromLatin1(png.readAll().toBase64()));
    // Two documents of one passage, as a long passage's tries make them: read once for both.
    auto resources = std::make_shared<PassageResources>();
    for (int i = 0; i < 2; ++i) {
        auto doc = make_bubble_document(resources);
        doc->setDefaultFont(bubble_font());
        doc->setTextWidth(BUBBLE_MAX_W);
        doc->setHtml(html);
        const QImage img = picture_of(*doc);
        bool seen = false;
        for (int y = 0; y < img.height() && !seen; ++y)
            for (int x = 0; x < img.width() && !seen; ++x)
                seen = img.pixel(x, y) == qRgb(255, 0, 0);
        QCOMPARE(seen, red);
    }
    QCOMPARE(resources->reads(), reads);
}

namespace {

// The bubble of html drawn directly with its box at box, as the window would draw it.
QImage direct_bubble(BubbleLayout& layout, const QString& html, const QRectF& box, int W, int H,
                     qreal dpr) {
    QImage img = window_image(W, H, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_bubble_direct(p, box, layout.layout(html), W, H);
    p.end();
    return img;
}

// The bubble copied from the layout's kept picture with its box at box.
QImage copied_bubble(const BubbleLayout& layout, const QRectF& box, int W, int H, qreal dpr) {
    QImage img = window_image(W, H, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPointF at;
    const QImage& pic = layout.picture(box, &at);
    p.drawImage(at, pic);
    p.end();
    return img;
}

} // namespace

void TestBubble::kept_picture_matches_direct_data() {
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("dpr");
    QTest::newRow("Hello FOLLOW") << kShort << QStringLiteral("FOLLOW") << 300.0 << 400.0 << 1.0;
    QTest::newRow("Korean FOLLOW fractional orb")
        << kKorean << QStringLiteral("FOLLOW") << 300.4 << 420.6 << 1.0;
    QTest::newRow("Korean FOLLOW fractional orb at scale 2")
        << kKorean << QStringLiteral("FOLLOW") << 300.4 << 420.6 << 2.0;
    QTest::newRow("long passage FIXED") << kLong << QStringLiteral("FIXED") << 0.0 << 0.0 << 1.0;
    QTest::newRow("long passage FIXED at scale 2")
        << kLong << QStringLiteral("FIXED") << 0.0 << 0.0 << 2.0;
    QTest::newRow("<b>[ERROR]</b> FOLLOW at the top-left margins")
        << QStringLiteral("<b>[ERROR]</b>") << QStringLiteral("FOLLOW") << 10.0 << 50.0 << 1.0;
}

// A short passage's bubble is drawn once and copied: every pixel where the direct drawing
// puts it, at the whole pixel the box is moved to.
void TestBubble::kept_picture_matches_direct() {
    QFETCH(QString, fragment);
    QFETCH(QString, mode);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, dpr);
    const int W = 800, H = 600;
    const std::string m = mode.toStdString();
    const QString html = bubble_html(fragment);
    BubbleLayout layout;
    QVERIFY(layout.ready(html, H, m, dpr, W));
    QVERIFY(layout.pictured());
    QCOMPARE(layout.pictures_made(), 1);
    const QRectF placed = place_bubble(m, W, H, layout.size(), x, y);
    const QRectF box(std::round(placed.x()), std::round(placed.y()), placed.width(),
                     placed.height());
    const QImage copied = copied_bubble(layout, box, W, H, dpr);
    const QImage direct = direct_bubble(layout, html, box, W, H, dpr);
    QVERIFY(opaque_bounds(direct).isValid());
    const QString diff = differs(copied, direct, 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Copied again for another place of the orb, without drawing it anew.
    const QRectF moved = box.translated(37, -21);
    QVERIFY(layout.ready(html, H, m, dpr, W));
    QCOMPARE(layout.pictures_made(), 1);
    const QString moved_diff = differs(copied_bubble(layout, moved, W, H, dpr),
                                       direct_bubble(layout, html, moved, W, H, dpr), 1);
    QVERIFY2(moved_diff.isEmpty(), qPrintable(moved_diff));
}

void TestBubble::kept_picture_follows_changes_data() {
    // What changes between the first picture and the second: the passage, the window's size
    // (a passage taller than the first window), the pixel ratio, the placement.
    QTest::addColumn<QString>("second_fragment");
    QTest::addColumn<int>("second_H");
    QTest::addColumn<double>("second_dpr");
    QTest::addColumn<QString>("second_mode");
    const QString tall = kLong + QStringLiteral("<br>") + kLong + QStringLiteral("<br>") + kLong;
    QTest::newRow("a new passage") << kKorean << 160 << 1.0 << QStringLiteral("FOLLOW");
    QTest::newRow("a taller window") << tall << 600 << 1.0 << QStringLiteral("FOLLOW");
    QTest::newRow("scale 2") << tall << 160 << 2.0 << QStringLiteral("FOLLOW");
    QTest::newRow("FIXED") << tall << 160 << 1.0 << QStringLiteral("FIXED");
}

// The kept picture is drawn anew whenever what it shows changes; a stale one would show the
// first passage, or the first window's rows only.
void TestBubble::kept_picture_follows_changes() {
    QFETCH(QString, second_fragment);
    QFETCH(int, second_H);
    QFETCH(double, second_dpr);
    QFETCH(QString, second_mode);
    const int W = 800;
    const QString first =
        bubble_html(kLong + QStringLiteral("<br>") + kLong + QStringLiteral("<br>") + kLong);
    const QString second = bubble_html(second_fragment);
    BubbleLayout layout;
    QVERIFY(layout.ready(first, 160, "FOLLOW", 1.0, W));
    QVERIFY(layout.size().h > 160); // taller than the first window
    QCOMPARE(layout.pictures_made(), 1);
    const std::string m = second_mode.toStdString();
    QVERIFY(layout.ready(second, second_H, m, second_dpr, W));
    QCOMPARE(layout.pictures_made(), 2);
    const QRectF placed = place_bubble(m, W, second_H, layout.size(), 300, second_H - 40);
    const QRectF box(std::round(placed.x()), std::round(placed.y()), placed.width(),
                     placed.height());
    const QString diff = differs(copied_bubble(layout, box, W, second_H, second_dpr),
                                 direct_bubble(layout, second, box, W, second_H, second_dpr), 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestBubble::drawn_through_region_data() {
    // The repaint region as the window's frames make it: the bubble's old and new places a
    // pixel apart, an orb's square far from it, or an orb's square over one of its corners
    // (where only part of the bubble is repainted).
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QString>("region");
    for (const double dpr : {1.0, 2.0}) {
        const QString at = dpr == 1.0 ? QString() : QStringLiteral(" at scale 2");
        QTest::addRow("Korean, old and new place%s", qPrintable(at))
            << kKorean << dpr << QStringLiteral("moved");
        QTest::addRow("long passage, old and new place and an orb%s", qPrintable(at))
            << kLong << dpr << QStringLiteral("moved+orb");
        QTest::addRow("Korean, an orb over a corner%s", qPrintable(at))
            << kKorean << dpr << QStringLiteral("corner");
    }
    // The whole window but one column of pixels at its right edge, at a fractional ratio too.
    for (const double dpr : {1.0, 1.5, 2.0})
        QTest::addRow("long passage, window but a column at scale %g", dpr)
            << kLong << dpr << QStringLiteral("window");
}

// Through a paint region of several rectangles the bubble gives, inside the region, the pixels
// of drawing it over the whole window, blended onto what lies beneath, and changes nothing
// outside it; at any fraction of a pixel.
void TestBubble::drawn_through_region() {
    QFETCH(QString, fragment);
    QFETCH(double, dpr);
    QFETCH(QString, region);
    const int W = 800, H = 600;
    const QString html = bubble_html(fragment);
    BubbleLayout layout;
    QTextDocument& doc = layout.layout(html);
    // Beneath: a glowing disc under the bubble's left part, as an orb's glow would lie.
    QImage beneath = window_image(W, H, dpr);
    {
        QPainter p(&beneath);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(QPointF(330, 300), 60);
        glow.setColorAt(0, QColor(96, 165, 250, 240));
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(330, 300), 60, 60);
    }
    QRandomGenerator random(7);
    QImage layer;
    for (int i = 0; i < 40; ++i) {
        const QRectF box(300 + random.generateDouble() * 3, 260 + random.generateDouble() * 3,
                         layout.size().w, layout.size().h);
        const QRect bounds = bubble_paint_bounds(box, doc).toAlignedRect();
        QRegion logical;
        if (region.startsWith(QLatin1String("moved")))
            logical = QRegion(bounds) + QRegion(bounds.translated(-1, 1));
        if (region.endsWith(QLatin1String("orb")))
            logical += QRect(320, 500, 60, 60);
        if (region == QLatin1String("corner"))
            logical = QRegion(bounds.right() - 40, bounds.bottom() - 30, 70, 70) +
                      QRect(100, 100, 40, 40);
        QRegion device = QTransform::fromScale(dpr, dpr).map(logical);
        if (region == QLatin1String("window"))
            device = QRegion(beneath.rect()) - QRect(beneath.width() - 2, 0, 1, beneath.height());
        QVERIFY(device.rectCount() > 1);

        QImage whole = beneath.copy();
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            draw_bubble_direct(p, box, doc, W, H);
        }
        QImage expected = beneath.copy();
        for (const QRect& r : device)
            for (int row = r.top(); row <= r.bottom(); ++row)
                std::memcpy(expected.scanLine(row) + r.x() * 4,
                            whole.constScanLine(row) + r.x() * 4, std::size_t(r.width()) * 4);
        QImage framed = beneath.copy();
        // What the backing store gives a window's paint: the region as the system clip.
        framed.paintEngine()->setSystemClip(device);
        {
            QPainter p(&framed);
            p.setRenderHint(QPainter::Antialiasing);
            draw_bubble_at(p, box, doc, W, H, &layer);
        }
        framed.paintEngine()->setSystemClip(QRegion());
        QVERIFY(!layer.isNull()); // drawn beside the window and copied in
        const QString diff = differs(framed, expected, 0);
        QVERIFY2(
            diff.isEmpty(),
            qPrintable(QStringLiteral("box at %1,%2: %3").arg(box.x()).arg(box.y()).arg(diff)));
    }
}

void TestBubble::kept_glyphs_match_fresh_data() {
    QTest::addColumn<QString>("html");
    QTest::newRow("Hello") << bubble_html(kShort);
    QTest::newRow("Korean with breaks") << bubble_html(kKorean);
    QTest::newRow("long wrapping passage") << bubble_html(kLong);
}

// The layout's document, drawn frame after frame, keeps its lines' shaped glyphs. Whatever
// it was drawn on before, and after it is laid out anew, it must draw what a new document
// draws once.
void TestBubble::kept_glyphs_match_fresh() {
    QFETCH(QString, html);
    constexpr int W = 700, H = 300; // px
    const QRectF box(20.4, 30.7, 600, 200);
    auto drawn = [&](QTextDocument& doc, qreal dpr) {
        QImage img = window_image(W, H, dpr);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw_bubble_direct(p, box, doc, W, H);
        p.end();
        return img;
    };
    auto fresh = [&](qreal dpr, qreal width) {
        std::unique_ptr<QTextDocument> doc = prepare_whole(html).doc;
        if (width > 0)
            doc->setTextWidth(width);
        return drawn(*doc, dpr);
    };
    BubbleLayout layout;
    QTextDocument& kept = layout.layout(html);
    const QImage once = drawn(kept, 1.0);
    QVERIFY(opaque_bounds(once).isValid());
    QVERIFY(drawn(kept, 1.0) == fresh(1.0, 0));
    QVERIFY(drawn(kept, 2.0) == fresh(2.0, 0));
    QVERIFY(drawn(kept, 1.0) == once);
    // Laid out anew at a narrower width: the long passage breaks into more lines.
    const qreal narrow = std::floor(kept.idealWidth() * 0.6);
    kept.setTextWidth(narrow);
    QVERIFY(drawn(kept, 1.0) == fresh(1.0, narrow));
    QVERIFY(drawn(kept, 1.5) == fresh(1.5, narrow));
}

QTEST_MAIN(TestBubble)
#include "tst_bubble.moc"
