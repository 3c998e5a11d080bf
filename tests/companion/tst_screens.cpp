// SPDX-License-Identifier: GPL-3.0-or-later
// Several screens: which screen a point is on, the patrol's route, the point beside the
// cursor and the bubble's place, from the screens given to the companion.
#include "fakes.h"

#include "tevaro/companion/painting.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>

using namespace tevaro;

namespace {

// Layouts as xrandr writes them, WxH+X+Y, one screen a word, the primary first; a screen with
// panels gives its free area after it in brackets: 1280x1024+0+0[1280x984+0+0], a screen
// at a scale other than 1 its ratio last: 1024x768+1280+0@2.
QRect parse_rect(const QString& s) {
    // Static, so the pattern is compiled once for the run. Each offset is captured with its sign,
    // which toInt reads, so -1920+0 gives x -1920. The anchors refuse a word that still has its
    // brackets or @ ratio.
    static const QRegularExpression re(QStringLiteral("^(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)$"));
    const QRegularExpressionMatch m = re.match(s);
    // A mistyped layout ends the run here, since an unmatched word would otherwise become an empty
    // rectangle and a misleading result.
    if (!m.hasMatch())
        qFatal("bad rectangle %s", qPrintable(s));
    // The text has the size first and the position last, QRect takes the position first, hence
    // captures 3 and 4 before 1 and 2.
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                 m.captured(2).toInt());
}

// Takes each word apart from its end: the ratio after @ goes first, then the bracketed free area,
// and what remains is the geometry. An empty text gives no screens, which the rows without a
// screen rely on. Without brackets the free area is the whole screen, without @ the ratio is 1.
Screens layout(const QString& text) {
    Screens out;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        const int at = word.indexOf(QLatin1Char('@'));
        const QString w = at < 0 ? word : word.left(at);
        const double ratio = at < 0 ? 1.0 : word.mid(at + 1).toDouble();
        const int open = w.indexOf(QLatin1Char('['));
        const QRect g = parse_rect(open < 0 ? w : w.left(open));
        // The length leaves out both brackets: 1280x1024+0+0[1280x984+0+0] has 27 characters with
        // the bracket at 13, so 27 - 13 - 2 = 12 are taken, which is 1280x984+0+0.
        const QRect free = open < 0 ? g : parse_rect(w.mid(open + 1, w.size() - open - 2));
        out.push_back(Screen{g, free, ratio});
    }
    return out;
}

const QString kOne = QStringLiteral("1920x1080+0+0");
// The laptop and the smaller monitor beside it, lower down.
const QString kTwo = QStringLiteral("1280x1024+0+0 1024x768+1280+256");
// All three screens end at y 1080 (312 + 768, 0 + 1080, 56 + 1024) but start at different heights,
// so the bounding rectangle has dead corners above the left and the right one.
const QString kThree = QStringLiteral("1024x768+0+312 1920x1080+1024+0 1280x1024+2944+56");
const QString kEqual = QStringLiteral("1920x1080+0+0 1920x1080+1920+0");
// The primary comes first in the list though it lies to the right, so index 1 is the screen with
// negative x. Code that took list order for left to right, or 0 for the least x, would fail here.
const QString kPrimaryRight = QStringLiteral("1920x1080+0+0 1920x1080-1920+0");

using Route = QList<QPoint>;

// The companion holds its route in a std::vector. The QList copy has the same type as the data
// column, so the two can be compared directly.
Route route(const std::vector<QPoint>& v) {
    return Route(v.begin(), v.end());
}

// A companion on the layout, built at clock.now, with a line to narrate.
struct Rig {
    // The clock, the random source and the lines have to stay declared before the companion:
    // members are built in this order and destroyed in reverse, and the companion's constructor is
    // given functions from the first two and a pointer to the third.
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("a")};
    Companion c;
    explicit Rig(const QString& screens) : c(layout(screens), clock.fn(), random.fn(), &lines) {}

    // One frame long after the last movement: the companion patrols.
    void patrol_frame() {
        // Sets the time from the last movement, not from the present clock, so the pause is 5000
        // ms whatever ran before. A test that wants the orb in a certain place sets it before this
        // call, as the route is chosen in the frame.
        clock.now = c.last_move + 5000;
        c.tick();
    }
};

} // namespace

// Qt Test runs the private slots in this order, and a slot whose name ends in _data runs before
// its namesake to fill the table. The test then runs once for each row.
class TestScreens : public QObject {
    Q_OBJECT
private slots:
    void screen_at_data();
    void screen_at();
    void bounding_layout_data();
    void bounding_layout();
    void patrol_route_data();
    void patrol_route();
    void route_kept_through_patrol();
    void point_beside_cursor_data();
    void point_beside_cursor();
    void starts_on_a_screen_data();
    void starts_on_a_screen();
    void bubble_place_data();
    void bubble_place();
    void drawn_bubble_inside_orbs_screen_data();
    void drawn_bubble_inside_orbs_screen();
    void screens_change_data();
    void screens_change();
    void mixed_scale_data();
    void mixed_scale();
    void from_device_pixels_data();
    void from_device_pixels();
    void full_screen_hides_data();
    void full_screen_hides();
};

