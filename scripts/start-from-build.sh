#!/usr/bin/env bash
# Starts the program of a build tree without installing it, as run.sh does:
# when no installed driver directory (the one of the prefix the build was
# configured with) holds the reference plug-in, the build's own plug-in
# folder is the driver directory. The help book lies beside the program.
#
#   scripts/start-from-build.sh BUILD-DIR [program arguments]
#
# Exits 1 with a message without a display or without the program.
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD-DIR [program arguments]" >&2
  exit 2
fi
build=$1
shift
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: Corvada Hot Folder is a desktop program and needs an X11 or Wayland session." >&2
  exit 1
fi
program="$build/app/Corvada Hot Folder"
if [[ ! -x "$program" ]]; then
  echo "No program \"Corvada Hot Folder\" in $build: build it first." >&2
  exit 1
fi
if [[ -z "${CORVADA_DRIVER_DIR:-}" ]]; then
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null | head -n 1)
  if [[ ! -f "${prefix:-/usr/local}/lib/corvada-hot-folder/drivers/libcorvada-generic-pjl.so" ]]; then
    drivers=$(cd "$build/plugins" && pwd)
    # The program loads plug-ins only from folders that nobody but their
    # owner can write to; a umask of 002 leaves a build's group-writable.
    chmod go-w "$drivers" "$drivers"/*.so
    export CORVADA_DRIVER_DIR="$drivers"
  fi
fi
exec "$program" "$@"
