// SPDX-License-Identifier: GPL-3.0-or-later
// Where the cursor sampling takes its position: compositor reports first, the toolkit without.
#include "fakes.h"
#include "tevaro/companion/cursor_choice.h"
#include "tevaro/companion/manual_watcher.h"
#include "tevaro/settings.h"

#include <QCursor>
#include <QtTest>

#include <limits>

using namespace tevaro;

using Points = QVector<QPoint>;
// Checks CursorChoice on its own, then the two functions that carry compositor coordinates into
// the overlay's desktop, then a ManualWatcher that samples through its cursor_choice. Reports go
// in with report(), a sample is one position() call, and the toolkit is reached through a
// callback, so a test can count those calls or give a telltale answer. The watcher tests move a
// fake clock by hand between read_mouse() calls, which makes idle times and speeds exact. Points
// is registered as a metatype because the data tables carry it as a column.
Q_DECLARE_METATYPE(Points)

class TestCursorChoice : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void between_samples_data();
    void between_samples();
    void mapping_data();
    void mapping();
    void area_mapping_data();
    void area_mapping();
    void reports_reach_the_sampling();
    void stir_between_samples_is_a_move();
    void toolkit_without_reports();
};

void TestCursorChoice::choice_data() {
    QTest::addColumn<Points>("reports");
    QTest::addColumn<bool>("forget");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<int>("toolkit_asked");
    const QPoint toolkit(7, 9);
    QTest::newRow("no reports") << Points{} << false << toolkit << 1;
    QTest::newRow("one report") << Points{{300, 300}} << false << QPoint(300, 300) << 0;
    QTest::newRow("the last of several")
        << Points{{300, 300}, {600, 400}, {-20, 5}} << false << QPoint(-20, 5) << 0;
    // (0, 0) is a real position: whether a report exists must not be judged by the point being
    // null.
    QTest::newRow("report at the origin") << Points{{0, 0}} << false << QPoint(0, 0) << 0;
    QTest::newRow("reports then compositor gone")
        << Points{{300, 300}, {600, 400}} << true << toolkit << 1;
}

void TestCursorChoice::choice() {
    QFETCH(Points, reports);
    QFETCH(bool, forget);
    QFETCH(QPoint, expected);
    QFETCH(int, toolkit_asked);
    CursorChoice c;
    for (const QPoint& p : reports)
        c.report(p);
    if (forget)
        c.forget();
    // Counts the calls, so a toolkit answer that was fetched and then thrown away fails the test
    // even if the position is right.
    int asked = 0;
    const QPoint got = c.position([&asked] {
        ++asked;
        return QPoint(7, 9);
    });
    QCOMPARE(got, expected);
    QCOMPARE(asked, toolkit_asked);
    // has_report() has to agree with position(): true exactly when the toolkit went unasked.
    QCOMPARE(c.has_report(), toolkit_asked == 0);
}

// Reports that arrive together between two samples: a pointer that left the sampled place and
// came back is seen moving, out and back, over the next two samples; one that moved on is seen
// where it went.
void TestCursorChoice::between_samples_data() {
    QTest::addColumn<Points>("reports");
    QTest::addColumn<Points>("samples");
    QTest::newRow("still") << Points{{10, 10}} << Points{{10, 10}, {10, 10}};
    // A sample doesn't use the report up: with nothing new, the last reported place is given
    // again.
    QTest::newRow("none") << Points{} << Points{{10, 10}, {10, 10}};
    QTest::newRow("out and back") << Points{{11, 10}, {10, 10}} << Points{{11, 10}, {10, 10}};
    // Both trips collapse into one, so a burst of reports doesn't leave a queue of old positions
    // to play back.
    QTest::newRow("out and back twice")
        << Points{{11, 10}, {10, 10}, {11, 10}, {10, 10}} << Points{{11, 10}, {10, 10}};
    // Ends away from the sampled (10, 10), so (12, 10) is given at once and the detour to (11, 10)
    // is left out.
    QTest::newRow("out, back, out")
        << Points{{11, 10}, {10, 10}, {12, 10}} << Points{{12, 10}, {12, 10}};
    QTest::newRow("moved on") << Points{{11, 10}, {40, 30}} << Points{{40, 30}, {40, 30}};
    QTest::newRow("far out and back") << Points{{300, 10}, {10, 10}} << Points{{300, 10}, {10, 10}};
}

void TestCursorChoice::between_samples() {
    QFETCH(Points, reports);
    QFETCH(Points, samples);
    CursorChoice c;
    // In none of the expected lists, so a sample that fell through to the toolkit shows as a
    // mismatch.
    const auto toolkit = [] { return QPoint(-1, -1); };
    // This report and the sample after it fix the place later reports are compared with; without
    // them "out and back" would have nowhere to come back to.
    c.report(QPoint(10, 10));
    QCOMPARE(c.position(toolkit), QPoint(10, 10));
    for (const QPoint& p : reports)
        c.report(p);
    Points got;
    // Each call is one sample and can move on to a point held back by the one before, so the
    // number of calls matters: out and back gives (11, 10) first and (10, 10) second.
    for (int i = 0; i < samples.size(); ++i)
        got << c.position(toolkit);
    QCOMPARE(got, samples);
}

