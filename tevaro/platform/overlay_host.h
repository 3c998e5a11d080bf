// SPDX-License-Identifier: GPL-3.0-or-later
// What a desktop's backend sees of the overlay: its native windows, the picture they show and
// the hooks a backend sets, free of any widget.
#pragma once

#include "../companion/cursor_choice.h"
#include "../companion/frame_hook.h"
#include "../companion/own_surface.h"
#include "../companion/screens.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class QScreen;
class QWindow;

namespace tevaro {
struct Scene;
}

namespace tevaro::platform {

// One screen's overlay beside the overlay window: draws the part of the same picture that lies
// on its screen, with the overlay window's own flags and attributes. Made hidden.
class ScreenOverlay {
public:
    virtual ~ScreenOverlay() = default;

    virtual QScreen* screen_of() const = 0;
    // Where this screen lies in the picture's coordinates.
    virtual QPoint origin() const = 0;
    // The toolkit's window, its native one made on the first ask.
    virtual QWindow* native_window() = 0;
    // As OverlayHost::set_own_surface, for this overlay.
    virtual void set_own_surface(std::unique_ptr<OwnSurface> surface) = 0;
    // The desktop's native work on every frame, which goes before the window it works on.
    virtual void set_native(std::unique_ptr<FrameHook> native) = 0;
    // Covers `geometry` (global px), also when that takes the window to another screen.
    virtual void place(const QRect& geometry) = 0;
    // Shows and raises the overlay, or hides it.
    virtual void set_shown(bool shown) = 0;
    // Asks for a repaint of all of it.
    virtual void update_all() = 0;
    // Its native work and its part of the frame's repaint.
    virtual void frame(const Scene& next) = 0;
};

// The overlay window as its backend sets it up: the backend holds it from prepare_overlay to
// end() and sets its hooks back before it goes.
class OverlayHost {
public:
    virtual ~OverlayHost() = default;

    // The toolkit's window, its native one made on the first ask.
    virtual QWindow* native_window() = 0;
    // The window's size, px.
    virtual QSize window_size() const = 0;
    // Whether the window is shown.
    virtual bool shown() const = 0;
    // Paints what is due now, before returning.
    virtual void repaint_now() = 0;
    // Covers `geometry` (global px), also when that takes the window to another screen.
    virtual void place(const QRect& geometry) = 0;

    // The picture the window would show now.
    virtual Scene current_scene() = 0;
    // The whole picture's area in global px: every screen's bounding rectangle.
    virtual QRect picture_area() const = 0;
    // The screens the picture spans, the primary first.
    virtual const Screens& picture_screens() const = 0;
    // The part of the picture the window shows, in picture coordinates (its top left at
    // (0, 0)): empty while the window shows all of it.
    virtual void set_window_part(const QRect& part) = 0;
    virtual QRect window_part() const = 0;

    // Called on every frame, before the repaint request; not owned, null for none.
    virtual void set_frame_hook(FrameHook* hook) = 0;
    virtual FrameHook* frame_hook() const = 0;
    // The desktop's own reading of the cursor, in global px; null leaves it to the toolkit.
    virtual void set_cursor_source(std::shared_ptr<CursorSource> source) = 0;
    // Set before the window is first shown: from then on every paint goes to `surface` and the
    // toolkit keeps no picture of the window. Null paints through the toolkit.
    virtual void set_own_surface(std::unique_ptr<OwnSurface> surface) = 0;
    // Called after the screens changed and the window covers their new bounding rectangle;
    // null for none.
    virtual void set_screens_observer(std::function<void(const Screens&)> observer) = 0;
    // Called when the program shows (true) or hides (false) the window, not when the desktop
    // does; null for none.
    virtual void set_shown_observer(std::function<void(bool)> observer) = 0;

    // A hidden overlay for `screen`, of the same picture; it must go before the window.
    virtual std::unique_ptr<ScreenOverlay> make_screen_overlay(QScreen* screen) = 0;
};

} // namespace tevaro::platform
