// SPDX-License-Identifier: GPL-3.0-or-later

export default class TevaroExtension extends Extension {
    enable() {
        this._link = new CompanionLink(this.uuid);
        this._link.enable();
    }

    disable() {
        this._link.disable();
        this._link = null;
    }
}
