# SPDX-License-Identifier: GPL-3.0-or-later
"""A benchmark's RESULTS.md keeps its measured runs, newest first: the new run on top, then
under "## Earlier runs" the run it replaces and the ones before that."""

import re

EARLIER = "## Earlier runs"


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def keep(path, previous):
    """Appends to the freshly written RESULTS.md at path the runs of previous, its former text."""
    if not previous.strip():
        return
    current, _, earlier = previous.partition(EARLIER)
    # The replaced run's headings go two levels down, under the earlier runs.
    demoted = re.sub(r"^(#{1,4}) ", lambda m: "#" * (len(m.group(1)) + 2) + " ",
                     current.strip(), flags=re.M)
    earlier = re.sub(r"^\s*Newest first\.[^\n]*\n", "", earlier.lstrip("\n"), count=1)
    with open(path, "a", encoding="utf-8") as f:
        f.write("\n\n%s\n\nNewest first.\n\n%s\n" % (EARLIER, demoted))
        if earlier.strip():
            f.write("\n" + earlier.strip() + "\n")
