# Helpers for whole-program tests: each test runs the built programs in a fresh directory.
set -u
TAVRIX=${1:?usage: test.sh path/to/tavrix}
BIN_DIR=$(cd "$(dirname "$TAVRIX")" && pwd)
WORK=$(mktemp -d /tmp/tvxe2e.XXXXXX)
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$WORK"' EXIT
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# expect_exit CODE NAME -- ARGS...: runs tavrix in its own folder $CASE, output in $CASE/out.
new_case() { CASE="$WORK/$1"; mkdir -p "$CASE"; }
run_tavrix() { (cd "$CASE" && timeout 20 "$BIN_DIR/tavrix" "$@" </dev/null >"$CASE/out" 2>&1); echo $?; }

expect_in() {  # expect_in FILE TEXT NAME
  if grep -qF -- "$2" "$1"; then pass "$3"; else fail "$3: '$2' not in $1"; cat "$1"; fi
}

finish() { [ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }; echo "all passed"; }
