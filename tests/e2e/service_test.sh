#!/usr/bin/env bash
# Tavrix as a service: a hang-up rereads the schedule and reopens the log and the service runs
# on, an interrupt stops it in order, its log lines reach standard error as they are logged (the
# journal), a fatal start says why on standard error, a second one names the first, and the user
# unit reloads with SIGHUP and leaves AT jobs alive through a stop. On the console a hang-up
# still ends the program: its terminal is gone.
# Usage: service_test.sh TAVRIX SOURCE_DIR
. "$(dirname "$0")/lib.sh"
SRC=${2:?source folder}
CTL=$BIN_DIR/tvxctl
sock="tvxsvc$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
# Job control: a background job's SIGINT is then not ignored.
set -m

# start_service: tavrix /L headless in $CASE, standard output and error apart; $PID.
start_service() {
  (cd "$CASE" && exec "$BIN_DIR/tavrix" /L </dev/null >"$CASE/stdout" 2>"$CASE/stderr") &
  PID=$!
  wait_pipe
}

new_case reload
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
start_service
expect_soon "$CASE/stderr" "Tavrix/2 v1.20 Online." 10 "journal: the start-up line while it runs"
[ -s "$CASE/stdout" ] && fail "standard output while running: $(cat "$CASE/stdout")" ||
  pass "nothing on standard output while running"
# A second entry with the old time stamp: the hang-up rereads whatever the time says.
touch -r "$CASE/Tavrix.DAT" "$CASE/stamp"
printf '0 0 1 1 * C:/bin/true\r\n0 0 2 2 * C:/bin/false\r\n' >"$CASE/Tavrix.DAT"
touch -r "$CASE/stamp" "$CASE/Tavrix.DAT"
mv "$CASE/Tavrix.LOG" "$CASE/Tavrix.LOG.1"  # rotated away
kill -HUP "$PID"
expect_soon "$CASE/Tavrix.LOG" "DataFile Altered!  Rescaning ..." 10 "SIGHUP: a new log file with the reread"
for _ in $(seq 50); do "$CTL" info q 2>/dev/null | grep -q '^002 ' && break; sleep 0.1; done
"$CTL" info q | grep -q '^002 .*false' && pass "SIGHUP: the changed data file is read" ||
  fail "entries after SIGHUP: $("$CTL" info q 2>&1)"
kill -0 "$PID" 2>/dev/null && [ "$("$CTL" ver 2>&1)" = "1.20g Vodi" ] &&
  pass "SIGHUP: the service runs on and answers" || fail "service gone after SIGHUP"
grep -q "Rescaning" "$CASE/Tavrix.LOG.1" && fail "rotated log written after SIGHUP" ||
  pass "the rotated log is left alone"
kill -INT "$PID"
wait "$PID"
rc=$?
[ "$rc" = 0 ] && pass "SIGINT exits 0" || fail "SIGINT exited $rc"
expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown ..." "SIGINT: shutdown line in the log"
expect_in "$CASE/stderr" "Tavrix/2 OFFLINE - System ShutDown ..." "journal: the shutdown line"
expect_in "$CASE/stderr" "DataFile Altered!  Rescaning ..." "journal: the reread"
grep -q $'\r' "$CASE/stderr" && fail "journal lines carry CR" || pass "journal lines are plain lines"
expect_in "$CASE/stdout" "Timed Program Execution" "normal end: the banner on standard output"
grep -q "FATAL" "$CASE/stderr" && fail "fatal text after a normal end" || pass "no fatal text after a normal end"

