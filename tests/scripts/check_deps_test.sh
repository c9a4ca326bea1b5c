#!/usr/bin/env bash
# The dependency check: quiet on the real tree, and failing, with the file and
# the include named, on includes planted against the order in a small tree.
set -u
check="$1"
src="$2"
. "$(dirname "$0")/expect.sh"

expect_quiet "the source tree keeps the order" "$src"

mkdir -p "$tree"/engine/{math,core,io} "$tree"/platform/{win32,imm} "$tree"/game/app
plant engine/io/Good.h '#include "engine/core/List.h"
#include "platform/win32/File.h"
#include <cstdio>'
plant engine/core/Same.h '#include "engine/core/List.h"'
# The game's folders each use only the ones before them: save, base, race,
# online, scenes, app.
plant game/race/Down.cpp '#include "game/base/EventQueue.h"
#include "game/save/SaveData.h"
#include "engine/app/ResourceController.h"'
# Every form of include, resolved to the file it names: relative to the
# including file, climbing out of its folder, angled from the source root; an
# angled name that is no file of the tree is a system header, even where its
# first part is a folder's name.
plant engine/core/List.h '#pragma once'
plant engine/core/Near.cpp '#include "List.h"
#include "../math/Vec.h"
#include <engine/math/Vec.h>'
plant engine/math/Vec.h '#include <cmath>'
plant platform/winsock/Socket.cpp '#include <net/if.h>
#include <netinet/in.h>
#include "platform/win32/File.h"'
plant net/Peer.cpp '#include "engine/core/List.h"
#include "../engine/math/Vec.h"'
plant engine/io/CMakeLists.txt 'qen_library(qen_io DEPS qen_core qen_math qplat_win32)'
plant game/scenes/CMakeLists.txt '# links quorvane_app later (a comment is no link)
qen_library(quorvane_scenes DEPS quorvane_online
            quorvane_race qen_movie qplat_dinput)'
plant game/app/Top.cpp '#include "game/scenes/TitleScene.h"
#include "game/online/LobbyClient.h"
#include "game/base/Scene.h"'
plant config_tool/Tool.cpp '#include "game/save/SaveData.h"'
out=$("$check" "$tree" 2>&1); rc=$?
expect "includes of folders above pass" "[ $rc -eq 0 ]"; [ $rc -eq 0 ] || echo "$out"

plant engine/math/Vec.h '#include <cmath>
#include "platform/win32/Types.h"'
# Upward includes of every form.
plant game/race/Racer.h '#pragma once'
plant game/base/GameObject.h '#pragma once
#include "../race/Racer.h"'
plant game/scenes/TitleScene.h '#pragma once'
plant game/race/Item.h '#include <game/scenes/TitleScene.h>'
plant game/race/Spell.h '#include "./../../game/scenes/TitleScene.h"'
# Includes that keep the order of the folders but that the folder's own list
# does not allow.
plant platform/d3d9/Device.h '#pragma once'
plant engine/core/Draw.cpp '#include "../../platform/d3d9/Device.h"'
plant game/save/Paint.cpp '#include "engine/graphics/Texture.h"'
plant game/race/Wire.cpp '#include <net/PeerTransport.h>
#include "net/PeerTransport.h"'
plant net/PeerTransport.h '#pragma once'
# Link lists that name a library the folder may not use, on one line or
# further down a call.
plant net/CMakeLists.txt 'qen_library(qen_net DEPS qen_core qen_io qplat_winsock qplat_win32)'
plant game/save/CMakeLists.txt 'qen_library(quorvane_save DEPS qen_core
            qen_graphics qplat_win32)'
