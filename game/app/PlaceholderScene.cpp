#include "game/app/PlaceholderScene.h"

#include "engine/graphics/FontTexture.h"
#include "engine/input/InputManager.h"
#include "game/app/EventQueue.h"
#include "game/app/GameGlobals.h"
#include "game/app/SceneSet.h"
#include "game/app/SceneSlots.h"
#include "game/race/Racer.h"
#include "platform/win32/Time.h"
#include "platform/win32/Window.h"

#include <cstdio>

CPlaceholderScene::CPlaceholderScene(int sceneId, const char* name)
    : m_sceneId(sceneId), m_name(name != nullptr ? name : "")
{
}

int CPlaceholderScene::Enter(CRacer* racers)
{
    SetRacers(racers);
    ++m_enterCount;
    return 1;
}

int CPlaceholderScene::Update(CInputManager* input, HWND /*mainWindow*/)
{
    if (input == nullptr)
        return 0;
    const bool cancel = input->WasPressed(0, kButtonCancel) != 0;
    if (!cancel && input->WasPressed(0, kButtonConfirm) != 0) {
        // The way on through the scenes not built yet.
        if (m_sceneId == SCENE_VERSUS_SETUP)
            return StartLocalRace() ? 1 : 0;
    }
    if (!cancel && input->WasPressed(0, kButtonConfirm) == 0)
        return 0;
    if (g_EventQueue == nullptr)
        return 0;
    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
    return 1;
}

bool CPlaceholderScene::StartLocalRace()
{
    if (m_racers == nullptr || m_choices == nullptr || g_EventQueue == nullptr)
        return false;
    // The versus setup races the racers the select chose. Elsewhere slot 0 is
    // human and the others computer, as the four-player select sets them up
    // with one pad.
    if (m_sceneId != SCENE_VERSUS_SETUP &&
        !SetupRacerSlots(m_racers, g_RacerModels, SLOT_SETUP_FOUR_SELECT, nullptr, 0, 1))
        return false;
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRaceRule(RACE_RULE_PLAIN);
    *m_choices = VersusChoices{};
    m_choices->raceSeed = timeGetTime();
    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_LOCAL_RACE);
    return true;
}

int CPlaceholderScene::Draw(CFontTexture* font)
{
    if (font == nullptr)
        return 0;
    // Back-buffer pixels, so the text stays readable at every window size.
    const float x = 32.0f * g_ScreenScaleX;
    const float y = 32.0f * g_ScreenScaleY;
    const float line = 40.0f * g_ScreenScaleY;
    char heading[128];
    std::snprintf(heading, sizeof heading, "Scene %d: %s", m_sceneId, m_name);
    font->DrawStringTopLeft(x, y, 0xFFFFFFFFu, 24.0f, 1.0f, heading);
    font->DrawStringTopLeft(x, y + line, 0xFFFFFFFFu, 24.0f, 1.0f, "This scene is not built yet.");
    const char* hint = "Confirm or cancel: back to the title";
    if (m_sceneId == SCENE_VERSUS_SETUP)
        hint = "Confirm: local versus race   Cancel: back to the title";
    font->DrawStringTopLeft(x, y + 2.0f * line, 0xFFC0C0C0u, 24.0f, 1.0f, hint);
    return 1;
}
