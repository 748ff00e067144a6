#!/usr/bin/env bash
# The command pipe against the built program, driven by tvxctl and a raw test client.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
RAW="$BIN_DIR/pipeclient"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

new_case at
script done.sh 'exit 0'
printf '0 0 1 1 * done.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10 x10" /L
wait_pipe
out=$("$CTL" --raw at 2026-12-22 08:00 done.sh now | od -An -tx1 | tr -d ' \n'); rc=$?
[ "$out" = "fe300a" ] && pass "reply 0xFE '0'" || fail "AT reply $out"
expect_soon "$CASE/Tavrix.LOG" "Launching AT #001 done.sh now" 3 "due now: started at once"
expect_soon "$CASE/Tavrix.LOG" "AT Queue #001 Terminated, RC #000" 3 "AT end logged"
[ ! -s "$CASE/Tavrix.AT" ] && pass "started line gone from Tavrix.AT" || fail "Tavrix.AT: $(cat "$CASE/Tavrix.AT")"
"$CTL" at 2026-12-22 08:01 done.sh later >/dev/null
[ $? = 0 ] && pass "later minute accepted" || fail "later minute refused"
expect_in "$CASE/Tavrix.AT" "08:01" "later line in Tavrix.AT"
expect_soon "$CASE/Tavrix.LOG" "08:01 Launching AT #001 done.sh later" 10 "starts at its minute"
"$CTL" at 2026-12-22 09:00 done.sh --help --raw >/dev/null
expect_in "$CASE/Tavrix.AT" "done.sh --help --raw" "options after the command belong to the program"
"$CTL" info t | grep -q "^001 .*done.sh .*--help --raw  at 2026-12-22 09:00" && pass "info t with the run date" ||
  { fail "info t"; "$CTL" info t; }
"$CTL" info t --json | grep -q '"atDate":"2026-12-22","atTime":"09:00"' && pass "info t --json" || fail "info t --json"
"$CTL" frobnicate 2>"$CASE/err.txt"
[ $? = 1 ] && grep -q "unknown command" "$CASE/err.txt" && pass "unknown command" || fail "unknown command"
"$CTL" at 2026-12-22 07:00 done.sh >/dev/null 2>&1
[ $? = 2 ] && pass "passed time exits 2" || fail "passed time"
"$CTL" at --line "@ 12/22/126 09:00" >/dev/null 2>&1
[ $? = 1 ] && pass "malformed exits 1" || fail "malformed"
"$CTL" term
wait "$PID"
[ $? = 0 ] && pass "TERM exits 0" || fail "TERM exit code"

