#!/bin/bash
# The include check over a small tree: each include against the layers is listed with its file
# and line, and the includes that follow the layers pass.
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,common,log,terminals,queue,ui,engine,tools}
printf '#include "queue/queue.h"\n#include "common/text.h"\n' >"$tree/queue/datfile.cpp"
printf '#include <string>\n\n  #include "ui/mainscreen.h"\n' >"$tree/queue/due.cpp"
printf '#include "terminals/keptoutput.h"\n' >"$tree/log/log.cpp"
printf '#include "engine/launcher.h"\n#include "platform/clock.h"\n' >"$tree/ui/keyloop.cpp"
printf '#include "app/state.h"\n#include "ui/keyloop.h"\n' >"$tree/engine/clockthread.h"
printf '#include "app/state.h"\n' >"$tree/tools/tvxctl.cpp"
printf '#include "gtest/gtest.h"\n#include "version.h"\n' >"$tree/common/text.cpp"

out=$(bash "$check" "$tree")
rc=$?
expected="queue/due.cpp:3: includes ui/mainscreen.h (ui is not below queue)
log/log.cpp:1: includes terminals/keptoutput.h (terminals is not below log)
ui/keyloop.cpp:1: includes engine/launcher.h (engine is not below ui)
engine/clockthread.h:1: includes app/state.h (app is not below engine)
4 include(s) against the layers"
fail=0
if [ $rc -eq 0 ]; then echo "FAIL: the check passed a tree with offenders"; fail=1; fi
if [ "$(sort <<<"$out")" != "$(sort <<<"$expected")" ]; then
  echo "FAIL: the check listed:"
  echo "$out"
  echo "expected:"
  echo "$expected"
  fail=1
fi
rm "$tree/queue/due.cpp" "$tree/log/log.cpp" "$tree/ui/keyloop.cpp" "$tree/engine/clockthread.h"
if ! bash "$check" "$tree" >/dev/null; then echo "FAIL: a tree that keeps the layers was refused"; fail=1; fi
exit $fail
