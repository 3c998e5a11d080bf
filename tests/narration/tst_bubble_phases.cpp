// SPDX-License-Identifier: GPL-3.0-or-later
// The gliding bubble copied from its pictures per eighth of a device pixel.
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/bubble_layout.h"
#include "tevaro/narration/bubble_phases.h"

#include "image_compare.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QRegion>

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace tevaro;

namespace {

const QString kKorean = QStringLiteral("🎮 TEVARO — 조작 키<br><br>ESC : 즉시 종료 (강제 종료)");
// As the book's passages are: a heading, then paragraphs that wrap inside the bubble.
const QString kPassage = QStringLiteral(
    "첫머리<br>천천히 읽는 사람은 같은 쪽을 두 번 넘기지 않고도 오래 기억합니다. 한 문장을 "
    "읽고 잠시 멈추는 일이 그 비결입니다.<br>오늘은 세 쪽만 읽어도 충분합니다. 내일은 네 쪽을 "
    "읽게 될 것입니다.");
constexpr int W = 900;
constexpr int H = 700;

// The paint as a window's backing store gives it: the region's pixels transparent, a colour
// everywhere else that a copy must leave alone, and the region as the system clip.
QImage framed_window(const QRegion& device, qreal dpr) {
    QImage img = window_image(W, H, dpr);
    img.fill(qRgba(10, 20, 30, 255));
    for (const QRect& r : device)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(img.scanLine(y) + 4 * r.x(), 0, 4 * std::size_t(r.width()));
    return img;
}

// The window drawn directly with the box at box, kept only inside the region.
QImage drawn(const QImage& frame, const QRegion& device, const QRectF& box, QTextDocument& doc,
             qreal dpr) {
    QImage whole = window_image(W, H, dpr);
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        draw_bubble_direct(p, box, doc, W, H);
    }
    QImage out = frame.copy();
    for (const QRect& r : device)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(out.scanLine(y) + 4 * r.x(), whole.constScanLine(y) + 4 * r.x(),
                        4 * std::size_t(r.width()));
    return out;
}

// The copy into the frame through the region; false when the phases would not copy.
bool copied(QImage& frame, const QRegion& device, BubblePhases& phases, const QRectF& box,
            BubbleLayout& layout, const QRectF& beneath = QRectF()) {
    frame.paintEngine()->setSystemClip(device);
    bool done = false;
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        done = phases.draw(p, box, *layout.document(), layout.text_size(), layout.layout_id(), W, H,
                           beneath);
    }
    frame.paintEngine()->setSystemClip(QRegion());
    return done;
}

// The box moved to the nearest eighth of a device pixel, as the copies stand.
QRectF nearest_phase(const QRectF& box, qreal dpr) {
    auto snap = [dpr](double v) { return std::round(v * dpr * 8) / 8 / dpr; };
    return QRectF(snap(box.x()), snap(box.y()), box.width(), box.height());
}

} // namespace

class TestBubblePhases : public QObject {
    Q_OBJECT
private slots:
    void copy_matches_drawing_data();
    void copy_matches_drawing();
    void blended_over_an_orb_data();
    void blended_over_an_orb();
    void not_copied_data();
    void not_copied();
    void phases_down_kept_small();
    void two_windows_of_two_scales();
};

void TestBubblePhases::copy_matches_drawing_data() {
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<double>("dpr");
    for (const double dpr : {1.0, 1.5, 2.0}) {
        QTest::addRow("controls card at scale %g", dpr) << kKorean << dpr;
        QTest::addRow("passage at scale %g", dpr) << kPassage << dpr;
    }
}

