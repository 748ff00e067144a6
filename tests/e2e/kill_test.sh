#!/usr/bin/env bash
# The built program killed with SIGKILL at random moments while clients hand it AT lines, some
# due at once (started and taken out again), the others tomorrow; then restarted on the same
# files. After every kill Tavrix.AT must be whole (but for the unanswered line a kill cut) and
# hold every line that was answered as accepted and is not due exactly once, and no line twice. TVX_KILLS sets the number of kills.
# Then restarts that straddle a minute with AT jobs due in it (TVX_STRADDLES rounds): a kill just
# before or just after the minute, a start after it; every accepted job runs exactly once.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
KILLS=${TVX_KILLS:-8}
RANDOM=1224

new_case kill
script mark.sh 'exit 0'
printf '0 0 1 1 * mark.sh\r\n' >"$CASE/Tavrix.DAT"
at_date() { printf '%s%d' "$(date -d "$1" +%m/%d/)" $(($(date -d "$1" +%Y) - 1900)); }

# send FIRST-ID: AT lines until Tavrix no longer answers; each answered one goes to acks.txt.
send() {
  local id=$1 line rc tomorrow
  tomorrow="$(at_date tomorrow) 09:00"
  while :; do
    # "now" or "later" in the line tells the kind.
    if ((id % 3 == 0)); then
      line="@ $(at_date now) $(date +%H:%M) 01/01/126 00:00 mark.sh now$id"
    else
      line="@ $tomorrow 01/01/126 00:00 mark.sh later$id"
    fi
    echo "$line" >>"$CASE/sent.txt"
    "$CTL" at --line "$line" >/dev/null 2>&1
    rc=$?
    [ $rc = 0 ] && echo "$line" >>"$CASE/acks.txt" && echo "$line" >>"$CASE/answered.txt"
    [ $rc = 3 ] && ! kill -0 "$PID" 2>/dev/null && return
    id=$((id + 1))
  done
}

