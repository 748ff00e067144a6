#!/usr/bin/env bash
# The clock thread in the built program when time jumps while it runs: the fake time is moved
# through a timestamp file that libfaketime rereads on every reading (ten times as fast, so a
# minute passes in six seconds). The wake-up armed before the jump fires when it would have,
# and the minutes since the last examined one are then caught up, or given up past 3 hours.
# A step back repeats no fixed time and stops no entry of every minute.
# libfaketime takes a new time at the first reading after the change, which is the wake-up
# itself here; file times are left real, as a clock change leaves them.
. "$(dirname "$0")/lib.sh"
FAKELIB=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$FAKELIB" ] || { echo "libfaketime not found"; exit 1; }

# start_moved "FAKETIME TIME" ARGS...: tavrix headless in $CASE, its time in $CASE/faketime,
# in the time zone $ZONE when set.
start_moved() {
  echo "$1" >"$CASE/faketime"
  shift
  (cd "$CASE" && exec env ${ZONE:+TZ=$ZONE} LD_PRELOAD="$FAKELIB" FAKETIME_TIMESTAMP_FILE="$CASE/faketime" \
    FAKETIME_NO_CACHE=1 NO_FAKE_STAT=1 "$BIN_DIR/tavrix" "$@" </dev/null >"$CASE/out" 2>&1) &
  PID=$!
}
minute_of() { grep -F -- "$2" "$1" | head -n 1 | cut -c11-15; }  # HH:MM of the first line with TEXT

new_case step_forward
for name in one two three every; do script $name.sh "echo $name >> ran.txt"; done
printf '1 8 * * * one.sh\r\n2 8 * * * two.sh\r\n3 8 * * * three.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "@2026-12-22 07:59:58 x10" /L
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #004 every.sh" 10 "first boundary"
echo "@2026-12-22 08:03:20 x10" >"$CASE/faketime"
expect_soon "$CASE/Tavrix.LOG" "Launching #003 three.sh" 20 "minutes after a step forward are examined"
# Once the next minute has started every.sh, no start of the catch-up can still come.
wait_count "$CASE/Tavrix.LOG" "Launching #004 every.sh" $(($(count "$CASE/Tavrix.LOG" "Launching #004 every.sh") + 1)) 10 ||
  fail "no minute after the catch-up"
for n in "#001 one.sh" "#002 two.sh" "#003 three.sh"; do
  [ "$(count "$CASE/Tavrix.LOG" "Launching $n")" = 1 ] && pass "$n started once" || fail "$n: $(count "$CASE/Tavrix.LOG" "Launching $n") starts"
