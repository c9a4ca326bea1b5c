#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [normal|sanitize|tsan|fuzz] [extra cmake args...]
# QUORVANE_JOBS sets the number of parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
shift || true
# Megabytes one compiler of each kind may take: the jobs are bounded by the
# memory available as well as by the cores.
case "$kind" in
  normal)   dir=build;          mb=900;  args=() ;;
  sanitize) dir=build-sanitize; mb=1300; args=(-DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF) ;;
  tsan)     dir=build-tsan;     mb=1300; args=(-DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF) ;;
  fuzz)     dir=build-fuzz;     mb=1000; args=(-DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF
                                      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
# Paths relative to the tree, so another clone or work tree hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
jobs="${QUORVANE_JOBS:-$(scripts/jobs.sh "$mb")}"
cmake --build "$dir" -j "$jobs"
