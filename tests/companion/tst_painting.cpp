// SPDX-License-Identifier: GPL-3.0-or-later
// Painting into an image: orbs, gear ring, window coordinates, and partial repaints.
#include "fakes.h"

#include "tevaro/companion/painting.h"
#include "tevaro/companion/repaint_tracker.h"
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
    const Scene s = paint_companion(p, c, img.width(), img.height());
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
    void orb_copies_match_drawing_data();
    void orb_copies_match_drawing();
    void orb_copies_kept();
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

// A frame gives the same pixels as drawing orb and bubble directly with the box at its place:
// where the box is on whole pixels the bubble is copied from its picture, elsewhere from its
// picture at the nearest eighth of a device pixel, which is the drawing there. A new passage
// is drawn anew.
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
            paint_companion(p, c, W, H); // the window's size in its own pixels, at any ratio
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
            // The orb as a frame draws it, from its copies: orb_copies_match_drawing bounds
            // those against drawing it; here the bubble is what is compared.
            OrbSprites sprites;
            QVERIFY(sprites.draw(p, {QPointF(x, y)}, c.radius, c.radius_base, orb_colors()));
            auto nearest_eighth = [dpr](double v) { return std::round(v * dpr * 8) / 8 / dpr; };
            const QRectF box(nearest_eighth(s.bubble_box.x()), nearest_eighth(s.bubble_box.y()),
                             s.bubble_box.width(), s.bubble_box.height());
            draw_bubble_at(p, box, c.bubble_layout.layout(c.say_text), W, H);
        }
        // Orb and bubble lie apart here, so the two orders of blending meet nowhere.
        QVERIFY2(framed == direct, qPrintable(QStringLiteral("passage %1").arg(passage)));
    }
    QCOMPARE(c.bubble_layout.pictures_made(), 2);
}

