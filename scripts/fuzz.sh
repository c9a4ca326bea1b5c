#!/usr/bin/env bash
# Builds the fuzz targets (clang), writes their seed corpora with our own
# writers into the build tree, and runs every target over its seeds and the
# inputs kept in fuzz/regressions/NAME (docs/fuzzing.md).
# Exits non-zero when a target crashes, leaks, hangs or allocates without bound.
#
# By default each target runs a fixed number of inputs from a fixed seed, so
# the same code tries the same inputs every time: what `scripts/test.sh` runs
# as the landing's gate. A hunt for new faults draws a new seed and runs for
# a time instead:
#   QUORVANE_FUZZ_SEED=random QUORVANE_FUZZ_SECONDS=600 scripts/fuzz.sh
#
#   QUORVANE_FUZZ_SEED     libFuzzer's seed (default 1), or "random"
#   QUORVANE_FUZZ_RUNS     inputs per target with a fixed seed (default 10000)
#   QUORVANE_FUZZ_SECONDS  time per target: the bound of a fixed-seed run
#                          (default 300), the length of a random one (default 30)
#   QUORVANE_FUZZ_TARGETS  the targets to run, by name (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
seed="${QUORVANE_FUZZ_SEED:-1}"
runs="${QUORVANE_FUZZ_RUNS:-10000}"
if [ "$seed" = random ]; then
  seconds="${QUORVANE_FUZZ_SECONDS:-30}"
  mode=(-max_total_time="$seconds")
else
  if ! [[ "$seed" =~ ^[0-9]+$ ]] || [ "$seed" -eq 0 ]; then
    # libFuzzer takes 0 as "draw a seed".
    echo "fuzz.sh: QUORVANE_FUZZ_SEED must be a positive number or 'random'" >&2
    exit 2
  fi
  if ! [[ "$runs" =~ ^[0-9]+$ ]]; then
    echo "fuzz.sh: QUORVANE_FUZZ_RUNS must be a number" >&2
    exit 2
  fi
  seconds="${QUORVANE_FUZZ_SECONDS:-300}"
  # No reload of the corpus folder (it comes at times of the clock) ...
  mode=(-seed="$seed" -runs="$runs" -max_total_time="$seconds" -reload=0)
fi
# ... and no address randomisation, whose addresses reach the compares
# libFuzzer learns from: from a fixed seed, a run takes the same inputs.
run=()
if [ "$seed" != random ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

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
  t="$(basename "$src" _fuzz.cpp)"
  if [ -n "${QUORVANE_FUZZ_TARGETS:-}" ] && ! [[ " $QUORVANE_FUZZ_TARGETS " == *" $t "* ]]; then
    continue
  fi
  targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no target named in QUORVANE_FUZZ_TARGETS" >&2
  exit 2
fi

# The targets run side by side; each keeps its own log. The first corpus
# folder is the one libFuzzer adds to (in the build tree); the seeds and the
# kept inputs are only read.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  corpora=("$work/corpus/$t")
  [ -d "$work/seeds/$t" ] && corpora+=("$work/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && corpora+=("fuzz/regressions/$t")
  "${run[@]}" "$dir/fuzz/${t}_fuzz" "${mode[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    "${corpora[@]}" >"$work/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  ok=0
  wait "${pids[$i]}" || ok=$?
  used="$(grep -m1 -o 'Seed: [0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo '?')"
  if [ "$ok" -eq 0 ]; then
    done_runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz: $t passed ($done_runs runs, seed $used)"
  else
    status=1
    echo "fuzz: $t FAILED (seed $used); the log follows, the input is under $work/artifacts"
    tail -n 60 "$work/$t.log"
    echo "fuzz: keep the input as fuzz/regressions/$t/<what it does> once it is mended (docs/fuzzing.md)"
  fi
done
exit "$status"
