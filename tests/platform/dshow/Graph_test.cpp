/*
 * Drives whole movie graphs through their COM interfaces and checks what comes out at both ends:
 * the picture through the sample grabber and the sound through the ring in memory. Most tests
 * build a graph on one of the generated films, run it, move the test clock by hand and wait for
 * decoding to settle before they look, so results depend on the clock and not on the machine's
 * speed. Frames carry their number in the picture, which lets a test say exactly which one is
 * showing. The rest covers class creation, damaged files, seeking, pausing, volume and the end of
 * the decode thread.
 */
#include "GraphFixture.h"

#include "support/SoundFiles.h"

#include <fstream>
#include <random>

using dshowtest::Films;
using dshowtest::GraphTest;
using dshowtest::MemoryRing;

// The writer's films start their picture about 11 ms after their sound (the
// muxer's timestamps), so frame k shows from about 40k + 11 ms: the tests
// look at 40k + 20 ms.

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so callers check the size before they cut pieces out of it.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a graph opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

// A plain TEST and not the fixture, whose SetUp would already have called CoInitialize: the first
// check needs a thread on which COM is not initialized.
TEST(DShowCom, ClassesNeedComAndKnowOnlyTheirOwn)
{
    // Starting from a non-null value shows that a failed creation clears the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    CoInitialize(nullptr);
    EXPECT_EQ(CoCreateInstance(MEDIATYPE_Video, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &p),
              REGDB_E_CLASSNOTREG);
    // Only the address matters: it serves as a non-null outer object, and the call has to refuse
    // it without calling through it.
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, reinterpret_cast<IUnknown*>(&outer), CLSCTX_INPROC_SERVER,
                               IID_IGraphBuilder, &p),
              CLASS_E_NOAGGREGATION);
    // The grabber is not a graph, and the graph has no grabber interface.
    EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &p),
              qplat::dshow::kNoInterface);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &p), S_OK);
    auto* graph = static_cast<IGraphBuilder*>(p);
    void* q = nullptr;
    EXPECT_EQ(graph->QueryInterface(IID_ISampleGrabber, &q), qplat::dshow::kNoInterface);
    // Each reference is handed back at once; one kept here would make the final Release return
    // more than 0.
    for (const IID* iid : {&IID_IMediaControl, &IID_IMediaEventEx, &IID_IMediaSeeking, &IID_IMediaPosition,
                           &IID_IVideoWindow, &IID_IBasicVideo, &IID_IBasicAudio, &IID_IVideoFrameStep}) {
        ASSERT_EQ(graph->QueryInterface(*iid, &q), S_OK);
        static_cast<qplat::dshow::Unknown*>(q)->Release();
    }
    IVideoFrameStep* step = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void**>(&step)), S_OK);
    EXPECT_EQ(step->CanStep(0, nullptr), S_FALSE);
    step->Release();
    // Nothing rendered: nothing to run or measure.
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    EXPECT_TRUE(FAILED(control->Run()));
    control->Release();
    // A count of 0 proves that the queries above were balanced, and the graph has to go before COM
    // is closed.
    EXPECT_EQ(graph->Release(), 0u);
    CoUninitialize();
}

