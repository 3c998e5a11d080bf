// SPDX-License-Identifier: GPL-3.0-or-later
// What a desktop contributes to the program, and the one choice of it at start-up.
//
// Each desktop the program knows has one backend, in a folder of its own (x11/, xwayland/,
// kwin/, wlroots/, withheld/, win/, none/). The backends are siblings behind this interface:
// none derives from another; the parts two of them use (x11/x11_overlay_parts.h,
// layer_shell/layer_overlays.h) each owns for itself. choose_backend is the one list of which
// backend runs on which desktop.
// Start-up asks for the session's facts and chooses once, before the application object
// exists, and then asks the chosen backend, in this order: before_application, may_show,
// claim_single_instance (once the application object exists), prepare_overlay, escape_source,
// session_needs, mutter_pacing, frame on every frame, end.
#pragma once

#include "../companion/frame_hook.h"
#include "full_screen_arbiter.h"
#include "os/key_state.h"
#include "overlay_host.h"
#include "session.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QRect>
#include <QStringList>

#include <memory>
#include <optional>

namespace tevaro::platform {

class MutterPacing;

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

// The backend's name, as the chooser's table, the log and TEVARO_BACKEND name it.
const char* backend_name(BackendKind kind);
// The kind of that name; std::nullopt for a name no backend has.
std::optional<BackendKind> backend_named(const QByteArray& name);
// Every backend's name, in the order of BackendKind.
QStringList backend_names();

// Which backend runs on the desktop of these facts: the one list. A forced backend
// (TEVARO_BACKEND) stands; an unknown one is warned of and the list chooses. Logs what it
// chose and why.
BackendKind choose_backend(const SessionFacts& facts);

// What a backend serves beyond the toolkit's window.
enum class Capability {
    // escape_source sees Escape pressed in every application's window, not only in windows
    // of the program's own display connection.
    SeesEscapeEverywhere = 0x1,
    // KWin's script may report the cursor.
    CursorFromKWin = 0x2,
    // A GNOME Shell on the bus may report the cursor through the companion's extension (asked
    // at start, since the shell is known only on the bus).
    CursorFromShell = 0x4,
};
Q_DECLARE_FLAGS(Capabilities, Capability)
Q_DECLARE_OPERATORS_FOR_FLAGS(Capabilities)

// The session link's part, for a backend of these capabilities, given whether the Escape
// watcher got a key source.
SessionNeeds session_needs(Capabilities capabilities, bool key_source_present);

class DesktopBackend : public QObject, public FrameHook {
    Q_OBJECT
public:
    ~DesktopBackend() override = default;

    virtual BackendKind kind() const = 0;
    virtual Capabilities capabilities() const { return {}; }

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
    // gives no way to tell. Once, after the application object exists. Where the backend
    // hears of a later start turned away, it emits second_start_heard.
    virtual bool claim_single_instance() { return true; }

    // The same state as the compositor reports it (KWin's script, GNOME Shell's extension, by
    // way of the session link); std::nullopt once it no longer reports. While it reports, it
    // stands in for the backend's own watch.
    void compositor_full_screen(const std::optional<QRect>& covered);

    // Native window settings the toolkit does not cover, before the window is shown. The
    // window must outlive end(), before which the backend sets back the hooks it set.
    virtual void prepare_overlay(OverlayHost& window) { (void)window; }

    // The system-wide state of Escape, or null where none can be had (the watcher is inert).
    virtual std::unique_ptr<os::KeyStateSource> escape_source() { return nullptr; }

    SessionNeeds session_needs(bool key_source_present) const {
        return platform::session_needs(capabilities(), key_source_present);
    }

    // The overlay's commit pacing for mutter, once prepare_overlay set it up; null where
    // nothing is paced. The backend keeps it until end().
    virtual MutterPacing* mutter_pacing() { return nullptr; }

    // Per frame, with the picture the frame asks for: shaping the window, pacing its commits.
    void frame(const Scene& next) override { (void)next; }

    // At the end, before the window and the application go: what prepare_overlay set up.
    virtual void end() {}

signals:
    // On the GUI thread, when a later start was turned away.
    void second_start_heard();
    // On the GUI thread, where the backend can tell, when the focused window (never the
    // overlay) goes into full-screen mode, with the area it covers in global px, and with an
    // empty one when it leaves it or loses the focus; the compositor's report counts over the
    // backend's own watch. Nothing is emitted before the event loop runs.
    void full_screen_changed(const QRect& covered);

protected:
    // The backend's own watch of the focused window reports here.
    void own_full_screen(const QRect& covered);

private:
    FullScreenArbiter full_screen_;
};

// The backend of that kind as this build has it: None for a kind it was built without.
std::unique_ptr<DesktopBackend> make_backend(BackendKind kind);

// Keeps the toolkit from loading what the overlay never uses: a GL stack (it paints with the
// raster engine alone) and an input method (it takes no text), each unless the user chose one
// (QT_XCB_GL_INTEGRATION, QT_IM_MODULE). For every Unix backend.
void keep_toolkit_lean();

// The companion's name on the session bus, which the program holds anyway for its way out:
// true when this process took it, false when another companion holds it, std::nullopt without
// a session bus (or a build without D-Bus).
std::optional<bool> claim_companion_on_bus();

// Whether this build and the installed toolkit plugins can make the overlay a layer surface.
// Before the application object exists.
bool layer_shell_available();

// Whether the Wayland compositor offers the layer shell, asked over a connection of its own;
// false where this build cannot ask. Before the application object exists.
bool compositor_offers_layer_shell();

} // namespace tevaro::platform
