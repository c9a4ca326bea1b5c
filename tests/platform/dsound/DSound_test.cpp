/*
 * Exercises the DirectSound implementation through its COM interfaces and compares the mixed
 * output with values worked out by hand. The fixture routes output to a sink, where playback moves
 * on by exactly the frames a test pulls, so positions, statuses and notifications can be checked
 * to the frame. A usual test creates a buffer from PCM bytes, plays it, pulls interleaved stereo
 * samples and compares them with what was written. Buffers made through the fixture's helpers are
 * released at tear-down, after which the count of live buffers must be back where it began. The
 * plain tests at the end choose the device output themselves, and the last one runs in real time.
 */
#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/Sync.h"
#include "support/SoundFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The result is consistent as PCM: stereo, 44100 Hz, 16 bits gives 2 * 16 / 8 = 4 bytes a frame
// and 4 * 44100 = 176400 bytes a second. Tests that want a bad format start from this and break
// one field.
WAVEFORMATEX Format(int channels, int rate, int bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    // Reads nBlockAlign, so it has to come after that field is set.
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

// Gives each test its own device on the sink output. Every pointer in m_buffers stands for one
// reference that TearDown gives back, so a test that releases such a buffer early must also take
// it off the list.
class DSoundTest : public ::testing::Test {
protected:
    // The order matters: the live count is taken before anything exists, the sink is chosen before
    // the device is created, and the cooperative level is set because a device without one refuses
    // to create buffers.
    void SetUp() override
    {
        m_baseline = qplat::LiveSoundBuffers();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_ds, nullptr), DS_OK);
        ASSERT_EQ(m_ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    // Runs even when SetUp stopped at a failed assertion, hence the check on m_ds. The live count
    // is compared last, so a reference that a test forgot, for instance on a 3-D interface sharing
    // the buffer's count, shows up here as a failure.
    void TearDown() override
    {
        for (auto* b : m_buffers)
            b->Release();
        m_buffers.clear();
        if (m_ds)
            m_ds->Release();
        // The output choice and injected failures are not part of the device, so they are put back
        // for whatever test runs next.
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::ClearDirectSoundFailures();
        EXPECT_EQ(qplat::LiveSoundBuffers(), m_baseline);
    }

    // Returns the raw result so that refusals can be tested. Only a successful creation is
    // recorded for tear-down, and the caller then borrows the pointer.
    HRESULT Create(const WAVEFORMATEX& f, DWORD bytes, DWORD flags, IDirectSoundBuffer** out)
    {
        // The description takes a non-const pointer, so it gets a local copy instead of the
        // caller's const format.
        WAVEFORMATEX fmt = f;
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &fmt;
        HRESULT hr = m_ds->CreateSoundBuffer(&d, out, nullptr);
        if (SUCCEEDED(hr))
            m_buffers.push_back(*out);
        return hr;
    }

    // The buffer is exactly as long as the PCM bytes, so a sound's end falls on its last frame.
    // After a failed creation the result is null and the failure is already reported.
    IDirectSoundBuffer* Make(const WAVEFORMATEX& f, const std::string& pcm, DWORD flags = DSBCAPS_CTRLVOLUME)
    {
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(Create(f, static_cast<DWORD>(pcm.size()), flags, &b), DS_OK);
        if (!b)
            return nullptr;
        Write(b, 0, pcm);
        return b;
    }

    // Handles a write that runs past the buffer's end: the first n1 bytes go up to the end and the
    // other n2 to the start. The assertions leave only this helper; the calling test carries on.
    static void Write(IDirectSoundBuffer* b, DWORD offset, const std::string& bytes)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
        ASSERT_EQ(n1 + n2, bytes.size());
        std::memcpy(p1, bytes.data(), n1);
        // Without a wrap the second region is empty and p2 may be null, so it is not copied to.
        if (n2)
            std::memcpy(p2, bytes.data() + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // Polls without waiting. The events in these tests are auto-reset, so a true answer also
    // clears the event and a second call asks about a new signal.
    static bool Signalled(HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_OBJECT_0; }

    IDirectSound8* m_ds = nullptr;
    // Holds one reference for each entry, duplicates included once a test has added them.
    std::vector<IDirectSoundBuffer*> m_buffers;
    int m_baseline = 0;
};

TEST_F(DSoundTest, StaticStereoPlaysSampleExactThenStopsAndRewinds)
{
    const auto sig = qtest::Signal(2, 3000);
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), qtest::Pcm16(sig));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // Pulls 1000 frames more than the 3000 in the sound. The 4000 frames are 8000 samples, of
    // which the first 6000 must equal the signal and the rest be silent.
    const auto out = qtest::PullSink(4000);
    ASSERT_EQ(out.size(), 8000u);
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 6000, out.end(), [](std::int16_t s) { return s == 0; }));
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Starts at 1 so that a position that was never written cannot pass for a rewind to 0.
    DWORD play = 1, write = 1;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
}

