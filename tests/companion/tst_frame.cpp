// SPDX-License-Identifier: GPL-3.0-or-later
// The frame step: follow or patrol, the patrol's wrap, gear flashes, easing, pulse, offsets.
#include "fakes.h"

#include <QtTest>

#include <cmath>

using namespace tevaro;

// Runs single frames of a Companion and checks the state they leave. Each test builds a Rig, sets
// what decides the branch (time since last_move, the patrol's place, a flash's end, the orbs'
// spread), calls tick() and compares fields. Time and chance come from fakes, so the clock stands
// still unless a test moves it. The orb covers only a FOLLOW_T share of its way in a frame, so the
// follow and patrol tests save x and y before tick() and work out the expected step from them.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void idle_threshold_data();
    void idle_threshold();
    void segment_wrap_data();
    void segment_wrap();
    void resumed_patrol_continues();
    void gear_flash_boundaries_data();
    void gear_flash_boundaries();
    void flash_starts_and_turns();
    void offsets_data();
    void offsets();
    void first_frame();
    void one_clock_reading_per_frame();
};

// A companion on the 1920 x 1080 screen, built at clock.now, with lines to narrate.
struct Rig {
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("a")};
    // Declared last because it is built from the three members above, which must exist before it
    // and outlive it.
    Companion c{kScreen, clock.fn(), random.fn(), &lines};
};

void TestFrame::idle_threshold_data() {
    QTest::addColumn<int>("idle");
    QTest::addColumn<bool>("patrols");
    QTest::newRow("1199 follows") << 1199 << false;
    QTest::newRow("1200 patrols") << 1200 << true;
}

void TestFrame::idle_threshold() {
    QFETCH(int, idle);
    QFETCH(bool, patrols);
    Rig r;
    r.c.mx = 100;
    r.c.my = 200;
    r.clock.now = r.c.last_move + idle;
    const double x0 = r.c.x;
    const double y0 = r.c.y;
    r.c.tick();
    if (patrols) {
        QCOMPARE(r.c.pt, PATROL_SPEED);
        QCOMPARE(r.c.pi, 0);
        // Toward the point a step along the top edge from (40, 40).
        QCOMPARE(r.c.x, lerp(x0, lerp(40, 1879, PATROL_SPEED), FOLLOW_T));
        // The patrol heads for the point itself, without the offset that following adds to the
        // cursor.
        QCOMPARE(r.c.y, lerp(y0, 40, FOLLOW_T));
        // A patrolling frame with no flash running draws one number to decide whether a flash
        // starts; a following frame draws none.
        QCOMPARE(r.random.draws, 1);
    } else {
        QCOMPARE(r.c.pt, 0.0);
        // Following aims beside the cursor, not at it: 100 + 34 and 200 + 38.
        QCOMPARE(r.c.x, lerp(x0, 134, FOLLOW_T));
        QCOMPARE(r.c.y, lerp(y0, 238, FOLLOW_T));
        QCOMPARE(r.random.draws, 0);
    }
}

void TestFrame::segment_wrap_data() {
    QTest::addColumn<int>("pi");
    QTest::addColumn<int>("next_pi");
    QTest::addColumn<QPoint>("target");
    QTest::newRow("0 to 1 reaches top right") << 0 << 1 << QPoint(1879, 40);
    QTest::newRow("3 to 4 reaches centre") << 3 << 4 << QPoint(959, 539);
    QTest::newRow("4 wraps to 0") << 4 << 0 << QPoint(40, 40);
}

void TestFrame::segment_wrap() {
    QFETCH(int, pi);
    QFETCH(int, next_pi);
    QFETCH(QPoint, target);
    Rig r;
    r.clock.now = r.c.last_move + 5000;
    r.c.pi = pi;
    // So near 1 that a single PATROL_SPEED step ends the segment.
    r.c.pt = 0.9999;
    const double x0 = r.c.x;
    const double y0 = r.c.y;
    r.c.tick();
    // The overshoot is dropped, not carried into the next segment. QCOMPARE's tolerance for
    // doubles is relative, so against 0.0 only an exact zero passes.
    QCOMPARE(r.c.pt, 0.0);
    QCOMPARE(r.c.pi, next_pi);
    // At pt 0 the target is the new segment's starting point. The corners are 40 px in from the
    // last pixel: 1919 - 40 = 1879.
    QCOMPARE(r.c.x, lerp(x0, target.x(), FOLLOW_T));
    QCOMPARE(r.c.y, lerp(y0, target.y(), FOLLOW_T));
}

void TestFrame::resumed_patrol_continues() {
    Rig r;
    r.clock.now = r.c.last_move + 2000;
    // The clock doesn't move during these frames: the patrol advances by frame, not by elapsed
    // time.
    for (int i = 0; i < 10; ++i)
        r.c.tick();
    QCOMPARE(r.c.pi, 0);
    const double pt = r.c.pt;
    // Ten additions can round differently from one multiplication, hence the tolerance.
    QVERIFY(std::abs(pt - 10 * PATROL_SPEED) < 1e-12);

    // The mouse moves: the patrol stops and its place is kept.
    r.c.read_mouse(QPoint(300, 300));
    for (int i = 0; i < 5; ++i)
        r.c.tick();
    QCOMPARE(r.c.pt, pt);
    QCOMPARE(r.c.pi, 0);

    // Exactly the idle wait after the move, so the next frame patrols again, one step on from the
    // kept place.
    r.clock.now += 1200;
    r.c.tick();
    QCOMPARE(r.c.pt, pt + PATROL_SPEED);
}

