# SPDX-License-Identifier: GPL-3.0-or-later
"""Waiting on a state, and what a wait that timed out reports: every open session's
pictures, processes and logs."""

import os
import time


class WaitTimeout(AssertionError):
    """A polled condition did not come true in time; a test failure, not an error."""


# Every session not yet closed, oldest first: a timed-out wait describes them all.
open_sessions = []


def wait_until(condition, timeout=5.0, interval=0.02, message="condition"):
    """Calls condition() every interval seconds until it returns a truthy value, which is
    returned. Raises WaitTimeout after timeout seconds; exceptions from condition propagate.
    The failure names the last value seen and, for every session still open, its last
    picture (saved), its processes' exit status and their logs, so that one failed run is
    enough to find the cause."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout("timed out after %.1f s waiting for: %s\nlast seen: %s%s"
                              % (timeout, message, _short(repr(value)), describe_sessions()))
        time.sleep(interval)


def _short(text, limit=300):
    return text if len(text) <= limit else text[:limit] + "..."


def describe_sessions():
    """What every open session shows and runs, one block each; empty without any."""
    out = []
    for s in list(open_sessions):
        try:
            out.append(s.describe())
        except Exception as e:  # a description is a courtesy; the failure is reported anyway
            out.append("%s: no description (%s)" % (getattr(s, "tag", "?"), e))
    return "".join("\n" + block for block in out)


def log_tail(path, lines=6):
    """The last lines of the file at path (of its last 4 KB); none when it cannot be read."""
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - 4096))
            text = f.read().decode(errors="replace")
    except OSError:
        return []
    return text.splitlines()[-lines:]
