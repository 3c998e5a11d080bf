// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: draws the program's icon, the orb with its gear ring on the bubble's dark box,
// with the companion's own painting, as PNG files of the sizes given.
#include "tevaro/companion/companion.h"
#include "tevaro/companion/painting.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QStringList no_lines;
    const tevaro::Companion orb(
        QRect(0, 0, 48, 48), [] { return std::int64_t(0); }, [] { return 0.0; }, &no_lines);
    const tevaro::OrbColors colors = tevaro::orb_colors();
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0)
            return 2;
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 48 px square, as the scalable icon is.
        p.scale(size / 48.0, size / 48.0);
        p.setBrush(QColor(0, 0, 0, 180));
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawRoundedRect(QRectF(0.5, 0.5, 47, 47), 11, 11);
        orb._draw_orb(p, 24, 24, colors.ring, colors.glow, colors.dot);
        tevaro::draw_gear(p, 24, 24, 0.0, colors.ring);
        p.end();
        const QString dir = QStringLiteral("%1/%2x%2").arg(out).arg(size);
        QDir().mkpath(dir);
        if (!img.save(dir + QStringLiteral("/tevaro.png"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
