#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test under a private X server.
# The exit code is ctest's. With --release first, the same for the release
# build (build/release-test). Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
if [[ "${1:-}" == --release ]]; then
  # The optimised build that users run, with its tests and without sanitizers.
  shift
  build=build/release-test
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVADA_SANITIZE=OFF -DCORVADA_BUILD_TESTS=ON
else
  build=build/test
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVADA_SANITIZE=ON -DCORVADA_BUILD_TESTS=ON
fi
cmake --build "$build"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANG=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Backstop for the ctest cleanup fixture: whatever happens to ctest, the
# private cupsd of this build never outlives the run.
trap 'tests/fixtures/cupsd.sh stop "$build/cupsd" || true' EXIT
set +e
# -noreset: without it the server resets whenever its last client leaves,
# and a program that connects during the reset cannot open the display.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
rc=$?
exit $rc