# A fatal start: the banner and its lines on standard error, nothing on standard output; the
# usage asked for is output.
fatal_cases=(
  "252|none|FATAL:  Can't Create/Locate File [Tavrix.DAT]|"
  "250|/X|FATAL:  Command Line Option Error [ /X ]|USAGE:  Tavrix.EXE <Optional Switches>"
  "248|comments|FATAL:  No Queue Records!|"
)
for c in "${fatal_cases[@]}"; do
  IFS='|' read -r code arg line usage <<<"$c"
  new_case "fatal$code"
  [ "$arg" = comments ] && printf '# nothing\r\n' >"$CASE/Tavrix.DAT"
  [ "$arg" = /X ] || arg=/L
  (cd "$CASE" && timeout 20 "$BIN_DIR/tavrix" "$arg" </dev/null >"$CASE/stdout" 2>"$CASE/stderr")
  rc=$?
  if [ "$rc" = "$code" ] && [ ! -s "$CASE/stdout" ] && grep -qF -- "$line" "$CASE/stderr" &&
     grep -qF "Tavrix/2 v1.20g Vodi for OS/2     Timed Program Execution" "$CASE/stderr" &&
     { [ -z "$usage" ] || grep -qF -- "$usage" "$CASE/stderr"; }; then
    pass "exit $code: banner and fatal line on standard error only"
  else
    fail "exit $code (rc $rc): stdout '$(cat "$CASE/stdout")' stderr '$(cat "$CASE/stderr")'"
  fi
done
new_case usage
(cd "$CASE" && "$BIN_DIR/tavrix" /? </dev/null >"$CASE/stdout" 2>"$CASE/stderr")
[ $? = 0 ] && grep -qF "USAGE:  Tavrix.EXE" "$CASE/stdout" && [ ! -s "$CASE/stderr" ] &&
  pass "/?: the usage on standard output" || fail "/?: stdout '$(cat "$CASE/stdout")' stderr '$(cat "$CASE/stderr")'"

# A second Tavrix of the same user keeps the fatal line and names the first one's process.
new_case first
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
start_service
first=$PID
new_case second
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && timeout 20 "$BIN_DIR/tavrix" /C- </dev/null >"$CASE/stdout" 2>"$CASE/stderr")
rc=$?
[ "$rc" = 253 ] && pass "second instance exits 253" || fail "second instance exited $rc"
expect_in "$CASE/stderr" "FATAL:  Can't create Thread [ DRQueue() ]" "second: the fatal line"
expect_in "$CASE/stderr" "Another Tavrix runs in $XDG_RUNTIME_DIR/tavrix: process $first" "second: names the first's pid"
kill -TERM "$first"
wait "$first"
[ $? = 0 ] && pass "the first stops in order" || fail "the first one's exit"

# On the console a hang-up ends Tavrix in order: nobody is left at the terminal.
new_case console
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env LC_ALL=C.UTF-8 TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $BIN_DIR/tavrix /C- /L; echo \$? >$CASE/rc"
expect_soon "$CASE/Tavrix.LOG" "Tavrix/2 v1.20 Online." 20 "console started"
con=$(tmux -L "$sock" list-panes -F '#{pane_pid}' | head -n 1)
con=$(pgrep -P "$con" -f tavrix || echo "$con")
kill -HUP "$con"
expect_soon "$CASE/rc" "0" 20 "console: SIGHUP ends it with 0"
expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown ..." "console: SIGHUP shutdown logged"
grep -q "SIGHUP" "$CASE/Tavrix.LOG" && fail "console: SIGHUP taken as a reload" || pass "console: no reload"

# The user unit: valid for systemd, reloads with SIGHUP, signals Tavrix alone on a stop.
unit=$WORK/tavrix.service
sed "s#@TAVRIX_PROGRAM@#$BIN_DIR/tavrix#" "$SRC/dist/tavrix.service.in" >"$unit"
out=$(systemd-analyze verify --man=no "$unit" 2>&1)
[ $? = 0 ] && [ -z "$out" ] && pass "systemd accepts the unit" || fail "unit: $out"
grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit" && pass "unit reloads with SIGHUP" || fail "no ExecReload"
grep -qx 'KillMode=process' "$unit" && pass "a stop leaves AT jobs and the keeper alive" || fail "KillMode"

finish
