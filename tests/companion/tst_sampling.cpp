// SPDX-License-Identifier: GPL-3.0-or-later
// Cursor sampling: speed thresholds, the split hold and the time of the last movement.
#include "fakes.h"

#include <QtTest>

using namespace tevaro;

// Feeds cursor positions to Companion::read_mouse under a hand-driven clock and checks the number
// of orbs, their separation target, the split hold and the time of the last movement. Each test
// builds its own Companion, and all but the first-sample test call settle first, so that the next
// step is measured from a known point. What a sample asks for follows from its straight-line
// distance to the sample before it. Qt Test runs each slot ending in _data to supply the rows for
// the slot it is named after.
class TestSampling : public QObject {
    Q_OBJECT
private slots:
    void decision_table_data();
    void decision_table();
    void three_then_speed_40();
    void hold_ends_at_split_until_data();
    void hold_ends_at_split_until();
    void small_move_during_hold();
    void still_sample();
    void first_sample_from_centre_data();
    void first_sample_from_centre();
};

// Starts from a companion whose cursor rests at (500, 500) with no split held.
static void settle(Companion& c, FakeClock& clock) {
    // This jump from the starting point at (959, 539) is about 461 px, so it starts a split
    // itself. The 1000 ms wait outlasts the 450 ms hold, and the second, motionless sample then
    // brings the companion back to one orb.
    c.read_mouse(QPoint(500, 500));
    clock.now += 1000;
    c.read_mouse(QPoint(500, 500));
}

void TestSampling::decision_table_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("clone_mode");
    QTest::addColumn<double>("sep_target");
    // Both thresholds are inclusive: 32 px gives two orbs and 58 px three, as 40² + 42² = 3364 =
    // 58².
    QTest::newRow("(32, 0) exactly 32") << 32 << 0 << 2 << 14.0;
    QTest::newRow("(0, 31)") << 0 << 31 << 1 << 0.0;
    QTest::newRow("(40, 42) exactly 58") << 40 << 42 << 3 << 25.0;
    QTest::newRow("(41, 41) 57.98") << 41 << 41 << 2 << 14.0;
    // Neither axis reaches 32 here, yet the diagonal does; in the next row the axes add up to 44
    // but the diagonal stays below 32. Together they pin the distance as Euclidean.
    QTest::newRow("(31, 8) 32.02") << 31 << 8 << 2 << 14.0;
    QTest::newRow("(22, 22) 31.11") << 22 << 22 << 1 << 0.0;
    QTest::newRow("(-40, -42) backwards") << -40 << -42 << 3 << 25.0;
}

void TestSampling::decision_table() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, clone_mode);
    QFETCH(double, sep_target);
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    settle(c, clock);
    clock.now += 16;
    c.read_mouse(QPoint(500 + dx, 500 + dy));
    QCOMPARE(c.clone_mode, clone_mode);
    QCOMPARE(c.sep_target, sep_target);
    QCOMPARE(c.mx, 500 + dx);
    QCOMPARE(c.my, 500 + dy);
    QCOMPARE(c.last_move, clock.now);
    // With one orb, split_until still holds the value left by settle, so it is compared only when
    // this sample split.
    if (clone_mode > 1)
        QCOMPARE(c.split_until, clock.now + SPLIT_HOLD_MS);
}

void TestSampling::three_then_speed_40() {
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    settle(c, clock);
    clock.now += 16;
    c.read_mouse(QPoint(600, 500));
    QCOMPARE(c.clone_mode, 3);
    clock.now += 16;
    c.read_mouse(QPoint(640, 500));
    // No hold between two and three orbs; the hold is renewed from this sample.
    QCOMPARE(c.clone_mode, 2);
    QCOMPARE(c.sep_target, 14.0);
    QCOMPARE(c.split_until, clock.now + 450);
}

void TestSampling::hold_ends_at_split_until_data() {
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("clone_mode");
    // The end of the hold is exclusive: a sample taken exactly at split_until already drops to one
    // orb.
    QTest::newRow("449 ms holds") << 449 << 3;
    QTest::newRow("450 ms ends") << 450 << 1;
}

void TestSampling::hold_ends_at_split_until() {
    QFETCH(int, after);
    QFETCH(int, clone_mode);
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    settle(c, clock);
    clock.now += 16;
    c.read_mouse(QPoint(600, 500));
    const std::int64_t fast = clock.now;
    clock.now = fast + after;
    // Repeating the position gives a distance of 0, which alone would mean one orb, so three orbs
    // can only come from the hold.
    c.read_mouse(QPoint(600, 500));
    QCOMPARE(c.clone_mode, clone_mode);
    QCOMPARE(c.sep_target, clone_mode == 1 ? 0.0 : 25.0);
    QCOMPARE(c.split_until, fast + 450);
}

void TestSampling::small_move_during_hold() {
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    settle(c, clock);
    clock.now += 16;
    c.read_mouse(QPoint(600, 500));
    const std::int64_t until = c.split_until;
    clock.now += 100;
    c.read_mouse(QPoint(601, 500));
    QCOMPARE(c.last_move, clock.now);
    QCOMPARE(c.clone_mode, 3);
    // A 1 px step counts as movement but is too short to renew the hold, which keeps its first
    // deadline.
    QCOMPARE(c.split_until, until);
}

void TestSampling::still_sample() {
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    settle(c, clock);
    const std::int64_t moved = c.last_move;
    clock.now += 5000;
    const int reads = clock.reads;
    c.read_mouse(QPoint(500, 500));
    QCOMPARE(c.last_move, moved);
    // Without movement only the decision time is read.
    QCOMPARE(clock.reads, reads + 1);
}

void TestSampling::first_sample_from_centre_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<int>("clone_mode");
    QTest::addColumn<bool>("moved");
    QTest::newRow("at the centre") << QPoint(959, 539) << 1 << false;
    // Movement and splitting are separate: 31 px updates last_move but leaves one orb.
    QTest::newRow("31 px away") << QPoint(990, 539) << 1 << true;
    QTest::newRow("32 px away") << QPoint(991, 539) << 2 << true;
    QTest::newRow("far corner") << QPoint(0, 0) << 3 << true;
}

void TestSampling::first_sample_from_centre() {
    QFETCH(QPoint, cursor);
    QFETCH(int, clone_mode);
    QFETCH(bool, moved);
    FakeClock clock;
    Companion c(kScreen, clock.fn());
    const std::int64_t built = c.last_move;
    // The movement's time and the decision's time are separate readings.
    clock.queued = {built + 20, built + 21};
    // A moved cursor takes the first queued reading for last_move and the second for the decision,
    // so its hold ends at built + 21 + 450.
    c.read_mouse(cursor);
    QCOMPARE(c.clone_mode, clone_mode);
    QCOMPARE(c.last_move, moved ? built + 20 : built);
    if (clone_mode > 1)
        QCOMPARE(c.split_until, (moved ? built + 21 : built + 20) + 450);
}

QTEST_APPLESS_MAIN(TestSampling)
#include "tst_sampling.moc"
