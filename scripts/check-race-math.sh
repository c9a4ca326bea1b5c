#!/usr/bin/env bash
# Checks that the code an online race computes with calls no maths-library
# function whose last bit may differ between libraries or between a folded
# constant and a run-time call (sin, atan2, pow, exp, ...): it uses the
# engine's own (engine/math/Trig.h). Prints each call found as file:line and
# exits 1 if there is one. docs/math.md lists what the race may call.
#   scripts/check-race-math.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# The race's own folders, and the engine files whose results it reads: the
# camera's projection and view (its screen-space rules), the effects'
# frames, a game object's blink (its alpha).
files=()
for f in engine/math/* game/race/* engine/effect/* engine/graphics/Camera.* game/base/GameObject.*; do
  case "$f" in *.h|*.cpp) [ -f "$f" ] && files+=("$f") ;; esac
done
[ ${#files[@]} -gt 0 ] || { echo "check-race-math: no race sources under $root" >&2; exit 2; }

names='sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|expm1|log|log2|log10|log1p|logb|pow|hypot|cbrt|erf|erfc|tgamma|lgamma|sincos'
# std::name( or a bare C call name(, namef(, namel( (not a member, not qen::);
# comments are left out.
status=0
for f in "${files[@]}"; do
  hits=$(sed 's://.*$::' "$f" | grep -nE "(std::(${names})|(^|[^A-Za-z0-9_:.>])(${names})[fl]?)[[:space:]]*\(" || true)
  if [ -n "$hits" ]; then
    while IFS= read -r line; do
      echo "$f:${line%%:*}: a maths-library call in race code (use engine/math/Trig.h): ${line#*:}"
    done <<< "$hits"
    status=1
  fi
done
exit "$status"
