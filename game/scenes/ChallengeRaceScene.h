// The challenge race (scene 10): one racer alone for as long as it stays on
// the screen, against the enemies of the challenge stage. The HUD shows the
// score, the rank the score would take among the twenty local records (with
// a flash at every change, or a mark while it is below them all), the top of
// the online ranking and the best local record.
#pragma once

#include "game/race/StageMap.h"
#include "game/scenes/RaceScene.h"

class CCamera;
class CGraphicsDevice;

// Scene-set image of the challenge HUD.
constexpr int kChallengeImage = 27;

// The numbers of the HUD's four rows; a rank of -1 is below every record.
struct ChallengeHudRows {
    int score = 0;
    int rank = -1;
    int onlineTop = 0;
    int localTop = 0;
};

class CChallengeRaceScene : public CRaceScene {
public:
    static constexpr float kFlashFall = 1.0f / 48.0f;

    CChallengeRaceScene() = default;
    ~CChallengeRaceScene() override;

    int GetSceneId() const override { return SCENE_CHALLENGE_RACE; }
    // Stores the device, makes the camera current, clones the HUD and the
    // record sprite; 0 when any is missing.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera);
    void Release();
    // Racers 1-3 made absent; the music kept when asked; the result cleared.
    int Init(CRacer* racers) override;
    int Update(CInputManager* input) override;

    void UpdateRecordRank();
    // Only while the local racer is present.
    void DrawHud();
    // In challenge mode every enemy only shoots from its place.
    static void SetupEnemies(StageEnemyList* enemies);

    // What the rows show now (the records from the shared save data).
    ChallengeHudRows GetHudRows() const;
    int GetLiveRank() const { return m_liveRank; }
    float GetRankFlash() const { return m_rankFlash; }

private:
    CImageSprite* m_recordSprite = nullptr;
    float m_rankFlash = 0.0f;
    int m_liveRank = -1;
};
