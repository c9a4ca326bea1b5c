// The director's part of the menu screens — the title, the online room,
// the arcade story, the options and the records: each frame's update with
// the input manager, and the draw.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/SceneSet.h"
#include "game/race/GameCamera.h"

namespace {

// Gate for both methods below, whose if-chains end in a plain else for the records. A scene added
// here without its own branch in each chain would run and draw as the records scene.
bool IsMenuScene(int sceneId)
{
    return sceneId == SCENE_TITLE || sceneId == SCENE_ROOM || sceneId == SCENE_ARCADE_STORY || sceneId == SCENE_OPTIONS ||
           sceneId == SCENE_RECORDS;
}

} // namespace

bool CSceneDirector::UpdateMenuScenes()
{
    // A missing scene set also gives false, even in a menu scene, so the getters below never go
    // through a null pointer.
    if (!IsMenuScene(m_sceneIndex) || m_sceneSet == nullptr)
        return false;
    CApplication* app = GetApplication();
    // Stays null without an application; the scene's update is still called, with that null.
    CInputManager* input = app != nullptr ? app->GetInputManager() : nullptr;
    if (m_sceneIndex == SCENE_TITLE) {
        // Only the title applies the director's light, again on each update and before its scene
        // runs.
        m_light.Apply(0);
        m_sceneSet->GetTitleScene()->Update(input);
    } else if (m_sceneIndex == SCENE_ROOM) {
        m_sceneSet->GetRoomScene()->Update(input);
    } else if (m_sceneIndex == SCENE_ARCADE_STORY) {
        m_sceneSet->GetArcadeStoryScene()->Update(input);
    } else if (m_sceneIndex == SCENE_OPTIONS) {
        m_sceneSet->GetOptionsScene()->Update(input);
    } else {
        m_sceneSet->GetRecordsScene()->Update(input);
    }
    return true;
}

bool CSceneDirector::DrawMenuScenes()
{
    if (!IsMenuScene(m_sceneIndex) || m_sceneSet == nullptr)
        return false;
    // Comes after the check, so a false return has not touched the drawing states.
    BeginSceneDraw();
    if (m_sceneIndex == SCENE_TITLE)
        m_sceneSet->GetTitleScene()->Draw();
    else if (m_sceneIndex == SCENE_ROOM)
        m_sceneSet->GetRoomScene()->Draw();
    else if (m_sceneIndex == SCENE_ARCADE_STORY)
        m_sceneSet->GetArcadeStoryScene()->Draw();
    else if (m_sceneIndex == SCENE_OPTIONS)
        m_sceneSet->GetOptionsScene()->Draw();
    else
        m_sceneSet->GetRecordsScene()->Draw();
    return true;
}
