// SPDX-License-Identifier: GPL-3.0-or-later
// Long passages: cut to what can show, laid out off the frame loop, shown once laid out.
#include "tevaro/companion/companion.h"
#include "tevaro/companion/painting.h"
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/bubble_layout.h"
#include "tevaro/narration/long_passage.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <cmath>

using namespace tevaro;

namespace {

// n characters of one kind; every kind but "words" has no break opportunity but the ones the
// script itself gives (Chinese breaks between any two characters).
QString passage(const QString& kind, int n) {
    QString s;
    s.reserve(n + n / 8);
    for (int i = 0; s.size() < n; ++i) {
        if (kind == QLatin1String("hangul"))
            s += QChar(0xAC00 + (i * 7) % 11172);
        else if (kind == QLatin1String("ascii"))
            s += QChar('a' + i % 26);
        else if (kind == QLatin1String("han"))
            s += QChar(0x4E00 + (i * 13) % 20000);
        else if (kind == QLatin1String("words"))
            s += (i % 6 == 5) ? QChar(' ') : QChar(0xAC00 + (i * 7) % 11172);
        else if (kind == QLatin1String("zero-width"))
            // A letter and a zero-width joiner: half the characters take no room at all.
            s += (i % 2) ? QChar(0x200D) : QChar('m' + i % 8);
        else if (kind == QLatin1String("markup"))
            s += (i % 40 == 0) ? QStringLiteral("<b>bold</b><span style=\"color:#ff8000\">x</span>")
                               : QString(QChar(0xAC00 + i % 100));
        else if (kind == QLatin1String("breaks"))
            s += (i % 30 == 29) ? QStringLiteral("<br>") : QString(QChar('a' + i % 26));
        else if (kind == QLatin1String("emoji"))
            s += QString::fromUcs4(U"\U0001F3AE\U0001F4D8");
    }
    return s;
}

// The top `rows` px of a laid-out document, drawn as the bubble draws it.
QImage top_of(QTextDocument& doc, int rows) {
    QImage img(int(std::ceil(doc.size().width())) + 2, rows, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    doc.drawContents(&p, QRectF(0, 0, img.width(), rows));
    p.end();
    return img;
}

constexpr int kReach = 600; // px of window the cuts are made for

} // namespace

class TestLongPassage : public QObject {
    Q_OBJECT
private slots:
    void cut_keeps_what_can_show_data();
    void cut_keeps_what_can_show();
    void whole_when_it_ends_above_the_reach();
    void cut_document_keeps_pairs_and_markup();
    void million_characters_keep_few();
    void short_text_is_laid_out_at_once();
    void frames_show_it_once_laid_out_data();
    void frames_show_it_once_laid_out();
    void outdated_layout_is_dropped();
    void kept_picture_matches_drawing();
    void wide_picture_is_cut_to_the_window_data();
    void wide_picture_is_cut_to_the_window();
};

void TestLongPassage::cut_keeps_what_can_show_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("n");
    // Long enough to run far below the reach, short enough to lay out whole for comparison.
    for (const char* kind :
         {"hangul", "ascii", "han", "words", "zero-width", "markup", "breaks", "emoji"})
        QTest::newRow(kind) << QString::fromLatin1(kind) << 6000;
}

void TestLongPassage::cut_keeps_what_can_show() {
    QFETCH(QString, kind);
    QFETCH(int, n);
    const QString html = bubble_html(passage(kind, n));
    QVERIFY(html.size() > QUICK_LAYOUT_CHARS);
    PreparedBubble whole = prepare_whole(html);
    PreparedBubble cut = prepare_cut(html, kReach);
    QVERIFY(cut.cut);
    QCOMPARE(cut.reach, kReach);
    QVERIFY2(whole.size.h > cut.size.h + 200, qPrintable(QString::number(whole.size.h)));
    // Taller than the reach: its lower edge is never in the window.
    QVERIFY2(cut.size.h > kReach, qPrintable(QString::number(cut.size.h)));
    QVERIFY(last_line_top(*cut.doc) >= kReach);
    QVERIFY(cut.doc->characterCount() < whole.doc->characterCount());
    // The box is as wide as the widest line that can show: a line further down, never seen,
    // may be a little wider, but a wrapped line never passes the text width.
    QVERIFY2(cut.size.w <= whole.size.w && cut.size.w >= whole.size.w - 12,
             qPrintable(QStringLiteral("%1 against %2").arg(cut.size.w).arg(whole.size.w)));
    // Every line above the reach breaks and draws as in the whole text; the text's own
    // background ends at each document's width less its margin, so only the columns left of
    // the narrower one's are compared.
    const QImage a = top_of(*whole.doc, kReach);
    const QImage b = top_of(*cut.doc, kReach);
    const int columns = int(cut.doc->textWidth() - cut.doc->documentMargin()) - 1;
    QVERIFY(columns > 300);
    QVERIFY(a.copy(0, 0, columns, kReach) == b.copy(0, 0, columns, kReach));
}

