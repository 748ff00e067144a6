#!/usr/bin/env bash
# Sessions on terminals of their own: kept output, the live screen behind "g", keys to the
# program, /NJ and /FG, a flood, attach from a second terminal, and AT sessions outliving Tavrix.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
sock="tvxss$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
screen() { tmux -L "$sock" capture-pane -p -t "${1:-0}"; }
keys() {
  local tty
  tty=$(tmux -L "$sock" display -p -t 0 '#{pane_tty}' 2>/dev/null)
  tmux -L "$sock" send-keys -t 0 "$@"
  keys_read "$tty" 5 || fail "keys $* not read"
}
# until_screen TEXT SECONDS [PANE]: true once TEXT shows.
until_screen() { until_shown "$1" "$2" screen "${3:-0}"; }
not_shown() { ! screen | grep -qF -- "$1"; }
kept_output() { "$TVXCTL" output "$1" >"$2" 2>/dev/null; }  # kept_output ENTRY FILE
no_process() { ! pgrep -f "$1" >/dev/null; }

# Output kept per run, found by tvxctl output; a silent entry keeps nothing; a job sees a
# terminal of 80 x 25 on all three streams.
new_case kept
script hello.sh 'echo "hello from the job"; printf "50%%\r75%%\r100%%\n"; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo "tty $(stty size) $TERM"'
script quiet.sh 'exit 0'
printf '* * * * * hello.sh\r\n* * * * * quiet.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
wait_for "$CASE/Tavrix.LOG" "Queue #002 quiet.sh Terminated" 15
wait_for "$CASE/Tavrix.LOG" "Queue #001 hello.sh Terminated" 15
eventually 3 kept_output 1 "$CASE/o1"
expect_in "$CASE/o1" "hello from the job" "tvxctl output shows what the job printed"
expect_in "$CASE/o1" "tty 25 80 xterm-256color" "the job runs on a terminal of 80 x 25"
grep -qx "100%" "$CASE/o1" && pass "a carriage-return line keeps its final text" || { fail "progress line"; cat -A "$CASE/o1"; }
ls "$CASE"/Tavrix.OUT/hello.sh-*/2026-12-22_08-00-0?.txt >/dev/null 2>&1 && pass "run file named by entry and start time" ||
  { fail "run file name"; find "$CASE/Tavrix.OUT"; }
"$TVXCTL" output 2 >/dev/null 2>&1
[ $? -eq 6 ] && pass "no kept run: exit 6" || fail "no kept run exit code"
"$TVXCTL" output 9 >/dev/null 2>&1
[ $? -eq 4 ] && pass "no such entry: exit 4" || fail "no such entry exit code"
"$TVXCTL" screen 1 >/dev/null 2>&1
[ $? -eq 5 ] && pass "no running session: exit 5" || fail "no session exit code"
stop_tavrix

# A flood of 50 MB does not hold up the next minute's starts or the pipe; memory stays bounded.
new_case flood
script flood.sh 'yes "a line of output that floods the terminal" | head -c 50000000; echo done'
script tick.sh 'date +%s >>ticks'
printf '0 8 * * * flood.sh\r\n* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
wait_for "$CASE/Tavrix.LOG" "Launching #001 flood.sh" 10
t0=$(date +%s%N)
"$TVXCTL" ver >/dev/null
t1=$(date +%s%N)
[ $(((t1 - t0) / 1000000)) -lt 2000 ] && pass "the pipe answers during the flood" || fail "pipe slow during flood: $(((t1 - t0) / 1000000)) ms"
child=$(pgrep -P "$PID" -f tavrix || echo "$PID")
peak=0
for ((i = 0; i < 60; i++)); do
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)
  [ "${rss:-0}" -gt "$peak" ] && peak=$rss
  grep -q "Queue #001 flood.sh Terminated" "$CASE/Tavrix.LOG" && break
  sleep 0.5
done
# AddressSanitizer's own memory says nothing of Tavrix's.
if ldd "$BIN_DIR/tavrix" | grep -q libasan; then
  pass "memory not measured under AddressSanitizer"