// Wherever the box glides, the copy gives inside the paint's region the pixels of drawing the
// bubble with its box at the nearest eighth of a device pixel, and touches nothing outside the
// region. (Not compared pixel by pixel with the drawing at the exact place: the drawing puts its
// text on the nearest whole row, so 1/16 px across half a row moves the text by a whole row.)
void TestBubblePhases::copy_matches_drawing() {
    QFETCH(QString, fragment);
    QFETCH(double, dpr);
    BubbleLayout layout;
    const QString html = bubble_html(fragment);
    QVERIFY(layout.ready(html, H, "FOLLOW", dpr, W));
    QVERIFY(layout.document());
    QTextDocument& doc = *layout.document();
    BubblePhases phases;
    QRandomGenerator random(11);
    for (int i = 0; i < 24; ++i) {
        const QRectF box(200 + random.generateDouble() * 5, 150 + random.generateDouble() * 5,
                         layout.size().w, layout.size().h);
        // The frame's region: the bubble's old and new places, and an orb's square below.
        const QRect bounds = bubble_paint_bounds(box, doc).toAlignedRect();
        const QRegion logical =
            QRegion(bounds) + QRegion(bounds.translated(-2, 1)) + QRegion(230, 600, 60, 60);
        const QRegion device = QTransform::fromScale(dpr, dpr).map(logical);
        const QImage frame_before = framed_window(device, dpr);

        QImage frame = frame_before.copy();
        QVERIFY(copied(frame, device, phases, box, layout));
        const QString at = QStringLiteral(" (box at %1,%2)").arg(box.x()).arg(box.y());
        // Scale 1.5 puts an eighth of a device pixel on no exact place of the window's
        // coordinates: there the drawing at the nearest phase is itself a hair away.
        const int exact = dpr == 1.5 ? 1 : 0;
        const QString same =
            differs(frame, drawn(frame_before, device, nearest_phase(box, dpr), doc, dpr), exact);
        QVERIFY2(same.isEmpty(), qPrintable(same + at));
    }
    QVERIFY(phases.phases_made() > 1);
}

void TestBubblePhases::blended_over_an_orb_data() {
    QTest::addColumn<double>("dpr");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 2") << 2.0;
}

// Held at the window's top, the bubble lies over the orb: there the copy is blended over what
// the paint drew, and differs from drawing the bubble over it only by the rounding of blending
// it as one picture rather than shape by shape, a level of 255. Outside what lies beneath it is
// put in place as anywhere else.
void TestBubblePhases::blended_over_an_orb() {
    QFETCH(double, dpr);
    BubbleLayout layout;
    QVERIFY(layout.ready(bubble_html(kPassage), H, "FOLLOW", dpr, W));
    QTextDocument& doc = *layout.document();
    const QRectF box(208.3, 8.6, layout.size().w, layout.size().h);
    const QPointF orb(220.4, 40.7);
    const QRectF beneath(orb - QPointF(30, 30), QSizeF(60, 60));
    const QRegion device = QTransform::fromScale(dpr, dpr).map(
        QRegion(bubble_paint_bounds(box, doc).toAlignedRect()) + QRegion(beneath.toAlignedRect()));
    QImage frame = framed_window(device, dpr);
    {
        // The orb's glow, as a frame draws it first.
        frame.paintEngine()->setSystemClip(device);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(orb, 28);
        glow.setColorAt(0, QColor(96, 165, 250, 240));
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(orb, 28, 28);
        p.end();
        frame.paintEngine()->setSystemClip(QRegion());
    }
    QImage expected = frame.copy();
    {
        expected.paintEngine()->setSystemClip(device);
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        draw_bubble_direct(p, nearest_phase(box, dpr), doc, W, H);
        p.end();
        expected.paintEngine()->setSystemClip(QRegion());
    }
    BubblePhases phases;
    QVERIFY(copied(frame, device, phases, box, layout, beneath));
    const QString diff = differs(frame, expected, 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestBubblePhases::not_copied_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("the painter's own clip") << QStringLiteral("clip");
    QTest::newRow("a turned painter") << QStringLiteral("turned");
    QTest::newRow("a box reaching past the window") << QStringLiteral("outside");
    QTest::newRow("half opacity") << QStringLiteral("opacity");
}

// Where a copy cannot give the drawing's pixels, it writes nothing and says so.
void TestBubblePhases::not_copied() {
    QFETCH(QString, why);
    BubbleLayout layout;
    QVERIFY(layout.ready(bubble_html(kPassage), H, "FOLLOW", 1.0, W));
    QRectF box(300.3, 200.6, layout.size().w, layout.size().h);
    if (why == QLatin1String("outside"))
        box.moveLeft(W - box.width() + 3);
    const QRegion device(0, 0, W, H);
    QImage frame = framed_window(device, 1.0);
    const QImage before = frame.copy();
    BubblePhases phases;
    bool done = true;
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        if (why == QLatin1String("clip"))
            p.setClipRect(QRect(0, 0, W / 2, H));
        if (why == QLatin1String("turned"))
            p.rotate(3);
        if (why == QLatin1String("opacity"))
            p.setOpacity(0.5);
        done = phases.draw(p, box, *layout.document(), layout.text_size(), layout.layout_id(), W, H,
                           QRectF());
    }
    QVERIFY(!done);
    QCOMPARE(frame, before);
    QCOMPARE(phases.phases_made(), 0);
}

