#!/usr/bin/env bash
# A full disk, made by a file size limit on the running program: the log keeps whole lines,
# jobs still start, and once there is room again every held line is written once, in order.
. "$(dirname "$0")/lib.sh"

new_case log
script tick.sh 'echo tick >>ticks.txt'
printf '* * * * * tick.sh\r\n' >"$CASE/Tavrix.DAT"
# 8,170 bytes of whole lines: under the limit of 8 KiB, with no room for one more.
for i in $(seq 86); do printf '12/22/126 07:00 filler %070d\r\n' "$i"; done >"$CASE/Tavrix.LOG"
filled=$(stat -c %s "$CASE/Tavrix.LOG")
(cd "$CASE" && ulimit -S -f 8 && exec faketime -f "@2026-12-22 08:00:58 x10" "$BIN_DIR/tavrix" /L \
  </dev/null >"$CASE/out" 2>&1) &
PID=$!
ticks() { [ -f "$CASE/ticks.txt" ] && wc -l <"$CASE/ticks.txt" || echo 0; }
wait_ticks() {  # wait_ticks N SECONDS
  local i
  for ((i = 0; i < $2 * 10; i++)); do [ "$(ticks)" -ge "$1" ] && return 0; sleep 0.1; done
  return 1
}
wait_ticks 2 40 && pass "jobs start while the log cannot grow" || fail "no jobs started: $(ticks)"
kill -0 "$PID" 2>/dev/null && pass "still running" || fail "ended on the full disk"
[ "$(stat -c %s "$CASE/Tavrix.LOG")" = "$filled" ] && pass "no part of a line written" ||
  { fail "log changed while full"; tail -c 200 "$CASE/Tavrix.LOG" | od -c | tail -5; }
tvx=$(pgrep -P "$PID" -f tavrix || echo "$PID")
prlimit --pid "$tvx" --fsize=unlimited
held=$(ticks)
wait_ticks $((held + 1)) 40
expect_soon "$CASE/Tavrix.LOG" "Launching #001 tick.sh" 10 "held lines written once there is room"
stop_tavrix
[ "$RC" = 0 ] && pass "ends normally" || fail "exit $RC"
log=$(tail -c +$((filled + 1)) "$CASE/Tavrix.LOG" | tr -d '\r')
[ "$(grep -c "Launching #001 tick.sh" <<<"$log")" = "$(ticks)" ] && pass "each start logged once" ||
  { fail "starts logged $(grep -c "Launching #001" <<<"$log") times for $(ticks) ticks"; echo "$log"; }
[ "$(grep -c "Online." <<<"$log")" = 1 ] && pass "first line once" || fail "online line"
bad=$(grep -cvE '^([0-9]{2}/[0-9]{2}/[0-9]+ [0-9]{2}:[0-9]{2} .*)?$' <<<"$log")
[ "$bad" = 0 ] && pass "whole lines only" || { fail "$bad broken lines"; echo "$log"; }
[ "$(grep -oE '^[0-9/]+ [0-9:]+' <<<"$log")" = "$(grep -oE '^[0-9/]+ [0-9:]+' <<<"$log" | sort)" ] &&
  pass "held lines keep their time and order" || { fail "order"; echo "$log"; }

finish
