// A movie graph on films written by the tests, its sound going to a ring in
// memory that the test plays by hand, and the clock the test's.
#pragma once

#include "platform/dshow/DShow.h"
#include "platform/dshow/DShowTesting.h"
#include "platform/win32/Com.h"
#include "platform/win32/Time.h"
#include "support/TempDir.h"
#include "tools/moviewriter/MovieWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace dshowtest {

// An audio renderer output that keeps its ring in memory; the test moves
// the cursor by "playing" frames out of it.
class MemoryRing final : public qplat::AudioRendererOutput {
public:
    // The state lives apart from the output so that a test can reach it while the renderer owns
    // the MemoryRing, and after the graph has let it go. The methods that touch samples, cursor or
    // flags take the lock, because writing and playing may come from different threads.
    struct Shared {
        std::mutex lock;
        std::vector<std::int16_t> ring;
        // Counted in frames, from 0 to the ring's length less one; the left sample sits at twice
        // this index.
        DWORD cursor = 0;
        bool playing = false;
        LONG volume = 0;
        int starts = 0;
        int rewinds = 0;
    };

    // A second output on the same shared state clears and resizes the ring but keeps the cursor,
    // the flag and the counts left by the first.
    MemoryRing(std::shared_ptr<Shared> shared, DWORD frames) : m_shared(std::move(shared))
    {
        m_shared->ring.assign(std::size_t(frames) * 2, 0);
    }
    // Takes no lock because Write calls it with the lock held and std::mutex is not recursive; the
    // ring's size stays as the constructor set it.
    DWORD RingFrames() const override { return static_cast<DWORD>(m_shared->ring.size() / 2); }
    bool Write(DWORD offset, const std::int16_t* samples, DWORD frames) override
    {
        std::lock_guard lock(m_shared->lock);
        const DWORD n = RingFrames();
        for (DWORD i = 0; i < frames; ++i) {
            // The modulo carries a write past the end to the front: in a ring of 1000, 200 frames
            // at offset 900 fill frames 900 to 999 and then 0 to 99.
            m_shared->ring[((offset + i) % n) * 2] = samples[2 * i];
            m_shared->ring[((offset + i) % n) * 2 + 1] = samples[2 * i + 1];
        }
        return true;
    }
    bool GetPlayCursor(DWORD* frame) override
    {
        std::lock_guard lock(m_shared->lock);
        *frame = m_shared->cursor;
        return true;
    }
    bool Start() override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->playing = true;
        ++m_shared->starts;
        return true;
    }
    void Stop() override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->playing = false;
    }
    // Silences the ring as well as moving the cursor, so the sound of an earlier run is not heard
    // again; the playing flag and the volume stay.
    void Rewind() override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->cursor = 0;
        std::fill(m_shared->ring.begin(), m_shared->ring.end(), 0);
        ++m_shared->rewinds;
    }
    bool SetVolume(LONG volume) override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->volume = volume;
        return true;
    }

    // Plays frames from the cursor (nothing while stopped).
    static std::vector<std::int16_t> Play(Shared& s, std::size_t frames)
    {
        std::lock_guard lock(s.lock);
        std::vector<std::int16_t> out;
        // Callers get an empty vector here, so a test has to run the graph before it indexes into
        // the result.
        if (!s.playing)
            return out;
        const std::size_t n = s.ring.size() / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            out.push_back(s.ring[s.cursor * 2]);
            out.push_back(s.ring[s.cursor * 2 + 1]);
            // Playing does not erase: frames that are not overwritten come round again after one
            // ring length, which is how a missed refill shows up in the tests.
            s.cursor = static_cast<DWORD>((s.cursor + 1) % n);
        }
        return out;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

// The films, written once per program.
struct Films {
    qtest::TempDir dir;
    qtools::MovieSpec standard;  // 160x120, 25 fps, 1 s, stereo 44.1 kHz
    qtools::MovieSpec odd;       // 161x121
    qtools::MovieSpec longer;    // 3 s, for the ring
    qtools::MovieSpec mono32;    // mono 32 kHz sound
    qtools::MovieSpec silent;    // no sound
    std::string standardPath, oddPath, longerPath, mono32Path, silentPath;

    static const Films& Get();
};