void TestScreens::screen_at_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<int>("index");
    // With no screens there is nothing to index and the answer is -1. Callers that use the result
    // as a subscript need at least one screen.
    QTest::newRow("no screen") << QString() << QPointF(5, 5) << -1;
    QTest::newRow("one, inside") << kOne << QPointF(100, 100) << 0;
    QTest::newRow("one, far outside") << kOne << QPointF(5000, -300) << 0;
    QTest::newRow("two, on the small one") << kTwo << QPointF(1800, 600) << 1;
    QTest::newRow("two, big one's last column") << kTwo << QPointF(1279.9, 600) << 0;
    // The point is on neither screen. It is 156 px above the small one (256 - 100) and 720 px
    // right of the big one (2000 - 1280), so the small one is nearer. In the next row the big one
    // is only 20 px away and wins.
    QTest::newRow("two, above the small one: nearer it") << kTwo << QPointF(2000, 100) << 1;
    QTest::newRow("two, above the small one by its left edge") << kTwo << QPointF(1300, 100) << 0;
    // A screen holds its left edge but not its right one, so x 1920 is on the second screen and
    // 1919.999 still on the first. No point on a seam belongs to both.
    QTest::newRow("seam belongs to the right one") << kEqual << QPointF(1920, 500) << 1;
    QTest::newRow("just left of the seam") << kEqual << QPointF(1919.999, 500) << 0;
    // Both screens are 120 px above the point. A tie goes to the one listed first, so the answer
    // doesn't waver between equals.
    QTest::newRow("below the seam: first of equals") << kEqual << QPointF(1920, 1200) << 0;
    QTest::newRow("three, dead top-left corner") << kThree << QPointF(10, 10) << 0;
    QTest::newRow("three, dead top-right corner") << kThree << QPointF(4200, 20) << 2;
    // The left screen's last row is 1079 (312 + 768 - 1), so this point is outside it. The screen
    // is found again as the nearest.
    QTest::newRow("three, bottom edge is outside") << kThree << QPointF(500, 1080) << 0;
    QTest::newRow("primary right, left screen") << kPrimaryRight << QPointF(-1, 0) << 1;
    // Comparisons with a NaN are false, so no screen can hold the point or be nearer than another.
    // The first screen is still expected, not -1, so the result remains usable as an index.
    QTest::newRow("not a number") << kTwo << QPointF(std::nan(""), 0) << 0;
}

void TestScreens::screen_at() {
    QFETCH(QString, screens);
    QFETCH(QPointF, p);
    QFETCH(int, index);
    // The test slot of the same name hides the free function inside this class, so the namespace
    // has to be written out.
    QCOMPARE(tevaro::screen_at(layout(screens), p), index);
}

void TestScreens::bounding_layout_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QRect>("v");
    QTest::newRow("none") << QString() << QRect();
    QTest::newRow("one") << kOne << QRect(0, 0, 1920, 1080);
    // The width is 1280 + 1024 = 2304. The height stays 1024, because the small screen's foot, 256
    // + 768, is level with the big one's.
    QTest::newRow("two uneven") << kTwo << QRect(0, 0, 2304, 1024);
    QTest::newRow("three uneven") << kThree << QRect(0, 0, 4224, 1080);
    QTest::newRow("primary right") << kPrimaryRight << QRect(-1920, 0, 3840, 1080);
}

void TestScreens::bounding_layout() {
    QFETCH(QString, screens);
    QFETCH(QRect, v);
    QCOMPARE(bounding_rect(layout(screens)), v);
    // The same rectangle is expected from the companion built on the layout, so the free function
    // and the companion can't drift apart.
    Rig r(screens);
    QCOMPARE(r.c.v, v);
}

