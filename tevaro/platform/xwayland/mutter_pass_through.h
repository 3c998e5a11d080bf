// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks through the overlay under mutter on Wayland, where the program is an XWayland client.
#pragma once

#include "../../companion/companion.h"

#include "../mutter_pacing.h"
#include "../x11/x11_types.h"

#include <QObject>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

namespace tevaro::platform::x11 {
class XConnection;
}

namespace tevaro::platform::xwayland {

class FrameReportFilter;

// Under mutter on Wayland (mutter 43 at least), every frame the XWayland overlay commits
// resets its input region to the whole window until mutter next reads the X11 input shape,
// and a pointer that meets it then stays with it. This paces the overlay's commits so that
// mutter re-reads the shape before each one, and puts a transparent desktop window below every
// window so that the orb still follows the pointer over the empty desktop.
class MutterPassThrough : public MutterPacing {
public:
    // Whether mutter is the X window manager, with the frame counters it honours.
    static bool wanted(Display* display);

    // repaint paints the whole overlay at once.
    MutterPassThrough(unsigned long native, std::shared_ptr<x11::XConnection> connection,
                      int window_width, std::function<void()> repaint);
    ~MutterPassThrough() override;
    MutterPassThrough(const MutterPassThrough&) = delete;
    MutterPassThrough& operator=(const MutterPassThrough&) = delete;

    void frame(const Scene& next);

    // Off: the commits flow freely (thawed, and no more pulses). On: frozen again at once, and
    // paced from the next frame, the whole overlay painted for it; paced runs once mutter has
    // let that frame through.
    void set_pacing(bool on, std::function<void()> paced) override;

private:
    void start_counter();
    void set_counter();
    void mark_shape_changed();
    void freeze();
    void pulse();
    void read_event(const XEvent& event);
    void settle();
    bool commits_allowed();
    void make_desktop_window();
    void fit_desktop_window();

    std::shared_ptr<x11::XConnection> connection_;
    Display* display_;
    x11::XId native_;      // the overlay's window
    x11::XId desktop_ = 0; // the transparent one beneath every window; 0 without a 32-bit visual
    int width_;            // px, the overlay's
    QSize fitted_;         // px, the overlay's size when the desktop window was last fitted
    std::function<void()> repaint_;
    QObject context_; // of the pulse after each frame
    int reader_ = -1;
    x11::XId opaque_ = 0; // atoms
    x11::XId allow_commits_ = 0;
    x11::XId basic_ = 0; // sync counters
    x11::XId frames_ = 0;
    long long count_ = 0;
    long bump_ = 0;
    bool thawing_ = false;
    bool allowed_ = false; // mutter let commits through, seen among the events being read
    bool pacing_ = true;
    std::vector<std::function<void()>> paced_; // waiting for the first paced frame
    std::unique_ptr<FrameReportFilter> filter_;
};

} // namespace tevaro::platform::xwayland
