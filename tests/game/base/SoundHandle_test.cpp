/*
 * Plays a one-second constant tone through the game's sound handles and checks both the voices'
 * own state and the samples pulled from the output. The fixture publishes a default settings
 * object and a sound list as globals; the play, stop and volume functions under test work against
 * these, so each test sets up the list first, then adjusts settings, race rule or window state,
 * then plays. Some tests bracket plays with BeginSoundFrame and EndSoundFrame, which turns on the
 * rule of one start per sound and frame. The fixture owns the handles it lists and deletes them
 * before the engine shuts down.
 */
#include "game/base/SoundHandle.h"

#include "engine/sound/SoundFixture.h"
#include "game/base/BaseTesting.h"
#include "game/base/GameGlobals.h"
#include "game/save/SaveData.h"
#include "game/support/GameStateGuard.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One non-zero sample in either channel makes this false. An empty vector counts as silent, as
// all_of holds for no elements.
bool Silent(const std::vector<std::int16_t>& v)
{
    return std::all_of(v.begin(), v.end(), [](std::int16_t s) { return s == 0; });
}

// A constant tone loud enough to hear in every sample.
std::string Tone(int frames)
{
    // Two samples per frame, left and right. 8000 is about a quarter of the 16-bit range, so two
    // copies in step would give 16000 and show up unclipped in a peak check.
    return Stereo44(std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, 8000));
}

class SoundHandleTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        save.SetConfigDefaults();
        // The settings are filled before they are published, because plays read their group
        // volumes from here.
        SetSaveData(&save);
        // Together with a window in front, this means no transition is pending when a test first
        // calls ApplySoundVolumes.
        g_SoundInFront = 1;
        SetRaceRule(RACE_RULE_PLAIN);
        tone = Tone(44100);
    }
    void TearDown() override
    {
        // Closes a frame that a test left open, also when an ASSERT made it return early;
        // otherwise the next test would begin inside that frame.
        EndSoundFrame();
        // The vector owns the handles, while the list only holds the same pointers. They go while
        // the engine is still up, so before the base class's TearDown.
        for (CSoundHandle* h : handles)
            delete h;
        handles.clear();
        list.Release();
        SoundFixture::TearDown();
    }

    // A sound at `index` of the game's sound list (null entries before it).
    CSoundHandle* AddSound(int index, DWORD voices = 1)
    {
        auto* h = new CSoundHandle();
        handles.push_back(h);
        EXPECT_TRUE(
            h->LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), voices, DSBCAPS_STATIC));
        // Pads an empty list to index + 1 entries: index 20 appends 21 nulls, and SetAt then
        // replaces the last. A later call with a lower index appends nothing and only replaces its
        // entry.
        while (list.GetCount() <= static_cast<std::uint32_t>(index))
            list.Add(nullptr);
        list.SetAt(h, static_cast<std::uint32_t>(index));
        SetSoundList(&list);
        return h;
    }
    static LONG Volume(CSoundHandle* h, int voice)
    {
        // DirectSound volumes run from -10000 to 0, so a 1 that survives shows that GetVolume
        // wrote nothing.
        LONG v = 1;
        h->GetBuffer()->GetVoice(static_cast<DWORD>(voice))->buffer->GetVolume(&v);
        return v;
    }
    static bool Playing(CSoundHandle* h, int voice)
    {
        return h->GetBuffer()->IsPlaying(static_cast<DWORD>(voice)) != 0;
    }

    // Declared first and so destroyed last, after the settings and the list whose addresses the
    // globals were given.
    gametest::GameStateGuard guard;
    CSaveData save;
    CList<CSoundHandle*> list;
    std::vector<CSoundHandle*> handles;
    std::string tone;
};

