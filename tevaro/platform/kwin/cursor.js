// SPDX-License-Identifier: GPL-3.0-or-later
// Tevaro's cursor script, run inside KWin: reports the cursor and the desktop to the companion's
// D-Bus object at start and on every move or desktop change, and the area the active window
// covers in full-screen mode (none for the companion's own windows). The companion fills in the
// fields between at signs before KWin reads the file: its service, object path and interface as
// string literals, and its process id as a number.
//
// Plasma 5 gives integer points, Plasma 6 fractional ones; both go out as numbers. Plasma 6
// names the active window activeWindow and its signal windowActivated, Plasma 5 activeClient and
// clientActivated; the window's fullScreen and frameGeometry are the same in both. A window
// being dragged changes its geometry at every step: only a change of what is reported goes out.
(function () {
    var service = @SERVICE@;
    var path = @PATH@;
    var iface = @INTERFACE@;
    var own = @PID@;

    function report() {
        var p = workspace.cursorPos;
        var g = workspace.virtualScreenGeometry;
        callDBus(service, path, iface, "Cursor", [p.x, p.y, g.x, g.y, g.width, g.height]);
    }
    workspace.cursorPosChanged.connect(report);
    workspace.virtualScreenGeometryChanged.connect(report);
    report();

    var watched = null;
    var told = "";
    function reportFullScreen() {
        var w = watched;
        var g = workspace.virtualScreenGeometry;
        var r = w && w.fullScreen && w.pid !== own ? w.frameGeometry : null;
        var values = r ? [r.x, r.y, r.width, r.height] : [0, 0, 0, 0];
        values = values.concat([g.x, g.y, g.width, g.height]);
        var key = values.join(" ");
        if (key === told)
            return;
        told = key;
        callDBus(service, path, iface, "FullScreen", values);
    }
    function unwatch() {
        if (!watched)
            return;
        try {
            watched.fullScreenChanged.disconnect(reportFullScreen);
            watched.frameGeometryChanged.disconnect(reportFullScreen);
        } catch (e) {
            // A window already gone takes its connections with it.
        }
        watched = null;
    }
    function follow(w) {
        if (w !== watched) {
            unwatch();
            if (w) {
                watched = w;
                w.fullScreenChanged.connect(reportFullScreen);
                w.frameGeometryChanged.connect(reportFullScreen);
            }
        }
        reportFullScreen();
    }
    function removed(w) {
        if (w === watched) {
            unwatch();
            reportFullScreen();
        }
    }
    var six = workspace.windowActivated !== undefined;
    (six ? workspace.windowActivated : workspace.clientActivated).connect(follow);
    (six ? workspace.windowRemoved : workspace.clientRemoved).connect(removed);
    workspace.virtualScreenGeometryChanged.connect(reportFullScreen);
    follow(six ? workspace.activeWindow : workspace.activeClient);
})();
