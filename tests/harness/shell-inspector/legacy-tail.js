// SPDX-License-Identifier: GPL-3.0-or-later

function init() {
    return new Inspector();
}
