// The director's part of the versus setup (scene 6): the local versus race
// of the chosen stage runs behind the screen as its silent preview, is drawn
// first and captured for the setup's preview window, and starts again when
// the stage changes.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/EffectManager.h"

int CSceneDirector::InitVersusSetup()
{
    if (m_sceneSet == nullptr)
        return 0;
    // Without its preview target the setup still works, without the window:
    // the result does not keep the race behind it from starting.
    const int entered = m_sceneSet->EnterVersusSetup();
    const int raced = StartPreviewRace();
    return entered != 0 && raced != 0 ? 1 : 0;
}

int CSceneDirector::StartPreviewRace()
{
    m_sceneSet->GetVersusSetupScene()->WriteChoices(m_sceneSet->GetVersusChoices());
    // The race's start stops the music; the setup's track plays on.
    const int keep = GetKeepBgm();
    SetKeepBgm(1);
    const int result = InitLocalRace();
    SetKeepBgm(keep);
    return result;
}

void CSceneDirector::RestartPreviewRace()
{
    if (m_sceneIndex != SCENE_VERSUS_SETUP || m_sceneSet == nullptr)
        return;
    if (g_EffectManager != nullptr)
        g_EffectManager->StopAll();
    StartPreviewRace();
}

void CSceneDirector::UpdateVersusSetup()
{
    if (m_sceneSet == nullptr)
        return;
    CVersusSetupScene* setup = m_sceneSet->GetVersusSetupScene();
    CInputManager* input = GetInput();
    const bool online = GetGameMode() == GAME_MODE_ONLINE;
    if (input != nullptr && input->WasPressed(0, kButtonCancel) != 0) {
        PlayMenuSe(GetSound(kSoundCancel), 0);
        if (online) {
            // A guest follows the host's scene change.
            if (g_LocalPlayerIndex != 0)
                return;
            setup->SendSceneChange(SCENE_CHAR_SELECT_ONLINE);
            ChangeScene(SCENE_CHAR_SELECT_ONLINE);
        } else {
            ChangeScene(SCENE_CHAR_SELECT_FOUR);
        }
        m_sceneSet->GetLocalRaceScene()->StopBgm();
        setup->ReleasePreview();
        return;
    }
    UpdateLocalRace();
    setup->UpdateTimers();
    if (input == nullptr)
        return;
    if (online) {
        const int slot = g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < 4 ? g_LocalPlayerIndex : 0;
        setup->Update(input, input->GetPadState(0), slot);
        return;
    }
    for (int slot = 0; slot < 4; ++slot)
        setup->Update(input, input->GetPadState(slot), slot);
}

void CSceneDirector::DrawVersusSetup()
{
    if (m_sceneSet == nullptr)
        return;
    CVersusSetupScene* setup = m_sceneSet->GetVersusSetupScene();
    BeginSceneDraw();
    setup->BeginPreviewDraw(m_camera);
    DrawLocalRace();
    setup->CapturePreview();
    setup->EndPreviewDraw();
    CApplication* app = GetApplication();
    if (CGraphicsDevice* device = app != nullptr ? app->GetGraphicsDevice() : nullptr) {
        device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        device->Set3DStates();
    }
    setup->Draw();
}
