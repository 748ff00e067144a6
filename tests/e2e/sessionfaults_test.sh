#!/usr/bin/env bash
# Sessions under faults a real machine has: jobs that redirect or close their own streams, too
# few descriptors for every due job, and stops and starts of a job that ignores the stop.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
FAST="@2026-12-22 07:59:58 x10"
kept_output() { "$TVXCTL" output "$1" >"$2" 2>/dev/null; }  # kept_output ENTRY FILE

# A job that redirects its streams, or closes them, at its top runs to its end with its own
# return code; what it printed before is kept.
new_case own_streams
script redirect.sh 'echo "before the redirect"; exec </dev/null >>own.log 2>&1; sleep 3; echo "after the redirect"; exit 7'
script closed.sh 'echo "before the close"; exec >&- 2>&- <&-; sleep 3; echo "closed ran on" >>closed.log; exit 5'
printf '0 8 * * * redirect.sh\r\n0 8 * * * closed.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
expect_soon "$CASE/Tavrix.LOG" "Queue #001 redirect.sh Terminated, RC: 007" 20 "a job that redirects its streams ends with its own code"
expect_soon "$CASE/Tavrix.LOG" "Queue #002 closed.sh Terminated, RC: 005" 20 "a job that closes its streams ends with its own code"
expect_in "$CASE/own.log" "after the redirect" "the redirected job did its work"
expect_in "$CASE/closed.log" "closed ran on" "the job without streams did its work"
for n in 1 2; do
  eventually 5 kept_output $n "$CASE/o$n"
done
expect_in "$CASE/o1" "before the redirect" "what was printed before the redirect is kept"
expect_in "$CASE/o2" "before the close" "what was printed before the close is kept"
stop_tavrix