// All 64 phases of a passage take little more than its 8 phases across: the phases down keep
// only the pixels where they differ, the box's edges, not the text, which keeps to whole rows.
// A new layout drops them all.
void TestBubblePhases::phases_down_kept_small() {
    BubbleLayout layout;
    QVERIFY(layout.ready(bubble_html(kPassage), H, "FOLLOW", 1.0, W));
    BubblePhases phases;
    const QRegion device(0, 0, W, H);
    QImage frame = framed_window(device, 1.0);
    for (int across = 0; across < BubblePhases::PHASES; ++across) {
        const QRectF box(300 + across / 8.0, 200, layout.size().w, layout.size().h);
        QVERIFY(copied(frame, device, phases, box, layout));
    }
    QCOMPARE(phases.phases_made(), 8);
    const std::size_t across_only = phases.bytes();
    for (int across = 0; across < BubblePhases::PHASES; ++across)
        for (int down = 1; down < BubblePhases::PHASES; ++down) {
            const QRectF box(300 + across / 8.0, 200 + down / 8.0, layout.size().w,
                             layout.size().h);
            QVERIFY(copied(frame, device, phases, box, layout));
        }
    QCOMPARE(phases.phases_made(), 64);
    QVERIFY2(phases.bytes() < across_only * 3 / 2,
             qPrintable(QStringLiteral("%1 bytes against %2 for the phases across")
                            .arg(phases.bytes())
                            .arg(across_only)));

    QVERIFY(layout.ready(bubble_html(kKorean), H, "FOLLOW", 1.0, W));
    QVERIFY(copied(frame, device, phases, QRectF(300.5, 200, layout.size().w, layout.size().h),
                   layout));
    QCOMPARE(phases.phases_made(), 1);
}

// Two windows at scales 1 and 2, as on screens of mixed scale, paint one after the other every
// frame: with the bubble on their seam each keeps its pictures, so that a frame draws no phase
// anew once both have theirs; a window the bubble does not reach writes nothing.
void TestBubblePhases::two_windows_of_two_scales() {
    BubbleLayout layout;
    QVERIFY(layout.ready(bubble_html(kKorean), H, "FOLLOW", 1.0, W));
    BubblePhases phases;
    const QRegion whole(0, 0, W, H);
    QImage one = framed_window(whole, 1.0);
    QImage two = framed_window(QTransform::fromScale(2, 2).map(whole), 2.0);
    const QRectF box(300.25, 200.5, layout.size().w, layout.size().h);
    QVERIFY(copied(one, whole, phases, box, layout));
    QVERIFY(copied(two, QTransform::fromScale(2, 2).map(whole), phases, box, layout));
    const int made = phases.phases_made(); // the phases of both places, at both scales
    QVERIFY(made >= 2);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(copied(one, whole, phases, box, layout));
        QVERIFY(copied(two, QTransform::fromScale(2, 2).map(whole), phases, box, layout));
    }
    QCOMPARE(phases.phases_made(), made);

    const QRegion elsewhere(0, H - 40, 40, 40);
    QImage far = framed_window(elsewhere, 1.0);
    const QImage before = far.copy();
    QVERIFY(copied(far, elsewhere, phases, box, layout));
    QCOMPARE(far, before);
    QCOMPARE(phases.phases_made(), made);
}

QTEST_MAIN(TestBubblePhases)
#include "tst_bubble_phases.moc"