// Runs five play functions through the same five cases. The cut-off lies at -3000: that volume
// refuses the play and -2999 lets it through. The preview rule refuses PlaySe and PlayVoice but
// not their menu counterparts or the music, and the voice switch refuses both voice functions.
TEST_F(SoundHandleTest, PlaysAreRefusedByGroupVolumeRuleAndVoiceSwitch)
{
    CSoundHandle* sound = AddSound(20, 4);
    using Play = std::function<int()>;
    const struct {
        const char* name;
        Play play;
        // Points into the live settings, so it relies on SetConfigDefaults refilling them in
        // place.
        LONG* volume;
        bool voice;   // refused while voices are off
        bool refusedInPreview;
    } plays[] = {
        {"PlayBgm", [&] { return PlayBgm(sound, 1.5f); }, &save.GetConfig()->bgmVolume, false, false},
        {"PlaySe", [&] { return PlaySe(sound, 0); }, &save.GetConfig()->seVolume, false, true},
        {"PlayMenuSe", [&] { return PlayMenuSe(sound, 0); }, &save.GetConfig()->seVolume, false, false},
        {"PlayVoice", [&] { return PlayVoice(sound); }, &save.GetConfig()->voiceVolume, true, true},
        {"PlayMenuVoice", [&] { return PlayMenuVoice(sound); }, &save.GetConfig()->voiceVolume, true, false},
    };
    for (const auto& p : plays) {
        SCOPED_TRACE(p.name);
        const struct {
            LONG volume;
            int rule;
            std::uint32_t voicesOff;
            bool plays;
        } cases[] = {
            {-3000, RACE_RULE_PLAIN, 0, false},
            {-2999, RACE_RULE_PLAIN, 0, true},
            {0, RACE_RULE_PLAIN, 0, true},
            {0, RACE_RULE_PREVIEW, 0, !p.refusedInPreview},
            {0, RACE_RULE_PLAIN, 1, !p.voice},
        };
        for (const auto& c : cases) {
            // Defaults come first, as they would overwrite the volume under test.
            save.SetConfigDefaults();
            *p.volume = c.volume;
            save.GetConfig()->voicesOff = c.voicesOff;
            SetRaceRule(c.rule);
            // Without this stop, a voice from the previous case would still play and the check for
            // a refused play would fail.
            sound->Stop();
            const int v = p.play();
            EXPECT_EQ(v >= 0, c.plays) << "volume " << c.volume << " rule " << c.rule << " voices off " << c.voicesOff;
            if (v >= 0) {
                EXPECT_TRUE(Playing(sound, v));
                EXPECT_EQ(Volume(sound, v), c.volume) << "played at its group's volume";
            } else {
                EXPECT_FALSE(Playing(sound, 0)) << "nothing plays";
            }
        }
    }
    EXPECT_EQ(PlaySe(nullptr, 0), -1);
    SetSaveData(nullptr);
    EXPECT_EQ(PlayMenuSe(sound, 0), -1) << "no settings yet, no sound";
}

// Thirty items taken in one frame, or four racers of one character calling
// out together: copies started in step add up to one copy ten times as loud.
TEST_F(SoundHandleTest, ASoundStartsOnceAFrameHoweverOftenItIsPlayed)
{
    // With ten voices to spare, a second start that is held back can't be put down to a lack of
    // voices.
    CSoundHandle* tick = AddSound(30, 10);
    CSoundHandle* other = AddSound(31, 10);
    CSoundHandle sameCharacter(*tick); // another racer's handle of the sound
    save.GetConfig()->seVolume = 0;
    save.GetConfig()->voiceVolume = 0;
    BeginSoundFrame();
    // The first play starts voice 0. The other 29 return that same index rather than -1, so
    // callers still get the voice that is sounding.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(PlaySe(tick, 0), 0) << "start " << i << " of the frame";
    // The rule holds across handles and across play functions: a copied handle played as a voice
    // also gets the running voice 0.
    EXPECT_EQ(PlayVoice(&sameCharacter), 0);
    EXPECT_FALSE(Playing(tick, 1));
    EXPECT_EQ(PlaySe(other, 0), 0) << "another sound starts in the same frame";
    // Leaves only one sound in the mix; a second tone at 8000 would raise the peak to 16000.
    other->Stop();
    const std::vector<std::int16_t> mix = qtest::PullSink(512);
    int peak = 0;
    for (std::int16_t v : mix)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_EQ(peak, 8000) << "one copy heard, at its own level";

    BeginSoundFrame();
    EXPECT_EQ(PlaySe(tick, 0), 1) << "the next frame starts another copy";
    EXPECT_TRUE(Playing(tick, 0));
    // Stopped and started again within a frame: heard from its start.
    tick->Stop();
    EXPECT_EQ(PlaySe(tick, 0), 0);
    EXPECT_TRUE(Playing(tick, 0));
    // Stopping a single voice lifts the hold just as Stop does, so a play later in the same frame
    // starts voice 0 again.
    tick->StopBuffer(0);
    EXPECT_EQ(PlayMenuSe(tick, 0), 0);
    EXPECT_TRUE(Playing(tick, 0));

    // Outside a frame's update (a test, a tool) every play starts a copy,
    // and nothing of the last frame is left to hold one back.
    EndSoundFrame();
    tick->Stop();
    EXPECT_EQ(PlaySe(tick, 0), 0);
    EXPECT_EQ(PlaySe(tick, 0), 1);
}

