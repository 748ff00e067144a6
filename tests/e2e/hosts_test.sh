#!/usr/bin/env bash
# tvxctl --host: two Tavrix, each behind an sshd of the test's own on 127.0.0.1 (its own key,
# port and config, run as the test's user), reached through ssh as a user would reach two hosts;
# a third host name whose port nobody serves. attach runs in tmux panes.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
sock="tvxhosts$$"
SSHD_PIDS=()
trap 'tmux -L "$sock" kill-server 2>/dev/null
  for p in ${TVX_PIDS:-} "${SSHD_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  eventually 5 rm -rf "$WORK" 2>/dev/null || rm -rf "$WORK"' EXIT
pane() { tmux -L "$sock" capture-pane -p -t "$1"; }
second_redrawn() { [ "$($A screen 1 --color 2>/dev/null | grep -F second)" != "$second" ]; }
far_screen() { $A screen "$1" 2>/dev/null | grep -qF -- "$2"; }  # far_screen ENTRY TEXT
until_pane() { until_shown "$2" "$3" pane "$1"; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# sshd runs as root only with its privilege separation folder, which Debian's unit makes.
[ "$(id -u)" = 0 ] && mkdir -p -m 755 /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$WORK/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/userkey"
cp "$WORK/userkey.pub" "$WORK/authorized_keys"
me=$(id -un)

# start_host NAME: a Tavrix in $WORK/NAME with its own runtime folder, behind an sshd whose
# sessions find it there and this build's tvxctl first on their path.
start_host() {
  local name=$1 port
  port=$(free_port)
  mkdir -p "$WORK/$name" && mkdir -m 700 "$WORK/$name.run"
  cat >"$WORK/$name.sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $WORK/hostkey
AuthorizedKeysFile $WORK/authorized_keys
PidFile $WORK/$name.sshd.pid
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
SetEnv XDG_RUNTIME_DIR=$WORK/$name.run PATH=$BIN_DIR:/usr/bin:/bin
CONF
  /usr/sbin/sshd -D -e -f "$WORK/$name.sshd_config" 2>"$WORK/$name.sshd.log" &
  SSHD_PIDS+=($!)
  cat >>"$WORK/ssh_config" <<CONF
Host $name
  HostName 127.0.0.1
  Port $port
CONF
}
start_host hosta
start_host hostb
cat >>"$WORK/ssh_config" <<CONF
Host down
  HostName 127.0.0.1
  Port $(free_port)
Host *
  User $me
  IdentityFile $WORK/userkey
  IdentitiesOnly yes
  UserKnownHostsFile $WORK/known_hosts
  StrictHostKeyChecking accept-new
  ConnectTimeout 10
CONF
export TAVRIX_SSH="ssh -F $WORK/ssh_config"

CASE=$WORK/hosta
script menu.sh 'dialog --menu "Pick one" 12 40 4 a first b second c third 2>choice; echo $? >menu-rc'
script waits.sh 'echo "first line"; while [ ! -e go ]; do sleep 0.1; done; echo "last line"'
script corners.sh 'printf "\033[2J\033[Htop left\033[25;70Hbottom row"; sleep 60'
printf '0 0 1 1 * menu.sh\r\n0 0 1 1 * waits.sh\r\n0 0 1 1 * corners.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && XDG_RUNTIME_DIR=$WORK/hosta.run exec "$BIN_DIR/tavrix" /L </dev/null >out 2>&1) &
TVX_PIDS="$!"
CASE=$WORK/hostb
script only-on-b.sh 'true'
printf '0 0 1 1 * only-on-b.sh\r\n' >"$CASE/Tavrix.DAT"
(cd "$CASE" && XDG_RUNTIME_DIR=$WORK/hostb.run exec "$BIN_DIR/tavrix" </dev/null >out 2>&1) &
TVX_PIDS="$TVX_PIDS $!"
# Both answer over ssh once their sshd listens and their pipe is served.
for h in hosta hostb; do
  eventually 20 "$TVXCTL" --host "$h" ver >/dev/null 2>&1
done
A="$TVXCTL --host hosta"

# Every command of one host, the way it runs there.
[ "$($A ver)" = "$(XDG_RUNTIME_DIR=$WORK/hosta.run "$TVXCTL" ver)" ] && pass "ver over ssh" ||
  fail "ver over ssh: $($A ver 2>&1)"
out=$($A list 2>&1)
grep -q "menu.sh" <<<"$out" && ! grep -q "only-on-b" <<<"$out" && pass "list over ssh is that host's" ||
  fail "list over ssh: $out"
[ "$(TAVRIX_HOST=$me@hostb "$TVXCTL" list | grep -c only-on-b)" = 1 ] &&
  pass "TAVRIX_HOST with a user names the host" || fail "TAVRIX_HOST: $(TAVRIX_HOST=$me@hostb "$TVXCTL" list 2>&1)"
out=$($A at 2099-01-02 03:04 waits.sh "an argument; with 'quotes' and \$(words)" 2>&1)
grep -q "accepted as AT entry" <<<"$out" && $A list --at | grep -qF "waits.sh \"an argument; with 'quotes' and \$(words)\"" &&
  pass "at over ssh: the words arrive as typed, quotes and all" || { fail "at over ssh: $out"; $A list --at; }
$A set start nosuchprogram >/dev/null 2>&1
[ $? = 4 ] && pass "the far side's exit code comes back (4: no such entry)" || fail "exit code over ssh"

# output --follow streams: the first line arrives while the run still waits.
$A set start 2 >/dev/null
$A output 2 --follow >"$WORK/followed" 2>&1 &
follower=$!
wait_for "$WORK/followed" "first line" 15 && kill -0 $follower 2>/dev/null &&
  pass "output --follow over ssh streams the running session" || { fail "follow over ssh"; cat "$WORK/followed"; }
touch "$WORK/hosta/go"
wait_gone $follower 15
wait $follower
rc=$?
[ $rc = 0 ] && grep -q "last line" "$WORK/followed" && pass "follow over ssh ends with the run" ||
  { fail "follow end: rc $rc"; cat "$WORK/followed"; }

# attach in a tmux pane: keys reach dialog's menu on the other host.
tmux -L "$sock" new-session -d -x 80 -y 25 -s hosts -n idle "sleep 600"
tmux -L "$sock" set -g default-terminal tmux-256color
$A set start 1 >/dev/null
eventually 10 far_screen 1 third
tmux -L "$sock" new-window -d -n menu "env TERM=tmux-256color TAVRIX_SSH='$TAVRIX_SSH' PS1='$ ' bash --norc -i"
until_pane menu '$' 10 || fail "no shell in the menu pane"
before=$(tmux -L "$sock" display -p -t menu '#{alternate_on}')
tmux -L "$sock" send-keys -t menu "$A attach 1" Enter
until_pane menu "Pick one" 15 && pass "attach over ssh shows the menu" || { fail "attach over ssh"; pane menu; }
# The highlight moves onto the second item, the row then drawn otherwise.
second=$($A screen 1 --color 2>/dev/null | grep -F second)
tmux -L "$sock" send-keys -t menu Down
eventually 15 second_redrawn || fail "Down did not move the menu over ssh"
tmux -L "$sock" send-keys -t menu Enter
eventually 10 test -s "$WORK/hosta/menu-rc"
[ "$(cat "$WORK/hosta/choice" 2>/dev/null)" = b ] && pass "keys over ssh pick the second item" ||
  { fail "menu choice over ssh: $(cat "$WORK/hosta/choice" 2>/dev/null)"; pane menu; }
until_pane menu "the session of entry 1 ended" 10 && pass "the session's end ends attach over ssh" ||
  { fail "attach over ssh after the end"; pane menu; }

# Resizes are carried over; Ctrl-] detaches and gives the pane back as it was.
$A set start 3 >/dev/null
eventually 10 far_screen 3 "bottom row"
tmux -L "$sock" send-keys -t menu "clear; $A attach 3" Enter
until_pane menu "bottom row" 15 || { fail "attach to corners.sh"; pane menu; }
tmux -L "$sock" resize-window -t menu -x 60 -y 20
until_pane menu "needs a terminal of 80 x 25" 10 && pass "a resize of the local pane reaches the far side" ||
  { fail "resize over ssh"; pane menu; }
tmux -L "$sock" resize-window -t menu -x 80 -y 25
until_pane menu "bottom row" 10 || fail "back to 80 x 25 over ssh"
tmux -L "$sock" send-keys -t menu C-]
until_pane menu "detached from entry 3" 10 && pass "Ctrl-] detaches over ssh" || { fail "detach over ssh"; pane menu; }
[ "$(tmux -L "$sock" display -p -t menu '#{alternate_on}')" = "$before" ] &&
  tmux -L "$sock" send-keys -t menu "echo back-\$((6*7))" Enter && until_pane menu "back-42" 10 &&
  pass "after the detach the pane is the local shell's again" || { fail "pane after the detach"; pane menu; }