# A folder that has no row of its own.
plant game/extra/Thing.cpp '#include "game/base/Scene.h"'
plant engine/core/List.cpp '#include "engine/io/ReadFile.h"'
plant platform/win32/Window.cpp '#include "platform/imm/Imm.h"'
plant platform/imm/Imm.cpp '  #  include "engine/core/List.h"'
plant engine/core/Hook.cpp '#include "game/app/Globals.h"'
plant game/race/Racer.cpp '#include "game/base/Timers.h"
#include "game/app/GameApp.h"'
plant game/base/EventQueue.cpp '#include "game/race/Racer.h"'
plant game/online/Lobby.cpp '#include "game/scenes/RoomScene.h"'
plant game/scenes/Title.cpp '#include "game/app/SceneDirector.h"'
plant game/save/Save.cpp '#include "game/base/GameGlobals.h"'
plant config_tool/Dialog.cpp '#include "game/base/Scene.h"'
out=$("$check" "$tree" 2>&1); rc=$?
expect "a planted bad include fails the check" "[ $rc -ne 0 ]"
expect "math including a platform layer is named" "grep -q 'engine/math/Vec.h:2: includes \"platform/win32/Types.h\"' <<<\"\$out\""
expect "core including io is named" "grep -q 'engine/core/List.cpp:1: includes \"engine/io/ReadFile.h\"' <<<\"\$out\""
expect "win32 including another layer is named" "grep -q 'platform/win32/Window.cpp:1:' <<<\"\$out\""
expect "a layer including the engine is named, spaces and all" "grep -q 'platform/imm/Imm.cpp:1:' <<<\"\$out\""
expect "the engine including the game is named" "grep -q 'engine/core/Hook.cpp:1:' <<<\"\$out\""
expect "the race including the director is named" "grep -q 'game/race/Racer.cpp:2: includes \"game/app/GameApp.h\"' <<<\"\$out\""
expect "the base including the race is named" "grep -q 'game/base/EventQueue.cpp:1: includes \"game/race/Racer.h\"' <<<\"\$out\""
expect "the online code including a scene is named" "grep -q 'game/online/Lobby.cpp:1:' <<<\"\$out\""
expect "a scene including the director is named" "grep -q 'game/scenes/Title.cpp:1:' <<<\"\$out\""
expect "the save data including the base is named" "grep -q 'game/save/Save.cpp:1:' <<<\"\$out\""
expect "the settings tool including the game's base is named" "grep -q 'config_tool/Dialog.cpp:1:' <<<\"\$out\""
expect "the good files are not named" "! grep -q 'Good.h\|Same.h\|Down.cpp\|Top.cpp\|Tool.cpp\|Racer.cpp:1:' <<<\"\$out\""
expect "a relative upward include is named with the file it resolves to" "grep -q 'game/base/GameObject.h:2: includes \"../race/Racer.h\" (game/race/Racer.h), which game/base may not use' <<<\"\$out\""
expect "an angled upward include is named" "grep -q 'game/race/Item.h:1: includes <game/scenes/TitleScene.h>' <<<\"\$out\""
expect "a winding relative include is named" "grep -q 'game/race/Spell.h:1: .*(game/scenes/TitleScene.h)' <<<\"\$out\""
expect "core using the device layer, which its list leaves out, is named" "grep -q 'engine/core/Draw.cpp:1: .*(platform/d3d9/Device.h), which engine/core may not use' <<<\"\$out\""
expect "the save data using the graphics is named" "grep -q 'game/save/Paint.cpp:1:' <<<\"\$out\""
expect "the race using the network, in both forms, is named" "grep -q 'game/race/Wire.cpp:1:' <<<\"\$out\" && grep -q 'game/race/Wire.cpp:2:' <<<\"\$out\""
expect "a link on the call's line is named" "grep -q 'net/CMakeLists.txt:1: links qen_io, which net may not use' <<<\"\$out\""
expect "a link further down the call is named" "grep -q 'game/save/CMakeLists.txt:2: links qen_graphics' <<<\"\$out\""
expect "a folder without a row is named" "grep -q 'game/extra/Thing.cpp: its folder game/extra has no row' <<<\"\$out\""
expect "allowed relative, angled and system includes and links are not named" "! grep -q 'Near.cpp\|Socket.cpp\|Peer.cpp\|engine/io/CMakeLists\|scenes/CMakeLists\|net/CMakeLists.txt:1: links qen_core' <<<\"\$out\""

