// Reference counts and interface look-ups of the sound objects.
#include "platform/dsound/DSound.h"

#include <gtest/gtest.h>

namespace {

// Gives each test its own device and notes the live buffer count first, so TearDown can demand the
// same count once the device is gone. A test must give back each reference it takes on m_ds,
// because the last Release has to return 0.
class SoundObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_baseline = qplat::LiveSoundBuffers();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_ds, nullptr), DS_OK);
        ASSERT_EQ(m_ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stops at a failed ASSERT, so m_ds may still be null here.
        if (m_ds) {
            EXPECT_EQ(m_ds->Release(), 0u);
        }
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        // Repeated here because a failed ASSERT can leave a test before its own clearing call, and
        // the injected failure would then reach the next test.
        qplat::ClearDirectSoundFailures();
        EXPECT_EQ(qplat::LiveSoundBuffers(), m_baseline);
    }

    IDirectSoundBuffer* Create(DWORD flags)
    {
        // 16-bit mono at 22050 Hz: 2 bytes a frame, so 44100 bytes a second. The 4000 bytes below
        // hold 2000 frames.
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        // DirectSound sets a primary buffer's size and format itself, so both fields must stay
        // zero for it.
        if (!(flags & DSBCAPS_PRIMARYBUFFER)) {
            d.dwBufferBytes = 4000;
            d.lpwfxFormat = &f;
        }
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(m_ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }

    LPDIRECTSOUND8 m_ds = nullptr;
    int m_baseline = 0;
};

TEST_F(SoundObjectTest, SecondaryInterfacesShareOneCount)
{
    // Creation counts 1, AddRef 2, and the three look-ups 3, 4 and 5, each made through a
    // different interface. The releases are mixed in the same way, so a separate count per
    // interface would show.
    IDirectSoundBuffer* b = Create(DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->AddRef(), 2u);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b3->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
    IDirectSoundBuffer8* b8 = nullptr;
    ASSERT_EQ(n->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
    EXPECT_EQ(static_cast<IDirectSoundBuffer*>(b8), b);
    EXPECT_EQ(n->AddRef(), 6u);
    EXPECT_EQ(b3->Release(), 5u);
    EXPECT_EQ(n->Release(), 4u);
    EXPECT_EQ(n->Release(), 3u);
    EXPECT_EQ(b8->Release(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    // One reference still keeps the buffer alive. Only the Release that returns 0 takes it off the
    // live count.
    EXPECT_EQ(qplat::LiveSoundBuffers(), m_baseline + 1);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(qplat::LiveSoundBuffers(), m_baseline);
}

TEST_F(SoundObjectTest, RefusedLookupsLeaveTheCountAndClearTheResult)
{
    IDirectSoundBuffer* b = Create(0);
    ASSERT_NE(b, nullptr);
    // A non-null start value, so a null afterwards proves that the call wrote the result.
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = &sentinel;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound8, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(b->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    qplat::InjectDirectSoundFailure(qplat::DsFailure::QueryBuffer8, DSERR_GENERIC);
    out = &sentinel;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, &out), DSERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    qplat::ClearDirectSoundFailures();
    // Getting 2 here shows that none of the refused look-ups above left a reference behind.
    EXPECT_EQ(b->AddRef(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(b->Release(), 0u);
}

TEST_F(SoundObjectTest, PrimaryAndDeviceCounts)
{
    IDirectSoundBuffer* primary = Create(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
    ASSERT_NE(primary, nullptr);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    EXPECT_EQ(listener->AddRef(), 3u);
    qplat::InjectDirectSoundFailure(qplat::DsFailure::Listener, DSERR_GENERIC);
    void* out = listener;
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &out), DSERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    qplat::ClearDirectSoundFailures();
    // The count was 3 before the injected failure, so 2 here means the failed look-up added
    // nothing.
    EXPECT_EQ(listener->Release(), 2u);
    EXPECT_EQ(listener->Release(), 1u);
    EXPECT_EQ(primary->Release(), 0u);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(m_ds->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    void* none = &out;
    EXPECT_EQ(m_ds->QueryInterface(IID_IDirectSoundBuffer, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(m_ds->AddRef(), 2u);
    EXPECT_EQ(m_ds->Release(), 1u);
}

} // namespace
