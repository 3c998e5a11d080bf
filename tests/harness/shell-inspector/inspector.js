// SPDX-License-Identifier: GPL-3.0-or-later
// Test bed only: the body of the inspector extension, shared by both of its forms. It opens
// the shell's Eval to the tests, so that they wait on the shell's own state (a menu open,
// where its entries are, which windows take input) instead of on pictures the orb and its
// bubble may share. The test bed puts the form the running shell takes around it, as the
// build does for the program's extension (desktop/gnome-shell): legacy-head.js and
// legacy-tail.js for GNOME Shell 43 and 44, module-head.js and module-tail.js for 45 on.

class Inspector {
    enable() {
        this._wasUnsafe = global.context.unsafe_mode;
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = this._wasUnsafe;
    }
}