// Files that are not films fail at RenderFile and leave nothing running.
TEST_F(GraphTest, MissingAndDamagedFilesDoNotRender)
{
    qtest::TempDir dir;
    const std::string film = ReadBytes(Films::Get().standardPath);
    // Guards the cuts below: substr(0, 64) and the scrambling from byte 64 need a film that was
    // really written.
    ASSERT_GT(film.size(), 4096u);
    std::string noise(200000, '\0');
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteBytes(dir.file("noise.mpg"), noise);
    WriteBytes(dir.file("empty.mpg"), "");
    WriteBytes(dir.file("header.mpg"), film.substr(0, 64));
    // A film that is noise after its first pack header.
    std::string scrambled = film;
    for (std::size_t i = 64; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(random());
    WriteBytes(dir.file("scrambled.mpg"), scrambled);

    for (const char* name : {"missing.mpg", "noise.mpg", "empty.mpg", "header.mpg", "scrambled.mpg", ""}) {
        SCOPED_TRACE(name);
        // Build still fetches the interfaces after a failed render, so the grabber and the control
        // can be questioned below. Drop then ends each round, because the next Build overwrites
        // the pointers.
        EXPECT_TRUE(FAILED(Build(dir.file(name))));
        AM_MEDIA_TYPE type{};
        EXPECT_EQ(grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
        EXPECT_TRUE(FAILED(control->Run()));
        Drop();
    }
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
}

// A cut-off film plays what it has to its end.
TEST_F(GraphTest, TruncatedFilmPlaysWhatItHas)
{
    qtest::TempDir dir;
    const std::string film = ReadBytes(Films::Get().standardPath);
    WriteBytes(dir.file("part.mpg"), film.substr(0, film.size() / 3));
    ASSERT_TRUE(SUCCEEDED(Build(dir.file("part.mpg"))));
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(FrameNumber(160, 120), 0);
    // Forty steps of 50 ms make 2 s, twice the length of the uncut film, so the end is reached
    // wherever the cut fell.
    for (int i = 0; i < 40; ++i)
        Advance(50);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The exact number depends on how much picture a third of the file holds, so the test asks
    // only that it moved beyond frame 0.
    const int last = FrameNumber(160, 120);
    EXPECT_GT(last, 0);
    EXPECT_EQ(Position(), StopTime());
}

TEST_F(GraphTest, ConnectedTypeIsTightBottomUpBgr24)
{
    const Films& films = Films::Get();
    // The odd width tells tight rows from padded ones: 161 * 3 is 483 bytes, where rows aligned to
    // four bytes would take 484 and the frame 58564 bytes instead of 58443.
    ASSERT_EQ(Build(films.oddPath), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(grabber->GetConnectedMediaType(&type), S_OK);
    EXPECT_TRUE(type.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(type.formattype == FORMAT_VideoInfo);
    EXPECT_EQ(type.lSampleSize, 161u * 121u * 3u);
    ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
    ASSERT_NE(type.pbFormat, nullptr);
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, 161);
    EXPECT_EQ(info->bmiHeader.biHeight, 121); // positive: bottom-up
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(info->bmiHeader.biSizeImage, 161u * 121u * 3u);
    // Reference time counts units of 100 ns, so 25 frames a second give 400,000.
    EXPECT_EQ(info->AvgTimePerFrame, kReferenceTimePerSecond / 25);
    // The format block comes from the COM allocator and belongs to the caller once
    // GetConnectedMediaType has returned it.
    CoTaskMemFree(type.pbFormat);
    IBasicVideo* video = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)), S_OK);
    LONG w = 0, h = 0;
    EXPECT_EQ(video->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 161);
    EXPECT_EQ(h, 121);
    video->Release();
}

TEST_F(GraphTest, GrabberGivesNothingUntilAskedAndShownAFrame)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    LONG size = 0;
    // The same error covers two states: buffering not switched on, and switched on with no frame
    // delivered. After Run the size is available without moving the clock.
    EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE) << "not buffering";
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE) << "no frame yet";
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 160 * 120 * 3);
    std::vector<BYTE> small(100);
    // The size argument also tells how much room the buffer has: 100 bytes can't take a frame of
    // 57,600.
    LONG room = 100;
    EXPECT_EQ(grabber->GetCurrentBuffer(&room, reinterpret_cast<LONG*>(small.data())), E_OUTOFMEMORY);
}

