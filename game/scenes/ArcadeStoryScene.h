// The arcade story (scene 11): before each arcade race the stage's story as
// full-screen pages with speech balloons that appear one at a time, and the
// racers of the coming race set up; after the last race the ending story, a
// staff roll over a final picture, a last picture and then the title.
//
// The pictures come from the keyed pack Arcade\Data.gpk. When it or one of
// its pictures does not load there is nothing to show: the scene goes on at
// its first update, to the arcade race for a stage story, to the title for
// an ending.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"

#include <cstdint>
#include <vector>

class CCamera;
class CImageSprite;
class CInputManager;
class CRacer;
class CSoundHandle;
struct ArcadeStageData;

constexpr int kArcadeTitleAtlasImage = 1; // scene image "image_title.dds", for the maker logo
constexpr int kSoundPage = 26;            // "Se_page"

// What the draw puts on the screen, in order: one picture (or the dim) each.
enum ArcadeStoryLayer : std::uint8_t {
    STORY_LAYER_PAGE,      // index: page
    STORY_LAYER_BALLOON,   // index: balloon id
    STORY_LAYER_WIPE_EDGE,
    STORY_LAYER_FINAL,
    STORY_LAYER_DIM,       // black over the window
    STORY_LAYER_ROLL,      // index: roll atlas picture
    STORY_LAYER_LOGO,
    STORY_LAYER_LAST,
};

struct ArcadeStoryDraw {
    ArcadeStoryLayer layer;
    int index;
    FRect source;
    float x, y; // top-left, layout space
    float alpha;
};

// The ending's fades at an ending clock (seconds): the final picture's
// factor, the dim (0..1 of half black), the roll's scroll and alpha, and
// the last picture's alpha. A roll alpha below 0 means no roll.
struct ArcadeEndingFades {
    float finalFactor;
    float dim;
    float rollScroll;
    float rollAlpha;
    float lastAlpha;
};
ArcadeEndingFades ArcadeEndingFadesAt(float endClock);

// Where the story is; every Init starts it afresh.
struct ArcadeStoryState {
    std::uint32_t page = 0;
    std::uint32_t balloons = 0; // of the current page, shown so far
    float wipe = 0.0f;          // 0..1024, the new page's edge
    float pageAlpha = 1.0f;
    float endAlpha = 0.0f;
    float endClock = 0.0f; // seconds
    int ending = 0;
    bool left = false; // the scene change is posted
};

class CArcadeStoryScene : public CScene {
public:
    static constexpr float kWipeEnd = 1024.0f;
    static constexpr float kWipeStep = 40.0f;
    static constexpr float kEndingLength = 92.0f;
    // Held confirm adds this many times the frame time to the ending clock.
    static constexpr float kHeldExtra = 10.0f;

    CArcadeStoryScene() = default;
    ~CArcadeStoryScene() override;

    int GetSceneId() const override { return SCENE_ARCADE_STORY; }
    // Makes the camera current, keeps the sound list and clones the title
    // atlas. Returns 1.
    int Load(void* unused, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    // Steps the arcade stage on a clear (skipping the locked sixth
    // character's), sets up the racers, loads the stage's pictures and starts
    // its music. 0 when the pack or a picture did not load (or the stage is
    // unknown); the scene then goes on at its first update.
    int Init(CRacer* racers);
    int Update(CInputManager* input);
    int Draw();
    void ReleasePictures();
    void Release();
    int GetCourse() const { return m_course; }

    // The draws of the current state, in order.
    void CollectDraws(std::vector<ArcadeStoryDraw>& out) const;

    int GetStage() const { return m_stage; }
    std::uint32_t GetPage() const { return m_state.page; }
    std::uint32_t GetBalloons() const { return m_state.balloons; }
    float GetWipe() const { return m_state.wipe; }
    float GetPageAlpha() const { return m_state.pageAlpha; }
    float GetEndAlpha() const { return m_state.endAlpha; }
    float GetEndClock() const { return m_state.endClock; }
    bool IsEnding() const { return m_state.ending != 0; }
    bool IsLoaded() const { return m_loaded; }
    std::uint32_t GetPictureCount() const { return m_pictures.GetCount(); }
    CImageSprite* GetPicture(std::uint32_t i) const;
    const CSoundHandle* GetStageBgm() const { return m_stageBgm; }

private:
    void SetUpRacers(const ArcadeStageData& stage);
    bool LoadPictures(const ArcadeStageData& stage);
    void UpdateStory(CInputManager* input);
    void UpdateEnding(CInputManager* input);
    // Once: the race for a story stage, the title for an ending.
    void GoOn();
    void CollectPage(std::vector<ArcadeStoryDraw>& out, std::uint32_t page, std::uint32_t balloons, float width,
                     float alpha) const;
    void CollectEnding(std::vector<ArcadeStoryDraw>& out) const;
    CImageSprite* SpriteOf(const ArcadeStoryDraw& draw) const;

    CList<CImageSprite*> m_pictures; // pages, balloon atlas; endings also roll atlas, final and last
    CList<CSoundHandle*>* m_sounds = nullptr;
    const ArcadeStageData* m_stageData = nullptr;
    int m_stage = 0;
    int m_course = 0;
    ArcadeStoryState m_state;
    bool m_loaded = false;
    CSoundHandle* m_stageBgm = nullptr;
    CImageSprite* m_wipeEdge = nullptr;
    CImageSprite* m_titleAtlas = nullptr;
};
