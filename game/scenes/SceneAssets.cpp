/*
 * Holds the file names of the scene set's pictures and sounds and turns a sound index into its
 * name. One index range covers three tables laid end to end: music, then effects, then title
 * voices.
 */
#include "game/scenes/SceneAssets.h"

#include "game/race/RaceTypes.h"

#include <cstdio>

// The position in the table is the image index, so inserting or reordering names shifts what the
// index constants refer to.
const char* const kSceneImageNames[kSceneImageCount] = {
    "image_title_back.dds",   "image_title.dds",        "select_back.dds",        "select_image_01.dds",
    "select_image_02.dds",    "select_image_03.dds",    "select_name.dds",        "select_chara_01.dds",
    "select_chara_02.dds",    "select_chara_03.dds",    "select_chara_04.dds",    "select_chara_05.dds",
    "select_chara_06.dds",    "console_image_01.dds",   "image_ilde.dds",         "image_cutin_kaelin.dds",
    "image_cutin_torva.dds",  "image_cutin_fross.dds",  "image_cutin_velsa.dds",  "image_cutin_miren.dds",
    "image_cutin_ilde.dds",   "result_image_01.dds",    "select_image_04.dds",    "select_image_05.dds",
    "select_image_06.dds",    "image_option.dds",       "image_record.dds",       "image_cmode.dds",
    "image_arcade.dds",       "image_ilde_plus.dds",    "arcade_game_over.dds",   "network_zrk.dds",
    "network_image.dds",
};

const char* const kBgmFiles[15] = {
    "Bgm_Title.ogg",   "Bgm_Menu.ogg",    "Bgm_Chara01.ogg", "Bgm_Chara02.ogg", "Bgm_Chara03.ogg",
    "Bgm_Chara04.ogg", "Bgm_Chara05.ogg", "Bgm_Chara06.ogg", "Bgm_Stage01.ogg", "Bgm_Stage02.ogg",
    "Bgm_Stage03.ogg", "Bgm_Stage04.ogg", "Bgm_Stage05.ogg", "Bgm_Stage06.ogg", "Bgm_Result.ogg",
};

const char* const kTitleVoiceFiles[kTitleVoiceCount] = {
    "Vo_kaelin_title.ogg", "Vo_torva_title.ogg", "Vo_fross_title.ogg",     "Vo_velsa_title.ogg",
    "Vo_miren_title.ogg",  "Vo_ilde_title.ogg",  "Vo_logo_velmorin.ogg",
};

// Each table is entered after subtracting its start: index 20 is effect 5, and index 52 is title
// voice 3, "Vo_velsa_title.ogg", or "YVo_velsa_title.ogg" with the alternative assets.
const char* SceneSoundFileName(int index, bool alternative, char* out, unsigned size)
{
    if (out == nullptr || size == 0 || index < 0 || index >= kSceneSoundCount)
        return nullptr;
    const char* name = nullptr;
    if (index < 15)
        name = kBgmFiles[index];
    else if (index < 49)
        name = kSoundEffectFiles[index - 15];
    else
        name = kTitleVoiceFiles[index - 49];
    const bool prefixed = alternative && index >= 49;
    const int n = std::snprintf(out, size, prefixed ? "Y%s" : "%s", name);
    // A name that does not fit gives null: those 18 characters need a size of at least 19. The
    // buffer may then hold a cut name.
    return n > 0 && static_cast<unsigned>(n) < size ? out : nullptr;
}
