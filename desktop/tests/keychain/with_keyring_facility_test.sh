#!/usr/bin/env bash
# Checks tests/facilities/with-keyring: the command runs against an unlocked secret store without a display,
# its exit status comes back, two runs at the same time each see only their own store, and the private
# folder is gone afterwards.
set -euo pipefail
with_keyring=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorix-keyring-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: expected [$3], got [$2]" >&2
    failures=$((failures + 1))
  fi
}

status=0
"$with_keyring" sh -c 'exit 7' || status=$?
check "exit status" "$status" 7

# Each run stores its own value under the same attributes, waits until the other run has stored too, and
# reads back. The private folder (its HOME) is reported so that its removal can be checked.
one_run() {
  local name=$1 other=$2
  "$with_keyring" bash -c '
    set -e
    printf %s "$0" | secret-tool store --label=check service facility account shared
    touch "$1/$0.stored"
    deadline=$((SECONDS + 20))
    until [ -e "$1/$2.stored" ]; do
      [ "$SECONDS" -lt "$deadline" ] || { echo "timed out waiting for $2" >&2; exit 1; }
      sleep 0.05
    done
    printf "%s|%s|%s\n" "$(secret-tool lookup service facility account shared)" "${DISPLAY-unset}" "$HOME"
  ' "$name" "$work" "$other" >"$work/$name.out"
}
one_run first second &
first_pid=$!
one_run second first &
second_pid=$!
wait "$first_pid" || check "first run" "$?" 0
wait "$second_pid" || check "second run" "$?" 0

for name in first second; do
  IFS='|' read -r value display home <"$work/$name.out"
  check "$name run reads its own value" "$value" "$name"
  check "$name run has no display" "$display" unset
  [ -n "$home" ] || check "$name run reports its HOME" "" "a path"
  [ -z "$home" ] || [ ! -e "$home" ] || check "$name run's folder is removed" "$home" "(removed)"
done

[ "$failures" -eq 0 ] && echo "with-keyring: all checks passed"
exit "$failures"
