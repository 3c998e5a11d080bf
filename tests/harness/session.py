# SPDX-License-Identifier: GPL-3.0-or-later
"""What every test bed shares, X display or Wayland desktop: its processes' logs, a pointer
held alive, the description a timed-out wait gives, and the sanitizers' reports."""

import os
import time

from .processes import artifacts_dir, read_text
from .waiting import log_tail, open_sessions

# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print on a fault.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "SUMMARY: UndefinedBehaviorSanitizer")


class Session:
    """What a test starts and must end: close() at the end of a with block; each process
    logs to a file of the artifacts folder named after the session's tag. A subclass gives
    move(x, y), which hold() steps the pointer with."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _log(self, name):
        return os.path.join(artifacts_dir(), "%s-%s.log" % (self.tag, name))

    def hold(self, x, y, seconds, every=0.4, step=1, away=0.05):
        """Keeps the pointer at (x, y) for about seconds while it still counts as moving: every
        `every` s it steps `step` px right (a program drawing at scale factor k needs k px to
        see one) and, `away` s later, back. Returns time.monotonic() of the last step back, so
        a caller can time how long the pointer has rested since."""
        self.move(x, y)
        last = time.monotonic()
        end = last + seconds
        while True:
            time.sleep(max(0.0, min(every, end - time.monotonic())))
            if time.monotonic() >= end:
                return last
            self.move(x + step, y)
            time.sleep(away)  # > one 16 ms cursor sample, so the step is seen
            self.move(x, y)
            last = time.monotonic()

    def _register(self):
        open_sessions.append(self)

    def _unregister(self):
        if self in open_sessions:
            open_sessions.remove(self)

    def describe(self):
        """The session's last picture (saved to the artifacts folder) and each of its
        processes: running or its exit status, its log and the log's last lines."""
        lines = ["-- %s" % self.tag]
        for what, picture in (("last picture", self.last_picture()),
                              ("screen now", self.screen_now())):
            if picture is None:
                continue
            path = os.path.join(artifacts_dir(), "%s-%s.png" % (self.tag, what.replace(" ", "-")))
            picture.save_png(path)
            lines.append("   %s (%d,%d %dx%d): %s" % (
                what, picture.x0, picture.y0, picture.width, picture.height, path))
        for proc in self.procs:
            status = proc.poll()
            state = "running" if status is None else "ended with status %d" % status
            name = os.path.basename(str(proc.args[0] if isinstance(proc.args, list)
                                        else proc.args))
            lines.append("   %s (pid %d): %s; log %s" % (name, proc.pid, state,
                                                         getattr(proc, "log_path", None)))
            lines += ["      | " + l for l in log_tail(getattr(proc, "log_path", None) or "")]
        return "\n".join(lines)

    def last_picture(self):
        """The last picture taken of this session's screen, or None."""
        return None

    def screen_now(self):
        """A picture of the whole screen as it is now, or None."""
        return None

    def sanitizer_reports(self):
        """Lines of sanitizer reports in the logs of the programs started here (program_logs;
        a sanitized build writes them to standard error)."""
        found = []
        for path in self.program_logs:
            found += ["%s: %s" % (os.path.basename(path), line)
                      for line in read_text(path).splitlines()
                      if any(m in line for m in SANITIZER_MARKERS)]
        return found


# The window managers a Display can start besides openbox: argv ({cfg} the configuration
# folder, XDG_CONFIG_HOME), configuration files under it (under the home folder for "~/"),
# extra environment, and whether it composites by itself. Each gets a home folder of its own.
