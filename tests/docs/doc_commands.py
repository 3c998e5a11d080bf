# SPDX-License-Identifier: GPL-3.0-or-later
"""The commands the README and docs/ give, read from the documents themselves.

A command is a line of a fenced block whose info string names a shell (`sh`, or `bat` for the
Windows prompt); a line ending in a backslash goes on on the next. What follows ` # ` is a
comment. An HTML comment on the line right above the block's fence says who runs the block's
commands when the tests of this folder do not:

    <!-- run by: .ci/run -->                  that file runs them (it must name each one)
    <!-- not run by the tests: REASON -->     said so, with the reason, for the reader
"""

import collections
import glob
import os
import re
import shutil
import subprocess
import tempfile

from harness.processes import read_text as read  # noqa: F401  (for the tests here)
from harness.waiting import wait_until

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHELLS = ("sh", "bat")

Command = collections.namedtuple("Command", "doc line text block marker shell")


def documents():
    """README.md and every Markdown file of docs/, as paths relative to the sources' root."""
    docs = sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return ["README.md"] + docs


def _strip_comment(line):
    # A shell comment starts a word; a '#' inside a word (a URL's fragment) does not.
    m = re.search(r"(^|\s)#", line)
    return (line[:m.start()] if m else line).rstrip()


def commands(doc=None):
    """Every command of the documents (or of one), in order."""
    found = []
    for name in [doc] if doc else documents():
        with open(os.path.join(ROOT, name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        i, block = 0, 0
        while i < len(lines):
            fence = re.match(r"^```(\w*)\s*$", lines[i])
            if not fence:
                i += 1
                continue
            info, start = fence.group(1), i
            marker = None
            if start > 0:
                m = re.match(r"^<!--\s*(.*?)\s*-->\s*$", lines[start - 1])
                marker = m.group(1) if m else None
            i += 1
            pending, first = "", None
            while i < len(lines) and not lines[i].startswith("```"):
                if info in SHELLS:
                    text = lines[i].rstrip()
                    if text.endswith("\\"):
                        pending += text[:-1].rstrip() + " "
                        first = first or i + 1
                    else:
                        text = _strip_comment(pending + text).strip()
                        if text:
                            found.append(Command(name, first or i + 1, text, (name, block),
                                                 marker, info))
                        pending, first = "", None
                i += 1
            i += 1
            block += 1
    return found


def matching(pattern, doc=None):
    """The commands for this machine's shell (`sh` blocks) that match the regular expression
    pattern (from their start)."""
    rx = re.compile(pattern)
    return [c for c in commands(doc) if c.shell == "sh" and rx.match(c.text)]


def distinct(found):
    """The first of each command that several places give alike: it is run once."""
    seen, out = set(), []
    for c in found:
        if c.text not in seen:
            seen.add(c.text)
            out.append(c)
    return out


BUILD_TIMEOUT_S = 1800  # a whole build from nothing, on a small machine beside other tests


def guarded_env(tmp, **extra):
    """This process's environment with apt-get and sudo stood in for by stubs that note the
    call and fail: a command the documents say installs nothing when all is there must not
    get as far as installing."""
    stubs = os.path.join(tmp, "stubs")
    os.makedirs(stubs, exist_ok=True)
    log = os.path.join(tmp, "install-attempts.log")
    for name in ("apt-get", "sudo"):
        path = os.path.join(stubs, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >> "%s"\nexit 1\n' % (name, log))
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ.get("PATH", ""))
    env.update(extra)
    return env, log


def run_shell(text, env, cwd=ROOT, timeout=BUILD_TIMEOUT_S):
    r = subprocess.run(["bash", "-c", text], cwd=cwd, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return r.returncode, r.stdout.decode(errors="replace")


class PrivateBus:
    """A dbus-daemon --session on a socket of its own, stopped when the test ends."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tevaro-bus-")
        address = "unix:path=%s" % os.path.join(self.folder, "bus")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
             "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            raise AssertionError("dbus-daemon printed no address")

    def has_owner(self, name):
        r = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        return r.returncode == 0 and b"boolean true" in r.stdout

    def close(self):
        self.proc.terminate()
        self.proc.stdout.close()
        self.proc.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)


def call_on_the_bus(case, text, bus_name="org.tevaro.Companion"):
    """Starts the program on a display of case's (an E2ETestCase) with a private session bus,
    waits until it holds bus_name there, then runs the command text against it. Returns the
    command's status and output, and the program."""
    bus = PrivateBus()
    case.addCleanup(bus.close)
    d = case.display(wm=True)
    app = d.start_program(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    case.before_close(app.kill)
    app.window()
    wait_until(lambda: bus.has_owner(bus_name), 10.0, 0.1,
               "the program on the session bus as %s" % bus_name)
    r = subprocess.run(["bash", "-c", text], env=dict(d.env, DBUS_SESSION_BUS_ADDRESS=bus.address),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    return r.returncode, r.stdout.decode(errors="replace"), app
