// Movie playback: a film rendered by the movie graph, its current frame
// handed out as tightly packed bottom-up 24-bit BGR (width x height x 3
// bytes), its sound played on the engine's sound device.
#pragma once

#include "engine/core/ResourceBase.h"
#include "platform/dshow/DShow.h"

enum class MovieState : INT {
    Stopped = 0,
    Playing = 2,
};

class CMovie : public CResourceBase {
public:
    CMovie();
    ~CMovie() override;
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    int Release(int unused = 0) override;

    // 1 when the film renders; its sound goes to g_Sound when there is one.
    int Open(const char* path);
    int Play();
    int Stop();
    // The current frame, or null before Play, after Stop and before the
    // first frame.
    BYTE* GetFrame();
    int Close();

    // Hundredths of a decibel, -10000 to 0; 1 when accepted.
    int SetVolume(LONG volume);
    double GetPosition();
    double GetStopTime();
    LONG GetVideoWidth() const { return m_width; }
    LONG GetVideoHeight() const { return m_height; }
    MovieState GetState() const { return m_state; }
    INT GetFrameSize() const { return m_frameSize; }

private:
    void ReleaseInterfaces();

    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEventEx* m_events = nullptr;
    IVideoWindow* m_videoWindow = nullptr;
    IBasicAudio* m_audio = nullptr;
    IBasicVideo* m_video = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IMediaPosition* m_position = nullptr;
    IVideoFrameStep* m_frameStep = nullptr;
    IBaseFilter* m_grabberFilter = nullptr;
    ISampleGrabber* m_grabber = nullptr;
    INT m_frameSize = 0;
    BYTE* m_frameBuffer = nullptr; // AlignedAlloc, 16
    LONG m_width = 0;
    LONG m_height = 0;
    MovieState m_state = MovieState::Stopped;
};
