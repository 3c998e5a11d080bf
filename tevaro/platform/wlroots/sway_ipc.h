// SPDX-License-Identifier: GPL-3.0-or-later
// sway's IPC (the i3 protocol) as far as full-screen work needs it: the messages' framing,
// which events can change the focused window's full-screen state, and that state read from
// the tree sway sends. Pure: no socket here (sway_full_screen.h has that).
#pragma once

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <optional>

namespace tevaro::platform::wlroots {

// The message types used, as the i3 protocol numbers them.
enum : std::uint32_t {
    SWAY_SUBSCRIBE = 2,
    SWAY_GET_TREE = 4,
    SWAY_EVENT_WORKSPACE = 0x80000000u,
    SWAY_EVENT_WINDOW = 0x80000003u,
};

struct SwayMessage {
    std::uint32_t type = 0;
    QByteArray payload;
};

// One message as sent: "i3-ipc", the payload's length and the type (both in the host's own
// byte order, as sway reads them), the payload.
QByteArray sway_message(std::uint32_t type, const QByteArray& payload = QByteArray());

enum class SwayTake { Message, Incomplete, Garbage };

// Takes the first whole message off the front of buffer into out. Incomplete leaves buffer
// alone; Garbage (no "i3-ipc" at the front) means the stream can no longer be read.
SwayTake take_sway_message(QByteArray& buffer, SwayMessage& out);

// Whether an event can change which window has the focus or whether it is in full screen:
// then the tree is asked again. A title or mark changing cannot.
bool sway_event_matters(const SwayMessage& event);

// The area the focused window covers while it is in full-screen mode (on its output or over
// every output), in sway's layout coordinates; an empty one while it is not, or where nothing
// has the focus. std::nullopt for a payload that is no tree.
std::optional<QRect> sway_focused_full_screen(const QByteArray& tree);

} // namespace tevaro::platform::wlroots
