# SPDX-License-Identifier: GPL-3.0-or-later
"""The end-to-end test harness: the real program on private X displays and nested Wayland
desktops, driven and looked at. Python 3 standard library only.

CTest puts tests/ on PYTHONPATH; by hand, `PYTHONPATH=tests` does the same. A test imports
what it uses from the module of its subject:

    from harness.cases import E2ETestCase
    from harness.images import find_dots
    from harness.constants import OFFSET
    from harness.waiting import wait_until

    class MyTest(E2ETestCase):
        def test_something(self):
            d = self.display(size=(1920, 1080), wm=True, compositor=True)
            probe = d.start_probe((200, 150, 600, 400), "#20a040")
            app = d.start_program(["--some-arg"])
            d.move(500, 400)
            img = self.shot(d, "moment")       # <Class.test>.moment.png in the artifacts
            r, g, b = img.pixel(500 + OFFSET[0], 400 + OFFSET[1])
            wait_until(lambda: probe.has_line("click"), timeout=3, message="no click")

The modules:

    waiting      wait_until(fn, timeout, interval, message): polls fn until truthy; returns
                 its value or raises WaitTimeout (an AssertionError) naming the last value
                 and, for every open session, its pictures, processes and logs
    processes    spawn(argv, env, log_path, ...) a process in its own group, killed with this
                 one; kill_group(proc); start_session_bus(); artifacts_dir() (env
                 TEVARO_E2E_ARTIFACTS, set by CTest); program_path(), probe_path() (env
                 TEVARO_BIN and PROBE_BIN); Program (.pid, .output(), .wait(timeout),
                 .running(), .window()) and Probe (.lines(), .has_line(prefix),
                 .wait_line(prefix, timeout), .geometry)
    xproto       XConnection: our own X client (pictures, windows, properties, XTEST keys)
    xserver      start_xvfb, start_xorg (the dummy video driver), parse_monitor("WxH+X+Y"),
                 client_env(display, runtime_dir)
    images       Image (.pixel, .where, .crop, .save_png), find_dots (the orb's centre dots,
                 their ring checked), bubble_box, foreign_pixels, blobs, same_size
    constants    the program's numbers read from its source: OFFSET, PATROL_IDLE_S, ...
    session      what every bed shares: hold(), describe(), sanitizer_reports()
    display      Display: a private Xvfb (or Xorg with monitors=[...]) with openbox,
                 another window manager and a compositing manager on request; start_program,
                 start_probe, move, hold, click, key, rest_orb, screenshot, windows_of,
                 geometries_of, set_monitors
    monitors     DummyMonitors: the dummy driver's outputs placed with xrandr
    window_managers  the window managers and compositing managers a Display starts
    cases        E2ETestCase: self.display(...) closed after the test, screens of a failed
                 test saved, a sanitizer's report a failure
    screens      a desktop of several monitors: where the orb and its bubble belong, the
                 patrol's tour checked picture by picture (ScreensCase)
    wayland      NestedSession: a compositor nested in an Xvfb, with its bus and XWayland
    kwin, gnome, sway   the beds: KWinSession, MutterSession, GnomeShellSession, SwaySession
    beds         BEDS by name, open_session(kind), WaylandTestCase
    wine         the Windows program under wine: prefixes, the wine server, the session
"""
