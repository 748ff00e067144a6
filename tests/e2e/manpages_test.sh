#!/usr/bin/env bash
# The manual pages lint clean, carry the program's version and name everything the programs
# accept: every switch of `tavrix --help`, every command and option of `tvxctl --help` (which
# the bash completion offers too), every switch of the schedule parser and every file the
# program keeps. The lists come from the programs and the source. Their `tvxctl at` examples
# work when pasted: a Tavrix on the sample schedule accepts them.
# Usage: manpages_test.sh TAVRIX TVXCTL SOURCE_DIR
. "$(dirname "$0")/lib.sh"
TVXCTL=$2 SRC=$3
MAN=$SRC/man

for page in tavrix.1 tvxctl.1 tavrix.dat.5; do
  out=$(mandoc -Tlint -W warning "$MAN/$page" 2>&1)
  [ $? = 0 ] && [ -z "$out" ] && pass "$page lints clean" || fail "$page: $out"
done

version=$("$TAVRIX" --version | awk '{ print $2 }')
for page in tavrix.1 tvxctl.1 tavrix.dat.5; do
  os=$(grep -m 1 '^\.Os' "$MAN/$page")
  [ "$os" = ".Os Tavrix $version" ] && pass "$page: .Os names Tavrix $version" || fail "$page: '$os'"
done

# named PAGE WORD...: each word stands in the rendered page as a word of its own.
named() {
  local page=$1 text
  shift
  text=$(mandoc -Tascii "$MAN/$page" | col -b)
  words_in "$page" "$text" "$@"
}

# words_in NAME TEXT WORD...: each word stands in the text as a word of its own.
words_in() {
  local page=$1 text=$2 word re missing=()
  shift 2
  for word in "$@"; do
    re=$(printf '%s' "$word" | sed 's/[][\.*^$?+(){}|/]/\\&/g')
    re="(^|[^[:alnum:]/-])$re"
    [[ $word == *[[:alnum:]] ]] && re="$re([^[:alnum:]]|$)"
    grep -qE -- "$re" <<<"$text" || missing+=("$word")
  done
  if [ ${#missing[@]} -eq 0 ]; then pass "$page names all $# of: $*"; else fail "$page lacks: ${missing[*]}"; fi
}

help=$("$TAVRIX" --help) || fail "tavrix --help failed"
switches=$(grep -oE '^  (/[^ ]+|--[a-z-]+)' <<<"$help" | tr -d ' ')
[ -n "$switches" ] || fail "no switches in tavrix --help"
named tavrix.1 $switches

help=$("$TVXCTL" --help) || fail "tvxctl --help failed"
# A command line of the help: two blanks, the command (or "a | b"), its arguments.
commands=$(grep -E '^  [a-z]' <<<"$help" | sed -E 's/^  //; s/  .*//' |
  grep -oE '^[a-z]+( \| [a-z]+)*' | tr -d '|' | tr ' ' '\n' | grep . | sort -u)
options=$(grep -oE '(^|[ [|])--?[a-zA-Z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-zA-Z-]+' | sort -u)
[ -n "$commands" ] && [ -n "$options" ] || fail "no commands or options in tvxctl --help"
named tvxctl.1 $commands $options
words_in "the bash completion" "$(cat "$SRC/dist/tvxctl.bash-completion")" $commands $options

# The parser's switches: the words its switch chain compares with.
parser=$(grep -oE '(StartsWith\(up, |up == )"/[A-Z0-9]+:?' "$SRC/queue/parser.cpp" | grep -oE '/[A-Z0-9]+:?' | sort -u)
[ "$(wc -w <<<"$parser")" -ge 10 ] || fail "switch chain not found in queue/parser.cpp"
named tavrix.dat.5 $parser

files=$(cat "$SRC"/{app,atpipe,common,engine,log,queue,ui,terminals}/*.{h,cpp} 2>/dev/null |
  grep -oE '"(Tavrix\.[A-Za-z]+|[A-Za-z]+\.TVX)"' | tr -d '"' | sort -u)
[ -n "$files" ] || fail "no file names in the source"
named tavrix.1 $files

# The examples: no fixed date, and each `tvxctl at` line, pasted into a shell in the folder of
# the sample schedule, is accepted.
examples=$(for page in tavrix.1 tvxctl.1 tavrix.dat.5; do
  mandoc -Tascii "$MAN/$page" | col -b | sed -n '/^EXAMPLES/,/^SEE ALSO/p'
done)
grep -E '^[[:space:]]+tvxctl .*[0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$examples" && fail "an example with a fixed date" ||
  pass "no example with a fixed date"
new_case examples
cp "$SRC"/demo/* "$CASE/"
(cd "$CASE" && exec "$BIN_DIR/tavrix" </dev/null >"$CASE/out" 2>&1) &
PID=$!
wait_pipe
ats=$(grep -E '^[[:space:]]+tvxctl at ' <<<"$examples" | sed -E 's/^[[:space:]]+//')
[ -n "$ats" ] || fail "no tvxctl at example"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  out=$(cd "$CASE" && PATH="$BIN_DIR:$PATH" bash -c "$line" 2>&1)
  [ $? = 0 ] && pass "pasted: $line" || fail "pasted: $line: $out"
done <<<"$ats"
kill -TERM "$PID"
wait "$PID"

finish
