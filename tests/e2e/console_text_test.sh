#!/usr/bin/env bash
# The console in terminals of other kinds (tmux): an ASCII locale, a window smaller than the
# screen, and UTF-8 names in the list and the form.
. "$(dirname "$0")/lib.sh"
sock="tvxtext$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p -t "$1"; }
row() { screen "$1" | sed -n "$2p"; }
# wait_screen WINDOW TEXT: true once TEXT shows (up to 10 seconds).
wait_screen() { until_shown "$2" 10 screen "$1"; }
# start NAME LOCALE COLS ROWS [FAKETIME]: Tavrix in a tmux window of its own, in $CASE; the
# exit code goes to $CASE/rc, as the pane goes with the program.
start() {
  local clock=""
  [ -n "${5:-}" ] && clock="faketime -f '$5'"
  local cmd="env -u LANG -u LC_CTYPE LC_ALL=$2 TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  cmd="$cmd $clock $BIN_DIR/tavrix /C- /L; echo \$? >$CASE/rc"
  if tmux -L "$sock" has-session 2>/dev/null; then
    tmux -L "$sock" new-window -d -n "$1" -c "$CASE" "$cmd"
  else
    tmux -L "$sock" new-session -d -s tvx -n "$1" -x "$3" -y "$4" -c "$CASE" "$cmd"
  fi
  tmux -L "$sock" resize-window -t "$1" -x "$3" -y "$4"
}
# quit WINDOW: Esc, and the exit code 0.
quit() {
  tmux -L "$sock" send-keys -t "$1" Escape
  eventually 10 test -s "$CASE/rc"
  [ "$(cat "$CASE/rc" 2>/dev/null)" = 0 ] && pass "$1: Esc ends it" || fail "$1: exit '$(cat "$CASE/rc" 2>/dev/null)'"
}

# A locale that is not UTF-8: the frame in ASCII, nothing but ASCII sent, and the keys work.
new_case ascii
printf '0 0 1 1 * one.sh\r\n' >"$CASE/Tavrix.DAT"
start ascii C 80 25
wait_screen ascii "001" || fail "ascii: no list"
screen ascii >"$CASE/s"
[ "$(sed -n 1p "$CASE/s")" = "+$(printf -- '-%.0s' {1..62})+$(printf -- '-%.0s' {1..14})+" ] &&
  pass "ascii: top frame line" || fail "ascii: top line '$(sed -n 1p "$CASE/s")'"
sed -n 14p "$CASE/s" | grep -q '^+-*+$' && pass "ascii: list separator" || fail "ascii: separator"
grep -q '^| > 001  OS2/FULL/MAX \*one.sh' "$CASE/s" && pass "ascii: list row" || fail "ascii: list row"
LC_ALL=C grep -q '[^ -~]' "$CASE/s" && fail "ascii: bytes outside ASCII" || pass "ascii: ASCII only"
tmux -L "$sock" send-keys -t ascii M-p
wait_screen ascii "[PAUSE]" && pass "ascii: Alt-P works" || fail "ascii: Alt-P"
quit ascii

# A window of 80 x 24: the note of the size, scheduling goes on, keys wait; at 80 x 25 the
# console in UTF-8 box glyphs, and the key typed meanwhile acts.
new_case small
script ran.sh 'touch ran'
printf '* * * * * ran.sh\r\n0 0 1 1 * two.sh\r\n' >"$CASE/Tavrix.DAT"
start small C.UTF-8 80 24 "@2026-12-22 07:59:57"
wait_screen small "Tavrix needs a terminal of 80 x 25." && pass "small: note of the size needed" ||
  { fail "small: no note"; screen small; }
