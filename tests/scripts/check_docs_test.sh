#!/usr/bin/env bash
# The docs check: quiet on the real tree, and failing, with the page, the line
# and the name, on stale paths and code names planted in a small tree.
set -u
check="$1"
src="$2"
. "$(dirname "$0")/expect.sh"
expect_quiet "the pages of the source tree name what is there" "$src"

# The stale names are put together here, so that this file, which the check
# reads as a source, does not make them known.
X=Gone
plant CMakeLists.txt 'cmake_minimum_required(VERSION 3.25)
project(planted NONE)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tools/racerig/racehash COMMAND true)
add_custom_target(racehash ALL DEPENDS ${PROJECT_BINARY_DIR}/tools/racerig/racehash)
add_custom_command(TARGET racehash POST_BUILD COMMAND ln -s x ${PROJECT_BINARY_DIR}/Data)'
plant engine/input/InputManager.h 'class CInputManager { void Init(void* hwnd); };'
plant engine/input/InputManager.cpp '#include "InputManager.h"'
plant game/base/Scene.h 'class CScene { void StepCursorSlot(); };'
plant game/scenes/SceneSlots.h 'template <class R> bool SetupRacerSlots(R* racers);
template <class R> void ApplyRaceModelsTo(R* racers);'
plant platform/d3d9/Formats.h 'enum { D3DFMT_A8P8 = 40 };
struct Director { bool m_loadingDone; };'
plant tests/engine/effect/EffectSound_test.cpp '// the sound of effects'
plant docs/good.md 'The input (`engine/input/InputManager`, `engine/input/InputManager.h`,
`engine/input/`, `InputManager.h`, `input/InputManager.cpp`) gives `CInputManager`;
`CInputManager::Init` takes the window (`Init(hwnd)`). The slots:
`SetupRacerSlots` and `ApplyRaceModelsTo` in `game/scenes/SceneSlots.h`;
`CScene::StepCursorSlot`. `A8P8` and `loadingDone` are parts of longer names,
`EffectSound_test` a test program. Run `build/tools/racerig/racehash --data
build/Data` (the data in `build/Data`). Not judged: `--stage 0`,
`/usr/share/gone`, `0.5 - 1/64`, `Map/Forest`, `std::gone`, `42`, `p * M`;
an outside name in the exceptions: `mat4x3`. In the text, engine/input/InputManager.h
and (build/Data), but not and/or, w/2 or Phi/2.

```sh
build/tools/gone --stage 0   # a fenced block is not judged
```'
out=$("$check" "$tree" 2>&1); rc=$?
expect "names that are there pass" "[ $rc -eq 0 ]"
[ $rc -eq 0 ] || echo "$out"

plant docs/stale.md "Stale ones: \`CScene::Setup${X}Slots\` and \`CScene::ApplyRace${X}\`,
\`engine/core/InputManager\`, \`game/scenes/${X}.h\`, \`${X}Mesh.cpp\`,
\`online/${X}.cpp\`, \`C${X}\`, \`Draw${X}(device)\`, \`g_${X}\`,
\`build/bench/${X}_bench\`, \`build/tools/${X} --stage 0\`, and a pair that is
never in one file: \`CScene::SetupRacerSlots\`. In the text: see
tests/${X}/CMakeLists.txt."
plant README.md "The tree: \`platform/${X}/\`."
out=$("$check" "$tree" 2>&1); rc=$?
expect "stale names fail the check" "[ $rc -eq 1 ]"
for t in "1: \`CScene::Setup${X}Slots\` is not in the sources" \
         "1: \`CScene::ApplyRace${X}\` is not in the sources" \
         "2: \`engine/core/InputManager\` is not in the tree" \
         "2: \`game/scenes/${X}.h\` is not in the tree" \
         "2: \`${X}Mesh.cpp\` is no file of the tree" \
         "3: \`online/${X}.cpp\` is not in the tree" \
         "3: \`C${X}\` is not in the sources" \
         "3: \`Draw${X}(device)\` is not in the sources" \
         "3: \`g_${X}\` is not in the sources" \
         "4: \`build/bench/${X}_bench\` is not made by the build" \
         "4: \`build/tools/${X} --stage 0\` is not made by the build" \
         "5: \`CScene::SetupRacerSlots\` is not in the sources" \
         "6: \`tests/${X}/CMakeLists.txt\` is not in the tree"; do
  expect "docs/stale.md:$t" "grep -qF 'docs/stale.md:$t' <<<\"\$out\""
done
expect "the README is read too" "grep -qF 'README.md:1: \`platform/${X}/\` is not in the tree' <<<\"\$out\""
expect "only the stale names are named" "[ \$(grep -c '^[^ ]*:[0-9]*: ' <<<\"\$out\") -eq 14 ]"
[ $fails -eq 0 ] || echo "$out"

# A tree that does not configure cannot say what its build makes: no pass.
printf 'this is not cmake(\n' >>"$tree/CMakeLists.txt"
out=$("$check" "$tree" 2>&1); rc=$?
expect "a tree that does not configure fails as unknown" "[ $rc -eq 2 ] && grep -q 'does not configure' <<<\"\$out\""
exit $fails
