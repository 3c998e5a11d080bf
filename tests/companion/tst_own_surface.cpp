// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own image of a window: which device pixels a paint reaches, and frames painted
// piece by piece, band by band or into buffers a compositor holds, reaching the screen as a
// whole paint would.
#include "fakes.h"

#include "tevaro/companion/buffered_surface.h"
#include "tevaro/companion/own_surface.h"
#include "tevaro/companion/painting.h"
#include "tevaro/companion/repaint_tracker.h"

#include <QPainter>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

using namespace tevaro;

namespace {

// What reached the screen through a surface, and which device pixels it was told changed.
class Seen {
public:
    virtual ~Seen() = default;
    virtual OwnSurface& surface() = 0;
    virtual QImage screen() const = 0;
    QRegion put_since; // window device px
    int puts = 0;      // bands put, where they are
};

// A screen that only ever sees what put() hands it, row by row, as an X server would.
class ScreenSurface : public OwnSurface, public Seen {
public:
    explicit ScreenSurface(const QSize& device)
        : screen_(device, QImage::Format_ARGB32_Premultiplied) {
        screen_.fill(QColor(255, 0, 255)); // never put: shows as opaque magenta
    }
    OwnSurface& surface() override { return *this; }
    QImage screen() const override { return screen_; }

protected:
    void put(const QImage& image, const QRegion& rects, const QPoint& origin) override {
        QVERIFY(image.width() <= screen_.width());
        QVERIFY(image.rect().contains(rects.boundingRect()));
        for (const QRect& r : rects) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(screen_.scanLine(y + origin.y()) + 4 * (r.left() + origin.x()),
                            image.constScanLine(y) + 4 * r.left(), 4 * std::size_t(r.width()));
        }
        put_since |= rects.translated(origin);
        ++puts;
    }

private:
    QImage screen_;
};

// A compositor that shows the buffer last handed to it, whole, and gives each back once
// `hold` newer ones have come; when every buffer is held, waiting gives back the oldest.
class HeldBuffers : public BufferedSurface, public Seen {
public:
    explicit HeldBuffers(int hold) : hold_(hold) {}
    OwnSurface& surface() override { return *this; }
    QImage screen() const override { return shown() ? *shown() : QImage(); }
    int waits = 0;
    int most_buffers = 0;

protected:
    QImage new_buffer(const QSize& device, int) override {
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        // Never shown as it is: every pixel is either brought over or drawn.
        image.fill(QColor(255, 0, 255));
        return image;
    }
    void show(int index, const QRegion& pixels) override {
        put_since |= pixels;
        held_.push_back(index);
        while (int(held_.size()) > hold_) {
            released(held_.front());
            held_.pop_front();
        }
        most_buffers = std::max(most_buffers, buffer_count());
    }
    void drop_buffers() override { held_.clear(); }
    bool wait_for_release() override {
        ++waits;
        if (held_.empty())
            return false;
        released(held_.front());
        held_.pop_front();
        return true;
    }

private:
    int hold_;
    std::deque<int> held_;
};

Scene paint_through(OwnSurface& surface, Companion& c, const QRegion& region, const QSize& size,
                    qreal ratio) {
    Scene drawn;
    surface.paint(region, size, ratio, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        drawn = paint_companion(p, c, size.width(), size.height());
    });
    return drawn;
}

// The picture painted whole into an image of the window's device pixels, as a backing store at
// that ratio holds it.
QImage whole_picture(Companion& c, const QSize& size, qreal ratio) {
    QImage img(device_size(size, ratio), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint_companion(p, c, size.width(), size.height());
    p.end();
    img.setDevicePixelRatio(1.0);
    return img;
}

} // namespace

class TestOwnSurface : public QObject {
    Q_OBJECT
private slots:
    void device_region_data();
    void device_region();
    void frames_match_whole_paint_data();
    void frames_match_whole_paint();
    void first_paint_of_a_part_data();
    void first_paint_of_a_part();
};

