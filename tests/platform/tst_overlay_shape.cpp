// SPDX-License-Identifier: GPL-3.0-or-later
// The window shape used while nothing composites: which pixels each picture keeps.
#include "tevaro/companion/painting.h"
#include "tevaro/platform/x11/x11_overlay.h"

#include <QtTest>

#include <cmath>
#include <cstdint>

using namespace tevaro;

namespace {

// A Fixture puts a Companion into one of the setups under a fixed clock and takes a Scene from it,
// and x11::overlay_shape turns that scene into a QRegion. One test asks whether single pixels lie
// in the region, with anchored() turning an anchor and an offset into a window pixel. The other
// checks that the region is not empty and keeps within both the painted rectangles and the window.
// The rows carry setups and anchors as ints.
constexpr std::int64_t T = 1'700'000'000'000;
constexpr int W = 1280;
constexpr int H = 800;

enum Setup {
    ONE_ORB,      // orb at window (500, 400), radius 9
    PULSED_ORB,   // the same, radius 10.6
    THREE_ORBS,   // copies at (+10, -10) and (-10, +10)
    SHIFTED_DESK, // desktop starting at (100, 50); orb at global (600, 450)
    GEAR,         // one orb with the gear showing, not turned
    TURNED_GEAR,  // the gear turned by 15 degrees
    BUBBLE,       // one orb and a bubble
    OLD_BUBBLE,   // a bubble whose time is over
    TALL_BUBBLE,  // a bubble with a picture 30,000,000 px tall
    WIDE_BUBBLE,  // a bubble with a picture 1,000,000 px wide
    EVERYTHING,   // three orbs, the gear and a bubble at once, overlapping
};

struct Fixture {
    // Members are initialised in this order, and the clock handed to c reads now, so now must come
    // first. The clock also captures this, so a copied Fixture would go on reading the time of the
    // one it came from.
    std::int64_t now = T;
    Companion c{QRect(0, 0, W, H), [this] { return now; }, [] { return 0.99; }};
    Scene scene;

    explicit Fixture(int setup) {
        c.x = 500;
        c.y = 400;
        c.radius = 9.0;
        if (setup == PULSED_ORB)
            c.radius = 10.6;
        if (setup == THREE_ORBS || setup == EVERYTHING)
            c._draw_offsets = {QPointF(0, 0), QPointF(10, -10), QPointF(-10, 10)};
        if (setup == SHIFTED_DESK) {
            c.v = QRect(100, 50, W, H);
            c.x = 600;
            c.y = 450;
        }
        if (setup == GEAR || setup == TURNED_GEAR || setup == EVERYTHING)
            c.gear_flash_until = T + 100;
        if (setup == TURNED_GEAR)
            c.gear_angle = kPi / 12;
        if (setup == BUBBLE || setup == OLD_BUBBLE || setup == EVERYTHING)
            c.say(QStringLiteral("A line of the book, long enough to fill a bubble."));
        if (setup == OLD_BUBBLE)
            now = c.say_until + 1;
        if (setup == TALL_BUBBLE)
            c.say(QStringLiteral("tall<br><img src=\"x\" width=\"1\" height=\"30000000\">"));
        if (setup == WIDE_BUBBLE)
            c.say(QStringLiteral("wide<br><img src=\"x\" width=\"1000000\" height=\"1\">"));
        scene = c.scene_at(now, now, W, H);
    }

    // The bubble's box: its paint bounds less the 2 px they add.
    QRectF box() const { return scene.bubble.adjusted(2, 2, -2, -2); }
};

enum Anchor { ORB, BOX_TOP_LEFT, BOX_CENTRE, BOX_TOP_MID, BOX_LEFT_MID, BOX_BOTTOM_RIGHT };

QPoint anchored(const Fixture& f, int anchor, QPointF offset) {
    // The orb's place in the window, which holds for the shifted desktop too.
    QPointF a(500, 400);
    // Worked out for the orb anchor as well, where it goes unused; the bubble may be empty then.
    const QRectF b = f.box();
    switch (anchor) {
    case BOX_TOP_LEFT:
        a = b.topLeft();
        break;
    case BOX_CENTRE:
        a = b.center();
        break;
    case BOX_TOP_MID:
        a = QPointF(b.center().x(), b.top());
        break;
    case BOX_LEFT_MID:
        a = QPointF(b.left(), b.center().y());
        break;
    case BOX_BOTTOM_RIGHT:
        a = b.bottomRight();
        break;
    default:
        break;
    }
    const QPointF p = a + offset;
    // Floor gives the pixel that holds the point, also left of or above zero, where a plain cast
    // would round towards zero. Offset (18 sin 15°, -18 cos 15°) is about (4.66, -17.39), so from
    // the orb the point (504.66, 382.61) gives pixel (504, 382).
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

} // namespace

class TestOverlayShape : public QObject {
    Q_OBJECT
private slots:
    void pixels_data();
    void pixels();
    void stays_inside_paint_bounds_data();
    void stays_inside_paint_bounds();
    void in_the_regions_own_form_data();
    void in_the_regions_own_form();
};

void TestOverlayShape::pixels_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("inside");

