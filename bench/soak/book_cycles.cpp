// SPDX-License-Identifier: GPL-3.0-or-later
// Resident memory while every passage of a book is shown and painted, cycle after cycle.
#include "tevaro/companion/companion.h"
#include "tevaro/companion/painting.h"
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

using namespace tevaro;

namespace {

// Drives a single companion through a book for several cycles and prints the resident memory after
// each, with the change since the one before. The book's lines, the companion and the image are
// created once and kept throughout, so their set-up is already in the reading before the first
// cycle. Time is simulated by moving a variable, so no cycle waits for real time. A reading of 0
// means that the figure could not be obtained.
long rss_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

// Usage: bench_book_cycles [book, default the one beside the program] [cycles, default 3]
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString book =
        argc > 1
            ? QString::fromLocal8Bit(argv[1])
            : QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(BOOK_FILE_NAME));
    // Zero, a negative number or text that is not a number gives one cycle.
    const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QStringList lines = build_lines_from_tevaro(load_book_file(book));

    // Each passage shown as the narration shows it, 23 s apart, and painted a few times.
    std::int64_t now = 1'700'000'000'000;
    Companion c(
        QRect(0, 0, 1920, 1080), [&now] { return now; }, [] { return 0.5; }, &lines);
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::printf("%d passages; RSS %ld kB before the first\n", int(lines.size()), rss_kb());
    std::printf("| cycle | RSS after (kB) | growth in the cycle (kB) |\n|--:|--:|--:|\n");
    long before = rss_kb();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (int i = 0; i < lines.size(); ++i) {
            // The companion's clock reads this variable by reference; each step goes one second
            // past the gap between passages.
            now += MANUAL_GAP_MS + 1000;
            c.say_manual_next();
            for (int frame = 0; frame < 3; ++frame) {
                img.fill(Qt::transparent);
                // Created inside the loop so that it is finished before the next fill touches the
                // image.
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                paint_companion(p, c, img.width(), img.height());
            }
        }
        const long after = rss_kb();
        std::printf("| %d | %ld | %+ld |\n", cycle, after, after - before);
        // Each row is measured from the end of the previous cycle, not from the start.
        before = after;
    }
    return 0;
}