TEST_F(SoundHandleTest, MusicLoopsFromItsLoopStart)
{
    CSoundHandle* bgm = AddSound(1);
    const int v = PlayBgm(bgm, GetBgmLoopStart(1));
    ASSERT_EQ(v, 0);
    EXPECT_EQ(bgm->GetBuffer()->GetVoice(0)->playFlags, DSBPLAY_LOOPING);
    EXPECT_FLOAT_EQ(bgm->GetBuffer()->GetVoice(0)->loopStart, 5.01f);
    EXPECT_FLOAT_EQ(GetBgmLoopStart(14), 7.26f);
    EXPECT_FLOAT_EQ(GetBgmLoopStart(4), 16.187f);
    // Indices past the music entries, and negative ones, give 0 instead of reading outside a
    // table.
    EXPECT_EQ(GetBgmLoopStart(15), 0.0f);
    EXPECT_EQ(GetBgmLoopStart(-1), 0.0f);
}

// StopAllSe works by list position: 48 is stopped while 49, a voice, and 14, music, play on.
// Confirm and cancel lie among the effects but are left out of the stop.
TEST_F(SoundHandleTest, ASceneChangeKeepsTheConfirmAndCancelSounds)
{
    CSoundHandle* music = AddSound(14);
    CSoundHandle* confirm = AddSound(kSoundSet);
    CSoundHandle* cancel = AddSound(kSoundCancel);
    CSoundHandle* select = AddSound(kSoundSelect);
    CSoundHandle* last = AddSound(48);
    CSoundHandle* voice = AddSound(49);
    for (CSoundHandle* s : {confirm, cancel, select, last})
        ASSERT_EQ(PlayMenuSe(s, 0), 0);
    ASSERT_EQ(PlayBgm(music, 0), 0);
    ASSERT_EQ(PlayMenuVoice(voice), 0);
    StopAllSe();
    EXPECT_TRUE(Playing(confirm, 0));
    EXPECT_TRUE(Playing(cancel, 0));
    EXPECT_FALSE(Playing(select, 0));
    EXPECT_FALSE(Playing(last, 0));
    EXPECT_TRUE(Playing(voice, 0));
    EXPECT_TRUE(Playing(music, 0));

    SetKeepBgm(1);
    StopAllBgm();
    EXPECT_TRUE(Playing(music, 0)) << "kept over the change";
    SetKeepBgm(0);
    StopAllBgm();
    EXPECT_FALSE(Playing(music, 0));
}

