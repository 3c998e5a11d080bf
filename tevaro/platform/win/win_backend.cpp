// The Windows backend, over the Qt-free layer of win_layer.
#include "win_backend.h"

#include "win_layer.h"

namespace tevaro::win {

namespace {

class User32KeySource : public KeyStateSource {
public:
    explicit User32KeySource(AsyncKeyStateFn fn) : fn_(fn) {}
    std::uint16_t async_key_state(int virtual_key) override {
        return static_cast<std::uint16_t>(fn_(virtual_key));
    }

private:
    AsyncKeyStateFn fn_;
};

} // namespace

void WinBackend::before_application(const platform::SessionFacts&) {
    silence_standard_output();
}

bool WinBackend::claim_single_instance() {
    return win::claim_single_instance(INSTANCE_MUTEX_NAME);
}

void WinBackend::prepare_overlay(ManualWatcher& window) {
    // A window covering a whole screen otherwise counts as a full-screen application.
    mark_not_fullscreen(reinterpret_cast<void*>(window.winId()));
}

std::unique_ptr<KeyStateSource> WinBackend::escape_source() {
    void* user32 = load_user32();
    if (user32 == nullptr)
        return nullptr;
    AsyncKeyStateFn fn = resolve_async_key_state(user32);
    if (fn == nullptr)
        return nullptr;
    return std::make_unique<User32KeySource>(fn);
}

} // namespace tevaro::win
