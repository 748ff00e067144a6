#!/usr/bin/env bash
# Viewers of a running session from other terminals (tmux panes): attach to a menu that was
# already showing, what a job prints that must stay inside Tavrix (clipboard, titles, report
# requests), the viewer's terminal after a detach, and followers of long and of stalled runs.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
sock="tvxview$$"
# Runs still being kept as Tavrix ends may write a moment longer.
trap 'tmux -L "$sock" kill-server 2>/dev/null; [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
  eventually 5 rm -rf "$WORK" 2>/dev/null || rm -rf "$WORK"' EXIT
pane() { tmux -L "$sock" capture-pane -p -t "$1"; }
# until_pane PANE TEXT SECONDS: true once TEXT shows in the pane.
until_pane() { until_shown "$2" "$3" pane "$1"; }
# A shell in a pane of its own, with tvxctl on its path and a prompt to look for.
shell_pane() {
  tmux -L "$sock" new-window -d -n "$1" -c "$CASE" \
    "env -i HOME=$CASE TERM=tmux-256color PATH=$BIN_DIR:/usr/bin:/bin XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PS1='$ ' bash --norc -i"
  until_pane "$1" '$' 10 || fail "no shell in pane $1"
}
flags() { tmux -L "$sock" display -p -t "$1" '#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag} #{alternate_on}'; }
# The pane's last line that is not empty: the shell's command line once the command has ended.
command_line() { pane "$1" | sed '/^$/d' | tail -n 1; }
running() { "$TVXCTL" info q 2>/dev/null | grep -q "$1 .*Running"; }
# redrawn ENTRY TEXT ROW: true once the session's row that holds TEXT, with its colours, is no
# longer ROW (a menu's highlight has moved onto it or away).
row_of() { "$TVXCTL" screen "$1" --color 2>/dev/null | grep -F -- "$2"; }
redrawn() { [ "$(row_of "$1" "$2")" != "$3" ]; }
on_screen() { "$TVXCTL" screen "$1" 2>/dev/null | grep -qF -- "$2"; }  # on_screen ENTRY TEXT
at_prompt() { [ "$(command_line "$1")" = '$' ]; }
has_flags() { [ "$(flags "$1")" = "$2" ]; }
focus_reported() { [ "$(cat "$CASE/focus" 2>/dev/null)" = $'\e[I' ]; }
bottom_row_at_25() { [ "$(pane sized | sed -n 25p)" = "$(printf '%69s' '')bottom row" ]; }

new_case view
script menu.sh 'dialog --menu "Pick one" 12 40 4 a first b second c third 2>choice; echo $? >menu-rc'
script noisy.sh 'echo "waiting for go"; while [ ! -e go ]; do sleep 0.1; done
printf "\033]52;c;c3RvbGVu\007\033]0;JOBTITLE\007\033]2;JOBTITLE2\033\\\\"
printf "\033[14t\033[18t\033[21t\033[c\033[5n\033[6n\033]10;?\007\033]11;?\007"
echo "after the requests"; sleep 1'
script modes.sh 'printf "\033[?1h\033=\033[?1000h\033[?1006h\033[?2004h\033[?25l\033(0qqqq\033(B \033[31mmodes\033[0m set\r\n"
stty raw -echo; dd bs=1 count=2 of=keys 2>/dev/null; stty sane; echo "got keys"; sleep 60'
script million.sh 'echo ready; while [ ! -e go-million ]; do sleep 0.1; done; seq 1 150000'
script stalled.sh 'echo ready; while [ ! -e go-stalled ]; do sleep 0.1; done; seq 1 600000; sleep 1'
script corners.sh 'printf "\033[2J\033[Htop left\033[25;70Hbottom row"; sleep 60'
script focus.sh 'printf "\033[?1004h\033[>4;2m\033[2;4:3;58;5;1mfocus\033[0m set\r\n"; stty raw -echo; dd bs=1 count=3 of=focus 2>/dev/null; stty sane; echo "got focus"; sleep 60'
printf '0 0 1 1 * menu.sh\r\n0 0 1 1 * noisy.sh\r\n0 0 1 1 * modes.sh\r\n0 0 1 1 * million.sh\r\n0 0 1 1 * stalled.sh\r\n0 0 1 1 * corners.sh\r\n0 0 1 1 * focus.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && exec "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
tmux -L "$sock" new-session -d -x 80 -y 25 -s view -n idle -c "$CASE" "sleep 600"
tmux -L "$sock" set -g default-terminal tmux-256color

