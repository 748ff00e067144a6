#!/usr/bin/env bash
# The manual pages lint clean and name everything the programs accept: every switch of
# `tavrix --help`, every command and option of `tvxctl --help`, every switch of the schedule
# parser and every file the program keeps. The lists come from the programs and the source.
# Usage: manpages_test.sh TAVRIX TVXCTL SOURCE_DIR
set -u
TAVRIX=$1 TVXCTL=$2 SRC=$3
MAN=$SRC/man
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

for page in tavrix.1 tvxctl.1 tavrix.dat.5; do
  out=$(mandoc -Tlint -W warning "$MAN/$page" 2>&1)
  [ $? = 0 ] && [ -z "$out" ] && pass "$page lints clean" || fail "$page: $out"
done

# named PAGE WORD...: each word stands in the rendered page as a word of its own.
named() {
  local page=$1 text word re missing=()
  shift
  text=$(mandoc -Tascii "$MAN/$page" | col -b)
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
options=$(grep -oE '(^|[ [|])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z-]+' | sort -u)
[ -n "$commands" ] && [ -n "$options" ] || fail "no commands or options in tvxctl --help"
named tvxctl.1 $commands $options

# The parser's switches: the words its switch chain compares with.
parser=$(grep -oE '(StartsWith\(up, |up == )"/[A-Z0-9]+:?' "$SRC/queue/parser.cpp" | grep -oE '/[A-Z0-9]+:?' | sort -u)
[ "$(wc -w <<<"$parser")" -ge 10 ] || fail "switch chain not found in queue/parser.cpp"
named tavrix.dat.5 $parser

files=$(cat "$SRC"/{app,atpipe,common,engine,log,queue,ui,terminals}/*.{h,cpp} 2>/dev/null |
  grep -oE '"(Tavrix\.[A-Za-z]+|[A-Za-z]+\.TVX)"' | tr -d '"' | sort -u)
[ -n "$files" ] || fail "no file names in the source"
named tavrix.1 $files

[ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }
echo "all passed"
