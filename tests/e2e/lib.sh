# Helpers for whole-program tests: each test runs the built programs in a fresh directory.
set -u
TAVRIX=${1:?usage: test.sh path/to/tavrix}
BIN_DIR=$(cd "$(dirname "$TAVRIX")" && pwd)
WORK=$(mktemp -d /tmp/tvxe2e.XXXXXX)
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap '[ -n "${TVX_KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
FAILS=0
# faketime leaves its semaphore and shared memory behind when it is killed, and a later faketime
# that gets the same pid then cannot start ("sem_open: File exists"): those of gone processes go.
for f in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
  [ -e "$f" ] && ! kill -0 "${f##*_}" 2>/dev/null && rm -f "$f"
done
# Under AddressSanitizer the preloaded faketime library comes first; that is expected here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# expect_exit CODE NAME -- ARGS...: runs tavrix in its own folder $CASE, output in $CASE/out.
new_case() { CASE="$WORK/$1"; mkdir -p "$CASE"; }
run_tavrix() { (cd "$CASE" && timeout 20 "$BIN_DIR/tavrix" "$@" </dev/null >"$CASE/out" 2>&1); echo $?; }

expect_in() {  # expect_in FILE TEXT NAME
  if grep -qF -- "$2" "$1"; then pass "$3"; else fail "$3: '$2' not in $1"; cat "$1"; fi
}

finish() { [ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }; echo "all passed"; }

# start_tavrix "FAKETIME TIME" ARGS...: runs tavrix headless in $CASE under faketime; $PID.
start_tavrix() {
  local when=$1
  shift
  (cd "$CASE" && exec faketime -f "$when" "$BIN_DIR/tavrix" "$@" </dev/null >"$CASE/out" 2>&1) &
  PID=$!
}

# eventually SECONDS COMMAND...: true once COMMAND succeeds, tried every 0.1 s; false when
# SECONDS have passed first.
eventually() {
  local seconds=$1 try  # a name of its own: COMMAND sees it
  shift
  for ((try = 0; try < seconds * 10; try++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# wait_for FILE TEXT SECONDS: true once TEXT is in FILE.
wait_for() { eventually "$3" grep -qF -- "$2" "$1" 2>/dev/null; }

# until_shown TEXT SECONDS COMMAND...: true once what COMMAND prints (a tmux pane, say) holds TEXT.
until_shown() {
  local text=$1 seconds=$2
  shift 2
  eventually "$seconds" shows_in "$text" "$@"
}
shows_in() { "${@:2}" | grep -qF -- "$1"; }

# count FILE TEXT: how many lines of FILE hold TEXT (0 when there is no FILE).
count() {
  local n
  n=$(grep -cF -- "$2" "$1" 2>/dev/null)
  echo "${n:-0}"
}
# wait_count FILE TEXT N SECONDS: true once at least N lines of FILE hold TEXT.
wait_count() { eventually "$4" has_count "$@"; }
has_count() { [ "$(count "$1" "$2")" -ge "$3" ]; }

# wait_gone PID SECONDS: true once the process PID has ended.
wait_gone() { eventually "$2" gone "$1"; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# keys_read TTY SECONDS: true once the program on the terminal TTY (a tmux pane's #{pane_tty})
# has read every key typed to it, or the terminal is gone. Raw mode only: a cooked terminal
# counts no unfinished line.
keys_read() { eventually "$2" no_unread_input "$1"; }
no_unread_input() {
  [ "$(python3 -c '
import fcntl, os, struct, sys, termios
try:
    fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
except OSError:
    print(0)
    sys.exit()
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])' "$1" 2>&1)" = 0 ]
}

# waits_in_poll PID: true while the process PID waits in poll() (a follower between reads).
waits_in_poll() { grep -q poll "/proc/$1/wchan" 2>/dev/null; }

# held FILE [SECONDS]: true once another process holds FILE's lock (within 10 s or SECONDS).
held() { eventually "${2:-10}" not_lockable "$1"; }
not_lockable() { ! flock -n -o "$1" true; }

# hold_lock FILE: a process of its own ($HOLDER) holds FILE's lock until release_lock. It is the
# lock's one holder, so that its end lets go, and has none of the test's output, which a test
# runner reads until every writer has gone.
hold_lock() {
  (exec 9<"$1" && flock 9 && exec sleep 60) >/dev/null 2>&1 &
  HOLDER=$!
  held "$1" || fail "$1 not held"
}
release_lock() {
  kill "$HOLDER" 2>/dev/null
  wait "$HOLDER" 2>/dev/null
}

expect_soon() {  # expect_soon FILE TEXT SECONDS NAME
  if wait_for "$1" "$2" "$3"; then pass "$4"; else fail "$4: '$2' not in $1"; cat "$1" 2>/dev/null; fi
}

# stop_tavrix: SIGTERM to the program itself (faketime does not pass signals on); its exit
# code in $RC.
stop_tavrix() {
  local child
  child=$(pgrep -P "$PID" -f tavrix || true)
  kill -TERM "${child:-$PID}" 2>/dev/null
  wait "$PID"
  RC=$?
}

script() {  # script NAME BODY: an executable shell script in $CASE
  printf '#!/bin/sh\n%s\n' "$2" >"$CASE/$1"
  chmod +x "$CASE/$1"
}

# wait_pipe: until the running Tavrix serves its command pipe.
# Generous for a loaded machine; it ends as soon as the pipe answers.
wait_pipe() {
  eventually 20 pipe_served && return 0
  fail "command pipe not served"
  cat "$CASE/out" 2>/dev/null
}
pipe_served() { [ -S "$XDG_RUNTIME_DIR/tavrix/TAVRIX" ] && "$BIN_DIR/tvxctl" ver >/dev/null 2>&1; }

# start_node_exporter FOLDER: Debian's node exporter on a free loopback port ($port), its textfile
# collector alone, on FOLDER; $EXPORTER its pid, empty when it would not serve ($CASE/exporter.out
# says why). The caller ends it.
start_node_exporter() {
  local attempt i
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
      --collector.textfile --collector.textfile.directory="$1" >"$CASE/exporter.out" 2>&1 &
    EXPORTER=$!
    for ((i = 0; i < 100; i++)); do
      curl -sf "http://127.0.0.1:$port/metrics" >/dev/null 2>&1 && return 0
      kill -0 "$EXPORTER" 2>/dev/null || break
      sleep 0.1
    done
    kill "$EXPORTER" 2>/dev/null
    wait "$EXPORTER" 2>/dev/null
    EXPORTER=""
  done
  return 1
}
