#!/usr/bin/env bash
# Sets up, builds and runs the game on the sample data set.
#   scripts/run.sh [game arguments...]
#   scripts/run.sh --config    the settings tool (QuorvaneConfig) instead
set -euo pipefail
cd "$(dirname "$0")/.."
program=game
if [ "${1:-}" = "--config" ]; then
  program=config
  shift
fi
scripts/install-deps.sh
scripts/build.sh normal
if [ "$program" = config ]; then
  # A desktop program: without a display Qt could only abort.
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: the settings tool needs a desktop (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
  fi
  cd build/config_tool && exec ./quorvane-config "$@"
fi
if [ -x build/game/quorvane ]; then
  cd build/game && exec ./quorvane "$@"
fi
echo "run.sh: the engine is built, but the game itself is not built yet."