// A grabber asked for another format stays unconnected; the film still plays.
TEST_F(GraphTest, GrabberOfAnotherFormatStaysUnconnected)
{
    // The graph is put together by hand because Build would set the grabber to RGB24 video. The
    // interfaces not fetched here stay null and Drop skips them.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGrabber,
                               reinterpret_cast<void**>(&grabber)),
              S_OK);
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(grabber->SetMediaType(&type), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(grabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    graph->AddFilter(filter, u"SampleGrabber");
    filter->Release();
    // The silent film needs no audio renderer, so a plain S_OK can be expected although none was
    // added.
    const std::u16string wide = dshowtest::Wide(Films::Get().silentPath);
    ASSERT_EQ(graph->RenderFile(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr), S_OK);
    EXPECT_EQ(grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
}

// The clock, not the decoder, says which frame shows.
TEST_F(GraphTest, FramesFollowTheClock)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(FrameNumber(160, 120), 0) << "the first frame shows at once";
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    EXPECT_EQ(FrameNumber(160, 120), 0) << "and stays while the clock stands";
    Advance(20);
    EXPECT_EQ(FrameNumber(160, 120), 0);
    // The clock is now at 60 ms, and (60 - 11) / 40 rounds down to frame 1. The later steps reach
    // 260 ms for frame 6 and 660 ms for frame 16.
    Advance(40);
    EXPECT_EQ(FrameNumber(160, 120), 1);
    Advance(200);
    EXPECT_EQ(FrameNumber(160, 120), 6);
    EXPECT_NEAR(Position(), 0.26, 1e-9);
    // A jump shows the frame due, not the ones passed over.
    const std::uint64_t before = qplat::FramesPresented(graph);
    // Frames 7 to 15 fall due within this one step, yet the count of presented frames may grow by
    // just one.
    Advance(400);
    EXPECT_EQ(FrameNumber(160, 120), 16);
    EXPECT_EQ(qplat::FramesPresented(graph), before + 1);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
}

TEST_F(GraphTest, OddSizeFramesHaveUnshearedRows)
{
    ASSERT_EQ(Build(Films::Get().oddPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    for (int n : {0, 5, 13}) {
        // The steps add up: 220 ms shows frame 5 and a further 320 ms, 540 ms in all, shows frame
        // 13.
        Advance(n == 0 ? 0 : (n == 5 ? 220 : 320));
        const auto f = Frame();
        ASSERT_EQ(f.size(), 161u * 121u * 3u);
        EXPECT_EQ(qtools::ReadFrameNumber(f.data(), 161, 121), n);
        EXPECT_TRUE(dshowtest::RowsUnsheared(f, 161, 121));
    }
}

TEST_F(GraphTest, FilmPlayedToItsEndKeepsItsLastFrame)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // With a timeout of 0, E_ABORT means that no event is waiting.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_NEAR(StopTime(), 1.0, 0.05);
    ASSERT_EQ(control->Run(), S_OK);
    Advance(900);
    EXPECT_LT(Position(), StopTime());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    Advance(1000);
    // Exact equality holds because the position stops at the end of the film, although the clock
    // has gone on to 1.9 s.
    EXPECT_EQ(Position(), StopTime());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
    Advance(5000);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "the end is told once";
    // The film has 25 frames numbered from 0. Reaching the end does not stop the graph, so the
    // last one stays in the grabber and the state is still running.
    EXPECT_EQ(FrameNumber(160, 120), 24);
    OAFilterState state = -1;
    control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
}

// Stop joins the decode thread; a rewind and Run start again at frame 0.
TEST_F(GraphTest, StopRewindAndRunAgain)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(qplat::RunningDecodeThreads(), 1);
    Advance(500);
    ASSERT_EQ(FrameNumber(160, 120), 12);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
    // Moves the clock directly and not through Advance, as the graph is stopped and has no
    // decoding to wait for.
    qplat::AdvanceTestClock(1000);
    EXPECT_NEAR(Position(), 0.5, 1e-9) << "a stopped clock stands";
    LONGLONG start = 0;
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(Position(), 0.0);
    EXPECT_EQ(control->Pause(), S_OK);
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0) << "cued, not decoding";
    // FrameNumber gives -2 when the grabber has no frame of the right size, so the seek must have
    // cleared the one from before the stop.
    EXPECT_EQ(FrameNumber(160, 120), -2) << "no frame of the old run";
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(FrameNumber(160, 120), 0);
    Advance(140);
    // The rewind restarts media time as well: 140 ms after the second Run is frame 3, whatever the
    // clock showed before.
    EXPECT_EQ(FrameNumber(160, 120), 3);
    // Played to the end and rewound again.
    Advance(2000);
    ASSERT_EQ(FrameNumber(160, 120), 24);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(FrameNumber(160, 120), 0);
}

TEST_F(GraphTest, SeekWhileRunningAndStopPosition)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    // Positions are in units of 100 ns: 5,000,000 is 0.5 s and the stop at 7,000,000 is 0.7 s,
    // before the film's own end.
    LONGLONG at = kReferenceTimePerSecond / 2;
    LONGLONG stop = kReferenceTimePerSecond * 7 / 10;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    EXPECT_EQ(FrameNumber(160, 120), 12) << "the frame at 0.5 s";
    EXPECT_NEAR(StopTime(), 0.7, 1e-9);
    // Far past the new stop position, so the position has to rest at 0.7 s and completion is
    // reported there.
    Advance(1000);
    EXPECT_EQ(Position(), StopTime());
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), E_NOTIMPL);
}

TEST_F(GraphTest, PauseHoldsTheClockAndTheSound)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    Advance(220);
    ASSERT_EQ(control->Pause(), S_OK);
    EXPECT_FALSE(sound->playing);
    // These 400 ms must not count. Playing resumes from 220 ms, so 40 ms more make 260 ms and
    // frame 6, where a clock left running would be at 660 ms and frame 16.
    Advance(400);
    EXPECT_NEAR(Position(), 0.22, 1e-9);
    EXPECT_EQ(FrameNumber(160, 120), 5);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(sound->playing);
    Advance(40);
    EXPECT_EQ(FrameNumber(160, 120), 6);
}

