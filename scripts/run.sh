#!/usr/bin/env bash
# Sets up, builds and runs the game on the sample data set.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh normal
if [ -x build/game/quorvane ]; then
  cd build/game && exec ./quorvane "$@"
fi
echo "run.sh: the engine is built, but the game itself is not built yet."
