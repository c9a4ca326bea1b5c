// A sound device on the in-memory sink, with message boxes recorded.
#pragma once

#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Time.h"
#include "support/SoundFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs each test against a CSound already initialised on the sink, and checks afterwards that the
// test gave back what it took.
class SoundFixture : public ::testing::Test {
public:
    static CAppWindow* Window()
    {
        // Init refuses a null window, so the tests hand it the address of a static int, which is
        // non-null and stays valid for the whole run.
        static int placeholder;
        return reinterpret_cast<CAppWindow*>(&placeholder);
    }

protected:
    void SetUp() override
    {
        // Counted before Init, so TearDown compares with what was already alive and not with zero.
        m_objects = qplat::LiveKernelObjects();
        m_buffers = qplat::LiveSoundBuffers();
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            m_boxes.push_back(r);
            return IDOK;
        });
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        ASSERT_EQ(m_sound.Init(Window()), 1);
        ASSERT_EQ(g_Sound, &m_sound);
    }
    void TearDown() override
    {
        // The device goes first: anything it still held would otherwise show up in the counts
        // below.
        m_sound.Release();
        EXPECT_EQ(g_Sound, nullptr);
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::ClearDirectSoundFailures();
        qplat::ClearMessageBoxSink();
        EXPECT_EQ(qplat::LiveSoundBuffers(), m_buffers) << "every buffer released";
        EXPECT_EQ(qplat::LiveKernelObjects(), m_objects) << "every event and thread closed";
    }

    // The texts of the boxes shown so far, and forget them.
    std::vector<std::string> TakeBoxes()
    {
        std::vector<std::string> texts;
        for (const auto& b : m_boxes) {
            EXPECT_EQ(b.caption, "Error");
            EXPECT_EQ(b.type, MB_OK);
            texts.push_back(b.text);
        }
        m_boxes.clear();
        return texts;
    }

    // Reads the counter under the device lock, because a streaming thread may be filling the voice
    // meanwhile.
    static DWORD Fills(const CSoundBuffer& s, DWORD voice)
    {
        g_Sound->Lock();
        const DWORD n = s.GetVoice(voice)->fillCount;
        g_Sound->Unlock();
        return n;
    }

    CSound m_sound;
    std::vector<qplat::MessageBoxRecord> m_boxes;
    int m_objects = 0;
    int m_buffers = 0;
};

// Samples are interleaved left, right, so 200 values make 100 frames.
inline std::string Stereo44(const std::vector<std::int16_t>& samples)
{
    return qtest::MakeWave(2, 44100, 16, qtest::Pcm16(samples));
}