// The orb at `orb` when the mouse comes to rest: the route the patrol then takes.
void TestScreens::patrol_route_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPointF>("orb");
    QTest::addColumn<Route>("want");
    // Four corners 40 px inside the screen's edges, clockwise from the top left, then the centre.
    // QRect's right edge is 1919, so the far x is 1919 - 40 = 1879, and the centre is (0 + 1919) /
    // 2 = 959 in whole numbers.
    QTest::newRow("one screen, as always")
        << kOne << QPointF(993, 577)
        << Route{{40, 40}, {1879, 40}, {1879, 1039}, {40, 1039}, {959, 539}};
    QTest::newRow("one screen, orb past its corner")
        << kOne << QPointF(1950, 1110)
        << Route{{40, 40}, {1879, 40}, {1879, 1039}, {40, 1039}, {959, 539}};
    QTest::newRow("two uneven, on the big one")
        << kTwo << QPointF(600, 500)
        << Route{{40, 40}, {1239, 40}, {1239, 983}, {40, 983}, {639, 511}};
    // The same inset on a screen that does not start at 0: its x runs from 1280 to 2303, which
    // gives 1320, 2263 and the centre 3583 / 2 = 1791. Its y runs from 256 to 1023, which gives
    // 296, 983 and 639.
    QTest::newRow("two uneven, on the small one")
        << kTwo << QPointF(1800, 600)
        << Route{{1320, 296}, {2263, 296}, {2263, 983}, {1320, 983}, {1791, 639}};
    QTest::newRow("two uneven, above the small one")
        << kTwo << QPointF(2000, 100)
        << Route{{1320, 296}, {2263, 296}, {2263, 983}, {1320, 983}, {1791, 639}};
    QTest::newRow("three uneven, left")
        << kThree << QPointF(500, 700)
        << Route{{40, 352}, {983, 352}, {983, 1039}, {40, 1039}, {511, 695}};
    QTest::newRow("three uneven, middle")
        << kThree << QPointF(2000, 500)
        << Route{{1064, 40}, {2903, 40}, {2903, 1039}, {1064, 1039}, {1983, 539}};
    QTest::newRow("three uneven, right")
        << kThree << QPointF(3500, 600)
        << Route{{2984, 96}, {4183, 96}, {4183, 1039}, {2984, 1039}, {3583, 567}};
    QTest::newRow("two equal, on the seam")
        << kEqual << QPointF(1920, 540)
        << Route{{1960, 40}, {3799, 40}, {3799, 1039}, {1960, 1039}, {2879, 539}};
    // Half a pixel decides the route here. An orb position rounded to whole pixels before the
    // look-up would become 1920 and give the right screen's route.
    QTest::newRow("two equal, left of the seam")
        << kEqual << QPointF(1919.5, 540)
        << Route{{40, 40}, {1879, 40}, {1879, 1039}, {40, 1039}, {959, 539}};
    QTest::newRow("primary right, on the left screen") << kPrimaryRight << QPointF(-500, 300)
                                                       << Route{{-1880, 40},
                                                                {-41, 40},
                                                                {-41, 1039},
                                                                {-1880, 1039},
                                                                {-960, 539}}; // -1921 / 2 truncates
}

void TestScreens::patrol_route() {
    QFETCH(QString, screens);
    QFETCH(QPointF, orb);
    QFETCH(Route, want);
    Rig r(screens);
    r.c.x = orb.x();
    r.c.y = orb.y();
    r.patrol_frame();
    QCOMPARE(route(r.c.patrol), want);
    // Every waypoint, and so every segment between two, lies on one screen.
    const Screens s = layout(screens);
    // Each row has a screen, so the index isn't -1, which the cast would turn into a huge
    // subscript. Checking the waypoints is enough for the segments because a rectangle is convex.
    const QRect home = s[std::size_t(tevaro::screen_at(s, orb))].geometry;
    for (const QPoint& w : want)
        QVERIFY2(home.contains(w), qPrintable(QStringLiteral("%1,%2").arg(w.x()).arg(w.y())));
    // The first frame heads for a point a step along the route's first segment.
    QCOMPARE(r.c.x, lerp(orb.x(), lerp(want[0].x(), want[1].x(), PATROL_SPEED), FOLLOW_T));
}

// A whole tour on the small monitor keeps its route, though the orb passes near the seam.
void TestScreens::route_kept_through_patrol() {
    Rig r(kTwo);
    r.c.x = 1800;
    r.c.y = 600;
    r.patrol_frame();
    const Route first = route(r.c.patrol);
    const QRect small(1280, 256, 1024, 768);
    // The clock moves 16 ms a frame for 4650 frames and no mouse is read in the loop, so nothing
    // interrupts the patrol. The route is compared in each frame, as one taken afresh from the
    // orb's place could change partway.
    for (int i = 0; i < 5 * 910 + 100; ++i) {
        r.clock.now += 16;
        r.c.tick();
        QCOMPARE(route(r.c.patrol), first);
        // Floored because the last column is 2303: an orb at 2303.7 is still on the screen, but
        // rounding would make it 2304, which is outside.
        QVERIFY2(small.contains(QPoint(int(std::floor(r.c.x)), int(std::floor(r.c.y)))),
                 qPrintable(QStringLiteral("orb at %1,%2").arg(r.c.x).arg(r.c.y)));
    }
    QCOMPARE(r.c.pi, 0);
}

