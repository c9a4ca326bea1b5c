#!/usr/bin/env bash
# Sets up, builds and runs the game on the sample data set.
#   scripts/run.sh [game arguments...]   ("Y" alone: the alternative assets)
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
if [ ! -x build/game/quorvane ]; then
  echo "run.sh: the engine is built, but the game itself is not built yet." >&2
  exit 1
fi
# A normal build writes the sample data set; an interrupted one may not have.
if [ ! -d build/Data ]; then
  cmake --build build --target sample_data
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEODRIVER:-}" ]; then
  echo "run.sh: the game needs a desktop (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi
# The game opens a 1024x768 window; the screen size and full screen saved by
# the settings tool or the options screen are applied once it has started.
settings="${XDG_DATA_HOME:-$HOME/.local/share}/Velmorin/ZRK"
echo "run.sh: starting the game (settings and records in $settings)"
# The program enters Data from its own folder (build/game/Data is the build's
# link to build/Data).
cd build/game && exec ./quorvane "$@"
