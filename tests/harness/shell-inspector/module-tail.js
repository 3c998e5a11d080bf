// SPDX-License-Identifier: GPL-3.0-or-later

export default class InspectorExtension extends Extension {
    enable() {
        this._inspector = new Inspector();
        this._inspector.enable();
    }

    disable() {
        this._inspector.disable();
        this._inspector = null;
    }
}
