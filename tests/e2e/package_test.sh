#!/usr/bin/env bash
# The Debian package: built by scripts/package, unpacked into a temporary root, the unpacked
# tavrix run headless there and driven with the unpacked tvxctl; lintian accepts it.
# Usage: package_test.sh [BUILD_FOLDER]
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-package}

deb=$("$repo/scripts/package" "$build" | tail -n 1)
root=$(mktemp -d /tmp/tvxroot.XXXXXX)
dpkg-deb -x "$deb" "$root" || { echo "FAIL: cannot unpack $deb"; exit 1; }

. "$here/lib.sh" "$root/usr/bin/tavrix"
trap 'rm -rf "$WORK" "$root"' EXIT
CTL=$root/usr/bin/tvxctl

version=$(sed -n 's/^project(Tavrix VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ "$(basename "$deb")" = "tavrix_${version}_amd64.deb" ] && pass "package named by the version" ||
  fail "package name $(basename "$deb")"
[ "$("$CTL" --version)" = "tvxctl $version" ] && pass "unpacked tvxctl --version" || fail "tvxctl --version"

# The libraries come from the package's own private folder, never from the build tree.
libs=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/tavrix")
if grep -q "libtvxplatform.so => $root/usr/.*/tavrix/libtvxplatform.so" <<<"$libs" && ! grep -q "not found" <<<"$libs"; then
  pass "platform library found through the run path"
else
  fail "libraries: $libs"
fi

# start_from BIN_DIR NAME: tavrix of that tree headless in case NAME, serving its pipe.
start_from() {
  new_case "$2"
  printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
  (cd "$CASE" && exec env -u LD_LIBRARY_PATH "$1/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
  PID=$!
  for _ in $(seq 100); do "$1/tvxctl" ver >/dev/null 2>&1 && break; sleep 0.1; done
  [ "$("$1/tvxctl" ver 2>&1)" = "1.20g Vodi" ] && pass "$2: tavrix answers ver" ||
    { fail "$2: ver: $("$1/tvxctl" ver 2>&1)"; cat "$CASE/out"; }
}
stop_with() {  # stop_with BIN_DIR NAME
  "$1/tvxctl" term
  wait "$PID"
  local rc=$?
  [ "$rc" = 0 ] && pass "$2: term ends it with 0" || { fail "$2: exit code $rc"; cat "$CASE/out"; }
  expect_in "$CASE/Tavrix.LOG" "Tavrix/2 OFFLINE - System ShutDown ..." "$2: shutdown logged"
}

start_from "$root/usr/bin" unpacked
"$CTL" info | grep -q '^001 .* true .*Ready' && pass "info lists the entry" || fail "info: $("$CTL" info 2>&1)"
# The packaged completion: commands, and entry numbers asked of the running Tavrix.
complete_words() {  # complete_words WORD...: the completions of the last word
  PATH="$root/usr/bin:$PATH" bash -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tvxctl; echo "${COMPREPLY[*]}"' _ \
    "$root/usr/share/bash-completion/completions/tvxctl" "$@"
}
[ "$(complete_words tvxctl se)" = "set" ] && pass "completes a command" || fail "command: $(complete_words tvxctl se)"
[ "$(complete_words tvxctl set skip "")" = "all 001" ] && pass "completes the entry numbers" ||
  fail "entry numbers: $(complete_words tvxctl set skip "")"
stop_with "$root/usr/bin" unpacked

unit=$(ls "$root"/usr/lib/systemd/user/tavrix.service 2>/dev/null)
grep -qx "ExecStart=/usr/bin/tavrix /L" "$unit" && grep -qx "WorkingDirectory=%h/tavrix" "$unit" &&
  pass "user unit starts the installed program in ~/tavrix" || fail "unit: $(cat "$unit" 2>/dev/null)"

if lintian --fail-on error "$deb" >"$WORK/lintian" 2>&1; then
  pass "lintian finds no error"
else
  fail "lintian"
  cat "$WORK/lintian"
fi
finish