# A source of a library compiled again into a test, a tool or a benchmark,
# however the path is spelt: a copy of the real tree with each form planted,
# configured (not built), is read back from what CMake compiles.
copy="$tree/copy"
mkdir -p "$copy"
tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf -
cat >>"$copy/tests/game/online/CMakeLists.txt" <<'EOF2'
target_sources(test_game_online PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../../../game/online/LobbyRecords.cpp)
EOF2
cat >>"$copy/tools/gpk/CMakeLists.txt" <<'EOF2'
target_sources(gpk PRIVATE
               ../../engine/io/PackFile.cpp)
EOF2
cat >>"$copy/bench/CMakeLists.txt" <<'EOF2'
set(_online ${PROJECT_SOURCE_DIR}/game/online)
target_sources(lobby_list_bench PRIVATE ${_online}/RankingFormat.cpp)
EOF2
# The fuzz targets' instrumented copy of the libraries is the one allowed.
mkdir -p "$copy/fuzz/planted"
printf '%s\n' 'add_library(planted_fuzz_engine STATIC ${PROJECT_SOURCE_DIR}/engine/io/PackFile.cpp)' \
  >"$copy/fuzz/planted/CMakeLists.txt"
echo 'add_subdirectory(fuzz/planted)' >>"$copy/CMakeLists.txt"
out=$("$check" "$copy" 2>&1); rc=$?
expect "second copies of library sources fail the check" "[ $rc -eq 1 ]"
expect "a test's copy through its own folder is named where it is added" "grep -q 'tests/game/online/CMakeLists.txt:[0-9]*: test_game_online compiles game/online/LobbyRecords.cpp again; link quorvane_online instead' <<<\"\$out\""
expect "a tool's bare relative copy is named" "grep -q 'tools/gpk/CMakeLists.txt:[0-9]*: gpk compiles engine/io/PackFile.cpp again; link qen_io instead' <<<\"\$out\""
expect "a benchmark's copy through a variable is named" "grep -q 'bench/CMakeLists.txt:[0-9]*: lobby_list_bench compiles game/online/RankingFormat.cpp again; link quorvane_online instead' <<<\"\$out\""
expect "the fuzz targets' copy is not named" "! grep -q planted_fuzz <<<\"\$out\""
expect "nothing else of the copy is named" "[ \$(grep -c 'compiles .* again' <<<\"\$out\") -eq 3 ]"
# A tree that does not configure cannot say what it compiles: no pass.
printf 'this is not cmake(\n' >>"$copy/bench/CMakeLists.txt"
out=$("$check" "$copy" 2>&1); rc=$?
expect "a tree that does not configure fails as unknown" "[ $rc -eq 2 ] && grep -q 'does not configure' <<<\"\$out\""

# The table itself: a row naming a folder not above it, or one with no row,
# is a broken table, not a pass.
printf '%s\n' '| folder | library | may use | holds |' '| --- | --- | --- | --- |' \
  '| `engine/math` | `qen_math` | `engine/core` | loops back |' \
  '| `engine/core` | `qen_core` | `engine/math`, `engine/gone` | |' >"$tree/table.md"
out=$("$check" "$tree" "$tree/table.md" 2>&1); rc=$?
expect "a table with a cycle or an unknown folder fails" "[ $rc -eq 2 ]"
expect "the row naming a folder below it is named" "grep -q 'the row of engine/math names engine/core, which is not above it' <<<\"\$out\""
expect "the row naming an unknown folder is named" "grep -q 'the row of engine/core names engine/gone, which has no row' <<<\"\$out\""
exit $fails
