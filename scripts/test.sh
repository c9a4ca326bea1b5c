#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build with its clang-tidy
# check, the sanitizer build, and the short fuzz runs. Exits non-zero when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for kind in normal sanitize; do
  echo "=== build: $kind"
  scripts/build.sh "$kind"
  dir=build
  [ "$kind" = sanitize ] && dir=build-sanitize
  echo "=== tests: $kind"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300; then
    status=1
  fi
  # The static checks read the normal build's compile commands.
  if [ "$kind" = normal ]; then
    echo "=== tidy"
    scripts/tidy.sh || status=1
  fi
done

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz"
  scripts/fuzz.sh || status=1
fi

if [ "$status" -eq 0 ]; then echo "test.sh: all passed"; else echo "test.sh: FAILED"; fi
exit "$status"