void TestOwnSurface::device_region_data() {
    QTest::addColumn<QRegion>("logical");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRegion>("device");
    const QSize small(100, 80);
    QTest::newRow("ratio 1 unchanged")
        << QRegion(10, 20, 5, 6) << 1.0 << small << QRegion(10, 20, 5, 6);
    QTest::newRow("ratio 2 doubled")
        << QRegion(10, 20, 5, 6) << 2.0 << small << QRegion(20, 40, 10, 12);
    // 1.5 to 3.0 and 3.0 to 4.5: the half-covered pixels at 1 and 4 belong to the paint.
    QTest::newRow("ratio 1.5 outward")
        << QRegion(1, 1, 1, 1) << 1.5 << small << QRegion(1, 1, 2, 2);
    QTest::newRow("ratio 1.5 second pixel")
        << QRegion(2, 2, 1, 1) << 1.5 << small << QRegion(3, 3, 2, 2);
    QTest::newRow("ratio 1.25 rectangles meet")
        << (QRegion(0, 0, 3, 1) | QRegion(3, 0, 3, 1)) << 1.25 << small << QRegion(0, 0, 8, 2);
    QTest::newRow("cut to the image")
        << QRegion(90, 70, 30, 30) << 1.0 << small << QRegion(90, 70, 10, 10);
    QTest::newRow("cut to the image at 2")
        << QRegion(45, 35, 30, 30) << 2.0 << QSize(120, 100) << QRegion(90, 70, 30, 30);
}

void TestOwnSurface::device_region() {
    QFETCH(QRegion, logical);
    QFETCH(double, ratio);
    QFETCH(QSize, image);
    QFETCH(QRegion, device);
    QCOMPARE(tevaro::device_region(logical, ratio, image), device);
}

void TestOwnSurface::frames_match_whole_paint_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("hold");    // -1: put into the screen; else buffers held this long
    QTest::addColumn<int>("buffers"); // the buffers the run makes: one more than are held
    QTest::addColumn<int>("width");   // px, the window's
    const int narrow = 700;           // narrower than a band
    const int wide = BAND_WIDTH + 300; // wider than one band, narrower than two
    QTest::newRow("ratio 1") << 1.0 << -1 << 0 << narrow;
    QTest::newRow("ratio 1.5") << 1.5 << -1 << 0 << narrow;
    QTest::newRow("ratio 2") << 2.0 << -1 << 0 << narrow;
    QTest::newRow("wider than a band") << 1.0 << -1 << 0 << wide;
    QTest::newRow("wider than a band, ratio 1.5") << 1.5 << -1 << 0 << wide;
    QTest::newRow("wider than a band, ratio 2") << 2.0 << -1 << 0 << wide;
    // Given back at once: one buffer, drawn over in place.
    QTest::newRow("buffers given back at once") << 1.0 << 0 << 1 << narrow;
    // As KWin: the one shown is held until the next arrives.
    QTest::newRow("buffers held one frame") << 1.0 << 1 << 2 << narrow;
    QTest::newRow("buffers held one frame, ratio 2") << 2.0 << 1 << 2 << narrow;
    QTest::newRow("buffers held two frames, ratio 1.5") << 1.5 << 2 << 3 << narrow;
    QTest::newRow("buffers held, wider than a band") << 1.0 << 1 << 2 << wide;
    // More than the surface makes: a paint waits for one to come back.
    QTest::newRow("buffers held past the most")
        << 1.0 << 6 << BufferedSurface::MOST_BUFFERS << narrow;
}

