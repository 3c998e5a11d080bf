// SPDX-License-Identifier: GPL-3.0-or-later
// Narration on the companion: the gap between sayings, the book's order and its timer.
#include "tevaro/companion/companion.h"
#include "tevaro/narration/bubble.h"

#include "fakes.h"

#include <QtTest>

#include <cstdint>

using namespace tevaro;

namespace {

constexpr std::int64_t T0 = kFakeStart;

// Never starts a gear flash, so patrolling frames draw nothing random.
Random no_flash() {
    return [] { return 0.99; };
}

const QStringList kThree{QStringLiteral("<b>[첫째]</b>"), QStringLiteral("둘째<br>줄"),
                         QStringLiteral("셋째")};

} // namespace

class TestNarration : public QObject {
    Q_OBJECT
private slots:
    void say_gap_data();
    void say_gap();
    void manual_next_beats_the_gap_data();
    void manual_next_beats_the_gap();
    void manual_order_data();
    void manual_order();
    void manual_lines_read_when_used();
    void narration_step_gap_data();
    void narration_step_gap();
    void startup_timeline();
};

void TestNarration::say_gap_data() {
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("second_shown");
    QTest::newRow("0 ms") << 0 << false;
    QTest::newRow("1 ms") << 1 << false;
    QTest::newRow("1199 ms") << 1199 << false;
    QTest::newRow("1200 ms") << 1200 << true;
    QTest::newRow("1201 ms") << 1201 << true;
    QTest::newRow("60000 ms") << 60000 << true;
}

void TestNarration::say_gap() {
    QFETCH(int, gap);
    QFETCH(bool, second_shown);
    FakeClock clock; // stands still until the test moves it
    QStringList lines = kThree;
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);
    c.say(QStringLiteral("first"));
    QCOMPARE(c.say_text, bubble_html(QStringLiteral("first")));
    QCOMPARE(c.say_until, T0 + 45000);
    QCOMPARE(c.last_say, T0);
    clock.now = T0 + gap;
    c.say(QStringLiteral("second"));
    if (second_shown) {
        QCOMPARE(c.say_text, bubble_html(QStringLiteral("second")));
        QCOMPARE(c.say_until, T0 + gap + 45000);
        QCOMPARE(c.last_say, T0 + gap);
    } else {
        QCOMPARE(c.say_text, bubble_html(QStringLiteral("first")));
        QCOMPARE(c.say_until, T0 + 45000);
        QCOMPARE(c.last_say, T0);
    }
}

void TestNarration::manual_next_beats_the_gap_data() {
    QTest::addColumn<int>("gap");
    QTest::newRow("same millisecond") << 0;
    QTest::newRow("1 ms later") << 1;
    QTest::newRow("1199 ms later") << 1199;
}

void TestNarration::manual_next_beats_the_gap() {
    QFETCH(int, gap);
    FakeClock clock; // stands still until the test moves it
    QStringList lines = kThree;
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);
    c.say(QStringLiteral("earlier"));
    clock.now = T0 + gap;
    c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(kThree.at(0)));
    QCOMPARE(c.say_until, T0 + gap + 45000);
    QCOMPARE(c.last_say, T0 + gap);
    QCOMPARE(c.manual_index, 1);
    // The gap rule holds again for an ordinary saying right after it.
    c.say(QStringLiteral("later"));
    QCOMPARE(c.say_text, bubble_html(kThree.at(0)));
}

void TestNarration::manual_order_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("said"); // the line of each of five sayings; none: silence
    QTest::newRow("three lines") << kThree
                                 << QStringList{kThree.at(0), kThree.at(1), kThree.at(2),
                                                kThree.at(0), kThree.at(1)};
    const QString only = QStringLiteral("only");
    QTest::newRow("one line") << QStringList{only} << QStringList{only, only, only, only, only};
    // The tray's companion, made only to draw the orb, has none.
    QTest::newRow("no lines") << QStringList() << QStringList();
}

void TestNarration::manual_order() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, said);
    FakeClock clock; // stands still until the test moves it
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);
    for (int step = 0; step < 5; ++step) {
        clock.now = T0 + step; // 1 ms apart: far inside the gap, and still shown
        c.say_manual_next();
        if (said.isEmpty()) {
            QCOMPARE(c.say_text, QString());
            QCOMPARE(c.say_until, std::int64_t(0));
            QCOMPARE(c.manual_index, 0);
        } else {
            QCOMPARE(c.say_text, bubble_html(said.at(step)));
            QCOMPARE(c.say_until, T0 + step + 45000);
        }
    }
}

