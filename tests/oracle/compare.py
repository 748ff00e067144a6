#!/usr/bin/env python3
"""Compares a session screen with tmux, cell by cell, on recorded outputs of real programs.

  compare.py SCREENDUMP CORPUS_DIR [NAME...]

Each recording is fed into a session screen (the screendump helper prints its cells) and, raw,
into an 80 x 25 tmux pane on a socket of its own; the final screens (text, colours, every
attribute, the underline's style and colour) and the cursor must match, except where KNOWN_DIFFERENCES says why
tmux is the one that is wrong. A listed difference that no longer shows fails too, so that
the list stays true. For the recordings in CAPTURED_ALIKE, the rows as `tvxctl screen --color`
prints them must also be byte for byte what tmux's capture-pane -e prints.
"""
import ctypes
import locale
import os
import re
import subprocess
import sys
import time
import unicodedata

# (recording, rows from 0, or "cursor"): why tmux is the one that is wrong there.
KNOWN_DIFFERENCES = {
    ("top", tuple(range(6, 13))):
        "EL right after a write to the last column: a VT100 (and xterm) erases that column, "
        "as the cursor stands on it; tmux keeps the cursor past the edge and erases nothing",
    ("vttest_charsets", (7,)):
        "ESC ( A designates the United Kingdom set, where # is the pound sign; tmux knows only "
        "ASCII and line drawing",
    ("vttest_cursor_2", tuple(range(2, 22))):
        "vttest asks for an unbroken border of * and + with the frame of E's in it; tmux "
        "loses the + and E before the right edge (a backspace after a write to the last "
        "column, where tmux's cursor stands past the edge)",
    ("vttest_cursor_3", tuple(range(2, 20))):
        "vttest's autowrap test asks for the letters in order down both edges (I i, J j, ...); "
        "tmux's wrap after the last column leaves them out of order and some out",
    ("vttest_cursor_4", tuple(range(2, 20))):
        "the same autowrap test as vttest_cursor_3",
    ("vttest_screen_3", tuple(range(0, 20))):
        "DECSCNM (light background) reverses the whole screen; tmux ignores it",
    ("vttest_screen_4", tuple(range(0, 20))):
        "DECSCNM, as in vttest_screen_3",
    ("vttest_screen_11", (1, 23)):
        "DECSTBM moves the cursor home, which in origin mode is the top of the margins; tmux "
        "moves it to the top of the screen, so vttest's line lands on row 2, not at the bottom",
    ("vttest_screen_14", tuple(range(0, 24))):
        "DECSCNM, as in vttest_screen_3",
    ("restore_unsaved_1048", (3, 7)):
        "leaving 1048 restores the cursor as DECRC does (xterm's documentation), which with "
        "nothing saved homes it with the default pen and character sets; tmux restores nothing",
    ("restore_unsaved_1048", "cursor"):
        "the restore with nothing saved, as in the row above",
}

# Recordings whose capture with escapes is compared byte for byte. tmux writes overline (53)
# as 5:3, which no terminal reads as overline; its 5:3 is taken as 53. Elsewhere tmux writes
# line drawing as SO/SI around ASCII where the capture has the characters themselves, and a
# colour chosen as 38;5;N below 16 as such where the capture has 30+N or 90+N.
CAPTURED_ALIKE = {"attributes", "htop", "less", "mc", "top", "restore_unsaved_decrc",
                  "restore_unsaved_csiu", "restore_unsaved_1049"}

DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
LIBC = ctypes.CDLL(None)


def joins(ch):
    """A character that belongs to the cell before it: one of no width, as tmux measures."""
    return LIBC.wcwidth(ctypes.c_wchar(ch)) == 0 or unicodedata.combining(ch)


ATTRIBUTE_FLAGS = {1: "b", 2: "f", 3: "i", 4: "u", 5: "k", 7: "r", 8: "x", 9: "s", 53: "o"}
UNDERLINES = "uwcth"  # 4:1 to 4:5


