// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay's paints put straight into its X window from the program's own image.
//
// The pixels go over a connection of their own, in shared memory where the server offers it.
// The toolkit's backing store asks the server, before every paint, whether it has read the last
// one, and sleeps until the answer comes. Here each put asks for a completion event instead,
// which waits in that connection's socket, waking nobody, until the next paint takes it: by
// then, 16 ms later, it is there. Without shared memory the requests carry the pixels, and the
// image is free again at once.
#pragma once

#include "../../companion/own_surface.h"
#include "x11_types.h"

#include <functional>
#include <memory>

struct _XGC;

namespace tevaro::platform::x11 {

class XPutSurface : public OwnSurface {
public:
    // Null where the window's pixels are not 32-bit words of the image's own layout (another
    // depth than 24 or 32, another pixel size, other colour masks) or no second connection
    // opens: the toolkit paints there. `window` names the native window at each put, so that
    // one the toolkit made anew is followed. One round trip, for the window's depth and visual.
    static std::unique_ptr<XPutSurface> make(Display* toolkit, std::function<XId()> window);
    ~XPutSurface() override;

protected:
    QImage make_image(const QSize& band) override;
    void before_paint() override;
    void put(const QImage& image, const QRegion& rects, const QPoint& origin) override;

private:
    XPutSurface(Display* display, std::function<XId()> window, int depth, bool shm);
    void release_segment();

    Display* display_; // the pixels' own connection
    std::function<XId()> window_;
    int depth_;
    _XGC* gc_ = nullptr;
    bool shm_;
    int completion_ = 0; // the server's event type for a finished shared-memory put
    bool pending_ = false;
    struct Segment;
    std::unique_ptr<Segment> segment_;
};

} // namespace tevaro::platform::x11
