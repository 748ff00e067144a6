#!/usr/bin/env bash
# The console's "g" view under tmux: keys reach the program as xterm sends them, the mouse
# while the program tracks it (in the program's own encoding), the last cell is drawn, the
# banner covers none of the program's cells, and Ctrl-] goes back to where "g" was pressed.
. "$(dirname "$0")/lib.sh"
sock="tvxgv$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p -t 0; }
keys() { tmux -L "$sock" send-keys -t 0 "$@"; }
until_screen() { until_shown "$1" "$2" screen; }  # until_screen TEXT SECONDS
got_size() { stat -c %s "$CASE/got" 2>/dev/null || echo 0; }
# typed KEY...: sends the keys and waits until the program has read something more.
typed() {
  local before i
  before=$(got_size)
  keys "$@"
  for ((i = 0; i < 100; i++)); do
    [ "$(got_size)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the program read nothing for $*"
}
# Mouse tracking and SGR encoding of the pane Tavrix runs in, as tmux sees them.
pane_mouse() { tmux -L "$sock" display -p -t 0 '#{mouse_standard_flag}#{mouse_sgr_flag}'; }
until_mouse() {  # until_mouse FLAGS
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(pane_mouse)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

new_case gview
# Records every byte it reads; "m" turns mouse tracking on (X10 encoding), "n" off again, "b"
# bracketed paste on, "q" ends it.
cat >"$CASE/rec.py" <<'PY'
#!/usr/bin/env python3
import os, sys, tty
tty.setraw(0)
os.write(1, b'x' * 80 + b'\r\nready\r\n\x1b[25;80HZ\x1b[3;1H')
with open('got', 'ab', buffering=0) as got:
    while True:
        data = os.read(0, 64)
        got.write(data)
        if data == b'm':
            os.write(1, b'\x1b[?1000h')
        elif data == b'n':
            os.write(1, b'\x1b[?1000l')
        elif data == b'b':
            os.write(1, b'\x1b[?2004hpaste on')
        elif data == b'q':
            break
PY
chmod +x "$CASE/rec.py"
printf '0 0 1 1 * rec.py\r\n' >"$CASE/Tavrix.DAT"
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR LANG=C.UTF-8 $BIN_DIR/tavrix; echo \$? >$CASE/rc"
until_screen "ESC-Exit" 20 || fail "console did not come up"
keys e
until_screen "Running" 10 || fail "rec.py not running"
keys g
until_screen "ready" 10 || { fail "g did not show the session"; screen; }
[ "$(screen | sed -n 1p)" = "$(printf 'x%.0s' $(seq 80))" ] &&
  pass "the banner leaves the program's first row alone" || { fail "row 1 covered"; screen; }
[ "$(screen | sed -n 25p)" = "$(printf '%79sZ' '')" ] &&
  pass "row 25 column 80 shows the program's character, nothing scrolled" || { fail "last cell"; screen; }

# A terminal too small shows the note; large again, the session's screen comes back whole.
tmux -L "$sock" resize-window -t 0 -x 60 -y 20
until_screen "Tavrix needs a terminal of 80 x 25." 10 || { fail "no size note"; screen; }
tmux -L "$sock" resize-window -t 0 -x 80 -y 25
until_screen "ready" 10 && [ "$(screen | sed -n 25p)" = "$(printf '%79sZ' '')" ] &&
  pass "after a resize the session's screen is drawn again" || { fail "not redrawn"; screen; }

# Alt-x (which would end Tavrix on the main screen), Shift-Tab, Ctrl-Right, Shift-F5, Ctrl-@.
for k in M-x BTab C-Right S-F5 C-@; do typed "$k"; done
expected=$(printf '\033x\033[Z\033[1;5C\033[15;2~\000' | od -An -c)
[ "$(od -An -c "$CASE/got")" = "$expected" ] && pass "the keys reach the program as xterm sends them" ||
  { fail "keys"; od -c "$CASE/got"; }

# The mouse: on in the real terminal (SGR) while the program tracks it, passed on as X10 bytes.
[ "$(pane_mouse)" = 00 ] && pass "no mouse reporting before the program asks" || fail "mouse on early"
: >"$CASE/got"
typed m
until_mouse 11 && pass "the console reports the mouse in SGR form once the program tracks it" ||
  { fail "mouse not on: $(pane_mouse)"; }
: >"$CASE/got"
typed -H 1b 5b 3c 30 3b 31 30 3b 35 4d
typed -H 1b 5b 3c 30 3b 31 30 3b 35 6d
[ "$(od -An -c "$CASE/got")" = "$(printf '\033[M *%%\033[M#*%%' | od -An -c)" ] &&
  pass "a click reaches the program in its own encoding" || { fail "click"; od -c "$CASE/got"; }
typed n
until_mouse 00 && pass "mouse reporting goes off with the program's" || fail "mouse still on"
typed m
until_mouse 11 || fail "mouse not on again"
keys C-]
until_screen "001  OS2" 10 || fail "Ctrl-] did not return"
until_mouse 00 && pass "leaving the view turns mouse reporting off" || fail "mouse on after the view"

# A paste is bracketed once the program asks for it, as tmux brackets it for the console.
keys g
until_screen "ready" 10 || fail "g did not show the session again"
tmux -L "$sock" set-buffer hi
pasted() {  # pasted BYTES: a paste of the buffer reaches the program as BYTES
  : >"$CASE/got"
  tmux -L "$sock" paste-buffer -p -t 0
  for ((i = 0; i < 100; i++)); do [ "$(got_size)" -ge "$(printf "$1" | wc -c)" ] && break; sleep 0.1; done
  [ "$(od -An -c "$CASE/got")" = "$(printf "$1" | od -An -c)" ]
}
pasted 'hi' && pass "a paste reaches the program as text" || { fail "plain paste"; od -c "$CASE/got"; }
typed b
until_screen "paste on" 10 || fail "b not shown"
pasted '\033[200~hi\033[201~' && pass "a paste reaches the program in brackets once it asks for them" ||
  { fail "bracketed paste"; od -c "$CASE/got"; }
keys C-]
until_screen "001  OS2" 10 || fail "Ctrl-] did not return"

# From the session list, Ctrl-] comes back to the list.
keys p
until_screen "Running sessions: 1" 10 || fail "no session list"
keys Enter
until_screen "ready" 10 || { fail "Enter did not show the session"; screen; }
keys C-]
until_screen "Running sessions: 1" 10 && pass "Ctrl-] returns to the session list" || { fail "not back in p"; screen; }
keys Escape
until_screen "001  OS2" 10 || fail "Esc did not leave the list"

# Once the program has ended its note stays, on the lowest row where the program shows nothing.
keys g
until_screen "ready" 10 || fail "g did not show the session again"
keys q
until_screen "rec.py - ended - Ctrl-] returns" 10 || { fail "no ended note"; screen; }
screen | sed -n 24p | grep -q "^  *Queue #001 rec.py - ended - Ctrl-\] returns *$" &&
  [ "$(screen | sed -n 2p)" = "ready" ] && [ "$(screen | sed -n 1p)" = "$(printf 'x%.0s' $(seq 80))" ] &&
  pass "the note tells the hot key on a row of its own, over none of the program's text" ||
  { fail "note"; screen; }
keys C-]
until_screen "001  OS2" 10 || fail "Ctrl-] did not return after the end"
keys Escape
for ((i = 0; i < 100; i++)); do [ -s "$CASE/rc" ] && break; sleep 0.1; done
[ "$(cat "$CASE/rc" 2>/dev/null)" = 0 ] && pass "Esc ends the console" || fail "console exit"
finish