void TestPainting::orb_copies_match_drawing_data() {
    QTest::addColumn<double>("dpr");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("phase"); // rad of the pulse: radius 9 + 1.6 sin(phase)
    QTest::addColumn<int>("orbs");
    QTest::addColumn<double>("sep"); // px between the orbs' centres, along each axis / 0.7
    struct Row {
        const char* name;
        double dpr, x, y, phase;
        int orbs;
        double sep;
    };
    const Row rows[] = {
        {"scale 1, 200.0 150.0, rest, one orb", 1, 200.0, 150.0, 0.0, 1, 0},
        {"scale 1, 200.03 150.97, pulse high, one orb", 1, 200.03, 150.97, 1.5708, 1, 0},
        {"scale 1, 200.5 150.5, pulse low, one orb", 1, 200.5, 150.5, 4.7124, 1, 0},
        {"scale 1, 200.31 150.69, pulse 0.9, one orb", 1, 200.31, 150.69, 0.9, 1, 0},
        {"scale 1, 200.0625 150.1875, pulse 2.6, one orb", 1, 200.0625, 150.1875, 2.6, 1, 0},
        {"scale 1, 200.94 150.44, pulse 3.7, two orbs", 1, 200.94, 150.44, 3.7, 2, 14.0},
        {"scale 1, 200.17 150.83, pulse 5.5, three orbs", 1, 200.17, 150.83, 5.5, 3, 25.0},
        {"scale 1, 200.77 150.21, pulse 1.2, three orbs merging", 1, 200.77, 150.21, 1.2, 3, 9.37},
        {"scale 2, 200.0 150.0, rest, one orb", 2, 200.0, 150.0, 0.0, 1, 0},
        {"scale 2, 200.03 150.97, pulse high, one orb", 2, 200.03, 150.97, 1.5708, 1, 0},
        {"scale 2, 200.31 150.69, pulse 0.9, one orb", 2, 200.31, 150.69, 0.9, 1, 0},
        {"scale 2, 200.94 150.44, pulse 3.7, two orbs", 2, 200.94, 150.44, 3.7, 2, 14.0},
        {"scale 2, 200.17 150.83, pulse 5.5, three orbs", 2, 200.17, 150.83, 5.5, 3, 25.0},
        {"scale 2, 200.77 150.21, pulse 1.2, three orbs merging", 2, 200.77, 150.21, 1.2, 3, 9.37},
        {"scale 1.5, 200.31 150.69, pulse 2.6, three orbs", 1.5, 200.31, 150.69, 2.6, 3, 25.0},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.dpr << r.x << r.y << r.phase << r.orbs << r.sep;
}

// A frame's orbs, copied from pictures made at eighths of a pixel, against drawing them where
// they are, fractions kept, with the radius the pulse gives.
void TestPainting::orb_copies_match_drawing() {
    QFETCH(double, dpr);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, phase);
    QFETCH(int, orbs);
    QFETCH(double, sep);
    FakeClock clock;
    const int W = 400, H = 300;
    Companion c(QRect(0, 0, W, H), clock.fn());
    c.x = x;
    c.y = y;
    c.radius = c.radius_base + std::sin(phase) * 1.6;
    const double ox = sep * 0.7, oy = -sep * 0.7;
    const std::vector<QPointF> all{{0, 0}, {ox, oy}, {-ox, -oy}};
    c._draw_offsets.assign(all.begin(), all.begin() + orbs);
    auto image = [&] {
        QImage img(QSize(W, H) * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        return img;
    };
    QImage copied = image();
    const Scene s = paint_into(copied, c);
    QVERIFY(c.orb_sprites.bytes() > 0); // the copies were used, not the drawing
    QImage drawn = image();
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        const OrbColors colors = orb_colors();
        for (const QPointF& o : c._draw_offsets)
            c._draw_orb(p, x + o.x(), y + o.y(), colors.ring, colors.glow, colors.dot);
    }
    // A copy stands within 1/16 px of the drawing and its ring's radius is within 1/16 px of
    // the pulse's, so an edge of the ring or the dot lies at most 1/8 px from the drawn one.
    // Such an edge sweeps through a pixel at most 1/8 px times the pixel's diagonal: in device
    // px at ratio dpr, dpr * sqrt(2) / 8 of the pixel, and of its value. The glow's radius goes
    // in whole px, a few levels of its faint alpha (90 at the centre). An edge an eighth of a
    // pixel off, on shapes that move and pulse every frame, is below what an eye sees; a copy
    // a whole pixel off, or of the wrong size or colour, changes edge pixels by most of their
    // value and is caught.
    const int max_channel = int(std::ceil(255 * std::sqrt(2.0) / 8 * dpr)) + 4; // of 255
    // Summed over the picture: the area of every edge moved by that eighth of a pixel, at full
    // alpha; the ring's two edges and the dot's, 2 pi (2 * 10.6 + 3) px long per orb at the
    // pulse's highest. A copy a pixel off would sum to about eight times as much.
    const double edge_area = 2 * kPi * (2 * 10.6 + 3) * dpr * dpr / 8; // device px^2 per orb
    const double max_sum = orbs * edge_area * 255;
    int worst = 0;
    double sum = 0;
    QPoint worst_at;
    for (int py = 0; py < drawn.height(); ++py) {
        const QRgb* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(py));
        const QRgb* b = reinterpret_cast<const QRgb*>(copied.constScanLine(py));
        for (int px = 0; px < drawn.width(); ++px) {
            const int d = std::max({std::abs(qAlpha(a[px]) - qAlpha(b[px])),
                                    std::abs(qRed(a[px]) - qRed(b[px])),
                                    std::abs(qGreen(a[px]) - qGreen(b[px])),
                                    std::abs(qBlue(a[px]) - qBlue(b[px]))});
            sum += std::abs(qAlpha(a[px]) - qAlpha(b[px]));
            if (d > worst) {
                worst = d;
                worst_at = QPoint(px, py);
            }
        }
    }
    QVERIFY2(worst <= max_channel,
             qPrintable(QStringLiteral("%1 levels at %2, %3").arg(worst).arg(worst_at.x()).arg(worst_at.y())));
    QVERIFY2(sum <= max_sum, qPrintable(QStringLiteral("alpha differences sum to %1").arg(sum)));
    // What the frame reports it drew is where the drawing lies.
    QCOMPARE(s.orbs, c.scene_at(clock.now, clock.now, W, H).orbs);
}

// The copies are made once: frames over a whole pulse at many places add none after the
// first pass, and what they hold stays within the size OrbSprites gives (2.7 MB).
void TestPainting::orb_copies_kept() {
    FakeClock clock;
    const int W = 400, H = 300;
    Companion c(QRect(0, 0, W, H), clock.fn());
    QImage img = blank(W, H);
    auto pass = [&] {
        for (int i = 0; i < 2000; ++i) {
            c.x = 150 + i * 0.0173; // through every eighth of a pixel, in x and y
            c.y = 150 + i * 0.0391;
            c.radius = c.radius_base + std::sin(i * 0.12) * 1.6;
            paint_into(img, c);
        }
    };
    pass();
    const std::size_t after_one = c.orb_sprites.bytes();
    pass();
    QCOMPARE(c.orb_sprites.bytes(), after_one);
    QVERIFY2(after_one <= std::size_t(3) << 20, qPrintable(QString::number(after_one)));
}

QTEST_MAIN(TestPainting)
#include "tst_painting.moc"