# An AT job that outlives Tavrix and closes its streams afterwards still runs to its end.
new_case at_after_tavrix
script late.sh 'echo "before the close"; while [ ! -e go-on ]; do sleep 0.2; done; exec >&- 2>&- <&-; sleep 1; echo done >at-done'
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
"$TVXCTL" at 2026-12-22 08:00 late.sh >/dev/null
expect_soon "$CASE/Tavrix.LOG" "Launching AT #" 10 "the AT job starts"
stop_tavrix
touch "$CASE/go-on"
eventually 10 test -e "$CASE/at-done" && pass "it is not hung up when it closes its streams" || fail "the AT job was ended"
eventually 5 compgen -G "$CASE/Tavrix.OUT/at-late.sh-*/*.txt" >/dev/null
grep -qs "before the close" "$CASE"/Tavrix.OUT/at-late.sh-*/*.txt && pass "what it printed is kept" ||
  { fail "AT output"; find "$CASE/Tavrix.OUT"; }

# Too few descriptors for 80 jobs due together, minute after minute: no crash, the starts that
# find none free are made late as the earlier runs end, every start has its end, every run is
# kept or its failure logged.
new_case descriptors
script job.sh 'echo "run $1"; sleep 5'
for ((n = 1; n <= 80; n++)); do printf '* * * * * job.sh %d\r\n' $n; done >"$CASE/Tavrix.DAT"
(cd "$CASE" && ulimit -n 64 && exec faketime -f "$FAST" "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
# Four minutes: the last minute's runs end within the next, before Tavrix is stopped.
expect_soon "$CASE/Tavrix.LOG" "08:04 Launching" 60 "minutes pass with too few descriptors"
# No further minute starts; the starts still waiting for a terminal are made and end. The counts
# alone can meet between an end and the start it frees, and an entry waiting in line is not shown
# running by the list, but the running counts hold it from the moment it waits.
"$TVXCTL" pause >/dev/null
all_ended() {
  [ "$(count "$CASE/Tavrix.LOG" Launching)" -eq "$(count "$CASE/Tavrix.LOG" Terminated)" ] &&
    "$TVXCTL" info | grep -q 'running PM 0, OS2 0, VDM 0;'
}
eventually 30 all_ended || fail "runs still going after 30 s: $("$TVXCTL" info)"
kill -0 "$PID" 2>/dev/null && pass "Tavrix is still running" || { fail "Tavrix ended"; cat "$CASE/out"; }
stop_tavrix
[ "$RC" = 0 ] && pass "SIGTERM exits 0 after the fault" || { fail "exit $RC"; cat "$CASE/out"; }
grep -qiE "sanitizer|malloc|double free|corrupted|Aborted" "$CASE/out" && { fail "memory fault"; cat "$CASE/out"; } || pass "no memory fault"
# A launch line followed by the refusal is a start that failed; any other has its end.
awk '/Launching #/ { sub(/.*Launching #/, ""); entry = $1; starts[entry]++; next }
     /ERROR: DSS - No Session Available!/ { if (entry != "") { refused[entry]++; total++ } }
     / job.sh Terminated, RC: 000/ { sub(/.*Queue #/, ""); ends[$1]++ }
     { entry = "" }
     END { for (e in starts) print e, starts[e] - refused[e], ends[e] + 0; print "refused", total + 0 }' \
  "$CASE/Tavrix.LOG" >"$CASE/runs"
refused=$(awk '$1 == "refused" { print $2 }' "$CASE/runs")
started=$(awk '$1 != "refused" { n += $2 } END { print n + 0 }' "$CASE/runs")
kept=$(find "$CASE/Tavrix.OUT" -name '*.txt' 2>/dev/null | wc -l)
notKept=$(count "$CASE/Tavrix.LOG" "not kept!")
[ "$started" -ge 80 ] && [ "$refused" -eq 0 ] && pass "no start refused ($started made)" ||
  fail "$started started, $refused refused"
late=$(grep -c "NOTE: No Terminal Free!  [0-9]* Start(s) Made Late" "$CASE/Tavrix.LOG")
[ "$late" -ge 1 ] && [ "$late" -le 7 ] && pass "late starts are noted once a minute ($late notes)" ||
  fail "$late notes of late starts"
awk '$1 != "refused" && $2 != $3 { bad = bad " #" $1 ": " $2 " runs, " $3 " ends" } END { if (bad) { print bad; exit 1 } }' \
  "$CASE/runs" && pass "every run of every entry ends once with code 0" || fail "runs without their end"
[ $((kept + notKept)) -eq "$started" ] && pass "every run kept or its failure logged" || fail "$started runs, $kept kept, $notKept logged"
[ "$(count "$CASE/Tavrix.LOG" "job.sh Terminated")" -eq "$started" ] && pass "no end without its start" || fail "ends without a start"

# Descriptors too few for any start, and no session that could give some back: the start is
# refused at once.
new_case no_descriptors
script job.sh 'echo run'
printf '0 0 1 1 * job.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && ulimit -n 30 && exec "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
"$TVXCTL" set start 1 >/dev/null
expect_soon "$CASE/Tavrix.LOG" "ERROR: DSS - No Session Available!" 10 "a start that cannot happen is refused"
stop_tavrix

# Stop, start, stop, start on a job that ignores the stop: one copy at a time, every start has
# its end, nothing running afterwards.
new_case stubborn
script stubborn.sh 'trap "" TERM; echo "copy $$" >>copies; while :; do sleep 1; done'
printf '0 0 1 1 * stubborn.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:00:00" /L
wait_pipe
"$TVXCTL" set start 1 >/dev/null
expect_soon "$CASE/Tavrix.LOG" "Launching #001 stubborn.sh" 10 "first start"
wait_for "$CASE/copies" "copy" 10
"$TVXCTL" set stop 1 >/dev/null
"$TVXCTL" set start 1 >/dev/null
expect_soon "$CASE/Tavrix.LOG" "Queue #001 stubborn.sh Terminated, RC: 137" 15 "the stopped copy's end is logged"
# Up to that end, one start: no second copy beside the stopped one.
until_end=$(sed '/stubborn.sh Terminated/q' "$CASE/Tavrix.LOG" | grep -c Launching)
[ "$until_end" -eq 1 ] && pass "a start while the stopped copy runs makes no second copy" ||
  fail "$until_end starts before the stopped copy's end"
"$TVXCTL" set start 1 >/dev/null
wait_count "$CASE/Tavrix.LOG" Launching 2 10
[ "$(count "$CASE/Tavrix.LOG" Launching)" -eq 2 ] && pass "a start after the end starts again" || fail "no second start"
"$TVXCTL" set stop 1 >/dev/null
"$TVXCTL" set start 1 >/dev/null
wait_count "$CASE/Tavrix.LOG" Terminated 2 15
[ "$(count "$CASE/Tavrix.LOG" Launching)" -eq 2 ] && [ "$(count "$CASE/Tavrix.LOG" "Terminated, RC: 137")" -eq 2 ] &&
  pass "every start has its end" || { fail "starts and ends"; cat "$CASE/Tavrix.LOG"; }
[ "$(wc -l <"$CASE/copies")" -eq 2 ] && pass "two copies ran, one after the other" || fail "copies: $(cat "$CASE/copies")"
"$TVXCTL" --raw info q >"$CASE/info"
# The totals record: PM, OS2 and VDM entries and running counts.
tr '\372' ' ' <"$CASE/info" | tail -n 1 | grep -q "^0 0 1 0 0 0 " && pass "info shows nothing running" ||
  { fail "info after the stops"; cat -A "$CASE/info"; }
# The shutdown waits for the kill of a copy that ignores its stop, and logs its end.
"$TVXCTL" set start 1 >/dev/null
wait_count "$CASE/Tavrix.LOG" Launching 3 10
stop_tavrix
tail -n 3 "$CASE/Tavrix.LOG" | head -n 1 | grep -q "Queue #001 stubborn.sh Terminated, RC: 137" &&
  pass "the shutdown logs the end of a copy that ignored the stop" || { fail "shutdown end"; tail -n 4 "$CASE/Tavrix.LOG"; }

# A run stopped by the pipe no longer holds the data file's rescan.
new_case rescan
script long.sh 'sleep 300'
printf '0 0 1 1 * long.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "$FAST" /L
wait_pipe
"$TVXCTL" set start 1 >/dev/null
expect_soon "$CASE/Tavrix.LOG" "Launching #001 long.sh" 10 "started by the pipe"
"$TVXCTL" set stop 1 >/dev/null
expect_soon "$CASE/Tavrix.LOG" "Queue #001 long.sh Terminated, RC: 143" 10 "a run stopped by the pipe is ended"
printf '0 0 1 1 * long.sh\r\n0 0 1 1 * other.sh\r\n' >"$CASE/Tavrix.DAT"
touch -d "2026-12-22 09:00" "$CASE/Tavrix.DAT"
expect_soon "$CASE/Tavrix.LOG" "DataFile Altered!  Rescaning ..." 20 "the rescan does not wait for it"
stop_tavrix

finish
