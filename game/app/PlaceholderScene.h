// A scene whose object is not built yet: a plain screen that names the scene
// and says so. Confirm or cancel goes back to the title. On the four-player
// select confirm starts a local versus race (the human player in slot 0,
// computer racers in slots 1 to 3, the first stage), on the arcade story an
// arcade race (the same racers, the first arcade stage) and on the challenge
// select a challenge race (the human player alone): the way on until those
// scenes exist.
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
    // Where the four-player select's race start writes the stage and music
    // (none: the scene starts no race).
    void SetVersusChoices(VersusChoices* choices) { m_choices = choices; }
    // Pad 0 of `input`: back to the title through the event queue; on the
    // four-player select confirm starts the race. 1 when it asked for
    // something.
    int Update(CInputManager* input, HWND mainWindow);
    // The scene's name and "not built yet" through `font` (nothing without one).
    int Draw(CFontTexture* font);
    // The four-player select's confirm: the racers set up and the change to the local race
    // posted; false (nothing posted) without racers, templates or the event
    // queue.
    bool StartLocalRace();
    // The title's left and right: the same for the arcade race (rule 0, the
    // first stage) and the challenge race.
    bool StartArcadeRace();
    bool StartChallengeRace();

private:
    bool StartRace(int gameMode, int slotSetup, int sceneId);

    int m_sceneId;
    const char* m_name;
    int m_enterCount = 0;
    VersusChoices* m_choices = nullptr;
};
