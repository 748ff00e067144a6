#!/usr/bin/env bash
# tvxctl list and tvxctl log against the built program under a fixed fake time.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"

new_case list
script job.sh 'exit 3'
# Every minute; never (31 April); 29 February from a year that is not a leap year; a 15th that
# is a Monday; a year end.
printf '* * * * * job.sh a\xfe\r\n0 0 31 4 * job.sh never\r\n30 9 29 2 * job.sh leap\r\n' >"$CASE/Tavrix.DAT"
printf '0,30 * 15 * 1 job.sh both\r\n0 0 1 * * job.sh monthly\r\n' >>"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #001 job.sh a" 10 "the every-minute entry ran at 08:00"
wait_for "$CASE/Tavrix.LOG" "Terminated, RC: 003" 10
"$CTL" at 2026-12-22 10:00 job.sh later >/dev/null
"$CTL" list >"$CASE/list.txt"
row() {  # row REGEX NAME
  if grep -Eq -- "$1" "$CASE/list.txt"; then pass "$2"; else fail "$2: /$1/ not in"; cat "$CASE/list.txt"; fi
}
row '^001  (Ready|Running) +2026-12-22 08:0[12] +in 1m +2026-12-22 08:0[01]:[0-9]{2} +3 +[0-9]+s +job\.sh a■$' \
  "every minute: next minute, last start, rc and time taken"
row '^002  Ready +never +never +- +- +- +job\.sh never$' "31 April: never"
row '^003  Ready +2028-02-29 09:30 +in 434d 1h (29|30)m +- +- +- +job\.sh leap$' "29 February of 2028"
row '^004  Ready +2027-02-15 00:00 +in 54d (16h 0|15h 59)m +- +- +- +job\.sh both$' "day and weekday both"
row '^005  Ready +2027-01-01 00:00 +in 9d (16h 0|15h 59)m +- +- +- +job\.sh monthly$' "across the year end"
row '^AT entries:$' "AT section"
row '^001  Ready +2026-12-22 10:00 +in (2h 0|1h 5[0-9])m +job\.sh later$' "AT entry with its time"

"$CTL" list --json >"$CASE/list.json"
if python3 - "$CASE/list.json" <<'PY'
import json, sys
rows = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))  # strict: valid UTF-8 only
assert isinstance(rows, list) and len(rows) == 6, rows
entry = ["formatVersion", "kind", "number", "state", "nextDue", "timeLeft", "secondsLeft",
         "lastStart", "lastRc", "lastDurationSeconds", "program", "arguments", "paused"]
at = ["formatVersion", "kind", "number", "state", "atDate", "atTime", "nextDue", "timeLeft",
      "secondsLeft", "program", "arguments", "paused"]
for r in rows[:5]:
    assert list(r) == entry, r
assert list(rows[5]) == at, rows[5]
assert all(r["formatVersion"] == 2 and None not in r.values() for r in rows), rows
assert rows[0]["arguments"] == "a\u25a0" and rows[0]["lastRc"] == 3, rows[0]
assert rows[0]["lastStart"].startswith("2026-12-22 08:00:"), rows[0]
assert rows[0]["lastDurationSeconds"] >= 0 and rows[1]["lastDurationSeconds"] == -1, rows
assert rows[1]["nextDue"] == "" and rows[1]["timeLeft"] == "never" and rows[1]["lastRc"] == -1
assert rows[2]["nextDue"] == "2028-02-29 09:30" and rows[2]["secondsLeft"] > 434 * 86400
assert rows[5]["kind"] == "at" and rows[5]["nextDue"] == "2026-12-22 10:00", rows[5]
assert (rows[5]["atDate"], rows[5]["atTime"]) == ("2026-12-22", "10:00"), rows[5]
PY
then pass "list --json shape"; else fail "list --json"; cat "$CASE/list.json"; fi

# The log as UTF-8: the 0xFE of the arguments as the small square, LF line ends.
cd "$CASE"
"$CTL" pause  # no new lines from the clock while the file is compared
"$CTL" log -n 3 >"$CASE/log3.txt"
[ "$(wc -l <"$CASE/log3.txt")" = 3 ] && pass "log -n 3 gives three lines" || { fail "log -n 3"; cat "$CASE/log3.txt"; }
[ "$(tail -n 1 "$CASE/log3.txt")" = "$(tail -n 1 "$CASE/Tavrix.LOG" | tr -d '\r')" ] &&
  pass "log -n ends with the file's last line" || fail "log -n last line"
"$CTL" log | grep -q "Launching #001 job.sh a■$" && pass "0xFE shown as ■" || fail "log: no ■"
! "$CTL" log | grep -q $'\r' && pass "no CR in the log output" || fail "CR in the log output"
"$CTL" log -f -n 0 >"$CASE/follow.txt" &
follower=$!
eventually 10 waits_in_poll $follower || fail "log -f does not wait for lines"
"$CTL" set start 2 >/dev/null
expect_soon "$CASE/follow.txt" "Launching #002 job.sh never" 5 "log -f shows a new line"
kill "$follower"
wait "$follower" 2>/dev/null
(cd "$WORK" && "$CTL" log >/dev/null 2>"$CASE/nolog.txt")
[ $? = 1 ] && grep -q "no log file" "$CASE/nolog.txt" && pass "no log file: exit 1" || fail "no log file"
"$CTL" log -C "$CASE" -n 1 | grep -q . && pass "log -C DIR" || fail "log -C DIR"
stop_tavrix
[ "$RC" = 0 ] && pass "stopped in order" || fail "exit code $RC"

finish