inline const Films& Films::Get()
{
    // The films are declared before the flag whose initializer fills them in. As function statics
    // both are set up once, on the first call, so a film that can't be written is reported in the
    // test that made that call and not again.
    static Films f;
    static const bool written = [] {
        f.standard.width = 160;
        f.standard.height = 120;
        f.standard.frames = 25;
        // The other specs start as copies, so the standard one has to be complete by here; the odd
        // film gets its 25 frames this way.
        f.odd = f.standard;
        f.odd.width = 161;
        f.odd.height = 121;
        f.longer = f.standard;
        f.longer.frames = 75;
        f.mono32 = f.standard;
        f.mono32.channels = 1;
        f.mono32.sampleRate = 32000;
        f.mono32.amplitude[0] = 0.4;
        f.silent = f.standard;
        f.silent.audio = false;
        f.standardPath = f.dir.file("standard.mpg");
        f.oddPath = f.dir.file("odd.mpg");
        f.longerPath = f.dir.file("longer.mpg");
        f.mono32Path = f.dir.file("mono32.mpg");
        f.silentPath = f.dir.file("silent.mpg");
        std::string why;
        for (auto [spec, path] : {std::pair{&f.standard, &f.standardPath}, {&f.odd, &f.oddPath},
                                  {&f.longer, &f.longerPath}, {&f.mono32, &f.mono32Path},
                                  {&f.silent, &f.silentPath}}) {
            if (!qtools::WriteMovie(path->c_str(), *spec, &why))
                ADD_FAILURE() << "writing " << *path << ": " << why;
        }
        return true;
    }();
    (void)written;
    return f;
}

// Widens byte by byte without decoding, which suits ASCII paths.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Peak of one channel of interleaved stereo, from frame `from` on.
inline int Peak(const std::vector<std::int16_t>& s, int channel, std::size_t from = 0)
{
    int peak = 0;
    for (std::size_t i = from * 2 + static_cast<std::size_t>(channel); i < s.size(); i += 2)
        peak = std::max(peak, std::abs(int(s[i])));
    return peak;
}

// Rising zero crossings per second of one channel at 44,100 Hz.
inline double Frequency(const std::vector<std::int16_t>& s, int channel)
{
    // Each sample is compared with the one two places back, the same channel in the frame before.
    // One crossing more or less over 17640 frames moves the result by 2.5 Hz, so tolerances must
    // allow for the length played; an empty input gives NaN.
    int crossings = 0;
    for (std::size_t i = 2 + static_cast<std::size_t>(channel); i < s.size(); i += 2) {
        if (s[i - 2] < 0 && s[i] >= 0)
            ++crossings;
    }
    return crossings * 44100.0 / static_cast<double>(s.size() / 2);
}

// The delay (in frames, 0 to 4000) at which the left channel of what played
// in [from, to) best matches the writer's tone, and the mean distance there.
inline std::pair<int, double> BestLag(const std::vector<std::int16_t>& played, const qtools::MovieSpec& spec,
                                      std::size_t from, std::size_t to)
{
    // A lag of -1 comes back if nothing could be compared, as when `from` lies past the end of
    // what played.
    std::pair<int, double> best{-1, 1e30};
    for (int lag = 0; lag <= 4000; ++lag) {
        double error = 0;
        int n = 0;
        // Taking every seventh frame keeps the work down: 8000 frames need 1143 comparisons for
        // each of the 4001 lags.
        for (std::size_t i = from; i < to && 2 * i < played.size(); i += 7) {
            error += std::abs(played[2 * i] - qtools::ToneSample(spec, 0, static_cast<std::int64_t>(i) - lag));
            ++n;
        }
        if (n > 0 && error / n < best.second)
            best = {lag, error / n};
    }
    return best;
}

