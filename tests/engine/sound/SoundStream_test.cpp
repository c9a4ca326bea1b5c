#include "SoundFixture.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kSecond = kRate;

DWORD Size(const std::string& s)
{
    return static_cast<DWORD>(s.size());
}

// A mono track of a little over three seconds, encoded once.
const std::string& TrackOgg()
{
    static const std::string ogg = qtest::EncodeOgg(qtest::Signal(1, 145530, 7), 1, kRate);
    return ogg;
}

const std::vector<std::int16_t>& TrackPcm()
{
    static const std::vector<std::int16_t> pcm = qtest::DecodeOgg(TrackOgg());
    return pcm;
}

enum class Driver { Polled, Thread };

DWORD FlagsOf(Driver d)
{
    return d == Driver::Thread ? DSBCAPS_CTRLPOSITIONNOTIFY : 0;
}

class SoundStreamTest : public SoundFixture, public ::testing::WithParamInterface<Driver> {
protected:
    // Waits, boundedly, until the streaming thread has made `fills` fills.
    void AwaitFills(const CSoundBuffer& s, DWORD fills)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Fills(s, 0) < fills && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // Pulls frames as the game's frames would: 1/60 s at a time, with the
    // per-frame update, and with the thread's refills in step with the mix.
    // The left channel only (the sources are mono or checked per channel).
    std::vector<std::int16_t> Run(CSoundBuffer& s, std::size_t frames, int channel = 0)
    {
        std::vector<std::int16_t> out;
        out.reserve(frames);
        std::size_t done = 0;
        // The thread fills half 0, starts the buffer, and fills half 1 on
        // the notification of its start; then one half per boundary crossed.
        if (GetParam() == Driver::Thread && m_cursor == 0)
            AwaitFills(s, m_base + 2);
        while (done < frames) {
            const std::size_t n = std::min<std::size_t>(735, frames - done);
            // Never pull across a half boundary in one go: the refill of a
            // half must land before the mix comes back to it.
            const std::size_t toBoundary = kSecond - (m_cursor % kSecond);
            const std::size_t take = std::min(n, toBoundary);
            const auto chunk = qtest::PullSink(take);
            for (std::size_t i = 0; i < take; ++i)
                out.push_back(chunk[2 * i + channel]);
            done += take;
            m_cursor += take;
            if (GetParam() == Driver::Polled)
                s.UpdateAll();
            else if (m_cursor % kSecond == 0 && s.IsPlaying(0))
                AwaitFills(s, m_base + 2 + static_cast<DWORD>(m_cursor / kSecond));
        }
        return out;
    }

    // Before each play: where the fill count and the cursor start from.
    void Started(const CSoundBuffer& s)
    {
        m_base = Fills(s, 0);
        m_cursor = 0;
    }

    std::size_t m_cursor = 0; // frames pulled since the voice started
    DWORD m_base = 0;
};

std::vector<std::int16_t> Looped(const std::vector<std::int16_t>& pcm, std::size_t loopFrame, std::size_t frames)
{
    std::vector<std::int16_t> out;
    std::size_t i = 0;
    while (out.size() < frames) {
        out.push_back(pcm[i]);
        if (++i == pcm.size())
            i = loopFrame;
    }
    return out;
}

std::size_t FirstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : n;
}

TEST_P(SoundStreamTest, OggLoopsSampleExactAcrossManyRefills)
{
    const auto& pcm = TrackPcm();
    ASSERT_EQ(pcm.size(), 145530u);
    for (float loopStart : {0.0f, 1.5f, -0.1f}) {
        SCOPED_TRACE(loopStart);
        CSoundBuffer s;
        ASSERT_EQ(s.LoadFromMemory(TrackOgg().data(), "Bgm\\title.ogg", Size(TrackOgg()), 1, FlagsOf(GetParam())),
                  1);
        Started(s);
        ASSERT_EQ(s.PlayWithVolume(0, DSBPLAY_LOOPING, loopStart, 1), 0);
        const auto out = Run(s, 4 * pcm.size());
        // -0.1 as a float still loops, from 0 s.
        const std::size_t loopFrame = loopStart > 1.0f ? 66150 : 0;
        EXPECT_EQ(FirstDifference(out, Looped(pcm, loopFrame, out.size())), std::string::npos);
        EXPECT_EQ(s.IsPlaying(0), 1);
        s.Stop(0, 1);
        EXPECT_EQ(s.IsPlaying(0), 0);
        EXPECT_TRUE(TakeBoxes().empty());
    }
}