void TestScreens::point_beside_cursor_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("want");
    // The point is 34 px right of the cursor and 38 px below it.
    QTest::newRow("one screen, middle") << kOne << QPoint(600, 500) << QPoint(634, 538);
    // One screen keeps the point as it always was, even off its edge.
    QTest::newRow("one screen, bottom-right corner")
        << kOne << QPoint(1919, 1079) << QPoint(1953, 1117);
    QTest::newRow("two uneven, middle of the big one")
        << kTwo << QPoint(600, 500) << QPoint(634, 538);
    QTest::newRow("two uneven, big one's right edge: onto the small one")
        << kTwo << QPoint(1279, 500) << QPoint(1313, 538);
    // The plain point would be (1313, 1061), which is on no screen. It is then brought to 40 px
    // inside the edges of the cursor's screen: 1279 - 40 = 1239 and 1023 - 40 = 983.
    QTest::newRow("two uneven, big one's bottom-right corner")
        << kTwo << QPoint(1279, 1023) << QPoint(1239, 983);
    // Each axis is limited by itself: 700 + 34 = 734 is within bounds and stays, while 1061 comes
    // back to 983.
    QTest::newRow("two uneven, big one's bottom edge")
        << kTwo << QPoint(700, 1023) << QPoint(734, 983);
    QTest::newRow("two uneven, big one's right edge above the small one")
        << kTwo << QPoint(1279, 100) << QPoint(1239, 138);
    QTest::newRow("two uneven, small one's bottom-right corner")
        << kTwo << QPoint(2303, 1023) << QPoint(2263, 983);
    // The point is only 38 px below the small screen's top, less than the 40 px inset, yet it
    // stays. The inset applies just to a point that falls on no screen.
    QTest::newRow("two uneven, small one's top edge")
        << kTwo << QPoint(1800, 256) << QPoint(1834, 294);
    QTest::newRow("three uneven, left one's bottom edge")
        << kThree << QPoint(500, 1079) << QPoint(534, 1039);
    // The plain point (2977, 48) is 8 px above the right screen, which starts at y 56, so it is
    // brought back onto the middle one. In the next row, at y 538, the same column leads onto the
    // right screen and the point stays.
    QTest::newRow("three uneven, middle one's right edge at the top")
        << kThree << QPoint(2943, 10) << QPoint(2903, 48);
    QTest::newRow("three uneven, middle one's right edge lower down")
        << kThree << QPoint(2943, 500) << QPoint(2977, 538);
    QTest::newRow("three uneven, right one's bottom-right corner")
        << kThree << QPoint(4223, 1079) << QPoint(4183, 1039);
    QTest::newRow("two equal, across the seam") << kEqual << QPoint(1900, 500) << QPoint(1934, 538);
    // The plain point (1934, 1117) is below both screens. It returns to the left one, where the
    // cursor is, not to the right one that it is under.
    QTest::newRow("two equal, bottom of the seam")
        << kEqual << QPoint(1900, 1079) << QPoint(1879, 1039);
}

void TestScreens::point_beside_cursor() {
    QFETCH(QString, screens);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, want);
    Rig r(screens);
    r.c.read_mouse(cursor);
    QCOMPARE(r.c.follow_point(), want);
    const double x0 = r.c.x;
    const double y0 = r.c.y;
    // A frame 16 ms after the mouse was read follows the cursor and does not patrol. The clock
    // then stands still for the long run of ticks below, so no patrol can begin during it.
    r.clock.now += 16;
    r.c.tick();
    QCOMPARE(r.c.x, lerp(x0, want.x(), FOLLOW_T));
    QCOMPARE(r.c.y, lerp(y0, want.y(), FOLLOW_T));
    // Eased for long, the orb's centre is on a screen wherever there are several.
    for (int i = 0; i < 200; ++i)
        r.c.tick();
    // Easing covers a fraction of the remaining way in each tick and only comes close to the
    // point, hence the rounding before an exact comparison.
    const QPoint at(qRound(r.c.x), qRound(r.c.y));
    QCOMPARE(at, want);
    // A single screen is left out because its point may lie off the edge, as (1953, 1117) does on
    // 1920x1080.
    if (layout(screens).size() > 1)
        QVERIFY(on_some_screen(layout(screens), at));
}

// Before the first cursor sample the orb stands beside the layout's centre.
void TestScreens::starts_on_a_screen_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPointF>("start");
    QTest::newRow("one screen") << kOne << QPointF(993, 577);
    // The bounding rectangle's centre is (1151, 511), and the usual offset of 34 and 38 gives
    // (1185, 549). That is on the big screen, so it needs no correction.
    QTest::newRow("two uneven") << kTwo << QPointF(1185, 549);
    QTest::newRow("three uneven") << kThree << QPointF(2145, 577);
    // The centre of the bounding rectangle lies between the two screens.
    QTest::newRow("diagonal, centre on neither")
        << QStringLiteral("1000x500+0+0 1000x500+1000+1000") << QPointF(959, 459);
}

void TestScreens::starts_on_a_screen() {
    QFETCH(QString, screens);
    QFETCH(QPointF, start);
    Rig r(screens);
    // In the diagonal row the centre is (999, 749) and the point beside it (1033, 787), on neither
    // screen. The first screen is the nearer to the centre, so the start is 40 px inside its last
    // column and row: 999 - 40 = 959 and 499 - 40 = 459.
    QCOMPARE(QPointF(r.c.x, r.c.y), start);
}

