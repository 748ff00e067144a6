#!/usr/bin/env bash
# The command line, the fatal exits and their lines, headless.
. "$(dirname "$0")/lib.sh"

for arg in /X abc / /LX /MONO -q; do
  new_case "bad$RANDOM"
  rc=$(run_tavrix "$arg")
  upper=$(printf '%s' "$arg" | tr a-z A-Z)
  [ "${arg#[-/]}" = "$arg" ] && upper=$arg  # not a switch: named as written
  [ "$rc" = 250 ] && pass "$arg exits 250" || fail "$arg exited $rc"
  expect_in "$CASE/out" "FATAL:  Command Line Option Error [ $upper ]" "$arg named"
  expect_in "$CASE/out" "USAGE:  Tavrix.EXE <Optional Switches>" "$arg usage"
  expect_in "$CASE/out" "/C-  -  Turn AT Command PIPE OFF, /P- = OFF." "$arg usage lines"
done

for arg in '/?' '/?X' '-?'; do
  new_case "usage$RANDOM"
  rc=$(run_tavrix "$arg")
  [ "$rc" = 0 ] && pass "$arg exits 0" || fail "$arg exited $rc"
  expect_in "$CASE/out" "/L   -  Turn Loging On" "$arg shows usage"
  grep -q FATAL "$CASE/out" && fail "$arg printed a fatal line"
done

# --help and --version answer before anything starts, wherever they stand, without a data file.
for args in "--help" "/L --help" "--version" "/X --version"; do
  new_case "long$RANDOM"
  rc=$(run_tavrix $args)
  [ "$rc" = 0 ] && pass "$args exits 0" || fail "$args exited $rc"
  grep -q "Timed Program Execution\|FATAL" "$CASE/out" && fail "$args started the program"
  [ ! -e "$CASE/Tavrix.LOG" ] || fail "$args turned logging on"
  case $args in
    *--help) expect_in "$CASE/out" "  /C-         run without the command pipe" "$args lists the switches" ;;
    *) grep -qxE "tavrix [0-9]+\.[0-9]+\.[0-9]+" "$CASE/out" && pass "$args prints the version" ||
         fail "$args: $(cat "$CASE/out")" ;;
  esac
done

# Switches that are accepted get as far as the data file.
for arg in -c- /C /CX /P /P- /l /m; do
  new_case "ok$RANDOM"
  rc=$(run_tavrix "$arg")
  [ "$rc" = 252 ] && pass "$arg accepted" || fail "$arg exited $rc"
  expect_in "$CASE/out" "FATAL:  Can't Create/Locate File [Tavrix.DAT]" "$arg reaches the data file"
  expect_in "$CASE/out" "Tavrix/2 v1.20g Vodi for OS/2     Timed Program Execution" "banner"
done

# A bad switch after /L: the shutdown line reaches the log.
new_case badafterlog
rc=$(run_tavrix /L /Z)
[ "$rc" = 250 ] && pass "/L /Z exits 250" || fail "/L /Z exited $rc"
expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown ..." "shutdown logged after /L"

# Comments only: no records.
new_case comments
printf '# nothing\r\n#$ a comment\r\n' >"$CASE/Tavrix.DAT"
rc=$(run_tavrix /L)
[ "$rc" = 248 ] && pass "comments only exits 248" || fail "comments only exited $rc"
expect_in "$CASE/out" "FATAL:  No Queue Records!" "fatal line"
stamp='^[0-9][0-9]/[0-9][0-9]/1[0-9][0-9] [0-2][0-9]:[0-5][0-9] '
if grep -qE "${stamp}-> No Queue Records! <-"$'\r'"$" "$CASE/Tavrix.LOG" &&
   tail -c 2 "$CASE/Tavrix.LOG" | od -c | grep -q '\\r  \\n' &&
   [ "$(tail -n 2 "$CASE/Tavrix.LOG" | head -n 1 | tr -d '\r' | sed -E "s#$stamp##")" = "Tavrix/2 OFFLINE - System ShutDown ..." ] &&
   [ "$(tail -n 1 "$CASE/Tavrix.LOG")" = $'\r' ]; then
  pass "log lines in their format, shutdown line then an empty line"
else
  fail "log format"; cat -A "$CASE/Tavrix.LOG"
fi

# A running Tavrix stops in order on SIGTERM and SIGINT with exit code 0 (headless, SIGHUP is a
# reload: service_test.sh). Job control, so that the background job's SIGINT is not ignored.
set -m
for sig in TERM INT; do
  new_case "sig$sig"
  printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
  (cd "$CASE" && exec "$BIN_DIR/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
  pid=$!
  wait_pipe  # started up whole: its signals are handled from here on
  kill -$sig $pid
  wait $pid
  rc=$?
  [ "$rc" = 0 ] && pass "SIG$sig exits 0" || fail "SIG$sig exited $rc"
  expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown ..." "SIG$sig shutdown logged"
  expect_in "$CASE/out" "Timed Program Execution" "SIG$sig banner"
done
set +m

finish