TEST_P(SoundStreamTest, EndOfDataPlaysOutAndStopsWithoutSpinning)
{
    const auto& pcm = TrackPcm();
    // Just past the last sample, as a float can hold it.
    const float end = static_cast<float>(pcm.size()) / kRate + 1e-5f;
    // No loop, a loop start at the very end, and one far past it: the data
    // is heard whole, then silence, then the voice is idle.
    for (float loopStart : {-1.0f, end, 100.0f}) {
        SCOPED_TRACE(loopStart);
        CSoundBuffer s;
        ASSERT_EQ(s.LoadFromMemory(TrackOgg().data(), "a.ogg", Size(TrackOgg()), 1, FlagsOf(GetParam())), 1);
        for (int round = 0; round < 2; ++round) {
            Started(s);
            ASSERT_EQ(s.Play(DSBPLAY_LOOPING, loopStart, 1), 0);
            const auto out = Run(s, 6 * kSecond);
            ASSERT_EQ(out.size(), 6 * kSecond);
            EXPECT_EQ(FirstDifference(std::vector<std::int16_t>(out.begin(), out.begin() + pcm.size()), pcm),
                      std::string::npos);
            EXPECT_TRUE(std::all_of(out.begin() + pcm.size(), out.end(), [](std::int16_t v) { return v == 0; }));
            if (GetParam() == Driver::Polled)
                s.UpdateAll();
            EXPECT_EQ(s.IsPlaying(0), 0);
            // The next play starts from the beginning again.
        }
        s.StopAll(1);
    }
}

TEST_P(SoundStreamTest, WithoutTheLoopingFlagTheBufferPlaysTwoSecondsOnce)
{
    const auto& pcm = TrackPcm();
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(TrackOgg().data(), "a.ogg", Size(TrackOgg()), 1, FlagsOf(GetParam())), 1);
    Started(s);
    ASSERT_EQ(s.Play(0, 0.0f, 1), 0);
    const auto out = Run(s, 2 * kSecond + 100);
    EXPECT_EQ(FirstDifference(std::vector<std::int16_t>(out.begin(), out.begin() + 2 * kSecond),
                              std::vector<std::int16_t>(pcm.begin(), pcm.begin() + 2 * kSecond)),
              std::string::npos);
    EXPECT_EQ(s.IsPlaying(0), 0);
    s.Stop(0, 1);
}

TEST_P(SoundStreamTest, ChainedOggStreamsEveryLinkFromTheFirstAndLoopsToIt)
{
    // Three files joined with cat (fixtures/README.md).
    std::string ogg;
    ASSERT_TRUE(qplat::ReadWholeFile(QEN_TEST_FIXTURES "/chain-three-links.ogg", ogg));
    std::vector<std::int16_t> left;
    for (const std::string& link : qtest::OggLinks(ogg)) {
        const auto pcm = qtest::DecodeOgg(link);
        for (std::size_t f = 0; f < pcm.size() / 2; ++f)
            left.push_back(pcm[2 * f]);
    }
    ASSERT_EQ(left.size(), 22050u + 13230u + 17640u);
    qtest::TempDir dir;
    dir.write("chain.ogg", ogg);
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile);
        CSoundBuffer s;
        if (fromFile)
            ASSERT_EQ(s.LoadFromFile(dir.file("chain.ogg").c_str(), 1, FlagsOf(GetParam())), 1);
        else
            ASSERT_EQ(s.LoadFromMemory(ogg.data(), "Bgm\\chain.ogg", Size(ogg), 1, FlagsOf(GetParam())), 1);
        Started(s);
        ASSERT_EQ(s.Play(DSBPLAY_LOOPING, 0.0f, 1), 0);
        const auto out = Run(s, 5 * left.size() / 2);
        EXPECT_EQ(FirstDifference(out, Looped(left, 0, out.size())), std::string::npos);
        s.Stop(0, 1);
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SoundStreamTest, WaveStreamsRestartFromTheBeginningOfTheirData)
{
    // 1.37 s of stereo: the data ends inside a half, on both channels.
    const auto sig = qtest::Signal(2, 60417, 5);
    const std::string wave = Stereo44(sig);
    std::vector<std::int16_t> left, right;
    for (std::size_t f = 0; f < sig.size() / 2; ++f) {
        left.push_back(sig[2 * f]);
        right.push_back(sig[2 * f + 1]);
    }
    qtest::TempDir dir;
    dir.write("loop.wav", wave);
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile);
        CSoundBuffer s;
        if (fromFile)
            ASSERT_EQ(s.LoadFromFile(dir.file("loop.wav").c_str(), 1, FlagsOf(GetParam())), 1);
        else
            ASSERT_EQ(s.LoadFromMemory(wave.data(), "loop.wav", Size(wave), 1, FlagsOf(GetParam())), 1);
        Started(s);
        ASSERT_EQ(s.Play(DSBPLAY_LOOPING, -1.0f, 1), 0);
        const auto out = Run(s, 5 * kSecond, fromFile);
        const auto& expect = fromFile ? right : left;
        EXPECT_EQ(FirstDifference(out, Looped(expect, 0, out.size())), std::string::npos);
        EXPECT_EQ(s.IsPlaying(0), 1) << "a WAVE stream never stops by itself";
        s.Stop(0, 1);
    }
}

