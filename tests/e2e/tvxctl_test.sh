#!/usr/bin/env bash
# tvxctl as a user meets it: pause shown by info and list, exit 4 for no such entry, AT entries
# with ids that can be listed and removed, arguments that reach the program as given, log -f.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"
has_lines() {  # has_lines FILE N: true once FILE has N lines or more
  local n
  n=$(wc -l 2>/dev/null <"$1")
  [ "${n:-0}" -ge "$2" ]
}

new_case ctl
# One argument per line, in brackets, so blanks and quotes show.
script args.sh 'for a in "$@"; do printf "[%s]\n" "$a"; done >"$0.out"'
script argsplain 'for a in "$@"; do printf "[%s]\n" "$a"; done >"$0.out"'
script mark.sh 'touch "$0.$1"'
script hold.sh 'while [ ! -e "$0.go" ]; do sleep 0.1; done'
printf '0 0 1 1 * pr\xc3\xbcfung.sh\r\n0 0 1 1 * mark.sh data\x1b[2J\r\n' >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 08:00:20 x10" /L
wait_pipe

# AT entries: an id when accepted, the same id in list --at, removal before the minute (16 s
# away at ten times the speed, time enough on a loaded machine).
keep=$("$CTL" at 2026-12-22 08:03 mark.sh kept)
gone=$("$CTL" at 2026-12-22 08:03 mark.sh removed)
keep_id=${keep##* } gone_id=${gone##* }
[[ $keep == "accepted as AT entry "* && $keep_id =~ ^[0-9a-f]{8}$ && $gone_id != "$keep_id" ]] &&
  pass "ids shown when accepted" || fail "accept output: '$keep' '$gone'"
hold=$("$CTL" at 2026-12-22 08:03 hold.sh)
hold_id=${hold##* }
"$CTL" at 2026-12-22 08:03 args.sh "two words" "it's" '' >/dev/null &&
  "$CTL" at 2026-12-22 08:03 argsplain "two words" "it's" '$HOME' 'a;b' >/dev/null &&
  pass "arguments accepted" || fail "arguments refused"
json_check() {  # json_check COMMAND... PYTHON: runs the check on the JSON of the command
  local code=${*: -1}
  "$CTL" "${@:1:$#-1}" | python3 -c "import json, sys; d = json.load(sys.stdin); $code"
}
# One vocabulary: info's AT objects have their date and time without "t", no " " arguments,
# the same names as list's, and every object says its format.
json_check info --json 'a = d["at"]; assert a and all(o["atDate"] == "2026-12-22" and o["atTime"] == "08:03" for o in a), d
assert d["queue"][0]["arguments"] == "" and d["formatVersion"] == 2, d
l = json.loads(__import__("subprocess").run(["'"$CTL"'", "list", "--json"], capture_output=True).stdout)
assert {(r["number"], r["atDate"], r["arguments"]) for r in l if r["kind"] == "at"} == {(o["number"], o["atDate"], o["arguments"]) for o in a}, (l, a)' &&
  pass "info --json and list --json: the same AT fields" || { fail "json vocabulary"; "$CTL" info --json; }
"$CTL" list --at >"$CASE/atq.txt"
grep -Eq "^$gone_id +2026-12-22 +08:03 +Ready +mark\.sh removed$" "$CASE/atq.txt" &&
  grep -q "^$keep_id " "$CASE/atq.txt" && pass "list --at: id, date, time, state, program" ||
  { fail "list --at"; cat "$CASE/atq.txt"; }
"$CTL" list --at --json | python3 -c '
import json, sys
rows = json.load(sys.stdin)
assert [r["id"] for r in rows][:2] == sys.argv[1:3], rows
assert rows[3]["line"] == "args.sh \"two words\" it'"'"'s \"\"", rows[2]
' "$keep_id" "$gone_id" && pass "list --at --json" || fail "list --at --json"
# The times people type, and a program by its path from the root without a drive.
# tvxctl reads the clock Tavrix runs on (near enough: Tavrix's runs ten times as fast).
faketime -f "@2026-12-22 08:00:30" "$CTL" at now + 4 minutes /usr/bin/touch "$CASE/abs.touched" |
  grep -q "accepted as AT entry" &&
  faketime -f "@2026-12-22 08:00:30" "$CTL" at 19:30 mark.sh evening | grep -q "accepted" && pass "at now + 2 minutes, at 19:30" ||
  fail "relative and clock times"
"$CTL" list --at | grep -Eq "2026-12-22 +19:30 +Ready +mark\.sh evening" && pass "19:30 is today" ||
  { fail "19:30"; "$CTL" list --at; }
"$CTL" at --remove "$gone_id" >"$CASE/rm.txt"
[ $? = 0 ] && grep -q "removed AT entry $gone_id" "$CASE/rm.txt" && pass "at --remove" || fail "at --remove"
! grep -q "mark.sh removed" "$CASE/Tavrix.AT" && grep -q "mark.sh kept" "$CASE/Tavrix.AT" &&
  pass "its line left Tavrix.AT, the other stays" || { fail "Tavrix.AT after removal"; cat "$CASE/Tavrix.AT"; }
"$CTL" at --remove "$gone_id" 2>"$CASE/rm2.txt"
[ $? = 4 ] && grep -q "no AT entry has the id $gone_id" "$CASE/rm2.txt" && pass "unknown id exits 4" ||
  { fail "second removal"; cat "$CASE/rm2.txt"; }
"$CTL" at 2026-12-22 08:03 args.sh 'say "hi"' 2>"$CASE/quote.txt"
[ $? = 1 ] && grep -q "double quote" "$CASE/quote.txt" && pass "a double quote for a direct start is refused" ||
  { fail "double quote"; cat "$CASE/quote.txt"; }

eventually 60 test -e "$CASE/mark.sh.kept" && pass "the kept AT entry ran at its minute" || fail "the kept AT entry did not run"
wait_for "$CASE/args.sh.out" "]" 10
wait_for "$CASE/argsplain.out" "]" 10
[ "$(cat "$CASE/args.sh.out")" = "[two words]
[it's]
[]" ] && pass "a direct start gets each argument as given" || { fail "args.sh got"; cat "$CASE/args.sh.out"; }
[ "$(cat "$CASE/argsplain.out")" = "[two words]
[it's]
[\$HOME]
[a;b]" ] && pass "a start through the shell gets each argument as given" ||
  { fail "argsplain got"; cat "$CASE/argsplain.out"; }
# The minute's starts are logged in list order: a start of the removed entry before argsplain's.
wait_for "$CASE/Tavrix.LOG" argsplain 10 || fail "argsplain's start not logged"
[ ! -e "$CASE/mark.sh.removed" ] && ! grep -q "mark.sh removed" "$CASE/Tavrix.LOG" &&
  pass "the removed entry never started" || fail "the removed entry ran"
expect_soon "$CASE/Tavrix.LOG" "Launching AT #003 hold.sh" 10 "the holding entry runs"
"$CTL" at --remove "$hold_id" 2>"$CASE/rm3.txt"
[ $? = 4 ] && grep -q "has started" "$CASE/rm3.txt" && pass "a started entry cannot be removed" ||
  { fail "removal of a started entry"; cat "$CASE/rm3.txt"; }
touch "$CASE/hold.sh.go"
expect_soon "$CASE/Tavrix.LOG" "AT Queue #003 Terminated" 10 "the holding entry ends"

"$CTL" info q >"$CASE/info.txt"
grep -q "^001 .*prüfung.sh " "$CASE/info.txt" && ! grep -q $'\x1b' "$CASE/info.txt" &&
  pass "info: UTF-8 names as characters, no escape byte to the terminal" || { fail "info table"; cat -A "$CASE/info.txt"; }

# set on nothing: exit 4; on an entry the action does not apply to: 0.
for target in 99 nosuch; do
  "$CTL" set skip "$target" >/dev/null 2>"$CASE/set.txt"
  [ $? = 4 ] && grep -q "no data-file entry is $target" "$CASE/set.txt" && pass "set skip $target exits 4" ||
    { fail "set skip $target"; cat "$CASE/set.txt"; }
done
"$CTL" set skip 2 >/dev/null && "$CTL" set skip MARK >"$CASE/set.txt"
[ $? = 0 ] && grep -q "no entry changed" "$CASE/set.txt" && pass "already skipped: exit 0" || fail "set skip again"

# Pause: info, list and their JSON say so; resume takes it back.
"$CTL" pause
"$CTL" info | tail -n 1 | grep -q "^Tavrix is paused" && pass "info says paused" || fail "info while paused"
"$CTL" list | grep -Eq "^001 +Ready +[0-9-]+ [0-9:]+ +paused " && pass "list: next due says paused" ||
  { fail "list while paused"; "$CTL" list; }
json_check list --json 'assert d and all(r["paused"] is True and r["timeLeft"] == "paused" for r in d), d' &&
  pass "list --json while paused" || fail "list --json while paused"
json_check info --json 'assert d["paused"] is True and d["queue"][0]["program"] == "pr\u00fcfung.sh", d' &&
  pass "info --json: paused, UTF-8 name once" || { fail "info --json"; "$CTL" info --json; }
"$CTL" resume
json_check list --json 'assert all(r["paused"] is False and r["timeLeft"] != "paused" for r in d), d' &&
  json_check info --json 'assert d["paused"] is False' && pass "resumed: not paused" || fail "after resume"

# log -f: the last lines first, then what comes; a reader that goes ends it.
"$CTL" log -C "$CASE" -f -n 2 >"$CASE/follow.txt" &
follower=$!
eventually 5 has_lines "$CASE/follow.txt" 2
[ "$(cat "$CASE/follow.txt")" = "$("$CTL" log -C "$CASE" -n 2)" ] &&
  pass "log -f -n 2 starts with the last two lines" || { fail "log -f -n 2 start"; cat "$CASE/follow.txt"; }
"$CTL" set start 1 >/dev/null
expect_soon "$CASE/follow.txt" "Launching #001 pr" 10 "then follows"
kill "$follower"
wait "$follower" 2>/dev/null
"$CTL" log -C "$CASE" -f >"$CASE/follow10.txt" &
follower=$!
eventually 5 has_lines "$CASE/follow10.txt" 10
[ "$(cat "$CASE/follow10.txt")" = "$("$CTL" log -C "$CASE" -n 10)" ] &&
  pass "log -f starts with the last ten lines" || { fail "log -f start"; cat "$CASE/follow10.txt"; }
kill "$follower"
wait "$follower" 2>/dev/null
start=$SECONDS
timeout 20 "$CTL" log -C "$CASE" -f | head -n 1 >/dev/null
[ $((SECONDS - start)) -lt 15 ] && pass "log -f ends when its reader goes" || fail "log -f outlived head"
eventually 60 test -e "$CASE/abs.touched" && pass "C:/usr/bin/touch ran" || fail "the program by its path did not run"
stop_tavrix
[ "$RC" = 0 ] && pass "stopped in order" || fail "exit code $RC"

finish
