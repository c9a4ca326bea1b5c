#!/usr/bin/env bash
# Configures a source tree, without building it, into a build folder, with
# CMake's file API asked for its code model, for the checks that read what
# the build compiles and makes. On failure shows the end of CMake's output
# and exits 2.
#   scripts/configure-scratch.sh <source root> <build folder>
set -euo pipefail
src="$1"
dir="$2"
mkdir -p "$dir/.cmake/api/v1/query"
: >"$dir/.cmake/api/v1/query/codemodel-v2"
if ! cmake -S "$src" -B "$dir" -G Ninja -Wno-dev >"$dir/configure.log" 2>&1; then
  tail -n 20 "$dir/configure.log" >&2
  echo "$(basename "$0"): $src does not configure" >&2
  exit 2
fi
