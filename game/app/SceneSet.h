// The scene set: every scene object, the 33 screen images and the 56 game
// sounds the scenes share, and the racer templates. The loading thread makes
// and loads it once; each scene change then goes through an enter operation.
//
// Every scene id from 1 to 15 has its scene object here (the online and
// the challenge select share one).
#pragma once

#include "engine/core/List.h"
#include "engine/io/PackFile.h"
#include "game/base/Scene.h"
#include "game/scenes/ArcadeRaceScene.h"
#include "game/scenes/ArcadeStoryScene.h"
#include "game/scenes/ChallengeRaceScene.h"
#include "game/scenes/CharSelectFourScene.h"
#include "game/scenes/CharSelectOneScene.h"
#include "game/scenes/LocalRaceScene.h"
#include "game/scenes/NameEntryScene.h"
#include "game/scenes/OnlineRaceScene.h"
#include "game/scenes/OptionsScene.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/RecordsScene.h"
#include "game/scenes/ResultScene.h"
#include "game/scenes/RoomScene.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/TitleScene.h"
#include "game/scenes/VersusSetupScene.h"

#include <array>
#include <cstdint>

class CGameCamera;
class CGraphicsDevice;
class CImageSprite;
class CRacer;
class CSoundHandle;

class CSceneSet {
public:
    CSceneSet();
    // Runs ReleaseAll.
    virtual ~CSceneSet();
    CSceneSet(const CSceneSet&) = delete;
    CSceneSet& operator=(const CSceneSet&) = delete;

    // Current folder Data, and back there on every way out. Racer models,
    // images, sounds, stopping at the first failure.
    bool LoadAll(CGraphicsDevice* device, CGameCamera* camera, bool alternativeAssets);
    // Each step of LoadAll (overridable so that a test can watch the order).
    virtual bool LoadModels();
    virtual bool LoadImages();
    virtual bool LoadSounds();
    // Stream refill and fades of the music, once a frame.
    void UpdateBgmSounds();
    // Frees every image and sound, the racer templates, and the scenes'
    // resources. Returns 1.
    int ReleaseAll();
    void SetRacers(CRacer* racers) { m_racers = racers; }

    // The inits of the director's scene table.
    // The title, the options and the records: release, load, init.
    int EnterTitle();
    // Release, init, enter: the page it comes back to follows the session.
    int EnterRoom();
    // The selects: release, load, init. 0 without the scene set's images.
    // One object serves the online (3) and the challenge (5) select.
    int EnterCharSelectOne(int sceneId);
    int EnterCharSelectFour();
    // Release, load, init. 0 without the scene set's images, and 0 when the
    // preview target could not be made (the setup then runs without its
    // preview window).
    int EnterVersusSetup();
    // Release, load, init; the story goes on by itself when its pictures
    // are missing.
    int EnterArcadeStory();
    int EnterOptions();
    int EnterRecords();
    // Load, the choices into the racers, cut-ins, stage music, init. 0
    // without the scene set's images. The preview race behind the versus
    // setup is silent: no stage music, the setup's own plays on.
    int EnterLocalRace(bool preview = false);
    // The same for the online race, with the pause menu of scene 7.
    int EnterOnlineRace();
    // The result and the name entry: release, load, init. 0 without the
    // scene set's images.
    int EnterResult();
    int EnterNameEntry();
    // Waits for the scenes' worker threads (the name entry's upload, the
    // records' download): before
    // a scene change and before the save data they read is written at exit.
    void StopWorkers();
    // Load (without the shared pause menu), cut-ins, the local racer's
    // character music, init. 0 without the scene set's images.
    int EnterArcadeRace();
    // Load with the shared pause menu, the character music, init, the menu's
    // init. 0 without the scene set's images.
    int EnterChallengeRace();
    // The init of any scene id 1..15; 0 for another id.
    int EnterScene(int sceneId);

