#!/usr/bin/env bash
# The console in a terminal (tmux): keys, the entry form and the colour dialog.
. "$(dirname "$0")/lib.sh"
sock="tvxui$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p; }
keys() { tmux -L "$sock" send-keys "$@"; }
# shows PATTERN: true once the screen holds PATTERN (a basic regular expression; up to 10 s).
shows() { eventually 10 screen_matches "$1"; }
screen_matches() { screen | grep -q -- "$1"; }
# in_file FILE PATTERN SECONDS: true once FILE holds (or, with "!" before FILE, no longer holds)
# the basic regular expression PATTERN.
in_file() {
  if [ "$1" = "!" ]; then
    eventually "$4" file_lacks "$2" "$3"
  else
    eventually "$3" file_matches "$1" "$2"
  fi
}
file_matches() { grep -q -- "$2" "$1" 2>/dev/null; }
file_lacks() { ! file_matches "$@"; }

new_case console
printf '0 0 1 1 * one.sh\r\n0 0 1 1 * two.sh\r\n' >"$CASE/Tavrix.DAT"
# The exit code is kept in a file: the pane goes with the program.
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env LC_ALL=C.UTF-8 TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $BIN_DIR/tavrix /C- /L; echo \$? >$CASE/rc"
shows "INS-Create, DEL-Kill" || fail "no help bars"
screen >"$CASE/s1"
grep -q "║ > 001  OS2/FULL/MAX \*one.sh" "$CASE/s1" && pass "list with the arrow on entry 1" || { fail "list"; cat "$CASE/s1"; }

# A resize (SIGWINCH) repaints everything; the program goes on taking keys.
tmux -L "$sock" resize-window -t 0 -x 60 -y 20
shows "Tavrix needs a terminal of 80 x 25." || fail "no note at 60 x 20"
tmux -L "$sock" resize-window -t 0 -x 80 -y 25
# Rows 5 to 11 (clock, counters, messages) may change meanwhile; a shrunk pane grown again shows
# the same screen only once it is repainted.
same_screen() { [ "$(screen | sed 5,11d)" = "$(sed 5,11d "$CASE/s1")" ]; }
eventually 10 same_screen && pass "the same screen after a resize" || { fail "resize"; screen; }

keys Down s
shows "002  OS2/FULL/MAX \*two.sh .*Skipped" && pass "s skips the selected entry" || fail "skip"
keys M-p
shows "\[PAUSE\]" && pass "Alt-P shows the pause" || fail "pause"
keys M-p

# A new entry through the form, in front of the selected one.
keys IC
shows "CREATE/MODIFY: ALT-A Abort, ALT-S Save, F1-Help" && pass "form prompt" || fail "form prompt"
keys 'made by hand' Enter 'new.sh' Enter '-x' Enter Enter 30 Enter 6 Enter Enter Enter Enter
keys M-s
shows "002  OS2/FULL/MAX \*new.sh -x" || fail "no new entry shown"
screen >"$CASE/s2"
grep -q "002  OS2/FULL/MAX \*new.sh -x" "$CASE/s2" && pass "new entry listed at the selection" || { fail "new entry"; cat "$CASE/s2"; }
grep -q "003  OS2/FULL/MAX \*two.sh" "$CASE/s2" && pass "selected entry one row down" || fail "renumbered"
in_file "$CASE/Tavrix.DAT" "new.sh -x" 10 || fail "the new entry not saved"
tr -d '\r' <"$CASE/Tavrix.DAT" >"$CASE/dat"
[ "$(sed -n 2,3p "$CASE/dat")" = "#\$ made by hand
30 6 * * *  new.sh -x" ] && pass "line and comment in the data file" || { fail "data file"; cat "$CASE/dat"; }

# Modify the new entry, its hour becomes 7, and save while another process holds the data file.
keys m
shows "Comment : made by hand" && pass "form filled from the entry" || fail "modify form"
hold_lock "$CASE/Tavrix.DAT"
keys Enter Enter Enter Enter Enter BSpace 7 M-s
shows "NOTE: Tavrix.DAT is currently in use by" && pass "in-use note on save" || fail "in-use note on save"
grep -q "30 6 \* \* \*  new.sh -x" "$CASE/Tavrix.DAT" && pass "nothing saved while held" || fail "saved while held"
release_lock
keys Space
in_file "$CASE/Tavrix.DAT" "30 7 \* \* \*  new.sh -x" 10 && pass "modified line written" || { fail "modify"; cat "$CASE/Tavrix.DAT"; }

# Delete it while another process holds the data file: the note, a key, and then it goes.
hold_lock "$CASE/Tavrix.DAT"
# The note of the save just made may still show: the delete's note comes after the form is gone.
shows "INS-Create, DEL-Kill" || fail "no help bars after the save"
keys DC
shows "NOTE: Tavrix.DAT is currently in use by" && pass "in-use note" || fail "in-use note"
grep -q "new.sh" "$CASE/Tavrix.DAT" && pass "nothing deleted while held" || fail "deleted while held"
release_lock
keys Space
in_file ! "$CASE/Tavrix.DAT" "new.sh" 10 && pass "deleted after the holder let go" || fail "entry still in the file"
shows "002  OS2/FULL/MAX \*two.sh" && pass "list renumbered after the delete" || fail "list after delete"

# The colour dialog: text colour one down, saved to the settings file.
keys c
shows "COLORS: Main, Status, Log, Queue, ESC-Exit" && pass "colour menu" || fail "colour menu"
keys q t
shows "SET TEXT COLOR: ←/→, ESC-Exit" && pass "slot prompt with arrow glyphs" || { fail "slot prompt"; screen | sed -n 2p; }
row15() { tmux -L "$sock" capture-pane -p -e | sed -n 15p; }
before=$(row15)
keys Left
recoloured() { [ "$(row15)" != "$before" ]; }
eventually 10 recoloured && pass "the list is recoloured at once" || fail "list not recoloured"
keys Escape Escape Escape
shows "INS-Create, DEL-Kill" && pass "help bars back" || fail "help bars"
ini_written() { [ "$(stat -c %s "$CASE/Tavrix.INI" 2>/dev/null)" = 38 ]; }
eventually 10 ini_written && pass "Tavrix.INI written, 38 bytes" || fail "Tavrix.INI"
[ "$(od -An -tu2 -j26 -N2 "$CASE/Tavrix.INI" | tr -d ' ')" = 14 ] && pass "text colour saved" || fail "text colour value"

keys Escape
eventually 10 test -s "$CASE/rc"
expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown" "Esc leaves in order"
status=$(cat "$CASE/rc" 2>/dev/null)
[ "$status" = 0 ] && pass "exit code 0" || fail "exit code '$status'"
finish
