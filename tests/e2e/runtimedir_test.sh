#!/usr/bin/env bash
# The runtime folder that holds the command pipe and the queue lock: a folder that is missing,
# not a folder, or open to or owned by others ends Tavrix with a clear fatal line, and no
# socket is made in it.
. "$(dirname "$0")/lib.sh"

# setup_runtime KIND BASE: makes BASE (the XDG_RUNTIME_DIR) as the case needs.
setup_runtime() {
  local base=$2
  case $1 in
    missing) ;;
    file) mkdir -m 700 "$base" && touch "$base/tavrix" ;;
    link) mkdir -m 700 "$base" "$base.real" && ln -s "$base.real" "$base/tavrix" ;;
    open) mkdir -m 700 "$base" && mkdir -m 755 "$base/tavrix" ;;
    holder_open) mkdir -m 700 "$base" && chmod 777 "$base" ;;
    other_owner) mkdir -m 700 "$base" "$base/tavrix" && chown nobody "$base/tavrix" ;;
  esac
}

while read -r kind want; do
  if [ "$kind" = other_owner ] && [ "$(id -u)" != 0 ]; then
    echo "skip: $kind (giving a folder to another user needs root)"
    continue
  fi
  new_case "$kind"
  printf '* * * * * idle.sh\r\n' >"$CASE/Tavrix.DAT"
  base="$CASE/run"
  setup_runtime "$kind" "$base"
  rc=$(export XDG_RUNTIME_DIR="$base"; run_tavrix /L)
  [ "$rc" = 252 ] && pass "$kind: exit 252" || { fail "$kind: exited $rc"; cat "$CASE/out"; }
  expect_in "$CASE/out" "FATAL:  Can't Create/Locate File [$base" "$kind: fatal line names the folder"
  expect_in "$CASE/out" "$want" "$kind: says why"
  expect_in "$CASE/Tavrix.LOG" "ERROR: Runtime Folder $base" "$kind: logged"
  [ -z "$(find "$CASE" -type s)" ] && pass "$kind: no socket made" || fail "$kind: socket made"
  (export XDG_RUNTIME_DIR="$base"; "$BIN_DIR/tvxctl" ver 2>"$CASE/ctl.txt")
  [ $? = 3 ] && pass "$kind: tvxctl exits 3" || fail "$kind: tvxctl exit code"
  expect_in "$CASE/ctl.txt" "tvxctl: no usable runtime folder: $base" "$kind: tvxctl says why"
done <<'CASES'
missing run: missing
file run/tavrix: not a folder
link run/tavrix: not a folder
open run/tavrix: open to other users (mode 0755)
holder_open run: open to other users (mode 0777)
other_owner run/tavrix: owned by another user
CASES

# A usable one: made for this user alone, the socket for this user alone.
new_case fine
printf '0 0 1 1 * idle.sh\r\n' >"$CASE/Tavrix.DAT"
export XDG_RUNTIME_DIR="$CASE/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_tavrix "@2026-12-22 08:00:10" /L
wait_pipe
[ "$(stat -c %a "$XDG_RUNTIME_DIR/tavrix")" = 700 ] && pass "folder 0700" || fail "folder mode"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/tavrix/TAVRIX")" = 600 ] && pass "socket 0600" || fail "socket mode"
stop_tavrix
[ "$RC" = 0 ] && pass "ends normally" || fail "exit $RC"

finish