TEST_F(DSoundTest, LoudSumsAreHeldBelowFullScaleAndQuietOnesPassUnchanged)
{
    // Two loud sounds at once: the sum is turned down to the ceiling, never
    // clipped at full scale, and never wraps.
    const std::string up = qtest::Pcm16(std::vector<std::int16_t>(200, 30000));   // 100 stereo frames
    const std::string down = qtest::Pcm16(std::vector<std::int16_t>(200, -30000)); // 200 mono frames
    // Each pair adds up to 60000, far above the 16-bit maximum of 32767. The pull below takes all
    // 100 frames, so both sounds have ended before the negative pair starts.
    for (IDirectSoundBuffer* b : {Make(Format(2, 44100, 16), up), Make(Format(2, 44100, 16), up)})
        b->Play(0, 0, 0);
    auto out = qtest::PullSink(100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v > 31000 && v < 32767; }));
    for (IDirectSoundBuffer* b : {Make(Format(1, 44100, 16), down), Make(Format(1, 44100, 16), down)})
        b->Play(0, 0, 0);
    out = qtest::PullSink(200);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v < -31000 && v > -32768; }));

    // Many voices of one loud sound: still below full scale all through.
    const auto loud = qtest::Signal(2, 4000);
    std::vector<std::int16_t> louder(loud.size());
    std::transform(loud.begin(), loud.end(), louder.begin(), [](std::int16_t v) { return static_cast<std::int16_t>(v * 2); });
    // Ten voices at once show that the ceiling holds for a larger sum than the pair above and for
    // a changing signal, not just a constant one.
    for (int i = 0; i < 10; ++i)
        Make(Format(2, 44100, 16), qtest::Pcm16(louder))->Play(0, 0, 0);
    out = qtest::PullSink(4000);
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](std::int16_t v) { return v == 32767 || v == -32768; }));
    const auto peak = *std::max_element(out.begin(), out.end());
    EXPECT_GT(peak, 28000) << "turned down, not silenced";

    // A sum of exactly one step past full scale is turned down too, not
    // clamped by a step; the most negative sample fits and passes unchanged.
    qtest::PullSink(44100);
    // Read after a second of silence has been pulled, so the difference below covers just the ten
    // frames of the next pull.
    const std::uint64_t limitedBefore = qplat::LimitedSoundFrames();
    const std::string half = qtest::Pcm16(std::vector<std::int16_t>(20, 16384));
    // 16384 + 16384 = 32768, one more than a 16-bit sample can hold. The 20 samples are 10 stereo
    // frames, the same number as is pulled.
    for (IDirectSoundBuffer* b : {Make(Format(2, 44100, 16), half), Make(Format(2, 44100, 16), half)})
        b->Play(0, 0, 0);
    out = qtest::PullSink(10);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v > 31000 && v < 32767; }))
        << "+32768 came out as " << out[0];
    EXPECT_GE(qplat::LimitedSoundFrames() - limitedBefore, 10u) << "the limiter's frames are counted";
    // Another second of silence lets the level recover from the turned-down pair; otherwise the
    // exact -32768 expected below could still come out reduced.
    qtest::PullSink(44100);
    const std::uint64_t limitedQuiet = qplat::LimitedSoundFrames();
    const std::string lowHalf = qtest::Pcm16(std::vector<std::int16_t>(20, -16384));
    // -16384 twice is -32768, which a 16-bit sample can just hold. The range is lopsided, so this
    // passes while the positive pair did not.
    for (IDirectSoundBuffer* b : {Make(Format(2, 44100, 16), lowHalf), Make(Format(2, 44100, 16), lowHalf)})
        b->Play(0, 0, 0);
    out = qtest::PullSink(10);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == -32768; }));
    EXPECT_EQ(qplat::LimitedSoundFrames(), limitedQuiet) << "a sum that fits does not engage the limiter";

    // Once the loud part has passed, a quiet sound comes out sample for sample.
    qtest::PullSink(44100);
    const auto sig = qtest::Signal(2, 3000, 7);
    Make(Format(2, 44100, 16), qtest::Pcm16(sig))->Play(0, 0, 0);
    out = qtest::PullSink(3000);
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), out.begin()));
}

// A loaded sound is held once, as written: no converted copy beside it, and
// a lock's private copy goes at the unlock.
TEST_F(DSoundTest, ABufferHoldsItsBytesOnce)
{
    const std::string second = qtest::Pcm16(qtest::Signal(2, 44100));
    IDirectSoundBuffer* loaded = Make(Format(2, 44100, 16), second);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(qplat::SoundBufferHeldBytes(loaded), second.size());

    // An odd size: 1001 one-byte frames are held as 1002 bytes.
    IDirectSoundBuffer* odd = Make(Format(1, 22050, 8), std::string(1001, '\x90'));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(qplat::SoundBufferHeldBytes(odd), 1002u);

    IDirectSoundBuffer* ring = Make(Format(2, 44100, 16), std::string(8192, '\0'));
    ASSERT_NE(ring, nullptr);
    // This goes through a lock and an unlock. Had the 4096 locked bytes stayed behind as a second
    // copy, the count below would be above 8192.
    Write(ring, 0, std::string(4096, '\1'));
    EXPECT_EQ(qplat::SoundBufferHeldBytes(ring), 8192u);

    // What was written is what plays.
    ASSERT_EQ(loaded->Play(0, 0, 0), DS_OK);
    const auto out = qtest::PullSink(1000);
    // Only the first 1000 frames are compared, which relies on Signal giving the same opening
    // samples whatever length is asked for.
    const auto sig = qtest::Signal(2, 1000);
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), out.begin()));
}

