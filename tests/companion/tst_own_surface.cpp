// The program's own image of a window: which device pixels a paint reaches, and frames painted
// piece by piece and band by band through it reaching the screen as a whole paint would.
#include "fakes.h"

#include "tevaro/companion/own_surface.h"
#include "tevaro/companion/painting.h"

#include <QPainter>
#include <QtTest>

#include <cstring>

using namespace tevaro;

namespace {

// A screen that only ever sees what put() hands it, row by row, as an X server would.
class ScreenSurface : public OwnSurface {
public:
    explicit ScreenSurface(const QSize& device)
        : screen(device, QImage::Format_ARGB32_Premultiplied) {
        screen.fill(QColor(255, 0, 255)); // never put: shows as opaque magenta
    }
    QImage screen;
    QRegion put_since; // window device px
    int puts = 0;

protected:
    void put(const QImage& image, const QRegion& rects, int top) override {
        QCOMPARE(image.width(), screen.width());
        for (const QRect& r : rects) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(screen.scanLine(y + top) + 4 * r.left(),
                            image.constScanLine(y) + 4 * r.left(), 4 * std::size_t(r.width()));
        }
        put_since |= rects.translated(0, top);
        ++puts;
    }
};

Scene paint_through(OwnSurface& surface, Companion& c, const QRegion& region, const QSize& size,
                    qreal ratio) {
    Scene drawn;
    surface.paint(region, size, ratio, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        drawn = c.paint(p, size.width(), size.height());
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
    c.paint(p, size.width(), size.height());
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
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 1.5") << 1.5;
    QTest::newRow("ratio 2") << 2.0;
}

// Frames of following, a fling, a bubble that changes and ends, each painted only where it
// changed, band by band: what reached the screen is the picture painted whole, pixel for pixel,
// and no paint put a pixel beyond the region it was asked for.
void TestOwnSurface::frames_match_whole_paint() {
    QFETCH(double, ratio);
    FakeClock clock;
    FakeRandom random;
    QStringList lines{QStringLiteral("첫 줄 🎮<br>둘째 줄"), QStringLiteral("<b>[ERROR]</b>")};
    const QSize size(700, 900); // several bands tall
    const QRect window(QPoint(0, 0), size);
    Companion c(window, clock.fn(), random.fn(), &lines);
    RepaintTracker tracker;
    ScreenSurface surface(device_size(size, ratio));
    tracker.painted(window, paint_through(surface, c, window, size, ratio));
    QCOMPARE(surface.put_since, QRegion(QRect(QPoint(0, 0), surface.screen.size())));
    QVERIFY(surface.puts >= 3);
    QVERIFY(surface.image().height() < surface.screen.height() / 2);
    QVERIFY(surface.screen == whole_picture(c, size, ratio));

    random.queued = {0.5, 0.01};
    QPoint cursor(200, 260);
    int partial = 0;
    int across_bands = 0;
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
        surface.put_since = QRegion();
        const int puts = surface.puts;
        tracker.painted(region, paint_through(surface, c, region, size, ratio));
        QCOMPARE(surface.put_since, tevaro::device_region(region, ratio, surface.screen.size()));
        if (region.boundingRect() != window)
            ++partial;
        if (surface.puts > puts + 1)
            ++across_bands;

        if (frame % 9 == 0 || frame == 81 || frame == 153) {
            QVERIFY2(surface.screen == whole_picture(c, size, ratio),
                     qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }
    QVERIFY(partial > 100);
    QVERIFY(across_bands > 0);
    QVERIFY(c.manual_index >= 1);
}

QTEST_MAIN(TestOwnSurface)
#include "tst_own_surface.moc"
