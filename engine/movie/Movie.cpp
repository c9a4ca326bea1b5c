/*
 * Plays a movie file through a DirectShow filter graph and hands out its pictures as RGB24 frames
 * in memory. Open builds the graph around a sample grabber, Play allocates the frame buffer and
 * runs the graph, and GetFrame copies the grabber's current sample into that buffer. Stop rewinds
 * and frees the buffer, so frames are available only between Play and Stop. The interface pointers
 * double as the record of how far Open got, which is why the other methods test them.
 */
#include "engine/movie/Movie.h"

#include "engine/movie/MovieSound.h"
#include "engine/sound/Sound.h"
#include "platform/win32/CodePage.h"

#include <cstdint>

namespace {

// Nulling the pointer makes a repeated call harmless and lets the null tests elsewhere work.
template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// On success the caller holds a reference, which ReleaseInterfaces gives back for the members.
template <class T>
bool Query(IGraphBuilder* graph, REFIID iid, T** out)
{
    return SUCCEEDED(graph->QueryInterface(iid, reinterpret_cast<void**>(out))) && *out;
}

} // namespace

CMovie::CMovie() { SetType(RESOURCE_MOVIE); }

CMovie::~CMovie() { CMovie::Release(); }

int CMovie::Open(const char* path)
{
    if (!path)
        return 0;
    // A second Open starts from nothing rather than leaking the first graph.
    Close();
    ReleaseInterfaces();
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))))
        return 0;
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IBaseFilter, reinterpret_cast<void**>(&m_grabberFilter))))
        return 0;
    if (FAILED(m_grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_grabber))))
        return 0;
    // Accepting only RGB24 makes the graph convert to three bytes a pixel ahead of the grabber.
    // The type and the filter must be in place before RenderFile, which connects the graph.
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    m_grabber->SetMediaType(&type);
    m_graph->AddFilter(m_grabberFilter, u"SampleGrabber");
    // The film's sound plays on the engine's device; without one the film
    // plays silent.
    if (auto output = CMovieSound::Create(g_Sound)) {
        IBaseFilter* renderer = nullptr;
        if (SUCCEEDED(qplat::CreateAudioRenderer(std::move(output), &renderer))) {
            m_graph->AddFilter(renderer, u"Audio Renderer");
            // The graph keeps its own reference to an added filter.
            renderer->Release();
        }
    }
    // The length -1 converts the terminator too, so a path may have at most MAX_PATH - 1 (259)
    // UTF-16 units; a longer one makes Open fail.
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, static_cast<int>(MAX_PATH)) == 0)
        return 0;
    if (FAILED(m_graph->RenderFile(wide, nullptr)))
        return 0;
    if (!Query(m_graph, IID_IMediaControl, &m_control) || !Query(m_graph, IID_IMediaEventEx, &m_events) ||
        !Query(m_graph, IID_IMediaSeeking, &m_seeking) || !Query(m_graph, IID_IMediaPosition, &m_position) ||
        !Query(m_graph, IID_IVideoWindow, &m_videoWindow) || !Query(m_graph, IID_IBasicVideo, &m_video) ||
        !Query(m_graph, IID_IBasicAudio, &m_audio))
        return 0;
    // Frame stepping is optional, unlike the interfaces above. The test is for S_OK exactly,
    // because SUCCEEDED would also accept S_FALSE.
    if (Query(m_graph, IID_IVideoFrameStep, &m_frameStep) && m_frameStep->CanStep(0, nullptr) != S_OK)
        ReleaseAndClear(m_frameStep);
    LONG w = 0;
    LONG h = 0;
    if (SUCCEEDED(m_video->GetVideoSize(&w, &h))) {
        m_width = w;
        m_height = h;
    }
    SetName(path);
    return 1;
}

