// SPDX-License-Identifier: GPL-3.0-or-later
// The test bed's inspector for GNOME Shell 45 and later (an ES module), put together by
// tests/wayland/testbed.py: this head, inspector.js, module-tail.js.

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

