// Painting into an image: orbs, gear ring, window coordinates, and partial repaints.
#include "fakes.h"

#include "tevaro/companion/painting.h"
#include "tevaro/narration/bubble.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace tevaro;

namespace {

Scene paint_into(QImage& img, Companion& c, const QRegion& clip = QRegion()) {
    // What the backing store does for a translucent window: the region is the paint's system
    // clip, cleared, then painted.
    img.paintEngine()->setSystemClip(clip);
    QPainter p(&img);
    if (!clip.isEmpty()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : clip)
            p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setRenderHint(QPainter::Antialiasing);
    const Scene s = c.paint(p, img.width(), img.height());
    p.end();
    img.paintEngine()->setSystemClip(QRegion());
    return s;
}

int alpha_at(const QImage& img, int x, int y) {
    return qAlpha(img.pixel(x, y));
}

bool is_dot(const QImage& img, int x, int y) {
    const QRgb px = img.pixel(x, y);
    return qAlpha(px) >= 240 && qRed(px) >= 240 && qGreen(px) >= 240 && qBlue(px) >= 240;
}

} // namespace

class TestPainting : public QObject {
    Q_OBJECT
private slots:
    void starting_picture();
    void ring_follows_pulse_data();
    void ring_follows_pulse();
    void three_orbs_at_offsets();
    void gear_tick_right_of_centre();
    void gear_and_bubble_end_at_deadline();
    void negative_left_edge();
    void partial_repaints_match_full();
    void kept_bubble_matches_direct_data();
    void kept_bubble_matches_direct();
};

void TestPainting::starting_picture() {
    FakeClock clock;
    Companion c(QRect(0, 0, 1200, 800), clock.fn());
    QImage img = blank(1200, 800);
    const Scene s = paint_into(img, c);
    // Centre of the screen (599, 399) plus the cursor offset.
    const int cx = 633, cy = 437;
    QVERIFY(is_dot(img, cx, cy));
    QVERIFY(is_dot(img, cx + 1, cy));
    QVERIFY(!is_dot(img, cx + 4, cy));
    // Ring of radius 9.0, 2 px wide, in the orb's blue.
    const QRgb ring = img.pixel(cx + 9, cy);
    QVERIFY(qAlpha(ring) > 200);
    QVERIFY(qBlue(ring) > qRed(ring));
    QVERIFY(alpha_at(img, cx + 12, cy) < 60);
    // Glow of radius 22: faint inside, nothing beyond.
    QVERIFY(alpha_at(img, cx + 20, cy) > 0);
    QCOMPARE(alpha_at(img, cx + 23, cy), 0);
    QCOMPARE(alpha_at(img, cx, cy - 24), 0);
    // No gear, no bubble.
    QVERIFY(s.gear.isEmpty());
    QVERIFY(s.bubble.isEmpty());
    QVERIFY(alpha_at(img, cx, cy - 18) < 30);
    QCOMPARE(alpha_at(img, cx, cy - 120), 0);
}

void TestPainting::ring_follows_pulse_data() {
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("ring_r");
    QTest::addColumn<int>("glow_r");
    QTest::newRow("pulse low 7.4 keeps ring 9") << 7.4 << 9 << 16;
    QTest::newRow("pulse high 10.6") << 10.6 << 11 << 28;
}

void TestPainting::ring_follows_pulse() {
    QFETCH(double, radius);
    QFETCH(int, ring_r);
    QFETCH(int, glow_r);
    FakeClock clock;
    Companion c(QRect(0, 0, 400, 400), clock.fn());
    c.x = 200.5;
    c.y = 200.5;
    c.radius = radius;
    QImage img = blank(400, 400);
    paint_into(img, c);
    // Pixel centres sit on .5, so the ring crosses the pixel at the rounded radius.
    QVERIFY(alpha_at(img, 200 + ring_r, 200) > 150);
    QVERIFY(alpha_at(img, 200 + ring_r + 3, 200) < 60);
    QVERIFY(alpha_at(img, 200 + glow_r - 2, 200) > 0);
    QCOMPARE(alpha_at(img, 200 + glow_r + 1, 200), 0);
}