new_case bytes
script idle.sh 'exit 0'
printf '0 0 1 1 * idle.sh\r\n0 0 1 1 * idle.sh x\r\n0 0 1 1 * other.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
got=$("$RAW" "$(hex $'\xfever')00")
[ "$got" = "$(hex '1.20g Vodi')00" ] && pass "VER in lower case" || fail "VER: $got"
[ "$("$RAW" "$(hex $'\xfaINFOA')")" = "$(hex $'\xfeNOAT!')00
$(hex $'0\xfa0\xfa3\xfa0\xfa0\xfa0\xfa0\xfa3\xfa\xfeEOD\xfe')00" ] && pass "INFO A without AT entries" || fail "INFO A"
got=$("$RAW" "$(hex $'\xfeSET\xfa1\xfa\xfeALL\xfe')00")
want="$(hex $'001\xfa0\xfa2\xfa1\xfa0\xfa0\xfaidle.sh\xfa \xfa4')00
$(hex $'002\xfa0\xfa2\xfa1\xfa0\xfa0\xfaidle.sh\xfax\xfa4')00
$(hex $'003\xfa0\xfa2\xfa1\xfa0\xfa1\xfaother.sh\xfa \xfa4')00
$(hex $'\xfeEOD\xfe')00"
[ "$got" = "$want" ] && pass "SET skip all" || { fail "SET skip all"; echo "$got"; }
[ "$("$RAW" "$(hex $'\xfeSET\xfa1\xfa2\xf8')00")" = "$(hex $'\xfeEOD\xfe')00" ] && pass "SET on a skipped entry" || fail "SET again"
long=$(printf 'x%.0s' $(seq 300))
"$RAW" "$(hex "$long")" >/dev/null
expect_soon "$CASE/Tavrix.LOG" "ERROR: (R1) MORE DATA!  RC: 234  BR: 256" 3 "300-byte request"
# A client that holds the pipe open keeps nobody waiting.
"$RAW" "" hold 3 >"$CASE/hold.out" &
hold=$!
wait_for "$CASE/hold.out" held 10 || fail "the holding client got no pipe"
[ "$(timeout 2 "$CTL" ver)" = "1.20g Vodi" ] && pass "served beside a client that holds the pipe" ||
  fail "a client that holds the pipe keeps the next one waiting"
# Sent and gone before the replies: the request goes in while Tavrix stands still.
tvx=$(pgrep -P "$PID" -f tavrix || echo "$PID")
kill -STOP "$tvx"
"$RAW" "$(hex $'\xfaINFO')" close
kill -CONT "$tvx"
expect_soon "$CASE/Tavrix.LOG" "ERROR: (W) BROKEN PIPE!  RC: 109" 3 "client gone before the replies"
wait $hold
[ "$("$CTL" ver)" = "1.20g Vodi" ] && pass "next client served" || fail "next client"
"$CTL" info --json | grep -q '"queue":\[{"formatVersion":2,"number":1,.*"state":"Skipped"}.*"totals":{.*"queueCount":3}' &&
  pass "info --json" || { fail "info --json"; "$CTL" info --json; }
"$CTL" set release other >"$CASE/set.txt"
grep -q "003.*other.sh .*Ready" "$CASE/set.txt" && pass "set release by name" || { fail "set release"; cat "$CASE/set.txt"; }
"$CTL" info q | grep -q "^002 .*idle.sh .*Skipped" && pass "info table" || fail "info table"
"$CTL" set hold all >/dev/null 2>&1
[ $? = 1 ] && pass "unknown action exits 1" || fail "unknown action"
stop_tavrix

# The AT file held by another program: nothing is lost.
new_case held
script done.sh 'exit 0'
printf '0 0 1 1 * done.sh\r\n' >"$CASE/Tavrix.DAT"
printf '# mine\r\n' >"$CASE/Tavrix.AT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
hold_lock "$CASE/Tavrix.AT"
"$CTL" at 2026-12-22 08:00 done.sh now >/dev/null && "$CTL" at 2026-12-22 09:30 done.sh later >/dev/null
[ $? = 0 ] && pass "accepted while held" || fail "refused while held"
expect_soon "$CASE/Tavrix.LOG" "Launching AT #001 done.sh now" 3 "started while held"
[ "$(cat "$CASE/Tavrix.AT")" = $'# mine\r' ] && pass "held file untouched" || fail "held file changed"
"$CTL" term
wait "$PID"
grep -q "09:30" "$CASE/PATAdd.TVX" && grep -q "08:00" "$CASE/PATAdd.TVX" && pass "additions in PATAdd.TVX" || fail "PATAdd.TVX"
grep -q "08:00" "$CASE/PATKill.TVX" && pass "removal in PATKill.TVX" || fail "PATKill.TVX"
release_lock
start_tavrix "@2026-12-22 08:00:20" /L
expect_soon "$CASE/Tavrix.LOG" "NOTE: Processing Pending AT Kills..." 5 "replayed at the next start"
wait_pipe  # served only once the start-up's replays are done
[ ! -e "$CASE/PATAdd.TVX" ] && [ ! -e "$CASE/PATKill.TVX" ] && pass "pending files deleted" || fail "pending files left"
[ "$(tr -d '\r' <"$CASE/Tavrix.AT")" = "# mine
@ 12/22/126 09:30 $(grep -o '@ 12/22/126 09:30 [^ ]* [^ ]*' "$CASE/Tavrix.AT" | cut -d' ' -f4-5) done.sh later" ] &&
  pass "AT file holds exactly the line still due" || { fail "AT file after replay"; cat "$CASE/Tavrix.AT"; }
stop_tavrix

# Clients that send nothing or stop reading are dropped after a few seconds, told at most once
# a minute with their number.
new_case stuck
for i in $(seq 2000); do printf '0 0 1 1 * idle.sh %d\r\n' "$i"; done >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
"$RAW" "" hold 9 >>"$CASE/hanging.out" &
idle=$!
"$RAW" "$(hex $'\xfaINFO')00" noread 9 >>"$CASE/hanging.out" &
deaf=$!
wait_count "$CASE/hanging.out" held 2 10 || fail "the hanging clients got no pipe"
[ "$(timeout 8 "$CTL" ver)" = "1.20g Vodi" ] && pass "served while two clients hang" || fail "held by hanging clients"
# The idle client goes first; on a slow machine both may go in the same round, told in one line.
expect_soon "$CASE/Tavrix.LOG" " CLIENT(S) DROPPED!  RC: 640" 15 "first drop told at once"
grep -qE "ERROR: TIMEOUT, [12] CLIENT\(S\) DROPPED!  RC: 640" "$CASE/Tavrix.LOG" &&
  pass "the drop line counts the clients" || { fail "drop count"; cat "$CASE/Tavrix.LOG"; }
wait $idle $deaf
[ "$("$CTL" ver)" = "1.20g Vodi" ] && pass "served after the drops" || fail "not served after the drops"
# Drops are told after a client's exchange; the next client is served only after that.
"$CTL" ver >/dev/null
[ "$(grep -c "CLIENT(S) DROPPED" "$CASE/Tavrix.LOG")" = 1 ] && pass "the second drop waits for the minute" ||
  { fail "drop lines"; cat "$CASE/Tavrix.LOG"; }
stop_tavrix

new_case nopipe
script booted.sh 'exit 0'
printf '0 0 1 1 * done.sh\r\n@reboot booted.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:10" /C- /L
expect_soon "$CASE/Tavrix.LOG" "Online." 5 "online"
# The start-up starts its threads, the pipe's among them, before the entries of its start.
expect_soon "$CASE/Tavrix.LOG" "Launching #002 booted.sh" 10 "the start-up is through"
[ ! -e "$XDG_RUNTIME_DIR/tavrix/TAVRIX" ] && pass "/C- leaves no socket" || fail "socket exists with /C-"
grep -q "Pipe Handler Disabled" "$CASE/Tavrix.LOG" && fail "pipe note in the log file" || pass "pipe note not in the log"
"$CTL" ver >/dev/null 2>&1
[ $? = 3 ] && pass "tvxctl without Tavrix exits 3" || fail "tvxctl exit code"
stop_tavrix

finish
