// SPDX-License-Identifier: GPL-3.0-or-later
/* Outside view of the companion for the repaint benchmark: its window, and what reaches it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

// Answers one question about the X server per run, chosen by the first argument: two modes print a
// single window number and exit, the third streams damage rectangles. The streaming loop ends on a
// signal, on the window's destruction or on a failed wait. The signal handler does no more than
// set this flag, which the loop tests between events, so the remaining output is still flushed and
// the display closed in the ordinary way.
static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// failed call report failure to its caller instead.
static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0; /* windows may go away while they are looked at */
}

static void usage(void) {
    fprintf(stderr,
            "usage: xwatch owner SELECTION     window owning SELECTION, 0 for none\n"
            "       xwatch window PID          largest mapped top level of PID, 0 for none\n"
            "       xwatch damage WIN [root]   one line per damage rectangle until SIGTERM:\n"
            "                                  <w|r> <monotonic us> <server ms> x y w h\n");
    exit(2);
}

// Returns -1 unless the property holds exactly one 32-bit cardinal, so a window without a process
// id does not match a real one.
static long window_pid(Display* d, Window w, Atom pid_atom) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    long pid = -1;
    // Xlib hands back format 32 data as an array of longs, even where a long has 64 bits, hence
    // the cast to unsigned long.
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32 && n == 1)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

static int find_window(Display* d, long pid) {
    // With True the atom is looked up but not created: if it does not exist, no window can carry
    // the property and the answer is 0.
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom == None) {
        printf("0\n");
        return 0;
    }
    Window root_ret, parent, *kids = NULL;
    unsigned int n = 0;
    Window best = 0;
    unsigned long best_area = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable)
                continue;
            if (window_pid(d, kids[i], pid_atom) != pid)
                continue;
            unsigned long area = (unsigned long)a.width * (unsigned long)a.height;
            // The comparison is strict, so of two windows with equal area the one listed first
            // stays.
            if (area > best_area) {
                best = kids[i];
                best_area = area;
            }
        }
        if (kids)
            XFree(kids);
    }
    printf("%lu\n", (unsigned long)best);
    return 0;
}

static double monotonic_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds both become microseconds: 12 s and 345678000 ns give 12000000 +
    // 345678 = 12345678.
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static int watch_damage(Display* d, Window w, int with_root) {
    int ev_base, err_base;
    if (!XDamageQueryExtension(d, &ev_base, &err_base)) {
        fprintf(stderr, "xwatch: no DAMAGE extension\n");
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    /* Raw rectangles: every drawing request reports at once, with nothing to subtract. */
    XSelectInput(d, w, StructureNotifyMask);
    XDamageCreate(d, w, XDamageReportRawRectangles);
    Window root = DefaultRootWindow(d);
    if (with_root)
        XDamageCreate(d, root, XDamageReportRawRectangles);
    // Waits until the server has handled the requests above, so drawing done after "ready" is
    // printed is already being reported.
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);

    const int fd = ConnectionNumber(d);
    while (!stop_requested) {
        // Events may already sit in Xlib's own queue, where select cannot see them, so the queue
        // is checked before waiting on the socket.
        if (!XPending(d)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            // A signal that lands between the loop test and select would not interrupt the wait;
            // the 0.2 s limit bounds how long it goes unnoticed. The value is set anew each round
            // because select may change it.
            struct timeval tv = {0, 200000};
            if (select(fd + 1, &fds, NULL, NULL, &tv) < 0 && errno != EINTR)
                break;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        const double t = monotonic_us();
        if (e.type == ev_base + XDamageNotify) {
            const XDamageNotifyEvent* de = (const XDamageNotifyEvent*)&e;
            printf("%c %.0f %lu %d %d %d %d\n", de->drawable == w ? 'w' : 'r', t,
                   (unsigned long)de->timestamp, de->area.x, de->area.y, de->area.width,
                   de->area.height);
        } else if (e.type == DestroyNotify && e.xdestroywindow.window == w) {
            break;
        }
        if (!XPending(d))
            fflush(stdout); /* once per burst, so the tool costs little itself */
    }
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3)
        usage();
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xwatch: cannot open display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    int rc;
    if (strcmp(argv[1], "owner") == 0) {
        // False creates a missing atom, which then has no owner, so the answer is 0.
        Atom a = XInternAtom(d, argv[2], False);
        printf("%lu\n", (unsigned long)XGetSelectionOwner(d, a));
        rc = 0;
    } else if (strcmp(argv[1], "window") == 0) {
        rc = find_window(d, strtol(argv[2], NULL, 10));
    } else if (strcmp(argv[1], "damage") == 0) {
        // Base 0 accepts decimal as well as hexadecimal window numbers: 0x1a and 26 name the same
        // window.
        rc = watch_damage(d, (Window)strtoul(argv[2], NULL, 0),
                          argc > 3 && strcmp(argv[3], "root") == 0);
    } else {
        usage();
        rc = 2;
    }
    XCloseDisplay(d);
    return rc;
}