void TestPainting::three_orbs_at_offsets() {
    FakeClock clock;
    Companion c(QRect(0, 0, 400, 400), clock.fn());
    c.x = 200.5;
    c.y = 200.5;
    c._draw_offsets = {{0, 0}, {17.5, -17.5}, {-17.5, 17.5}};
    QImage img = blank(400, 400);
    paint_into(img, c);
    QVERIFY(is_dot(img, 200, 200));
    QVERIFY(is_dot(img, 218, 183));
    QVERIFY(is_dot(img, 183, 218));
    // The copies' glow reaches where a single orb's would not.
    QVERIFY(alpha_at(img, 233, 168) > 0);
    QCOMPARE(alpha_at(img, 236, 236), 0);
}

void TestPainting::gear_tick_right_of_centre() {
    FakeClock clock;
    Companion c(QRect(0, 0, 400, 400), clock.fn());
    c.x = 200.5;
    c.y = 200.5;
    QImage plain = blank(400, 400);
    paint_into(plain, c);

    c.gear_flash_until = clock.now + 1;
    c.gear_angle = M_PI / 2;
    QImage geared = blank(400, 400);
    const Scene s = paint_into(geared, c);
    QVERIFY(!s.gear.isEmpty());
    // Quarter turn clockwise: the first tick runs from (16, 0) to (20, 0).
    for (int dx = 17; dx <= 19; ++dx)
        QVERIFY2(alpha_at(geared, 200 + dx, 200) > 200, qPrintable(QString::number(dx)));
    QVERIFY(alpha_at(plain, 218, 200) < 40);
    // Nothing at the top: ticks stand 30 degrees apart, none of them at 0 once turned by 90.
    QVERIFY(alpha_at(geared, 200, 182) > 200); // 90 + 270 = a full turn: tick at the top too
    QCOMPARE(alpha_at(geared, 200, 178), 0);
}

void TestPainting::gear_and_bubble_end_at_deadline() {
    FakeClock clock;
    QStringList lines{QStringLiteral("hello")};
    Companion c(QRect(0, 0, 600, 400), clock.fn(), default_random(), &lines);
    c.say_manual_next();
    c.gear_flash_until = clock.now;
    QVERIFY(c.say_until > clock.now);
    QImage img = blank(600, 400);
    // Two readings: the first at the gear's deadline, the second at the bubble's.
    clock.queued = {c.gear_flash_until, c.say_until};
    const Scene s = paint_into(img, c);
    QVERIFY(s.gear.isEmpty());
    QVERIFY(s.bubble.isEmpty());
    clock.queued = {c.gear_flash_until - 1, c.say_until - 1};
    const Scene shown = paint_into(img, c);
    QVERIFY(!shown.gear.isEmpty());
    QVERIFY(!shown.bubble.isEmpty());
}

void TestPainting::negative_left_edge() {
    FakeClock clock;
    Companion c(QRect(-800, 0, 2720, 1080), clock.fn());
    c.x = -500;
    c.y = 200;
    QImage img = blank(2720, 1080);
    paint_into(img, c);
    QVERIFY(is_dot(img, 300, 200));
    QVERIFY(is_dot(img, 299, 199));
    QCOMPARE(alpha_at(img, 800 - 500 + 800, 200), 0);
}

