// SPDX-License-Identifier: GPL-3.0-or-later
// Window-sized pictures and their comparison, for the tests that draw the bubble.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdlib>

namespace tevaro {

// A W x H window at device pixel ratio dpr, transparent.
inline QImage window_image(int W, int H, qreal dpr) {
    QImage img(QSize(W, H) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// Empty when a and b touch the same pixels and differ there by at most bound in any
// channel; otherwise the first pixel where they do not.
inline QString differs(const QImage& a, const QImage& b, int bound) {
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            const bool touched_a = qAlpha(pa) != 0, touched_b = qAlpha(pb) != 0;
            if (touched_a != touched_b || std::abs(qAlpha(pa) - qAlpha(pb)) > bound ||
                std::abs(qRed(pa) - qRed(pb)) > bound ||
                std::abs(qGreen(pa) - qGreen(pb)) > bound ||
                std::abs(qBlue(pa) - qBlue(pb)) > bound)
                return QStringLiteral("%1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(pa, 8, 16, QLatin1Char('0'))
                    .arg(pb, 8, 16, QLatin1Char('0'));
        }
    return QString();
}

} // namespace tevaro