$A set stop 3 >/dev/null
$A history | grep -q "menu.sh" && pass "history over ssh" || fail "history over ssh: $($A history 2>&1)"

# Two hosts in one table; a host that cannot be reached is named with ssh's reason.
out=$("$TVXCTL" --host hosta --host hostb list 2>"$WORK/err")
rc=$?
[ $rc = 0 ] && [ "$(head -n 1 <<<"$out" | cut -c1-10)" = "HOST  NO  " ] && grep -q "^hosta .*menu.sh" <<<"$out" &&
  grep -q "^hostb .*only-on-b.sh" <<<"$out" && [ "$(grep -c "^HOST" <<<"$out")" = 1 ] &&
  pass "two hosts in one list with a HOST column" || { fail "two hosts: rc $rc"; echo "$out"; cat "$WORK/err"; }
out=$("$TVXCTL" --host hosta --host hostb grep "last line" 2>&1)
rc=$?
[ $rc = 0 ] && grep -qE "^hosta 002 waits.sh [0-9-]+ [0-9:]+ [0-9]+:last line$" <<<"$out" && [ "$(wc -l <<<"$out")" = 1 ] &&
  pass "grep on two hosts: the host before each line" || { fail "grep on two hosts: rc $rc"; echo "$out"; }
"$TVXCTL" --host hosta --host hostb grep "in no run at all" >/dev/null 2>&1
rc1=$?
"$TVXCTL" --host hosta --host down grep "last line" >/dev/null 2>&1
rc2=$?
[ $rc1 = 1 ] && [ $rc2 = 2 ] && pass "grep on several hosts: 1 found nowhere, 2 a host failed" ||
  fail "grep exit codes on several hosts: $rc1 $rc2"
