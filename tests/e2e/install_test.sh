#!/usr/bin/env bash
# The build tree installed under a prefix, as a user installs it: the files in their places,
# and the installed tavrix, whose folder holds no library, finds both of them and runs.
# Usage: install_test.sh TAVRIX BUILD_DIR
. "$(dirname "$0")/lib.sh"
BUILD=${2:?build folder}
prefix=$WORK/prefix
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.out" 2>&1 || { fail "install"; cat "$WORK/install.out"; }

missing=()
for f in bin/tavrix bin/tvxctl lib/tavrix/libtvxplatform.so lib/tavrix/libTVXSM.so \
  share/man/man1/tavrix.1.gz share/man/man1/tvxctl.1.gz share/man/man5/tavrix.dat.5.gz \
  share/systemd/user/tavrix.service share/bash-completion/completions/tvxctl \
  share/doc/tavrix/examples/Tavrix.DAT share/tavrix/prometheus/tavrix.rules.yml; do
  [ -e "$prefix/$f" ] || missing+=("$f")
done
[ ${#missing[@]} -eq 0 ] && pass "installed files in place" || fail "not installed: ${missing[*]}"
[ -z "$(ls "$prefix/bin" | grep '\.so$')" ] && pass "no library beside the programs" || fail "libraries in bin"
grep -qx "ExecStart=$prefix/bin/tavrix /L" "$prefix/share/systemd/user/tavrix.service" &&
  pass "the unit names the installed program" || fail "unit: $(grep Exec "$prefix/share/systemd/user/tavrix.service")"

new_case run
printf '0 0 1 1 * C:/bin/true\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && exec env -u LD_LIBRARY_PATH "$prefix/bin/tavrix" /L </dev/null >"$CASE/out" 2>&1) &
PID=$!
for _ in $(seq 100); do "$prefix/bin/tvxctl" ver >/dev/null 2>&1 && break; sleep 0.1; done
[ "$("$prefix/bin/tvxctl" ver 2>&1)" = "1.20g Vodi" ] && pass "installed tavrix answers ver" ||
  { fail "ver: $("$prefix/bin/tvxctl" ver 2>&1)"; cat "$CASE/out"; }
"$prefix/bin/tvxctl" term
wait "$PID"
RC=$?
[ "$RC" = 0 ] && pass "term ends it with 0" || { fail "exit code $RC"; cat "$CASE/out"; }
finish