void TestLongPassage::whole_when_it_ends_above_the_reach() {
    // Over the quick limit, yet it ends within the window: laid out whole, as it always was.
    const QString html = bubble_html(passage(QStringLiteral("hangul"), 6000));
    PreparedBubble whole = prepare_whole(html);
    PreparedBubble r = prepare_cut(html, whole.size.h + 100);
    QVERIFY(!r.cut);
    QCOMPARE(r.reach, 0);
    QCOMPARE(r.size.w, whole.size.w);
    QCOMPARE(r.size.h, whole.size.h);
    QCOMPARE(r.doc->characterCount(), whole.doc->characterCount());
    QVERIFY(top_of(*r.doc, whole.size.h) == top_of(*whole.doc, whole.size.h));
}

void TestLongPassage::cut_document_keeps_pairs_and_markup() {
    // "a", a pair for U+1F3AE, "b": position 2 lies between the pair's halves.
    auto doc = unlaid_document(QStringLiteral("<b>a\U0001F3AE</b><i>b</i>"), -1);
    QCOMPARE(doc->toPlainText().size(), 4);
    cut_document(*doc, 2);
    QCOMPARE(doc->toPlainText(), QStringLiteral("a"));
    // Markup that spans the cut ends with the document, not broken: what is left stays
    // italic and red.
    auto styled =
        unlaid_document(QStringLiteral("<span style=\"color:#ff0000\"><i>") +
                            passage("ascii", 100) + QStringLiteral("</i></span><u>after</u>"),
                        -1);
    cut_document(*styled, 50);
    QCOMPARE(styled->toPlainText(), passage("ascii", 50));
    const QTextCharFormat f = styled->begin().begin().fragment().charFormat();
    QVERIFY(f.font().italic());
    QVERIFY(!f.font().underline());
    QCOMPARE(f.foreground().color(), QColor(255, 0, 0));
    // A cut past the end leaves the document as it is.
    cut_document(*styled, 1000);
    QCOMPARE(styled->toPlainText(), passage("ascii", 50));
}

void TestLongPassage::million_characters_keep_few() {
    // Laid out whole, this takes minutes; cut, it holds little more than a window's worth, so
    // each frame draws no more than that.
    const QString html = bubble_html(passage(QStringLiteral("hangul"), 1'000'000));
    const CutPlan plan = plan_cut(html, 1080);
    QVERIFY(!plan.cancelled);
    QVERIFY2(plan.keep > 0 && plan.keep <= 2 * CUT_FIRST_CHARS,
             qPrintable(QString::number(plan.keep)));
    QVERIFY(plan.size.h > 1080);
    QVERIFY(plan.size.w > 400 && plan.size.w <= BUBBLE_MAX_W + 18);
    auto doc = unlaid_document(html, plan.keep);
    QCOMPARE(doc->characterCount() - 1, plan.keep);
    // A cancelled plan stops before its first try.
    std::atomic<bool> cancelled{true};
    QVERIFY(plan_cut(html, 1080, &cancelled).cancelled);
}

void TestLongPassage::short_text_is_laid_out_at_once() {
    const QString html = bubble_html(passage(QStringLiteral("hangul"), 1800));
    QVERIFY(html.size() <= QUICK_LAYOUT_CHARS);
    BubbleLayout layout;
    QVERIFY(layout.ready(html, kReach));
    QVERIFY(layout.document());
    QVERIFY(!layout.pending());
    QVERIFY(!layout.cut());
    PreparedBubble whole = prepare_whole(html);
    QCOMPARE(layout.size().w, whole.size.w);
    QCOMPARE(layout.size().h, whole.size.h);
    QVERIFY(layout.size().h > kReach); // taller than the window, yet not cut
}

