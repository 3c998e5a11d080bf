// SPDX-License-Identifier: GPL-3.0-or-later
// Settings, time base and interpolation.
#include "tevaro/settings.h"

#include <QtTest>

#include <chrono>

using namespace tevaro;

// Pins the arithmetic behind the settings to exact results, mostly where rounding could shift them
// by one, and the constants to their present values. The _data slots supply rows to the slots they
// are named after; supplied_values and now_ms_follows_wall_clock run once without a table.
// Changing a setting on purpose means changing its expected value here too.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void derived_split_dist_data();
    void derived_split_dist();
    void frame_interval_data();
    void frame_interval();
    void supplied_values();
    void lerp_data();
    void lerp();
    void now_ms_follows_wall_clock();
};

void TestSettings::derived_split_dist_data() {
    QTest::addColumn<int>("split_dist");
    QTest::addColumn<int>("expected");
    QTest::newRow("14 gives 25 not 26") << 14 << 25;
    QTest::newRow("10 gives 18") << 10 << 18;
    QTest::newRow("13 gives 23") << 13 << 23;
}

void TestSettings::derived_split_dist() {
    QFETCH(int, split_dist);
    QFETCH(int, expected);
    QCOMPARE(split_dist_l3_from(split_dist), expected);
}

void TestSettings::frame_interval_data() {
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("expected");
    // 1000 / 60 is 16.67, cut to 16. The next row gives 33 whether cut or rounded, so this one
    // alone tells the two apart.
    QTest::newRow("60 gives 16 not 17") << 60 << 16;
    QTest::newRow("30 gives 33") << 30 << 33;
}

void TestSettings::frame_interval() {
    QFETCH(int, fps);
    QFETCH(int, expected);
    QCOMPARE(frame_interval_ms(fps), expected);
}

void TestSettings::supplied_values() {
    QCOMPARE(SPLIT_DIST_L3, 25);
    QCOMPARE(FRAME_INTERVAL_MS, 16);
    // The text is built from pointer and size, so it does not rely on a terminating null.
    QCOMPARE(QString::fromUtf8(BUBBLE_MODE.data(), int(BUBBLE_MODE.size())), QString("FOLLOW"));
}

void TestSettings::lerp_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    // t is not clamped to 0..1: 10 + 10 * 1.5 = 25.
    QTest::newRow("beyond b") << 10.0 << 20.0 << 1.5 << 25.0;
    QTest::newRow("before a") << 10.0 << 20.0 << -0.5 << 5.0;
    QTest::newRow("a equals b") << 0.1 << 0.1 << 0.3 << 0.1;
    // Near 1e17 doubles lie 16 apart, so a form that started from b would lose the 0.3.
    QTest::newRow("t zero") << 0.3 << 1e17 << 0.0 << 0.3;
    // Comes to about 867.98, written as the formula so that both sides round alike.
    QTest::newRow("follow step") << 993.0 << 100.0 << 0.14 << 993.0 + (100.0 - 993.0) * 0.14;
}

// Inside this slot a plain lerp would name the slot itself, so the call below is qualified.
void TestSettings::lerp() {
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, t);
    QFETCH(double, expected);
    // Exact equality: the form a + (b - a) * t gives these bit for bit.
    QVERIFY(tevaro::lerp(a, b, t) == expected);
}

void TestSettings::now_ms_follows_wall_clock() {
    using namespace std::chrono;
    // Two clock readings bracket the call. The bounds include equality, as all three may fall in
    // one millisecond; a clock set back in between would fail the test.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const std::int64_t t = now_ms();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    QVERIFY(t >= before.count());
    QVERIFY(t <= after.count());
    // Far past 32 bits: a narrower type would have wrapped.
    QVERIFY(t > std::int64_t(1) << 40);
}

QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