    // The scene object of a scene id 1..15, else null.
    CScene* GetScene(int sceneId);
    CLocalRaceScene* GetLocalRaceScene() { return &m_localRace; }
    COnlineRaceScene* GetOnlineRaceScene() { return &m_onlineRace; }
    CTitleScene* GetTitleScene() { return &m_titleScene; }
    CRoomScene* GetRoomScene() { return &m_room; }
    CArcadeStoryScene* GetArcadeStoryScene() { return &m_arcadeStory; }
    CVersusSetupScene* GetVersusSetupScene() { return &m_versusSetup; }
    CCharSelectOneScene* GetCharSelectOneScene() { return &m_charSelectOne; }
    CCharSelectFourScene* GetCharSelectFourScene() { return &m_charSelectFour; }
    COptionsScene* GetOptionsScene() { return &m_optionsScene; }
    CRecordsScene* GetRecordsScene() { return &m_recordsScene; }
    CResultScene* GetResultScene() { return &m_resultScene; }
    CNameEntryScene* GetNameEntryScene() { return &m_nameEntryScene; }
    CArcadeRaceScene* GetArcadeRaceScene() { return &m_arcadeRace; }
    CChallengeRaceScene* GetChallengeRaceScene() { return &m_challengeRace; }
    // Shared by the challenge, local and online races (the arcade race has
    // its own).
    CPauseMenu* GetPauseMenu() { return &m_pauseMenu; }
    VersusChoices* GetVersusChoices() { return &m_versusChoices; }

    // The menus' pictures are held only while a scene that took a clone of
    // one is entered: the driver would keep every drawn picture's texels
    // to the end otherwise. A menu's enter lets go those its load did not
    // take, a race's enter all of them (no race draws one). The sprite and
    // its texture object stay in the list, empty; the next clone of it
    // loads it again from the kept pack, so what a scene's load takes is
    // there when it draws. Each returns how many it let go.
    int ReleaseMenuImages();
    // Whether image `index` holds its picture now (false outside the list).
    bool IsImageLoaded(int index) const;

    CList<CImageSprite*>* GetImages() { return &m_images; }
    CList<CSoundHandle*>* GetSounds() { return &m_sounds; }
    CImageSprite* GetImage(int index) const;
    CRacer* GetRacers() const { return m_racers; }
    CGraphicsDevice* GetDevice() const { return m_device; }
    CGameCamera* GetCamera() const { return m_camera; }

private:
    // One keyed pack of sounds: `count` sounds from `first`, in the folder
    // current now.
    bool LoadSoundPack(const char* tag, int first, int count, unsigned voices, unsigned flags);
    // A copy of the sound at `index`, or null outside the list.
    CSoundHandle* CloneSound(int index) const;
    // The arcade and challenge music: the local racer's character's.
    void SetCharacterBgm(CRaceScene* scene) const;
    // The versus choices into the racers, the stage music (none for the
    // preview) and the race's init, with the shared pause menu for `sceneId`.
    template <class Race>
    int EnterVersusRace(Race& race, int sceneId, bool preview);

    using ShareCounts = std::array<int, kSceneImageCount>;
    // Image `index`'s picture let go (true when it was held) or read again
    // from the pack (true when it holds it now).
    bool ReleaseImage(int index);
    bool RestoreImage(int index);
    // The images' restore (ImageSprite.h): `owner` is the set.
    static bool RestoreOnClone(const CImageSprite& image, void* owner);
    ShareCounts TakeShareCounts() const;
    // Lets go the menu images whose share count did not grow since `before`.
    int ReleaseMenuImagesNotTaken(const ShareCounts& before);

    CList<CImageSprite*> m_images;
    // Console\Data.gpk, open from LoadImages to ReleaseAll: the pack the
    // menus' pictures come back from.
    CqenPackFile m_imagePack;
    bool m_imageReleased[kSceneImageCount] = {};
    CList<CSoundHandle*> m_sounds;
    CTitleScene m_titleScene;
    CRoomScene m_room;
    CCharSelectOneScene m_charSelectOne;
    CCharSelectFourScene m_charSelectFour;
    CVersusSetupScene m_versusSetup;
    COnlineRaceScene m_onlineRace;
    CLocalRaceScene m_localRace;
    CArcadeRaceScene m_arcadeRace;
    CChallengeRaceScene m_challengeRace;
    CArcadeStoryScene m_arcadeStory;
    COptionsScene m_optionsScene;
    CRecordsScene m_recordsScene;
    CResultScene m_resultScene;
    CNameEntryScene m_nameEntryScene;
    CPauseMenu m_pauseMenu;
    VersusChoices m_versusChoices;
    CGameCamera* m_camera = nullptr;
    CRacer* m_racers = nullptr;
    CGraphicsDevice* m_device = nullptr;
    bool m_alternativeAssets = false;
    bool m_modelsLoaded = false;
};
