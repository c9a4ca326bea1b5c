/*
 * Holds the tables that turn race enums and character numbers into animation, file and effect
 * names, and builds voice file names from two of them. Apart from the plain list of race effects,
 * a table's position is its meaning, so an entry added or moved must be matched in its enum or in
 * the other character tables. The declared sizes reject surplus entries, but a missing one
 * silently leaves a null at the end.
 */
#include "game/race/RaceTypes.h"

#include <cstdio>

// MOTION_SP_01_RECOVER is entry 15; trimming its trailing blank would break the byte-for-byte
// match with the data.
const char* const kRacerMotionNames[RACER_MOTION_COUNT] = {
    "move",       "up",           "attack",         "attack_success", "barrier_start", "damage_up",
    "damage_down", "damage_attack", "damage_recover", "attack_miss",   "ice_01",        "ice_02",
    "ice_03",     "sp_01",        "sp_01_roop",     "sp_01_recover ", "select",        "select_ok",
    "select_ok_roop", "win",      "win_roop",       "lose",           "lose_roop",     "draw",
    "draw_roop",  "c_move",       "c_damage",       "c_damage_roop",  "appeal",        "pako_damage",
};

const char* const kEnemyMotionNames[kEnemyMotionCount] = {
    "attack", "move", "damage_01", "damage_02", "jump", "wait", "takeout", "Cmode",
};

// These lower-case stems go into voice file names, while the capitalised folder names below serve
// as paths.
const char* const kCharacterStems[kCharacterCount] = {"kaelin", "torva", "fross", "velsa", "miren", "ilde"};
// Racer loading also hashes this name into the pack key, so a change of case alone would stop the
// pack from opening.
const char* const kCharacterFolders[kCharacterCount] = {"Kaelin", "Torva", "Fross", "Velsa", "Miren", "Ilde"};
const char* const kCharacterAltFolders[kCharacterCount] = {"YKaelin", "YTorva", "YFross",
                                                           "YVelsa",  "YMiren", "YIlde"};
// Character 1 is the exception here: its entry is torva_02.mdl, and torva_01.mdl is named by
// kTorvaRaceModel.
const char* const kCharacterModels[kCharacterCount] = {"kaelin.mdl", "torva_02.mdl", "fross.mdl",
                                                       "velsa.mdl",  "miren.mdl",    "ilde.mdl"};

// Entry 6 is the word "9", for VOICE_NINE; character 0 then gets Vo_kaelin_9.ogg.
const char* const kVoiceWords[RACER_VOICE_COUNT] = {
    "chara", "away", "set", "spell", "start", "attack", "9", "item", "appeal", "damage01", "damage02", "barrier",
    "win",   "lose",
};

// The numbers in the names do not follow the kinds: ITEM_SCORE (0) shows item_02 and ITEM_POWER
// (1) shows item_01.
const char* const kItemEffectNames[ITEM_KIND_COUNT] = {
    "item_02", "item_01", "item_03", "item_baria", "spel_01", "spel_02", "kinoko", "c_item",
};

const char* const kEnemyModels[ENEMY_KIND_COUNT] = {"orvinel.mdl", "zibby.mdl", "yurei.mdl", "pako.mdl"};
const char* const kEnemyShotEffects[ENEMY_KIND_COUNT] = {"attack_enemy", "attack_zibby", "attack_enemy",
                                                         "attack_enemy"};
// The last kind alone has a second picture; the null marks its absence for the others.
const char* const kEnemyTextureFiles[ENEMY_KIND_COUNT][2] = {
    {"orvinel_tex_01.dds", nullptr},
    {"zibby_tex_01.dds", nullptr},
    {"yurei_tex_01.dds", nullptr},
    {"pako_tex_01.dds", "pako_tex_02.dds"},
};

// SOUND_BARRIER_LOOP is 38, so its file is entry 38 - 15 = 23, Se_barrier_loop.ogg.
const char* const kSoundEffectFiles[kSoundEffectCount] = {
    "Se_set.ogg",          "Se_cancel.ogg",       "Se_select.ogg",     "Se_put.ogg",        "Se_noise.ogg",
    "Se_startcount.ogg",   "Se_go.ogg",           "Se_goal.ogg",       "Se_numbercount.ogg", "Se_fanfare.ogg",
    "Se_fanfare_02.ogg",   "Se_page.ogg",         "Se_item_01.ogg",    "Se_item_02.ogg",    "Se_swing.ogg",
    "Se_away.ogg",         "Se_damage_01.ogg",    "Se_damage_02.ogg",  "Se_damage_03.ogg",  "Se_damage_04.ogg",
    "Se_powermax.ogg",     "Se_neko.ogg",         "Se_barrier_start.ogg", "Se_barrier_loop.ogg", "Se_attack_01.ogg",
    "Se_beat.ogg",         "Se_wind.ogg",         "Se_alert.ogg",      "Se_sp_start.ogg",   "Se_sp_fire.ogg",
    "Se_sp_niji.ogg",      "Se_sp_beam_01.ogg",   "Se_sp_ice.ogg",     "Se_sp_beam_02.ogg",
};

const char* const kRaceEffectNames[] = {
    // racers and the character base
    "kaelin_sp1_02_01", "fross_sp1_01_02", "fross_sp1_01_03", "wind_01", "back_kaelin_01", "back_torva_01",
    "back_fross_01", "back_velsa_01", "back_miren_01", "back_ilde_01", "up", "attack_01", "damage_03", "baria_01",
    "baria_02", "conf_01", "conf_02", "conf_bind", "conf_bind_end", "away", "damage_attack",
    // the course
    "kaze",
    // items and the player status
    "item_01", "item_02", "item_03", "item_baria", "spel_01", "spel_02", "kinoko", "c_item", "item_get",
    "spel_01_ex", "spel_02_ex",
    // enemies and shots ("damega" is the data's spelling)
    "back_enemy_01", "attack_enemy", "attack_zibby", "damega_enemy_01", "damage_01", "damage_02", "c_obj",
    "c_obj_end",
    // spell cards
    "kaelin_spset_01", "kaelin_spset_02", "torva_spset_01", "torva_spset_02", "fross_spset_01", "fross_spset_02",
    "velsa_spset_01", "velsa_spset_02", "miren_spset_01", "miren_spset_02", "ilde_spset_01", "ilde_spset_02",
    "kaelin_sp1_01_01", "kaelin_sp1_03_01", "torva_sp1_01_01", "torva_sp1_01_02", "fross_sp1_01_01",
    "velsa_sp1_01_01", "velsa_sp1_01_02", "miren_sp1_01_01", "miren_sp1_01_02", "ilde_sp1_01_01", "ilde_sp1_01_02",
};
// Counted here because the header declares the array without a size, so sizeof would not compile
// elsewhere. New names are included without further edits.
const int kRaceEffectCount = static_cast<int>(sizeof kRaceEffectNames / sizeof kRaceEffectNames[0]);

bool FormatVoiceFileName(int character, int voice, char* out, unsigned size)
{
    if (out == nullptr || size == 0 || character < 0 || character >= kCharacterCount || voice < 0 ||
        voice >= RACER_VOICE_COUNT)
        return false;
    const int n = std::snprintf(out, size, "Vo_%s_%s.ogg", kCharacterStems[character], kVoiceWords[voice]);
    // snprintf returns the length it wanted, without the terminator. Vo_kaelin_attack.ogg has 20
    // characters, so a size of 20 fails and 21 succeeds; on failure the buffer holds a cut-off
    // name.
    return n > 0 && static_cast<unsigned>(n) < size;
}