// Each volume gets a buffer of its own, and its output is compared with the source scaled by the
// gain worked out here.
TEST_F(DSoundTest, VolumeIsHundredthsOfDecibels)
{
    const auto sig = qtest::Signal(2, 2000);
    for (LONG vol : {0L, -100L, -600L, -2000L, -4000L, -9999L, -10000L}) {
        SCOPED_TRACE(vol);
        IDirectSoundBuffer* b = Make(Format(2, 44100, 16), qtest::Pcm16(sig));
        ASSERT_EQ(b->SetVolume(vol), DS_OK);
        // 1 is above the highest volume allowed, so a value that was never written back would be
        // noticed.
        LONG back = 1;
        b->GetVolume(&back);
        EXPECT_EQ(back, vol);
        b->Play(0, 0, 0);
        const auto out = qtest::PullSink(2000);
        // Gain is 10 to the power of vol / 2000: -600 gives about 0.501 and -2000 gives 0.1. The
        // lowest setting, -10000, is true silence and not the 0.00001 the formula would give.
        const double gain = vol <= -10000 ? 0.0 : std::pow(10.0, vol / 2000.0);
        int worst = 0;
        for (std::size_t i = 0; i < sig.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - static_cast<int>(std::lround(sig[i] * gain))));
        // One step of difference is allowed for rounding. Full volume and silence involve no
        // rounding and must match exactly.
        EXPECT_LE(worst, 1);
        if (vol == 0 || vol == -10000) {
            EXPECT_EQ(worst, 0);
        }
        b->Release();
        // The buffer was released just above and is the last one recorded, so popping it keeps
        // TearDown from releasing it twice.
        m_buffers.pop_back();
    }
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), qtest::Pcm16(sig));
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    // Created without the volume flag, so even a volume within the range is refused, and with a
    // different error.
    IDirectSoundBuffer* noVolume = Make(Format(2, 44100, 16), qtest::Pcm16(sig), 0);
    EXPECT_EQ(noVolume->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(DSoundTest, DuplicatesShareMemoryAndPlayIndependently)
{
    std::vector<std::int16_t> sig = qtest::Signal(2, 1000);
    // Quartered samples are at most 8192 in size, so two voices together stay far below the level
    // where the limiter would alter the sum.
    for (auto& s : sig)
        s = static_cast<std::int16_t>(s / 4);
    IDirectSoundBuffer* master = Make(Format(2, 44100, 16), std::string(sig.size() * 2, '\0'));
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(master, &dup), DS_OK);
    // The duplicate did not come from Create, so it is handed to tear-down by hand.
    m_buffers.push_back(dup);
    // Written through the master after duplication: the duplicate sees it.
    Write(master, 0, qtest::Pcm16(sig));
    // Set on the duplicate alone; the master's share of the sum below is still expected at full
    // level.
    dup->SetVolume(-600);
    master->Play(0, 0, 0);
    // Puts the master 300 frames ahead, so the two voices can be told apart in the mix.
    qtest::PullSink(300);
    dup->Play(0, 0, 0);
    const auto out = qtest::PullSink(1000);
    const double g = std::pow(10.0, -600 / 2000.0);
    for (std::size_t f = 0; f < 1000; ++f) {
        for (int c = 0; c < 2; ++c) {
            // Output frame f holds master frame f + 300 and duplicate frame f. From f = 700 on the
            // master has run out and adds nothing: 700 + 300 = 1000.
            const int a = f + 300 < 1000 ? sig[(f + 300) * 2 + c] : 0;
            const int d = static_cast<int>(std::lround(sig[f * 2 + c] * g));
            ASSERT_NEAR(out[f * 2 + c], a + d, 1) << f;
        }
    }
    DWORD s1 = 0, s2 = 0;
    master->GetStatus(&s1);
    dup->GetStatus(&s2);
    EXPECT_EQ(s1, 0u);
    EXPECT_EQ(s2, 0u);
}