// Frames painted with the region a frame asks for must give the whole-window picture.
void TestPainting::partial_repaints_match_full() {
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("첫 줄 🎮<br>둘째 줄"), QStringLiteral("<b>[ERROR]</b>"),
                      QStringLiteral("아주 긴 줄 ") + QString(40, QChar(0xAC00))};
    const int W = 900, H = 700;
    Companion c(QRect(0, 0, W, H), clock.fn(), random.fn(), &lines);
    RepaintTracker tracker;
    QImage screen = blank(W, H);
    // The window is first shown whole.
    tracker.painted(QRegion(0, 0, W, H), paint_into(screen, c));

    random.queued = {0.5, 0.01, 0.9, 0.02};
    QPoint cursor(300, 300);
    int compared = 0;
    for (int frame = 0; frame < 400; ++frame) {
        clock.now += 16;
        if (frame < 60) {
            cursor += QPoint(3, 1); // following
        } else if (frame < 66) {
            cursor += QPoint(70, -20); // a fling: three orbs
        } else if (frame == 120) {
            c.say_manual_next(); // the bubble's text changes
        } else if (frame == 300) {
            c.say_until = clock.now + 40; // and ends while frames run
        } else if (frame > 330 && frame < 350) {
            cursor += QPoint(-5, 4); // follows again after a patrol
        }
        c.read_mouse(cursor);
        const std::int64_t t = c.tick();
        const QRegion region = tracker.frame_region(c.scene_at(t, t, W, H));
        tracker.painted(region, paint_into(screen, c, region));

        if (frame % 7 == 0 || frame == 121 || frame == 303) {
            QImage full = blank(W, H);
            paint_into(full, c);
            QVERIFY2(screen == full, qPrintable(QStringLiteral("frame %1").arg(frame)));
            ++compared;
        }
    }
    // The sequence went through every state it is meant to cover.
    QVERIFY(c.gear_angle > 0);
    QVERIFY(c.pt > 0);
    QVERIFY(c.manual_index >= 2);
}

void TestPainting::kept_bubble_matches_direct_data() {
    QTest::addColumn<double>("dpr");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("scale 1, fractions") << 1.0 << 300.4 << 400.6;
    QTest::newRow("scale 2, fractions") << 2.0 << 300.4 << 400.6;
    QTest::newRow("scale 1, whole pixels") << 1.0 << 300.0 << 400.0;
    QTest::newRow("scale 2, whole pixels") << 2.0 << 300.0 << 400.0;
}

// A frame gives the same pixels as drawing orb and bubble directly with the box at its place,
// fractions kept: where the box is on whole pixels the bubble is copied from its picture,
// elsewhere drawn. A new passage is drawn anew.
void TestPainting::kept_bubble_matches_direct() {
    QFETCH(double, dpr);
    QFETCH(double, x);
    QFETCH(double, y);
    FakeClock clock;
    QStringList lines{QStringLiteral("첫 줄 🎮<br>둘째 줄"), QStringLiteral("<b>[ERROR]</b> 다음")};
    const int W = 900, H = 700;
    Companion c(QRect(0, 0, W, H), clock.fn(), default_random(), &lines);
    c.x = x;
    c.y = y;
    auto image = [&] {
        QImage img(QSize(W, H) * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        return img;
    };
    for (int passage = 0; passage < 2; ++passage) {
        c.say_manual_next();
        QImage framed = image();
        {
            QPainter p(&framed);
            p.setRenderHint(QPainter::Antialiasing);
            c.paint(p, W, H); // the window's size in its own pixels, at any ratio
        }
        QVERIFY(c.bubble_layout.pictured());
        const Scene s = c.scene_at(clock.now, clock.now, W, H);
        const QRectF placed = place_bubble("FOLLOW", W, H, c.bubble_layout.size(), x, y);
        QCOMPARE(s.bubble_box.x(), placed.x());
        QCOMPARE(s.bubble_box.y(), placed.y());
        QImage direct = image();
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            const OrbColors colors = orb_colors();
            c._draw_orb(p, x, y, colors.ring, colors.glow, colors.dot);
            draw_bubble_at(p, s.bubble_box, c.bubble_layout.layout(c.say_text), W, H);
        }
        // Orb and bubble lie apart here, so the two orders of blending meet nowhere.
        QVERIFY2(framed == direct, qPrintable(QStringLiteral("passage %1").arg(passage)));
    }
    QCOMPARE(c.bubble_layout.pictures_made(), 2);
}

QTEST_MAIN(TestPainting)
#include "tst_painting.moc"
