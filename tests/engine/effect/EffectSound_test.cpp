// Effect sounds through the sound layer's memory output: the effects pass a
// minimum distance of 0, which plays them at full level wherever they are
// (panned by direction only), and the controller's volume and the object's
// offset set their level.
#include "EffectBuilder.h"
#include "EffectFixture.h"

#include "engine/effect/EffectContainer.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSoundTesting.h"
#include "support/SoundFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace efftest;

constexpr std::int16_t kLevel = 12000;
constexpr int kFrames = 600;

class EffectSoundTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        if (HasFatalFailure())
            return;
        m_buffers = qplat::LiveSoundBuffers();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        ASSERT_EQ(m_sound.Init(&app), 1);
        // A constant mono level, so a gain shows as a plain ratio.
        const std::string wave =
            qtest::MakeWave(1, 44100, 16, qtest::Pcm16(std::vector<std::int16_t>(kFrames, kLevel)));
        // As the resource controller loads effect sounds: ten 3-D voices.
        ASSERT_EQ(m_hit.LoadFromMemory(wave.data(), "Sound\\Se_hit.wav", static_cast<DWORD>(wave.size()), 10,
                                       DSBCAPS_STATIC | DSBCAPS_CTRL3D),
                  1);
        sounds.Add(&m_hit);
        EffectBuilder b("hit");
        AddSoundKey(b, "Se_hit.wav", 0.0f);
        m_container = KeepBound(b);
        ASSERT_EQ(m_container->GetObject(0)->GetResource(), &m_hit);
    }
    void TearDown() override
    {
        controller.ReleaseAll();
        sounds.Resize(0);
        m_hit.Release(0);
        m_sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        EXPECT_EQ(qplat::LiveSoundBuffers(), m_buffers);
        EffectTest::TearDown();
    }

    // Plays the sound effect at a place (one update) and gives the levels
    // of the left and right channels a little way into the sound.
    std::pair<int, int> PlayAt(const Vec3& where)
    {
        m_container->SpawnAt(&controller, &where, 1, nullptr);
        controller.UpdateAll(0);
        const std::vector<std::int16_t> out = qtest::PullSink(kFrames);
        m_hit.StopAll(1);
        qtest::PullSink(16);
        return {out[2 * 100], out[2 * 100 + 1]};
    }

    CSound m_sound;
    CSoundBuffer m_hit;
    CEffectContainer* m_container = nullptr;
    int m_buffers = 0;
};

TEST_F(EffectSoundTest, AMinimumDistanceOfZeroPlaysAtFullLevelWhereverTheEffectIs)
{
    ASSERT_EQ(controller.GetSoundDistance(), 0.0f);
    struct Case {
        const char* what;
        Vec3 where;
        int left, right;
    };
    for (const Case& c : {Case{"at the listener", Vec3(0, 0, 0), kLevel, kLevel},
                          Case{"far ahead", Vec3(0, 0, 1000), kLevel, kLevel},
                          Case{"far behind and above", Vec3(0, 500, -800), kLevel, kLevel},
                          Case{"hard right, far", Vec3(900, 0, 0), 0, kLevel},
                          Case{"hard left", Vec3(-3, 0, 0), kLevel, 0}}) {
        SCOPED_TRACE(c.what);
        const auto [left, right] = PlayAt(c.where);
        EXPECT_NEAR(left, c.left, 1);
        EXPECT_NEAR(right, c.right, 1);
    }
    // With a minimum distance of 1 the same sound far ahead falls off as
    // 1 / distance: what a minimum of 0 would give under the plain rule is
    // silence, which no effect means.
    controller.SetSoundDistance(1.0f);
    const auto [left, right] = PlayAt(Vec3(0, 0, 100));
    EXPECT_NEAR(left, kLevel / 100, 1);
    EXPECT_NEAR(right, kLevel / 100, 1);
}

TEST_F(EffectSoundTest, TheControllersVolumeAndTheObjectsOffsetSetTheLevel)
{
    const Vec3 ahead(0, 0, 10);
    controller.SetSoundVolume(-10000);
    auto [left, right] = PlayAt(ahead);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(m_hit.IsPlaying(0), 0) << "not even started";

    controller.SetSoundVolume(0);
    m_container->GetObject(0)->Params().volumeOffset = -500;
    std::tie(left, right) = PlayAt(ahead);
    const int want = static_cast<int>(std::lround(kLevel * std::pow(10.0, -500.0 / 2000.0)));
    EXPECT_NEAR(left, want, 2);
    EXPECT_NEAR(right, want, 2);

    // An offset from a file that would overflow the sum saturates at silence.
    controller.SetSoundVolume(-9000);
    m_container->GetObject(0)->Params().volumeOffset = INT32_MIN;
    std::tie(left, right) = PlayAt(ahead);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

TEST_F(EffectSoundTest, ASoundKeyPlaysOnceOnAFreeVoiceAndOutlivesItsEffect)
{
    const Vec3 ahead(0, 0, 10);
    // Twelve at once: ten voices play, the rest find none.
    for (int i = 0; i < 12; ++i)
        m_container->SpawnAt(&controller, &ahead, 1, nullptr);
    controller.UpdateAll(0);
    EXPECT_EQ(controller.GetLiveList(), nullptr) << "sound objects finish after their first update";
    int playing = 0;
    for (DWORD v = 0; v < m_hit.GetVoiceCount(); ++v)
        playing += m_hit.IsPlaying(v);
    EXPECT_EQ(playing, 10);
    const std::vector<std::int16_t> out = qtest::PullSink(200);
    // Ten voices summed: loud, held just below full scale by the mixer.
    EXPECT_GT(out[2 * 100], 30000) << "ten voices summed";
    EXPECT_LT(out[2 * 100], 32767) << "and not clipped";

    // A key with a value of 0 or less plays nothing.
    m_hit.StopAll(1);
    m_container->GetObject(0)->m_playTrack.GetPtr(0)->value = 0.0f;
    m_container->SpawnAt(&controller, &ahead, 1, nullptr);
    controller.UpdateAll(0);
    EXPECT_EQ(m_hit.IsPlaying(0), 0);
}

} // namespace