void TestLongPassage::frames_show_it_once_laid_out_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mode");
    QTest::newRow("1000000 hangul FOLLOW") << QStringLiteral("hangul") << QStringLiteral("FOLLOW");
    QTest::newRow("1000000 ascii FOLLOW") << QStringLiteral("ascii") << QStringLiteral("FOLLOW");
    QTest::newRow("1000000 han FIXED") << QStringLiteral("han") << QStringLiteral("FIXED");
}

void TestLongPassage::frames_show_it_once_laid_out() {
    QFETCH(QString, kind);
    QFETCH(QString, mode);
    const QStringList lines{passage(kind, 1'000'000)};
    std::int64_t now = 1'700'000'000'000;
    const QRect screen(0, 0, 1280, 720);
    Companion c(
        screen, [&now] { return now; }, [] { return 0.5; }, &lines);
    const QByteArray m = mode.toLatin1();
    c.bubble_mode = std::string_view(m.constData(), std::size_t(m.size()));
    // The first frame says the passage; it is not laid out on the frame, so nothing shows.
    const std::int64_t t0 = c.tick();
    QCOMPARE(c.say_until, t0 + BUBBLE_SHOW_MS);
    Scene s = c.scene_at(t0, t0, screen.width(), screen.height());
    QVERIFY(s.bubble.isEmpty());
    QVERIFY(s.bubble_text.isEmpty());
    QVERIFY(!s.orbs.isEmpty());
    QVERIFY(c.bubble_layout.pending());
    QImage img(screen.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        const Scene drawn = paint_companion(p, c, img.width(), img.height());
        QVERIFY(drawn.bubble.isEmpty());
        QVERIFY(!drawn.orbs.isEmpty());
    }
    // Once the worker is done, the next frame shows it, over the window's height.
    c.bubble_layout.settle();
    now += 16;
    const std::int64_t t1 = c.tick();
    s = c.scene_at(t1, t1, screen.width(), screen.height());
    QVERIFY(!s.bubble.isEmpty());
    QCOMPARE(s.bubble_text, c.say_text);
    QVERIFY(c.bubble_layout.cut());
    QVERIFY(s.bubble_box.height() > screen.height());
    if (mode == QLatin1String("FOLLOW")) {
        QCOMPARE(s.bubble_box.y(), 8.0);
        QVERIFY(s.bubble_box.bottom() > screen.height());
    } else {
        QVERIFY(s.bubble_box.y() < 0);
    }
    QVERIFY(s.bubble_box.width() > 400 && s.bubble_box.width() <= BUBBLE_MAX_W + 18);
    QVERIFY(s.bubble.contains(s.bubble_words));
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const Scene drawn = paint_companion(p, c, img.width(), img.height());
        QCOMPARE(drawn.bubble_text, c.say_text);
        QCOMPARE(drawn.bubble, s.bubble);
    }
    // White text at the top of the bubble and at the window's bottom: lines all the way down.
    auto white_row = [&img, &s](int y) {
        for (int x = int(s.bubble_box.left()) + 9; x < int(s.bubble_box.right()) - 9; ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAlpha(px) > 200 && qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) > 200)
                return true;
        }
        return false;
    };
    // The lowest rows that show: the window's bottom in FOLLOW, the box's in FIXED.
    const int low =
        mode == QLatin1String("FOLLOW") ? screen.height() : int(s.bubble_box.bottom()) - 9;
    bool top = false, bottom = false;
    for (int y = 0; y < 40; ++y)
        top = top || white_row(std::max(0, int(s.bubble_box.top()) + 7) + y);
    for (int y = low - 40; y < low; ++y)
        bottom = bottom || white_row(y);
    QVERIFY(top);
    QVERIFY(bottom);
    // The display time is the passage's own, however long it took to lay out.
    now = t0 + BUBBLE_SHOW_MS - 1;
    QVERIFY(!c.scene_at(now, now, screen.width(), screen.height()).bubble.isEmpty());
    now = t0 + BUBBLE_SHOW_MS;
    QVERIFY(c.scene_at(now, now, screen.width(), screen.height()).bubble.isEmpty());
}