// The bubble of a 300 x 100 px text for the orb at `orb`, in global coordinates.
void TestScreens::bubble_place_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QPointF>("orb");
    QTest::addColumn<QRectF>("want");
    const QString follow = QStringLiteral("FOLLOW");
    const QString fixed = QStringLiteral("FIXED");
    // With room on all sides the box starts 12 px left of the orb and its foot is 70 px above it:
    // 600.7 - 70 - 100 = 430.7. Fractions of a pixel are kept.
    QTest::newRow("one screen, beside the orb")
        << kOne << follow << QPointF(500.4, 600.7) << QRectF(488.4, 430.7, 300, 100);
    // Starting at 1888 the box would run off the screen. It is held 8 px inside the edge: 1920 - 8
    // - 300 = 1612.
    QTest::newRow("one screen, right edge")
        << kOne << follow << QPointF(1900, 600) << QRectF(1612, 430, 300, 100);
    QTest::newRow("one screen, top-left corner")
        << kOne << follow << QPointF(10, 50) << QRectF(8, 8, 300, 100);
    QTest::newRow("one screen, fixed")
        << kOne << fixed << QPointF(10, 50) << QRectF(810, 785, 300, 100);
    // The usual place, y 130, is above this screen's top at 256, so the box stops at 256 + 8 =
    // 264. The big screen does reach up there, but the limits come from the orb's screen alone.
    QTest::newRow("two uneven, top of the small one")
        << kTwo << follow << QPointF(1800, 300) << QRectF(1788, 264, 300, 100);
    QTest::newRow("two uneven, big one's right edge")
        << kTwo << follow << QPointF(1250, 500) << QRectF(972, 330, 300, 100);
    QTest::newRow("two uneven, small one's bottom-right")
        << kTwo << follow << QPointF(2263, 983) << QRectF(1996, 813, 300, 100);
    QTest::newRow("two uneven, big one's bottom-right")
        << kTwo << follow << QPointF(1239, 983) << QRectF(972, 813, 300, 100);
    QTest::newRow("two uneven, orb above the small one")
        << kTwo << follow << QPointF(2000, 150) << QRectF(1988, 264, 300, 100);
    // The panel moves the upper limit from 256 to 284, so the box starts at 292 and not at 264.
    QTest::newRow("two uneven with panels, top of the small one")
        << QStringLiteral("1280x1024+0+0[1280x984+0+0] 1024x768+1280+256[1024x740+1280+284]")
        << follow << QPointF(1800, 300) << QRectF(1788, 292, 300, 100);
    // The orb's y of 1010 is within the panel's strip, below the free area's end at 984. The
    // screen is still found by its whole geometry, while the box is placed in the free area: y
    // 706, against 739 without a panel.
    QTest::newRow("two uneven with panels, fixed on the big one")
        << QStringLiteral("1280x1024+0+0[1280x984+0+0] 1024x768+1280+256[1024x740+1280+284]")
        << fixed << QPointF(600, 1010) << QRectF(490, 706, 300, 100);
    // The fixed place is centred on the orb's screen, not on the layout: 1280 + (1024 - 300) / 2 =
    // 1642.
    QTest::newRow("two uneven, fixed on the small one")
        << kTwo << fixed << QPointF(1800, 600) << QRectF(1642, 785, 300, 100);
    QTest::newRow("two uneven, fixed on the big one")
        << kTwo << fixed << QPointF(600, 600) << QRectF(490, 739, 300, 100);
    QTest::newRow("two equal, left of the seam")
        << kEqual << follow << QPointF(1919.5, 539) << QRectF(1612, 369, 300, 100);
    // Half a pixel further right than the row before, the box jumps from 1612 to 1928, 8 px inside
    // the other screen, and does not slide across the seam.
    QTest::newRow("two equal, on the seam")
        << kEqual << follow << QPointF(1920, 539) << QRectF(1928, 369, 300, 100);
    QTest::newRow("two equal, fixed")
        << kEqual << fixed << QPointF(2500, 539) << QRectF(2730, 785, 300, 100);
    QTest::newRow("three uneven, middle's top-left")
        << kThree << follow << QPointF(1100, 30) << QRectF(1088, 8, 300, 100);
    QTest::newRow("three uneven, right one's top")
        << kThree << follow << QPointF(3000, 100) << QRectF(2988, 64, 300, 100);
    QTest::newRow("three uneven, left one's top-right")
        << kThree << follow << QPointF(1000, 352) << QRectF(716, 320, 300, 100);
    // The left screen ends at x 0, so the limit is 0 - 8 - 300 = -308. A negative origin must not
    // upset the sum.
    QTest::newRow("primary right, left screen's right edge")
        << kPrimaryRight << follow << QPointF(-10, 500) << QRectF(-308, 330, 300, 100);
}

