#!/bin/bash
# A lock taken out of order does not compile: lockorder.cpp takes the pool's mutex and then the
# process lock, which clang's thread-safety analysis must refuse by their declared order, and the
# same source in the right order must compile. The flags are the clang build's of scripts/test.
# Without clang, whose analysis this is, it fails naming it (the test command installs it).
set -u
source_root=$1
compiler=${2:-}
if [ -z "$compiler" ] || ! command -v "$compiler" >/dev/null; then
  echo "FAIL: clang++ is not installed (apt-get install clang): the lock order is checked by clang's analysis only"
  exit 1
fi
compile() {
  "$compiler" -std=c++20 -fsyntax-only -Wthread-safety -Wthread-safety-beta \
    -Werror=thread-safety -I"$source_root" "$@" "$source_root/tests/locks/lockorder.cpp" 2>&1
}
if ! out=$(compile); then
  echo "FAIL: the locks in their order did not compile:"
  echo "$out"
  exit 1
fi
if out=$(compile -DTVX_POOL_FIRST); then
  echo "FAIL: the process lock taken under the pool's mutex compiled"
  exit 1
fi
refusal="error: mutex 'processLock' must be acquired before 'poolMutex'"
if ! grep -q "$refusal" <<<"$out"; then
  echo "FAIL: the compile failed, but not on the lock order:"
  echo "$out" | tail -20
  exit 1
fi
echo "the lock taken out of order was refused: $(grep -m1 'must be acquired before' <<<"$out")"
