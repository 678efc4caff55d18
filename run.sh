#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program from
# the build tree (scripts/start-from-build.sh: it finds the build's own plug-in
# and help book without an install).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# Said before anything is installed or built.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: Corvada Hot Folder is a desktop program and needs an X11 or Wayland session." >&2
  exit 1
fi
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVADA_BUILD_TESTS=OFF
cmake --build "$build"
exec scripts/start-from-build.sh "$build" "$@"
