// SPDX-License-Identifier: GPL-3.0-or-later
// The backend of a compositor that would give the overlay every click: one with the layer
// shell (sway and the other wlroots compositors) where this build or the toolkit's plugins
// cannot make layer surfaces, or where the X11 platform was picked. An XWayland window over
// the whole output takes the desktop's input there, whatever its X11 input shape says, so
// the overlay is not shown: start-up says why on stderr and ends.
#pragma once

#include "../backend.h"

namespace tevaro::platform::withheld {

class WithheldBackend : public DesktopBackend {
public:
    BackendKind kind() const override { return BackendKind::Withheld; }
    // Says on stderr why nothing shows and what would let it.
    void before_application(const SessionFacts& facts) override;
    bool may_show() const override { return false; }
};

} // namespace tevaro::platform::withheld
