#!/usr/bin/env bash
# Builds the fuzz targets (clang), writes their seed corpora with our own
# writers into the build tree, and runs every target for a fixed time.
# Exits non-zero when a target crashes, leaks, hangs or allocates without bound.
#   QUORVANE_FUZZ_SECONDS  time per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${QUORVANE_FUZZ_SECONDS:-30}"

scripts/build.sh fuzz
dir=build-fuzz
work="$dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/artifacts"
"$dir/fuzz/fuzz_seeds" "$work/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1"

# The targets are the sources in fuzz/, so a stale program in the build tree
# is never run.
targets=()
for src in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" _fuzz.cpp)")
done

# The targets run side by side; each keeps its own log.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  seeds="$work/seeds/$t"
  [ -d "$seeds" ] || seeds=""
  "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    "$work/corpus/$t" $seeds >"$work/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz: $t passed ($runs runs in ${seconds}s)"
  else
    status=1
    echo "fuzz: $t FAILED; the log follows, the input is under $work/artifacts"
    tail -n 60 "$work/$t.log"
  fi
done
exit "$status"
