// The race's shared enums and name tables: motions, actions, item, shot and
// enemy kinds, the characters' folders, models and voices, and every effect
// the race plays by name. Names are the data set's and are compared byte for
// byte (note the trailing blank of "sp_01_recover ").
#pragma once

#include <cstdint>

enum RacerControl : std::int32_t {
    RACER_HUMAN = 0,
    RACER_COMPUTER = 1,
    RACER_ABSENT = 2,
};

enum RacerMotion : std::int32_t {
    MOTION_MOVE = 0,
    MOTION_UP,
    MOTION_ATTACK,
    MOTION_ATTACK_SUCCESS,
    MOTION_BARRIER_START,
    MOTION_DAMAGE_UP,
    MOTION_DAMAGE_DOWN,
    MOTION_DAMAGE_ATTACK,
    MOTION_DAMAGE_RECOVER,
    MOTION_ATTACK_MISS,
    MOTION_ICE_01,
    MOTION_ICE_02,
    MOTION_ICE_03,
    MOTION_SP_01,
    MOTION_SP_01_ROOP,
    MOTION_SP_01_RECOVER,
    MOTION_SELECT,
    MOTION_SELECT_OK,
    MOTION_SELECT_OK_ROOP,
    MOTION_WIN,
    MOTION_WIN_ROOP,
    MOTION_LOSE,
    MOTION_LOSE_ROOP,
    MOTION_DRAW,
    MOTION_DRAW_ROOP,
    MOTION_C_MOVE,
    MOTION_C_DAMAGE,
    MOTION_C_DAMAGE_ROOP,
    MOTION_APPEAL,
    MOTION_PAKO_DAMAGE,
    RACER_MOTION_COUNT,
};

enum RacerAction : std::int32_t {
    ACTION_FREE = 0,
    ACTION_TOUCHED = 1,
    ACTION_STRUCK = 2,
    ACTION_STRIKER = 3,
    ACTION_APPEAL = 4,
    ACTION_FROZEN = 5,
    ACTION_HELD = 6,
    ACTION_OUT = 7,
};

enum ItemKind : std::int32_t {
    ITEM_SCORE = 0,
    ITEM_POWER = 1,
    ITEM_BONUS = 2,
    ITEM_BARRIER = 3,
    ITEM_SPELL_1 = 4,
    ITEM_SPELL_2 = 5,
    ITEM_MUSHROOM = 6,
    ITEM_CHALLENGE_SCORE = 7,
    ITEM_KIND_COUNT,
};

enum ShotKind : std::int32_t {
    SHOT_PLAIN = 0,
    SHOT_BARRIER = 1,
    SHOT_FREEZING = 2,
    SHOT_BEAM = 3,
    SHOT_CROSS = 4,
};

enum EnemyKind : std::uint8_t {
    ENEMY_ORVINEL = 0,
    ENEMY_ZIBBY = 1,
    ENEMY_YUREI = 2,
    ENEMY_PAKO = 3,
    ENEMY_KIND_COUNT,
};

// Score bonuses of the player status: numbered apart from ItemKind (kind 1
// is the bonus of the item of kind 2, kind 3 that of kind 7).
enum ScoreBonusKind : std::int32_t {
    BONUS_SCORE = 0,       // +500
    BONUS_BIG = 1,         // +99999 and the 10-second bonus state
    BONUS_DISTANCE = 2,    // challenge: +1
    BONUS_CHALLENGE = 3,   // +1500
};

// Indices of the sound effects in the game's sound list (15 to 48).
enum RaceSound : std::int32_t {
    SOUND_SET = 15,
    SOUND_CANCEL,
    SOUND_SELECT,
    SOUND_PUT,
    SOUND_NOISE,
    SOUND_STARTCOUNT,
    SOUND_GO,
    SOUND_GOAL,
    SOUND_NUMBERCOUNT,
    SOUND_FANFARE,
    SOUND_FANFARE_02,
    SOUND_PAGE,
    SOUND_ITEM_01,
    SOUND_ITEM_02,
    SOUND_SWING,
    SOUND_AWAY,
    SOUND_DAMAGE_01,
    SOUND_DAMAGE_02,
    SOUND_DAMAGE_03,
    SOUND_DAMAGE_04,
    SOUND_POWERMAX,
    SOUND_NEKO,
    SOUND_BARRIER_START,
    SOUND_BARRIER_LOOP,
    SOUND_ATTACK_01,
    SOUND_BEAT,
    SOUND_WIND,
    SOUND_ALERT,
    SOUND_SP_START,
    SOUND_SP_FIRE,
    SOUND_SP_NIJI,
    SOUND_SP_BEAM_01,
    SOUND_SP_ICE,
    SOUND_SP_BEAM_02,
    SOUND_EFFECT_END,
};
inline constexpr int kSoundEffectCount = SOUND_EFFECT_END - SOUND_SET;

enum RacerVoice : std::int32_t {
    VOICE_CHARA = 0,
    VOICE_AWAY,
    VOICE_SET,
    VOICE_SPELL,
    VOICE_START,
    VOICE_ATTACK,
    VOICE_NINE,
    VOICE_ITEM,
    VOICE_APPEAL,
    VOICE_DAMAGE01,
    VOICE_DAMAGE02,
    VOICE_BARRIER,
    VOICE_WIN,
    VOICE_LOSE,
    RACER_VOICE_COUNT,
};

inline constexpr int kCharacterCount = 6;
inline constexpr int kEnemyMotionCount = 8;

// Animation names of the racer motions, indexed by RacerMotion.
extern const char* const kRacerMotionNames[RACER_MOTION_COUNT];
// Animation names of the enemy motion states.
extern const char* const kEnemyMotionNames[kEnemyMotionCount];
// Per character 0-5 (Kaelin, Torva, Fross, Velsa, Miren, Ilde).
extern const char* const kCharacterStems[kCharacterCount];
extern const char* const kCharacterFolders[kCharacterCount];
extern const char* const kCharacterAltFolders[kCharacterCount];
extern const char* const kCharacterModels[kCharacterCount];
// Character 1's race model, which the scene helpers load beside its own model.
inline constexpr char kTorvaRaceModel[] = "torva_01.mdl";
// The words of the voice file names, indexed by RacerVoice.
extern const char* const kVoiceWords[RACER_VOICE_COUNT];
// Body effect of each item kind.
extern const char* const kItemEffectNames[ITEM_KIND_COUNT];
// Enemy models and their shot effects, indexed by EnemyKind.
extern const char* const kEnemyModels[ENEMY_KIND_COUNT];
extern const char* const kEnemyShotEffects[ENEMY_KIND_COUNT];
// The picture files of each kind's pack beside its model (null: no second).
extern const char* const kEnemyTextureFiles[ENEMY_KIND_COUNT][2];

// File names of the sound effects, index - SOUND_SET.
extern const char* const kSoundEffectFiles[kSoundEffectCount];

// Every effect the race plays by name (the stage maps add their own).
extern const char* const kRaceEffectNames[];
extern const int kRaceEffectCount;

// "Vo_<stem>_<word>.ogg" into out; false when the arguments are out of range
// or the name does not fit.
bool FormatVoiceFileName(int character, int voice, char* out, unsigned size);
