#!/usr/bin/env bash
# Every peer of an online race must compute the same race whatever compiler
# options built it (docs/math.md). Races four computer racers on each sample
# stage with the normal build's racehash and with one built at -O0, and fails
# on the first frame whose hash differs. Only racehash (and the sample data it
# needs) is built at -O0, in build-o0, through the compiler cache.
#   scripts/race-builds-agree.sh [normal build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
normal="${1:-build}"
slow=build-o0
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

if [ ! -x "$normal/tools/racerig/racehash" ]; then
  echo "race-builds-agree: no $normal/tools/racerig/racehash (build the normal tree first)" >&2
  exit 2
fi
cmake -S . -B "$slow" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$slow" -j "${QUORVANE_JOBS:-$(scripts/jobs.sh 900)}" --target racehash >/dev/null

data="$PWD/$normal/tools/racerig/Data"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
# Forest, the night forest and the challenge stage; 5000 frames take the
# forest's race past its goal.
for stage in 0 5 6; do
  for kind in normal slow; do
    dir="$normal"
    [ "$kind" = slow ] && dir="$slow"
    "$dir/tools/racerig/racehash" --data "$data" --stage "$stage" --frames 5000 --computers \
      > "$out/$kind.txt"
  done
  if cmp -s "$out/normal.txt" "$out/slow.txt"; then
    echo "race-builds-agree: stage $stage: $(wc -l < "$out/normal.txt") frames alike at -O0 and in $normal"
  else
    echo "race-builds-agree: stage $stage: -O0 and $normal differ:" \
      "$("$normal/tools/racerig/racehash" --compare "$out/normal.txt" "$out/slow.txt" 2>&1)" >&2
    status=1
  fi
done
exit "$status"