done
woke=$(minute_of "$CASE/Tavrix.LOG" "Launching #001 one.sh")
[ "$(minute_of "$CASE/Tavrix.LOG" "Launching #003 three.sh")" = "$woke" ] && pass "caught up in one wake-up" || fail "catch-up spread"
[ "$(grep -F "$woke Launching #" "$CASE/Tavrix.LOG" | cut -c17- | tr -d '\r' | tr '\n' '|')" = \
  "Launching #001 one.sh  |Launching #004 every.sh  |Launching #002 two.sh  |Launching #003 three.sh  |" ] &&
  pass "in minute order, every.sh once" || { fail "catch-up order"; cat "$CASE/Tavrix.LOG"; }
grep -qF "Time Gap" "$CASE/Tavrix.LOG" && fail "a short step logged as a gap" || pass "no gap note"
stop_tavrix

new_case gap
for name in one every; do script $name.sh "echo $name >> ran.txt"; done
printf '1 8 * * * one.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "@2026-12-22 07:59:58 x10" /L
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #002 every.sh" 10 "first boundary"
echo "@2026-12-22 11:30:20 x10" >"$CASE/faketime"
expect_soon "$CASE/Tavrix.LOG" "Minutes Ignored!" 20 "a gap of over 3 hours is noted"
woke=$(minute_of "$CASE/Tavrix.LOG" "Minutes Ignored!")
missed=$(( (10#${woke:0:2} * 60 + 10#${woke:3:2}) - (8 * 60) - 1 ))
expect_in "$CASE/Tavrix.LOG" "$woke NOTE: Time Gap!  $missed Minutes Ignored!" "the note counts the minutes given up"
expect_soon "$CASE/Tavrix.LOG" "$woke Launching #002 every.sh" 5 "the current minute is examined"
grep -qF "one.sh" "$CASE/Tavrix.LOG" && fail "a minute of the gap was examined" || pass "the gap is not caught up"
grep -qF "Rescaning" "$CASE/Tavrix.LOG" && fail "a clock change taken for a data file change" || pass "no rescan"
stop_tavrix

new_case step_back
for name in fixed every; do script $name.sh "echo $name >> ran.txt"; done
printf '0 8 * * * fixed.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "@2026-12-22 07:59:58 x10" /L
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #002 every.sh" 10 "first boundary"
echo "@2026-12-22 07:59:50 x10" >"$CASE/faketime"
expect_soon "$CASE/Tavrix.LOG" "08:01 Launching #002 every.sh" 25 "on past the minutes already examined"
[ "$(grep -F "Launching #" "$CASE/Tavrix.LOG" | cut -c11-15,17- | tr -d '\r' | tr '\n' '|')" = \
  "08:00Launching #001 fixed.sh  |08:00Launching #002 every.sh  |07:59Launching #002 every.sh  |08:00Launching #002 every.sh  |08:01Launching #002 every.sh  |" ] &&
  pass "after a step back the entry of every minute runs on, the fixed one not again" || { fail "step back"; cat "$CASE/Tavrix.LOG"; }
stop_tavrix

# A step back of an hour (a time-sync correction), sixty times as fast: the entry of every
# minute runs in each minute throughout, the fixed time that already ran does not run again,
# and the list never shows a next run that will not come.
new_case step_back_hour
for name in fixed every; do script $name.sh "echo $name >> ran.txt"; done
printf '3 7 * * * fixed.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "@2026-12-22 07:02:57 x60" /L
expect_soon "$CASE/Tavrix.LOG" "07:03 Launching #002 every.sh" 10 "first boundary"
echo "@2026-12-22 06:03:40 x60" >"$CASE/faketime"
expect_soon "$CASE/Tavrix.LOG" "Time Set Back 60 Minutes!" 5 "the step back is logged with its size"
expect_soon "$CASE/Tavrix.LOG" "06:05 Launching #002 every.sh" 5 "runs on after the step back"
"$BIN_DIR/tvxctl" list >"$CASE/list.txt"
grep -F "fixed.sh" "$CASE/list.txt" | grep -qF "2026-12-23 07:03" &&
  pass "the list shows tomorrow's run, not one that will not come" || { fail "next run"; cat "$CASE/list.txt"; }
# 62 minutes at 60 x take a minute; a loaded machine under a sanitizer may take twice that.
expect_soon "$CASE/Tavrix.LOG" "07:04 Launching #002 every.sh" 180 "past the repeated span"
minutes=$(grep -F "Launching #002 every.sh" "$CASE/Tavrix.LOG" | cut -c11-15 | sort -u | wc -l)
[ "$minutes" = 62 ] && pass "every.sh in each of the 62 minutes" || fail "every.sh in $minutes minutes"
[ "$(count "$CASE/Tavrix.LOG" "Launching #001 fixed.sh")" = 1 ] && pass "fixed.sh once" ||
  fail "fixed.sh $(count "$CASE/Tavrix.LOG" "Launching #001 fixed.sh") times"
stop_tavrix

# A jump of four hours forward with an AT job inside it: the gap is not caught up, the AT job
# runs once, late.
new_case gap_at
script job.sh 'echo job >> ran.txt'
script every.sh 'echo every >> every.txt'
printf '* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
printf '@ 12/22/126 10:00 12/22/126 07:00 job.sh\r\n' >"$CASE/Tavrix.AT"
start_moved "@2026-12-22 07:59:58 x10" /L
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #001 every.sh" 10 "first boundary"
echo "@2026-12-22 12:00:20 x10" >"$CASE/faketime"
expect_soon "$CASE/Tavrix.LOG" "Minutes Ignored!" 20 "the gap is noted"
expect_soon "$CASE/ran.txt" job 5 "the AT job in the gap runs"
expect_in "$CASE/Tavrix.LOG" "NOTE: AT Queue #001 Runs Late by 2 h" "it runs late, logged"
# Two more minutes, either of which could start it again.
wait_for "$CASE/Tavrix.LOG" "12:02 Launching #001 every.sh" 20 || fail "no minutes after the gap"
[ "$(grep -c . "$CASE/ran.txt")" = 1 ] && [ "$(count "$CASE/Tavrix.LOG" "Launching AT #001")" = 1 ] &&
  pass "the AT job once" || fail "the AT job $(grep -c . "$CASE/ran.txt") times"
stop_tavrix

# Daylight saving time in Berlin. The skipped hour (02:00 CET becomes 03:00 CEST): its entries
# start right after the change, each once, in minute order.
ZONE=Europe/Berlin
new_case skipped_hour
for name in night three every; do script $name.sh "echo $name >> ran.txt"; done
printf '30 2 * * * night.sh\r\n0 3 * * * three.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "@2026-03-29 01:59:58 x10" /L
expect_soon "$CASE/Tavrix.LOG" "Launching #002 three.sh" 10 "first boundary after the change"
# Every start up to the next minute's.
wait_for "$CASE/Tavrix.LOG" "03:01 Launching #003 every.sh" 10 || fail "no minute after the change"
[ "$(sed '/ 03:01 /,$d' "$CASE/Tavrix.LOG" | grep -F "Launching #" | cut -c1-15,17- | tr -d '\r' | tr '\n' '|')" = \
  "03/29/126 03:00Launching #003 every.sh  |03/29/126 03:00Launching #001 night.sh  |03/29/126 03:00Launching #002 three.sh  |" ] &&
  pass "skipped minutes examined at 03:00, each entry once" || { fail "skipped hour"; cat "$CASE/Tavrix.LOG"; }
stop_tavrix

# The repeated hour (03:00 CEST becomes 02:00 CET), started at 02:58:58 CEST through an offset
# (the local time alone would name the second pass): a fixed hour runs in the first pass only,
# an entry of every hour in both.
new_case repeated_hour
for name in inhour every; do script $name.sh "echo $name >> ran.txt"; done
printf '* 2 * * * inhour.sh\r\n* * * * * every.sh\r\n' >"$CASE/Tavrix.DAT"
start_moved "-$(($(date +%s) - $(date -d "2026-10-25 00:58:58 UTC" +%s))) x10" /L
expect_soon "$CASE/Tavrix.LOG" "10/25/126 02:01 Launching #002 every.sh" 25 "every hour's entry runs on in the repeated hour"
[ "$(grep -F "Launching #" "$CASE/Tavrix.LOG" | cut -c11-15,17- | tr -d '\r' | tr '\n' '|')" = \
  "02:59Launching #001 inhour.sh  |02:59Launching #002 every.sh  |02:00Launching #002 every.sh  |02:01Launching #002 every.sh  |" ] &&
  pass "the fixed hour runs once" || { fail "repeated hour"; cat "$CASE/Tavrix.LOG"; }
stop_tavrix
unset ZONE

finish