screen small | grep -q "This one is 80 x 24." && pass "small: the size it has" || fail "small: size"
screen small | grep -q "║" && fail "small: frame drawn" || pass "small: nothing of the console"
for _ in $(seq 100); do [ -e "$CASE/ran" ] && break; sleep 0.1; done
[ -e "$CASE/ran" ] && pass "small: an entry ran meanwhile" || fail "small: no run"
tmux -L "$sock" send-keys -t small Down s
keys_read "$(tmux -L "$sock" display -p -t small '#{pane_tty}')" 10 || fail "small: keys not read"
tmux -L "$sock" resize-window -t small -x 80 -y 25
wait_screen small "Skipped" && pass "small: keys typed meanwhile act afterwards" || fail "small: keys lost"
screen small >"$CASE/s"
sed -n 1p "$CASE/s" | grep -q "^╔═*╤═*╗$" && pass "utf-8: box glyphs" || fail "utf-8: top '$(sed -n 1p "$CASE/s")'"
grep -q "002  OS2/FULL/MAX \*two.sh .*Skipped" "$CASE/s" && pass "small: the second entry skipped" ||
  fail "small: skip"
# By way of a size that shows the note: the console at the top left is then a repaint.
tmux -L "$sock" resize-window -t small -x 60 -y 20
wait_screen small "This one is 60 x 20." || fail "small: no note at 60 x 20"
tmux -L "$sock" resize-window -t small -x 100 -y 30
at_top_left() { [ "$(screen small | head -25 | cut -c1-79 | sed 5,11d)" = "$(sed 5,11d "$CASE/s" | cut -c1-79)" ]; }
eventually 10 at_top_left &&
  pass "larger: the console whole at the top left" || { fail "larger"; screen small; }
# Leaving while the window is too small: the banner in place of the note (its second line:
# tmux scrolls a dead pane by one for its own notice).
tmux -L "$sock" set-option -w -t small remain-on-exit on
tmux -L "$sock" resize-window -t small -x 70 -y 20
wait_screen small "This one is 70 x 20." || fail "small again: no note"
quit small
screen small | grep -q "Starts programs at set times" && pass "small: the banner on the way out" || { fail "banner"; screen small; }
screen small | grep -q "Tavrix needs" && fail "small: the note left behind" || pass "small: no note left"
tmux -L "$sock" kill-window -t small

# UTF-8 names: a list row aligned with a plain one, the form, and characters typed into it.
new_case names
printf '#$ café 日本\r\n0 0 1 1 * été.sh -x\r\n0 0 1 1 * ete.sh -x\r\n' >"$CASE/Tavrix.DAT"
start names C.UTF-8 80 25
wait_screen names "été.sh" || fail "names: no list"
first=$(row names 15 | sed 's/> 001/  00N/; s/été/ete/')
second=$(row names 16 | sed 's/002/00N/')
[ "$first" = "$second" ] && pass "names: row aligned with a plain one" ||
  fail "names: rows '$(row names 15)' and '$(row names 16)'"
tmux -L "$sock" send-keys -t names v
wait_screen names "VIEW:" || fail "names: no view"
[ "$(row names 13)" = "║ Comment : café 日本$(printf ' %.0s' {1..57})║" ] && pass "names: comment in the form" ||
  fail "names: comment row '$(row names 13)'"
row names 14 | grep -q "^║ Program : été.sh  *║$" && pass "names: program in the form" ||
  fail "names: program row '$(row names 14)'"
tmux -L "$sock" send-keys -t names Space IC
wait_screen names "CREATE/MODIFY" || fail "names: no form"
tmux -L "$sock" send-keys -t names -l "déjà vu 日"
tmux -L "$sock" send-keys -t names BSpace Enter
tmux -L "$sock" send-keys -t names -l "naïve.sh"
tmux -L "$sock" send-keys -t names Enter Enter Enter 5 M-s M-s M-s M-s M-s
wait_screen names "naïve.sh" && pass "names: entry made in the form" || { fail "names: new entry"; screen names; }
# The list shows the entry before the save has reached the file.
wait_for "$CASE/Tavrix.DAT" "naïve.sh" 10
tr -d '\r' <"$CASE/Tavrix.DAT" | grep -qx '#\$ déjà vu ' && pass "names: comment bytes kept" ||
  { fail "names: comment in the file"; cat "$CASE/Tavrix.DAT"; }
grep -q "^5 \* \* \* \*  naïve.sh" "$CASE/Tavrix.DAT" && pass "names: line bytes kept" ||
  fail "names: line in the file"
quit names
finish
