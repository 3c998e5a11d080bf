// SPDX-License-Identifier: GPL-3.0-or-later
// The test bed's inspector for GNOME Shell 43 and 44 (their import style), put together by
// tests/wayland/testbed.py: this head, inspector.js, legacy-tail.js.
/* exported init */

