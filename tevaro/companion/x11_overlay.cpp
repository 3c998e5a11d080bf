// Placeholder until the X11 layer lands.
#include "x11_overlay.h"

namespace tevaro::x11 {
void prepare_overlay(ManualWatcher&) {}
std::unique_ptr<KeyStateSource> escape_key_source() { return nullptr; }
} // namespace tevaro::x11
