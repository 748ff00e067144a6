#!/usr/bin/env bash
# Files that are not what they claim, a data file that goes, links in the kept output and
# clients that hang: Tavrix goes on serving, keeps its schedule and writes only its own files.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
RAW="$BIN_DIR/pipeclient"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# At the start: a FIFO or a folder as the data file ends the start as a missing one does, at
# once, saying what it found; never "No Queue Records!".
for kind in fifo folder; do
  new_case "start_$kind"
  if [ $kind = fifo ]; then mkfifo "$CASE/Tavrix.DAT"; found="a FIFO"; else mkdir "$CASE/Tavrix.DAT"; found="a folder"; fi
  rc=$(run_tavrix /L)
  [ "$rc" = 252 ] && pass "$kind data file: exit 252" || fail "$kind data file: exit $rc"
  expect_in "$CASE/Tavrix.LOG" "ERROR: 'Tavrix.DAT' is $found, not a file!" "$kind data file: told"
  grep -q "No Queue Records" "$CASE/Tavrix.LOG" "$CASE/out" && fail "$kind: no records" || pass "$kind: not read as empty"
done

# At the start the AT file and the settings file are FIFOs: taken as missing, AT lines still
# accepted (into the pending file); then both files and the data file become something else
# while it runs: it answers throughout and ends on SIGTERM.
new_case swapped
printf '* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
script tick.sh 'echo tick >>ticks'
mkfifo "$CASE/Tavrix.AT" "$CASE/Tavrix.INI"
start_tavrix "@2026-12-22 08:00:50" /L
wait_pipe
expect_in "$CASE/Tavrix.LOG" "ERROR: 'Tavrix.AT' is a FIFO, not a file!" "AT FIFO told"
expect_in "$CASE/Tavrix.LOG" "ERROR: 'Tavrix.INI' is a FIFO, not a file!" "settings FIFO told"
"$CTL" at 2026-12-22 09:00 tick.sh >/dev/null && pass "AT line accepted" || fail "AT line refused"
expect_in "$CASE/PATAdd.TVX" "09:00" "AT line kept for the next start"
# A day that does not exist, from tvxctl and from a raw line.
msg=$("$CTL" at 2027-02-30 10:00 tick.sh 2>&1); rc=$?
[ $rc = 1 ] && [[ $msg == *"there is no day 2027-02-30"* ]] && pass "tvxctl refuses 2027-02-30" ||
  fail "2027-02-30: exit $rc, $msg"
