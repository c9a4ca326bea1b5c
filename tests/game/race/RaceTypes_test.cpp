// The race's name tables against the indices other code quotes and the voice
// file names.
#include "game/race/CharacterBase.h"
#include "game/race/Racer.h"
#include "game/race/RaceTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// The table is read at index minus SOUND_SET, so a file added or removed in the middle shifts
// later entries and shows here as a wrong name.
TEST(RaceTables, SoundIndicesNameTheirFiles)
{
    const std::pair<int, const char*> quoted[] = {
        {17, "Se_select.ogg"},  {20, "Se_startcount.ogg"},   {27, "Se_item_01.ogg"},      {28, "Se_item_02.ogg"},
        {29, "Se_swing.ogg"},   {30, "Se_away.ogg"},         {33, "Se_damage_03.ogg"},    {34, "Se_damage_04.ogg"},
        {35, "Se_powermax.ogg"}, {36, "Se_neko.ogg"},        {37, "Se_barrier_start.ogg"}, {38, "Se_barrier_loop.ogg"},
        {39, "Se_attack_01.ogg"}, {40, "Se_beat.ogg"},       {41, "Se_wind.ogg"},         {42, "Se_alert.ogg"},
        {43, "Se_sp_start.ogg"}, {45, "Se_sp_niji.ogg"},     {47, "Se_sp_ice.ogg"},       {48, "Se_sp_beam_02.ogg"},
    };
    for (const auto& [index, file] : quoted)
        EXPECT_STREQ(kSoundEffectFiles[index - SOUND_SET], file) << index;
    EXPECT_EQ(SOUND_SWING, 29);
    EXPECT_EQ(kSoundEffectCount, 34);
}

TEST(RaceTables, VoiceFileNamesAreBuiltFromStemAndWord)
{
    char name[64];
    // ASSERT rather than EXPECT: name is uninitialised, so it must not be compared if nothing was
    // written.
    ASSERT_TRUE(FormatVoiceFileName(0, VOICE_DAMAGE01, name, sizeof name));
    EXPECT_STREQ(name, "Vo_kaelin_damage01.ogg");
    // The word comes from the table, not from the constant's name: VOICE_NINE gives "9".
    ASSERT_TRUE(FormatVoiceFileName(5, VOICE_NINE, name, sizeof name));
    EXPECT_STREQ(name, "Vo_ilde_9.ogg");
    // Racer 5 was accepted above and 6 is refused, which fixes the upper end of the racer range;
    // RACER_VOICE_COUNT is the first word index past the end.
    EXPECT_FALSE(FormatVoiceFileName(6, 0, name, sizeof name));
    EXPECT_FALSE(FormatVoiceFileName(0, RACER_VOICE_COUNT, name, sizeof name));
    EXPECT_FALSE(FormatVoiceFileName(-1, 0, name, sizeof name));
    char small[12];
    // "Vo_kaelin_" with ".ogg" and the terminator already takes 15 bytes, so no word could fit
    // into 12.
    EXPECT_FALSE(FormatVoiceFileName(0, VOICE_CHARA, small, sizeof small)) << "a name that does not fit";
    EXPECT_FALSE(FormatVoiceFileName(0, VOICE_CHARA, nullptr, 64));
}

TEST(RaceTables, MotionNamesKeepTheDataSpelling)
{
    // The blank at the end belongs to the expected name; trimming the table fails here.
    EXPECT_STREQ(kRacerMotionNames[MOTION_SP_01_RECOVER], "sp_01_recover ");
    EXPECT_STREQ(kRacerMotionNames[MOTION_PAKO_DAMAGE], "pako_damage");
    EXPECT_STREQ(kEnemyMotionNames[7], "Cmode");
    EXPECT_STREQ(kItemEffectNames[ITEM_BONUS], "item_03");
}

// The character base only fixes the operations; racers and enemies make them.
static_assert(std::is_abstract_v<CCharacterBase>);

} // namespace
