#!/usr/bin/env python3
"""Records what real programs print on an 80 x 25 terminal, for the screen comparison with tmux.

  record.py [NAME...]   records each named recipe (all when none) into corpus/NAME.out

Each recipe runs its program on a pseudo-terminal of 80 x 25 (TERM=xterm-256color, UTF-8),
types its keys once the program has gone quiet, and keeps what the program printed up to the
last key and a moment after. The recordings are committed; this is only for making new ones.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ENTER = "\r"
DOWN = "\x1b[B"
ESC = "\x1b"

PROGRESS_SC_RC = r'''
echo "Backup starting"
for i in 1 2 3; do tput sc; printf 'Progress: %d/3' $i; sleep 0.1; tput rc; done
echo; echo "Phase 2: copied 120 files"; tput rmkx; echo "End of backup"
'''
PROGRESS_CR = r'''
for p in 0 25 50 75 100; do printf '\rcopying [%-20s] %3d%%' "$(printf '#%.0s' $(seq 1 $((p/5))))" $p; sleep 0.05; done
echo; for i in $(seq 1 30); do printf '\rstep %d of 30' $i; done; echo; printf 'spinner |\b/\b-\b\\\bdone\n'
'''
COLOURS = r'''
for c in $(seq 30 37) $(seq 90 97); do printf '\033[%dm%d\033[0m ' $c $c; done; echo
for c in $(seq 40 47) $(seq 100 107); do printf '\033[%dm%d\033[0m ' $c $c; done; echo
for c in $(seq 0 15); do printf '\033[38;5;%dm#%d' $c $c; done; printf '\033[0m\n'
for c in $(seq 16 6 255); do printf '\033[48;5;%dm%4d' $c $c; done; printf '\033[0m\n'
for r in 0 64 128 192 255; do printf '\033[38;2;%d;100;200mrgb%d \033[48;2;10;%d;30mbg\033[0m ' $r $r $r; done; echo
printf '\033[1mbold\033[0m \033[4munder\033[0m \033[7mreverse\033[0m \033[3mitalic\033[0m \033[1;4;7;33;44mall\033[0m\n'
printf '\033[44m\033[Kblue to the end\033[0m\nplain\n\033[41m\033[2K\033[0mred line above\n'
'''
UTF8 = r'''
printf 'Grüße, Jürgen! Ça va? ñ ø å\n'
printf '日本語のテキスト 中文 한국어\n'
printf 'e\xcc\x81 a\xcc\x8a o\xcc\x88\xcc\x81 combining\n'
printf 'emoji: \xf0\x9f\x98\x80 \xf0\x9f\x91\x8d end\n'
printf 'joined: \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xf0\x9f\x87\xab\xf0\x9f\x87\xb7 \xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd end\n'
printf 'hangul: \xe1\x84\x80\xe1\x85\xa1 \xea\xb0\x80 end\n'
printf 'box: ┌──┐ │ok│ └──┘\n'
printf '%079d日\n' 0
printf 'wide at the edge: %077d日本\n' 0
'''

# Sequences where this screen once went its own way, each on a row of its own.
SEQUENCES = r"""
printf 'Backup starting\n'
for i in 1 2 3; do printf '\0337Progress: %d/3\0338' $i; done
printf '\nPhase 2 \033=Pay\033>Pal \033(BPlain\n'
printf '\033(0\0337\033(Bqq\0338qx\033(B \033)0\016\033[s\017qq\033[uqx\017 after\n'
printf 'a\033_apc text\033\\b\033^pm text\033\\c\033Xsos text\033\\d\033P1$r\033\\e\033]0;title\007f\n'
printf 'ab\033[3bc \033[31mred\033[m\033[2b.\n'
printf 'abc\033[sd\033[ue saved\n'
printf '\033[1;4;7mattrs\033[m \033[38;5;202mcolour\033[48;2;1;2;3m rgb\033[m\n'
"""
# Every attribute, and SGR in each of the forms xterm reads.
ATTRIBUTES = r"""
printf 'dim \033[2mfaint\033[22m blink \033[5mslow\033[6mfast\033[25m hidden \033[8msecret\033[28m strike \033[9mout\033[29m over \033[53mline\033[55m end\n'
printf 'under \033[4msingle\033[4:2mdouble\033[4:3mcurly\033[4:4mdotted\033[4:5mdashed\033[4:0m none \033[21mdouble\033[24m end\n'
printf 'colour \033[4;58;5;1mindexed\033[58;2;1;2;3mrgb\033[58:5:9mcolon\033[58:2::9:8:7mspace\033[58:2:4:5:6mnospace\033[59mdefault\033[0m end\n'
printf 'text \033[38:2::1:2:3mspace\033[38:2:4:5:6mnospace\033[48:2:0:7:8:9mbg\033[38:5:202mindex\033[0m end\n'
printf 'sub \033[1:5mnot bold\033[3:1mnot italic\033[58;5;1;1mbold\033[0m end\n'
printf 'mixed \033[1;2;3mall\033[22mnot bold or dim\033[0m \033[7;8;9;53mfour\033[27;28mtwo\033[0m end\n'
"""
# A cursor restore with nothing saved, first and after a pen and a character set were chosen.
RESTORE_UNSAVED = r"""
printf '%splain\r\n\033[31;44m\033(0\033[5;20H%s\033[3Bqx after\r\n' "$1" "$1"
"""
COLUMN_MODE = r"""
printf 'text that goes\n\033[44mblue pen \033[5;5Hmore\033[?3h'
printf 'after the column mode\033[?3l\033[0m on top'
"""

CURSES_MENU = r"""
import curses
def main(w):
    curses.start_color(); curses.use_default_colors()
    curses.init_pair(1, curses.COLOR_YELLOW, curses.COLOR_BLUE)
    curses.init_pair(2, 202, -1)
    w.keypad(True); curses.curs_set(0)
    items = ["Start backup", "Restore", "Show the log", "Quit"]
    at = 0
    while True:
        w.erase(); w.box()
        w.addstr(1, 2, "Backup menu", curses.A_BOLD | curses.color_pair(2))
        w.addch(2, 2, curses.ACS_HLINE); w.hline(2, 3, curses.ACS_HLINE, 20)
        for i, item in enumerate(items):
            w.addstr(4 + i, 4, item, curses.color_pair(1) | curses.A_REVERSE if i == at else 0)
        w.addstr(22, 2, "\u2191\u2193 move  x: choose", curses.A_UNDERLINE)
        w.refresh()
        key = w.getch()
        if key == curses.KEY_DOWN: at = min(at + 1, len(items) - 1)
        elif key == curses.KEY_UP: at = max(at - 1, 0)
        elif key == ord("x"): w.addstr(10, 4, "chose " + items[at]); w.refresh(); w.getch()