TEST_P(SoundStreamTest, StopAndReplayAtAnyMomentNeitherHangsNorLeaks)
{
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(TrackOgg().data(), "a.ogg", Size(TrackOgg()), 1, FlagsOf(GetParam())), 1);
    std::uint32_t x = 12345;
    // Each polled start decodes two seconds; the thread's races want more rounds.
    const int rounds = GetParam() == Driver::Thread ? 300 : 80;
    for (int i = 0; i < rounds; ++i) {
        x = x * 1103515245u + 12345u;
        const int voice = s.Play(DSBPLAY_LOOPING, 0.0f, 1);
        ASSERT_EQ(voice, 0);
        switch ((x >> 16) % 4) {
        case 0: // stop at once, perhaps before the thread has started the buffer
            s.Stop(0, 1);
            break;
        case 1: // mix a little first
            qtest::PullSink((x >> 8) % 3000);
            s.Stop(0, 1);
            break;
        case 2: // play again while the first start may still be under way
            s.Play(DSBPLAY_LOOPING, 0.0f, 1);
            s.Stop(0, 1);
            break;
        default: // let it run a while before it stops
            qtest::PullSink(kSecond / 2);
            s.UpdateAll();
            std::this_thread::yield();
            s.Stop(0, 1);
        }
        ASSERT_EQ(s.IsPlaying(0), 0) << i;
        ASSERT_EQ(s.GetVoice(0)->thread, nullptr);
    }
    // After all that, a play still streams correctly from the start.
    Started(s);
    ASSERT_EQ(s.Play(DSBPLAY_LOOPING, 0.0f, 1), 0);
    const auto out = Run(s, 3 * kSecond);
    EXPECT_EQ(FirstDifference(out, Looped(TrackPcm(), 0, out.size())), std::string::npos);
    s.Release();
}

TEST_P(SoundStreamTest, MixingOnItsOwnThreadMeetsNoRace)
{
    CSoundBuffer music, effect;
    ASSERT_EQ(music.LoadFromMemory(TrackOgg().data(), "a.ogg", Size(TrackOgg()), 1, FlagsOf(GetParam())), 1);
    const std::string wave = qtest::MakeWave(1, 22050, 16, qtest::Pcm16(qtest::Signal(1, 3000)));
    ASSERT_EQ(effect.LoadFromMemory(wave.data(), "e.wav", Size(wave), 4, DSBCAPS_STATIC | DSBCAPS_CTRL3D), 1);
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        // About ten times faster than real time.
        while (!stop.load()) {
            qtest::PullSink(512);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 200; ++i) {
        music.PlayWithVolume(-(i % 10) * 100, DSBPLAY_LOOPING, 0.5f, 1);
        const int v = effect.Play(0, 0, 1);
        Vec3 p(static_cast<float>(i % 7), 0, 3);
        effect.Set3D(static_cast<DWORD>(v), &p, 1.0f, 0);
        effect.UpdateAll();
        music.UpdateAll();
        music.SetVolumeAll(-300);
        if (i % 3 == 0)
            music.Stop(0, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true);
    mixer.join();
    music.Release();
    effect.Release();
}

TEST_F(SoundFixture, APolledVoiceLeftWithoutUpdatesRepeatsItsBufferThenCatchesUp)
{
    const auto& pcm = TrackPcm();
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(TrackOgg().data(), "a.ogg", Size(TrackOgg()), 1, 0), 1);
    ASSERT_EQ(s.Play(DSBPLAY_LOOPING, 0.0f, 1), 0);
    // Three seconds without an update: the two seconds in the buffer, then
    // its first second again.
    auto out = qtest::PullSink(3 * kSecond);
    for (std::size_t f = 0; f < 3 * kSecond; ++f)
        ASSERT_EQ(out[2 * f], pcm[f % (2 * kSecond)]) << f;
    // The update finds the cursor in half 1 and refills half 0 with what the
    // decoder holds next, which is heard once the cursor wraps.
    s.UpdateAll();
    out = qtest::PullSink(2 * kSecond);
    for (std::size_t f = 0; f < 2 * kSecond; ++f)
        ASSERT_EQ(out[2 * f], pcm[kSecond + f]) << f;
    s.Stop(0, 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SoundStreamTest, ::testing::Values(Driver::Polled, Driver::Thread),
                         [](const auto& info) { return info.param == Driver::Polled ? "Polled" : "Thread"; });

} // namespace
