#!/usr/bin/env bash
# Restarts that straddle an AT job's minute, and a second Tavrix in the same folder: every
# accepted AT job runs once, late rather than never, with a log line that says how late. And
# what tvxctl at is told when no answer comes or the AT queue is full.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
child_of() { pgrep -P "$1" -f tavrix || echo "$1"; }
ran() { [ -e "$CASE/ran.txt" ] && grep -c . "$CASE/ran.txt" || echo 0; }

# kill -9 two seconds before the minute, a start two seconds after it; then a clean stop and a
# start two minutes after the minute.
for how in kill term; do
  new_case "$how"
  script job.sh 'echo job >> ran.txt'
  printf '0 0 1 1 * job.sh\r\n' >"$CASE/Tavrix.DAT"
  start_tavrix "@2026-12-22 07:59:55" /L
  wait_pipe
  "$CTL" at 2026-12-22 08:00 job.sh >/dev/null && pass "$how: accepted" || fail "$how: refused"
  if [ $how = kill ]; then
    kill -KILL "$(child_of "$PID")"
    wait "$PID" 2>/dev/null
    again="@2026-12-22 08:00:02"
    late="Runs Late by 0 min 0"
  else
    stop_tavrix
    again="@2026-12-22 08:02:05"
    late="Runs Late by 2 min 0"
  fi
  [ "$(ran)" = 0 ] && pass "$how: not run before its minute" || fail "$how: ran early"
  start_tavrix "$again" /L
  expect_soon "$CASE/ran.txt" job 10 "$how: the job runs after the restart"
  expect_in "$CASE/Tavrix.LOG" "NOTE: AT Queue #001 $late" "$how: logged as late"
  expect_in "$CASE/Tavrix.LOG" "Due 12/22/126 08:00  job.sh" "$how: the note names the minute and the job"
  stop_tavrix
  start_tavrix "@2026-12-22 08:03:00" /L
  wait_pipe
  stop_tavrix
  [ "$(ran)" = 1 ] && pass "$how: ran once over three starts" || fail "$how: ran $(ran) times"
  grep -qF "DATE/TIME Invalid" "$CASE/Tavrix.LOG" && fail "$how: dropped as passed" || pass "$how: never dropped"
done

# Two Tavrix in one folder, each with a runtime folder of its own: the second is refused and
# names the first; an entry of every minute and an AT job run once.
new_case twice
script every.sh 'echo every >> every.txt'
script job.sh 'echo job >> ran.txt'
printf '* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
printf '@ 12/22/126 08:00 12/22/126 07:00 job.sh\r\n' >"$CASE/Tavrix.AT"
start_tavrix "@2026-12-22 07:59:56" /L
wait_pipe
first=$(child_of "$PID")
mkdir -m 700 "$WORK/run2"
(cd "$CASE" && XDG_RUNTIME_DIR="$WORK/run2" exec faketime -f "@2026-12-22 07:59:57" \
  timeout 20 "$BIN_DIR/tavrix" /L </dev/null >"$CASE/second.out" 2>&1)
rc=$?
[ $rc = 253 ] && pass "the second exits 253" || fail "the second exited $rc"
expect_in "$CASE/second.out" "Another Tavrix runs in $CASE: process $first" "the second names the first"
expect_soon "$CASE/every.txt" every 10 "the first runs its entry"
expect_soon "$CASE/ran.txt" job 5 "the first runs the AT job"
# Both ends logged: the minute's starts are all made, and what the jobs write is written.
wait_count "$CASE/Tavrix.LOG" "Terminated" 2 10 || fail "the runs did not end"
[ "$(grep -c . "$CASE/every.txt")" = 1 ] && [ "$(ran)" = 1 ] && pass "each job once" ||
  fail "every.sh $(grep -c . "$CASE/every.txt") times, job.sh $(ran) times"
grep -qF "OFFLINE" "$CASE/Tavrix.LOG" && fail "the second wrote in the first's log" || pass "the first's log untouched"
stop_tavrix

# An AT request that Tavrix took but did not answer in time (stopped): tvxctl says it may still
# be carried out, with its own exit code; the same request again queues nothing twice.
new_case unanswered
script job.sh 'echo job >> ran.txt'
printf '0 0 1 1 * job.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
kill -STOP "$(child_of "$PID")"
msg=$("$CTL" at 2026-12-22 23:58 job.sh 2>&1)
rc=$?
kill -CONT "$(child_of "$PID")"
[ $rc = 8 ] && pass "no answer: exit 8" || fail "no answer: exit $rc"
[[ $msg == *"may still be carried out (tvxctl list --at shows whether it was)"* ]] &&
  pass "no answer: says it may be carried out" || fail "no answer: $msg"
for ((i = 0; i < 50; i++)); do "$CTL" list --at | grep -q job.sh && break; sleep 0.1; done
msg=$("$CTL" at 2026-12-22 23:58 job.sh 2>&1)
rc=$?
[ $rc = 0 ] && [[ $msg == "already queued as AT entry"* ]] && pass "the retry finds the first" ||
  fail "retry: exit $rc, $msg"
[ "$("$CTL" list --at | grep -c job.sh)" = 1 ] && pass "queued once" || fail "queued twice"
"$CTL" at 2026-12-22 23:58 job.sh >/dev/null && [ "$("$CTL" list --at | grep -c job.sh)" = 2 ] &&
  pass "a later request of the same job is a request of its own" || fail "a deliberate second request"
stop_tavrix

# A full AT queue is told as full, with its own exit code, and nothing is queued.
new_case full
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
awk 'BEGIN { for (i = 0; i < 65535; i++) printf "@ 12/31/126 09:00 12/22/126 07:00 C:/bin/true %d\r\n", i }' >"$CASE/Tavrix.AT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
msg=$("$CTL" at 2026-12-31 10:00 C:/bin/true one more 2>&1)
rc=$?
[ $rc = 7 ] && [[ $msg == *"the AT queue is full (65535 entries): nothing was queued"* ]] &&
  pass "a full queue: exit 7, told as full" || fail "a full queue: exit $rc, $msg"
grep -qF "one more" "$CASE/Tavrix.AT" && fail "the line was kept" || pass "nothing queued"
stop_tavrix

finish