# Attach to a menu that was already showing: its keypad mode reaches the viewer, so Down moves.
"$TVXCTL" set start 1 >/dev/null
eventually 10 on_screen 1 third
shell_pane menu
tmux -L "$sock" send-keys -t menu "tvxctl attach 1" Enter
until_pane menu "Pick one" 10 && pass "attach shows the menu that was showing" || { fail "attach to the menu"; pane menu; }
second=$(row_of 1 second)
third=$(row_of 1 third)
tmux -L "$sock" send-keys -t menu Down
eventually 10 redrawn 1 second "$second" || fail "the first Down did not move the menu"
tmux -L "$sock" send-keys -t menu Down
eventually 10 redrawn 1 third "$third" || fail "the second Down did not move the menu"
tmux -L "$sock" send-keys -t menu Enter
eventually 10 test -s "$CASE/menu-rc"
[ "$(cat "$CASE/menu-rc" 2>/dev/null)" = 0 ] && [ "$(cat "$CASE/choice" 2>/dev/null)" = c ] &&
  pass "Down twice over attach picks the third item" ||
  { fail "menu choice: rc $(cat "$CASE/menu-rc" 2>/dev/null) choice $(cat "$CASE/choice" 2>/dev/null)"; pane menu; }
until_pane menu "ended" 10 && pass "the session's end ends attach" || fail "attach after the end"

# Clipboard, titles and report requests stay inside, for an attached and a following viewer.
"$TVXCTL" set start 2 >/dev/null
eventually 10 running noisy.sh
shell_pane attached
shell_pane followed
title_before=$(tmux -L "$sock" display -p -t attached '#{pane_title}')
tmux -L "$sock" send-keys -t attached "tvxctl attach 2" Enter
tmux -L "$sock" send-keys -t followed "tvxctl output 2 --follow" Enter
for p in attached followed; do until_pane $p "waiting for go" 10 || fail "the $p viewer got nothing"; done
touch "$CASE/go"
until_pane followed "after the requests" 15 && pass "the follower gets the job's lines" || { fail "follow of the noisy job"; pane followed; }
until_pane attached "ended" 15 || { fail "attach of the noisy job did not end"; pane attached; }
eventually 5 at_prompt followed
for p in attached followed; do
  [ "$(command_line $p)" = '$' ] && pass "nothing lands on the $p viewer's command line" ||
    { fail "the $p viewer's command line: $(command_line $p | cat -A)"; }
  [ "$(tmux -L "$sock" display -p -t $p '#{pane_title}')" = "$title_before" ] &&
    pass "the $p viewer's title is unchanged" || fail "the $p viewer's title: $(tmux -L "$sock" display -p -t $p '#{pane_title}')"
done
[ -z "$(tmux -L "$sock" show-buffer 2>/dev/null)" ] && pass "no clipboard write reached a viewer" ||
  fail "the clipboard got: $(tmux -L "$sock" show-buffer)"

# The modes the program set are mirrored while attached and all taken back by the detach;
# Ctrl-] twice sends Ctrl-] itself.
"$TVXCTL" set start 3 >/dev/null
eventually 10 on_screen 3 "modes set"
shell_pane modes
before=$(flags modes)
tmux -L "$sock" send-keys -t modes "tvxctl attach 3" Enter
until_pane modes "modes set" 10 || { fail "attach to modes.sh"; pane modes; }
eventually 5 has_flags modes "0 1 1 1 1" && pass "the program's modes are mirrored while attached" ||
  fail "modes while attached: $(flags modes)"
tmux -L "$sock" send-keys -t modes C-] C-] x
eventually 5 test -s "$CASE/keys"
[ "$(od -An -tx1 "$CASE/keys" 2>/dev/null | tr -d ' ')" = 1d78 ] && pass "Ctrl-] twice sends Ctrl-] to the program" ||
  fail "keys the program got: $(od -An -tx1 "$CASE/keys" 2>/dev/null)"
until_pane modes "got keys" 10 || fail "modes.sh did not go on"
tmux -L "$sock" send-keys -t modes C-]
until_pane modes "detached from entry 3" 10 && pass "Ctrl-] detaches" || { fail "detach"; pane modes; }
[ "$(flags modes)" = "$before" ] && pass "after the detach the viewer's modes are as before ($before)" ||
  fail "modes after the detach: $(flags modes), before: $before"
[ "$(command_line modes)" = '$' ] || [ "$(command_line modes)" = 'tvxctl: detached from entry 3' ] ||
  fail "the command line after the detach: $(command_line modes | cat -A)"
"$TVXCTL" set stop 3 >/dev/null

# Focus reports and modifyOtherKeys are set on the viewer's terminal while the program asks for
# them, the focus report the viewer's terminal sends reaches the program, and the detach takes
# both back.
"$TVXCTL" set start 7 >/dev/null
eventually 10 on_screen 7 "focus set"
mkfifo "$CASE/focus-in"
"$TVXCTL" attach 7 <"$CASE/focus-in" >"$CASE/focus-out" 2>/dev/null &
viewer=$!
exec 9>"$CASE/focus-in"
eventually 10 grep -qaF $'\e[>4;2m' "$CASE/focus-out"
grep -qaF $'\e[?1004h' "$CASE/focus-out" && grep -qaF $'\e[>4;2m' "$CASE/focus-out" &&
  pass "focus reports and modifyOtherKeys are set on the attached terminal" ||
  fail "focus modes while attached: $(cat -v "$CASE/focus-out" | head -c 300)"
