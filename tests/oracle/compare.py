#!/usr/bin/env python3
"""Compares a session screen with tmux, cell by cell, on recorded outputs of real programs.

  compare.py SCREENDUMP CORPUS_DIR [NAME...]

Each recording is fed into a session screen (the screendump helper prints its cells) and, raw,
into an 80 x 25 tmux pane on a socket of its own; the final screens (text, colours, bold,
underline, italic, reverse) and the cursor must match, except where KNOWN_DIFFERENCES says why
tmux is the one that is wrong. A listed difference that no longer shows fails too, so that
the list stays true.
"""
import ctypes
import locale
import os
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
}

DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
LIBC = ctypes.CDLL(None)


def joins(ch):
    """A character that belongs to the cell before it: one of no width, as tmux measures."""
    return LIBC.wcwidth(ctypes.c_wchar(ch)) == 0 or unicodedata.combining(ch)


def parse_sgr(params, state):
    fg, bg, flags = state
    values = [int(p) if p else 0 for p in params.replace(":", ";").split(";")] or [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg, bg, flags = "d", "d", set()
        elif v in (1, 3, 4, 7):
            flags = flags | {{1: "b", 3: "i", 4: "u", 7: "r"}[v]}
        elif v in (22, 23, 24, 27):
            flags = flags - {{22: "b", 23: "i", 24: "u", 27: "r"}[v]}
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
        elif v in (38, 48) and i + 1 < len(values):
            if values[i + 1] == 5 and i + 2 < len(values):
                colour = f"i{values[i + 2]}"
                i += 2
            elif values[i + 1] == 2 and i + 4 < len(values):
                colour = "r%02x%02x%02x" % tuple(values[i + 2:i + 5])
                i += 4
            else:
                colour = "d"
            if v == 38:
                fg = colour
            else:
                bg = colour
        i += 1
    return fg, bg, flags


def parse_capture(text):
    """tmux capture-pane -p -e -N output as rows of (text, fg, bg, flags) cells."""
    rows = []
    state = ("d", "d", set())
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
                cells.append((ch, state[0], state[1], "".join(sorted(state[2]))))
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
        elif len(fields) == 6:
            rows[int(fields[0])].append((fields[2], fields[3], fields[4], "".join(sorted(fields[5]))))
    return rows, cursor


def trimmed(cells):
    cells = list(cells)
    while cells and cells[-1] == (" ", "d", "d", ""):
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
    return parse_capture(capture.decode("utf-8", "replace")), (int(where[0]), int(where[1]))


def show(cells):
    return "".join(c[0] for c in cells)


def compare(dump, recording, name, socket):
    ours = subprocess.run([dump, recording], check=True, capture_output=True).stdout
    our_rows, our_cursor = parse_dump(ours.decode("utf-8", "replace"))
    their_rows, their_cursor = tmux_screen(recording, socket)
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