"$CTL" at --line "@ 02/30/127 10:00 a b tick.sh" >/dev/null 2>&1; rc=$?
[ $rc = 1 ] && pass "the pipe refuses 02/30/127" || fail "02/30/127: exit $rc"
grep -q "02/30/127" "$CASE/PATAdd.TVX" && fail "02/30/127 kept" || pass "02/30/127 not kept"
rm "$CASE/Tavrix.DAT" "$CASE/Tavrix.AT"
mkfifo "$CASE/Tavrix.DAT"
mkdir "$CASE/Tavrix.AT"
expect_soon "$CASE/Tavrix.LOG" "ERROR: Can't read 'Tavrix.DAT'!  Schedule kept." 20 "data file FIFO: schedule kept"
expect_in "$CASE/Tavrix.LOG" "ERROR: 'Tavrix.DAT' is a FIFO, not a file!" "data file FIFO told"
"$CTL" info >/dev/null && pass "info answered with a FIFO data file" || fail "info not answered"
rmdir "$CASE/Tavrix.DAT" 2>/dev/null; rm -f "$CASE/Tavrix.DAT"; mkdir "$CASE/Tavrix.DAT"
"$CTL" at 2026-12-22 09:01 tick.sh >/dev/null && pass "AT line accepted with a folder AT file" || fail "AT refused"
"$CTL" info >/dev/null && pass "info answered with a folder data file" || fail "info not answered"
stop_tavrix
[ "$RC" = 0 ] && pass "ends on SIGTERM" || fail "SIGTERM: exit $RC"
[ "$(grep -c "Can't read 'Tavrix.DAT'" "$CASE/Tavrix.LOG")" = 1 ] && pass "told once" ||
  { fail "told more than once"; cat "$CASE/Tavrix.LOG"; }

# A data file deleted while Tavrix runs: one error, the entries and the AT entries go on, and
# the file that comes back is read.
new_case deleted
printf '* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
script tick.sh 'echo tick >>ticks'
script later.sh 'exit 0'
script back.sh 'exit 0'
start_tavrix "@2026-12-22 08:00:55 x10" /L
wait_pipe
"$CTL" at 2026-12-22 08:03 later.sh >/dev/null
rm "$CASE/Tavrix.DAT"
expect_soon "$CASE/Tavrix.LOG" "ERROR: Can't read 'Tavrix.DAT'!  Schedule kept." 20 "deleted: told"
expect_soon "$CASE/Tavrix.LOG" "Launching AT #001 later.sh" 40 "deleted: AT entry runs"
ticks=$(wc -l <"$CASE/ticks" 2>/dev/null || echo 0)
[ "$ticks" -ge 2 ] && pass "deleted: the entries go on ($ticks runs)" || fail "deleted: $ticks runs"
printf '* * * * * back.sh\r\n' >"$CASE/Tavrix.DAT"
expect_soon "$CASE/Tavrix.LOG" "Launching #001 back.sh" 40 "restored file read"
[ "$(grep -c "Can't read 'Tavrix.DAT'" "$CASE/Tavrix.LOG")" = 1 ] && pass "deleted: one error" ||
  { fail "deleted: errors"; cat "$CASE/Tavrix.LOG"; }
grep -q OFFLINE "$CASE/Tavrix.LOG" && fail "deleted: Tavrix ended" || pass "deleted: Tavrix runs on"
stop_tavrix

# Kept output is private under umask 022, and a link planted in its place leads nowhere.
new_case kept
printf '* * * * * out.sh\r\n' >"$CASE/Tavrix.DAT"
script out.sh 'echo secret'
mkdir -p "$CASE/other"
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do echo "theirs $i" >"$CASE/other/2026-01-01_00-00-$i.txt"; done
before=$(cd "$CASE/other" && ls -l --time-style=+%s . && cat ./*)
mask=$(umask)
umask 022
start_tavrix "@2026-12-22 08:00:55 x10" /L
umask "$mask"
expect_soon "$CASE/Tavrix.LOG" "Terminated, RC: 000" 20 "first run ended"
wait_for "$CASE/Tavrix.LOG" "Launching #001 out.sh" 1
folder=""
for i in $(seq 50); do folder=$(ls "$CASE/Tavrix.OUT" 2>/dev/null | head -1); [ -n "$folder" ] && ls "$CASE/Tavrix.OUT/$folder"/*.txt >/dev/null 2>&1 && break; sleep 0.2; done
run=$(ls "$CASE/Tavrix.OUT/$folder"/*.txt 2>/dev/null | head -1)
modes="$(stat -c %a "$CASE/Tavrix.OUT") $(stat -c %a "$CASE/Tavrix.OUT/$folder") $(stat -c %a "$run" 2>/dev/null)"
[ "$modes" = "700 700 600" ] && pass "kept output private under umask 022" || fail "modes $modes"
# A run kept between the two steps would make the folder again: planted until it holds.
for i in 1 2 3; do
  rm -rf "${CASE:?}/Tavrix.OUT/$folder"
  ln -s ../other "$CASE/Tavrix.OUT/$folder" 2>/dev/null && [ -L "$CASE/Tavrix.OUT/$folder" ] && break
done
expect_soon "$CASE/Tavrix.LOG" "ERROR: A link in 'Tavrix.OUT' left alone!" 30 "link told"
expect_soon "$CASE/Tavrix.LOG" "not kept! RC: 40" 1 "run not kept through the link"
after=$(cd "$CASE/other" && ls -l --time-style=+%s . && cat ./*)
[ "$before" = "$after" ] && pass "the link's folder unchanged" || fail "the link's folder changed"
[ -L "$CASE/Tavrix.OUT/$folder" ] && pass "the link stays" || fail "the link went"
stop_tavrix

# Twenty clients that send a request and never read: every other client is answered at once.
new_case deaf
for i in $(seq 2000); do printf '0 0 1 1 * idle.sh %d\r\n' "$i"; done >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
deaf=()
for i in $(seq 20); do "$RAW" "$(hex $'\xfaINFO')00" noread 12 >>"$CASE/deaf.out" & deaf+=($!); done
wait_count "$CASE/deaf.out" held 20 10 || fail "the deaf clients got no pipe"
slow=0
for i in 1 2 3 4 5; do
  t0=$(date +%s%N)
  [ "$(timeout 5 "$CTL" ver)" = "1.20g Vodi" ] || slow=$((slow + 1))
  t1=$(date +%s%N)
  [ $(((t1 - t0) / 1000000)) -lt 1000 ] || slow=$((slow + 1))
  sleep 0.5  # the asks spread over the time the deaf clients hang
done
[ $slow = 0 ] && pass "ver answered within a second beside twenty deaf clients" || fail "$slow slow answers"
wait "${deaf[@]}"
expect_soon "$CASE/Tavrix.LOG" "CLIENT(S) DROPPED!  RC: 640" 10 "drops told"
lines=$(grep -c "CLIENT(S) DROPPED" "$CASE/Tavrix.LOG")
[ "$lines" -le 2 ] && pass "twenty drops in $lines lines" || fail "$lines drop lines"
stop_tavrix

# tvxctl log reads no FIFO in the log's place: it says there is no log instead of waiting.
new_case logfifo
mkfifo "$CASE/Tavrix.LOG"
timeout 5 "$CTL" log -C "$CASE" >/dev/null 2>&1
rc=$?
[ $rc = 1 ] && pass "tvxctl log: a FIFO is no log" || fail "tvxctl log on a FIFO: exit $rc"

# The data file emptied while Tavrix runs (only a setting line, as from import-crontab): it runs
# on with one note, an AT job still runs, and entries written later are read.
new_case emptied
script tick.sh 'echo tick >> ticks'
script job.sh 'echo job >> ran.txt'
printf '* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:50" /L
wait_pipe
"$CTL" at 2026-12-22 08:00 job.sh >/dev/null || fail "AT line refused"
echo MAILTO=me | "$CTL" import-crontab >"$CASE/Tavrix.DAT"
expect_soon "$CASE/Tavrix.LOG" "NOTE: Schedule Empty!  Waiting for Entries" 15 "the empty schedule noted"
expect_soon "$CASE/ran.txt" job 20 "the AT job runs on an empty schedule"
kill -0 "$PID" 2>/dev/null && pass "Tavrix runs on" || fail "Tavrix ended"
printf '* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
: >"$CASE/ticks"
expect_soon "$CASE/ticks" tick 65 "entries written later are read and run"
"$CTL" ver >/dev/null && pass "the pipe goes on" || fail "no pipe"
[ "$(grep -c "Schedule Empty" "$CASE/Tavrix.LOG")" = 1 ] && pass "noted once" || fail "noted $(grep -c "Schedule Empty" "$CASE/Tavrix.LOG") times"
stop_tavrix

# A remark of over 300 characters with a schedule line after its first 255: nothing of it runs.
new_case long_remark
script mark.sh 'echo INJECTED >> marks'
{ printf '# %0253d * * * * * mark.sh INJECTED %030d\r\n' 0 0; printf '* * * * * C:/bin/true\r\n'; } >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:57" /L
wait_pipe
"$CTL" list >"$CASE/list.txt"
grep -q "mark.sh" "$CASE/list.txt" && fail "the tail is an entry" || pass "the tail is no entry"
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #001 true" 10 "a minute went by"
# The minute's starts are all made by the time its one run has ended.
wait_for "$CASE/Tavrix.LOG" "Queue #001 true Terminated" 10 || fail "the minute's run did not end"
[ -e "$CASE/marks" ] || grep -q "Launching.*mark.sh" "$CASE/Tavrix.LOG" && fail "the tail ran" || pass "nothing ran"
stop_tavrix

finish
