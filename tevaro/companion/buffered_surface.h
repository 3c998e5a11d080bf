// SPDX-License-Identifier: GPL-3.0-or-later
// A window's paints put into whole-window buffers that the desktop holds while it shows them.
//
// A Wayland compositor reads a window's picture from a buffer of the client's, whole, and
// hands it back only once a newer one has replaced it. The toolkit's shared-memory backing
// store copies the last buffer's every pixel into the next before each paint: 8.3 MB a frame
// at 1920x1080, where a frame of the orb and its bubble changes about 150 kB. Here each buffer
// remembers what the frames shown since it was last shown changed, and takes only those
// pixels from the newest buffer before the paint draws its own into it.
#pragma once

#include "own_surface.h"

#include <QImage>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <vector>

namespace tevaro {

class BufferedSurface : public OwnSurface {
public:
    // At most this many buffers, should the desktop hold them all (it holds one or two).
    static constexpr int MOST_BUFFERS = 4;

    // The buffer the last paint showed, or null before the first.
    const QImage* shown() const;
    int buffer_count() const { return int(buffers_.size()); }

    // Drops every buffer: the toolkit makes the window a new native surface when it shows it
    // again, which has shown none of them, and the old one may never give its buffers back.
    void hidden() override { forget(); }

protected:
    // A new buffer of `device` px, premultiplied ARGB32, in memory the desktop can read, its
    // pixels whatever they are; its place among the buffers is `index`. Null: none can be had.
    virtual QImage new_buffer(const QSize& device, int index) = 0;
    // Shows buffer `index`, in which `pixels` (device px) changed since the last one shown.
    virtual void show(int index, const QRegion& pixels) = 0;
    // Takes the desktop's news of buffers it gave back, each through released().
    virtual void take_releases() {}
    // Waits for the desktop to give back at least one buffer. False: it never will.
    virtual bool wait_for_release() { return false; }
    // Before every buffer is dropped: the desktop's side lets go of its own.
    virtual void drop_buffers() {}

    // The desktop gave buffer `index` back.
    void released(int index);
    // Drops every buffer, for a window that lost what it showed (a new native surface).
    void forget();

    bool begin(const QSize& device, const QRegion& pixels) override;
    QImage* whole_window() override;
    // Never called: every paint draws into its buffer itself.
    void put(const QImage&, const QRegion&, const QPoint&) override {}
    void end(const QRegion& pixels) override;

private:
    struct Buffer {
        QImage image;
        bool held = false;       // the desktop has it
        QRegion missing;         // device px changed by frames shown since it was
        std::uint64_t shown = 0; // frame number it was last shown in; 0: never
    };
    int pick_free() const;

    std::vector<Buffer> buffers_;
    QSize device_;
    int front_ = -1;   // the buffer shown last
    int current_ = -1; // the one this paint draws into; -1 outside a paint or when none
    std::uint64_t frames_ = 0;
};

} // namespace tevaro
