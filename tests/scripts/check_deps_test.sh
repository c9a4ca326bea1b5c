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
#include "net/PeerTransport.h"'
plant game/app/Top.cpp '#include "game/scenes/TitleScene.h"
#include "game/online/LobbyClient.h"
#include "game/base/Scene.h"'
plant config_tool/Tool.cpp '#include "game/save/SaveData.h"'
out=$("$check" "$tree" 2>&1); rc=$?
expect "includes of folders above pass" "[ $rc -eq 0 ]"

plant engine/math/Vec.h '#include <cmath>
#include "platform/win32/Types.h"'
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
exit $fails
