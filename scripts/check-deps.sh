#!/usr/bin/env bash
# Checks that every include runs with the dependency order of the tree: a
# folder includes only itself and the folders above it (docs/layout.md).
# Prints each include that runs against the order and exits 1 if there is one.
#   scripts/check-deps.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# The folder an include or a file belongs to: its first two path parts for
# engine/, platform/ and game/, else its first part.
folder_of() {
  case "$1" in
    engine/*/*|platform/*/*|game/*/*) echo "$1" | cut -d/ -f1-2 ;;
    */*) echo "$1" | cut -d/ -f1 ;;
    *) echo "" ;;
  esac
}

engine_rank() {
  case "$1" in
    engine/math) echo 1 ;; engine/core) echo 2 ;; engine/io) echo 3 ;;
    engine/sound) echo 4 ;; engine/input) echo 5 ;; engine/movie) echo 6 ;;
    engine/graphics) echo 7 ;; engine/model) echo 8 ;; engine/effect) echo 9 ;;
    engine/app) echo 10 ;; *) echo 0 ;;
  esac
}

# The game's folders in their order: each may use only the ones before it.
game_rank() {
  case "$1" in
    game/save) echo 1 ;; game/base) echo 2 ;; game/race) echo 3 ;;
    game/online) echo 4 ;; game/scenes) echo 5 ;; game/app) echo 6 ;; *) echo 0 ;;
  esac
}

# allowed FROM TO: may a file in folder FROM include a header of folder TO?
allowed() {
  local from="$1" to="$2"
  [ "$from" = "$to" ] && return 0
  case "$from" in
    platform/win32) return 1 ;;
    platform/*)
      case "$to" in platform/win32|platform/winmm) return 0 ;; *) return 1 ;; esac ;;
    engine/math) return 1 ;;
    engine/*)
      case "$to" in
        platform/*) return 0 ;;
        engine/*)
          local a b; a=$(engine_rank "$from"); b=$(engine_rank "$to")
          [ "$b" -gt 0 ] && [ "$b" -lt "$a" ] && return 0
          return 1 ;;
        *) return 1 ;;
      esac ;;
    net)
      case "$to" in engine/*|platform/win32|platform/winsock) return 0 ;; *) return 1 ;; esac ;;
    game/save)
      case "$to" in engine/*|platform/*) return 0 ;; *) return 1 ;; esac ;;
    game/*)
      case "$to" in
        engine/*|platform/*|net) return 0 ;;
        game/*)
          local a b; a=$(game_rank "$from"); b=$(game_rank "$to")
          [ "$a" -gt 0 ] && [ "$b" -gt 0 ] && [ "$b" -lt "$a" ] && return 0
          return 1 ;;
        *) return 1 ;;
      esac ;;
    config_tool)
      case "$to" in engine/*|platform/*|game/save) return 0 ;; *) return 1 ;; esac ;;
    *) return 0 ;; # tools, tests, benchmarks and fuzz targets use anything
  esac
}

bad=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  case "$from" in tools|tests|bench|fuzz|"") continue ;; esac
  while IFS=: read -r line inc; do
    to=$(folder_of "$inc")
    # Only the tree's own headers count (system headers have no known folder).
    case "$to" in engine/*|platform/*|game/*|net|config_tool|tools|tests) ;; *) continue ;; esac
    if ! allowed "$from" "$to"; then
      echo "$file:$line: includes \"$inc\", which $from may not use"
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find engine platform game net config_tool -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

if [ "$bad" -ne 0 ]; then
  echo "check-deps: includes run against the dependency order" >&2
  exit 1
fi
echo "check-deps: the includes keep the dependency order"