TEST_F(DSoundTest, LockAcrossTheWrapGivesTwoRegions)
{
    const auto sig = qtest::Signal(2, 100);
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), std::string(400, '\0'));
    const std::string bytes = qtest::Pcm16(sig);
    // Frames 75..99 then 0..74 of the buffer receive the signal in order.
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer has 400 bytes. From offset 300 there are 100 left before the end, so the other
    // 300 come from the start.
    ASSERT_EQ(b->Lock(300, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 300u);
    std::memcpy(p1, bytes.data(), n1);
    std::memcpy(p2, bytes.data() + n1, n2);
    // The refused lock has to leave p1 and n1 as they were, since the unlock calls below still
    // pass the first lock's values.
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL) << "one lock at a time";
    // A pointer that is not the one handed out is refused, and the lock stays held: the correct
    // unlock after it succeeds.
    EXPECT_EQ(b->Unlock(static_cast<char*>(p1) + 4, n1, p2, n2), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // Byte 300 is frame 75, where the signal begins. Looping carries playback over the end to its
    // remaining 75 frames.
    b->SetCurrentPosition(300);
    b->Play(0, 0, DSBPLAY_LOOPING);
    const auto out = qtest::PullSink(100);
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), out.begin()));
    // An offset equal to the buffer's size is already outside it, and the next line asks for one
    // byte more than the buffer has.
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 401, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, LoopingWrapsAndStopKeepsThePosition)
{
    const auto sig = qtest::Signal(2, 500);
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), qtest::Pcm16(sig));
    b->Play(0, 0, DSBPLAY_LOOPING);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // 1700 frames are three rounds of the 500-frame buffer and 200 frames more, so the position
    // after Stop is 200 * 4 = 800 bytes.
    const auto out = qtest::PullSink(1700);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], sig[i % sig.size()]) << i;
    b->Stop();
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 200u * 4);
    // Pulling still yields frames when nothing plays; they are silent.
    const auto silent = qtest::PullSink(10);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(DSoundTest, NotificationsFireAtStartOffsetsWrapAndStop)
{
    IDirectSoundBuffer* b = nullptr;
    // 4000 bytes are 1000 frames, so the middle notification at byte 2000 belongs to frame 500.
    ASSERT_EQ(Create(Format(2, 44100, 16), 4000, DSBCAPS_CTRLPOSITIONNOTIFY, &b), DS_OK);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
    HANDLE e[3];
    // The second argument makes the events auto-reset, which lets one event be checked again for
    // each later crossing.
    for (HANDLE& h : e)
        h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DSBPOSITIONNOTIFY pos[3] = {{0, e[0]}, {2000, e[1]}, {DSBPN_OFFSETSTOP, e[2]}};
    ASSERT_EQ(n->SetNotificationPositions(3, pos), DS_OK);

    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_TRUE(Signalled(e[0])) << "starting at offset 0 reaches it";
    EXPECT_EQ(n->SetNotificationPositions(3, pos), DSERR_INVALIDCALL) << "not while playing";
    // 499 frames end at byte 1996, just short of 2000. The single frame pulled next reaches the
    // offset, which pins the signal to the exact frame.
    qtest::PullSink(499);
    EXPECT_FALSE(Signalled(e[1]));
    qtest::PullSink(1);
    EXPECT_TRUE(Signalled(e[1]));
    EXPECT_FALSE(Signalled(e[0]));
    // Completes the 1000 frames, so the position comes round from 4000 to 0.
    qtest::PullSink(500);
    EXPECT_TRUE(Signalled(e[0])) << "the wrap reaches offset 0";
    EXPECT_FALSE(Signalled(e[2]));
    b->Stop();
    EXPECT_TRUE(Signalled(e[2]));
    b->Stop();
    EXPECT_FALSE(Signalled(e[2])) << "only a playing buffer stops";

    // A play that runs to its end signals the stop offset too.
    b->SetCurrentPosition(0);
    // Without looping, one full pass touches every position: offset 0 at the start, 2000 halfway
    // and the stop offset at the end.
    b->Play(0, 0, 0);
    qtest::PullSink(1000);
    EXPECT_TRUE(Signalled(e[2]));
    EXPECT_TRUE(Signalled(e[0]));
    EXPECT_TRUE(Signalled(e[1]));

    // Valid offsets end at 3999; the size itself is refused.
    DSBPOSITIONNOTIFY bad = {4000, e[0]};
    EXPECT_EQ(n->SetNotificationPositions(1, &bad), DSERR_INVALIDPARAM);
    n->Release();
    for (HANDLE h : e)
        CloseHandle(h);
    // The notification and 3-D interfaces exist only on buffers created with the matching flag,
    // and this one has neither.
    IDirectSoundBuffer* plain = nullptr;
    ASSERT_EQ(Create(Format(2, 44100, 16), 4000, 0, &plain), DS_OK);
    void* none = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, &none), E_NOINTERFACE);
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &none), E_NOINTERFACE);
}