void TestScreens::bubble_place() {
    QFETCH(QString, screens);
    QFETCH(QString, mode);
    QFETCH(QPointF, orb);
    QFETCH(QRectF, want);
    Rig r(screens);
    r.c.x = orb.x();
    r.c.y = orb.y();
    // The place is worked out relative to the layout's top left and moved back for the comparison.
    // With a layout starting at x -1920, an orb at -10 goes in as 1910, and the box comes out at
    // 1612 and is compared as -308.
    const QRect v = r.c.v;
    // The bytes are kept in a named variable because the string_view below only points into them.
    const QByteArray m = mode.toLatin1();
    const QRectF got = place_bubble(std::string_view(m.constData(), std::size_t(m.size())),
                                    r.c.bubble_area(v.width(), v.height()), BubbleSize{300, 100},
                                    orb.x() - v.x(), orb.y() - v.y());
    QCOMPARE(got.translated(v.topLeft()), want);
    // On one screen of several, never across two.
    const Screens s = layout(screens);
    // Rectangles that merely touch do not intersect, so a box ending exactly at a seam would count
    // for one screen only.
    const int on = int(std::count_if(s.begin(), s.end(), [&want](const Screen& sc) {
        return QRectF(sc.geometry).intersects(want);
    }));
    QCOMPARE(on, 1);
}

// The bubble that a frame draws, with a real line of text, lies inside the orb's screen's
// free area (the box, its pen and its text), whatever its size.
void TestScreens::drawn_bubble_inside_orbs_screen_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("cursor");
    const QString panels =
        QStringLiteral("1280x1024+0+0[1280x984+0+0] 1024x768+1280+256[1024x740+1280+284]");
    const struct {
        const char* name;
        QString screens;
        QPoint cursor;
    } rows[] = {
        {"two uneven, small one's top", kTwo, QPoint(1800, 256)},
        {"two uneven, small one's bottom-right", kTwo, QPoint(2303, 1023)},
        {"two uneven, big one's right edge", kTwo, QPoint(1279, 400)},
        {"two uneven, big one's bottom-right", kTwo, QPoint(1279, 1023)},
        {"panels, small one's top", panels, QPoint(1800, 256)},
        {"panels, big one's bottom", panels, QPoint(700, 1023)},
        {"three uneven, left one's top", kThree, QPoint(100, 312)},
        {"three uneven, middle's right edge", kThree, QPoint(2943, 30)},
        {"three uneven, right one's bottom-left", kThree, QPoint(2944, 1079)},
        {"two equal, at the seam", kEqual, QPoint(1900, 600)},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.screens << row.cursor;
}

void TestScreens::drawn_bubble_inside_orbs_screen() {
    QFETCH(QString, screens);
    QFETCH(QPoint, cursor);
    Rig r(screens);
    // The text has to wrap, so that the box gets a height of its own from the text and is not the
    // fixed 300 x 100 of the test above.
    r.c.say(QStringLiteral("A line of the book, long enough to wrap inside the bubble's width "
                           "and so fill a box of a few lines beside the orb."));
    r.c.read_mouse(cursor);
    for (int i = 0; i < 300; ++i) {
        r.clock.now += 16;
        r.c.tick();
    }
    const QRect v = r.c.v;
    const Scene s = r.c.scene_at(r.clock.now, r.clock.now, v.width(), v.height());
    // Without this a frame that drew no bubble could pass, since an empty box fits nearly
    // anywhere.
    QVERIFY(!s.bubble_box.isEmpty());
    const Screens all = layout(screens);
    // The screen is looked up from where the orb ended, not from the cursor, because the two may
    // be on different screens near a seam. The reference points into the list, which therefore has
    // to be a named variable.
    const Screen& home = all[std::size_t(tevaro::screen_at(all, QPointF(r.c.x, r.c.y)))];
    // The scene is in the window's coordinates and the free area in global ones, so the area is
    // moved by the layout's top left before they are compared.
    const QRectF free = QRectF(home.available.translated(-v.topLeft()));
    // One pixel is added on each side for the part of the pen's stroke that lies outside the box.
    // The message gives the box in global coordinates again, to be read against the layout.
    QVERIFY2(free.contains(s.bubble_box.adjusted(-1, -1, 1, 1)),
             qPrintable(QStringLiteral("box %1,%2 %3x%4")
                            .arg(s.bubble_box.x() + v.x())
                            .arg(s.bubble_box.y() + v.y())
                            .arg(s.bubble_box.width())
                            .arg(s.bubble_box.height())));
    QVERIFY(free.contains(s.bubble_words));
    // And the orb itself is on that screen.
    QVERIFY(QRectF(home.geometry).contains(QPointF(r.c.x, r.c.y)));
}