printf '# the fleet\nhosta\n\n  down  \n' >"$WORK/fleet"
out=$("$TVXCTL" --hosts "$WORK/fleet" list 2>"$WORK/err")
rc=$?
[ $rc = 9 ] && grep -q "^hosta .*menu.sh" <<<"$out" && grep -q "^tvxctl: down: .*Connection refused" "$WORK/err" &&
  pass "an unreachable host is named with ssh's reason, exit 9, the others listed" ||
  { fail "unreachable host: rc $rc"; echo "$out"; cat "$WORK/err"; }
"$TVXCTL" --host down ver 2>"$WORK/err"
[ $? = 9 ] && grep -q "down could not be reached" "$WORK/err" && pass "one unreachable host: exit 9" ||
  { fail "one unreachable host"; cat "$WORK/err"; }
out=$("$TVXCTL" --host hosta --host down --json history 2>/dev/null)
python3 -c 'import json, sys; d = json.loads(sys.argv[1]); assert [h["host"] for h in d] == ["hosta", "down"]
assert isinstance(d[0]["result"], list) and d[1]["exit"] == 9 and "error" in d[1]' "$out" &&
  pass "several hosts as JSON, one object per host" || fail "hosts JSON: $out"
"$TVXCTL" --host hosta --host hostb pause 2>"$WORK/err"
[ $? = 1 ] && pass "several hosts refuse a command that acts" || fail "several hosts and pause"
"$TVXCTL" --host "-oProxyCommand=touch $WORK/pwned" ver 2>/dev/null
[ $? = 1 ] && [ ! -e "$WORK/pwned" ] && pass "a host that looks like an ssh option is refused" ||
  fail "a host like an option"
$A log -C "$WORK/hosta" -n 0 -f >"$WORK/log" 2>&1 &
logger=$!
# The far tvxctl's words are hex: "log" and the NUL behind it.
far() { pgrep -f -- "--relay 6c6f6700" >/dev/null; }
eventually 10 far
# Started again until a start comes after the follower has found the log's end.
for ((i = 0; i < 15; i++)); do
  $A set start 2 >/dev/null
  wait_for "$WORK/log" "Launching #002 waits.sh" 1 && break
done
expect_soon "$WORK/log" "Launching #002 waits.sh" 1 "log -f over ssh streams the far log"
kill -TERM $logger
left() { far || pgrep -f "log -C $WORK/hosta" >/dev/null; }
none_left() { ! left; }
eventually 5 none_left
left && fail "a stopped log -f leaves ssh or its tvxctl behind" ||
  pass "stopping tvxctl stops ssh and the far side's command"
finish
