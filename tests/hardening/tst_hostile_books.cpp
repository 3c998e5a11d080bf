// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile book files: huge, deeply nested, full of markup or odd UTF-16; each loads and shows.
#include "hostile_books.h"

#include "tevaro/companion/companion.h"
#include "tevaro/companion/painting.h"
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace tevaro;
using namespace tevaro::hostile;

Q_DECLARE_METATYPE(tevaro::hostile::Book)

namespace {

// The process's peak resident memory so far, in kB; 0 where it cannot be had.
long peak_rss_kb() {
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss;
#endif
    return 0;
}

} // namespace

class TestHostileBooks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loads_as_the_rules_say_data();
    void loads_as_the_rules_say();
    void bubble_shows_first_line_data();
    void bubble_shows_first_line();

private:
    void rows();
    QTemporaryDir dir_;
};

void TestHostileBooks::initTestCase() { QVERIFY(dir_.isValid()); }

void TestHostileBooks::rows() {
    QTest::addColumn<tevaro::hostile::Book>("book");
    for (const Book& b : hostile_books(dir_.path()))
        QTest::newRow(b.name.constData()) << b;
}

void TestHostileBooks::loads_as_the_rules_say_data() { rows(); }

void TestHostileBooks::loads_as_the_rules_say() {
    QFETCH(tevaro::hostile::Book, book);
    const QString path = write_book(dir_.path(), book);
    QVERIFY(!path.isEmpty());
    const RawEntries entries = load_book_file(path);
    if (book.refused) {
        QCOMPARE(entries.size(), fallback_entries().size());
        QVERIFY(entries == fallback_entries());
    }
    const QStringList lines = build_lines_from_tevaro(entries);
    const QStringList expected =
        book.refused ? build_lines_from_tevaro(fallback_entries()) : book.expected;
    QCOMPARE(lines.size(), expected.size());
    // Compared line by line: a failure names the first line that differs, not 100,000.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i) != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("line %1: got \"%2\", expected \"%3\"")
                                 .arg(i)
                                 .arg(lines.at(i).left(80), expected.at(i).left(80))));
    }
}

void TestHostileBooks::bubble_shows_first_line_data() { rows(); }

void TestHostileBooks::bubble_shows_first_line() {
    QFETCH(tevaro::hostile::Book, book);
    const QString path = write_book(dir_.path(), book);
    QVERIFY(!path.isEmpty());
    const QStringList lines = build_lines_from_tevaro(load_book_file(path));

    std::int64_t now = 1'700'000'000'000;
    const QRect screen(0, 0, 1920, 1080);
    Companion c(screen, [&now] { return now; }, [] { return 0.5; }, &lines);
    c.say_manual_next();
    QCOMPARE(c.say_text, bubble_html(lines.first()));

    QImage img(screen.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const long peak_before = peak_rss_kb();
    // A long passage is laid out off the frame loop; the first paint after that shows it.
    c.bubble_layout.ready(c.say_text, img.height(), c.bubble_mode, 1.0, img.width());
    c.bubble_layout.settle();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Scene drawn = paint_companion(p, c, img.width(), img.height());
    p.end();
    // A picture the markup names must not be read without bound (a device never ends).
    const long grown_mb = (peak_rss_kb() - peak_before) / 1024;
    QVERIFY2(grown_mb < 256, qPrintable(QStringLiteral("the bubble took %1 MB").arg(grown_mb)));

    // For looking at: each row's picture, when asked for.
    const QString artifacts = qEnvironmentVariable("TEVARO_TEST_ARTIFACTS");
    if (!artifacts.isEmpty()) {
        const QString tag = QString::fromUtf8(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                         QStringLiteral("_"));
        QVERIFY(img.save(QDir(artifacts).filePath(QStringLiteral("hostile-%1.png").arg(tag))));
    }

    QVERIFY(!drawn.bubble.isEmpty());
    QCOMPARE(drawn.bubble_text, c.say_text);
    const QRectF box = place_bubble(c.bubble_mode, img.width(), img.height(),
                                    c.bubble_layout.size(), c.x, c.y);
    QVERIFY(box.width() > 18 && box.height() > 16);
    // Inside the rounded corner: the bubble's translucent black.
    const QPoint corner = box.topLeft().toPoint() + QPoint(10, 10);
    QVERIFY(img.rect().contains(corner));
    QVERIFY2(qAlpha(img.pixel(corner)) > 0, "no bubble at its top-left");

    // Text inside the border: opaque where the bubble alone is translucent; white unless the
    // entry's own markup recolours it.
    const QRect inside = box.toAlignedRect().adjusted(4, 4, -4, -4) & img.rect();
    bool opaque = false;
    bool white = false;
    for (int y = inside.top(); y <= inside.bottom() && !(opaque && white); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            opaque = opaque || qAlpha(row[x]) == 255;
            white = white || (qRed(row[x]) > 200 && qGreen(row[x]) > 200 && qBlue(row[x]) > 200);
        }
    }
    QVERIFY2(opaque, "no text inside the bubble");
    QCOMPARE(white, book.white_text);
}

QTEST_MAIN(TestHostileBooks)
#include "tst_hostile_books.moc"