// Expected values are (p - from's origin) * to's size / from's size + to's origin, rounded, then
// held inside to. The last pixel of a 1280 x 720 desktop is (1279, 719), not (1280, 720).
void TestCursorChoice::mapping_data() {
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRect>("to");
    QTest::addColumn<QPoint>("expected");
    const QRect hd(0, 0, 1280, 720);
    QTest::newRow("same desktop") << QPointF(650, 425) << QRectF(hd) << hd << QPoint(650, 425);
    QTest::newRow("same desktop, far corner")
        << QPointF(1279, 719) << QRectF(hd) << hd << QPoint(1279, 719);
    // An empty from gives no scale to work with, so the point is taken as it stands.
    QTest::newRow("compositor desktop unknown")
        << QPointF(650, 425) << QRectF() << hd << QPoint(650, 425);
    // X11 clients that scale themselves: the X server is twice the logical size.
    QTest::newRow("X server at scale 2")
        << QPointF(320, 180) << QRectF(0, 0, 640, 360) << hd << QPoint(640, 360);
    // 101 * 1.5 = 151.5 and 33 * 1.5 = 49.5: both halves go up, to 152 and 50.
    QTest::newRow("X server at scale 1.5, rounded") << QPointF(101, 33) << QRectF(0, 0, 1280, 720)
                                                    << QRect(0, 0, 1920, 1080) << QPoint(152, 50);
    QTest::newRow("fractional point of Plasma 6")
        << QPointF(10.5, 20.49) << QRectF(hd) << hd << QPoint(11, 20);
    // 0 lies 1280 px into a desktop that starts at -1280, so it lands 1280 px into one that starts
    // at 0.
    QTest::newRow("desktops with different origins") << QPointF(0, 0) << QRectF(-1280, 0, 2560, 720)
                                                     << QRect(0, 0, 2560, 720) << QPoint(1280, 0);
    QTest::newRow("left of the origin") << QPointF(-100, 10) << QRectF(-1280, 0, 2560, 720)
                                        << QRect(-1280, 0, 2560, 720) << QPoint(-100, 10);
    // Beyond the desktop's edges: on them, never wrapped round.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("past the far corner")
        << QPointF(1300, 800) << QRectF(hd) << hd << QPoint(1279, 719);
    // Comparisons with NaN are false, so a plain clamp can let it through to an int conversion
    // that is undefined for it. The near corner is expected instead.
    QTest::newRow("NaN") << QPointF(nan, nan) << QRectF(hd) << hd << QPoint(0, 0);
    QTest::newRow("infinity") << QPointF(inf, -inf) << QRectF(hd) << hd << QPoint(1279, 0);
    QTest::newRow("1e300") << QPointF(1e300, 1e300) << QRectF(hd) << hd << QPoint(1279, 719);
    // (0 + 1e300) / 2e300 is one half, and half of 1280 is 640: the sizes are huge but their ratio
    // is ordinary.
    QTest::newRow("1e300 desktop")
        << QPointF(0, 360) << QRectF(-1e300, 0, 2e300, 720) << hd << QPoint(640, 360);
    QTest::newRow("3e9 with a zero-size desktop")
        << QPointF(3e9, 3e9) << QRectF() << hd << QPoint(1279, 719);
    // With no desktop to hold it, the point must still fit an int: 3e9 is past 2147483647, so it
    // is cut to 16777215 and -16777216.
    QTest::newRow("3e9 with no overlay desktop either")
        << QPointF(3e9, -3e9) << QRectF() << QRect() << QPoint((1 << 24) - 1, -(1 << 24));
}

void TestCursorChoice::mapping() {
    QFETCH(QPointF, p);
    QFETCH(QRectF, from);
    QFETCH(QRect, to);
    QFETCH(QPoint, expected);
    QCOMPARE(map_compositor_point(p, from, to), expected);
}