: >"$CASE/acks.txt"
: >"$CASE/answered.txt"
: >"$CASE/sent.txt"
bad=0
for ((round = 0; round < KILLS && bad == 0; round++)); do
  (cd "$CASE" && exec "$BIN_DIR/tavrix" /L </dev/null >>"$CASE/out" 2>&1) &
  PID=$!
  send $((round * 100000)) &
  sender=$!
  sleep "0.$((RANDOM % 9 + 1))$((RANDOM % 10))"  # the kill's moment: 0.1 to 1 s, in the start-up or under way
  kill -KILL "$PID"
  wait "$PID" 2>/dev/null
  wait "$sender"
  file="$CASE/Tavrix.AT"
  [ -e "$file" ] || : >"$file"
  tr -d '\r' <"$file" >"$CASE/lines.txt"
  if [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" != "0a" ]; then
    # A kill can stop a write at a page boundary: the line it cut was never answered, and the
    # next start takes it out before it reads or appends.
    torn=$(tail -n 1 "$CASE/lines.txt")
    sed -i '$d' "$CASE/lines.txt"
    if ! grep -vxF -f "$CASE/acks.txt" "$CASE/sent.txt" | awk -v t="$torn" 't == "" || index($0, t) == 1 { f = 1 } END { exit !f }'; then
      fail "round $round: Tavrix.AT not whole: $torn"; bad=1
    fi
  fi
  unknown=$(grep -vxF -f "$CASE/sent.txt" "$CASE/lines.txt" | head -n 3)
  [ -z "$unknown" ] || { fail "round $round: lines never sent: $unknown"; bad=1; }
  twice=$(sort "$CASE/lines.txt" | uniq -d | head -n 3)
  [ -z "$twice" ] || { fail "round $round: lines twice: $twice"; bad=1; }
  # Answered lines for tomorrow are there; answered due ones were started before the answer.
  missing=$(grep " mark.sh later" "$CASE/acks.txt" | grep -vxF -f "$CASE/lines.txt" | head -n 3)
  [ -z "$missing" ] || { fail "round $round: answered lines lost: $missing"; bad=1; }
  started=$(grep " mark.sh now" "$CASE/acks.txt" | grep -xF -f - "$CASE/lines.txt" | head -n 3)
  [ -z "$started" ] || { fail "round $round: started lines still there: $started"; bad=1; }
  # Keep the file small for long runs: the test, like a user, takes out older lines between runs.
  if [ "$(wc -l <"$CASE/lines.txt")" -gt 200 ]; then
    tail -n 100 "$file" >"$file.new" && mv "$file.new" "$file"
    tr -d '\r' <"$file" | grep -xF -f - "$CASE/acks.txt" >"$CASE/acks.new"
    mv "$CASE/acks.new" "$CASE/acks.txt"
  fi
done
[ $bad = 0 ] && pass "$KILLS kills, $(wc -l <"$CASE/answered.txt") lines answered as accepted: none lost or doubled"
grep -q "Tavrix.AT\|FATAL" "$CASE/out" && { fail "error output"; cat "$CASE/out"; }
# Restarts around a minute with AT jobs due in it, under a clock that moves on from round to
# round: each round accepts jobs for its minute, is killed a moment before or after it and
# started again after it. Every accepted job runs once, late if need be; no job runs twice.
new_case straddle
script mark.sh 'echo "$1" >> runs.txt'
printf '0 0 1 1 * mark.sh\r\n' >"$CASE/Tavrix.DAT"
: >"$CASE/acks.txt"
: >"$CASE/runs.txt"
STRADDLES=${TVX_STRADDLES:-4}
child_of() { pgrep -P "$1" -f tavrix || echo "$1"; }
all_ran() { [ -z "$(grep -vxF -f "$CASE/runs.txt" "$CASE/acks.txt")" ]; }
bad=0
for ((round = 0; round < STRADDLES && bad == 0; round++)); do
  minute=$(date -d "2026-12-22 09:00 UTC + $((round * 3)) minutes" -u +%H:%M)
  before=$(date -d "2026-12-22 $minute UTC - 1 minute" -u +%H:%M)
  (cd "$CASE" && TZ=UTC exec faketime -f "@2026-12-22 $before:56" "$BIN_DIR/tavrix" /L </dev/null >>"$CASE/out" 2>&1) &
  PID=$!
  wait_pipe
  for ((j = 0; j < 5; j++)); do
    tag="r${round}j$j"
    "$CTL" at --line "@ 12/22/126 $minute 12/22/126 $before mark.sh $tag" >/dev/null 2>&1 &&
      echo "$tag" >>"$CASE/acks.txt"
  done
  # The kill's moment, 0.2 to 5.9 s: mostly before the minute, now and then just after it.
  sleep "$((RANDOM % 6)).$((RANDOM % 8 + 2))"
  kill -KILL "$(child_of "$PID")"
  wait "$PID" 2>/dev/null
  (cd "$CASE" && TZ=UTC exec faketime -f "@2026-12-22 $minute:$((RANDOM % 40 + 10))" "$BIN_DIR/tavrix" /L </dev/null >>"$CASE/out" 2>&1) &
  PID=$!
  wait_pipe
  eventually 10 all_ran
  # A second run of a job would come unannounced, and the next minute that would bound it is
  # up to 50 s away: a moment for it to show.
  sleep 0.5
  kill -KILL "$(child_of "$PID")"
  wait "$PID" 2>/dev/null
  lost=$(grep -vxF -f "$CASE/runs.txt" "$CASE/acks.txt" | head -n 3)
  [ -z "$lost" ] || { fail "round $round: accepted jobs never ran: $lost"; bad=1; }
  twice=$(sort "$CASE/runs.txt" | uniq -d | head -n 3)
  [ -z "$twice" ] || { fail "round $round: jobs ran twice: $twice"; bad=1; }
done
[ $bad = 0 ] && pass "$STRADDLES restarts around a minute, $(wc -l <"$CASE/acks.txt") jobs accepted: each ran once"
grep -q "FATAL" "$CASE/out" && { fail "error output"; cat "$CASE/out"; }
finish
