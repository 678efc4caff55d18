#!/usr/bin/env bash
# Runs the benchmarks of the print road and the list control and prints their table.
#
#   bench/run.sh [corvada-bench options]     e.g. bench/run.sh --only tcp,memory --rounds 5
#
# Installs what is missing, builds the release build, starts a private cupsd
# (tests/fixtures/cupsd.sh, as the tests do) and a loopback printer, and measures each figure side by side with the tool
# a user would otherwise use. Needs about 1.1 GiB of free disk in the work
# folder (CORVADA_BENCH_WORK, default a new folder under TMPDIR), which is
# removed afterwards. Exit code 0 when every goal was met, 1 when one was
# missed, 2 when a run failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install-deps.sh
build=${CORVADA_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVADA_BUILD_TESTS=OFF -DCORVADA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target corvada-bench corvada-bench-start

work=${CORVADA_BENCH_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/corvada-bench.XXXXXX")}
mkdir -p "$work"
cleanup() {
  tests/fixtures/cupsd.sh stop "$work/cupsd" || true
  if [[ -z "${CORVADA_BENCH_KEEP:-}" ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT
CUPS_SERVER=$(tests/fixtures/cupsd.sh start "$work/cupsd")
export CUPS_SERVER
export LANG=C.UTF-8
set +e
# The list figure draws on a display; without one, a private X server.
if [[ -n "${DISPLAY:-}" ]]; then
  "$build/bench/corvada-bench" --work "$work" "$@"
else
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    "$build/bench/corvada-bench" --work "$work" "$@"
fi
rc=$?
# The program users start, against a large store (its own table).
if [[ -z "${CORVADA_BENCH_SKIP_START:-}" ]]; then
  if [[ -n "${DISPLAY:-}" ]]; then
    "$build/bench/corvada-bench-start" --work "$work"
  else
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
      "$build/bench/corvada-bench-start" --work "$work"
  fi
  start_rc=$?
  if ((start_rc > rc)); then rc=$start_rc; fi
fi
exit $rc
