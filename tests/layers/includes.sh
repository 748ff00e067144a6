#!/bin/bash
# Lists every include from a folder to one of a higher layer, or to another folder of its own
# layer, as FILE:LINE: the include, and fails when there is one. Layers, lowest first:
# platform; common; terminals, log, support; queue; ui; atpipe; engine; app; tools and bench may
# include everything below them.
set -u
root=${1:-.}
cd "$root" || exit 2

layer() {
  case $1 in
    platform) echo 0 ;;
    common) echo 1 ;;
    terminals | log | support) echo 2 ;;
    queue) echo 3 ;;
    ui) echo 4 ;;
    atpipe) echo 5 ;;
    engine) echo 6 ;;
    app) echo 7 ;;
    tools | bench) echo 8 ;;
    *) echo -1 ;;
  esac
}

offenders=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  included=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${rest#*:}")
  from=${file%%/*}
  to=${included%%/*}
  [ "$to" = "$included" ] && continue  # beside the file itself
  from_layer=$(layer "$from")
  to_layer=$(layer "$to")
  [ "$to_layer" -lt 0 ] && continue
  if [ "$to_layer" -gt "$from_layer" ] || { [ "$to_layer" -eq "$from_layer" ] && [ "$to" != "$from" ]; }; then
    echo "$file:$line: includes $included ($to is not below $from)"
    offenders=$((offenders + 1))
  fi
done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.h.in' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
  platform common terminals log support queue ui atpipe engine app 2>/dev/null | sort -t: -k1,1 -k2,2n)

if [ $offenders -gt 0 ]; then
  echo "$offenders include(s) against the layers"
  exit 1
fi
echo "no include against the layers"