printf '\033[I' >&9
eventually 10 focus_reported
[ "$(cat "$CASE/focus" 2>/dev/null)" = $'\e[I' ] && pass "the viewer's focus report reaches the program" ||
  fail "the program got: $(od -An -c "$CASE/focus" 2>/dev/null)"
"$TVXCTL" screen 7 --color | head -n 1 | grep -qF $'\e[2;4:3m\e[58;5;1mfocus\e[0m\e[39m\e[49m set' &&
  pass "tvxctl screen --color keeps dim, a curly underline and its colour" ||
  fail "screen --color: $("$TVXCTL" screen 7 --color | head -n 1 | cat -v)"
kill -TERM $viewer
wait $viewer
exec 9>&-
tail -c 200 "$CASE/focus-out" | grep -qaF $'\e[?1004l\e[>4m' && pass "the detach turns both off again" ||
  fail "after the detach: $(tail -c 200 "$CASE/focus-out" | cat -v)"
"$TVXCTL" set stop 7 >/dev/null

# Follow of a run that prints a megabyte: every line arrives, and the end.
"$TVXCTL" set start 4 >/dev/null
eventually 10 running million.sh
"$TVXCTL" output 4 --follow >"$CASE/million" 2>"$CASE/million.err" &
follower=$!
wait_for "$CASE/million" ready 10 || fail "the follower of the 1 MB run got nothing"
touch "$CASE/go-million"
wait_gone $follower 60
wait $follower
rc=$?
[ $rc = 0 ] && cmp -s <(sed 1d "$CASE/million") <(seq 1 150000) && pass "follow of a 1 MB run gets every line, exit 0" ||
  { fail "follow of 1 MB: exit $rc, $(wc -lc <"$CASE/million") lines/bytes"; cat "$CASE/million.err"; }

# A follower that stops reading for 20 s is told what it missed and still gets the end.
"$TVXCTL" set start 5 >/dev/null
eventually 10 running stalled.sh
# It reads the first line, then nothing for 20 s.
("$TVXCTL" output 5 --follow | { IFS= read -r first; echo "$first" >"$CASE/stalled-first"; sleep 20; cat; } >"$CASE/stalled") &
follower=$!
wait_for "$CASE/stalled-first" ready 10 || fail "the stalled follower got nothing"
touch "$CASE/go-stalled"
wait_gone $follower 90
wait $follower
missed=$(sed -n 's/^\[\.\.\. \([0-9]*\) lines missed \.\.\.\]$/\1/p' "$CASE/stalled" | awk '{ n += $1 } END { if (NR) print n }')
lines=$(grep -vc "lines missed" "$CASE/stalled")
[ -n "$missed" ] && [ $((missed + lines)) = 600000 ] && [ "$(tail -n 1 "$CASE/stalled")" = 600000 ] &&
  pass "a stalled follower gets its missed line ($missed missed, $lines printed) and the end" ||
  { fail "stalled follower: missed '${missed:-}' lines $lines, last $(tail -n 1 "$CASE/stalled")"; head -c 300 "$CASE/stalled"; }

# A larger viewer has the session at its top left; a smaller one is told the size it needs,
# and a resize redraws.
"$TVXCTL" set start 6 >/dev/null
eventually 10 on_screen 6 "bottom row"
tmux -L "$sock" new-window -d -n sized -c "$CASE" "env XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $TVXCTL attach 6; sleep 60"
tmux -L "$sock" resize-window -t sized -x 120 -y 40
eventually 10 bottom_row_at_25
[ "$(pane sized | sed -n 1p)" = "top left" ] && [ "$(pane sized | sed -n 25p)" = "$(printf '%69s' '')bottom row" ] &&
  [ -z "$(pane sized | sed -n '26,40p' | tr -d ' \n')" ] && pass "a larger viewer shows the session at its top left" ||
  { fail "120 x 40 viewer"; pane sized; }
tmux -L "$sock" resize-window -t sized -x 60 -y 20
until_pane sized "needs a terminal of 80 x 25" 10 && pass "a smaller viewer is told the size it needs" ||
  { fail "60 x 20 viewer"; pane sized; }
tmux -L "$sock" resize-window -t sized -x 80 -y 25
until_pane sized "bottom row" 10 && ! pane sized | grep -q "needs a terminal" &&
  pass "the session comes back once the viewer is large enough" || { fail "back to 80 x 25"; pane sized; }
"$TVXCTL" set stop 6 >/dev/null

# The screen: exactly 25 rows, and with --color the colours of each.
"$TVXCTL" set start 3 >/dev/null
eventually 10 on_screen 3 "modes set"
[ "$("$TVXCTL" screen 3 | wc -l)" = 25 ] && pass "tvxctl screen prints 25 rows" || fail "screen rows: $("$TVXCTL" screen 3 | wc -l)"
"$TVXCTL" screen 3 --color | head -n 1 | grep -qF $'\e[31mmodes\e[39m set' &&
  pass "tvxctl screen --color gives the colours" || fail "screen --color: $("$TVXCTL" screen 3 --color | head -n 1 | cat -A)"
"$TVXCTL" set stop 3 >/dev/null

kill -TERM "$PID"
wait "$PID"
PID=
finish
