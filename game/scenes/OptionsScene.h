// The options (scene 12): one page of eight rows editing the settings the
// game itself offers — the three volumes, voices on or off, the screen size,
// window or full screen, the defaults, and save. It edits the live settings
// block, so every sound started meanwhile already uses the new values;
// cancel puts back what was there on entry, save writes Config.dat and
// applies a changed display mode. Both leave to the title.
#pragma once

#include "engine/core/List.h"
#include "game/base/Scene.h"
#include "game/save/SaveData.h"
#include "game/scenes/MenuPictures.h"
#include "game/scenes/SceneAssets.h"

#include <cstdint>

class CCamera;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;
class CSoundHandle;

enum OptionsRow : std::uint32_t {
    OPTIONS_BGM_VOLUME = 0,
    OPTIONS_SE_VOLUME = 1,
    OPTIONS_VOICE_VOLUME = 2,
    OPTIONS_VOICES = 3,
    OPTIONS_SCREEN_SIZE = 4,
    OPTIONS_WINDOW = 5,
    OPTIONS_DEFAULTS = 6,
    OPTIONS_SAVE = 7,
};

// The scene-set image the options draw their rows from.
constexpr int kOptionsAtlasImage = 25;

class COptionsScene : public CScene {
public:
    static constexpr std::uint32_t kRows = 8;
    // Held frames after which a held direction steps a volume faster.
    static constexpr std::uint32_t kFastHoldFrames = 60;

    COptionsScene() = default;
    ~COptionsScene() override;

    int GetSceneId() const override { return SCENE_OPTIONS; }
    // Clones the two pictures and the menu music; 0 (and nothing kept)
    // without the pictures.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    // Takes the entry copy of the live settings and starts the menu music.
    int Init();
    int Update(CInputManager* input);
    int Draw();
    void Release();

    std::uint32_t GetRow() const { return m_row; }
    std::uint32_t GetHoldFrames() const { return m_holdFrames; }
    float GetPulse() const { return m_pulse; }
    const ConfigBlock& GetSavedBlock() const { return m_savedBlock; }

private:
    void StepRow(std::uint32_t row, int direction);
    void HoldRow(std::uint32_t row, int direction);
    void Save();
    void Cancel();
    void Leave();

    CGraphicsDevice* m_device = nullptr; // borrowed
    CMenuPictures m_pictures;
    std::uint32_t m_row = 0;
    std::uint32_t m_holdFrames = 0;
    float m_pulse = 0.0f;
    ConfigBlock m_savedBlock{};
    // The address lists live outside the block: the defaults free them, so
    // cancel must put them back with it.
    CSaveData::AddressLists m_savedLists;
};
