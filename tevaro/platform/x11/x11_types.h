// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib's display and event types by name alone, for headers: Xlib itself defines macros (Bool,
// None, Status) that break the toolkit's headers included after it.
#pragma once

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace tevaro::platform::x11 {
// An X resource id (window, atom, counter), as Xlib's XID.
using XId = unsigned long;
} // namespace tevaro::platform::x11
