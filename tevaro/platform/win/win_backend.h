// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows desktop: standard output and error go to the null device, Escape is read with
// user32's GetAsyncKeyState, and the window is marked so that the shell does not count it as a
// full-screen application. One companion runs per session, by a named mutex. It keeps out of
// the way of full-screen work, which the shell tells only when asked: asked once a second.
#pragma once

#include "../backend.h"

#include <memory>

class QTimer;

namespace tevaro::platform::win {

class WinBackend : public DesktopBackend {
public:
    WinBackend();
    ~WinBackend() override;

    BackendKind kind() const override { return BackendKind::Windows; }
    Capabilities capabilities() const override { return Capability::SeesEscapeEverywhere; }
    void before_application(const SessionFacts& facts) override;
    // The session's named mutex.
    bool claim_single_instance() override;
    void prepare_overlay(OverlayHost& window) override;
    std::unique_ptr<os::KeyStateSource> escape_source() override;
    void end() override;

private:
    // Asks the shell once and reports a change of the covered area.
    void look_at_full_screen();

    OverlayHost* window_ = nullptr;
    std::unique_ptr<QTimer> full_screen_timer_;
};

} // namespace tevaro::platform::win