def sgr_colour(values):
    """The colour of 38/48/58 and what it takes after the code: [5, N] or [2, R, G, B]."""
    if values[:1] == [5] and len(values) >= 2:
        return f"i{values[1]}", 2
    if values[:1] == [2] and len(values) >= 4:
        return "r%02x%02x%02x" % tuple(values[1:4]), 4
    return "d", len(values)


def parse_sgr(params, state):
    fg, bg, flags, ul = state
    groups = [[int(v) if v else 0 for v in group.split(":")] for group in (params or "0").split(";")]
    i = 0
    while i < len(groups):
        v, sub = groups[i][0], groups[i][1:]
        if sub:  # tmux writes 4:N for the underline's style and 53 as 5:3
            if v == 4:
                flags = {f for f in flags if f not in UNDERLINES}
                if sub[0]:
                    flags = flags | {UNDERLINES[sub[0] - 1]}
            elif (v, sub) == (5, [3]):
                flags = flags | {"o"}
            i += 1
            continue
        if v == 0:
            fg, bg, flags, ul = "d", "d", set(), "d"
        elif v in ATTRIBUTE_FLAGS:
            flags = flags | {ATTRIBUTE_FLAGS[v]}
        elif 30 <= v <= 37:
            fg = f"i{v - 30}"
        elif 40 <= v <= 47:
            bg = f"i{v - 40}"
        elif 90 <= v <= 97:
            fg = f"i{v - 82}"
        elif 100 <= v <= 107:
            bg = f"i{v - 92}"
        elif v == 39:
            fg = "d"
        elif v == 49:
            bg = "d"
        elif v in (38, 48, 58):
            colour, taken = sgr_colour([g[0] for g in groups[i + 1:i + 5]])
            i += taken
            if v == 38:
                fg = colour
            elif v == 48:
                bg = colour
            else:
                ul = colour
        i += 1
    return fg, bg, flags, ul


def parse_capture(text):
    """tmux capture-pane -p -e -N output as rows of (text, fg, bg, flags) cells."""
    rows = []
    state = ("d", "d", set(), "d")
    acs = False
    for line in text.split("\n")[:25]:
        cells = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b" and line[i + 1:i + 2] == "[":
                end = i + 2
                while end < len(line) and not ("@" <= line[end] <= "~"):
                    end += 1
                if line[end:end + 1] == "m":
                    state = parse_sgr(line[i + 2:end], state)
                i = end + 1
                continue
            if ch == "\x1b":
                i += 2
                continue
            if ch in "\x0e\x0f":
                acs = ch == "\x0e"
                i += 1
                continue
            if acs:
                ch = DEC_GRAPHICS.get(ch, ch)
            if joins(ch) and cells:
                cells[-1] = (cells[-1][0] + ch,) + cells[-1][1:]
            else:
                cells.append((ch, state[0], state[1], "".join(sorted(state[2])), state[3]))
            i += 1
        rows.append(cells)
    while len(rows) < 25:
        rows.append([])
    return rows


def parse_dump(text):
    rows = [[] for _ in range(25)]
    cursor = None
    for line in text.split("\n"):
        fields = line.split("\t")
        if fields[0] == "cursor":
            cursor = (int(fields[2]), int(fields[1]))
        elif len(fields) == 7:
            rows[int(fields[0])].append((fields[2], fields[3], fields[4], "".join(sorted(fields[5])),
                                         fields[6]))
    return rows, cursor


def trimmed(cells):
    cells = list(cells)
    while cells and cells[-1] == (" ", "d", "d", "", "d"):
        cells.pop()
    return cells


def tmux_screen(recording, socket):
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    feed = (f"stty raw -echo -opost; cat '{recording}'; tmux -L {socket} wait-for -S fed; "
            "exec sleep 100000")
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "o", feed],
                   check=True)
    try:
        subprocess.run(tmux + ["wait-for", "fed"], check=True, timeout=60)
        capture, last = None, None
        for _ in range(100):  # until two captures a moment apart agree
            capture = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "o"],
                                     check=True, capture_output=True).stdout
            if capture == last:
                break
            last = capture
            time.sleep(0.2)
        trimmed_capture = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-t", "o"],
                                         check=True, capture_output=True).stdout
        size = subprocess.run(tmux + ["display", "-p", "-t", "o", "#{pane_width}x#{pane_height}"],
                              check=True, capture_output=True, text=True).stdout.strip()
        if size != "80x25":
            raise RuntimeError(f"the tmux pane is {size}, not 80x25")
        where = subprocess.run(tmux + ["display", "-p", "-t", "o", "#{cursor_x} #{cursor_y}"],
                               check=True, capture_output=True, text=True).stdout.split()
        # A cursor that waits past the last column for the next character is drawn on it.
        where[0] = str(min(int(where[0]), 79))
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    return (parse_capture(capture.decode("utf-8", "replace")), (int(where[0]), int(where[1])),
            trimmed_capture.decode("utf-8", "replace"))


