#!/bin/bash
# A lower folder's library that calls a higher one does not link: builds the layer check of a
# queue-layer library that calls the main screen's painter and expects the link to name it.
set -u
build=$1
out=$(cmake --build "$build" --target tvxlayerupcall_layercheck 2>&1)
rc=$?
if [ $rc -eq 0 ]; then
  echo "FAIL: a queue library calling the main screen linked"
  exit 1
fi
if ! grep -q "undefined reference to \`PaintCounters()'" <<<"$out"; then
  echo "FAIL: the build failed, but not on the call upward:"
  echo "$out" | tail -20
  exit 1
fi
echo "the upward call was refused: $(grep -m1 'undefined reference' <<<"$out")"
