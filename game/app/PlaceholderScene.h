// A scene whose object is not built yet: a plain screen that names the scene
// and says so. Confirm or cancel goes back to the title.
#pragma once

#include "game/app/MenuButtons.h"
#include "game/app/Scene.h"
#include "platform/win32/Types.h"

class CFontTexture;
class CInputManager;

class CPlaceholderScene : public CScene {
public:
    CPlaceholderScene(int sceneId, const char* name);

    int GetSceneId() const override { return m_sceneId; }
    const char* GetName() const { return m_name; }
    // How often the scene was entered (each enter sets it up again).
    int GetEnterCount() const { return m_enterCount; }

    // The enter step of the scene set: stores the racers.
    int Enter(CRacer* racers);
    // Pad 0 of `input`: back to the title through the event queue. 1 when it
    // asked for something.
    int Update(CInputManager* input, HWND mainWindow);
    // The scene's name and "not built yet" through `font` (nothing without one).
    int Draw(CFontTexture* font);

private:
    int m_sceneId;
    const char* m_name;
    int m_enterCount = 0;
};
