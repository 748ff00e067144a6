#!/usr/bin/env bash
# A crontab of twenty typical lines brought over with tvxctl import-crontab: Tavrix started on
# the data file it writes lists the next runs cron would make. And crontab lines put into the data file as they are:
# each line Tavrix cannot take gets a note with its number and word.
. "$(dirname "$0")/lib.sh"
CTL="$BIN_DIR/tvxctl"

new_case import
script job.sh 'exit 0'
# Tuesday 22 December 2026, 07:59:58; the list is read after 08:00, so from 08:01 on.
printf '%s\n' "MAILTO=ann" "SHELL=/bin/sh" "# typical lines" \
  "*/15 * * * * $CASE/job.sh a" \
  "30 9 * * mon-fri $CASE/job.sh b" \
  "0 0 1,15 * 5 $CASE/job.sh c" \
  "@daily $CASE/job.sh d" \
  "@reboot $CASE/job.sh boot" \
  "5 4 * * sun $CASE/job.sh e" \
  "0 12 1 jan,jul * $CASE/job.sh f" >"$CASE/crontab"
printf '*/10\t8-18\t*\t*\t1-5\t%s/job.sh g\n' "$CASE" >>"$CASE/crontab"
printf '%s\n' "0 */4 * * * $CASE/job.sh h" \
  "15 14 1 * * $CASE/job.sh i" \
  "0 22 * * 1-5 $CASE/job.sh j" \
  "23 0-23/2 * * * $CASE/job.sh k" \
  "@hourly $CASE/job.sh l" \
  "@weekly $CASE/job.sh m" \
  "@monthly $CASE/job.sh n" \
  "0 12 * * 7 $CASE/job.sh o" \
  "0 3 * * * $CASE/job.sh p > /dev/null 2>&1" >>"$CASE/crontab"
(cd "$CASE" && "$CTL" import-crontab "$CASE/crontab" >"$CASE/Tavrix.DAT" 2>"$CASE/reports")
[ $? = 0 ] && pass "import-crontab exits 0" || fail "import-crontab exit code"
C="$CASE/crontab"
for report in "$C:1: note: MAILTO not carried over" "$C:2: note: SHELL= kept" \
  "$C:6: note: day of month and weekday both given" "$C:8: note: @reboot runs once" \
  "$C:4: wrote: */15 * * * * C:$CASE/job.sh a" "$C:20: wrote: 0 3 * * * C:$CASE/Tavrix.CRON/crontab-20.sh"; do
  expect_in "$CASE/reports" "$report" "report: $report"
done
[ "$(grep -c ': wrote: ' "$CASE/reports")" = 18 ] && pass "eighteen lines written" || { fail "reports"; cat "$CASE/reports"; }
[ -x "$CASE/Tavrix.CRON/crontab-20.sh" ] && [ "$(stat -c %a "$CASE/Tavrix.CRON/crontab-20.sh")" = 700 ] &&
  pass "the script is the user's alone" || fail "script mode"
(cd "$CASE" && "$CTL" import-crontab <"$CASE/crontab" 2>/dev/null) | cmp -s - "$CASE/Tavrix.DAT" &&
  pass "standard input reads the same" || fail "import-crontab from standard input differs"
"$CTL" import-crontab "$CASE/none" >/dev/null 2>"$CASE/err"
[ $? = 1 ] && grep -q "cannot be read" "$CASE/err" && pass "unreadable input: exit 1" || fail "unreadable input"
printf '0 0 * * 1#1 %s/job.sh\n' "$CASE" >"$CASE/bad"
"$CTL" import-crontab -o "$CASE/bad.DAT" "$CASE/bad" 2>"$CASE/err"
[ $? = 1 ] && grep -q "bad:1: refused: the DOW field '1#1'" "$CASE/err" && grep -q '^# 0 0 \* \* 1#1' "$CASE/bad.DAT" &&
  pass "a refused line: exit 1, kept as a remark" || { fail "refused line"; cat "$CASE/err"; }
mkdir -p "$CASE/a" "$CASE/b"
printf '0 1 * * * echo a | cat\n' >"$CASE/a/backup"
printf '0 2 * * * echo b | cat\n' >"$CASE/b/backup"
"$CTL" import-crontab -o "$CASE/two.DAT" --scripts "$CASE/two" "$CASE/a/backup" "$CASE/b/backup" 2>/dev/null
scripts=$(grep -o 'two/[^ ]*\.sh' "$CASE/two.DAT" | sort -u | wc -l)
[ "$scripts" = 2 ] && grep -q 'echo a' "$CASE/two/backup-1.sh" && grep -q 'echo b' "$CASE/two/backup.2-1.sh" &&
  pass "two crontabs of one name: a script each" || { fail "scripts of two crontabs"; cat "$CASE/two.DAT"; }
if [ -w /dev/full ]; then
  "$CTL" import-crontab "$CASE/a/backup" >/dev/full 2>"$CASE/err"
  [ $? = 1 ] && grep -q "not written whole" "$CASE/err" && pass "a full disk behind the output: exit 1" ||
    { fail "full output"; cat "$CASE/err"; }
fi

