#!/usr/bin/env bash
# Fails when a C or C++ source that git tracks differs from what clang-format
# (Debian 12's, version 14) makes of it, and names each such file. With --fix
# it formats them in place instead. Fails too, with clang-format's own
# message, when clang-format cannot do its work (a .clang-format it cannot
# read, a crash): then nothing was checked.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing: run scripts/install-deps.sh" >&2; exit 2; }
list() { git ls-files -z -- '*.c' '*.cpp' '*.h'; }
if [[ "${1:-}" == --fix ]]; then
  list | xargs -0 -r -P "$(nproc)" -n 16 clang-format -i -- ||
    { echo "clang-format failed (its message is above): the sources may be laid out only in part" >&2; exit 2; }
  exit 0
fi
# A .clang-format clang-format cannot read fails every file alike: said once.
clang-format --dump-config >/dev/null ||
  { echo "clang-format cannot read the layout (its message is above): nothing was checked" >&2; exit 2; }
# clang-format lists the changes it would make, one XML document per file in
# the order given, and its exit code then speaks only of its own failures.
# A batch names its files that would change; one whose clang-format failed
# stops the run (255 ends xargs).
check_batch() {
  local xml line n=0 named=0
  xml=$(clang-format --output-replacements-xml -- "$@") || return 255
  while IFS= read -r line; do
    if [[ "$line" == "<?xml"* ]]; then
      n=$((n + 1))
      named=0
    elif [[ "$line" == "<replacement "* && $named -eq 0 ]]; then
      printf '%s\n' "${!n}"
      named=1
    fi
  done <<<"$xml"
}
export -f check_batch
if ! differ=$(list | xargs -0 -r -P "$(nproc)" -n 16 bash -c 'check_batch "$@"' check_batch); then
  echo "clang-format failed (its message is above): the layout of the sources was not checked" >&2
  exit 2
fi
if [[ -n "$differ" ]]; then
  echo "Not laid out as clang-format lays it out (scripts/check-format.sh --fix mends them):" >&2
  sort <<<"$differ" | sed 's/^/  /' >&2
  exit 1
fi
echo "Every tracked C and C++ source is laid out as clang-format lays it out."
