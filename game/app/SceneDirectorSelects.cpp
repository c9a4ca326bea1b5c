// The director's part of the character selects (scenes 3, 4 and 5): the
// camera and the racers set up for the select screen on entry, each frame's
// update with the light and the racers' motion, and the draw.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/SceneSet.h"
#include "game/base/NetState.h"
#include "game/race/GameCamera.h"

namespace {

bool IsSelectScene(int sceneId)
{
    return sceneId == SCENE_CHAR_SELECT_ONLINE || sceneId == SCENE_CHAR_SELECT_FOUR ||
           sceneId == SCENE_CHAR_SELECT_CHALLENGE;
}

int LocalSlot() { return g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < 4 ? g_LocalPlayerIndex : 0; }

} // namespace

bool CSceneDirector::InitSelectScene(int* result)
{
    if (!IsSelectScene(m_sceneIndex) || m_sceneSet == nullptr)
        return false;
    const bool four = m_sceneIndex == SCENE_CHAR_SELECT_FOUR;
    if (m_camera != nullptr)
        m_camera->SetPreset(four ? 4 : 3);
    *result = four ? m_sceneSet->EnterCharSelectFour() : m_sceneSet->EnterCharSelectOne(m_sceneIndex);
    // The racers stand for the select screen: all four, or in the challenge
    // select the local one alone.
    for (int i = 0; i < 4; ++i) {
        if (m_sceneIndex == SCENE_CHAR_SELECT_CHALLENGE && i != LocalSlot())
            continue;
        m_racers[i].ResetForScene(four ? 4 : 3, m_racerSlots, i);
    }
    return true;
}

bool CSceneDirector::UpdateSelectScenes()
{
    if (!IsSelectScene(m_sceneIndex) || m_sceneSet == nullptr)
        return false;
    m_light.Apply(0);
    if (m_sceneIndex == SCENE_CHAR_SELECT_FOUR) {
        // It runs every racer's motion itself.
        m_sceneSet->GetCharSelectFourScene()->Update();
        return true;
    }
    m_sceneSet->GetCharSelectOneScene()->Update();
    m_racers[LocalSlot()].UpdateMotion();
    return true;
}

bool CSceneDirector::DrawSelectScenes()
{
    if (!IsSelectScene(m_sceneIndex) || m_sceneSet == nullptr)
        return false;
    BeginSceneDraw();
    if (m_sceneIndex == SCENE_CHAR_SELECT_FOUR)
        m_sceneSet->GetCharSelectFourScene()->Draw();
    else
        m_sceneSet->GetCharSelectOneScene()->DrawFrame(m_sceneIndex);
    return true;
}