start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
expect_soon "$CASE/Tavrix.LOG" "Launching #006 job.sh boot" 10 "@reboot ran at start"
expect_soon "$CASE/Tavrix.LOG" "08:00 Launching #001 job.sh a" 10 "*/15 ran at 08:00"
"$CTL" list >"$CASE/list.txt"
row() {  # row NUMBER DUE NAME
  if grep -Eq -- "^$1  (Ready|Running) +$2 .* job\\.sh $3\$" "$CASE/list.txt"; then
    pass "$1 ($3) next due $2"
  else
    fail "$1 ($3): next due $2 not in"
    cat "$CASE/list.txt"
  fi
}
row 001 "2026-12-22 08:15" a
row 002 "2026-12-22 09:30" b
row 003 "2027-01-01 00:00" c  # the 1st or 15th ...
row 004 "2026-12-25 00:00" c  # ... or a Friday, as cron has it
row 005 "2026-12-23 00:00" d
row 006 "never" boot
row 007 "2026-12-27 04:05" e
row 008 "2027-01-01 12:00" f
row 009 "2026-12-22 08:10" g
row 010 "2026-12-22 12:00" h
row 011 "2027-01-01 14:15" i
row 012 "2026-12-22 22:00" j
row 013 "2026-12-22 08:23" k
row 014 "2026-12-22 09:00" l
row 015 "2026-12-27 00:00" m
row 016 "2027-01-01 00:00" n
row 017 "2026-12-27 12:00" o
grep -Eq '^018  Ready +2026-12-23 03:00 .* crontab-20\.sh$' "$CASE/list.txt" && ! grep -q '^019' "$CASE/list.txt" &&
  pass "the line with shell syntax runs its script; eighteen entries" || { fail "entry 18"; cat "$CASE/list.txt"; }
[ "$(grep -c 'Launching #006' "$CASE/Tavrix.LOG")" = 1 ] && pass "@reboot ran once" || fail "@reboot runs"
stop_tavrix

new_case effects
# Lines whose effect shows: the environment lines, the shell, "%" input, an input that ends,
# a direct start's quoted argument. Each writes a marker into the case folder.
script args.sh 'echo "$#:$1" >"$(dirname "$0")/args.out"'
printf '%s\n' "* * * * * read x; echo \"read-rc=\$?\" > $CASE/read.out" \
  "* * * * * $CASE/args.sh \"end of day\"" \
  "SHELL=/bin/bash" "GREETING=hello world" \
  "* * * * * echo \"\$GREETING \${BASH_VERSION:+bash}\" > $CASE/env.out" \
  "* * * * * cat > $CASE/input.out%first%second" >"$CASE/crontab"
"$CTL" import-crontab -o "$CASE/Tavrix.DAT" "$CASE/crontab" 2>"$CASE/reports"
[ $? = 0 ] && pass "import exits 0" || { fail "import"; cat "$CASE/reports"; }
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
expect_soon "$CASE/read.out" "read-rc=1" 10 "a shell line's input ends at once, as cron's does"
expect_soon "$CASE/args.out" "1:end of day" 10 "a quoted argument is one argument"
expect_soon "$CASE/env.out" "hello world bash" 10 "the crontab's variables and shell"
expect_soon "$CASE/input.out" "second" 10 "the % text is the input"
[ "$(cat "$CASE/input.out" 2>/dev/null)" = "$(printf 'first\nsecond')" ] && pass "input lines" ||
  fail "input: $(cat "$CASE/input.out")"
grep -q "All ready running" "$CASE/Tavrix.LOG" && fail "a job still ran a minute on" || pass "no job hangs"
stop_tavrix

new_case notes
script job.sh 'exit 0'
printf '%s\r\n' "MAILTO=ann" "* * * * * /usr/local/bin/job.sh" "0 8 * *" \
  "*/15 * * * * job.sh x%y" "0 0 32 * * job.sh z" >"$CASE/Tavrix.DAT"
start_tavrix "@2026-12-22 07:59:58" /L
wait_pipe
expect_in "$CASE/Tavrix.LOG" \
  "NOTE: MAILTO= not read; programs get the environment Tavrix started with  LN: 1" "environment line"
expect_in "$CASE/Tavrix.LOG" "NOTE: BAD Option or Override!  LN: 2" "the old note stays"
expect_in "$CASE/Tavrix.LOG" \
  "NOTE: '/usr/local/bin/job.sh' is no switch; an absolute path is written C:/usr/local/bin/job.sh  LN: 2" \
  "absolute path without its drive"
expect_in "$CASE/Tavrix.LOG" "NOTE: No program after '*'  LN: 3" "line without a program"
expect_in "$CASE/Tavrix.LOG" "NOTE: '%' is passed to the program as written, not as its input  LN: 4" "%"
expect_in "$CASE/Tavrix.LOG" "NOTE: Bad DAY [ 32 ]  LN: 5" "day 32"
"$CTL" list >"$CASE/list.txt"
grep -Eq '^001  Ready +2026-12-22 08:(00|15) .* job\.sh x%y$' "$CASE/list.txt" &&
  grep -Eq '^002  Ready +never .* job\.sh z$' "$CASE/list.txt" && ! grep -q '^003' "$CASE/list.txt" &&
  pass "two entries of five lines" || { fail "entries"; cat "$CASE/list.txt"; }
stop_tavrix

finish
