// SPDX-License-Identifier: GPL-3.0-or-later
// Times start-up work for each hostile book: load, prepare, first bubble layout and paint.
#include "hostile_books.h"

#include "tevaro/companion/companion.h"
#include "tevaro/companion/painting.h"
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tevaro;

namespace {

// Writes each hostile book into a temporary directory, puts it several times through the timed
// steps, and prints one Markdown table row per book. Each run starts from the file again with a
// new companion, so nothing laid out in one run is passed to the next. The smallest time of each
// step is kept separately, so the four figures in a row may come from different runs.
struct Times {
    double load = 0, prepare = 0, layout = 0, paint = 0;
    int lines = 0;
    int bubble_h = 0;
};

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

Times once(const QString& path) {
    Times r;
    QElapsedTimer t;
    t.start();
    const RawEntries entries = load_book_file(path);
    r.load = ms(t);
    t.restart();
    const QStringList lines = build_lines_from_tevaro(entries);
    r.prepare = ms(t);
    r.lines = lines.size();

    std::int64_t now = 1'700'000'000'000;
    // The companion is given the address of lines and a clock that reads now by reference, so both
    // are declared before it and outlive it.
    Companion c(QRect(0, 0, 1920, 1080), [&now] { return now; }, [] { return 0.5; }, &lines);
    c.say_manual_next();
    // Restarted after the passage is chosen, so that choosing it is not counted as layout.
    t.restart();
    c.bubble_layout.layout(c.say_text);
    r.layout = ms(t);
    r.bubble_h = c.bubble_layout.size().h;

    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Restarted here to leave creating and clearing the image out of the paint time.
    t.restart();
    // The layout is reused: this is the cost of every later frame.
    paint_companion(p, c, 1920, 1080);
    r.paint = ms(t);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name when the application object is built, so it must be set before
    // that; a value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::printf("| book | bytes | lines | load ms | prepare ms | first layout ms | "
                "paint ms | bubble h px |\n|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const hostile::Book& b : hostile::hostile_books(dir.path())) {
        const QString path = hostile::write_book(dir.path(), b);
        Times best;
        for (int i = 0; i < runs; ++i) {
            const Times r = once(path);
            // Times starts at zero, and a minimum against zero would stay zero, so the first run
            // is copied whole.
            if (i == 0) {
                best = r;
                continue;
            }
            best.load = std::min(best.load, r.load);
            best.prepare = std::min(best.prepare, r.prepare);
            best.layout = std::min(best.layout, r.layout);
            best.paint = std::min(best.paint, r.paint);
        }
        std::printf("| %s | %lld | %d | %.1f | %.1f | %.1f | %.1f | %d |\n", b.name.constData(),
                    static_cast<long long>(b.bytes.size()), best.lines, best.load, best.prepare,
                    best.layout, best.paint, best.bubble_h);
        std::fflush(stdout);
    }
    return 0;
}
