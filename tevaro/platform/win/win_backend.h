// The Windows desktop: standard output and error go to the null device, Escape is read with
// user32's GetAsyncKeyState, and the window is marked so that the shell does not count it as a
// full-screen application. One companion runs per session, by a named mutex.
#pragma once

#include "../backend.h"

namespace tevaro::win {

class WinBackend : public platform::DesktopBackend {
public:
    platform::BackendKind kind() const override { return platform::BackendKind::Windows; }
    void before_application(const platform::SessionFacts& facts) override;
    // The session's named mutex.
    bool claim_single_instance() override;
    void prepare_overlay(ManualWatcher& window) override;
    std::unique_ptr<KeyStateSource> escape_source() override;
    bool sees_escape_everywhere() const override { return true; }
};

} // namespace tevaro::win
