#!/usr/bin/env bash
# The README's picture tool paints the main screen and the entry form on the sample schedule,
# and a session's screen as "g" shows it.
# Usage: screenshot_test.sh TAVRIX SOURCE_DIR (the tool is built beside tavrix)
. "$(dirname "$0")/lib.sh"
SRC=${2:?source folder}
out=$WORK/pictures
if timeout 60 "$BIN_DIR/screenshot" "$SRC/demo" "$out" >"$WORK/shot.out" 2>&1; then
  pass "the tool ends by itself"
else
  fail "screenshot failed"
  cat "$WORK/shot.out"
fi
# rows SVG: the picture's rows as text, each character put back at the cell its x names.
rows() {
  perl -CSD -ne '
    next unless /^<text /;
    my @row = (" ") x 80;
    while (/<tspan x="([^"]*)"[^>]*>(.*?)<\/tspan>/g) {
      my @x = split / /, $1;
      (my $t = $2) =~ s/&lt;/</g; $t =~ s/&gt;/>/g; $t =~ s/&amp;/&/g;
      my @c = split //, $t;
      $row[$x[$_] / 9] = $c[$_] for 0 .. $#c;
    }
    (my $line = join "", @row) =~ s/ +$//;
    print "$line\n";' "$1"
}
expect_text() {  # expect_text SVG TEXT NAME
  if rows "$1" | grep -qF -- "$2"; then pass "$3"; else fail "$3: '$2' not in $1"; fi
}
expect_text "$out/main-screen.svg" "Thursday, December 24, 2026" "main screen: the clock's day"
expect_text "$out/main-screen.svg" "> 001  OS2/FULL/MAX  heartbeat.sh" "main screen: the first entry, selected"
expect_text "$out/main-screen.svg" "INS-Create, DEL-Kill" "main screen: the help bars"
expect_text "$out/entry-editor.svg" "Program : morning.sh" "editor: the fourth entry's form"
expect_text "$out/entry-editor.svg" "Macro    : is-weekday.sh" "editor: its macro check"
expect_text "$out/session-screen.svg" "Replace last week's archive? [yes/no]" "session: the program's own screen"
expect_text "$out/session-screen.svg" "Café-Menü.odt changed" "session: UTF-8 text from the program"
expect_text "$out/session-screen.svg" "Ctrl-] returns" "session: the view's hot key"
rows "$out/main-screen.svg" | head -n 1 | grep -qxE '╔(═)+╤(═)+╗' &&
  [ "$(rows "$out/main-screen.svg" | wc -l)" = 25 ] && pass "the frame in code page 437's glyphs, every row" ||
  { fail "frame"; rows "$out/main-screen.svg" | head -n 2; }
finish