    // Pixel (x, y) stands for its centre (x + 0.5, y + 0.5).
    QTest::newRow("orb centre") << int(ONE_ORB) << int(ORB) << QPointF(0, 0) << true;
    // Measured from the orb at (500, 400), this pixel's centre is (10.5, 0.5) away, about 10.51
    // px.
    QTest::newRow("ring's outer edge, right") << int(ONE_ORB) << int(ORB) << QPointF(10, 0) << true;
    QTest::newRow("ring's outer edge, up") << int(ONE_ORB) << int(ORB) << QPointF(0, -11) << true;
    QTest::newRow("ring's edge, diagonal") << int(ONE_ORB) << int(ORB) << QPointF(7, 7) << true;
    // Twelve to the left is kept and twelve to the right is not, because pixel centres lie half a
    // pixel to the right: the distances are about 11.51 and 12.51. The rim for radius 9 falls
    // between them.
    QTest::newRow("glow rim, left") << int(ONE_ORB) << int(ORB) << QPointF(-12, 0) << true;
    QTest::newRow("beyond the rim, right") << int(ONE_ORB) << int(ORB) << QPointF(13, 0) << false;
    QTest::newRow("beyond the rim, down") << int(ONE_ORB) << int(ORB) << QPointF(0, 13) << false;
    // About 26 px from the centre along the diagonal: the shape must follow the round glow, not
    // the square around it.
    QTest::newRow("glow's square corner") << int(ONE_ORB) << int(ORB) << QPointF(18, 18) << false;
    QTest::newRow("unpulsed, 12 right") << int(ONE_ORB) << int(ORB) << QPointF(12, 0) << false;
    // The same pixel is left out at radius 9, so this shows the shape growing with the radius.
    QTest::newRow("pulsed, 12 right") << int(PULSED_ORB) << int(ORB) << QPointF(12, 0) << true;
    QTest::newRow("pulsed, 14 right") << int(PULSED_ORB) << int(ORB) << QPointF(14, 0) << false;
    QTest::newRow("second copy's centre")
        << int(THREE_ORBS) << int(ORB) << QPointF(10, -10) << true;
    QTest::newRow("third copy's centre") << int(THREE_ORBS) << int(ORB) << QPointF(-10, 10) << true;
    QTest::newRow("no copy, single orb") << int(ONE_ORB) << int(ORB) << QPointF(-10, 14) << false;
    // The third copy is centred at (-10, 10), so this pixel's centre is about 12.51 px from it,
    // just past the rim.
    QTest::newRow("beyond the third copy")
        << int(THREE_ORBS) << int(ORB) << QPointF(-23, 10) << false;
    QTest::newRow("shifted desktop, orb centre")
        << int(SHIFTED_DESK) << int(ORB) << QPointF(0, 0) << true;
    // This is pixel (600, 450), the orb's global position. It must be outside, since the shape is
    // in window coordinates.
    QTest::newRow("shifted desktop, global spot")
        << int(SHIFTED_DESK) << int(ORB) << QPointF(100, 50) << false;
    QTest::newRow("tick straight up") << int(GEAR) << int(ORB) << QPointF(0, -18) << true;
    QTest::newRow("tick at three o'clock") << int(GEAR) << int(ORB) << QPointF(18, 0) << true;
    // The same spot is tested with the gear unturned and turned by 15 degrees: empty here, filled
    // in the turned row, while straight up goes the other way.
    QTest::newRow("between two ticks")
        << int(GEAR) << int(ORB) << QPointF(18 * std::sin(kPi / 12), -18 * std::cos(kPi / 12))
        << false;
    QTest::newRow("turned tick") << int(TURNED_GEAR) << int(ORB)
                                 << QPointF(18 * std::sin(kPi / 12), -18 * std::cos(kPi / 12))
                                 << true;
    QTest::newRow("turned away from straight up")
        << int(TURNED_GEAR) << int(ORB) << QPointF(0, -18) << false;
    QTest::newRow("tick spot without a flash")
        << int(ONE_ORB) << int(ORB) << QPointF(0, -18) << false;
    QTest::newRow("bubble centre") << int(BUBBLE) << int(BOX_CENTRE) << QPointF(0, 0) << true;
    // One pixel in from the corner is cut off by the rounding, while five pixels in, two rows
    // down, is kept.
    QTest::newRow("bubble's top-left, rounded off")
        << int(BUBBLE) << int(BOX_TOP_LEFT) << QPointF(1, 1) << false;
    QTest::newRow("bubble's bottom-right, rounded off")
        << int(BUBBLE) << int(BOX_BOTTOM_RIGHT) << QPointF(-2, -2) << false;
    QTest::newRow("inside the corner's arc")
        << int(BUBBLE) << int(BOX_TOP_LEFT) << QPointF(5, 5) << true;
    QTest::newRow("bubble's top edge") << int(BUBBLE) << int(BOX_TOP_MID) << QPointF(0, 0) << true;
    QTest::newRow("above the top edge")
        << int(BUBBLE) << int(BOX_TOP_MID) << QPointF(0, -2) << false;
    QTest::newRow("bubble's left edge")
        << int(BUBBLE) << int(BOX_LEFT_MID) << QPointF(0, 0) << true;
    QTest::newRow("left of the left edge")
        << int(BUBBLE) << int(BOX_LEFT_MID) << QPointF(-2, 0) << false;
    QTest::newRow("gap between bubble and orb")
        << int(BUBBLE) << int(ORB) << QPointF(0, -30) << false;
    QTest::newRow("orb beside a bubble") << int(BUBBLE) << int(ORB) << QPointF(0, 0) << true;
    QTest::newRow("tall bubble's top-left, inside the arc")
        << int(TALL_BUBBLE) << int(BOX_TOP_LEFT) << QPointF(5, 5) << true;
    // The offset is 800 - 1 - 8 = 791, so a box whose top is at 8 puts the pixel on row 799, the
    // last one. The wide row does the same across: 8 + 1271 = 1279.
    QTest::newRow("tall bubble at the window's last row")
        << int(TALL_BUBBLE) << int(BOX_TOP_LEFT) << QPointF(5, H - 1 - 8) << true;
    QTest::newRow("wide bubble at the window's last column")
        << int(WIDE_BUBBLE) << int(BOX_LEFT_MID) << QPointF(W - 1 - 8, 0) << true;
}

