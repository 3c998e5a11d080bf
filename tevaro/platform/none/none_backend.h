// SPDX-License-Identifier: GPL-3.0-or-later
// The backend of a desktop the program knows nothing of: no display, an unknown platform,
// macOS. The window works as the toolkit makes it; Escape is not seen, so the session link
// offers its way out. A new desktop's backend starts as a copy of this one.
#pragma once

#include "../backend.h"

namespace tevaro::platform::none {

class NoneBackend : public DesktopBackend {
public:
    BackendKind kind() const override { return BackendKind::None; }
    // The toolkit may still pick its X11 platform on a Unix desktop of unknown kind.
    void before_application(const SessionFacts& facts) override {
        if (facts.os == Os::Unix)
            keep_toolkit_lean();
    }
};

} // namespace tevaro::platform::none
