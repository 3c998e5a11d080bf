// SPDX-License-Identifier: GPL-3.0-or-later
// One companion per X display: the screen's selection TEVARO_COMPANION_S<screen>, owned by a
// small unmapped window of the program's own connection, the way window and compositing
// managers claim theirs. The X server lets it go with the connection, however the program ends.
#pragma once

#include "x11_types.h"

#include <functional>
#include <memory>

namespace tevaro::platform::x11 {

class XConnection;

class InstanceSelection {
public:
    explicit InstanceSelection(std::shared_ptr<XConnection> connection);
    ~InstanceSelection(); // gives the selection up
    InstanceSelection(const InstanceSelection&) = delete;
    InstanceSelection& operator=(const InstanceSelection&) = delete;

    // Takes the selection when nobody holds it and returns true. When a program holds it
    // already, tells that one of this start and returns false.
    bool claim();

    // In the holder, on each later start that was turned away.
    std::function<void()> heard;

private:
    std::shared_ptr<XConnection> connection_;
    XId selection_ = 0; // the atom
    XId window_ = 0;    // its owner, while this program holds it
    int reader_ = -1;
};

} // namespace tevaro::platform::x11
