// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for KWin's scripting world, for node: runs a filled cursor script against a
// workspace of one foreign full-screen window, then plays a few changes, and prints every
// callDBus the script made, as JSON.
//
// usage: node workspace_stand_in.js SCRIPT PLASMA OWN_PID
//   PLASMA: 5 (activeClient, clientActivated) or 6 (activeWindow, windowActivated)
"use strict";
const fs = require("fs");
const [scriptPath, plasma, ownPid] = process.argv.slice(2);

function signal() {
    const slots = [];
    return {
        connect(f) { slots.push(f); },
        disconnect(f) {
            const i = slots.indexOf(f);
            if (i < 0)
                throw new Error("not connected");
            slots.splice(i, 1);
        },
        emit(...args) { slots.slice().forEach((f) => f(...args)); },
        count() { return slots.length; },
    };
}

function makeWindow(pid, fullScreen, frameGeometry) {
    return { pid, fullScreen, frameGeometry, fullScreenChanged: signal(),
             frameGeometryChanged: signal() };
}

const calls = [];
const foreign = makeWindow(4242, true, { x: 0, y: 0, width: 1280, height: 720 });
const own = makeWindow(Number(ownPid), true, { x: 0, y: 0, width: 1280, height: 720 });
const workspace = {
    cursorPos: { x: 650, y: 425 },
    virtualScreenGeometry: { x: 0, y: 0, width: 1280, height: 720 },
    cursorPosChanged: signal(),
    virtualScreenGeometryChanged: signal(),
};
const activated = signal();
const removed = signal();
if (plasma === "6") {
    Object.assign(workspace, { activeWindow: foreign, windowActivated: activated,
                               windowRemoved: removed });
} else {
    Object.assign(workspace, { activeClient: foreign, clientActivated: activated,
                               clientRemoved: removed });
}
globalThis.workspace = workspace;
globalThis.callDBus = (...args) => calls.push(args);

// At global scope, as KWin evaluates it.
(0, eval)(fs.readFileSync(scriptPath, "utf8"));

workspace.cursorPos = { x: 1.5, y: 2.5 }; // Plasma 6's fractional points
workspace.cursorPosChanged.emit();
foreign.frameGeometryChanged.emit(); // nothing changed: nothing goes out
foreign.fullScreen = false;
foreign.fullScreenChanged.emit();
activated.emit(own); // the companion's own window, full screen: not reported as covering
removed.emit(own);
// The window left behind is no longer watched.
const leftovers = foreign.fullScreenChanged.count() + own.fullScreenChanged.count();
process.stdout.write(JSON.stringify({ calls, leftovers }));