// Screens added, removed or moved during a patrol: the route moves at once.
void TestScreens::screens_change_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QPointF>("orb");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QRect>("v");
    QTest::addColumn<Route>("want");
    const Route big{{40, 40}, {1239, 40}, {1239, 983}, {40, 983}, {639, 511}};
    // The orb's own screen is unchanged, so only the bounding rectangle grows and the route has to
    // stay as it was.
    QTest::newRow("monitor added beside") << QStringLiteral("1280x1024+0+0") << QPointF(600, 500)
                                          << kTwo << QRect(0, 0, 2304, 1024) << big;
    QTest::newRow("orb's monitor removed: onto the nearest")
        << kTwo << QPointF(1800, 600) << QStringLiteral("1280x1024+0+0") << QRect(0, 0, 1280, 1024)
        << big;
    // Only the y values change: the screen now runs from 0 to 767, which gives 40, 727 and the
    // centre 383.
    QTest::newRow("orb's monitor moved up")
        << kTwo << QPointF(1800, 600) << QStringLiteral("1280x1024+0+0 1024x768+1280+0")
        << QRect(0, 0, 2304, 1024)
        << Route{{1320, 40}, {2263, 40}, {2263, 727}, {1320, 727}, {1791, 383}};
    QTest::newRow("orb's monitor resized")
        << kTwo << QPointF(1800, 600) << QStringLiteral("1280x1024+0+0 1920x1080+1280+256")
        << QRect(0, 0, 3200, 1336)
        << Route{{1320, 296}, {3159, 296}, {3159, 1295}, {1320, 1295}, {2239, 795}};
    // The bounding rectangle now starts at x 1024, not 0, while the route stays the same because
    // it is held in global coordinates.
    QTest::newRow("other monitor removed")
        << kThree << QPointF(2000, 500) << QStringLiteral("1920x1080+1024+0")
        << QRect(1024, 0, 1920, 1080)
        << Route{{1064, 40}, {2903, 40}, {2903, 1039}, {1064, 1039}, {1983, 539}};
}

void TestScreens::screens_change() {
    QFETCH(QString, before);
    QFETCH(QPointF, orb);
    QFETCH(QString, after);
    QFETCH(QRect, v);
    QFETCH(Route, want);
    Rig r(before);
    r.c.x = orb.x();
    r.c.y = orb.y();
    r.patrol_frame();
    // These frames carry the tour away from its start. Right after the first frame, a progress
    // that was kept and one that was reset would be hard to tell apart.
    for (int i = 0; i < 300; ++i) {
        r.clock.now += 16;
        r.c.tick();
    }
    const int pi = r.c.pi;
    const double pt = r.c.pt;
    // No frame runs between this call and the checks below, so the call itself has to bring the
    // new rectangle and route.
    r.c.set_screens(layout(after));
    QCOMPARE(r.c.v, v);
    QCOMPARE(route(r.c.patrol), want);
    // The tour goes on where it was, on the new route.
    QCOMPARE(r.c.pi, pi);
    QCOMPARE(r.c.pt, pt);
    // Time for the orb to ease from a place that may no longer be on a screen to the new route.
    for (int i = 0; i < 400; ++i) {
        r.clock.now += 16;
        r.c.tick();
    }
    QCOMPARE(route(r.c.patrol), want);
    const Screens s = layout(after);
    QVERIFY(QRectF(s[std::size_t(tevaro::screen_at(s, QPointF(r.c.x, r.c.y)))].geometry)
                .contains(QPointF(r.c.x, r.c.y)));

    // Following, the point beside the cursor comes from the new screens.
    r.c.read_mouse(QPoint(1279, 1023));
    // With one screen the point may lie off its edge: for 1280x1024 it is (1313, 1061), so that
    // case is let through.
    QVERIFY(on_some_screen(s, r.c.follow_point()) || s.size() == 1);
}

void TestScreens::mixed_scale_data() {
    QTest::addColumn<QList<double>>("ratios");
    QTest::addColumn<bool>("mixed");
    QTest::newRow("none") << QList<double>{} << false;
    // A lone screen at 2 is not mixed. What counts is whether the ratios differ from one another,
    // not whether one differs from 1.
    QTest::newRow("one at 2") << QList<double>{2.0} << false;
    QTest::newRow("two at 1") << QList<double>{1.0, 1.0} << false;
    QTest::newRow("1 and 2") << QList<double>{1.0, 2.0} << true;
    QTest::newRow("1.5, 1.5 and 1") << QList<double>{1.5, 1.5, 1.0} << true;
}

void TestScreens::mixed_scale() {
    QFETCH(QList<double>, ratios);
    QFETCH(bool, mixed);
    Screens s;
    for (int i = 0; i < ratios.size(); ++i)
        s.push_back(
            Screen{QRect(i * 1000, 0, 1000, 800), QRect(i * 1000, 0, 1000, 800), ratios[i]});
    QCOMPARE(tevaro::mixed_scale(s), mixed);
}

