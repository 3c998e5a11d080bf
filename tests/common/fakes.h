// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted clock and random source for driving the companion without waiting, and a blank
// picture to paint into.
#pragma once

#include "tevaro/companion/companion.h"

#include <QImage>

#include <cstdint>
#include <deque>
#include <memory>

// The fake clock's first reading, in ms since the epoch: late 2023.
inline constexpr std::int64_t kFakeStart = 1'700'000'000'000;

// Returns queued readings first, then the current value; counts every reading.
struct FakeClock {
    std::int64_t now = kFakeStart;
    std::deque<std::int64_t> queued;
    int reads = 0;

    tevaro::Clock fn() {
        return [this] {
            ++reads;
            if (!queued.empty()) {
                const std::int64_t t = queued.front();
                queued.pop_front();
                return t;
            }
            return now;
        };
    }
};

// Returns queued draws first, then a value that never starts a flash; counts draws.
struct FakeRandom {
    std::deque<double> queued;
    double otherwise = 0.99;
    int draws = 0;

    tevaro::Random fn() {
        return [this] {
            ++draws;
            if (!queued.empty()) {
                const double r = queued.front();
                queued.pop_front();
                return r;
            }
            return otherwise;
        };
    }
};

inline const QRect kScreen(0, 0, 1920, 1080);

// A transparent picture of w x h px in the format the window's backing store uses.
inline QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}
