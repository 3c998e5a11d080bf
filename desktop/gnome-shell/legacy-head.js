// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's GNOME Shell extension, for GNOME Shell 43 and 44 (their import style).
// Made at build time from desktop/gnome-shell: this head, companion.js, legacy-tail.js.
/* exported init */

const {Clutter, GLib, GObject, Gio, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const ExtensionUtils = imports.misc.extensionUtils;

