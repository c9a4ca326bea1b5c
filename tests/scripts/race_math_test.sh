#!/usr/bin/env bash
# The race-code maths check: quiet on the real tree, and failing, with the
# file and line named, on maths-library calls planted in a small tree; the
# engine's own functions, square roots, members and comments pass.
set -u
check="$1"
src="$2"
. "$(dirname "$0")/expect.sh"

expect_quiet "the source tree calls no maths library in race code" "$src"

plant game/race/Good.cpp '// tan(30 deg) over tan(half the view)
float a = qen::Tan(x) / qen::kTanSixthPi + std::sqrt(y) + std::fmod(z, 2.0f);
float b = m.exp(1) + Vec3().Cos(2) + my_log(3) + p->pow(4);'
plant game/scenes/Draw.cpp 'float s = std::sin(x); // drawing only'
expect_quiet "the engine's own functions, roots, members and comments pass" "$tree"

plant game/race/Item.cpp 'int a;
float k = std::tan(0.5235988f) / std::tan(h);'
plant engine/math/Turn.h 'inline float T(float y, float x) { return atan2f(y, x); }'
plant engine/effect/Trail.cpp 'float e = std::pow (x, 2.0f) + exp(y);'
plant engine/graphics/Camera.cpp 'float c = cos(a);'
plant game/base/GameObject.cpp 'float s = std::sin(p);'
out=$("$check" "$tree" 2>&1); rc=$?
expect "a planted library call fails the check" "[ $rc -ne 0 ]"
expect "std::tan in the race is named with its line" "grep -q 'game/race/Item.cpp:2:' <<<\"\$out\""
expect "a C call in the engine maths is named" "grep -q 'engine/math/Turn.h:1:' <<<\"\$out\""
expect "pow with a space and a bare exp are named" "[ \$(grep -c 'engine/effect/Trail.cpp:1:' <<<\"\$out\") -ge 1 ]"
expect "the camera is checked" "grep -q 'engine/graphics/Camera.cpp:1:' <<<\"\$out\""
expect "a game object's blink is checked" "grep -q 'game/base/GameObject.cpp:1:' <<<\"\$out\""
expect "drawing-only folders and good files are not named" "! grep -q 'Draw.cpp\|Good.cpp' <<<\"\$out\""
exit $fails