void TestLongPassage::outdated_layout_is_dropped() {
    // A passage still being laid out when the next one comes is never shown.
    const QString long_html = bubble_html(passage(QStringLiteral("hangul"), 1'000'000));
    const QString short_html = bubble_html(QStringLiteral("the next passage"));
    BubbleLayout layout;
    QVERIFY(!layout.ready(long_html, 720));
    QVERIFY(layout.pending());
    QVERIFY(layout.ready(short_html, 720));
    QTextDocument* doc = layout.document();
    QVERIFY(doc);
    const BubbleSize small = layout.size();
    QVERIFY(small.h < 100);
    layout.settle();
    QVERIFY(layout.ready(short_html, 720));
    QCOMPARE(layout.document(), doc);
    QCOMPARE(layout.size().h, small.h);
    QVERIFY(!layout.cut());
    // A new long passage replaces one under way; the layout for it is the one adopted.
    const QString other_html = bubble_html(passage(QStringLiteral("ascii"), 1'000'000));
    const CutPlan other_plan = plan_cut(other_html, 720);
    QVERIFY(other_plan.size.w != plan_cut(long_html, 720).size.w);
    QVERIFY(!layout.ready(long_html, 720));
    QVERIFY(!layout.ready(other_html, 720));
    layout.settle();
    QVERIFY(layout.ready(other_html, 720));
    QVERIFY(layout.cut());
    QVERIFY(!layout.document()); // drawn from the worker's picture
    QCOMPARE(layout.size().w, other_plan.size.w);
    QCOMPARE(layout.size().h, other_plan.size.h);
    QPointF at;
    const QImage& pic = layout.picture(QRectF(100, 8, layout.size().w, layout.size().h), &at);
    QCOMPARE(at, QPointF(98, 6));
    QCOMPARE(pic.width(), other_plan.size.w + 4);
    QCOMPARE(pic.height(), 720 - 8 + 4); // the rows from the box's top to the window's bottom
    // A taller window needs more of it: the old picture shows until the new one is done.
    QVERIFY(layout.ready(other_html, 1440));
    QVERIFY(layout.pending());
    layout.settle();
    QVERIFY(layout.ready(other_html, 1440));
    QVERIFY(layout.size().h > 1440);
    QCOMPARE(layout.picture(QRectF(100, 8, layout.size().w, layout.size().h), &at).height(),
             1440 - 8 + 4);
    // Destroyed while a layout is under way: the worker is waited for and nothing leaks.
    BubbleLayout abandoned;
    QVERIFY(!abandoned.ready(long_html, 720));
}

