#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Check the Tevaro book file (Tevaro_text/Tevaro_text.json) and print a summary."""
import json
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "..", "..", "Tevaro_text", "Tevaro_text.json")

ENTRY0 = "\U0001F3AE TEVARO \u2014 조작 키\n\nESC : 즉시 종료 (강제 종료)"
ENTRY95 = "\U0001F3AE TEVARO \u2014 조작 키\nESC : 즉시 종료 (강제 종료)"

REQUIRED = {
    "U+1F3AE 🎮": "\U0001F3AE",
    "U+1F4D8 📘": "\U0001F4D8",
    "U+1F4DD 📝": "\U0001F4DD",
    "U+1F9E0 🧠": "\U0001F9E0",
    "U+274C ❌": "\u274C",
    "U+2013 en dash": "\u2013",
    "U+2014 em dash": "\u2014",
    "U+2018 ‘": "\u2018",
    "U+2019 ’": "\u2019",
    "U+201C “": "\u201C",
    "U+201D ”": "\u201D",
    "U+2026 …": "\u2026",
    "U+2192 →": "\u2192",
    "U+25B8 ▸": "\u25B8",
    "U+00B7 ·": "\u00B7",
    "U+300C 「": "\u300C",
    "U+300D 」": "\u300D",
    "circled digit (U+2460..)": None,
}


def is_cjk_ideograph(c):
    o = ord(c)
    return (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0x20000 <= o <= 0x3FFFF)


def count_circled_digits(s):
    return sum(1 for c in s if 0x2460 <= ord(c) <= 0x2473)


def count_keycaps(s):
    n = 0
    for i in range(len(s) - 2):
        if s[i] in "0123456789#*" and s[i + 1] == "\uFE0F" and s[i + 2] == "\u20E3":
            n += 1
    return n


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    with open(path, "rb") as f:
        raw = f.read()
    errors = []
    text = raw.decode("utf-8")
    data = json.loads(text)
    if list(data.keys()) != ["TEVARO_LINES"]:
        errors.append("top-level keys: %r" % list(data.keys()))
    lines = data["TEVARO_LINES"]
    if not all(isinstance(e, str) for e in lines):
        errors.append("non-string entry")
    n = len(lines)
    if n != 96:
        errors.append("entry count %d != 96" % n)
    if n > 0 and lines[0] != ENTRY0:
        errors.append("entry 0 differs from the required text")
    if n > 95 and lines[95] != ENTRY95:
        errors.append("entry 95 differs from the required text")

    lens = [len(e) for e in lines]
    total = sum(lens)
    for i, l in enumerate(lens):
        if not 18 <= l <= 362:
            errors.append("entry %d length %d out of 18..362" % (i, l))

    with_lf = [i for i, e in enumerate(lines) if "\n" in e]
    line_counts = [e.count("\n") + 1 for e in lines]
    max_lines = max(line_counts)
    if max_lines > 18:
        errors.append("max lines %d > 18" % max_lines)
    eighteen = [i for i, c in enumerate(line_counts) if c == 18]
    if not eighteen:
        errors.append("no entry with exactly 18 lines")

    all_lines = [(i, ln) for i, e in enumerate(lines) for ln in e.split("\n")]
    longest_i, longest = max(all_lines, key=lambda t: len(t[1]))
    long_lines = [(i, len(ln)) for i, ln in all_lines if len(ln) > 120]

    blank_edge = [i for i, e in enumerate(lines) if e.startswith(" ") or e.endswith(" ")]
    inner_ws = [i for i, e in enumerate(lines) if " \n" in e or "\n " in e]

    bad_ws = 0
    for i, e in enumerate(lines):
        for c in e:
            if c in (" ", "\n"):
                continue
            if c.isspace() or unicodedata.category(c) in ("Zs", "Zl", "Zp") or c in "\t\r\u00A0\u200B\uFEFF":
                bad_ws += 1
                errors.append("entry %d has white space U+%04X" % (i, ord(c)))
            elif unicodedata.category(c) == "Cc":
                bad_ws += 1
                errors.append("entry %d has control char U+%04X" % (i, ord(c)))

    joined = "".join(lines)
    counts = {}
    for name, ch in REQUIRED.items():
        counts[name] = count_circled_digits(joined) if ch is None else joined.count(ch)
        if counts[name] == 0:
            errors.append("missing %s" % name)
    # The toolkit draws a keycap sequence as the digit followed by an empty keycap frame.
    if count_keycaps(joined):
        errors.append("keycap sequences (digit+FE0F+20E3): %d" % count_keycaps(joined))

    ideographs = [(i, c) for i, e in enumerate(lines) for c in e if is_cjk_ideograph(c)]
    if len(ideographs) != 1:
        errors.append("CJK ideographs: %d (want exactly 1)" % len(ideographs))

    star_entries = [i for i, e in enumerate(lines) if "**" in e]
    odd_stars = [i for i in star_entries if lines[i].count("**") % 2]
    if len(star_entries) != 3:
        errors.append("'**' entries: %d (want 3)" % len(star_entries))
    if odd_stars:
        errors.append("unpaired '**' in entries %s" % odd_stars)

    forbidden = sum(e.count(c) for e in lines for c in "<>&")
    if forbidden:
        errors.append("forbidden characters <>& found: %d" % forbidden)
    bracketed = [i for i, e in enumerate(lines) if e.strip(" ").startswith("[") and e.strip(" ").endswith("]")]
    if bracketed:
        errors.append("entries wrapped in [...]: %s" % bracketed)

    contact = [i for i in (93, 94) if i < n and "프로젝트의 이슈 트래커" in lines[i]]
    if len(contact) != 2:
        errors.append("entries 93/94 must mention 프로젝트의 이슈 트래커")
    for bad in ("http", "www.", "@", ".com", ".org"):
        if bad in joined:
            errors.append("address-like text %r found" % bad)

    print("file:", os.path.normpath(path))
    print("entries:", n)
    print("code points per entry: min %d (entry %d), max %d (entry %d)" % (
        min(lens), lens.index(min(lens)), max(lens), lens.index(max(lens))))
    print("total code points:", total)
    print("entries with line feeds: %d (without: %s)" % (
        len(with_lf), [i for i in range(n) if i not in with_lf]))
    print("max line feeds in one entry: %d -> max lines %d; 18-line entries: %s" % (
        max_lines - 1, max_lines, eighteen))
    print("longest single line: %d code points (entry %d)" % (len(longest), longest_i))
    print("lines over 120 code points: %d %s" % (len(long_lines), long_lines))
    print("entries with leading/trailing blank: %d %s" % (len(blank_edge), blank_edge))
    print("entries with blank next to a line feed: %d %s" % (len(inner_ws), inner_ws))
    print("white space other than U+0020/U+000A:", bad_ws)
    print("required characters:")
    for name, c in counts.items():
        print("  %-26s %d" % (name, c))
    print("CJK ideographs: %d %s" % (len(ideographs), ideographs))
    print("'**' entries: %d %s" % (len(star_entries), star_entries))
    print("forbidden < > & count:", forbidden)
    print("entries wrapped in [ ]:", len(bracketed))
    if errors:
        print("\nPROBLEMS:")
        for e in errors:
            print("  -", e)
        return 1
    print("\nOK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
