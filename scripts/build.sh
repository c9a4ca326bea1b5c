#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [normal|sanitize|tsan|fuzz] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
shift || true
case "$kind" in
  normal)   dir=build;          args=() ;;
  sanitize) dir=build-sanitize; args=(-DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF) ;;
  tsan)     dir=build-tsan;     args=(-DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF) ;;
  fuzz)     dir=build-fuzz;     args=(-DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF
                                      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
# Paths relative to the tree, so another clone or work tree hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