void TestLongPassage::kept_picture_matches_drawing() {
    // A cut bubble is drawn from the worker's picture: the same pixels as drawing it at a
    // whole pixel across, and kept while only the orb moves.
    const QStringList lines{passage(QStringLiteral("words"), 200'000)};
    std::int64_t now = 1'700'000'000'000;
    const QRect screen(0, 0, 1000, 700);
    Companion c(
        screen, [&now] { return now; }, [] { return 0.5; }, &lines);
    c.x = 400.4; // a fraction across, which the whole pixel drops
    c.say_manual_next();
    QVERIFY(!c.bubble_layout.ready(c.say_text, screen.height()));
    c.bubble_layout.settle();
    QVERIFY(c.bubble_layout.cut());
    auto paint = [&c](int H) {
        QImage img(1000, H, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const Scene drawn = paint_companion(p, c, img.width(), img.height());
        p.end();
        // What the frame asked for, with the box.
        const Scene asked = c.scene_at(c.read_clock(), c.read_clock(), img.width(), H);
        return std::make_pair(img, drawn.bubble == asked.bubble ? asked : Scene());
    };
    auto [kept, drawn] = paint(screen.height());
    QCOMPARE(drawn.bubble_box.x(), 388.0);
    QCOMPARE(drawn.bubble_box.y(), 8.0);
    QPointF at;
    const qint64 key = c.bubble_layout.picture(drawn.bubble_box, &at).cacheKey();
    QCOMPARE(at, QPointF(386, 6));
    c.x += 37.3;
    const Scene moved = paint(screen.height()).second;
    QCOMPARE(moved.bubble_box.x(), 426.0); // 425.7, to the nearest pixel
    QCOMPARE(c.bubble_layout.picture(moved.bubble_box, &at).cacheKey(), key);
    QCOMPARE(at, QPointF(424, 6));
    c.x -= 37.3;
    // The first frame drawn directly: the orb, then box and text.
    QTextDocument& doc = c.bubble_layout.layout(c.say_text);
    auto direct_frame = [&] {
        QImage img(kept.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const OrbColors colors = orb_colors();
        c._draw_orb(p, c.x - c.v.x(), c.y - c.v.y(), colors.ring, colors.glow, colors.dot);
        draw_bubble_at(p, drawn.bubble_box, doc, 1000, screen.height());
        return img;
    };
    const QImage direct = direct_frame();
    // What lies under the letters when drawn directly: the same frame with clear letters.
    {
        QTextCursor all(&doc);
        all.select(QTextCursor::Document);
        QTextCharFormat clear;
        clear.setForeground(QColor(Qt::transparent));
        all.mergeCharFormat(clear);
    }
    const QImage under = direct_frame();
    QVERIFY(under != direct);
    // The toolkit blends a letter's soft edge gamma-corrected onto a pixel that is already
    // opaque and straight onto a translucent one. The picture's pixels are all translucent, as
    // is the bubble everywhere but over the orb's opaque parts; there the direct frame's edge
    // is the lighter (white letters), and the picture's must lie between it and what is under.
    int worst = 0, opaque = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x) {
            const QRgb a = kept.pixel(x, y), b = direct.pixel(x, y), u = under.pixel(x, y);
            if (qAlpha(u) == 255 && a != b) {
                ++opaque;
                for (int shift : {16, 8, 0}) { // red, green, blue
                    auto ch = [shift](QRgb px) { return int(px >> shift) & 0xff; };
                    const int lo = std::min(ch(u), ch(b)) - 2, hi = std::max(ch(u), ch(b)) + 2;
                    QVERIFY2(ch(a) >= lo && ch(a) <= hi,
                             qPrintable(QStringLiteral("%1,%2: %3 outside %4..%5")
                                            .arg(x)
                                            .arg(y)
                                            .arg(ch(a))
                                            .arg(lo)
                                            .arg(hi)));
                }
                QCOMPARE(qAlpha(a), 255);
                continue;
            }
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    // Over the orb the two orders of blending round apart by a step or two.
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    // Only a letter's edge over the orb's core is blended the other way.
    QVERIFY2(opaque <= 40, qPrintable(QString::number(opaque)));
    QVERIFY(kept != QImage(kept.size(), kept.format())); // something was drawn
}

void TestLongPassage::wide_picture_is_cut_to_the_window_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("width"); // of the kept picture, px
    // "FOLLOW": from the box's left edge, 8 px in, to the window's right edge; "FIXED": the
    // window's width of the centred box. Each with the 2 px around.
    QTest::newRow("FOLLOW") << QStringLiteral("FOLLOW") << 1280 - 8 + 4;
    QTest::newRow("FIXED") << QStringLiteral("FIXED") << 1280 + 4;
}

void TestLongPassage::wide_picture_is_cut_to_the_window() {
    // A picture 1,000,000 px wide in a long passage would take gigabytes drawn whole.
    QFETCH(QString, mode);
    QFETCH(int, width);
    const std::string m = mode.toStdString();
    const QString html =
        bubble_html(QStringLiteral("wide<br><img src=\"x\" width=\"1000000\" height=\"1\"><br>") +
                    passage(QStringLiteral("words"), 3000));
    BubbleLayout layout;
    QVERIFY(!layout.ready(html, 720, m, 1.0, 1280));
    layout.settle();
    QVERIFY(layout.ready(html, 720, m, 1.0, 1280));
    QVERIFY(layout.cut());
    QVERIFY(layout.size().w > 1'000'000);
    const QRectF box = place_bubble(m, 1280, 720, layout.size(), 400, 600);
    QPointF at;
    const QImage& pic = layout.picture(box, &at);
    QCOMPARE(pic.width(), width);
    QVERIFY(pic.height() <= 720 + 4);
    // Its left edge where the window's first column of the box shows.
    QCOMPARE(at.x(), std::max(box.x(), 0.0) - 2);
}

QTEST_MAIN(TestLongPassage)
#include "tst_long_passage.moc"
