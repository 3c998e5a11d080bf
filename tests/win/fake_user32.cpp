// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in planted beside the layer test as "user32.dll". Its one export lets the test tell
// whether a load picked this copy instead of the system one.
extern "C" __declspec(dllexport) int tevaro_planted_user32_marker() {
    return 1;
}
