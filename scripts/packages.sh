# Sourced by the set-up scripts: need_packages PACKAGE... installs through apt-get those that
# are missing, waiting while another program holds the package lock, and fails naming the
# packages that are still missing.
need_packages() {
  local missing=() p sudo=""
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # apt-get waits for the lock only when it installs; the update gives up at once.
  local err deadline=$((SECONDS + 1800)) wait=(-o DPkg::Lock::Timeout=1800)
  err=$(mktemp)
  until $sudo apt-get "${wait[@]}" update 2>"$err"; do
    if ! grep -q 'Could not get lock' "$err" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$err" >&2
      break
    fi
    echo "waiting for the package lock: $(grep -m 1 'Could not get lock' "$err" | sed 's/^E: //')"
    sleep 5
  done
  rm -f "$err"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y "${missing[@]}"
  local still=()
  for p in "${missing[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || still+=("$p"); done
  if [ ${#still[@]} -gt 0 ]; then
    echo "packages not installed: ${still[*]}" >&2
    return 1
  fi
}