curses.wrapper(main)
"""

# name: (command, [keys typed in turn, each once the program is quiet])
RECIPES = {
    "vim_edit": (["vim", "-u", "DEFAULTS", "-i", "NONE", "notes.sh"],
                 ["ihello world\x1b", "o# a comment\x1b", "oecho $HOME\x1b", "gg"]),
    "vim_split": (["vim", "-u", "DEFAULTS", "-i", "NONE", "notes.sh"],
                  ["ifirst line\x1b", ":split\r", ":vsplit other.txt\r", "iother text\x1b"]),
    "vim_quit": (["vim", "-u", "DEFAULTS", "-i", "NONE", "notes.sh"],
                 ["isaved text\x1b", ":split\r", ":q\r", ":wq\r"]),
    "htop": (["htop", "-d", "10", "-F", "htop -d"], ["", DOWN + DOWN]),
    "htop_quit": (["htop", "-d", "10", "-F", "htop -d"], ["", "\x1b[21~"]),
    "less": (["less", "/usr/share/common-licenses/GPL-3"], [" ", "/Source\r", "n"]),
    "top": (["top", "-d", "5", "-p", "1"], [""]),
    "mc": (["mc", "-u", "--nomouse"], ["", DOWN + DOWN, "\t"]),
    "dialog_menu": (["dialog", "--menu", "Pick one", "15", "50", "4", "1", "First", "2",
                     "Second", "3", "Third", "4", "Fourth"], [DOWN, DOWN]),
    "whiptail_menu": (["whiptail", "--menu", "Pick one", "15", "50", "4", "1", "First", "2",
                       "Second", "3", "Third"], [DOWN, DOWN]),
    "progress_sc_rc": (["bash", "-c", PROGRESS_SC_RC], []),
    "progress_cr": (["bash", "-c", PROGRESS_CR], []),
    "colours": (["bash", "-c", COLOURS], []),
    "sequences": (["bash", "-c", SEQUENCES], []),
    "column_mode": (["bash", "-c", COLUMN_MODE], []),
    "utf8": (["bash", "-c", UTF8], []),
    "attributes": (["bash", "-c", ATTRIBUTES], []),
    "restore_unsaved_decrc": (["bash", "-c", RESTORE_UNSAVED, "-", "\0338"], []),
    "restore_unsaved_csiu": (["bash", "-c", RESTORE_UNSAVED, "-", "\033[u"], []),
    "restore_unsaved_1048": (["bash", "-c", RESTORE_UNSAVED, "-", "\033[?1048l"], []),
    "restore_unsaved_1049": (["bash", "-c", r"printf '\033[?1049lplain\r\n'"], []),
    "vttest_cursor_1": (["vttest"], ["1\r"]),
    "vttest_cursor_2": (["vttest"], ["1\r", "\r"]),
    "vttest_cursor_3": (["vttest"], ["1\r", "\r", "\r"]),
    "vttest_cursor_4": (["vttest"], ["1\r", "\r", "\r", "\r"]),
    "vttest_screen_1": (["vttest"], ["2\r"]),
    "vttest_screen_2": (["vttest"], ["2\r", "\r"]),
    "vttest_screen_3": (["vttest"], ["2\r", "\r", "\r"]),
    "vttest_screen_4": (["vttest"], ["2\r", "\r", "\r", "\r"]),
    "vttest_screen_5": (["vttest"], ["2\r", "\r", "\r", "\r", "\r"]),
    "vttest_cursor_5": (["vttest"], ["1\r"] + ["\r"] * 4),
    "vttest_cursor_6": (["vttest"], ["1\r"] + ["\r"] * 5),
    "vttest_screen_6": (["vttest"], ["2\r"] + ["\r"] * 5),
    "vttest_screen_7": (["vttest"], ["2\r"] + ["\r"] * 6),
    "vttest_screen_8": (["vttest"], ["2\r"] + ["\r"] * 7),
    "vttest_screen_9": (["vttest"], ["2\r"] + ["\r"] * 8),
    "vttest_screen_10": (["vttest"], ["2\r"] + ["\r"] * 9),
    "vttest_screen_11": (["vttest"], ["2\r"] + ["\r"] * 10),
    "vttest_screen_12": (["vttest"], ["2\r"] + ["\r"] * 11),
    "vttest_screen_13": (["vttest"], ["2\r"] + ["\r"] * 12),
    "vttest_screen_14": (["vttest"], ["2\r"] + ["\r"] * 13),
    "vttest_screen_15": (["vttest"], ["2\r"] + ["\r"] * 14),
    "vttest_charsets": (["vttest"], ["3\r", "8\r"]),
    "curses_menu": (["python3", "-c", CURSES_MENU], ["\x1bOB", "\x1bOB", "x"]),
}


def answer(data):
    """What a terminal answers to the report requests in data, so that programs go on."""
    out = b""
    if b"\x1b[c" in data or b"\x1b[0c" in data:
        out += b"\x1b[?62;1;6c"
    if b"\x1b[>c" in data:
        out += b"\x1b[>1;95;0c"
    if b"\x1b[6n" in data:
        out += b"\x1b[25;80R"
    if b"\x1b[5n" in data:
        out += b"\x1b[0n"
    return out


def read_until_quiet(fd, out, quiet=0.6, longest=8.0):
    end = time.time() + longest
    last = time.time()
    while time.time() < end and time.time() - last < quiet:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            out += data
            reply = answer(data)
            if reply:
                os.write(fd, reply)
            last = time.time()
    return True


def record(name):
    command, keys = RECIPES[name]
    work = tempfile.mkdtemp(prefix="tvx-record-")
    with open(os.path.join(work, "notes.sh"), "w") as f:
        f.write("#!/bin/sh\necho notes\n")
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HOME": work,
           "PATH": "/usr/bin:/bin", "COLUMNS": "80", "LINES": "25"}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execvpe(command[0], command, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = bytearray()
    alive = read_until_quiet(fd, out, quiet=1.0)
    for key in keys:
        if not alive:
            break
        if key:
            os.write(fd, key.encode())
        alive = read_until_quiet(fd, out)
    if alive:
        read_until_quiet(fd, out, quiet=0.3, longest=2.0)
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    with open(os.path.join(HERE, "corpus", name + ".out"), "wb") as f:
        f.write(out)
    print(f"{name}: {len(out)} bytes")


if __name__ == "__main__":
    for name in sys.argv[1:] or RECIPES:
        record(name)
