#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVADA_BUILD_TESTS=OFF
cmake --build "$build"
program="$build/app/Corvada Hot Folder"
if [[ ! -x "$program" ]]; then
  echo "Built the libraries; the program \"Corvada Hot Folder\" is not part of the build yet."
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: Corvada Hot Folder is a desktop program and needs an X11 or Wayland session." >&2
  exit 1
fi
exec "$program" "$@"