// The X server's device pixels in global px, as a full-screen window's area is reported.
void TestScreens::from_device_pixels_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QRect>("device");
    QTest::addColumn<QRect>("want");
    const QString mixed = QStringLiteral("1280x1024+0+0 1024x768+1280+0@2");
    QTest::newRow("no screen: unchanged")
        << QString() << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
    QTest::newRow("one at 1") << kOne << QRect(100, 50, 800, 600) << QRect(100, 50, 800, 600);
    QTest::newRow("one at 2, the whole screen")
        << QStringLiteral("1920x1080+0+0@2") << QRect(0, 0, 3840, 2160) << QRect(0, 0, 1920, 1080);
    // The four numbers are halved and rounded one by one: 50.5 to 51, 25.5 to 26, 400.5 to 401 and
    // 300.5 to 301.
    QTest::newRow("one at 2, halves rounded away from zero")
        << QStringLiteral("1920x1080+0+0@2") << QRect(101, 51, 801, 601) << QRect(51, 26, 401, 301);
    // A screen's origin is the same in both systems and only distances from it are divided by its
    // ratio, so x stays 1280 while 2048 becomes 1024.
    QTest::newRow("1 and 2, the 2x screen whole")
        << mixed << QRect(1280, 0, 2048, 1536) << QRect(1280, 0, 1024, 768);
    QTest::newRow("1 and 2, the 1x screen whole")
        << mixed << QRect(0, 0, 1280, 1024) << QRect(0, 0, 1280, 1024);
    // The area's centre, near x 1500, is on the 2x screen, so that screen's ratio applies to the
    // whole area. The left edge is 280 px before its origin and ends 140 px before it: 1280 - 140
    // = 1140.
    QTest::newRow("1 and 2, across the seam: by its centre")
        << mixed << QRect(1000, 0, 1000, 1000) << QRect(1140, 0, 500, 500);
    // The 2x screen's px end at 1024, the 1x screen's start where the display has it.
    QTest::newRow("2x primary left of a 1x one")
        << QStringLiteral("1024x768+0+0@2 1280x1024+2048+0") << QRect(2048, 0, 1280, 1024)
        << QRect(2048, 0, 1280, 1024);
    // Divided by 1.5, 1920 x 1080 becomes 1280 x 720. The second screen keeps its origin at 1920,
    // which leaves a gap in global px between the two.
    QTest::newRow("1.5 beside 1") << QStringLiteral("1280x720+0+0@1.5 1920x1080+1920+0")
                                  << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1280, 720);
}

void TestScreens::from_device_pixels() {
    QFETCH(QString, screens);
    QFETCH(QRect, device);
    QFETCH(QRect, want);
    QCOMPARE(tevaro::from_device_pixels(layout(screens), device), want);
}

// A focused full-screen window hides the companion when it covers the orb's screen and, with
// several screens, the cursor is there too.
void TestScreens::full_screen_hides_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QRect>("covered");
    QTest::addColumn<QPointF>("orb");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("hidden");
    const QRect laptop(0, 0, 1280, 1024);
    const QRect monitor(1280, 256, 1024, 768);
    // An empty rectangle stands for no full-screen window, and it must not count as covering
    // anything.
    QTest::newRow("none") << kOne << QRect() << QPointF(500, 500) << QPoint(400, 400) << false;
    QTest::newRow("one screen, covered")
        << kOne << QRect(0, 0, 1920, 1080) << QPointF(500, 500) << QPoint(400, 400) << true;
    // A window a pixel or so off the screen's size still covers it.
    QTest::newRow("one screen, nearly covered")
        << kOne << QRect(0, 0, 1920, 1079) << QPointF(1900, 1070) << QPoint(1880, 1040) << true;
    QTest::newRow("two, the other covered")
        << kTwo << monitor << QPointF(600, 500) << QPoint(560, 460) << false;
    QTest::newRow("two, the orb's covered, cursor there")
        << kTwo << monitor << QPointF(1600, 500) << QPoint(1560, 460) << true;
    QTest::newRow("two, the orb's covered, cursor gone")
        << kTwo << monitor << QPointF(1600, 500) << QPoint(600, 460) << false;
    // The orb is on the covered laptop, but x 1280 is already the monitor's first column, so the
    // cursor counts as gone and the companion stays visible.
    QTest::newRow("two, the orb's covered, cursor on the seam")
        << kTwo << laptop << QPointF(1270, 500) << QPoint(1280, 460) << false;
    // The reverse case: the cursor is on the covered screen while the orb is still on the other.
    // Both have to be there before the companion hides.
    QTest::newRow("two, cursor on the covered one, orb not yet")
        << kTwo << monitor << QPointF(1200, 500) << QPoint(1300, 460) << false;
}

void TestScreens::full_screen_hides() {
    QFETCH(QString, screens);
    QFETCH(QRect, covered);
    QFETCH(QPointF, orb);
    QFETCH(QPoint, cursor);
    QFETCH(bool, hidden);
    Rig r(screens);
    r.c.x = orb.x();
    r.c.y = orb.y();
    // The cursor is written straight in, without read_mouse, and no frame runs, so the orb stays
    // exactly where the row puts it.
    r.c.mx = cursor.x();
    r.c.my = cursor.y();
    QCOMPARE(r.c.hidden_by_full_screen(covered), hidden);
}

// The test class is declared in this source file, so the code that moc generates for Q_OBJECT has
// to be included after it. Without the include the program would not link.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
