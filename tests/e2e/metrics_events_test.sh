#!/usr/bin/env bash
# What an operator's scrape of the metrics file (node exporter's textfile collector) says after
# each kind of run and each end of Tavrix: a missing program (data file and AT), a failing run,
# a start missed because the entry still ran, a non-UTF-8 program name, kill -9 with a run
# going (and the next start), an entry renumbered by a deletion above it, and SIGTERM. Every
# scrape is without error.
. "$(dirname "$0")/lib.sh"
EXPORTER=""
PID=""
cleanup() {
  [ -n "$EXPORTER" ] && kill "$EXPORTER" 2>/dev/null
  [ -n "$PID" ] && kill -TERM $(pgrep -P "$PID") "$PID" 2>/dev/null
  [ -n "${SLOW:-}" ] && kill -KILL -- "-$SLOW" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

new_case events
mkdir -m 700 "$CASE/metrics"
script fail.sh 'exit 3'
script slow.sh 'sleep 150'
script ok.sh 'exit 0'
script "$(printf 'caf\xe9.sh')" 'exit 0'
printf '* * * * * /NU missing-prog.sh\r\n* * * * * fail.sh\r\n* * * * * slow.sh\r\n* * * * * caf\xe9.sh\r\n* * * * * ok.sh\r\n' \
  >"$CASE/Tavrix.DAT"
export TAVRIX_METRICS="$CASE/metrics/tavrix.prom"
export TAVRIX_NOTICE_COMMAND='echo "$TAVRIX_PROGRAM $TAVRIX_FAILED_START" >> notices.txt'
start_tavrix "@$(date +'%Y-%m-%d %H:%M:58')" /L
log="$CASE/Tavrix.LOG"
prom="$CASE/metrics/tavrix.prom"

# node exporter on a loopback port, its textfile collector alone, on the metrics folder.
start_node_exporter "$CASE/metrics"
[ -n "$EXPORTER" ] || { fail "node exporter"; cat "$CASE/exporter.out"; }

# scrape WHAT: the exporter's page in $CASE/scrape, which must hold no collector error.
scrape() {
  curl -sf "http://127.0.0.1:$port/metrics" >"$CASE/scrape"
  grep -q '^node_textfile_scrape_error 0' "$CASE/scrape" && pass "$1: scraped without error" ||
    { fail "$1: scrape error"; grep textfile "$CASE/scrape"; cat "$prom"; }
}
# sample NAME PROGRAM [LABEL]: the value of the entry's sample in the last scrape.
sample() { grep "^$1{" "$CASE/scrape" | grep -F "program=\"$2\"" | grep -F "${3:-}" | sed 's/.* //'; }
# until_sample NAME PROGRAM VALUE SECONDS [LABEL]: scrapes until the sample has the value.
until_sample() {
  for ((i = 0; i < $4 * 10; i++)); do
    curl -sf "http://127.0.0.1:$port/metrics" >"$CASE/scrape" 2>/dev/null &&
      [ "$(sample "$1" "$2" "${5:-}")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
check() {  # check NAME PROGRAM EXPECTED WHAT [LABEL]
  local got
  got=$(sample "$1" "$2" "${5:-}")
  [ "$got" = "$3" ] && pass "$4" || { fail "$4: $1 of $2 is '$got', not '$3'"; grep "$1" "$CASE/scrape"; }
}

expect_soon "$log" "Queue #002 fail.sh Terminated, RC: 003" 30 "the first minute's runs"
# Tavrix's clock is the faked one: its minute, read off its own log line.
minute=$(grep -m1 'Terminated' "$log" | awk '{print $1, $2}')
at=$(date -d "$(echo "$minute" | sed -E 's#([0-9]+)/([0-9]+)/1([0-9]+) #20\3-\1-\2 #')" +%s)
next=$(date -d "@$((at + 60))" +'%Y-%m-%d %H:%M')
wait_pipe
"$BIN_DIR/tvxctl" at ${next% *} ${next#* } /NU missing-at.sh >"$CASE/at.out" 2>&1 ||
  { fail "AT job not taken"; cat "$CASE/at.out"; }
expect_soon "$log" "Queue #003, All ready running!" 90 "the second minute: slow.sh still runs"
for ((i = 0; i < 100; i++)); do [ "$(grep -c 'DSS - File Not Found' "$log")" -ge 3 ] && break; sleep 0.1; done

scrape "after two minutes"
# at_least NAME PROGRAM N WHAT
at_least() {
  local got
  got=$(sample "$1" "$2")
  [ "${got:-0}" -ge "$3" ] && pass "$4 ($got)" || { fail "$4: $1 of $2 is '$got'"; grep "$1" "$CASE/scrape"; }
}
at_least tavrix_entry_failed_starts_total missing-prog.sh 2 "a missing program: failed starts"
failed=$(sample tavrix_entry_failed_starts_total missing-prog.sh)
check tavrix_entry_failures_total missing-prog.sh "$failed" "a missing program: each a failure"
check tavrix_entry_state missing-prog.sh 1 "a missing program: failed" 'state="failed"'
check tavrix_entry_failed_starts_total missing-at.sh 1 "a missing AT program: a failed start"
check tavrix_entry_state missing-at.sh 1 "a missing AT program: failed" 'state="failed"'
grep -q '^tavrix_entries{list="at"} 0' "$CASE/scrape" && pass "the failed AT job waits no more" ||
  fail "AT entries: $(grep 'tavrix_entries{list="at"}' "$CASE/scrape")"
check tavrix_entry_last_return_code fail.sh 3 "a failing run: its code"
check tavrix_entry_expected_return_code fail.sh 0 "a failing run: the code expected"
at_least tavrix_entry_failures_total fail.sh 1 "a failing run: counted"
at_least tavrix_entry_skipped_runs_total slow.sh 1 "a start missed because it still ran"
check tavrix_entry_running slow.sh 1 "slow.sh runs"
cafe=$(printf 'caf\xef\xbf\xbd.sh')
at_least tavrix_entry_runs_total "$cafe" 1 "a non-UTF-8 name is told, as U+FFFD"
grep -q '^tavrix_up 1' "$CASE/scrape" && pass "up" || fail "tavrix_up"
grep -q '^tavrix_build_info{version=' "$CASE/scrape" && pass "build info" || fail "build info"
grep -q 'missing-prog.sh not-found' "$CASE/notices.txt" 2>/dev/null &&
  grep -q 'missing-at.sh not-found' "$CASE/notices.txt" && pass "failed starts sent notices" ||
  fail "notices: $(cat "$CASE/notices.txt" 2>&1)"

# kill -9 while slow.sh runs: the file still says it runs; a new start says otherwise at once.
tavrix=$(pgrep -P "$PID" -f tavrix || echo "$PID")
kill -KILL "$tavrix"
wait "$PID" 2>/dev/null
PID=""
check tavrix_entry_running slow.sh 1 "after kill -9 the dead file still says slow.sh runs"
# Its terminal hung up, slow.sh ends; its live note names its process.
note=$(ls "$CASE"/Tavrix.OUT/slow.sh-*/running-* 2>/dev/null | head -n 1)
SLOW=${note##*running-}
[ -n "$SLOW" ] && pass "slow.sh's start left a live note" || fail "no live note of slow.sh"
gone() { local st; st=$(ps -o stat= -p "$SLOW"); [ -z "$st" ] || [ "${st:0:1}" = Z ]; }
for ((i = 0; i < 50; i++)); do gone && break; sleep 0.1; done
kill -KILL -- "-$SLOW" 2>/dev/null
for ((i = 0; i < 50; i++)); do gone && break; sleep 0.1; done
# The next Tavrix: slow.sh due once a year now, so that nothing holds up a reread.
id=$(grep '^tavrix_entry_runs_total{' "$CASE/scrape" | grep -F 'program="ok.sh"' | sed -E 's/.*id="([^"]*)".*/\1/')
printf '* * * * * /NU missing-prog.sh\r\n* * * * * fail.sh\r\n0 0 1 1 * slow.sh\r\n* * * * * caf\xe9.sh\r\n* * * * * ok.sh\r\n' \
  >"$CASE/Tavrix.DAT"
start_tavrix "@$(date +'%Y-%m-%d %H:%M:58')" /L
if until_sample tavrix_entry_running slow.sh 0 10; then
  pass "a new start rewrites the file at once: nothing of the dead process runs"
else
  fail "after the restart: $(grep slow.sh "$CASE/scrape")"
fi
grep -q '^tavrix_entry_runs_total{.*program="ok.sh"} 0' "$CASE/scrape" &&
  pass "counters start again with the new process" || fail "counters after restart"
for ((i = 0; i < 100; i++)); do
  grep -qs 'ended-unseen' "$CASE"/Tavrix.OUT/slow.sh-*/history && break
  sleep 0.1
done
grep -qs 'ended-unseen' "$CASE"/Tavrix.OUT/slow.sh-*/history &&
  pass "the cut run is on record as ended-unseen" ||
  fail "slow.sh history: $(cat "$CASE"/Tavrix.OUT/slow.sh-*/history 2>&1)"

# The line above ok.sh goes: ok.sh is renumbered, its series stay.
until_sample tavrix_entry_runs_total ok.sh 1 30 || fail "ok.sh did not run in the new Tavrix"
runs=$(sample tavrix_entry_runs_total ok.sh)
check tavrix_entry_info ok.sh 1 "ok.sh is entry 5" 'entry="5"'

printf '* * * * * fail.sh\r\n0 0 1 1 * slow.sh\r\n* * * * * caf\xe9.sh\r\n* * * * * ok.sh\r\n' >"$CASE/Tavrix.DAT"
tavrix=$(pgrep -P "$PID" -f tavrix || echo "$PID")
kill -HUP "$tavrix"
if until_sample tavrix_entry_info ok.sh 1 20 'entry="4"'; then
  pass "ok.sh is entry 4 now"
else
  fail "info after the reread: $(grep entry_info "$CASE/scrape")"
  tail "$log"
fi
scrape "after the reread"
grep -q "^tavrix_entry_runs_total{id=\"$id\",list=\"queue\",program=\"ok.sh\"} $runs" "$CASE/scrape" &&
  pass "ok.sh's series and count kept ($runs)" || fail "ok.sh after the reread: $(grep ok.sh "$CASE/scrape")"
[ -z "$(grep missing-prog.sh "$CASE/scrape")" ] && pass "the deleted entry's series are gone" ||
  fail "missing-prog.sh still told"

# An AT job due this minute runs on through SIGTERM in the keeper, which files its record.
script keep.sh 'echo "kept on"; sleep 3'
minute=$(grep 'Terminated' "$log" | tail -n 1 | awk '{print $1, $2}')
now=$(date -d "$(echo "$minute" | sed -E 's#([0-9]+)/([0-9]+)/1([0-9]+) #20\3-\1-\2 #')" +'%Y-%m-%d %H:%M')
"$BIN_DIR/tvxctl" at ${now% *} ${now#* } keep.sh >"$CASE/at.out" 2>&1 ||
  { fail "AT job for now not taken"; cat "$CASE/at.out"; }
expect_soon "$log" "Launching AT #" 10 "the AT job started"

# SIGTERM: the last text says Tavrix is down and nothing runs.
stop_tavrix
PID=""
scrape "after SIGTERM"
grep -q '^tavrix_up 0' "$CASE/scrape" && pass "SIGTERM: tavrix_up 0" || fail "up after SIGTERM"
grep -E '^tavrix_(entry_running|sessions_running)\{' "$CASE/scrape" | grep -qv ' 0$' &&
  fail "something still told running" || pass "SIGTERM: nothing told running"
for ((i = 0; i < 100; i++)); do
  grep -qs 'ended-unseen' "$CASE"/Tavrix.OUT/at-keep.sh-*/history && break
  sleep 0.1
done
record=$(cat "$CASE"/Tavrix.OUT/at-keep.sh-*/history 2>/dev/null)
kept=$(awk -F'\t' '{print $11}' <<<"$record")
grep -q 'ended-unseen' <<<"$record" && [ -n "$kept" ] &&
  grep -q "kept on" "$CASE"/Tavrix.OUT/at-keep.sh-*/"$kept" &&
  pass "the keeper kept the AT run and filed its record" || fail "keeper's record: '$record'"
finish
