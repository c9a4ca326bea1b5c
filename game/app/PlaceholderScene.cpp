/*
 * Shows a scene's number and name as plain text and waits for confirm or cancel on pad 0. Update
 * only posts the change to the title, so the scene stays current until the event queue is drained.
 */
#include "game/app/PlaceholderScene.h"

#include "engine/graphics/FontTexture.h"
#include "engine/input/InputManager.h"
#include "game/app/EventQueue.h"
#include "game/app/GameGlobals.h"
#include "platform/win32/Window.h"

#include <cstdio>

// The name is kept as a pointer, not copied, so its text must outlive the scene.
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
    if (!cancel && input->WasPressed(0, kButtonConfirm) == 0)
        return 0;
    // Without a queue the press is dropped and 0 tells that nothing was asked.
    if (g_EventQueue == nullptr)
        return 0;
    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
    return 1;
}

int CPlaceholderScene::Draw(CFontTexture* font)
{
    if (font == nullptr)
        return 0;
    // Back-buffer pixels, so the text stays readable at every window size.
    const float x = 32.0f * g_ScreenScaleX;
    // At a vertical scale of 2 the three lines start at 64, 144 and 224.
    const float y = 32.0f * g_ScreenScaleY;
    const float line = 40.0f * g_ScreenScaleY;
    char heading[128];
    std::snprintf(heading, sizeof heading, "Scene %d: %s", m_sceneId, m_name);
    font->DrawStringTopLeft(x, y, 0xFFFFFFFFu, 24.0f, 1.0f, heading);
    font->DrawStringTopLeft(x, y + line, 0xFFFFFFFFu, 24.0f, 1.0f, "This scene is not built yet.");
    font->DrawStringTopLeft(x, y + 2.0f * line, 0xFFC0C0C0u, 24.0f, 1.0f, "Confirm or cancel: back to the title");
    return 1;
}
