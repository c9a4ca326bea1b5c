#!/usr/bin/env bash
# The gallery: boots the game on SDL's offscreen driver (drawn with Mesa's
# software renderer), walks it through its scenes on scripted keys and writes
# one PNG per scene under build/screenshots/, printing each file with what it
# shows. Builds the game and the sample data set first when needed.
#   scripts/screenshots.sh [WxH]      (default 1024x768)
set -euo pipefail
cd "$(dirname "$0")/.."
size="${1:-1024x768}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build -j6 --target racehash sample_data >/dev/null
out="$(pwd)/build/screenshots"
# Only the game's own pictures: the settings tool's tests keep theirs in
# build/screenshots/config_tool.
mkdir -p "$out"
rm -f "$out"/*.png
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  build/tools/racerig/racehash --data "$(pwd)/build/tools/racerig/Data" --size "$size" --screenshots "$out"
echo "screenshots: written to $out"
