// A scene whose object is not built yet: a plain screen that names the scene
// and says so. Confirm or cancel goes back to the title. On the versus setup
// confirm starts a local versus race on the first stage with the racers the
// select chose (the human player in slot 0 and computer racers elsewhere when
// started directly): the way on until that scene exists.
#pragma once

#include "game/app/MenuButtons.h"
#include "game/app/Scene.h"
#include "platform/win32/Types.h"

class CFontTexture;
class CGraphicsDevice;
class CInputManager;
struct VersusChoices;

class CPlaceholderScene : public CScene {
public:
    CPlaceholderScene(int sceneId, const char* name);

    int GetSceneId() const override { return m_sceneId; }
    const char* GetName() const { return m_name; }
    // How often the scene was entered (each enter sets it up again).
    int GetEnterCount() const { return m_enterCount; }

    // The enter step of the scene set: stores the racers.
    int Enter(CRacer* racers);
    // Where a placeholder's race start writes the stage and music
    // (none: the scene starts no race).
    void SetVersusChoices(VersusChoices* choices) { m_choices = choices; }
    // Pad 0 of `input`: back to the title through the event queue; on the
    // versus setup confirm starts the race. 1 when it asked for something.
    int Update(CInputManager* input, HWND mainWindow);
    // The scene's name and "not built yet" through `font` (nothing without one).
    int Draw(CFontTexture* font);
    // The versus setup's confirm: the change to the local race posted (the
    // racers set up as one pad's four-player select would, unless the select
    // chose them); false (nothing posted) without racers, templates or the
    // event queue.
    bool StartLocalRace();

private:
    int m_sceneId;
    const char* m_name;
    int m_enterCount = 0;
    VersusChoices* m_choices = nullptr;
};