int CMovie::Play()
{
    if (!m_grabber || !m_video || !m_videoWindow || !m_control)
        return 0;
    // Playing already: the buffer and the graph stay as they are.
    if (m_state == MovieState::Playing)
        return 1;
    AM_MEDIA_TYPE type{};
    if (FAILED(m_grabber->GetConnectedMediaType(&type)))
        return 0;
    CoTaskMemFree(type.pbFormat);
    LONG w = 0;
    LONG h = 0;
    if (FAILED(m_video->GetVideoSize(&w, &h)) || w <= 0 || h <= 0)
        return 0;
    // Consumers read width x height x 3 bytes.
    if (static_cast<std::uint64_t>(type.lSampleSize) < std::uint64_t(w) * std::uint64_t(h) * 3 ||
        type.lSampleSize > static_cast<ULONG>(INT32_MAX))
        return 0;
    AlignedFree(m_frameBuffer);
    m_frameBuffer = static_cast<BYTE*>(AlignedAlloc(type.lSampleSize, 16));
    if (!m_frameBuffer)
        return 0;
    m_frameSize = static_cast<INT>(type.lSampleSize);
    m_width = w;
    m_height = h;
    // Keeps the renderer's own window from appearing when the graph runs; it has to come before
    // Run.
    m_videoWindow->put_AutoShow(OAFALSE);
    // Buffering makes the grabber keep a copy of each sample, which GetCurrentBuffer in GetFrame
    // reads.
    if (FAILED(m_grabber->SetBufferSamples(TRUE)) || FAILED(m_control->Run())) {
        AlignedFree(m_frameBuffer);
        m_frameBuffer = nullptr;
        return 0;
    }
    m_state = MovieState::Playing;
    return 1;
}

// Returns 1 when nothing is playing, so Close may call it in any state. If the graph refuses to
// stop, the state and the buffer stay as they were.
int CMovie::Stop()
{
    if (m_state != MovieState::Playing)
        return 1;
    if (FAILED(m_control->Stop()))
        return 0;
    m_state = MovieState::Stopped;
    // Moves to time 0 and leaves the stop position alone; pausing then cues the graph there for
    // the next Play.
    LONGLONG start = 0;
    m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    m_control->Pause();
    AlignedFree(m_frameBuffer);
    m_frameBuffer = nullptr;
    return 1;
}

// The buffer belongs to the movie: the next call overwrites it and Stop frees it, so callers must
// not keep or free the pointer.
BYTE* CMovie::GetFrame()
{
    if (!m_grabber || !m_frameBuffer)
        return nullptr;
    // Passed in as the buffer's capacity; a local copy, since the call may write to it.
    LONG size = m_frameSize;
    if (FAILED(m_grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(m_frameBuffer))))
        return nullptr;
    return m_frameBuffer;
}

int CMovie::Close() { return Stop(); }

// In DirectShow's hundredths of a decibel: 0 is full volume, -10000 silence.
int CMovie::SetVolume(LONG volume)
{
    return m_audio && SUCCEEDED(m_audio->put_Volume(volume)) ? 1 : 0;
}

// In seconds; 0.0 also stands for a movie that is not open or a failed query.
double CMovie::GetPosition()
{
    REFTIME t = 0;
    return m_position && SUCCEEDED(m_position->get_CurrentPosition(&t)) ? t : 0.0;
}

double CMovie::GetStopTime()
{
    REFTIME t = 0;
    return m_position && SUCCEEDED(m_position->get_StopTime(&t)) ? t : 0.0;
}

void CMovie::ReleaseInterfaces()
{
    ReleaseAndClear(m_grabberFilter);
    ReleaseAndClear(m_grabber);
    ReleaseAndClear(m_events);
    ReleaseAndClear(m_seeking);
    ReleaseAndClear(m_position);
    ReleaseAndClear(m_control);
    ReleaseAndClear(m_audio);
    ReleaseAndClear(m_video);
    ReleaseAndClear(m_videoWindow);
    ReleaseAndClear(m_frameStep);
    // The last reference: the graph joins its decode thread here.
    ReleaseAndClear(m_graph);
    m_width = 0;
    m_height = 0;
    m_frameSize = 0;
}

int CMovie::Release(int unused)
{
    // Has to precede ReleaseInterfaces, because Stop works through m_control and m_seeking. When
    // Stop fails it leaves the buffer and the Playing state behind, so both are reset here as
    // well.
    Close();
    AlignedFree(m_frameBuffer);
    m_frameBuffer = nullptr;
    ReleaseInterfaces();
    m_state = MovieState::Stopped;
    return CResourceBase::Release(unused);
}