void TestNarration::manual_lines_read_when_used() {
    FakeClock clock; // stands still until the test moves it
    QStringList lines = kThree;
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);
    for (int step = 0; step < 5; ++step)
        c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(kThree.at(1)));
    QCOMPARE(c.manual_index, 2);
    // A change shows from the next saying on, the index brought back inside the new list.
    lines = QStringList{QStringLiteral("only")};
    c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(QStringLiteral("only")));
    c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(QStringLiteral("only")));
}

void TestNarration::narration_step_gap_data() {
    QTest::addColumn<int>("since");
    QTest::addColumn<bool>("fires");
    QTest::newRow("0 ms") << 0 << false;
    QTest::newRow("21999 ms") << 21999 << false;
    QTest::newRow("22000 ms") << 22000 << false;
    QTest::newRow("22001 ms") << 22001 << true;
    QTest::newRow("22002 ms") << 22002 << true;
    QTest::newRow("100000 ms") << 100000 << true;
}

void TestNarration::narration_step_gap() {
    QFETCH(int, since);
    QFETCH(bool, fires);
    FakeClock clock; // stands still until the test moves it
    QStringList lines = kThree;
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);
    c.last_manual_say = T0;
    // A saying just before does not hold the book's line back.
    clock.now = T0 + since - 1;
    c.say(QStringLiteral("just now"));
    const QString before = c.say_text;
    clock.now = T0 + since;
    c.narration_step(T0 + since);
    if (fires) {
        QCOMPARE(c.say_text, bubble_html(kThree.at(0)));
        QCOMPARE(c.say_until, T0 + since + 45000);
        QCOMPARE(c.last_manual_say, T0 + since);
        QCOMPARE(c.manual_index, 1);
    } else {
        QCOMPARE(c.say_text, before);
        QCOMPARE(c.last_manual_say, T0);
        QCOMPARE(c.manual_index, 0);
    }
}

void TestNarration::startup_timeline() {
    FakeClock clock; // stands still until the test moves it
    QStringList lines = kThree;
    Companion c(QRect(0, 0, 1920, 1080), clock.fn(), no_flash(), &lines);

    // Frames every 16 ms from T0; each reads the clock once, and a saying once more.
    auto frame = [&](std::int64_t t) {
        clock.now = t;
        const int reads = clock.reads;
        if (c.tick() != t)
            return -1; // the frame used another time than the clock's
        return clock.reads - reads;
    };

    QCOMPARE(frame(T0), 2); // the frame and its saying
    QCOMPARE(c.say_text, bubble_html(kThree.at(0)));
    QCOMPARE(c.say_until, T0 + 45000);
    QCOMPARE(c.last_manual_say, T0);

    std::int64_t t = T0 + 16;
    for (; t < T0 + 900; t += 16)
        QCOMPARE(frame(t), 1);
    QCOMPARE(c.say_text, bubble_html(kThree.at(0)));

    // The start-up shot at 900 ms, between two frames.
    clock.now = T0 + 900;
    c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(kThree.at(1)));
    QCOMPARE(c.say_until, T0 + 900 + 45000);
    QCOMPARE(c.last_manual_say, T0); // the shot leaves the book's timer alone

    for (; t <= T0 + 22000; t += 16) {
        if (frame(t) != 1)
            QFAIL(qPrintable(QStringLiteral("a saying at T0+%1").arg(t - T0)));
    }
    QCOMPARE(t - 16, T0 + 22000); // the last of these frames fell on 22000 exactly
    QCOMPARE(c.say_text, bubble_html(kThree.at(1)));
    QCOMPARE(c.say_until, T0 + 900 + 45000);

    QCOMPARE(frame(T0 + 22001), 2);
    QCOMPARE(c.say_text, bubble_html(kThree.at(2)));
    QCOMPARE(c.say_until, T0 + 22001 + 45000);
    QCOMPARE(c.last_manual_say, T0 + 22001);

    // And round again to the first line, another 22001 ms on.
    QCOMPARE(frame(T0 + 44001), 1);
    QCOMPARE(c.say_text, bubble_html(kThree.at(2)));
    QCOMPARE(frame(T0 + 44002), 2);
    QCOMPARE(c.say_text, bubble_html(kThree.at(0)));
}

QTEST_MAIN(TestNarration)
#include "tst_narration.moc"
