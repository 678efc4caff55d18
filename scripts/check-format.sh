#!/usr/bin/env bash
# Fails when a C or C++ source that git tracks differs from what clang-format
# (Debian 12's, version 14) makes of it, and names each such file. With --fix
# it formats them in place instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing: run scripts/install-deps.sh" >&2; exit 2; }
list() { git ls-files -z -- '*.c' '*.cpp' '*.h'; }
if [[ "${1:-}" == --fix ]]; then
  list | xargs -0 -r -P "$(nproc)" -n 16 clang-format -i --
  exit 0
fi
# Each file that differs is named in clang-format's first complaint about it.
differ=$(list | xargs -0 -r -P "$(nproc)" -n 16 clang-format --dry-run --Werror -- 2>&1 |
         sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u || true)
if [[ -n "$differ" ]]; then
  echo "Not laid out as clang-format lays it out (scripts/check-format.sh --fix mends them):" >&2
  sed 's/^/  /' <<<"$differ" >&2
  exit 1
fi
echo "Every tracked C and C++ source is laid out as clang-format lays it out."
