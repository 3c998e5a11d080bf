// SPDX-License-Identifier: GPL-3.0-or-later
// Where the Escape watcher reads the system-wide key state, and its press latch.
#pragma once

#include <cstdint>
#include <memory>

namespace tevaro::platform::os {

// A system-wide key state query in the form of the Windows one: bit 0x8000 is set while the
// key is down, whichever application has the focus.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    virtual std::uint16_t async_key_state(int virtual_key) = 0;
    // Sends the question that the next async_key_state(virtual_key) answers, where the system
    // answers by message: read later, once the answer has come, that call need not wait. The
    // state is the one when the system read the question. By default nothing: the call asks.
    virtual void ask_key_state(int /*virtual_key*/) {}
};

inline constexpr int VK_ESCAPE_CODE = 27; // virtual-key code of Escape
inline constexpr std::uint16_t KEY_DOWN_BIT = 0x8000;

// One quit per press: true from the poll that saw the key go down until one sees it up.
class EscapeLatch {
public:
    // Feeds one poll's key state; returns true when this poll must ask to quit.
    bool poll(std::uint16_t key_state) {
        const bool down = (key_state & KEY_DOWN_BIT) != 0;
        if (down && !_down) {
            _down = true;
            return true;
        }
        if (!down)
            _down = false;
        return false;
    }
    bool held() const { return _down; }

private:
    bool _down = false;
};

// One key as a poll of a system that reports its state and, apart from it, its presses (the
// X server: the keyboard's state, and raw key presses as events): down when the poll finds it
// down or a press of it came since the poll before. A press that began and ended between two
// polls leaves no state to find, only its event; it still counts, once.
class PolledKey {
public:
    explicit PolledKey(unsigned keycode) : keycode_(keycode) {}

    // A press of keycode the system reported, any key's: only this key's is kept.
    void pressed(unsigned keycode) {
        if (keycode == keycode_)
            pressed_since_ = true;
    }

    // This poll's answer, in KeyStateSource's form, given whether the key is down now.
    std::uint16_t poll(bool down_now) {
        const bool down = down_now || pressed_since_;
        pressed_since_ = false;
        return down ? KEY_DOWN_BIT : 0;
    }

    unsigned keycode() const { return keycode_; }

private:
    unsigned keycode_;
    bool pressed_since_ = false;
};

} // namespace tevaro::platform::os