else
  [ "$peak" -lt 80000 ] && pass "memory bounded during the flood (${peak} kB)" || fail "memory grew to ${peak} kB"
fi
wait_for "$CASE/Tavrix.LOG" "Queue #001 flood.sh Terminated" 60
wait_for "$CASE/Tavrix.LOG" "Queue #002 tick.sh Terminated" 10
eventually 6 kept_output 1 "$CASE/o1"
size=$(stat -c %s "$CASE/o1" 2>/dev/null || echo 0)
[ "$size" -le 1048576 ] && [ "$size" -gt 900000 ] && pass "a run keeps at most 1 MiB ($size bytes)" || fail "kept size $size"
tail -n 1 "$CASE/o1" | grep -q done && pass "the end of a flood is kept" || fail "flood end missing"
stop_tavrix

# The console: "g" shows the live screen, keys reach the program, Ctrl-] comes back.
new_case console
script ask.sh 'printf "\033[7m%-80s\033[m\r\n" " Backup - the title bar"; printf "Continue? "; read answer; [ "$answer" = yes ] && exit 7; exit 9'
script nj.sh 'echo hidden; sleep 30'
script fg.sh 'echo "in the foreground"; sleep 30'
printf '0 0 1 1 * ask.sh\r\n0 0 1 1 * /NJ nj.sh\r\n0 0 1 1 * /FG fg.sh\r\n' >"$CASE/Tavrix.DAT"
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR LANG=C.UTF-8 $BIN_DIR/tavrix /L; echo \$? >$CASE/rc"
until_screen "ESC-Exit" 10 || fail "console did not come up"
screen >"$CASE/main"
keys e
until_screen "Running" 5 || fail "ask.sh not running"
keys g
until_screen "Continue?" 5 && pass "g shows the session's screen" || { fail "g"; screen; }
screen | grep -q "Ctrl-] returns" && pass "the view tells its hot key" || fail "hot key note"
screen | sed -n 1p | grep -q "Backup - the title bar *$" && screen | sed -n 25p | grep -q "Ctrl-] returns *$" &&
  pass "the note lies on the lowest row the program does not use, not on its title bar" ||
  { fail "the note's row"; screen; }
keys yes Enter
wait_for "$CASE/Tavrix.LOG" "Queue #001 ask.sh Terminated, RC: 007" 10 && pass "the typed answer reaches the program" ||
  { fail "answer"; cat "$CASE/Tavrix.LOG"; }
until_screen "ended" 5 && pass "the last screen stays after the end" || fail "ended note"
keys C-]
until_screen "001  OS2" 5
diff <(screen | sed 5,11d) <(sed 5,11d "$CASE/main") && pass "the hot key brings back the main screen whole" ||
  { fail "main screen after the view"; screen; }
keys g
until_screen "Esc returns" 5 && pass "g without a session shows the kept run" || { fail "kept run view"; screen; }
screen | grep -q "Continue? yes" && pass "the kept run holds the dialogue" || fail "kept run text"
keys Escape
until_screen "001  OS2" 5 || fail "back from the kept run"
keys Down e
until_screen "Running" 5
# The pause after "g" shows once "g" is done with.
keys g M-p
until_screen "[PAUSE]" 5 || fail "no pause after g"
screen | grep -q hidden && fail "a /NJ session was shown" || pass "a /NJ session does not come up"
keys M-p
eventually 5 not_shown "[PAUSE]" || fail "the pause stays"
keys t
eventually 5 no_process "$CASE/nj.sh"
pgrep -f "$CASE/nj.sh" >/dev/null && fail "t left the session running" || pass "t ends the session on its terminal"
keys Down e
until_screen "in the foreground" 5 && pass "a /FG session takes the screen at its start" || { fail "/FG"; screen; }
keys C-] Escape
eventually 5 test -s "$CASE/rc"
[ "$(cat "$CASE/rc" 2>/dev/null)" = 0 ] && pass "Esc ends the console" || fail "console exit"
pgrep -f "$CASE/fg.sh" >/dev/null && fail "the shutdown left a data-file session" || pass "the shutdown ends data-file sessions"