// The ring holds the film's tones, left and right in their places, and
// stays in step over more than its own length.
TEST_F(GraphTest, SoundReachesTheRingInStep)
{
    const Films& films = Films::Get();
    ASSERT_EQ(Build(films.longerPath), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(sound->starts, 1);
    EXPECT_EQ(sound->rewinds, 1);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    std::vector<std::int16_t> played;
    // At 44,100 Hz 20 ms are 882 frames, so the device and the clock move at the same rate. In all
    // 123,480 frames play, 2.8 s of a 3 s film, and the ring of 44,100 is refilled several times.
    for (int step = 0; step < 140; ++step) {
        // 20 ms of clock, 882 frames of sound.
        const auto chunk = MemoryRing::Play(*sound, 882);
        played.insert(played.end(), chunk.begin(), chunk.end());
        Advance(20);
    }
    ASSERT_EQ(played.size(), 140u * 882u * 2u);
    // Left 0.5 and right 0.25 of full scale, after the decoder's start.
    std::vector<std::int16_t> body(played.begin() + 4410 * 2, played.begin() + 120000 * 2);
    EXPECT_NEAR(dshowtest::Peak(body, 0), 16384, 1200);
    EXPECT_NEAR(dshowtest::Peak(body, 1), 8192, 800);
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 440, 5);
    EXPECT_NEAR(dshowtest::Frequency(body, 1), 880, 8);
    // No gap or repeat: the tone lies as far from the film's own early on
    // as after the ring has gone round three times.
    const auto early = dshowtest::BestLag(played, films.longer, 8000, 16000);
    // These frames lie in the ring's third round, so sound lost or repeated at a wrap before them
    // would show as a different lag.
    const auto late = dshowtest::BestLag(played, films.longer, 110000, 118000);
    EXPECT_LT(early.second, 600) << "mean distance from the written tone";
    EXPECT_LT(late.second, 600);
    // Both lags have to be equal to the frame; a tolerance would let a small slip at each wrap
    // pass.
    EXPECT_EQ(early.first, late.first);
}

TEST_F(GraphTest, MonoSoundOfAnotherRateIsResampledToBothChannels)
{
    ASSERT_EQ(Build(Films::Get().mono32Path), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    // The whole stretch fits in the ring of 44,100 frames, so it can be played at once without
    // advancing the clock for a refill.
    const auto played = MemoryRing::Play(*sound, 30000);
    // Leaves out the first 4410 frames, 0.1 s, so that the start of the decoded sound does not
    // disturb the measurements.
    std::vector<std::int16_t> body(played.begin() + 4410 * 2, played.end());
    EXPECT_NEAR(dshowtest::Peak(body, 0), 0.4 * 32767, 1200);
    EXPECT_NEAR(dshowtest::Peak(body, 1), 0.4 * 32767, 1200);
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 440, 5);
}

TEST_F(GraphTest, VolumeGoesToTheOutput)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    LONG v = 1;
    EXPECT_EQ(audio->get_Volume(&v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(audio->put_Volume(-2500), S_OK);
    // Read from the output's own state, which shows that the value went through the renderer and
    // was not just remembered by the graph.
    EXPECT_EQ(sound->volume, -2500);
    // The accepted range is -10000 to 0, so these two lie one step outside it at either end, and
    // the volume set before has to survive them.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(sound->volume, -2500);
    EXPECT_EQ(audio->get_Volume(&v), S_OK);
    EXPECT_EQ(v, -2500);
}

TEST_F(GraphTest, FilmWithoutSoundOrRendererHasNoVolume)
{
    ASSERT_EQ(Build(Films::Get().silentPath), S_OK);
    EXPECT_EQ(audio->put_Volume(-100), E_NOTIMPL);
    // Needed between two builds, since Build writes over the pointers without releasing what they
    // hold.
    Drop();
    // A success code and not a failure: the film renders, only its sound has nowhere to go.
    ASSERT_EQ(Build(Films::Get().standardPath, false), VFW_S_AUDIO_NOT_RENDERED);
    EXPECT_EQ(audio->put_Volume(-100), E_NOTIMPL);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    Advance(420);
    EXPECT_EQ(FrameNumber(160, 120), 10) << "the picture plays without sound";
}

// A sound file alone renders, with the grabber left unconnected.
TEST_F(GraphTest, SoundOnlyFileRendersWithoutPicture)
{
    qtest::TempDir dir;
    // One second of stereo. The sine runs over the sample index, so left and right take alternate
    // points of one wave, and both peak near 8000.
    std::vector<std::int16_t> pcm(44100 * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    WriteBytes(dir.file("tone.wav"), qtest::MakeWave(2, 44100, 16, qtest::Pcm16(pcm)));
    ASSERT_EQ(Build(dir.file("tone.wav")), S_OK);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    const auto played = MemoryRing::Play(*sound, 4410);
    EXPECT_NEAR(dshowtest::Peak(played, 0), 8000, 10);
    // Goes past the end of the one second of sound; without a picture the position still has to
    // run to the stop time.
    Advance(1500);
    EXPECT_EQ(Position(), StopTime());
}

TEST_F(GraphTest, ReleasingARunningGraphJoinsItsThread)
{
    ASSERT_EQ(Build(Films::Get().standardPath), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    Advance(100);
    EXPECT_EQ(qplat::RunningDecodeThreads(), 1);
    // No Stop comes before this: letting go of the last references has to end the decode thread by
    // itself, and the count must be 0 as soon as Drop returns.
    Drop();
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
}
