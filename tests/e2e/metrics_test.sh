#!/usr/bin/env bash
# Headless Tavrix keeps its metrics file, which node exporter's textfile collector serves, and
# runs the notice command for a /NU entry's unexpected return code, with the run in its
# environment.
. "$(dirname "$0")/lib.sh"
EXPORTER=""
PID=""
cleanup() {
  [ -n "$EXPORTER" ] && kill "$EXPORTER" 2>/dev/null
  # A check that broke off leaves Tavrix running under faketime.
  [ -n "$PID" ] && kill -TERM $(pgrep -P "$PID") "$PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

new_case headless
mkdir -m 700 "$CASE/metrics"
script ok.sh 'exit 0'
script fail.sh 'echo "failing output"; exit 3'
printf '* * * * * ok.sh\r\n* * * * * /NU fail.sh\r\n' >"$CASE/Tavrix.DAT"
export TAVRIX_METRICS="$CASE/metrics/tavrix.prom"
# A program name or path in the command line could change what it runs; here they are only read.
export TAVRIX_NOTICE_COMMAND='env > notice.work && mv notice.work notice.env'
start_tavrix "@$(date +'%Y-%m-%d %H:%M:58')" /L
unset TAVRIX_METRICS TAVRIX_NOTICE_COMMAND
log="$CASE/Tavrix.LOG"
expect_soon "$log" "Queue #002 fail.sh Terminated, RC: 003" 30 "the failing entry ended"
expect_soon "$log" "Queue #001 ok.sh Terminated, RC: 000" 30 "the other entry ended"

# The notice command, headless.
for ((i = 0; i < 300; i++)); do [ -e "$CASE/notice.env" ] && break; sleep 0.1; done
env_of() { sed -n "s/^$1=//p" "$CASE/notice.env"; }
if [ -e "$CASE/notice.env" ]; then
  pass "the notice command ran"
  [ "$(env_of TAVRIX_ENTRY)" = 2 ] && pass "its entry" || fail "entry: $(env_of TAVRIX_ENTRY)"
  [ "$(env_of TAVRIX_PROGRAM)" = fail.sh ] && pass "its program" || fail "program: $(env_of TAVRIX_PROGRAM)"
  [ "$(env_of TAVRIX_RC)" = 3 ] && pass "its return code" || fail "rc: $(env_of TAVRIX_RC)"
  [ "$(env_of TAVRIX_EXPECTED_RC)" = 0 ] && pass "the expected code" || fail "expected: $(env_of TAVRIX_EXPECTED_RC)"
  output=$(env_of TAVRIX_OUTPUT)
  grep -q "failing output" "$output" 2>/dev/null && pass "the kept output it names" ||
    { fail "output: '$output'"; ls -R "$CASE/Tavrix.OUT"; }
else
  fail "no notice command"; cat "$log"
fi
grep -q "Notice for" "$log" && { fail "a notice logged a fault"; cat "$log"; } || pass "no notice fault logged"

# node exporter on a loopback port, its textfile collector alone, on Tavrix's folder.
start_node_exporter "$CASE/metrics"
[ -n "$EXPORTER" ] && pass "node exporter serves on port $port" || { fail "node exporter"; cat "$CASE/exporter.out"; }

scrape() { curl -sf "http://127.0.0.1:$port/metrics" >"$CASE/scrape"; }
# sample NAME PROGRAM: the value of the entry's sample in the last scrape.
sample() { grep "^$1{" "$CASE/scrape" | grep "program=\"$2\"" | awk '{print $2}'; }
scrape
grep -q '^node_textfile_scrape_error 0' "$CASE/scrape" && pass "the collector read the file" ||
  { fail "collector error"; grep textfile "$CASE/scrape"; cat "$CASE/metrics/tavrix.prom"; }
runs=$(sample tavrix_entry_runs_total fail.sh)
[ "${runs:-0}" -ge 1 ] && pass "runs served ($runs)" || { fail "runs: '$runs'"; grep tavrix "$CASE/scrape"; }
failures=$(sample tavrix_entry_failures_total fail.sh)
[ "$failures" = "$runs" ] && pass "every run of fail.sh a failure" || fail "failures $failures of $runs"
[ "$(sample tavrix_entry_failures_total ok.sh)" = 0 ] && pass "ok.sh never failed" || fail "ok.sh failures"
[ "$(sample tavrix_entry_last_return_code fail.sh)" = 3 ] && pass "last return code" || fail "last rc"
grep -q '^tavrix_entries{list="queue"} 2' "$CASE/scrape" && pass "entries" || fail "entries"
grep -q '^tavrix_paused 0' "$CASE/scrape" && pass "not paused" || fail "paused"

# A pause rewrites the file at once.
wait_pipe
"$BIN_DIR/tvxctl" pause >/dev/null
for ((i = 0; i < 100; i++)); do
  scrape && grep -q '^tavrix_paused 1' "$CASE/scrape" && break
  sleep 0.1
done
grep -q '^tavrix_paused 1' "$CASE/scrape" && pass "the pause served" || fail "pause not served"

stop_tavrix
PID=""

# A link planted at the work file in a shared metrics folder (by another user, say): its target
# is never written, and that is logged once.
new_case planted
mkdir -m 770 "$CASE/shared"
printf 'another file\n' >"$CASE/victim"
chmod 600 "$CASE/victim"
ln -s "$CASE/victim" "$CASE/shared/.tavrix.prom.work"
printf '* * * * * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
export TAVRIX_METRICS="$CASE/shared/tavrix.prom"
start_tavrix "@2026-12-22 07:59:57" /L
unset TAVRIX_METRICS
expect_soon "$CASE/Tavrix.LOG" "'$CASE/shared/.tavrix.prom.work' is in the way, left alone" 10 "the link is told"
expect_soon "$CASE/Tavrix.LOG" "Queue #001 true Terminated" 10 "a run went by"
[ "$(cat "$CASE/victim")" = "another file" ] && pass "the link's target unchanged" || fail "the target was written"
[ "$(grep -c "is in the way" "$CASE/Tavrix.LOG")" = 1 ] && pass "told once" || fail "told $(grep -c "is in the way" "$CASE/Tavrix.LOG") times"
stop_tavrix
PID=""
finish
