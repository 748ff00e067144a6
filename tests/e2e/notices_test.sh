#!/usr/bin/env bash
# End notices in a terminal (tmux): twenty jobs fail in one minute; every end is logged and every
# entry is Ready at once, while the notices follow one another.
. "$(dirname "$0")/lib.sh"
sock="tvxnotice$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p; }
# notice_no: the queue number in the notice box, empty when none is up.
notice_no() { screen | sed -n 9p | sed -n 's/.*║ Queue #\([0-9]*\) fail.sh .*RC: 003.*/\1/p'; }

new_case storm
script fail.sh 'exit 3'
for i in $(seq 1 20); do printf '* * * * * /NU:0 fail.sh %d\r\n' "$i"; done >"$CASE/Tavrix.DAT"
start=$(date +"%Y-%m-%d %H:%M:58")
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR faketime -f '@$start' $BIN_DIR/tavrix /C- /L"
log="$CASE/Tavrix.LOG"
if wait_for "$log" "Launching #020 fail.sh 20" 20; then pass "twenty jobs launched"; else fail "launch"; cat "$log"; fi
ended() { grep -c "Terminated, RC: 003" "$log" 2>/dev/null; }
for ((i = 0; i < 100 && $(ended) < 20; i++)); do sleep 0.1; done
[ "$(ended)" -eq 20 ] && pass "every end logged" || { fail "ends logged: $(ended)"; cat "$log"; }
[ "$(grep -c "RC should be 000" "$log")" -eq 20 ] && pass "every unexpected code logged" || fail "RC should be"

# Within two seconds the whole first page shows Ready, though a notice is up over it.
ready() { screen | sed -n 15,24p | grep -c "fail.sh .*Ready"; }
for ((i = 0; i < 20 && $(ready) < 10; i++)); do sleep 0.1; done
[ "$(ready)" -eq 10 ] && pass "page 1 all Ready" || { fail "ready: $(ready)"; screen; }
first=$(notice_no)
[ -n "$first" ] && pass "a notice is up ($first)" || { fail "no notice"; screen; }

# A key ends the shown notice; the next one follows with another entry.
tmux -L "$sock" send-keys x
next=""
for ((i = 0; i < 30; i++)); do
  next=$(notice_no)
  [ -n "$next" ] && [ "$next" != "$first" ] && break
  sleep 0.1
done
[ -n "$next" ] && [ "$next" != "$first" ] && pass "the next notice follows ($next)" ||
  { fail "next notice"; screen; }
screen | sed -n 15,24p | grep -q Running && fail "an entry still shows Running" || pass "nothing Running"

# The log view on l, at the log's end; Esc brings the main screen back.
view() {  # view KEY TEXT NAME: until TEXT is on the screen after KEY
  local i
  tmux -L "$sock" send-keys "$1"
  for ((i = 0; i < 100; i++)); do screen | grep -qF -- "$2" && { pass "$3"; return; }; sleep 0.1; done
  fail "$3"; screen
}
view l "Tavrix.LOG   lines" "the log view"
screen | sed -n 24p | grep -q "Queue #0.. RC should be 000" && pass "it opens at the end" || { fail "log end"; screen; }
view Escape "QUEUE  SESSION INFO" "back to the main screen"
view p "Running sessions: 0" "the session list"
view Escape "QUEUE  SESSION INFO" "back again"
finish