// The three group volumes differ, so a handle restored from the wrong group would be noticed.
// Indices 0, 30 and 50 fall into the music, effect and voice groups.
TEST_F(SoundHandleTest, LeavingTheForegroundSilencesAndComingBackRestores)
{
    CSoundHandle* music = AddSound(0);
    CSoundHandle* effect = AddSound(30);
    CSoundHandle* voice = AddSound(50);
    save.GetConfig()->bgmVolume = -500;
    save.GetConfig()->seVolume = -700;
    save.GetConfig()->voiceVolume = -900;
    std::vector<LONG> racerVoices;
    // The lambda captures nothing and reaches the local vector through this static pointer, which
    // is set on each run.
    static std::vector<LONG>* seen;
    seen = &racerVoices;
    SetRacerVoiceVolumeSetter([](LONG v) { seen->push_back(v); });

    ASSERT_EQ(PlayBgm(music, 0), 0);
    SetWindowInFrontForTesting(true);
    ApplySoundVolumes(nullptr);
    EXPECT_TRUE(racerVoices.empty()) << "in front from the start: nothing changes";
    EXPECT_EQ(Volume(music, 0), -500);
    EXPECT_FALSE(Silent(qtest::PullSink(256)));

    SetWindowInFrontForTesting(false);
    ApplySoundVolumes(nullptr);
    EXPECT_EQ(g_SoundInFront, 0);
    // Sounds that aren't playing are turned down as well, here the effect and the voice.
    for (CSoundHandle* s : {music, effect, voice})
        EXPECT_EQ(Volume(s, 0), -10000);
    EXPECT_EQ(racerVoices, (std::vector<LONG>{-10000}));
    EXPECT_TRUE(Silent(qtest::PullSink(256))) << "the playing music is silenced";
    // A sound started in the background starts silent.
    ASSERT_EQ(PlayMenuSe(effect, 0), 0);
    EXPECT_EQ(Volume(effect, 0), -10000);
    EXPECT_TRUE(Silent(qtest::PullSink(256)));
    ApplySoundVolumes(nullptr);
    EXPECT_EQ(racerVoices.size(), 1u) << "only transitions change volumes";

    SetWindowInFrontForTesting(true);
    ApplySoundVolumes(nullptr);
    EXPECT_EQ(g_SoundInFront, 1);
    EXPECT_EQ(Volume(music, 0), -500);
    EXPECT_EQ(Volume(effect, 0), -700);
    EXPECT_EQ(Volume(voice, 0), -900);
    // One call per transition: silence on leaving, then the configured voice volume on return.
    EXPECT_EQ(racerVoices, (std::vector<LONG>{-10000, -900}));
    EXPECT_FALSE(Silent(qtest::PullSink(256)));
}

TEST_F(SoundHandleTest, AVolumeOfMinus10000IsSilentInTheOutput)
{
    CSoundHandle* s = AddSound(20);
    // In hundredths of a decibel, -10000 is a factor of 0.00001, which turns 8000 into 0.08, less
    // than one 16-bit step.
    ASSERT_EQ(s->Play(-10000, 0, 0), 0);
    EXPECT_TRUE(Silent(qtest::PullSink(512)));
    s->SetVolume(0);
    EXPECT_FALSE(Silent(qtest::PullSink(512)));
    s->SetVolume(-20000); // clamped to silence
    EXPECT_EQ(Volume(s, 0), -10000);
    EXPECT_TRUE(Silent(qtest::PullSink(512)));
}

// Clone and the copy constructor join the same share count, and a copy of a copy counts like any
// other. Deleting in order of creation leaves a handle that never loaded anything itself as the
// last owner.
TEST_F(SoundHandleTest, TheLastOfThreeHandlesDeletesTheSound)
{
    const int before = qplat::LiveSoundBuffers();
    auto* first = new CSoundHandle();
    ASSERT_TRUE(first->LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 2, DSBCAPS_STATIC));
    const int loaded = qplat::LiveSoundBuffers();
    EXPECT_GT(loaded, before);
    CSoundHandle* second = first->Clone();
    auto* third = new CSoundHandle(*second);
    EXPECT_EQ(third->GetBuffer(), first->GetBuffer());
    EXPECT_EQ(first->GetShareCount(), 3);
    delete first;
    EXPECT_EQ(qplat::LiveSoundBuffers(), loaded);
    delete second;
    EXPECT_EQ(qplat::LiveSoundBuffers(), loaded);
    ASSERT_EQ(third->Play(0, 0, 0), 0) << "still usable by the last handle";
    // The voice started above is still playing here, and the buffers must be released all the
    // same.
    delete third;
    EXPECT_EQ(qplat::LiveSoundBuffers(), before);
}

TEST_F(SoundHandleTest, AFailedLoadKeepsWhatTheHandleHad)
{
    CSoundHandle h;
    ASSERT_TRUE(h.LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 1, DSBCAPS_STATIC));
    // Kept to compare addresses: a failed load must leave the very same buffer in place, not an
    // equal one.
    CSoundBuffer* had = h.GetBuffer();
    const std::string junk = "not a sound at all";
    EXPECT_FALSE(h.LoadFromMemory(junk.data(), "junk.wav", static_cast<DWORD>(junk.size()), 1, DSBCAPS_STATIC));
    EXPECT_EQ(h.GetBuffer(), had);
    EXPECT_EQ(h.Play(0, 0, 0), 0);
    EXPECT_FALSE(TakeBoxes().empty()) << "the engine reports the bad sound";
}

} // namespace