# Headless: attach from another terminal answers a waiting job; the pipe serves others meanwhile.
new_case attach
script ask.sh 'printf "Proceed? "; read answer; [ "$answer" = yes ] && exit 7; exit 9'
printf '0 0 1 1 * ask.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && exec "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
"$TVXCTL" set start 1 >/dev/null
wait_for "$CASE/Tavrix.LOG" "Launching #001 ask.sh" 5
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $TVXCTL attach 1; echo \$? >$CASE/attached"
until_screen "Proceed?" 5 && pass "attach shows the session's screen" || { fail "attach"; screen; }
"$TVXCTL" info q >"$CASE/info" && grep -q "ask.sh .*Running" "$CASE/info" && pass "the pipe answers while attached" ||
  { fail "info while attached"; cat "$CASE/info"; }
keys yes Enter
wait_for "$CASE/Tavrix.LOG" "Queue #001 ask.sh Terminated, RC: 007" 10 && pass "the attached answer ends the job with its code" ||
  { fail "attached answer"; cat "$CASE/Tavrix.LOG"; }
eventually 5 test -s "$CASE/attached"
[ "$(cat "$CASE/attached" 2>/dev/null)" = 0 ] && pass "attach ends with the session" || fail "attach end"

kill -TERM "$PID"
wait "$PID"

# An AT session outlives Tavrix and its output is still kept. Neither job holds a descriptor that
# Tavrix inherited: a supervisor's pipe sees its end as soon as Tavrix has ended.
new_case outlive
printf '* * * * * fds.sh\r\n' >"$CASE/Tavrix.DAT"
script fds.sh '[ -e /proc/$$/fd/9 ] && echo "fd 9 inherited" || echo "fd 9 closed"'
# It waits for a file rather than a time: under faketime a sleep may be cut short.
script late.sh '[ -e /proc/$$/fd/9 ] && echo "fd 9 inherited" || echo "fd 9 closed"; while [ ! -e go-on ]; do sleep 0.2; done; echo "AT job finished"'
mkfifo "$CASE/supervisor"
(cat "$CASE/supervisor" >/dev/null; echo seen >"$CASE/pipe-ended") &
(cd "$CASE" && exec faketime -f "@2026-12-22 07:59:58" "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1 9>"$CASE/supervisor") &
PID=$!
wait_pipe
"$TVXCTL" at 2026-12-22 08:00 late.sh >/dev/null
wait_for "$CASE/Tavrix.LOG" "Launching AT #" 10
wait_for "$CASE/Tavrix.LOG" "Queue #001 fds.sh Terminated" 10
stop_tavrix
eventually 2 test -e "$CASE/pipe-ended"
[ -e "$CASE/pipe-ended" ] && pgrep -f "$CASE/late.sh" >/dev/null &&
  pass "the supervisor's pipe ends with Tavrix while the AT job runs" || fail "the pipe outlived Tavrix"
pgrep -f "$CASE/late.sh" >/dev/null && pass "the AT session outlives Tavrix" || fail "AT session ended with Tavrix"
touch "$CASE/go-on"
eventually 8 compgen -G "$CASE/Tavrix.OUT/at-late.sh-*/*.txt" >/dev/null
grep -qs "AT job finished" "$CASE"/Tavrix.OUT/at-late.sh-*/*.txt && pass "its output is kept after Tavrix ended" ||
  { fail "AT output"; find "$CASE/Tavrix.OUT"; }
grep -qs "fd 9 closed" "$CASE"/Tavrix.OUT/at-late.sh-*/*.txt && pass "the AT job holds no inherited descriptor" || fail "AT job fds"
grep -qs "fd 9 closed" "$CASE"/Tavrix.OUT/fds.sh-*/*.txt && pass "the data-file job holds no inherited descriptor" || fail "job fds"
finish