void TestFrame::gear_flash_boundaries_data() {
    QTest::addColumn<int>("offset"); // frame time minus gear_flash_until
    QTest::addColumn<bool>("draws"); // a random number is drawn
    QTest::addColumn<bool>("turns"); // the gear turns on this frame
    QTest::newRow("1 ms before the end") << -1 << false << true;
    // Both comparisons are strict: at the end itself the flash is no longer running and not yet
    // past, so the frame neither turns the gear nor draws.
    QTest::newRow("exactly at the end") << 0 << false << false;
    QTest::newRow("1 ms after the end") << 1 << true << false;
}

void TestFrame::gear_flash_boundaries() {
    QFETCH(int, offset);
    QFETCH(bool, draws);
    QFETCH(bool, turns);
    Rig r;
    // Long enough idle to patrol; a following frame would draw no number whatever the flash's end.
    r.clock.now = r.c.last_move + 5000;
    // An offset of -1 puts the end 1 ms ahead of the frame, and 1 puts it 1 ms behind.
    r.c.gear_flash_until = r.clock.now - offset;
    r.c.gear_angle = 1.0;
    r.c.tick();
    QCOMPARE(r.random.draws, draws ? 1 : 0);
    QCOMPARE(r.c.gear_angle, turns ? 1.25 : 1.0);
}

void TestFrame::flash_starts_and_turns() {
    Rig r;
    r.clock.now = r.c.last_move + 5000;
    // Just under the limit of 0.08, which itself starts no flash, as r2 shows below.
    r.random.queued = {0.0799};
    r.c.tick();
    QCOMPARE(r.c.gear_flash_until, r.clock.now + GEAR_FLASH_MS);
    // The gear already turns on the frame that starts the flash.
    QCOMPARE(r.c.gear_angle, 0.25);
    // While it runs no number is drawn, and it keeps turning after the mouse moves.
    r.c.read_mouse(QPoint(10, 10));
    r.clock.now += 16;
    r.c.tick();
    QCOMPARE(r.random.draws, 1);
    QCOMPARE(r.c.gear_angle, 0.5);

    Rig r2;
    r2.clock.now = r2.c.last_move + 5000;
    r2.random.queued = {0.08};
    r2.c.tick();
    QCOMPARE(r2.c.gear_flash_until, std::int64_t(0));
}

void TestFrame::offsets_data() {
    QTest::addColumn<int>("clone_mode");
    QTest::addColumn<double>("sep");
    QTest::addColumn<QVector<QPointF>>("expected");
    // tick() eases the spread before placing the orbs, so the offsets come from the new spread,
    // not from 20.
    const double s = lerp(20, 0, MERGE_T) * 0.7;
    QTest::newRow("1 orb at spread 20") << 1 << 20.0 << QVector<QPointF>{{0, 0}};
    QTest::newRow("2 orbs at spread 20") << 2 << 20.0 << QVector<QPointF>{{0, 0}, {s, -s}};
    QTest::newRow("3 orbs at spread 20") << 3 << 20.0 << QVector<QPointF>{{0, 0}, {s, -s}, {-s, s}};
    // The number of offsets follows clone_mode, not the spread: three merged orbs still get three.
    QTest::newRow("3 orbs at spread 0") << 3 << 0.0 << QVector<QPointF>{{0, 0}, {0, 0}, {0, 0}};
}

void TestFrame::offsets() {
    QFETCH(int, clone_mode);
    QFETCH(double, sep);
    QFETCH(QVector<QPointF>, expected);
    Rig r;
    r.c.clone_mode = clone_mode;
    r.c.sep = sep;
    r.c.sep_target = 0.0;
    r.c.tick();
    QCOMPARE(int(r.c._draw_offsets.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(r.c._draw_offsets[std::size_t(i)], expected[i]);
}

void TestFrame::first_frame() {
    Rig r;
    r.clock.now += 16;
    r.c.tick();
    QCOMPARE(r.c.phase, 0.12);
    // sin(0.12) is about 0.1197, and 1.6 times that is about 0.19. The phase is advanced before
    // the radius is worked out from it.
    QCOMPARE(r.c.radius, 9.0 + std::sin(0.12) * 1.6);
    QVERIFY(std::abs(r.c.radius - 9.19) < 0.005);
    // The orb starts at the centre plus the offset and eases toward the same point.
    QCOMPARE(r.c.x, 993.0);
    // The centre is (959, 539), so the offsets of 34 and 38 give 993 and 577.
    QCOMPARE(r.c.y, 577.0);
}

void TestFrame::one_clock_reading_per_frame() {
    Rig r;
    r.c.last_manual_say = r.clock.now; // no line due: the narration reads nothing more
    r.clock.now += 16;
    // Building the companion may read the clock too, so only readings from here on count.
    const int reads = r.clock.reads;
    r.c.tick();
    // One reading has to serve the whole frame, so that its steps can't disagree about the time.
    QCOMPARE(r.clock.reads, reads + 1);
}

// No application object is made: frames are plain tick() calls and need no event loop.
QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
