// SPDX-License-Identifier: GPL-3.0-or-later
// What a desktop contributes to the program, and the one choice of it at start-up.
//
// Each desktop the program knows has one backend, in a folder of its own (x11/, xwayland/,
// kwin/, wlroots/, withheld/, win/, none/); choose_backend is the one list of which backend runs on which desktop.
// Start-up asks for the session's facts and chooses once, before the application object
// exists, and then asks the chosen backend, in this order: before_application, may_show,
// claim_single_instance (once the application object exists), prepare_overlay, escape_source,
// session_needs, frame on every frame, end.
#pragma once

#include "../companion/manual_watcher.h"
#include "os/key_state.h"
#include "session.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

namespace tevaro::platform {

enum class BackendKind {
    None,             // nothing of the desktop's own: no display, an unknown one, macOS
    X11,              // an X server with its own window manager
    XWayland,         // a Wayland compositor without the layer shell: GNOME's mutter
    KWinLayerSurface, // KWin on Wayland, the overlay a layer surface
    KWinXWayland,     // KWin on Wayland, the overlay on XWayland (no layer shell here)
    Wlroots,          // another compositor with the layer shell (sway, labwc, wayfire)
    Withheld,         // a compositor that would give the overlay every click: not shown
    Windows,
};

// The backend's name, as the chooser's table and the log of a test name it.
const char* backend_name(BackendKind kind);

// Which backend runs on the desktop of these facts: the one list. Pure.
BackendKind choose_backend(const SessionFacts& facts);

class DesktopBackend : public FrameHook {
public:
    ~DesktopBackend() override = default;

    virtual BackendKind kind() const = 0;

    // Before the application object exists: the display platform the toolkit is asked for
    // (left to the user when facts name one) and the toolkit settings the desktop needs.
    virtual void before_application(const SessionFacts& facts) { (void)facts; }

    // Whether the overlay may show at all: false where it would take the desktop's input, as
    // the backend said on stderr. Start-up then ends with status 1, drawing nothing. Asked
    // after before_application, and again after prepare_overlay (the toolkit may have fallen
    // back to another platform).
    virtual bool may_show() const { return true; }

    // Whether this is the one companion of the user's desktop session: false when another one
    // runs there already, which start-up then leaves alone and ends at once, before any window
    // exists. What it claims writes no file and goes with the process, also when the process is
    // killed, so a crashed companion never keeps the next from starting. True where the desktop
    // gives no way to tell. Once, after the application object exists.
    virtual bool claim_single_instance() { return true; }

    // Called on the GUI thread when a later start was turned away, where the backend hears of
    // it; empty for nothing.
    std::function<void()> second_start_heard;

    // Called on the GUI thread, where the backend can tell, when the focused window (never
    // the overlay) goes into full-screen mode, with the area it covers in global px, and
    // with an empty one when it leaves it or loses the focus. Set before prepare_overlay;
    // nothing is reported before the event loop runs.
    std::function<void(const QRect& covered)> full_screen_changed;

    // The same state as the compositor reports it (KWin's script, GNOME Shell's extension, by
    // way of the session link), which sees native Wayland windows too; std::nullopt once it no
    // longer reports (the compositor or its part went). While it reports, it stands in for the
    // backend's own watch, which on XWayland sees X11 windows alone.
    void compositor_full_screen(const std::optional<QRect>& covered) {
        compositor_covered_ = covered;
        tell_full_screen();
    }

    // Native window settings the toolkit does not cover, before the window is shown. The
    // window must outlive end(); the backend reads it through its scene only.
    virtual void prepare_overlay(ManualWatcher& window) { (void)window; }

    // The system-wide state of Escape, or null where none can be had (the watcher is inert).
    virtual std::unique_ptr<os::KeyStateSource> escape_source() { return nullptr; }

    // Whether escape_source sees Escape pressed in every application's window, not only in
    // windows of the program's own display connection.
    virtual bool sees_escape_everywhere() const { return false; }

    // Where the cursor comes from beyond the toolkit's position.
    virtual bool cursor_from_kwin() const { return false; }
    // Whether a GNOME Shell on the bus may report the cursor through the companion's
    // extension (asked at start, since the shell is known only on the bus).
    virtual bool cursor_from_shell() const { return false; }

    // The session link's part, given whether the Escape watcher got a key source.
    SessionNeeds session_needs(bool key_source_present) const {
        return {!(sees_escape_everywhere() && key_source_present), cursor_from_kwin(),
                cursor_from_shell()};
    }

    // Per frame, with the picture the frame asks for: shaping the window, pacing its commits.
    void frame(const Scene& next) override { (void)next; }

    // At the end, before the window and the application go: what prepare_overlay set up.
    virtual void end() {}

protected:
    // The backend's own watch of the focused window reports here.
    void own_full_screen(const QRect& covered) {
        own_covered_ = covered;
        tell_full_screen();
    }

private:
    // Passes on what now counts, when it changed.
    void tell_full_screen() {
        const QRect now = compositor_covered_ ? *compositor_covered_ : own_covered_;
        if (now == told_covered_)
            return;
        told_covered_ = now;
        if (full_screen_changed)
            full_screen_changed(now);
    }

    std::optional<QRect> compositor_covered_;
    QRect own_covered_;
    QRect told_covered_;
};

// The backend of that kind as this build has it: None for a kind it was built without.
std::unique_ptr<DesktopBackend> make_backend(BackendKind kind);

// Keeps the toolkit from loading a GL stack, which the overlay never uses (it paints with the
// raster engine alone), unless the user set QT_XCB_GL_INTEGRATION. For every Unix backend.
void keep_toolkit_off_gl();

// Whether this build and the installed toolkit plugins can make the overlay a layer surface.
// Before the application object exists.
bool layer_shell_available();

// Whether the Wayland compositor offers the layer shell, asked over a connection of its own;
// false where this build cannot ask. Before the application object exists.
bool compositor_offers_layer_shell();

} // namespace tevaro::platform
