// SPDX-License-Identifier: GPL-3.0-or-later
// Shared-memory buffers of the program's own on the toolkit's Wayland surface.
#include "shm_surface.h"

#include "../../companion/buffered_surface.h"

#include <QGuiApplication>
#include <QRectF>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace tevaro::platform::layer_shell {

namespace {

class ShmSurface : public BufferedSurface {
public:
    static std::unique_ptr<ShmSurface> make(std::function<QWindow*()> window);
    ~ShmSurface() override;

    // For the registry's listener.
    void global(wl_registry* registry, unsigned name, const char* interface, unsigned version);

protected:
    bool begin(const QSize& device, const QRegion& pixels) override;
    QImage new_buffer(const QSize& device, int index) override;
    void show(int index, const QRegion& pixels) override;
    void take_releases() override;
    bool wait_for_release() override;
    void drop_buffers() override;

private:
    ShmSurface(wl_display* display, std::function<QWindow*()> window);

    wl_display* display_;
    std::function<QWindow*()> window_;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_surface* surface_ = nullptr; // the toolkit's, as the last paint found it
    qreal ratio_ = 1.0;
    struct Slot;
    std::vector<std::unique_ptr<Slot>> slots_; // by the buffers' index
};

} // namespace

struct ShmSurface::Slot {
    ShmSurface* owner;
    int index;
    wl_buffer* buffer = nullptr;
};

namespace {

struct Mapping {
    void* data;
    std::size_t bytes;
};

void unmap(void* info) {
    auto* m = static_cast<Mapping*>(info);
    munmap(m->data, m->bytes);
    delete m;
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    static_cast<ShmSurface*>(data)->global(registry, name, interface, version);
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

wl_surface* native_surface(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!window || !native)
        return nullptr;
    return static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), window));
}

} // namespace

std::unique_ptr<OwnSurface> make_shm_surface(std::function<QWindow*()> window) {
    return ShmSurface::make(std::move(window));
}

std::unique_ptr<ShmSurface> ShmSurface::make(std::function<QWindow*()> window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (!display)
        return nullptr;
    std::unique_ptr<ShmSurface> surface(new ShmSurface(display, std::move(window)));
    if (!surface->shm_)
        return nullptr;
    return surface;
}

ShmSurface::ShmSurface(wl_display* display, std::function<QWindow*()> window)
    : display_(display), window_(std::move(window)) {
    queue_ = wl_display_create_queue(display_);
    // The registry made on the queue from the start: its first events must not reach the
    // toolkit's queue, whose dispatch knows nothing of this listener.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    registry_ = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry_, &registry_listener, this);
    wl_display_roundtrip_queue(display_, queue_);
}

ShmSurface::~ShmSurface() {
    forget();
    if (shm_)
        wl_shm_destroy(shm_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (queue_)
        wl_event_queue_destroy(queue_);
}

void ShmSurface::global(wl_registry* registry, unsigned name, const char* interface, unsigned) {
    if (!shm_ && std::strcmp(interface, wl_shm_interface.name) == 0)
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

bool ShmSurface::begin(const QSize& device, const QRegion& pixels) {
    QWindow* window = window_();
    wl_surface* surface = native_surface(window);
    // A surface made anew has shown none of the buffers, and may be gone with the old one.
    if (surface != surface_)
        forget();
    surface_ = surface;
    if (!surface_)
        return false;
    ratio_ = window->devicePixelRatio();
    return BufferedSurface::begin(device, pixels);
}

QImage ShmSurface::new_buffer(const QSize& device, int index) {
    const int stride = 4 * device.width();
    const std::size_t bytes = std::size_t(stride) * std::size_t(device.height());
    const int fd = memfd_create("tevaro-overlay", MFD_CLOEXEC);
    if (fd < 0)
        return QImage();
    void* data = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes)) == 0)
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return QImage();
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
    // Premultiplied, as the compositor reads it, and as QImage lays it out on this byte order.
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, device.width(), device.height(), stride,
                                                  WL_SHM_FORMAT_ARGB8888);
    // The compositor keeps the memory mapped for the buffer; pool and file may go.
    wl_shm_pool_destroy(pool);
    close(fd);

    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->index = index;
    slot->buffer = buffer;
    static const wl_buffer_listener listener = {[](void* data, wl_buffer*) {
        auto* s = static_cast<Slot*>(data);
        s->owner->released(s->index);
    }};
    wl_buffer_add_listener(buffer, &listener, slot.get());
    if (int(slots_.size()) <= index)
        slots_.resize(std::size_t(index) + 1);
    slots_[std::size_t(index)] = std::move(slot);
    return QImage(static_cast<uchar*>(data), device.width(), device.height(), stride,
                  QImage::Format_ARGB32_Premultiplied, unmap, new Mapping{data, bytes});
}

void ShmSurface::show(int index, const QRegion& pixels) {
    wl_surface_attach(surface_, slots_[std::size_t(index)]->buffer, 0, 0);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
        WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        for (const QRect& r : pixels)
            wl_surface_damage_buffer(surface_, r.x(), r.y(), r.width(), r.height());
    } else {
        // Older surfaces take damage in their own px: every one a device pixel reaches.
        for (const QRect& r : pixels) {
            const QRectF px(r.x() / ratio_, r.y() / ratio_, r.width() / ratio_,
                            r.height() / ratio_);
            const QRect out = px.toAlignedRect();
            wl_surface_damage(surface_, out.x(), out.y(), out.width(), out.height());
        }
    }
    wl_surface_commit(surface_);
    wl_display_flush(display_);
}

void ShmSurface::take_releases() {
    // What waits in the socket too, without blocking: the toolkit reads it only when its event
    // loop comes round, and a release still unread would cost a buffer of the output's size.
    while (wl_display_prepare_read_queue(display_, queue_) != 0)
        wl_display_dispatch_queue_pending(display_, queue_);
    pollfd socket = {wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    wl_display_dispatch_queue_pending(display_, queue_);
}

bool ShmSurface::wait_for_release() {
    // As the toolkit's backing store does when the compositor holds every buffer: wait.
    return wl_display_dispatch_queue(display_, queue_) >= 0;
}

void ShmSurface::drop_buffers() {
    for (const std::unique_ptr<Slot>& slot : slots_) {
        if (slot && slot->buffer)
            wl_buffer_destroy(slot->buffer);
    }
    slots_.clear();
}

} // namespace tevaro::platform::layer_shell
