// The small shared state of the game: the mode, rule and phase of the
// current race, the arcade and challenge outcome, and where the shared
// objects are. Main thread only, except g_KeepBgm, which the peer message
// handler also sets (under g_NetLock) on a network thread.
#pragma once

#include "engine/core/List.h"

#include <atomic>
#include <cstdint>

class CApplication;
class CFontTexture;
class CGameCamera;
class CRacer;
class CRenderList;
class CSaveData;
class CSoundHandle;

enum GameMode : int {
    GAME_MODE_ONLINE = 0,
    GAME_MODE_LOCAL_VERSUS = 1,
    GAME_MODE_ARCADE = 2,
    GAME_MODE_CHALLENGE = 3,
};

// 0..5 are the arcade stage rules.
enum RaceRule : int {
    RACE_RULE_PLAIN = 6,
    RACE_RULE_PREVIEW = 7, // the race behind the versus setup: no effects or voices
};

enum RacePhase : int {
    RACE_PHASE_NOT_RACING = 0,
    RACE_PHASE_RACING = 1,
    RACE_PHASE_DECIDED = 2,
};

enum ArcadeResult : int {
    ARCADE_RUNNING = 0,
    ARCADE_CLEARED = 1,
    ARCADE_FAILED = 2,
};

enum ChallengeResult : int {
    CHALLENGE_RUNNING = 0,
    CHALLENGE_FINISHED = 1,
    CHALLENGE_RECORD_ENTERED = 2,
};

extern int g_GameMode;
extern int g_RaceRule;
extern int g_RacePhase;
extern int g_GoalReached;
extern int g_ArcadeResult;
extern int g_ChallengeResult;
extern int g_ChallengeScore;
extern int g_ArcadeStage;
extern std::atomic<int> g_KeepBgm;
extern int g_MilestoneFlag;
extern CSaveData* g_SaveData;
extern CSaveData* g_SaveDataRef;
extern CList<CSoundHandle*>* g_SoundList;
// Window width / 1024 and height / 768: layout space to window pixels.
extern float g_ScreenScaleX;
extern float g_ScreenScaleY;
// The game's application (the entry's CGameApp) from its start-up to its
// teardown; null outside it.
extern CApplication* g_App;
// 1 when the command line is exactly "Y": the alternative character folders
// and title voices, no online menu entry.
extern int g_AltAssets;
// The game camera, effect render list and font the loading thread makes.
extern CGameCamera* g_GameCamera;
extern CRenderList* g_RenderList;
extern CFontTexture* g_Font;

int GetGameMode();
void SetGameMode(int mode);
int GetRaceRule();
void SetRaceRule(int rule);
int GetRacePhase();
int SetRacePhase(int phase);
int IsGoalReached();
int SetGoalReached(int reached);
int GetArcadeResult();
// Outside arcade mode does nothing and returns the mode. Else stores v; a
// non-zero v starts stopwatch 27, ends the race (phase 2) and returns 2.
int SetArcadeResult(int v);
// 1 when it decided a clear: rules 0, 2 and 5 clear, 1, 3 and 4 fail; 0 when
// a result was already set or the rule decides nothing.
int DecideArcadeResultByRule();
int GetChallengeResult();
// Only in challenge mode; a result of 1 ends the race (phase 2).
void SetChallengeResult(int v);
int GetChallengeScore();
void SetChallengeScore(int score);
int GetArcadeStage();
void SetArcadeStage(int stage);
int GetKeepBgm();
// Ignored while the race phase is 2.
void SetKeepBgm(int keep);
int GetMilestoneFlag();
void SetMilestoneFlag(int flag);
// Race inits: phase 0 and goal 0; outside arcade also rule 6 and stage 0.
void ResetRaceGlobals();
// The title, on choosing arcade: phase 0, rule 0, arcade result 0, stage 0.
void ResetGameGlobals();

CSaveData* GetSaveData();
void SetSaveData(CSaveData* saveData);
void SetSaveDataRef(CSaveData* saveData);

void SetSoundList(CList<CSoundHandle*>* list);
// Sound `index` of the sound list; null without a list or outside it.
CSoundHandle* GetSound(int index);

// The racer templates (entries 0..5 per character, 6 the race model of
// character 1) and the model data they share.
extern CList<CRacer*> g_RacerModels;
extern CResourceList g_ModelResources;
CList<CRacer*>* GetRacerModels();

// The screen scales of a window size, and of a settings screen-size index
// (an index outside 0..3 gives 1024x768).
void SetScreenScale(int width, int height);
void SetScreenScaleForSizeIndex(int index);

void SetApp(CApplication* app);
