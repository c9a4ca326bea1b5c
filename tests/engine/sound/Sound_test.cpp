/*
 * Checks how the device comes up and goes down: what Init publishes in g_Sound, what a failing
 * step reports, and what sounds do when there is no device. SetUp routes output to the in-memory
 * sink and collects the message texts; TearDown undoes both and clears injected failures, since
 * these settings outlive a single test. The tests create their own CSound objects, because here
 * Init itself is under test and often has to fail.
 */
#include "SoundFixture.h"

#include <cstdlib>

namespace {

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            m_boxes.push_back(r.text);
            return IDOK;
        });
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    }
    void TearDown() override
    {
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::ClearDirectSoundFailures();
        qplat::ClearMessageBoxSink();
    }
    std::vector<std::string> m_boxes;
};

TEST_F(SoundDeviceTest, InitPublishesTheDeviceAndReleaseIsRepeatable)
{
    auto* sound = new CSound;
    EXPECT_STREQ(sound->GetClassName(), "CSound");
    // A null window makes Init fail without publishing the object or showing a box, and the same
    // object can still be initialised afterwards.
    EXPECT_EQ(sound->Init(nullptr), 0);
    EXPECT_EQ(g_Sound, nullptr);
    ASSERT_EQ(sound->Init(SoundFixture::Window()), 1);
    EXPECT_EQ(g_Sound, sound);
    EXPECT_NE(sound->GetListener(), nullptr);
    WAVEFORMATEX f{};
    sound->GetPrimaryBuffer()->GetFormat(&f, sizeof f, nullptr);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(sound->Lock(), 1);
    EXPECT_EQ(sound->Lock(), 1) << "re-entrant";
    // Two locks were taken, so two unlocks are needed before the device is free again.
    sound->Unlock();
    sound->Unlock();
    sound->Release();
    EXPECT_EQ(g_Sound, nullptr);
    EXPECT_EQ(sound->GetDevice(), nullptr);
    sound->Release();
    delete sound;
    EXPECT_TRUE(m_boxes.empty());

    // Never initialised: release and delete are harmless.
    auto* idle = new CSound;
    idle->Release();
    delete idle;
}

TEST_F(SoundDeviceTest, EachFailedStepShowsItsMessage)
{
    struct Case {
        qplat::DsFailure call;
        const char* text; // null: no message
    } cases[] = {
        {qplat::DsFailure::Create, "DirectSound8オブジェクトの生成に失敗しました"},
        {qplat::DsFailure::CooperativeLevel, "DirectSoumd8\n協調設定に失敗しました"},
        {qplat::DsFailure::PrimaryBuffer, "DirectSound8\nプライマリバッファの作成に失敗しました"},
        {qplat::DsFailure::PrimaryFormat, "DirectSound8\nプライマリバッファの設定に失敗しました"},
        {qplat::DsFailure::Listener, "DirectSound8\nサウンドリスナーの作成に失敗しました"},
        {qplat::DsFailure::Caps, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // Set before Init, which is where the chosen call is made and fails.
        qplat::InjectDirectSoundFailure(c.call);
        CSound sound;
        EXPECT_EQ(sound.Init(SoundFixture::Window()), 0);
        EXPECT_EQ(g_Sound, nullptr);
        if (c.text) {
            // ASSERT guards the index below: with no box recorded, m_boxes[0] would read past the
            // end.
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0], c.text);
        } else {
            EXPECT_TRUE(m_boxes.empty());
        }
        // The recorded boxes and the injected failure outlive this CSound, so both are reset or
        // the next case would inherit them.
        m_boxes.clear();
        sound.Release();
        sound.Release();
        qplat::ClearDirectSoundFailures();
    }
}

TEST_F(SoundDeviceTest, NoAudioDeviceIsTheCreationFailure)
{
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // A driver name SDL knows but that drives no hardware and a name it does not know must end in
    // the same failure.
    for (const char* driver : {"dummy", "no-such-driver"}) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        CSound sound;
        EXPECT_EQ(sound.Init(SoundFixture::Window()), 0);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], "DirectSound8オブジェクトの生成に失敗しました");
        m_boxes.clear();
        // Sounds loaded without a device fail quietly and play nothing.
        CSoundBuffer s;
        const std::string wave = Stereo44(qtest::Signal(2, 100));
        EXPECT_EQ(s.LoadFromMemory(wave.data(), "a.wav", static_cast<DWORD>(wave.size()), 1, DSBCAPS_STATIC), 0);
        EXPECT_EQ(s.Play(0, 0, 1), -1);
    }
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

} // namespace
