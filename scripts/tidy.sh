#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the tree's own sources,
# one file per job (as many as scripts/jobs.sh allows; QUORVANE_JOBS sets the
# count), with the compile commands of the normal build (scripts/build.sh
# normal). Prints each finding as file:line:column
# with its notes, and exits 1 when there is one or a file cannot be checked.
# Without clang-tidy it says so and succeeds.
#   scripts/tidy.sh [folder...]
# Folders are paths under the source root (engine, platform/win32, ...); the
# default is every folder of the tree's own code that exists. Headers are
# reported only when they lie in the folders checked.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

tidy=""
for candidate in clang-tidy clang-tidy-14; do
  if command -v "$candidate" >/dev/null 2>&1; then
    tidy="$(command -v "$candidate")"
    break
  fi
done
if [ -z "$tidy" ]; then
  echo "tidy: clang-tidy is not installed; the check is skipped"
  exit 0
fi

db="build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy: $db is missing; run scripts/build.sh normal first" >&2
  exit 2
fi

folders=()
if [ $# -eq 0 ]; then
  for f in common engine platform tools game net config_tool; do
    [ -d "$f" ] && folders+=("$f")
  done
else
  for f in "$@"; do
    f="${f%/}"
    f="${f#./}"
    if [ ! -d "$f" ]; then
      echo "tidy: no folder $f" >&2
      exit 2
    fi
    folders+=("$f")
  done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# clang does not know every option of the build's compiler; those go.
sed -e 's/ -fno-lifetime-dse//g' "$db" >"$work/compile_commands.json"

# The regular expression of a path in one of the checked folders.
alternatives=""
for f in "${folders[@]}"; do
  alternatives+="${alternatives:+|}$(printf '%s' "$f" | sed -e 's/[.[\*^$()+?{|]/\\&/g')"
done
root_re="$(printf '%s' "$root" | sed -e 's/[.[\*^$()+?{|]/\\&/g')"
filter="^${root_re}/(${alternatives})/"

# The checks must be able to fail: a planted fault of each kind has to be
# reported under its check's name.
mkdir -p "$work/canary"
cat >"$work/canary/canary.cpp" <<'CANARY'
#include <cstring>
#include <string>
#include <utility>
struct Point { float x, y; };
void Canary(int declared);
void Canary(int defined) { (void)defined; }
bool Same(const Point& a, const Point& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
int Pick(int v) { if (v > 0) return 1; else if (v < -5) return 1; return 0; }
std::size_t Moved(std::string s) { std::string t = std::move(s); return s.size() + t.size(); }
std::size_t Length(const std::string& a, std::string b) { return a.size() + b.size(); }
CANARY
canary_checks="readability-inconsistent-declaration-parameter-name bugprone-suspicious-memory-comparison
  bugprone-branch-clone bugprone-use-after-move performance-unnecessary-value-param"
"$tidy" --quiet --config-file="$root/.clang-tidy" "$work/canary/canary.cpp" -- -std=c++20 \
  >"$work/canary/out" 2>&1 && canary_status=0 || canary_status=$?
for check in $canary_checks; do
  if [ "$canary_status" -eq 0 ] || ! grep -q "\[$check[],]" "$work/canary/out"; then
    echo "tidy: a planted fault for $check was not reported as an error; .clang-tidy is broken" >&2
    cat "$work/canary/out" >&2
    exit 1
  fi
done

# The sources the build compiles, in the checked folders (tests and the
# system's third-party headers are never among them).
grep -o '"file": *"[^"]*"' "$work/compile_commands.json" | sed -e 's/^"file": *"//' -e 's/"$//' |
  grep -E "$filter" | sort -u >"$work/files" || true
count="$(wc -l <"$work/files")"
if [ "$count" -eq 0 ]; then
  echo "tidy: no compiled sources in ${folders[*]}"
  exit 0
fi

mkdir -p "$work/out"
# A clang-tidy job parses a source as a compiler does.
jobs="${QUORVANE_JOBS:-$(scripts/jobs.sh 900)}"
export tidy work filter root
# One output file per source, so the parallel jobs never mix their lines.
tr '\n' '\0' <"$work/files" | xargs -0 -n 1 -P "$jobs" bash -c '
  out="$work/out/$(printf "%s" "$1" | md5sum | cut -c1-32)"
  if "$tidy" --quiet --config-file="$root/.clang-tidy" -p "$work" --header-filter="$filter" "$1" \
       >"$out.log" 2>&1; then
    : >"$out.ok"
  fi
' _ || true

# A finding is its diagnostic line with the notes after it, kept on one line
# while sorting; a header's finding comes from every source that includes
# it and is shown once.
for log in "$work"/out/*.log; do
  grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error|note): ' "$log" || true
done | sed -e "s#$root/##g" | awk '
  / (warning|error): / { if (block != "") print block; block = $0; next }
  block != "" { block = block "\037" $0 }
  END { if (block != "") print block }
' | sort -t: -k1,1 -k2,2n -k3,3n -u | tr '\037' '\n' >"$work/findings"

# A source that clang-tidy failed on without a finding of its own, or that
# no job reported on at all.
broken=$((count - $(find "$work/out" -name '*.log' | wc -l)))
for log in "$work"/out/*.log; do
  if [ ! -e "${log%.log}.ok" ] && ! grep -qE ': (warning|error): ' "$log"; then
    cat "$log" >&2
    broken=$((broken + 1))
  fi
done

status=0
if [ -s "$work/findings" ]; then
  cat "$work/findings"
  n="$(grep -cE ': (warning|error): ' "$work/findings" || true)"
  echo "tidy: $n finding(s) in ${folders[*]} ($count sources checked)" >&2
  status=1
fi
if [ "$broken" -ne 0 ]; then
  echo "tidy: clang-tidy failed on $broken source(s)" >&2
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "tidy: no findings in ${folders[*]} ($count sources checked)"
fi
exit "$status"
