#!/usr/bin/env bash
# The start-up sequence and the support module, headless and in a terminal (tmux).
. "$(dirname "$0")/lib.sh"
PARTIAL=${2:?partial module folder}

# A copy of the program beside a given module (or none), found through its $ORIGIN.
program_with() {  # program_with FOLDER [MODULE]
  mkdir -p "$1"
  cp "$BIN_DIR/tavrix" "$BIN_DIR/libtvxplatform.so" "$1/"
  [ -n "${2:-}" ] && cp "$2" "$1/"
}

for variant in none noimage nocolors; do
  new_case "module_$variant"
  printf '70 * * * * x.sh\r\n' >"$CASE/Tavrix.DAT"
  module=""
  [ $variant != none ] && module="$PARTIAL/$variant/libTVXSM.so"
  program_with "$CASE/bin" "$module"
  rc=$(cd "$CASE" && timeout 20 "$CASE/bin/tavrix" /L </dev/null >"$CASE/out" 2>&1; echo $?)
  [ "$rc" = 249 ] && pass "$variant: exit 249" || fail "$variant: exited $rc"
  case $variant in
    none) expect_in "$CASE/out" "FATAL:  Error with TVXSM.DLL!  " "no module: fatal line"
          expect_in "$CASE/Tavrix.LOG" "DosLoadModule() Failed!  RC: " "no module: logged";;
    noimage) expect_in "$CASE/out" "FATAL:  Error with TVXSM.DLL!  Image()" "no Image: detail";;
    nocolors) expect_in "$CASE/out" "FATAL:  Error with TVXSM.DLL!  Colors()" "no Colors: detail"
              expect_in "$CASE/Tavrix.LOG" "DosQueryProcAddr() Failed!  RC: " "no Colors: logged";;
  esac
  grep -q "Bad MIN" "$CASE/Tavrix.LOG" && fail "$variant: data file read" || pass "$variant: before the data file"
done

# Start-up order and the replays.
new_case replay
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
printf '12/21/126 23:59 left by the last run\r\n' >"$CASE/PLogW.TVX"
printf '@ 12/22/126 09:00 a b idle.sh\r\n' >"$CASE/PATAdd.TVX"
printf '@ 12/22/126 10:00 a b idle.sh\r\n' >"$CASE/PATKill.TVX"
printf '@ 12/22/126 10:00 a b idle.sh\r\n' >"$CASE/Tavrix.AT"
start_tavrix "@2026-12-22 08:00:10" /L
expect_soon "$CASE/Tavrix.LOG" "NOTE: Processing Pending AT Kills..." 5 "replays run"
wait_pipe  # served only once the start-up's replays are done
order=$(grep -n -e "Online." -e "Processing Pending Log Writes" -e "left by the last run" \
  -e "Processing Pending AT Adds" -e "Processing Pending AT Kills" "$CASE/Tavrix.LOG" | cut -d: -f1 | tr '\n' ' ')
[ "$order" = "1 2 3 4 5 " ] && pass "online line, then the replays in order" || { fail "order: $order"; cat "$CASE/Tavrix.LOG"; }
[ ! -e "$CASE/PLogW.TVX" ] && [ ! -e "$CASE/PATAdd.TVX" ] && [ ! -e "$CASE/PATKill.TVX" ] && pass "pending files deleted" || fail "pending files left"
[ "$(tr -d '\r' <"$CASE/Tavrix.AT")" = "@ 12/22/126 09:00 a b idle.sh" ] && pass "AT file replayed" || fail "AT file: $(cat "$CASE/Tavrix.AT")"
stop_tavrix

new_case log_held
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
printf 'old\r\n' >"$CASE/PLogW.TVX"
touch "$CASE/Tavrix.LOG"
hold_lock "$CASE/Tavrix.LOG"
start_tavrix "@2026-12-22 08:00:10"
wait_pipe  # served only once the start-up's replays are done
grep -q old "$CASE/PLogW.TVX" && pass "PLogW.TVX stays while Tavrix.LOG is held" || fail "PLogW.TVX gone"
release_lock
stop_tavrix

# In a terminal: the frame in UTF-8 box glyphs, and the pipe note of /C- on the screen only.
new_case screen
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
sock="tvx$$"
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$CASE" "env LC_ALL=C.UTF-8 TERM=xterm XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $BIN_DIR/tavrix /C- /L"
# The help bars are the start-up's last step.
until_shown "INS-Create, DEL-Kill" 10 tmux -L "$sock" capture-pane -p || fail "the start-up did not end"
tmux -L "$sock" capture-pane -p >"$CASE/screen.txt"
expect_in "$CASE/screen.txt" "╔══" "top-left corner and double line"
expect_in "$CASE/screen.txt" "╤" "divider on row 1"
expect_in "$CASE/screen.txt" "Tavrix/2 486" "identification"
expect_in "$CASE/screen.txt" "╟─────" "list separator"
expect_in "$CASE/screen.txt" "NOTE: Pipe Handler Disabled!" "pipe note on the screen"
expect_in "$CASE/screen.txt" "INS-Create, DEL-Kill, Execute, Goto, Modify, Skip, Terminate" "help bars"
grep -q "Pipe Handler" "$CASE/Tavrix.LOG" && fail "pipe note in the log" || pass "pipe note not in the log"
sed -n 25p "$CASE/screen.txt" | grep -q "^╚═*╝$" && pass "bottom row" || fail "bottom row: $(sed -n 25p "$CASE/screen.txt")"
tmux -L "$sock" send-keys Escape
expect_soon "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown" 10 "Esc ends it in order"
tmux -L "$sock" kill-server 2>/dev/null

finish