// Checks every row of a frame of the writer's picture: the left half blue,
// the right half white, at the columns beside the middle.
inline ::testing::AssertionResult RowsUnsheared(const std::vector<BYTE>& frame, int w, int h)
{
    // Four columns off the middle leave little room for drift: at a width of 161 they are columns
    // 76 and 84. Rows padded to 484 bytes but read as 483 would slide by a byte a row and soon
    // carry the edge past one of them.
    const int xl = w / 2 - 4;
    const int xr = w / 2 + 4;
    for (int y = h / 4 + 2; y < h - 1; ++y) {
        // Rows are tight and stored bottom first: at 161x121, y = 32 is stored row 88, at byte 88
        // * 483 = 42504.
        const BYTE* row = frame.data() + static_cast<std::size_t>(h - 1 - y) * w * 3;
        const BYTE* l = row + xl * 3;
        const BYTE* r = row + xr * 3;
        const bool blue = l[0] > 150 && l[1] < 110 && l[2] < 100;
        const bool white = r[0] > 200 && r[1] > 200 && r[2] > 200;
        if (!blue || !white)
            return ::testing::AssertionFailure()
                   << "row " << y << ": left " << int(l[0]) << "," << int(l[1]) << "," << int(l[2]) << " right "
                   << int(r[0]) << "," << int(r[1]) << "," << int(r[2]);
    }
    return ::testing::AssertionSuccess();
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // The clock is replaced before the test builds a graph, and TearDown gives it back after
        // the graph is released.
        qplat::SetTestClock(100000, false);
        // Graphs already alive before the test are counted here, so TearDown compares with this
        // number and not with zero.
        m_graphs = qplat::LiveFilterGraphs();
    }
    void TearDown() override
    {
        // Releasing comes first: the counts below judge what is left after it, and the interfaces
        // have to go before COM is closed.
        Drop();
        EXPECT_EQ(qplat::LiveFilterGraphs(), m_graphs) << "every graph released";
        EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
        qplat::ClearTestClock();
        CoUninitialize();
    }

    // Builds the graph with a grabber and, when asked, the memory ring.
    HRESULT Build(const std::string& path, bool withSound = true, DWORD ringFrames = 44100)
    {
        // The checks are EXPECT because gtest's ASSERT macros need a function returning void. The
        // pointers must be null on entry: a second Build in one test needs Drop first, or the old
        // references are lost and the graph count in TearDown fails.
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGrabber,
                                   reinterpret_cast<void**>(&grabber)),
                  S_OK);
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(grabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.formattype = FORMAT_VideoInfo;
        EXPECT_EQ(grabber->SetMediaType(&type), S_OK);
        // The filters join the graph before RenderFile so that it can use them when it connects
        // the film's streams.
        EXPECT_EQ(graph->AddFilter(filter, u"SampleGrabber"), S_OK);
        filter->Release();
        if (withSound) {
            IBaseFilter* renderer = nullptr;
            EXPECT_EQ(qplat::CreateAudioRenderer(std::make_unique<MemoryRing>(sound, ringFrames), &renderer), S_OK);
            EXPECT_EQ(graph->AddFilter(renderer, u"Audio Renderer"), S_OK);
            renderer->Release();
        }
        const std::u16string wide = Wide(path);
        const HRESULT hr = graph->RenderFile(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr);
        // The interfaces are fetched whatever RenderFile returned, which lets a test call Run on a
        // graph that failed to render.
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
        return hr;
    }

    void Drop()
    {
        // The graph's own pointer goes last, after its other interfaces and the grabber. Clearing
        // each pointer lets TearDown call this again after a test has done so, and the null check
        // passes over interfaces that were not fetched.
        for (qplat::dshow::Unknown** p :
             {reinterpret_cast<qplat::dshow::Unknown**>(&control), reinterpret_cast<qplat::dshow::Unknown**>(&seeking),
              reinterpret_cast<qplat::dshow::Unknown**>(&position), reinterpret_cast<qplat::dshow::Unknown**>(&events),
              reinterpret_cast<qplat::dshow::Unknown**>(&audio), reinterpret_cast<qplat::dshow::Unknown**>(&grabber),
              reinterpret_cast<qplat::dshow::Unknown**>(&graph)}) {
            if (*p) {
                (*p)->Release();
                *p = nullptr;
            }
        }
    }

    // Moves the clock and lets the decode thread catch up.
    void Advance(DWORD ms)
    {
        qplat::AdvanceTestClock(ms);
        // A failed ASSERT leaves Advance but not the test that called it.
        ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    }

    std::vector<BYTE> Frame()
    {
        LONG size = 0;
        // The first call, without a buffer, asks for the size and the second copies the frame. If
        // either is refused the result is empty, which FrameNumber turns into -2.
        if (FAILED(grabber->GetCurrentBuffer(&size, nullptr)))
            return {};
        std::vector<BYTE> f(static_cast<std::size_t>(size));
        if (FAILED(grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(f.data()))))
            return {};
        return f;
    }

    int FrameNumber(int w, int h)
    {
        const auto f = Frame();
        if (f.size() != std::size_t(w) * h * 3)
            return -2;
        return qtools::ReadFrameNumber(f.data(), w, h);
    }

    double Position()
    {
        // Times are in seconds, so a -1 that survives the call stands out as impossible.
        REFTIME t = -1;
        EXPECT_EQ(position->get_CurrentPosition(&t), S_OK);
        return t;
    }
    double StopTime()
    {
        REFTIME t = -1;
        EXPECT_EQ(position->get_StopTime(&t), S_OK);
        return t;
    }

    std::shared_ptr<MemoryRing::Shared> sound = std::make_shared<MemoryRing::Shared>();
    IGraphBuilder* graph = nullptr;
    ISampleGrabber* grabber = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaPosition* position = nullptr;
    IMediaEventEx* events = nullptr;
    IBasicAudio* audio = nullptr;
    int m_graphs = 0;
};

} // namespace dshowtest
