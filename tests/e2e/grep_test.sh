#!/usr/bin/env bash
# tvxctl grep against grep -nE over the same kept files: the same lines, newest run first; its
# options and exit codes; and, as a figure, its time beside grep -rn over many kept runs.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
trap '[ -n "${PID:-}" ] && kill "$PID" 2>/dev/null; eventually 5 rm -rf "$WORK" 2>/dev/null || rm -rf "$WORK"' EXIT

new_case grep
script disk.sh 'n=$(cat count 2>/dev/null || echo 0); n=$((n + 1)); echo $n >count
echo "run $n starts"; echo "Disk full on /var ($n)"; echo "all well"; [ $n = 2 ] && echo "disk full again"; echo "run $n done"'
script quiet.sh 'echo "nothing to see"; echo "disk fine"'
printf '0 0 1 1 * disk.sh\r\n0 0 1 1 * quiet.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && exec "$BIN_DIR/tavrix" </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
# run N: starts entry N and waits until its run is in the history.
run() {
  local before
  before=$("$TVXCTL" history "$1" -n 1000 | wc -l)
  "$TVXCTL" set start "$1" >/dev/null
  for ((i = 0; i < 100; i++)); do [ "$("$TVXCTL" history "$1" -n 1000 | wc -l)" -gt "$before" ] && return; sleep 0.1; done
  fail "run of entry $1 not recorded"
}
# The later runs start in a later second than the first two, which their files are named by.
second_past() { [ "$(date +%s)" -gt "$1" ]; }
run 1; run 2; eventually 2 second_past "$(date +%s)"; run 1; run 1
kept=$(find "$CASE/Tavrix.OUT" -type f ! -name history | sort)
[ "$(wc -l <<<"$kept")" = 4 ] || fail "four kept runs expected: $kept"

# same PATTERN [OPTIONS]: tvxctl grep's lines, as PATH:LINE:TEXT, are grep -nE's over the kept files.
same() {
  local pattern=$1 ours theirs
  shift
  ours=$("$TVXCTL" grep "$@" --json -e "$pattern" | python3 -c 'import json, sys
for m in json.load(sys.stdin): print("%s:%d:%s" % (m["keptRun"], m["line"], m["text"]))' | sort)
  theirs=$(grep -nE -H "$@" -e "$pattern" $kept | sort)
  [ -n "$ours" ] && [ "$ours" = "$theirs" ] && pass "grep '$pattern' $*: the lines of grep -nE" ||
    { fail "grep '$pattern' $*"; diff <(echo "$ours") <(echo "$theirs"); }
}
same "disk full"
same "disk full" -i
same "^run [0-9]+ (starts|done)$"
same "[(][0-9][)]"

out=$("$TVXCTL" grep "disk full")
starts=$("$TVXCTL" grep --json "." | python3 -c 'import json, sys
print(" ".join(str(m["startEpoch"]) for m in json.load(sys.stdin)))')
[ "$(tr ' ' '\n' <<<"$starts" | sort -rn | tr '\n' ' ' | sed 's/ $//')" = "$starts" ] &&
  pass "newest run first" || fail "run order: $starts"
grep -qE "^001 disk.sh [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 4:disk full again$" <<<"$out" &&
  pass "entry, program, run start and line number before the line" || fail "line format: $out"
[ "$("$TVXCTL" grep -l -i "disk full" | wc -l)" = 3 ] && pass "-l: the runs only" || fail "-l: $("$TVXCTL" grep -l -i "disk full")"
counts=$("$TVXCTL" grep -c -i "disk full" 1 | awk '{ print $NF }' | tr '\n' ' ')
[ "$counts" = "1 2 1 " ] && pass "-c: a count for each run of the entry" || fail "-c: $counts"
"$TVXCTL" grep "disk full" 2 >/dev/null
[ $? = 1 ] && pass "exit 1 when no line matches" || fail "exit code without a match"
"$TVXCTL" grep "disk (full" 2>/dev/null
[ $? = 2 ] && pass "exit 2 for a bad pattern" || fail "exit code of a bad pattern"
"$TVXCTL" grep "disk" 9 2>/dev/null
[ $? = 2 ] && pass "exit 2 for an entry that does not exist" || fail "exit code of a missing entry"
[ "$("$TVXCTL" grep --since "2099-01-01" "disk"; echo $?)" = 1 ] && [ "$("$TVXCTL" grep -c --since "$(date +%Y-%m-%d)" "run" | wc -l)" = 4 ] &&
  pass "--since leaves out older runs" || fail "--since"
kill -TERM "$PID"
wait "$PID"
PID=
"$TVXCTL" grep "disk" 2>/dev/null
[ $? = 2 ] && pass "exit 2 without a Tavrix" || fail "exit code without a Tavrix"

# A figure, not a check: many kept runs, tvxctl grep beside grep -rn on the same files.
new_case many
mkdir -p "$CASE/Tavrix.OUT/bench"
python3 - "$CASE/Tavrix.OUT/bench" <<'PY'
import os, sys
folder = sys.argv[1]
with open(os.path.join(folder, "history"), "w") as h:
    for i in range(2000):
        name = "run%04d.txt" % i
        with open(os.path.join(folder, name), "w") as f:
            for j in range(1000):
                f.write("line %d of run %d: copied %d files, %s\n" % (j, i, j * 7, "all well" if j != 500 or i % 100 else "disk full"))
        h.write("R1\tentry\t1\t%d\t%d\t5\t0\t0\t1\texit\t%s\tbench.sh\n" % (1798000000 + i * 60, 1798000000 + i * 60 + 5, name))
PY
printf '0 0 1 1 * bench.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && exec "$BIN_DIR/tavrix" </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
cat "$CASE"/Tavrix.OUT/bench/run* >/dev/null
t0=$(date +%s.%N); ours=$("$TVXCTL" grep "disk full" | wc -l); t1=$(date +%s.%N)
theirs=$(grep -rn "disk full" "$CASE/Tavrix.OUT" | wc -l); t2=$(date +%s.%N)
t3=$(date +%s.%N); ours2=$("$TVXCTL" grep -i "disk +f[aeiu]ll" | wc -l); t4=$(date +%s.%N)
theirs2=$(grep -rniE "disk +f[aeiu]ll" "$CASE/Tavrix.OUT" | wc -l); t5=$(date +%s.%N)
[ "$ours" = "$theirs" ] && [ "$ours" = 20 ] && [ "$ours2" = "$theirs2" ] && [ "$ours2" = 20 ] ||
  fail "many runs: $ours and $ours2 lines, grep -rn $theirs and $theirs2"
size=$(du -sm "$CASE/Tavrix.OUT" | cut -f1)
awk -v size="$size" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" -v f="$t5" 'BEGIN {
  printf "figure: 2,000 kept runs of 1,000 lines (%d MB): \"disk full\" tvxctl grep %.3f s, grep -rn %.3f s; -i \"disk +f[aeiu]ll\" tvxctl grep %.3f s, grep -rniE %.3f s\n", size, b - a, c - b, e - d, f - e }'
kill -TERM "$PID"
wait "$PID"
PID=
finish
