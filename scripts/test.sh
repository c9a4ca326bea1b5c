#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build with its clang-tidy
# check and its race against an -O0 build of racehash, the sanitizer build,
# the network tests under ThreadSanitizer, and the short fuzz runs. Exits
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for kind in normal sanitize; do
  echo "=== build: $kind"
  scripts/build.sh "$kind"
  dir=build
  [ "$kind" = sanitize ] && dir=build-sanitize
  echo "=== tests: $kind"
  # A booted game takes about 0.5 GB, three times that under the sanitizers.
  test_mb=600
  [ "$kind" = sanitize ] && test_mb=1500
  jobs="${QUORVANE_JOBS:-$(scripts/jobs.sh "$test_mb")}"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300; then
    status=1
  fi
  # The static checks read the normal build's compile commands.
  if [ "$kind" = normal ]; then
    echo "=== tidy"
    scripts/tidy.sh || status=1
    # The race built at -O0 must hash every frame as the normal build does.
    echo "=== race: -O0 against the normal build"
    scripts/race-builds-agree.sh build || status=1
  fi
done

# The network code's threads under ThreadSanitizer: only its own tests and
# the game's match tests, so the run stays short.
echo "=== build: tsan (network tests)"
cmake -S . -B build-tsan -G Ninja -DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF >/dev/null
if cmake --build build-tsan -j "${QUORVANE_JOBS:-$(scripts/jobs.sh 1300)}" --target test_net test_platform_winsock test_game_online test_game_base test_game_app; then
  echo "=== tests: tsan"
  for t in test_net test_platform_winsock test_game_online; do
    TSAN_OPTIONS="halt_on_error=1" "build-tsan/tests/$t" || status=1
  done
  # The game's own network threads: a match with every kind of guest and
  # loss, the room, and the lock-step; each boots the game, which is slow under the
  # sanitizer, so only these.
  TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_game_app \
    --gtest_filter='RoomSessionTest.*:LobbySessionTest.TheGameHostsALobbyRoom*:LobbySessionTest.AsGuestTheGameTakes*:SessionTest.TheHostTakesThreeGuests*:SessionTest.AGuestLostInEachScene*:SessionTest.AGuestJoinsTakesTheHostsTable*:OnlineLockStep*' \
    || status=1
  # The network state's lock and its users.
  TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_game_base --gtest_filter='NetState*' || status=1
else
  status=1
fi

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz"
  scripts/fuzz.sh || status=1
fi

if [ "$status" -eq 0 ]; then echo "test.sh: all passed"; else echo "test.sh: FAILED"; fi
exit "$status"
