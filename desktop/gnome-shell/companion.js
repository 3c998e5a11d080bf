// SPDX-License-Identifier: GPL-3.0-or-later
// The body of the companion's GNOME Shell extension, shared by both of its forms: the shell
// gives the overlay what an XWayland window cannot get by itself (the pointer over native
// windows, a key, a place on the panel), and only while the companion is on the session bus.
// The two forms put their own imports before this text and their own entry point after it;
// it uses Clutter, GLib, GObject, Gio, Meta, Shell, St, Main, PanelMenu and PopupMenu from
// them.

const COMPANION_NAME = 'org.tevaro.Companion';
const COMPANION_PATH = '/Companion';
const COMPANION_IFACE = 'org.tevaro.Companion';
const CALL_TIMEOUT_MS = 2000; // a companion that hangs is not waited on longer

class CompanionLink {
    constructor(uuid) {
        this._uuid = uuid;
        this._watchId = 0;
        this._owner = null;
    }

    // Watches the companion's name; everything else comes and goes with it.
    enable() {
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, COMPANION_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._arrived(owner),
            () => this._left());
    }

    disable() {
        if (this._watchId)
            Gio.bus_unwatch_name(this._watchId);
        this._watchId = 0;
        this._left();
    }

    _arrived(owner) {
        if (owner === this._owner)
            return;
        this._left();
        this._owner = owner;
        this._session = {}; // what belongs to this owner; a late reply for another finds it gone
        this._followPointer();
        this._followFocus();
        this._addIndicator();
        this._grabEscape();
        this._passClicks();
    }

    _left() {
        if (!this._owner)
            return;
        // Still there (the extension is being switched off, as for every screen lock): the
        // companion paces its frames again, as it does without the shell's help.
        const windows = this._windows;
        this._windows = null;
        // Nothing it said of full screen holds once this part of the shell is gone.
        if (this._toldFullScreen)
            this._sendFullScreen([0, 0, 0, 0]);
        if (windows?.size) {
            Gio.DBus.session.call(this._owner, COMPANION_PATH, COMPANION_IFACE, 'PassThrough',
                new GLib.Variant('(b)', [false]), null, Gio.DBusCallFlags.NO_AUTO_START,
                CALL_TIMEOUT_MS, null, null);
            this._releaseWindows(windows);
        }
        this._owner = null;
        this._session = null;
        this._stopAdopting();
        this._ungrabEscape();
        this._removeIndicator();
        this._stopFocus();
        this._stopPointer();
    }

    _call(method, parameters, done) {
        const session = this._session;
        Gio.DBus.session.call(this._owner, COMPANION_PATH, COMPANION_IFACE, method, parameters,
            null, Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, null,
            (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // A companion that went meanwhile; its leaving is seen by the watch.
                }
                if (done && session === this._session)
                    done();
            });
    }

    _quit() {
        if (this._owner)
            this._call('Quit', null, null);
    }

    // -- the pointer ----------------------------------------------------------------------

    // Every movement of the pointer, over any window: the cursor tracker tells of each. One
    // report is in flight at a time, and the newest position goes next, so a fast mouse
    // cannot pile calls up on the bus.
    _followPointer() {
        this._tracker = global.backend.get_cursor_tracker
            ? global.backend.get_cursor_tracker()
            : Meta.CursorTracker.get_for_display(global.display);
        this._trackerId = this._tracker.connect('position-invalidated', () => this._report());
        this._monitorsId = Main.layoutManager.connect('monitors-changed', () => this._report());
        this._inFlight = false;
        this._pending = false;
        this._report();
    }

    _stopPointer() {
        if (this._trackerId)
            this._tracker.disconnect(this._trackerId);
        if (this._monitorsId)
            Main.layoutManager.disconnect(this._monitorsId);
        this._trackerId = 0;
        this._monitorsId = 0;
        this._tracker = null;
    }

    // [x, y, left, top, width, height]: the pointer on the whole desktop and the desktop
    // itself, both in the stage's logical pixels (the stage is the desktop, from 0, 0).
    _report() {
        if (this._inFlight) {
            this._pending = true;
            return;
        }
        const [x, y] = global.get_pointer();
        const [width, height] = global.stage.get_size();
        const values = [x, y, 0, 0, width, height].map(n => new GLib.Variant('d', n));
        this._inFlight = true;
        this._call('Cursor', new GLib.Variant('(av)', [values]), () => {
            this._inFlight = false;
            if (this._pending) {
                this._pending = false;
                this._report();
            }
        });
    }

    // -- full screen ----------------------------------------------------------------------

    // The focused window's full-screen state and the area it covers, in the coordinates of
    // the pointer's reports, on each change of the focus, of the window's fullscreen property,
    // of its frame or of the monitors; only a change of what is reported goes out. The
    // companion's own windows never count (they never take the focus; were one named, it is
    // no one's work).
    _followFocus() {
        this._told = '';
        this._toldFullScreen = false;
        this._focusId = global.display.connect('notify::focus-window', () => this._watchFocus());
        this._fullScreenMonitorsId = Main.layoutManager.connect('monitors-changed',
            () => this._reportFullScreen());
        this._watchFocus();
    }

    _stopFocus() {
        if (this._focusId)
            global.display.disconnect(this._focusId);
        if (this._fullScreenMonitorsId)
            Main.layoutManager.disconnect(this._fullScreenMonitorsId);
        this._focusId = 0;
        this._fullScreenMonitorsId = 0;
        this._unwatchFocused();
    }

    _watchFocus() {
        const window = global.display.focus_window;
        if (window !== this._focused) {
            this._unwatchFocused();
            this._focused = window;
            this._focusedIds = window
                ? ['notify::fullscreen', 'position-changed', 'size-changed'].map(
                    signal => window.connect(signal, () => this._reportFullScreen()))
                : [];
        }
        this._reportFullScreen();
    }

    _unwatchFocused() {
        if (this._focused) {
            for (const id of this._focusedIds)
                this._focused.disconnect(id);
        }
        this._focused = null;
        this._focusedIds = [];
    }

    _reportFullScreen() {
        const window = this._focused;
        let area = [0, 0, 0, 0];
        if (window && window.is_fullscreen() && !(this._pid && window.get_pid() === this._pid)) {
            const frame = window.get_frame_rect();
            area = [frame.x, frame.y, frame.width, frame.height];
        }
        const [width, height] = global.stage.get_size();
        const key = area.concat([width, height]).join(' ');
        if (key === this._told)
            return;
        this._told = key;
        this._toldFullScreen = area[2] > 0 && area[3] > 0;
        this._sendFullScreen(area);
    }

    // [x, y, width, height, left, top, desktop width, desktop height]: the area (0 wide for
    // none) and the desktop, the stage, from 0, 0.
    _sendFullScreen(area) {
        const [width, height] = global.stage.get_size();
        const values = area.concat([0, 0, width, height]).map(n => new GLib.Variant('d', n));
        this._call('FullScreen', new GLib.Variant('(av)', [values]), null);
    }

    // -- the panel ------------------------------------------------------------------------

    _addIndicator() {
        this._indicator = new PanelMenu.Button(0.0, 'Tevaro', false);
        this._indicator.add_child(new St.Icon({
            icon_name: 'tevaro',
            fallback_icon_name: 'media-record-symbolic',
            style_class: 'system-status-icon',
        }));
        const quit = new PopupMenu.PopupMenuItem('Quit');
        quit.connect('activate', () => this._quit());
        this._indicator.menu.addMenuItem(quit);
        Main.panel.addToStatusArea(this._uuid, this._indicator);
    }

    _removeIndicator() {
        if (this._indicator)
            this._indicator.destroy();
        this._indicator = null;
    }

    // -- Escape ---------------------------------------------------------------------------

    // Taken from every window while the desktop is in its normal mode (not in the overview,
    // a menu or the lock screen), as on X11 where Escape ends the companion wherever it is
    // pressed; unlike there, the focused window does not also get it.
    _grabEscape() {
        this._escape = global.display.grab_accelerator('Escape', Meta.KeyBindingFlags.NONE);
        if (this._escape === Meta.KeyBindingAction.NONE) {
            this._escape = 0;
            return;
        }
        this._escapeName = Meta.external_binding_name_for_action(this._escape);
        Main.wm.allowKeybinding(this._escapeName, Shell.ActionMode.NORMAL);
        this._acceleratorId = global.display.connect('accelerator-activated',
            (display, action) => {
                if (action === this._escape)
                    this._quit();
            });
    }

    _ungrabEscape() {
        if (this._acceleratorId)
            global.display.disconnect(this._acceleratorId);
        this._acceleratorId = 0;
        if (!this._escape)
            return;
        global.display.ungrab_accelerator(this._escape);
        Main.wm.allowKeybinding(this._escapeName, Shell.ActionMode.NONE);
        this._escape = 0;
    }

    // -- clicks ---------------------------------------------------------------------------

    // The companion's windows, but for the desktop window it keeps below all others, are left
    // out of the shell's picking: the pointer and every click go to what lies beneath, whatever
    // input region the window's surface has at the moment (under mutter 43 each commit of an
    // XWayland surface makes it the whole window). They are also kept above. The companion is
    // told, so that it stops holding its frames back for mutter's sake.
    _passClicks() {
        this._windows = new Map(); // Meta.Window -> its actor, signal ids, whether it is gone
        const session = this._session;
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [this._owner]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, null, (connection, result) => {
                let pid = 0;
                try {
                    [pid] = connection.call_finish(result).deep_unpack();
                } catch (e) {
                    return;
                }
                if (session !== this._session)
                    return;
                this._pid = pid;
                this._createdId = global.display.connect('window-created',
                    (display, window) => this._adopt(window));
                for (const actor of global.get_window_actors())
                    this._adopt(actor.get_meta_window());
            });
    }

    _adopt(window) {
        if (!window || this._windows.has(window) || window.get_pid() !== this._pid ||
            window.get_window_type() === Meta.WindowType.DESKTOP)
            return;
        const actor = window.get_compositor_private();
        if (!actor)
            return;
        const kept = {actor, ids: [], gone: false};
        this._windows.set(window, kept);
        // A surface the window gets later (XWayland pairs them when the window maps) is left
        // out of the picking too; Clutter renamed the signal after GNOME 44.
        const added = GObject.signal_lookup('child-added', Clutter.Actor)
            ? 'child-added' : 'actor-added';
        kept.ids.push(actor.connect(added, () => this._unreactive(actor)));
        kept.ids.push(actor.connect('destroy', () => (kept.gone = true)));
        this._unreactive(actor);
        // An override-redirect window is above by itself, and the shell refuses to make it so.
        if (!window.is_override_redirect() && !window.is_above())
            window.make_above();
        // Its clicks pass now whatever it draws: its frames need no holding back.
        this._call('PassThrough', new GLib.Variant('(b)', [true]), null);
    }

    _unreactive(actor) {
        actor.reactive = false;
        for (const child of actor.get_children())
            this._unreactive(child);
    }

    _stopAdopting() {
        if (this._createdId)
            global.display.disconnect(this._createdId);
        this._createdId = 0;
    }

    // Its windows stay out of the picking for as long as they live. Given back, a window's
    // input region is the whole window until mutter next reads its shape, at a commit that
    // may come any time later; the pointer that meets it meanwhile stays with the overlay,
    // and every click with it. Nothing else ever picks these windows.
    _releaseWindows(windows) {
        for (const {actor, ids, gone} of windows.values()) {
            if (!gone) {
                for (const id of ids)
                    actor.disconnect(id);
            }
        }
    }
}
