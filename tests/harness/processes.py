# SPDX-License-Identifier: GPL-3.0-or-later
"""Processes a test starts: each in a process group of its own that dies with the test, its
output in a log of the artifacts folder; the program and the probe window among them."""

import ctypes
import os
import signal
import subprocess
import tempfile
import threading

from .waiting import wait_until


def artifacts_dir():
    """Directory for screenshots and logs; created on first use."""
    # Not the working directory: tests run from the source tree.
    path = (os.environ.get("TEVARO_E2E_ARTIFACTS")
            or os.path.join(tempfile.gettempdir(), "tevaro-e2e-artifacts"))
    os.makedirs(path, exist_ok=True)
    return path


def program_path():
    """The program under test, from env TEVARO_BIN (set by CTest); a relative path (one
    given by hand) from the working folder, as processes start elsewhere."""
    path = os.environ.get("TEVARO_BIN")
    if not path:
        raise RuntimeError("TEVARO_BIN is not set: point it at the built tevaro binary")
    return os.path.abspath(path)


def probe_path():
    """The probe window program, from env PROBE_BIN (set by CTest), as program_path()."""
    path = os.environ.get("PROBE_BIN")
    if not path:
        raise RuntimeError("PROBE_BIN is not set: point it at the built probe_window binary")
    return os.path.abspath(path)


try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None
_SIGKILL = int(signal.SIGKILL)


def _die_with_parent():
    # A killed test (CTest's timeout) must not leave servers or programs behind. Runs in the
    # child between fork and exec: only the call looked up beforehand, nothing to import.
    if _prctl is not None:
        _prctl(1, _SIGKILL)  # PR_SET_PDEATHSIG


def read_text(path):
    """The text of the file at path (a log, a script), undecodable bytes replaced; empty when
    it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def spawn(argv, env, log_path=None, cwd=None, pipe_stdout=False, pass_fds=()):
    """Starts argv in a process group of its own, output to log_path; the Popen keeps its
    .log_path, for a failure's description."""
    if log_path:
        open(log_path, "wb").close()
    # Appending, so that lines others add to the log (a probe's stdout) are not overwritten.
    log = open(log_path, "ab") if log_path else subprocess.DEVNULL
    try:
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if pipe_stdout else log,
                                stderr=log if pipe_stdout else subprocess.STDOUT,
                                start_new_session=True, preexec_fn=_die_with_parent,
                                pass_fds=pass_fds)
    finally:
        if log_path:
            log.close()
    proc.log_path = log_path
    return proc


def kill_group(proc, grace=2.0):
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue




def start_session_bus(address_path, env, log_path, run=None):
    """A private D-Bus session bus (dbus-daemon) listening at the socket address_path, once
    it is there; its Popen, logging to log_path. run(argv, env, log_path) starts it where
    spawn alone would not do (as another user)."""
    proc = (run or spawn)(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--address=unix:path=" + address_path], env, log_path)

    def ready():
        if proc.poll() is not None:
            raise RuntimeError("dbus-daemon ended; see " + log_path)
        return os.path.exists(address_path)
    wait_until(ready, 10, 0.02, "the session bus at " + address_path)
    return proc


class Program:
    """A process started on a Display, in its own process group, output logged."""

    def __init__(self, display, proc, log_path):
        self.display = display
        self.proc = proc
        self.pid = proc.pid
        self.log_path = log_path

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=5.0):
        """Exit status once the process ended; raises subprocess.TimeoutExpired."""
        return self.proc.wait(timeout=timeout)

    def output(self):
        """Everything the process wrote so far to its log."""
        return read_text(self.log_path)

    def window(self, timeout=10.0):
        """The largest mapped top-level window of this process, once there is one."""
        def find():
            if not self.running():
                raise AssertionError("process %d ended with status %s:\n%s"
                                     % (self.pid, self.proc.returncode, self.output()))
            ws = self.display.windows_of(self.pid)
            return ws[0] if ws else None
        return wait_until(find, timeout, 0.05, "a mapped window of pid %d" % self.pid)

    def kill(self):
        kill_group(self.proc)


class Probe(Program):
    """The probe window; its stdout lines are collected as they come."""

    def __init__(self, display, proc, log_path):
        super().__init__(display, proc, log_path)
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        # Each line goes to the log too, beside the probe's stderr, so that a failure's
        # report (which shows the end of each log) shows what the probe saw last.
        log = open(self.log_path, "ab") if self.log_path else None
        try:
            with self.proc.stdout:
                for raw in self.proc.stdout:
                    line = raw.decode(errors="replace").rstrip("\n")
                    with self._lock:
                        self._lines.append(line)
                    if log:
                        log.write(raw if raw.endswith(b"\n") else raw + b"\n")
                        log.flush()
        finally:
            if log:
                log.close()

    def kill(self):
        super().kill()
        self._reader.join(timeout=5)

    def output(self):
        # The log holds the printed lines too (see _read).
        return super().output() if self.log_path else "\n".join(self.lines()) + "\n"

    def lines(self):
        """Every line printed so far."""
        with self._lock:
            return list(self._lines)

    def has_line(self, prefix):
        return any(line.startswith(prefix) for line in self.lines())

    def wait_line(self, prefix, timeout=5.0, after=0):
        """The first line starting with prefix among lines[after:], waiting for it."""
        def find():
            for line in self.lines()[after:]:
                if line.startswith(prefix):
                    return line
            return None
        return wait_until(find, timeout, 0.02, "probe line %r" % prefix)

    @property
    def geometry(self):
        """(x, y, w, h) of the probe's client area in root coordinates, as last printed."""
        line = [l for l in self.lines() if l.startswith("shown ")]
        if not line:
            line = [self.wait_line("shown ", 10.0)]
        return tuple(int(v) for v in line[-1].split()[1:5])


