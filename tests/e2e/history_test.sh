#!/usr/bin/env bash
# Every run on record: three runs of an entry (the second fails), then tvxctl history and list
# headless, then the console's history view of the same entry under tmux.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
sock="tvxhist$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

new_case history
# Run n prints "run n"; the first takes about a second, the second two and fails with 3.
script job.sh 'n=$(($(cat count 2>/dev/null || echo 0) + 1)); echo $n >count; echo "run $n"
case $n in 1) sleep 1 ;; 2) sleep 2; exit 3 ;; esac
exit 0'
printf '0 0 1 1 * job.sh\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:05" /L
wait_pipe
ends() {
  local n
  n=$(grep -c "Terminated, RC:" "$CASE/Tavrix.LOG" 2>/dev/null)
  echo "${n:-0}"
}
for n in 1 2 3; do
  "$CTL" set start 1 >/dev/null
  for ((i = 0; i < 200 && $(ends) < n; i++)); do sleep 0.1; done
  [ "$(ends)" -ge "$n" ] || fail "run $n did not end"
done

"$CTL" history 1 --json >"$CASE/h.json"
if python3 - "$CASE/h.json" <<'PY'
import json, os, sys
runs = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
assert len(runs) == 3, runs
assert [r["rc"] for r in runs] == [0, 3, 0], runs  # newest first
assert [r["met"] for r in runs] == [True, False, True], runs
assert all(r["expectedRc"] == 0 and r["ended"] == "exit" and r["kind"] == "entry" for r in runs)
assert all(r["number"] == 1 and r["program"] == "job.sh" for r in runs)
d = [r["durationSeconds"] for r in runs]
assert d[0] <= 2 and 2 <= d[1] <= 5 and 1 <= d[2] <= 4, d
assert all(r["endEpoch"] - r["startEpoch"] == r["durationSeconds"] for r in runs), runs
assert runs[0]["startEpoch"] >= runs[1]["endEpoch"] >= runs[1]["startEpoch"] >= runs[2]["endEpoch"]
for n, r in zip((3, 2, 1), runs):
    assert open(r["keptRun"]).read().startswith("run %d" % n), r
PY
then pass "history 1 --json: three runs, durations and codes"; else fail "history --json"; cat "$CASE/h.json"; fi

"$CTL" history >"$CASE/h.txt"
[ "$(grep -c ' job\.sh$' "$CASE/h.txt")" = 3 ] && pass "history of all entries" || { fail "history"; cat "$CASE/h.txt"; }
grep -Eq '^001  entry  2026-12-22 08:[0-9:]{5}  [2-4]s +003  000 NO +exit +job\.sh$' "$CASE/h.txt" &&
  pass "the failed run's row" || { fail "failed run's row"; cat "$CASE/h.txt"; }
[ "$("$CTL" history 1 -n 1 --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')" = 1 ] &&
  pass "-n 1" || fail "-n 1"
"$CTL" history 9 >/dev/null 2>&1
[ $? = 4 ] && pass "no entry 9: exit 4" || fail "history 9"
"$CTL" history -n x >/dev/null 2>&1
[ $? = 1 ] && pass "-n takes a number" || fail "history -n x"
"$CTL" list | grep -Eq '^001 .* 0 +[0-9]s +job\.sh$' && pass "list: the last run's time" || { fail "list"; "$CTL" list; }
mode=$(stat -c %a "$CASE"/Tavrix.OUT/*/history)
[ "$mode" = 600 ] && pass "history file 0600" || fail "history mode $mode"
stop_tavrix

# The console: "h" on the entry shows the three runs, the longest with the whole bar.
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" \
  "env LC_ALL=C.UTF-8 TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $BIN_DIR/tavrix /C-"
screen() { tmux -L "$sock" capture-pane -p; }
until_screen() { until_shown "$1" "$2" screen; }  # until_screen TEXT SECONDS
until_screen "ESC-Exit, Hist" 20 || { fail "console did not come up"; screen; }
tmux -L "$sock" send-keys Down h
until_screen "History of Queue #001 job.sh: 3 runs" 10 && pass "h opens the history" || { fail "h"; screen; }
screen >"$CASE/s"
rows=$(grep -cE '^[> ] 2026-12-22 08:[0-9:]{5}  00:00:0[0-9]' "$CASE/s")
[ "$rows" = 3 ] && pass "three rows" || { fail "rows: $rows"; cat "$CASE/s"; }
# Each run's bar in cells, newest first, as the durations on record give it: the shortest run
# has one cell, the longest all 23, runs all alike half of them.
want=$(python3 -c '
import json, sys
d = [r["durationSeconds"] for r in json.load(open(sys.argv[1]))]
lo, hi = min(d), max(d)
print(" ".join(str(11 if hi == lo else 1 + ((x - lo) * 22 + (hi - lo) // 2) // (hi - lo)) for x in d))' "$CASE/h.json")
got=$(grep -E '^[> ] 2026-12-22' "$CASE/s" | while IFS= read -r line; do
  printf '%s ' "$(grep -o '█' <<<"$line" | wc -l)"; done)
[ "${got% }" = "$want" ] && pass "bars from the shortest run to the longest: $want" || { fail "bars: $got, want $want"; cat "$CASE/s"; }
[ "$(grep -E '  003!=000 +exit ' "$CASE/s" | grep -o '█' | wc -l)" = 23 ] &&
  pass "the failed run: its code and the expected one, and the whole bar" || { fail "failed run's row"; cat "$CASE/s"; }
tmux -L "$sock" send-keys Enter
until_screen "run 3" 10 && pass "Enter shows the run's kept output" || { fail "Enter"; screen; }
tmux -L "$sock" send-keys Escape
until_screen "History of Queue #001" 10 && pass "Esc back to the history" || { fail "Esc"; screen; }
tmux -L "$sock" send-keys Escape
until_screen "ESC-Exit, Hist" 10 && pass "Esc back to the main screen" || { fail "Esc 2"; screen; }
tmux -L "$sock" kill-server 2>/dev/null
finish