// Frames of following, a fling, a bubble that changes and ends, each painted only where it
// changed, band by band: what reached the screen is the picture painted whole, pixel for pixel,
// and no paint put a pixel beyond the region it was asked for. Through buffers that the
// compositor holds for a while, each shown buffer is the whole picture, though a paint draws
// only its region into it.
void TestOwnSurface::frames_match_whole_paint() {
    QFETCH(double, ratio);
    QFETCH(int, hold);
    QFETCH(int, buffers);
    QFETCH(int, width);
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("첫 줄 🎮<br>둘째 줄"), QStringLiteral("<b>[ERROR]</b>")};
    const QSize size(width, 900); // several bands tall
    const QRect window(QPoint(0, 0), size);
    Companion c(window, clock.fn(), random.fn(), &lines);
    RepaintTracker tracker;
    const QSize device = device_size(size, ratio);
    std::unique_ptr<Seen> seen;
    HeldBuffers* held = nullptr;
    if (hold < 0) {
        seen = std::make_unique<ScreenSurface>(device);
    } else {
        auto h = std::make_unique<HeldBuffers>(hold);
        held = h.get();
        seen = std::move(h);
    }
    OwnSurface& surface = seen->surface();
    tracker.painted(window, paint_through(surface, c, window, size, ratio));
    QCOMPARE(seen->put_since, QRegion(QRect(QPoint(0, 0), device)));
    if (held) {
        // Drawn into the buffer itself: no band is kept.
        QVERIFY(surface.image().isNull());
    } else {
        QVERIFY(seen->puts >= 3);
        QVERIFY(surface.image().height() < device.height() / 2);
        QCOMPARE(surface.image().width(), std::min(device.width(), qCeil(BAND_WIDTH * ratio)));
        // The whole window, two bands across: twice as many bands as rows of them.
        if (device.width() > surface.image().width())
            QCOMPARE(seen->puts, 2 * ((device.height() + surface.image().height() - 1) /
                                      surface.image().height()));
    }
    QVERIFY(seen->screen() == whole_picture(c, size, ratio));

    random.queued = {0.5, 0.01};
    QPoint cursor(200, 260);
    int partial = 0;
    int across_bands = 0;
    int frames_in_one_band = 0;
    for (int frame = 0; frame < 200; ++frame) {
        clock.now += 16;
        if (frame < 40)
            cursor += QPoint(3, 4);
        else if (frame < 46)
            cursor += QPoint(50, 60); // flung across band edges
        else if (frame == 80)
            c.say_manual_next();
        else if (frame == 150)
            c.say_until = clock.now + 40;
        c.read_mouse(cursor);
        const std::int64_t t = c.tick();
        QRegion region = tracker.frame_region(c.scene_at(t, t, size.width(), size.height()));
        // Now and then an expose far from the orb as well: one paint over several bands.
        if (frame % 25 == 0)
            region |= QRect(0, size.height() - 150, size.width(), 100);
        if (region.isEmpty())
            continue;
        seen->put_since = QRegion();
        const int puts = seen->puts;
        tracker.painted(region, paint_through(surface, c, region, size, ratio));
        QCOMPARE(seen->put_since, tevaro::device_region(region, ratio, device));
        if (region.boundingRect() != window)
            ++partial;
        if (seen->puts > puts + 1)
            ++across_bands;
        // A frame's repaint of the orb and its bubble alone, away from band edges, is one put.
        if (frame % 25 != 0 && seen->puts == puts + 1)
            ++frames_in_one_band;

        if (frame % 9 == 0 || frame == 81 || frame == 153) {
            QVERIFY2(seen->screen() == whole_picture(c, size, ratio),
                     qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }
    QVERIFY(partial > 100);
    QVERIFY(held || across_bands > 0);
    QVERIFY(held || frames_in_one_band > 100);
    QVERIFY(c.manual_index >= 1);
    if (held) {
        QCOMPARE(held->most_buffers, buffers);
        QCOMPARE(held->waits > 0, hold >= BufferedSurface::MOST_BUFFERS);
    }
}

void TestOwnSurface::first_paint_of_a_part_data() {
    QTest::addColumn<QSize>("before"); // the window's size for paints before; empty: none
    QTest::addColumn<bool>("hide");    // hidden after them
    const QSize size(400, 250);
    QTest::newRow("a new window") << QSize() << false;
    QTest::newRow("a window that changed size") << QSize(300, 200) << false;
    QTest::newRow("a window shown again") << size << true;
}

// Buffers that nothing was shown in yet are the window's cleared state, transparent, wherever
// the paint does not draw: a window that grew, or was hidden, starts over with nothing of the
// old picture, and without waiting for the buffers the compositor held.
void TestOwnSurface::first_paint_of_a_part() {
    QFETCH(QSize, before);
    QFETCH(bool, hide);
    HeldBuffers surface(BufferedSurface::MOST_BUFFERS); // gives nothing back unless waited on
    const auto opaque = [](QPainter& p) { p.fillRect(QRect(0, 0, 1000, 1000), Qt::red); };
    if (!before.isEmpty()) {
        for (int i = 0; i < BufferedSurface::MOST_BUFFERS; ++i)
            surface.paint(QRect(QPoint(0, 0), before), before, 1.0, opaque);
    }
    if (hide)
        surface.hidden();
    const QSize size(400, 250);
    const QRect part(100, 50, 20, 10);
    surface.paint(part, size, 1.0, opaque);
    QCOMPARE(surface.waits, 0);
    QCOMPARE(surface.buffer_count(), 1);
    const QImage shown = surface.screen();
    QCOMPARE(shown.size(), size);
    QCOMPARE(shown.pixel(part.center()), qRgb(255, 0, 0));
    for (const QPoint& at : {QPoint(0, 0), QPoint(99, 55), QPoint(299, 199), QPoint(399, 249)})
        QCOMPARE(qAlpha(shown.pixel(at)), 0);
}

QTEST_MAIN(TestOwnSurface)
#include "tst_own_surface.moc"
