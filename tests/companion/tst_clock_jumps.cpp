// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock set back or forward while running: waits stretch or end, nothing stalls.
#include "fakes.h"

#include "tevaro/companion/painting.h"

#include <QtTest>

using namespace tevaro;

class TestClockJumps : public QObject {
    Q_OBJECT
private slots:
    void patrol_start_data();
    void patrol_start();
    void split_hold_data();
    void split_hold();
    void gear_flash_data();
    void gear_flash();
    void narration_data();
    void narration();
};

namespace {

struct Rig {
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    Companion c{kScreen, clock.fn(), random.fn(), &lines};
};

void add_jumps() {
    QTest::addColumn<qint64>("jump");
    QTest::newRow("back one minute") << qint64(-60'000);
    QTest::newRow("back one ms") << qint64(-1);
    QTest::newRow("forward one ms") << qint64(1);
    QTest::newRow("forward five minutes") << qint64(300'000);
}

} // namespace

// A still cursor: the patrol begins once the clock reads PATROL_IDLE_MS past the last move.
void TestClockJumps::patrol_start_data() {
    add_jumps();
}

void TestClockJumps::patrol_start() {
    QFETCH(qint64, jump);
    Rig r;
    r.c.read_mouse(QPoint(500, 500));
    const std::int64_t moved = r.c.last_move;
    r.clock.now = moved + 100 + jump;
    // Frames go on at 16 ms each; the orb keeps easing whatever the clock says.
    int frames = 0;
    while (r.c.pt == 0.0 && frames < 10'000) {
        r.c.tick();
        r.clock.now += 16;
        ++frames;
    }
    const std::int64_t started = r.clock.now - 16;
    // The pulse advanced on every frame: the loop never stalled.
    QVERIFY(qAbs(r.c.phase - frames * 0.12) < 1e-6);
    // Either it started at once (the jump passed the wait) or at the first frame past it.
    if (100 + jump >= PATROL_IDLE_MS)
        QCOMPARE(frames, 1);
    else
        QVERIFY(started >= moved + PATROL_IDLE_MS && started < moved + PATROL_IDLE_MS + 16);
}

void TestClockJumps::split_hold_data() {
    add_jumps();
}

void TestClockJumps::split_hold() {
    QFETCH(qint64, jump);
    Rig r;
    r.c.read_mouse(QPoint(500, 500));
    r.clock.now += 16;
    r.c.read_mouse(QPoint(600, 500));
    const std::int64_t until = r.c.split_until;
    r.clock.now += 100 + jump;
    r.c.read_mouse(QPoint(600, 500));
    // The hold ends at the first slow sample whose clock reads split_until or later.
    QCOMPARE(r.c.clone_mode, r.clock.now >= until ? 1 : 3);
    r.clock.now = until - 1;
    r.c.read_mouse(QPoint(600, 500));
    if (100 + jump < 450)
        QCOMPARE(r.c.clone_mode, 3);
    r.clock.now = until;
    r.c.read_mouse(QPoint(600, 500));
    QCOMPARE(r.c.clone_mode, 1);
}

void TestClockJumps::gear_flash_data() {
    add_jumps();
}

void TestClockJumps::gear_flash() {
    QFETCH(qint64, jump);
    Rig r;
    r.clock.now = r.c.last_move + 5000;
    r.random.queued = {0.0};
    r.c.tick();
    const std::int64_t until = r.c.gear_flash_until;
    QVERIFY(until > 0);
    r.clock.now += jump;
    const double angle = r.c.gear_angle;
    r.c.tick();
    const bool running = r.clock.now < until;
    QCOMPARE(r.c.gear_angle, running ? angle + 0.25 : angle);
    // A flash set back lasts longer, but never draws a number while it runs.
    QCOMPARE(r.random.draws, running ? 1 : 2);
}

void TestClockJumps::narration_data() {
    add_jumps();
}

void TestClockJumps::narration() {
    QFETCH(qint64, jump);
    Rig r;
    r.c.tick(); // line 0 on the first frame
    const std::int64_t first = r.c.last_manual_say;
    QCOMPARE(r.c.manual_index, 1);
    r.clock.now += 1000 + jump;
    for (int frame = 0; frame < 2000 && r.c.manual_index == 1; ++frame) {
        r.c.tick();
        // The bubble is never empty while frames run.
        QVERIFY(r.clock.now < r.c.say_until);
        QVERIFY(!r.c.say_text.isEmpty());
        r.clock.now += 16;
    }
    if (jump > 0 && 1000 + jump > MANUAL_GAP_MS) {
        // Hurried: the next line came on the very next frame.
        QCOMPARE(r.c.last_manual_say, first + 1000 + jump);
    } else if (jump < 0 && 1000 + jump < 0) {
        // Delayed: still waiting after 2000 frames (32 s) of a clock set back a minute.
        QCOMPARE(r.c.manual_index, 1);
        QVERIFY(r.clock.now <= first + MANUAL_GAP_MS);
    } else {
        QCOMPARE(r.c.manual_index, 2);
        QVERIFY(r.c.last_manual_say > first + MANUAL_GAP_MS);
        QVERIFY(r.c.last_manual_say <= first + MANUAL_GAP_MS + 16);
    }
}

QTEST_APPLESS_MAIN(TestClockJumps)
#include "tst_clock_jumps.moc"
