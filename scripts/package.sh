#!/usr/bin/env bash
# Builds the Debian package of the game from the normal build:
#   scripts/package.sh [folder]
# writes quorvane_<version>_amd64.deb into the folder (build/package by
# default), with its dependencies found by dpkg-shlibdeps. Install it with
# `sudo apt install ./build/package/quorvane_*_amd64.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/package}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
scripts/install-deps.sh
scripts/build.sh normal
(cd build && cpack -G DEB -B "$out")
ls "$out"/quorvane_*_amd64.deb