void TestOverlayShape::pixels() {
    QFETCH(int, setup);
    QFETCH(int, anchor);
    QFETCH(QPointF, offset);
    QFETCH(bool, inside);
    Fixture f(setup);
    if (anchor != ORB)
        QVERIFY2(!f.scene.bubble.isEmpty(), "the row needs a bubble on screen");
    const QRegion shape = platform::x11::overlay_shape(f.scene);
    const QPoint p = anchored(f, anchor, offset);
    QVERIFY2(shape.contains(p) == inside,
             qPrintable(QStringLiteral("pixel (%1, %2)").arg(p.x()).arg(p.y())));
}

void TestOverlayShape::stays_inside_paint_bounds_data() {
    QTest::addColumn<int>("setup");
    QTest::newRow("one orb") << int(ONE_ORB);
    QTest::newRow("pulsed orb") << int(PULSED_ORB);
    QTest::newRow("three orbs") << int(THREE_ORBS);
    QTest::newRow("shifted desktop") << int(SHIFTED_DESK);
    QTest::newRow("gear") << int(GEAR);
    QTest::newRow("turned gear") << int(TURNED_GEAR);
    QTest::newRow("bubble") << int(BUBBLE);
    QTest::newRow("old bubble") << int(OLD_BUBBLE);
    QTest::newRow("bubble 30000000 px tall") << int(TALL_BUBBLE);
    QTest::newRow("bubble 1000000 px wide") << int(WIDE_BUBBLE);
    QTest::newRow("orbs, gear and bubble") << int(EVERYTHING);
}

void TestOverlayShape::stays_inside_paint_bounds() {
    // Never more than a paint can touch: the rest of the window would show black.
    QFETCH(int, setup);
    Fixture f(setup);
    const QRegion shape = platform::x11::overlay_shape(f.scene);
    QVERIFY(!shape.isEmpty());
    QRegion bounds;
    for (const QRectF& r : {f.scene.orbs, f.scene.gear, f.scene.bubble}) {
        if (!r.isEmpty())
            bounds += r.toAlignedRect();
    }
    QVERIFY((shape - bounds).isEmpty());
    // Nor anything the window cannot show: a bubble taller or wider than it is walked only as
    // far as it shows (the shape's edge may lie a pixel out).
    QVERIFY2(QRect(-1, -1, W + 2, H + 2).contains(shape.boundingRect()),
             qPrintable(QStringLiteral("shape %1 x %2")
                            .arg(shape.boundingRect().width())
                            .arg(shape.boundingRect().height())));
}

void TestOverlayShape::in_the_regions_own_form_data() {
    stays_inside_paint_bounds_data();
}

void TestOverlayShape::in_the_regions_own_form() {
    // The shaper compares each frame's shape with the last one and sends only a changed one;
    // two regions of the same pixels compare equal only in the form unions give them (bands,
    // runs apart, neighbouring bands of the same runs joined). The shape is built in that form
    // directly, from runs of its parts that overlap.
    QFETCH(int, setup);
    Fixture f(setup);
    const QRegion shape = platform::x11::overlay_shape(f.scene);
    QRegion united;
    for (const QRect& r : shape)
        united |= r;
    QCOMPARE(shape.rectCount(), united.rectCount());
    QVERIFY(shape == united);
    QCOMPARE(shape.boundingRect(), united.boundingRect());
    // And the same pixels as the parts' own: each orb's disc is whole in it.
    for (const QPointF& o : f.scene.orb_centres)
        QVERIFY(shape.contains(QPoint(int(std::floor(o.x())), int(std::floor(o.y())))));
}

// Fonts in Qt need a GUI application, and the bubbles hold text.
QTEST_MAIN(TestOverlayShape)
#include "tst_overlay_shape.moc"