// Rectangles are scaled like points and cut to the overlay's desktop. Where nothing is left the
// result must be QRect() itself: QRect compares coordinates, so an empty one elsewhere would not
// be equal.
void TestCursorChoice::area_mapping_data() {
    QTest::addColumn<QRectF>("r");
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRect>("to");
    QTest::addColumn<QRect>("expected");
    const QRect hd(0, 0, 1280, 720);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("whole desktop") << QRectF(hd) << QRectF(hd) << hd << hd;
    QTest::newRow("second screen of two") << QRectF(1280, 0, 1280, 720) << QRectF(0, 0, 2560, 720)
                                          << QRect(0, 0, 2560, 720) << QRect(1280, 0, 1280, 720);
    QTest::newRow("X server at scale 2") << QRectF(640, 0, 640, 360) << QRectF(0, 0, 1280, 360)
                                         << QRect(0, 0, 2560, 720) << QRect(1280, 0, 1280, 720);
    QTest::newRow("compositor desktop unknown")
        << QRectF(100, 50, 300, 200) << QRectF() << hd << QRect(100, 50, 300, 200);
    // The edges are rounded, not the size: left 0.4 to 0, top 0.6 to 1, right 1279.6 to 1280,
    // bottom 719.6 to 720, which leaves 1280 x 719.
    QTest::newRow("fractional edges of Plasma 6")
        << QRectF(0.4, 0.6, 1279.2, 719.0) << QRectF(hd) << hd << QRect(0, 1, 1280, 719);
    // 1000 to 1600 is cut at 1280 and 600 to 1000 at 720, leaving 280 x 120.
    QTest::newRow("past the far corner, cut")
        << QRectF(1000, 600, 600, 400) << QRectF(hd) << hd << QRect(1000, 600, 280, 120);
    QTest::newRow("wholly outside") << QRectF(1300, 0, 100, 100) << QRectF(hd) << hd << QRect();
    QTest::newRow("empty") << QRectF(100, 100, 0, 0) << QRectF(hd) << hd << QRect();
    QTest::newRow("negative size") << QRectF(100, 100, -50, 50) << QRectF(hd) << hd << QRect();
    QTest::newRow("NaN") << QRectF(nan, 0, 1280, 720) << QRectF(hd) << hd << QRect();
    // An infinite size gives nothing, while the huge but finite one in the next row is cut to the
    // whole desktop.
    QTest::newRow("infinite") << QRectF(0, 0, inf, 720) << QRectF(hd) << hd << QRect();
    QTest::newRow("1e300") << QRectF(-1e300, -1e300, 2e300, 2e300) << QRectF(hd) << hd << hd;
    QTest::newRow("no overlay desktop") << QRectF(hd) << QRectF(hd) << QRect() << QRect();
}

void TestCursorChoice::area_mapping() {
    QFETCH(QRectF, r);
    QFETCH(QRectF, from);
    QFETCH(QRect, to);
    QFETCH(QRect, expected);
    QCOMPARE(map_compositor_rect(r, from, to), expected);
}

// A report written between two samples is what the next sample sees, speed and all.
void TestCursorChoice::reports_reach_the_sampling() {
    FakeClock clock;
    FakeRandom random;
    ManualWatcher w(clock.fn(), random.fn());
    // Parks the toolkit's cursor elsewhere, so a sample taken from it could not read (500, 500).
    QCursor::setPos(5, 5);
    w.cursor_choice.report(QPoint(500, 500));
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(500, 500));
    // A still sample a second later settles on one orb, the state that the fast move below has to
    // change.
    clock.now += 1000;
    w.read_mouse();
    QCOMPARE(w.clone_mode, 1);
    clock.now += 16;
    w.cursor_choice.report(QPoint(540, 542)); // a move of exactly 58 px
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(540, 542));
    // 40 squared plus 42 squared is 3364, which is 58 squared: that distance within one 16 ms step
    // is enough to split into three orbs.
    QCOMPARE(w.clone_mode, 3);
    QCOMPARE(w.last_move, clock.now);
}

// The pointer stirred by a pixel and back between two samples, as a hand resting on the
// mouse does, keeps the orb from patrolling.
void TestCursorChoice::stir_between_samples_is_a_move() {
    FakeClock clock;
    FakeRandom random;
    ManualWatcher w(clock.fn(), random.fn());
    w.cursor_choice.report(QPoint(500, 500));
    w.read_mouse();
    // One 16 ms frame short of the idle wait, counted from the first sample.
    clock.now += PATROL_IDLE_MS - 16;
    w.cursor_choice.report(QPoint(501, 500));
    w.cursor_choice.report(QPoint(500, 500));
    w.read_mouse();
    QCOMPARE(w.last_move, clock.now);
    // Completes PATROL_IDLE_MS since the first sample: had the stir been lost, the pointer would
    // count as idle now.
    clock.now += 16;
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(500, 500));
    // The return to (500, 500), held back from the last sample, is a move of its own and restarts
    // the idle wait.
    QCOMPARE(w.last_move, clock.now);
}

void TestCursorChoice::toolkit_without_reports() {
    FakeClock clock;
    FakeRandom random;
    ManualWatcher w(clock.fn(), random.fn());
    QCursor::setPos(123, 45);
    // Tells a platform that ignores setPos() apart from a wrong choice of position, which the
    // comparisons below are about.
    if (QCursor::pos() != QPoint(123, 45))
        QFAIL("this platform cannot place the cursor");
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(123, 45));
    w.cursor_choice.report(QPoint(600, 400));
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(600, 400));
    // Reports don't move the toolkit's cursor, so it is still where setPos() left it.
    w.cursor_choice.forget();
    w.read_mouse();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(123, 45));
}

// QCursor needs a GUI application object, which this macro creates.
QTEST_MAIN(TestCursorChoice)
#include "tst_cursor_choice.moc"
