#!/usr/bin/env bash
# The clock, the launcher and the termination monitor in the built program, time set with
# faketime (ten times as fast, so a minute passes in six seconds).
. "$(dirname "$0")/lib.sh"
FAST="@2026-12-22 07:59:58 x10"

new_case every_minute
script job.sh 'echo "$@" >> ran.txt; sleep 70; exit 3'
printf '#$ appends and exits 3\r\n* * * * * job.sh a b\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "$FAST" /L
expect_soon "$CASE/Tavrix.LOG" "12/22/126 08:00 Launching #001 job.sh a b" 5 "starts at the minute boundary"
expect_in "$CASE/Tavrix.LOG" $'\xfe appends and exits 3' "comment logged before the launch"
expect_soon "$CASE/Tavrix.LOG" "08:01 Queue #001, All ready running!" 10 "still running a minute later"
expect_soon "$CASE/Tavrix.LOG" "Queue #001 job.sh Terminated, RC: 003" 10 "end logged with its code"
expect_soon "$CASE/Tavrix.LOG" "08:02 Launching #001 job.sh a b" 10 "runs again at the next due minute"
[ "$(head -n 1 "$CASE/ran.txt")" = "a b" ] && pass "arguments reach the program" || fail "arguments: $(cat "$CASE/ran.txt")"
stop_tavrix
[ "$RC" = 0 ] && pass "SIGTERM exits 0" || fail "SIGTERM exited $RC"
# The running session is stopped by the shutdown and its end logged before the last line.
if tail -n 3 "$CASE/Tavrix.LOG" | head -n 1 | grep -q "Queue #001 job.sh Terminated, RC: 143"; then
  pass "running session stopped at shutdown"
else
  fail "shutdown stop"; cat "$CASE/Tavrix.LOG"
fi

new_case macro
script yes.sh 'exit 1'
script no.sh 'exit 0'
script prog.sh 'echo "$1" >> ran.txt'
printf '* * * * * /M:yes.sh prog.sh yes\r\n* * * * * /M:no.sh prog.sh no\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "$FAST" /L
expect_soon "$CASE/Tavrix.LOG" "Launching #001 prog.sh yes" 5 "a check answering 1 starts the program"
# The next minute comes after the first minute's checks have answered.
wait_for "$CASE/Tavrix.LOG" "08:01 Launching #001 prog.sh yes" 10 || fail "no second minute"
grep -q "Launching #002" "$CASE/Tavrix.LOG" && fail "a check answering 0 started its program" || pass "a check answering 0 starts nothing"
grep -qx "no" "$CASE/ran.txt" 2>/dev/null && fail "program of the failed check ran" || pass "program of the failed check did not run"
stop_tavrix

new_case failures
mkdir "$CASE/sub"
printf '* * * * * D:\\X.EXE\r\n* * * * * C:\\no\\such\\dir\\x.sh\r\n* * * * * missing.sh\r\n* * * * * sub\\gone.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "$FAST" /L
expect_soon "$CASE/Tavrix.LOG" "ERROR: Can't Change to Drive D:" 5 "other drive"
expect_soon "$CASE/Tavrix.LOG" "ERROR: Can't Change To Directory" 2 "missing directory"
expect_soon "$CASE/Tavrix.LOG" "ERROR: DSS - File Not Found!" 2 "missing program"
stop_tavrix

new_case notice
script five.sh 'exit 5'
printf '* * * * * /NU:0 five.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "$FAST" /L
expect_soon "$CASE/Tavrix.LOG" "Queue #001 RC should be 000" 5 "expected code checked"
stop_tavrix

# A second Tavrix of the same user cannot have the termination queue.
new_case first
script idle.sh 'exit 0'
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:00:00" /L
first=$PID
# Until the first holds the queue's name: on a loaded machine its start-up can take seconds.
held "$XDG_RUNTIME_DIR/tavrix/TAVRIX.QUE.lock" 20 || fail "the first does not hold the queue's name"
new_case second
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
rc=$(run_tavrix /C- /L)
[ "$rc" = 253 ] && pass "second instance exits 253" || fail "second instance exited $rc"
expect_in "$CASE/Tavrix.LOG" "DosCreateQueue() Failed! RC: " "queue failure logged"
expect_in "$CASE/out" "FATAL:  Can't create Thread [ DRQueue() ]" "fatal line"
PID=$first
kill -0 "$(pgrep -P "$PID" -f tavrix || echo "$PID")" 2>/dev/null && pass "first instance keeps running" || fail "first instance died"
stop_tavrix
[ "$RC" = 0 ] && pass "first instance stops in order" || fail "first instance exited $RC"

finish
