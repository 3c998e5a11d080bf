// SPDX-License-Identifier: GPL-3.0-or-later
/* X traffic of the companion for the repaint benchmark: a preloaded library that counts every
 * request the program sends (toolkit and Xlib connections alike), by extension and opcode, the
 * replies it waits for, and the writes to the X socket. SIGUSR2 appends the counts so far to
 * the file named by XCOUNT_OUT, one "name count" line each after a "mark SECONDS" line; the
 * benchmark takes the difference of two marks.
 *
 * Build: cc -O2 -shared -fPIC -o xcount.so xcount.c -ldl
 * Use:   LD_PRELOAD=./xcount.so XCOUNT_OUT=/tmp/counts tevaro */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* The parts of xcbext.h that are read here, so that no development headers are needed. */
typedef struct xcb_connection_t xcb_connection_t;
typedef struct {
    const char* name;
    int global_id;
} xcb_extension_t;
typedef struct {
    size_t count;
    xcb_extension_t* ext;
    uint8_t opcode;
    uint8_t isvoid;
} xcb_protocol_request_t;

#define SLOTS 512
static struct {
    const char* ext; /* NULL for the core protocol */
    unsigned opcode;
    unsigned long count;
} requests[SLOTS];
static unsigned long replies_waited, socket_writes, socket_bytes;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* libxcb's entry points call one another: a request counts once, at the outermost. */
static __thread int depth;

static void count_request(const xcb_protocol_request_t* req) {
    if (depth > 1)
        return;
    const char* ext = req->ext ? req->ext->name : NULL;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < SLOTS; ++i) {
        if (requests[i].count == 0) {
            requests[i].ext = ext;
            requests[i].opcode = req->opcode;
        }
        if (requests[i].ext == ext && requests[i].opcode == req->opcode) {
            ++requests[i].count;
            break;
        }
    }
    pthread_mutex_unlock(&lock);
}

/* Core opcodes worth naming in the report; the rest show by number. */
static const char* core_name(unsigned op) {
    switch (op) {
    case 18:
        return "ChangeProperty";
    case 20:
        return "GetProperty";
    case 38:
        return "QueryPointer";
    case 43:
        return "GetInputFocus";
    case 44:
        return "QueryKeymap";
    case 55:
        return "CreateGC";
    case 62:
        return "CopyArea";
    case 72:
        return "PutImage";
    default:
        return NULL;
    }
}

static void dump(int sig) {
    (void)sig;
    const char* path = getenv("XCOUNT_OUT");
    if (!path)
        return;
    FILE* f = fopen(path, "a");
    if (!f)
        return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    fprintf(f, "mark %.6f\n", ts.tv_sec + ts.tv_nsec / 1e9);
    pthread_mutex_lock(&lock);
    for (int i = 0; i < SLOTS && requests[i].count; ++i) {
        const char* name = requests[i].ext ? NULL : core_name(requests[i].opcode);
        if (name)
            fprintf(f, "core:%s %lu\n", name, requests[i].count);
        else
            fprintf(f, "%s:%u %lu\n", requests[i].ext ? requests[i].ext : "core",
                    requests[i].opcode, requests[i].count);
    }
    fprintf(f, "replies-waited %lu\nsocket-writes %lu\nsocket-bytes %lu\n", replies_waited,
            socket_writes, socket_bytes);
    pthread_mutex_unlock(&lock);
    fclose(f);
}

__attribute__((constructor)) static void start(void) {
    signal(SIGUSR2, dump);
}

/* The library's own function of that name. */
#define NEXT(name)                                                                                 \
    static __typeof__(&name) next_##name;                                                          \
    if (!next_##name)                                                                              \
        next_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name);

unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                              const xcb_protocol_request_t* req) {
    NEXT(xcb_send_request);
    ++depth;
    count_request(req);
    const unsigned int r = next_xcb_send_request(c, flags, vector, req);
    --depth;
    return r;
}

uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                            const xcb_protocol_request_t* req) {
    NEXT(xcb_send_request64);
    ++depth;
    count_request(req);
    const uint64_t r = next_xcb_send_request64(c, flags, vector, req);
    --depth;
    return r;
}

unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, struct iovec* vector,
                                       const xcb_protocol_request_t* req, unsigned int num_fds,
                                       int* fds) {
    NEXT(xcb_send_request_with_fds);
    ++depth;
    count_request(req);
    const unsigned int r = next_xcb_send_request_with_fds(c, flags, vector, req, num_fds, fds);
    --depth;
    return r;
}

uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, struct iovec* vector,
                                     const xcb_protocol_request_t* req, unsigned int num_fds,
                                     int* fds) {
    NEXT(xcb_send_request_with_fds64);
    ++depth;
    count_request(req);
    const uint64_t r = next_xcb_send_request_with_fds64(c, flags, vector, req, num_fds, fds);
    --depth;
    return r;
}

/* Xlib hands its own requests to the socket in raw batches: counted as writes and bytes. */
int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count, uint64_t requests_n) {
    NEXT(xcb_writev);
    size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += vector[i].iov_len;
    pthread_mutex_lock(&lock);
    ++socket_writes;
    socket_bytes += bytes;
    pthread_mutex_unlock(&lock);
    return next_xcb_writev(c, vector, count, requests_n);
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, void** e) {
    NEXT(xcb_wait_for_reply);
    if (depth++ == 0)
        __atomic_add_fetch(&replies_waited, 1, __ATOMIC_RELAXED);
    void* r = next_xcb_wait_for_reply(c, request, e);
    --depth;
    return r;
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, void** e) {
    NEXT(xcb_wait_for_reply64);
    if (depth++ == 0)
        __atomic_add_fetch(&replies_waited, 1, __ATOMIC_RELAXED);
    void* r = next_xcb_wait_for_reply64(c, request, e);
    --depth;
    return r;
}

/* Xlib's requests that the companion's own connections send each frame. */
typedef struct _XDisplay Display;
int XChangeProperty(Display* d, unsigned long w, unsigned long property, unsigned long type,
                    int format, int mode, const unsigned char* data, int n) {
    NEXT(XChangeProperty);
    static xcb_extension_t xlib = {"Xlib", 0};
    const xcb_protocol_request_t req = {0, &xlib, 18, 1};
    count_request(&req);
    return next_XChangeProperty(d, w, property, type, format, mode, data, n);
}

typedef struct {
    int hi;
    unsigned int lo;
} XSyncValue;
int XSyncSetCounter(Display* d, unsigned long counter, XSyncValue value) {
    NEXT(XSyncSetCounter);
    static xcb_extension_t xlib = {"Xlib-SYNC", 0};
    const xcb_protocol_request_t req = {0, &xlib, 3, 1};
    count_request(&req);
    return next_XSyncSetCounter(d, counter, value);
}
