// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and time base shared by every unit; fixed at build time.
#pragma once

#include <cstdint>
#include <string_view>

namespace tevaro {

// Derivations kept as functions so their truncation can be checked for other inputs.
constexpr int frame_interval_ms(int fps) {
    return static_cast<int>(1000.0 / fps);
}
constexpr int split_dist_l3_from(int split_dist) {
    return static_cast<int>(split_dist * 1.8);
}

inline constexpr int FPS = 60;                 // frames per second
inline constexpr double FOLLOW_T = 0.14;       // fraction of the distance per frame
inline constexpr double PATROL_SPEED = 0.0011; // fraction of a segment per frame
inline constexpr double MERGE_T = 0.1;         // fraction of the spread per frame
inline constexpr int CURSOR_OFFSET_X = 34;     // px, right of the cursor
inline constexpr int CURSOR_OFFSET_Y = 38;     // px, below the cursor
inline constexpr int SPLIT_DIST = 14;          // px, spread of two orbs
inline constexpr int SPLIT_SPEED_L2 = 32;      // px per sample
inline constexpr int SPLIT_SPEED_L3 = 58;      // px per sample
inline constexpr int SPLIT_DIST_L3 = split_dist_l3_from(SPLIT_DIST); // px; 25.2 truncates to 25
inline constexpr int SPLIT_HOLD_MS = 450;
inline constexpr int BUBBLE_SHOW_MS = 45000;
inline constexpr int BUBBLE_MAX_W = 420; // px, text width of the bubble
inline constexpr int TALK_MIN_GAP_MS = 1200;
inline constexpr int PATROL_IDLE_MS = 1200;
inline constexpr int GEAR_FLASH_MS = 420;
inline constexpr double GEAR_FLASH_PROB = 0.08; // per patrolling frame
inline constexpr int MANUAL_GAP_MS = 22000;
inline constexpr std::string_view BUBBLE_MODE = "FOLLOW";
inline constexpr int BUBBLE_BG_ALPHA = 180; // 0..255
inline constexpr std::string_view BUBBLE_TEXT_COLOR = "#FFFFFF";

inline constexpr int FRAME_INTERVAL_MS = frame_interval_ms(FPS); // 16, not 17

// Whole milliseconds of the wall clock since the Unix epoch, truncated toward zero.
std::int64_t now_ms();

// a + (b - a) * t in this order, so t == 0 or a == b gives exactly a; t is not clamped.
inline double lerp(double a, double b, double t) {
    const double d = b - a;
    return a + d * t;
}

} // namespace tevaro
