/*
 * Holds the shared race state and the pointers to shared objects, mostly behind plain accessors.
 * The game mode decides which outcome setter takes effect: arcade and challenge results are stored
 * in their own mode only, and a finishing result moves the phase to decided. That phase in turn
 * locks the background music flag against SetKeepBgm until the phase changes again. The object
 * pointers are borrowed: nothing here creates or deletes what they point to.
 */
#include "game/base/GameGlobals.h"

#include "game/base/Timers.h"
#include "game/save/SaveData.h"

int g_GameMode = 0;
int g_RaceRule = 0;
int g_RacePhase = 0;
int g_GoalReached = 0;
int g_ArcadeResult = 0;
int g_ChallengeResult = 0;
int g_ChallengeScore = 0;
int g_ArcadeStage = 0;
std::atomic<int> g_KeepBgm{0};
int g_MilestoneFlag = 0;
CSaveData* g_SaveData = nullptr;
CSaveData* g_SaveDataRef = nullptr;
CList<CSoundHandle*>* g_SoundList = nullptr;
float g_ScreenScaleX = 1.0f;
float g_ScreenScaleY = 1.0f;
CApplication* g_App = nullptr;
int g_AltAssets = 0;
CGameCamera* g_GameCamera = nullptr;
CRenderList* g_RenderList = nullptr;
CFontTexture* g_Font = nullptr;
CList<CRacer*> g_RacerModels;
CResourceList g_ModelResources;

int GetGameMode()
{
    return g_GameMode;
}

void SetGameMode(int mode)
{
    g_GameMode = mode;
}

int GetRaceRule()
{
    return g_RaceRule;
}

void SetRaceRule(int rule)
{
    g_RaceRule = rule;
}

int GetRacePhase()
{
    return g_RacePhase;
}

int SetRacePhase(int phase)
{
    g_RacePhase = phase;
    return phase;
}

int IsGoalReached()
{
    return g_GoalReached;
}

int SetGoalReached(int reached)
{
    g_GoalReached = reached;
    return reached;
}

int GetArcadeResult()
{
    return g_ArcadeResult;
}

// The return value has three meanings: the current mode outside arcade, 0 after storing the
// running result, otherwise the decided phase. Storing 0 leaves the phase alone, so it does not
// reopen a decided race.
int SetArcadeResult(int v)
{
    if (g_GameMode != GAME_MODE_ARCADE)
        return g_GameMode;
    g_ArcadeResult = v;
    if (v == 0)
        return 0;
    StartTimer(kTimerArcadeDecided);
    g_RacePhase = RACE_PHASE_DECIDED;
    return RACE_PHASE_DECIDED;
}

// The first result wins, so a later call cannot turn a clear into a failure. A failing rule also
// stores its result but returns 0; to tell it from "nothing decided", read GetArcadeResult.
int DecideArcadeResultByRule()
{
    if (g_ArcadeResult != ARCADE_RUNNING)
        return 0;
    switch (g_RaceRule) {
    case 0:
    case 2:
    case 5:
        SetArcadeResult(ARCADE_CLEARED);
        return 1;
    case 1:
    case 3:
    case 4:
        SetArcadeResult(ARCADE_FAILED);
        return 0;
    default:
        return 0;
    }
}

int GetChallengeResult()
{
    return g_ChallengeResult;
}

void SetChallengeResult(int v)
{
    if (g_GameMode != GAME_MODE_CHALLENGE)
        return;
    g_ChallengeResult = v;
    // Moving on to CHALLENGE_RECORD_ENTERED leaves the phase untouched, so the race stays decided.
    if (g_ChallengeResult == CHALLENGE_FINISHED)
        g_RacePhase = RACE_PHASE_DECIDED;
}

int GetChallengeScore()
{
    return g_ChallengeScore;
}

void SetChallengeScore(int score)
{
    g_ChallengeScore = score;
}

int GetArcadeStage()
{
    return g_ArcadeStage;
}

void SetArcadeStage(int stage)
{
    g_ArcadeStage = stage;
}

int GetKeepBgm()
{
    return g_KeepBgm.load();
}

void SetKeepBgm(int keep)
{
    if (g_RacePhase != RACE_PHASE_DECIDED)
        g_KeepBgm.store(keep);
}

int GetMilestoneFlag()
{
    return g_MilestoneFlag;
}

void SetMilestoneFlag(int flag)
{
    g_MilestoneFlag = flag;
}

void ResetRaceGlobals()
{
    g_RacePhase = RACE_PHASE_NOT_RACING;
    // Rule and stage belong to the whole arcade run, so they must survive the start of each race
    // in it.
    if (g_GameMode != GAME_MODE_ARCADE) {
        g_RaceRule = RACE_RULE_PLAIN;
        g_ArcadeStage = 0;
    }
    g_GoalReached = 0;
}

// Leaves the mode, the goal flag and the challenge values as they are.
void ResetGameGlobals()
{
    g_RacePhase = RACE_PHASE_NOT_RACING;
    g_RaceRule = 0;
    g_ArcadeResult = ARCADE_RUNNING;
    g_ArcadeStage = 0;
}

CSaveData* GetSaveData()
{
    return g_SaveData;
}

void SetSaveData(CSaveData* saveData)
{
    g_SaveData = saveData;
}

void SetSaveDataRef(CSaveData* saveData)
{
    g_SaveDataRef = saveData;
}

void SetSoundList(CList<CSoundHandle*>* list)
{
    g_SoundList = list;
}

CSoundHandle* GetSound(int index)
{
    // The sign is tested before the cast to unsigned. With three sounds, 0 to 2 pass and 3 gives
    // null.
    if (g_SoundList == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= g_SoundList->GetCount())
        return nullptr;
    return g_SoundList->GetAt(static_cast<std::uint32_t>(index));
}

CList<CRacer*>* GetRacerModels()
{
    return &g_RacerModels;
}

void SetScreenScale(int width, int height)
{
    // A 1280x960 window gives 1.25 on both axes. Each axis has its own factor, so a window of
    // another shape stretches the layout.
    g_ScreenScaleX = static_cast<float>(width) / 1024.0f;
    g_ScreenScaleY = static_cast<float>(height) / 768.0f;
}

void SetScreenScaleForSizeIndex(int index)
{
    int width = 0;
    int height = 0;
    ScreenSizeOfIndex(index, &width, &height);
    SetScreenScale(width, height);
}

void SetApp(CApplication* app)
{
    g_App = app;
}
