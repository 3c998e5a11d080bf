// SPDX-License-Identifier: GPL-3.0-or-later

class TevaroExtension {
    enable() {
        this._link = new CompanionLink(ExtensionUtils.getCurrentExtension().uuid);
        this._link.enable();
    }

    disable() {
        this._link.disable();
        this._link = null;
    }
}

function init() {
    return new TevaroExtension();
}