def show(cells):
    return "".join(c[0] for c in cells)


def compare(dump, recording, name, socket):
    ours = subprocess.run([dump, recording], check=True, capture_output=True).stdout
    our_rows, our_cursor = parse_dump(ours.decode("utf-8", "replace"))
    their_rows, their_cursor, their_capture = tmux_screen(recording, socket)
    differences = {}
    for row in range(25):
        a, b = trimmed(our_rows[row]), trimmed(their_rows[row])
        # tmux leaves erased cells past a row's last written one out of its capture, colour
        # and all: there only the text can be compared.
        if len(a) > len(b) and all(cell[0] == " " for cell in a[len(b):]):
            a = a[:len(b)]
        if a != b:
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            differences[row] = (f"row {row + 1} from column {at + 1}:\n"
                                f"  ours: {show(a)!r}\n  tmux: {show(b)!r}\n"
                                f"  ours: {a[at:at + 3]}\n  tmux: {b[at:at + 3]}")
    if our_cursor != their_cursor:
        differences["cursor"] = f"cursor (x, y): ours {our_cursor}, tmux {their_cursor}"
    if name in CAPTURED_ALIKE:
        ours = subprocess.run([dump, "--capture", recording], check=True,
                              capture_output=True).stdout.decode("utf-8", "replace").split("\n")
        overline = lambda sgr: re.sub(r"(?<![0-9:])5:3(?![0-9:])", "53", sgr.group(0))
        theirs = re.sub(r"\x1b\[[0-9;:]*m", overline, their_capture).split("\n")
        for row, (a, b) in enumerate(zip(ours[:25], theirs[:25])):
            if a != b:
                differences[f"capture {row + 1}"] = (f"capture row {row + 1}:\n  ours: {a!r}\n"
                                                     f"  tmux: {b!r}")
    listed = [(rows, reason) for (known, rows), reason in KNOWN_DIFFERENCES.items()
              if known == name]

    def excused(key):
        return any(key == rows or (key != "cursor" and rows != "cursor" and key in rows)
                   for rows, _ in listed)

    failures = [f"{name}: {text}" for key, text in differences.items() if not excused(key)]
    for rows, reason in listed:
        if not any(key == rows or (key != "cursor" and rows != "cursor" and key in rows)
                   for key in differences):
            failures.append(f"{name}: {rows} is listed as a difference ({reason}) but matches")
    return failures


def main():
    dump, corpus = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or sorted(f[:-4] for f in os.listdir(corpus) if f.endswith(".out"))
    socket = f"tvx-oracle-{os.getpid()}"
    failures = []
    for name in names:
        found = compare(dump, os.path.join(corpus, name + ".out"), name, socket)
        print(f"{name}: {'differs' if found else 'same'}")
        failures += found
    for failure in failures:
        print(failure)
    passed = len(names) - len({f.split(':')[0] for f in failures})
    print(f"{passed} passed, {len(names) - passed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
