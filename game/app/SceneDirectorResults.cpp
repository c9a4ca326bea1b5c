// The director's part of the result and name-entry scenes: each frame's
// update with the input manager, and the draw under the select view.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/SceneSet.h"
#include "game/race/GameCamera.h"

bool CSceneDirector::UpdateResultScenes()
{
    if ((m_sceneIndex != SCENE_RESULT && m_sceneIndex != SCENE_NAME_ENTRY) || m_sceneSet == nullptr)
        return false;
    CApplication* app = GetApplication();
    CInputManager* input = app != nullptr ? app->GetInputManager() : nullptr;
    if (m_sceneIndex == SCENE_RESULT)
        m_sceneSet->GetResultScene()->Update(input);
    else
        m_sceneSet->GetNameEntryScene()->Update(input);
    return true;
}

bool CSceneDirector::DrawResultScenes()
{
    if ((m_sceneIndex != SCENE_RESULT && m_sceneIndex != SCENE_NAME_ENTRY) || m_sceneSet == nullptr)
        return false;
    BeginSceneDraw();
    m_light.Apply(0);
    if (m_sceneIndex == SCENE_RESULT)
        m_sceneSet->GetResultScene()->Draw();
    else
        m_sceneSet->GetNameEntryScene()->Draw();
    return true;
}