TEST_F(DSoundTest, EightBitMonoAndOtherRates)
{
    std::string pcm8;
    for (int i = 0; i < 256; ++i)
        pcm8.push_back(static_cast<char>(i));
    IDirectSoundBuffer* b8 = Make(Format(1, 44100, 8), pcm8);
    b8->Play(0, 0, 0);
    auto out = qtest::PullSink(256);
    for (int i = 0; i < 256; ++i) {
        // 8-bit samples are unsigned with silence at 128: byte 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512. A mono sample goes to both output channels.
        ASSERT_EQ(out[2 * i], (i - 128) * 256);
        ASSERT_EQ(out[2 * i + 1], (i - 128) * 256);
    }

    // Half the rate: every other output frame is a source frame, the ones
    // between are the average of their neighbours.
    const auto sig = qtest::Signal(1, 200);
    IDirectSoundBuffer* half = Make(Format(1, 22050, 16), qtest::Pcm16(sig));
    half->Play(0, 0, 0);
    out = qtest::PullSink(410);
    // Source frame k lands on output frame 2k, whose left sample is at index 4k; the frame between
    // is at 4k + 2. The loop stops at 199 because the last source frame has no right-hand
    // neighbour to average with.
    for (int k = 0; k < 199; ++k) {
        ASSERT_EQ(out[4 * k], sig[k]);
        ASSERT_NEAR(out[4 * k + 2], (sig[k] + sig[k + 1]) / 2.0, 1.0);
    }
    // 200 source frames fill 400 output frames, so silence starts at sample 800.
    EXPECT_TRUE(std::all_of(out.begin() + 2 * 400, out.end(), [](std::int16_t s) { return s == 0; }));

    // 48000 Hz plays for 44100/48000 of its length.
    IDirectSoundBuffer* fast = Make(Format(2, 48000, 16), std::string(48000 * 4, '\x10'));
    fast->Play(0, 0, 0);
    // One second of sound lasts 44100 output frames. After 44099 it must still be playing, and two
    // frames later it must have ended.
    qtest::PullSink(44099);
    DWORD status = 0;
    fast->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    qtest::PullSink(2);
    fast->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(DSoundTest, ThreeDBuffersFollowTheDistanceModel)
{
    IDirectSoundBuffer* stereo = nullptr;
    EXPECT_EQ(Create(Format(2, 44100, 16), 400, DSBCAPS_CTRL3D, &stereo), DSERR_INVALIDPARAM) << "3-D is mono";

    const std::string pcm = qtest::Pcm16(std::vector<std::int16_t>(100, 10000));
    // The level is the minimum distance over the distance, once the source is beyond the minimum:
    // 1 / 4 of 10000 is 2500. The side away from the source then loses the sideways share of the
    // direction: for (3, 0, 3) that is 3 / 4.243 = 0.7071, leaving 2929 on the left. Height alone
    // does not pan.
    struct Case {
        float x, y, z, minDistance;
        DWORD mode;
        int left, right;
    } cases[] = {
        {0, 0, 0, 1, DS3DMODE_NORMAL, 10000, 10000},     // at the listener
        {0, 0, 1, 1, DS3DMODE_NORMAL, 10000, 10000},     // within the minimum distance, ahead
        {0, 0, 4, 1, DS3DMODE_NORMAL, 2500, 2500},       // inverse distance
        {0, 4, 0, 2, DS3DMODE_NORMAL, 5000, 5000},       // above: no pan
        {8, 0, 0, 2, DS3DMODE_NORMAL, 0, 2500},          // hard right
        {-8, 0, 0, 2, DS3DMODE_NORMAL, 2500, 0},         // hard left
        {3, 0, 3, 0, DS3DMODE_NORMAL, 2929, 10000},      // minimum 0: no attenuation, only pan
        {0, 0, 500, 0, DS3DMODE_NORMAL, 10000, 10000},
        {8, 0, 0, 2, DS3DMODE_DISABLE, 10000, 10000},    // 3-D off
        {0, 0, 4, 1, DS3DMODE_HEADRELATIVE, 2500, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " min " << c.minDistance);
        IDirectSoundBuffer* b = Make(Format(1, 44100, 16), pcm, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
        IDirectSound3DBuffer* b3 = nullptr;
        ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
        // The immediate flag makes each setting take effect at once, with no separate commit
        // before playing.
        ASSERT_EQ(b3->SetPosition(c.x, c.y, c.z, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(b3->SetMinDistance(c.minDistance, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(b3->SetMode(c.mode, DS3D_IMMEDIATE), DS_OK);
        b->Play(0, 0, 0);
        const auto out = qtest::PullSink(100);
        EXPECT_NEAR(out[0], c.left, 1);
        EXPECT_NEAR(out[1], c.right, 1);
        // The 3-D interface holds its own reference to the buffer, so both must be released for
        // the buffer to go away.
        b3->Release();
        b->Release();
        m_buffers.pop_back();
    }

    // The listener moves and turns: a source ahead of a listener facing +x is
    // straight ahead again.
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    // A primary buffer is described without size or format; the flags decide whether it offers the
    // listener and a volume.
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    listener->SetPosition(10, 0, 0, DS3D_IMMEDIATE);
    // The first three numbers are the direction faced, the last three the way up. With the
    // listener at 10 and the source at 14, the distance is 4 straight ahead, so both sides get 1 /
    // 4 of 10000.
    listener->SetOrientation(1, 0, 0, 0, 1, 0, DS3D_IMMEDIATE);
    IDirectSoundBuffer* b = Make(Format(1, 44100, 16), pcm, DSBCAPS_CTRL3D);
    IDirectSound3DBuffer* b3 = nullptr;
    b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
    b3->SetPosition(14, 0, 0, DS3D_IMMEDIATE);
    b3->SetMinDistance(1, DS3D_IMMEDIATE);
    b->Play(0, 0, 0);
    auto out = qtest::PullSink(1);
    EXPECT_NEAR(out[0], 2500, 1);
    EXPECT_NEAR(out[1], 2500, 1);
    // The primary buffer's volume is the master volume.
    primary->SetVolume(-600);
    out = qtest::PullSink(1);
    EXPECT_NEAR(out[0], 2500 * std::pow(10.0, -0.3), 1);
    EXPECT_EQ(b3->SetMinDistance(-1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    b3->Release();
    listener->Release();
    primary->Release();
}

TEST_F(DSoundTest, InterfacesShareOneCountAndRefusedLookupsClearTheResult)
{
    // A refused look-up leaves null behind and the count as it was.
    auto refused = [](IUnknown* object, REFIID iid) {
        // The result starts out non-null, so finding null afterwards proves that the refused call
        // wrote it.
        int sentinel = 0;
        void* out = &sentinel;
        const HRESULT hr = object->QueryInterface(iid, &out);
        EXPECT_EQ(out, nullptr);
        return hr;
    };
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(Format(1, 22050, 16), 4000, DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY, &b), DS_OK);
    // Count from here: 1 from Create, 2 now, then 3, 4 and 5 as the three look-ups below succeed.
    // The refusals add nothing, so the AddRef on n gives 6.
    EXPECT_EQ(b->AddRef(), 2u);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b3->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
    IDirectSoundBuffer8* b8 = nullptr;
    ASSERT_EQ(n->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
    // Both buffer interfaces are the same object pointer, not a wrapper around it.
    EXPECT_EQ(static_cast<IDirectSoundBuffer*>(b8), b);
    EXPECT_EQ(refused(n, IID_IDirectSound8), E_NOINTERFACE);
    // Makes a look-up that normally succeeds fail with the given code, to show that this path also
    // clears the result. It stays in force until cleared, so it is removed before the test goes
    // on.
    qplat::InjectDirectSoundFailure(qplat::DsFailure::QueryBuffer8, DSERR_GENERIC);
    EXPECT_EQ(refused(b3, IID_IDirectSoundBuffer8), DSERR_GENERIC);
    qplat::ClearDirectSoundFailures();
    EXPECT_EQ(b->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(n->AddRef(), 6u);
    EXPECT_EQ(b3->Release(), 5u);
    EXPECT_EQ(n->Release(), 4u);
    EXPECT_EQ(n->Release(), 3u);
    EXPECT_EQ(b8->Release(), 2u);
    EXPECT_EQ(b->Release(), 1u); // the fixture's reference

    IDirectSoundBuffer* plain = nullptr;
    ASSERT_EQ(Create(Format(2, 44100, 16), 4000, 0, &plain), DS_OK);
    EXPECT_EQ(refused(plain, IID_IDirectSound3DBuffer), E_NOINTERFACE);
    EXPECT_EQ(plain->AddRef(), 2u);
    EXPECT_EQ(plain->Release(), 1u);

    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    // The listener shares the primary buffer's count in the same way: 1 for the creation, 2 for
    // the look-up, 3 here. The last release below reaches 0 because the fixture holds no reference
    // to it.
    EXPECT_EQ(listener->AddRef(), 3u);
    qplat::InjectDirectSoundFailure(qplat::DsFailure::Listener, DSERR_GENERIC);
    EXPECT_EQ(refused(primary, IID_IDirectSound3DListener), DSERR_GENERIC);
    qplat::ClearDirectSoundFailures();
    EXPECT_EQ(listener->Release(), 2u);
    EXPECT_EQ(listener->Release(), 1u);
    EXPECT_EQ(primary->Release(), 0u);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(m_ds->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(refused(m_ds, IID_IDirectSoundBuffer), E_NOINTERFACE);
    EXPECT_EQ(m_ds->AddRef(), 2u);
    EXPECT_EQ(m_ds->Release(), 1u);
}

TEST_F(DSoundTest, RefusesBadDescriptions)
{
    IDirectSoundBuffer* b = nullptr;
    WAVEFORMATEX f = Format(2, 44100, 16);
    // Two bytes are less than one 4-byte frame.
    EXPECT_EQ(Create(f, 2, 0, &b), DSERR_INVALIDPARAM);
    EXPECT_EQ(Create(f, DSBSIZE_MAX + 1, 0, &b), DSERR_INVALIDPARAM);
    WAVEFORMATEX odd = f;
    odd.wFormatTag = 2;
    EXPECT_EQ(Create(odd, 400, 0, &b), DSERR_BADFORMAT);
    // 600 bytes divide evenly into the 6-byte frames of this format and of the 24-bit one below,
    // so the format is what gets refused and not the size.
    odd = Format(3, 44100, 16);
    EXPECT_EQ(Create(odd, 600, 0, &b), DSERR_BADFORMAT);
    odd = Format(2, 44100, 24);
    EXPECT_EQ(Create(odd, 600, 0, &b), DSERR_BADFORMAT);
    odd = Format(2, 44100, 16);
    // Every field is valid alone, but two 16-bit channels make 4 bytes a frame, so the description
    // contradicts itself.
    odd.nBlockAlign = 2;
    EXPECT_EQ(Create(odd, 600, 0, &b), DSERR_BADFORMAT);
    DSBUFFERDESC d{};
    // A description that states the wrong size for itself is refused before its other fields could
    // matter.
    d.dwSize = 12;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(b, nullptr);
}

TEST_F(DSoundTest, TheCooperativeLevelGatesBuffersAndThePrimaryFormat)
{
    // The fixture's device already has a level, so a fresh one is needed to see what happens
    // before any is set.
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX f = Format(2, 44100, 16);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 400;
    d.lpwfxFormat = &f;
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    // A non-null start value shows that the refused creation clears the pointer.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_UNINITIALIZED) << "no level set yet";
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ds->CreateSoundBuffer(&pd, &b, nullptr), DSERR_UNINITIALIZED);
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_WRITEPRIMARY + 1), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_UNINITIALIZED) << "a refused level sets none";

    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    b->Release();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    WAVEFORMATEX want = Format(2, 48000, 16);
    // Claims extra format bytes that do not exist. The format is accepted all the same, and
    // GetFormat below must report none.
    want.cbSize = 7;
    // The normal level is enough to create the primary buffer but not to change its format.
    EXPECT_EQ(primary->SetFormat(&want), DSERR_PRIOLEVELNEEDED);
    for (DWORD level : {DSSCL_PRIORITY, DSSCL_EXCLUSIVE, DSSCL_WRITEPRIMARY}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, level), DS_OK);
        EXPECT_EQ(primary->SetFormat(&want), DS_OK);
    }
    WAVEFORMATEX bad = Format(2, 48000, 24);
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
    WAVEFORMATEX got{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&got, sizeof got, &written), DS_OK);
    EXPECT_EQ(written, sizeof(WAVEFORMATEX));
    EXPECT_EQ(got.nSamplesPerSec, 48000u) << "the bad format changed nothing";
    EXPECT_EQ(got.cbSize, 0) << "no extra bytes are kept";
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    // The level is looked up at each call: lowering it affects a primary buffer that already
    // exists.
    EXPECT_EQ(primary->SetFormat(&want), DSERR_PRIOLEVELNEEDED) << "the level can go down again";
    primary->Release();
    ds->Release();
}

TEST_F(DSoundTest, DuplicatesTakeVolumeAndThreeDSettingsButNotPlayStateOrNotifications)
{
    const std::string pcm = qtest::Pcm16(std::vector<std::int16_t>(100, 10000));
    IDirectSoundBuffer* b =
        Make(Format(1, 44100, 16), pcm, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    ASSERT_EQ(b3->SetPosition(8, 0, 0, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(b3->SetMinDistance(2, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(b3->SetMaxDistance(4, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(b3->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), DS_OK);
    // One past the highest mode. The refusal must leave the head-relative mode in place, which the
    // duplicate's mode confirms below.
    EXPECT_EQ(b3->SetMode(DS3DMODE_DISABLE + 1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetVolume(-600), DS_OK);
    HANDLE start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
    const DSBPOSITIONNOTIFY atStart = {0, start};
    ASSERT_EQ(n->SetNotificationPositions(1, &atStart), DS_OK);
    n->Release();
    // The original plays from frame 50.
    ASSERT_EQ(b->SetCurrentPosition(100), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);

    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(b, &dup), DS_OK);
    m_buffers.push_back(dup);
    // Both start at 1 so that the zeros expected below must really have been written.
    DWORD status = 1, play = 1;
    dup->GetStatus(&status);
    dup->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(status, 0u) << "a duplicate starts stopped";
    EXPECT_EQ(play, 0u) << "at the start";
    LONG volume = 0;
    dup->GetVolume(&volume);
    EXPECT_EQ(volume, -600);
    IDirectSound3DBuffer* d3 = nullptr;
    ASSERT_EQ(dup->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&d3)), S_OK);
    DWORD mode = 0;
    D3DVECTOR position{};
    float minDistance = 0, maxDistance = 0;
    d3->GetMode(&mode);
    d3->GetPosition(&position);
    d3->GetMinDistance(&minDistance);
    d3->GetMaxDistance(&maxDistance);
    EXPECT_EQ(mode, DS3DMODE_HEADRELATIVE);
    EXPECT_EQ(position.x, 8.0f);
    EXPECT_EQ(minDistance, 2.0f);
    EXPECT_EQ(maxDistance, 4.0f);

    // With the listener at the source, only a head-relative source is off to
    // the right: 2 / min(8, 4) of the level, at -6 dB, on the right only.
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    // In normal mode a source at the listener's own position would be heard equally on both sides.
    // A head-relative one is still 8 to the right, which tells the two modes apart.
    listener->SetPosition(8, 0, 0, DS3D_IMMEDIATE);
    // Silences the original, so the pulled frame holds the duplicate alone.
    b->Stop();
    EXPECT_FALSE(Signalled(start));
    // The duplicate starts at offset 0, exactly where the notification was set; had it been
    // copied, it would fire now.
    dup->Play(0, 0, 0);
    EXPECT_FALSE(Signalled(start)) << "notifications stay with the original";
    const auto out = qtest::PullSink(1);
    EXPECT_NEAR(out[0], 0, 1);
    // The distance of 8 is cut to the maximum of 4, so 2 / 4 of 10000 is 5000, and -600 brings
    // that to about 2506.
    EXPECT_NEAR(out[1], 5000 * std::pow(10.0, -0.3), 1);

    // From here on each has its own settings.
    d3->SetPosition(-8, 0, 0, DS3D_IMMEDIATE);
    b3->GetPosition(&position);
    EXPECT_EQ(position.x, 8.0f);
    d3->Release();
    b3->Release();
    listener->Release();
    primary->Release();
    CloseHandle(start);
}

TEST_F(DSoundTest, TheWriteCursorLeadsByTenMillisecondsAndLocksCanStartThere)
{
    const DWORD bytes = 4410 * 4; // 100 ms
    // Ten milliseconds at 44100 Hz are 441 frames, or 1764 bytes.
    const DWORD lead = 441 * 4;
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), std::string(bytes, '\0'));
    DWORD play = 1, write = 1;
    EXPECT_EQ(b->SetCurrentPosition(bytes), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetCurrentPosition(402), DS_OK);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u) << "to the start of its frame";
    EXPECT_EQ(write, 400u) << "no lead while stopped";
    b->Play(0, 0, DSBPLAY_LOOPING);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 400u + lead);
    // 100 frames move the play position by 400 bytes, and the write cursor keeps its distance.
    qtest::PullSink(100);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 800u);
    EXPECT_EQ(write, 800u + lead);

    // A lock from the write cursor starts there, whatever offset it names.
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The cursor is at 800 + 1764 = 2564, so the 8 bytes land there although the call names offset
    // 0.
    ASSERT_EQ(b->Lock(0, 8, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    ASSERT_EQ(n1, 8u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    std::memset(p1, 0x7F, n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    b->Stop();
    // From offset 0 the whole buffer is one region, whatever length is given. It is used here to
    // look at the memory around the earlier write.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, bytes);
    EXPECT_EQ(n2, 0u);
    const auto* seen = static_cast<const unsigned char*>(p1);
    const DWORD at = 800 + lead;
    EXPECT_EQ(seen[at - 1], 0);
    for (DWORD i = 0; i < 8; ++i)
        EXPECT_EQ(seen[at + i], 0x7F) << i;
    EXPECT_EQ(seen[at + 8], 0);
    // Nothing was changed, so 0 bytes are given as written; the pointer still has to be the one
    // the lock returned.
    ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);

    // Near the end the lead wraps, and the whole buffer from an offset comes
    // in two pieces.
    ASSERT_EQ(b->SetCurrentPosition(bytes - 4), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, bytes - 4);
    // The play position is 17636 and the lead 1764, together 19400. Taking off the buffer's 17640
    // bytes leaves 1760.
    EXPECT_EQ(write, lead - 4);
    ASSERT_EQ(b->Lock(400, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, bytes - 400);
    EXPECT_EQ(n2, 400u);
    ASSERT_EQ(b->Unlock(p1, 0, p2, 0), DS_OK);
}

// Uses no fixture, so it picks the output itself and puts the environment back at the end.
TEST(DirectSoundCreate, FailsCleanlyWithoutARealDevice)
{
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // SDL's dummy driver does open, but it makes no sound, so it must be refused just like a
    // driver that does not exist.
    for (const char* driver : {"dummy", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_AUDIODRIVER", driver, 1);
        IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
        EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
        EXPECT_EQ(ds, nullptr);
    }
    // A variable that was unset before has to be removed again; setting it to an empty string
    // would not be the same.
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    qplat::InjectDirectSoundFailure(qplat::DsFailure::Create, DSERR_ALLOCATED);
    IDirectSound8* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_ALLOCATED);
    qplat::ClearDirectSoundFailures();
    // No device was created, so there is no sink to pull from and no frames come back.
    EXPECT_EQ(qplat::PullSoundSink(nullptr, 0), 0u);
}

} // namespace

namespace {

TEST(DirectSoundCreate, TheNullOutputPlaysInRealTimeIntoNothing)
{
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    // The variable only has to be set while the device is created, so it is removed right after
    // that call and does not reach other tests.
    setenv("QUORVANE_SOUND_OUTPUT", "null", 1);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    unsetenv("QUORVANE_SOUND_OUTPUT");
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 441 * 4; // 10 ms
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    b->Play(0, 0, 0);
    // A short sound ends by itself on the output's own clock.
    DWORD status = DSBSTATUS_PLAYING;
    // Waits at least a second in total for a 10 ms sound, so a busy machine has room, and leaves
    // the loop as soon as the sound ends. Nobody pulls frames here; if the output did not advance
    // by itself, the status would stay at playing and the check below would fail.
    for (int i = 0; i < 500 && (status & DSBSTATUS_PLAYING); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        b->GetStatus(&status);
    }
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(qplat::PullSoundSink(nullptr, 1), 0u) << "not a sink";
    b->Release();
    ds->Release();
}

} // namespace
