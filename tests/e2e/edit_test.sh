#!/usr/bin/env bash
# tvxctl edit in a terminal (tmux) with a scripted editor: a refused line is shown and the old
# file kept; a good file is put in place and Tavrix reads it at the next minute.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
sock="tvxedit$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p -t "$target"; }

new_case edit
script old.sh 'exit 0'
script new.sh 'echo new >"$(dirname "$0")/new.out"'
printf '%s\r\n' "#\$ the old one" "0 12 * * * C:$CASE/old.sh" >"$CASE/Tavrix.DAT"
cp "$CASE/Tavrix.DAT" "$CASE/before"
# Each run of the editor writes the next of its versions over the file it is given.
printf '%s\n' "0 0 * * 1#1 C:$CASE/old.sh" "* * * * * C:$CASE/new.sh" >"$CASE/bad.txt"
printf '%s\n' "# checked" "* * * * * C:$CASE/new.sh" >"$CASE/good.txt"
script editor.sh "n=\$(cat '$CASE/runs' 2>/dev/null || echo 0); n=\$((n + 1)); echo \$n >'$CASE/runs'
case \$n in 1|2) cp '$CASE/bad.txt' \"\$1\" ;; *) cp '$CASE/good.txt' \"\$1\" ;; esac"

start_tavrix "@2026-12-22 07:59:40" /L
wait_pipe
target=refused
tmux -L "$sock" new-session -d -s "$target" -x 100 -y 30 -c "$CASE" \
  "EDITOR='$CASE/editor.sh' '$CTL' edit; echo \"exit=\$?\"; sleep 60"
until_shown "(e)dit again" 10 screen && pass "a refused line asks to edit again" || { fail "no question"; screen; }
screen | grep -qF "Tavrix.DAT:1: NOTE: Bad DOW field [ 1#1 ]" && pass "the note names the line" ||
  { fail "note"; screen; }
tmux -L "$sock" send-keys -t "$target" e Enter
until_shown "exit=" 2 screen && fail "edit ended after 'e'" || pass "e: the editor again"
[ "$(cat "$CASE/runs")" = 2 ] && pass "the editor ran twice" || fail "editor runs: $(cat "$CASE/runs")"
tmux -L "$sock" send-keys -t "$target" k Enter
until_shown "exit=1" 10 screen && pass "k: exit 1" || { fail "keep"; screen; }
cmp -s "$CASE/Tavrix.DAT" "$CASE/before" && pass "the old file is kept" || fail "the file changed"
ls -A "$CASE" | grep -q tvxctl-edit && fail "a copy is left behind" || pass "no copy left"

# A session of its own in the same server: a server killed and started again at once can
# refuse the new session while it goes.
target=good
tmux -L "$sock" new-session -d -s "$target" -x 100 -y 30 -c "$CASE" \
  "EDITOR='$CASE/editor.sh' '$CTL' edit; echo \"exit=\$?\"; sleep 60"
until_shown "exit=0" 10 screen && pass "a good file: exit 0" || { fail "good file"; screen; }
screen | grep -qF "Tavrix.DAT is in place" && pass "told it is in place" || fail "no word"
cmp -s "$CASE/Tavrix.DAT" "$CASE/good.txt" && pass "the file is the edited one" || fail "file"
expect_soon "$CASE/new.out" "new" 30 "Tavrix read the new file and ran its entry"
stop_tavrix

new_case check
printf '%s\r\n' "0 8 * * 1-5 /usr/bin/x" "5,,10 * * * * x.sh" >"$CASE/Tavrix.DAT"
(cd "$CASE" && "$CTL" check >"$CASE/out")
[ $? = 1 ] && grep -qF "Tavrix.DAT:2: NOTE: Bad MIN field [ 5,,10 ]: an empty item in the list" "$CASE/out" &&
  grep -qF "Tavrix.DAT: 0 entries, 2 lines refused; Tavrix ends on a data file without entries" "$CASE/out" &&
  pass "check: notes, refused lines, exit 1" || { fail "check"; cat "$CASE/out"; }
printf '%s\r\n' "0 8 * * 1-5 x.sh" >"$CASE/ok.DAT"
"$CTL" check "$CASE/ok.DAT" >/dev/null && pass "check: a good file exits 0" || fail "check good"

new_case next
printf '%s\r\n' "bad line" "30 2 * * * x.sh" "*/20 * * * * y.sh" "@reboot z.sh" >"$CASE/Tavrix.DAT"
(cd "$CASE" && TZ=Europe/Berlin faketime -f "@2027-03-27 12:00:00" "$CTL" next 1 -n 3) >"$CASE/out"
printf '%s\n' "#001 30 2 * * * x.sh" \
  "2027-03-28 02:30 Sun  (daylight saving skips this hour: started when the clocks go forward)" \
  "2027-03-29 02:30 Mon" "2027-03-30 02:30 Tue" | cmp -s - "$CASE/out" &&
  pass "next: the minutes, the skipped hour told" || { fail "next"; cat "$CASE/out"; }
(cd "$CASE" && TZ=Europe/Berlin faketime -f "@2027-10-31 01:55:00" "$CTL" next 2 -n 4) >"$CASE/out"
grep -qF "2027-10-31 02:00 Sun  (the hour repeats as the clocks go back: runs in both)" "$CASE/out" &&
  grep -qF "2027-10-31 03:00 Sun" "$CASE/out" && pass "next: the repeated hour told" || { fail "next repeat"; cat "$CASE/out"; }
(cd "$CASE" && "$CTL" next 3) | grep -q "runs once each time Tavrix starts" && pass "next: @reboot" || fail "next reboot"
(cd "$CASE" && "$CTL" next 4 2>"$CASE/err")
[ $? = 4 ] && grep -q "has no entry 4 (it has 3)" "$CASE/err" && pass "next: no such entry, exit 4" || fail "next 4"

finish
