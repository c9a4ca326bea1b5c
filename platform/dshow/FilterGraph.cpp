// The filter graph: renders one file through the reader, paces its frames
// against the clock on one decode thread, hands them to the sample grabber,
// and keeps the audio renderer's ring filled.
//
// The reader, the queues and the ring writer belong to the decode thread
// while it runs and to the owner's thread otherwise (starting and joining
// the thread hands them over). m_lock guards the clock, the state, the
// events and the test seam's counters.
#include "platform/dshow/DShowTesting.h"
#include "platform/dshow/Internal.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>

namespace qplat::dshow {

namespace {

// How far ahead of the clock the picture is decoded.
constexpr REFERENCE_TIME kVideoLead = kReferenceTimePerSecond / 5;
// A stream needed now is read for even while the other one queues up, as
// some multiplexers store the picture well over a second ahead of its sound.
// Reading stops at a queue this far ahead of what is needed (past it the
// stream waited for has a gap or has ended) or at this much memory.
constexpr REFERENCE_TIME kMaxInterleave = 5 * kReferenceTimePerSecond;
// 192 shifted left by 20 is 201,326,592 bytes. QueuedBytes sums the queued pictures and sound
// against it.
constexpr std::size_t kMaxQueuedBytes = std::size_t(192) << 20;
// What Run decodes before the clock starts.
constexpr std::int64_t kPrerollAudioFrames = kMovieAudioRate / 10;
// The longest the decode thread sleeps between looks at the clock and the
// sound cursor.
constexpr auto kMaxWait = std::chrono::milliseconds(5);

// Multiplies before dividing to keep precision, then truncates: 50,000 units (5 ms) give 220
// frames, not 220.5.
std::int64_t MediaFrameOf(REFERENCE_TIME t) { return t * kMovieAudioRate / kReferenceTimePerSecond; }
// Truncates too, so a round trip can lose a frame: frame 220 becomes 49,886 units, which
// MediaFrameOf turns into 219.
REFERENCE_TIME TimeOfMediaFrame(std::int64_t f) { return f * kReferenceTimePerSecond / kMovieAudioRate; }

class FilterGraph;

// Guards s_graphs. It is taken before a graph's m_lock (the seam's waits do so), so code that
// holds m_lock must not take it.
std::mutex s_registryLock;
std::vector<FilterGraph*> s_graphs;
// Counts a thread from Run until JoinThread has joined it, so a paused graph still counts.
std::atomic<int> s_decodeThreads{0};

// AddFilter picks the renderers, RenderFile sets m_reader, and Run prerolls and starts the decode
// thread. Pause stops the clock but leaves that thread alive; Stop, a seek and the destructor join
// it. A null m_reader means that no file has been rendered yet, and many methods refuse to work
// then.
class FilterGraph final : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking,
                                           IMediaPosition, IVideoWindow, IBasicVideo, IBasicAudio, IVideoFrameStep> {
public:
    FilterGraph()
    {
        std::lock_guard lock(s_registryLock);
        s_graphs.push_back(this);
    }

    ~FilterGraph() override
    {
        {
            // Off the list first, so the test seam can no longer find a graph that is being torn
            // down. The lock is let go before the join below.
            std::lock_guard lock(s_registryLock);
            s_graphs.erase(std::find(s_graphs.begin(), s_graphs.end(), this));
        }
        // The decode thread uses the reader, the grabber and the output, so it must be gone before
        // they are released.
        JoinThread();
        if (AudioOut())
            AudioOut()->Stop();
        // Comes after the output is stopped, because AudioOut() returns null once there is no
        // reader.
        m_reader.reset();
        if (m_grabber)
            m_grabber->Release();
        if (m_audioRenderer)
            m_audioRenderer->Release();
        for (IBaseFilter* f : m_others)
            f->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Each interface is a base of its own with its own address, so the pointer must be cast to
        // the exact one asked for before it becomes a void*. Handing out `this` unconverted would
        // give callers the wrong method table.
        if (iid == IID_IGraphBuilder)
            *out = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl)
            *out = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaEventEx)
            *out = static_cast<IMediaEventEx*>(this);
        else if (iid == IID_IMediaSeeking)
            *out = static_cast<IMediaSeeking*>(this);
        else if (iid == IID_IMediaPosition)
            *out = static_cast<IMediaPosition*>(this);
        else if (iid == IID_IVideoWindow)
            *out = static_cast<IVideoWindow*>(this);
        else if (iid == IID_IBasicVideo)
            *out = static_cast<IBasicVideo*>(this);
        else if (iid == IID_IBasicAudio)
            *out = static_cast<IBasicAudio*>(this);
        else if (iid == IID_IVideoFrameStep)
            *out = static_cast<IVideoFrameStep*>(this);
        else {
            *out = nullptr;
            return kNoInterface;
        }
        AddRef();
        return S_OK;
    }

    // IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override
    {
        if (!filter)
            return E_POINTER;
        // Receives a reference from QueryInterface, which the graph keeps and the destructor
        // releases. That is why neither renderer branch calls AddRef.
        void* own = nullptr;
        // The renderers are chosen before rendering; the decode thread
        // reads them afterwards.
        if (!m_reader && !m_grabber && SUCCEEDED(filter->QueryInterface(IID_QplatSampleGrabber, &own))) {
            m_grabber = static_cast<SampleGrabberFilter*>(static_cast<IBaseFilter*>(own));
            return S_OK;
        }
        // The first audio renderer wins. A second one, or one added after RenderFile, falls
        // through to m_others and plays nothing.
        if (!m_reader && !m_audioRenderer && SUCCEEDED(filter->QueryInterface(IID_QplatAudioRenderer, &own))) {
            // The filter's QueryInterface answers this id with an IBaseFilter pointer, so the
            // void* has to go back through IBaseFilter before the downcast.
            m_audioRenderer = static_cast<AudioRendererFilter*>(static_cast<IBaseFilter*>(own));
            return S_OK;
        }
        // Someone else's filter: kept, but it takes no part in rendering.
        filter->AddRef();
        m_others.push_back(filter);
        return S_OK;
    }

    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override
    {
        if (!file)
            return E_POINTER;
        // A graph renders one file in its life; there is no way back to the unrendered state.
        if (m_reader)
            return VFW_E_WRONG_STATE;
        // With a length of -1 the count includes the terminating null: 0 is a failed conversion
        // and 1 an empty name, and both are refused below.
        const int n = WideCharToMultiByte(CP_ACP, 0, file, -1, nullptr, 0, nullptr, nullptr);
        if (n <= 1)
            return HRESULT_FILE_NOT_FOUND;
        std::string path(static_cast<std::size_t>(n), '\0');
        if (WideCharToMultiByte(CP_ACP, 0, file, -1, path.data(), n, nullptr, nullptr) != n)
            return HRESULT_FILE_NOT_FOUND;
        // Drops the null that the conversion wrote: "a.avi" converts to 6 bytes and the path keeps
        // 5.
        path.resize(static_cast<std::size_t>(n - 1));
        // The file is opened into locals, so a failure leaves m_reader null and RenderFile can be
        // called again.
        std::unique_ptr<MediaReader> reader;
        std::deque<VideoFrame> video;
        AudioQueue audio;
        if (HRESULT hr = OpenReader(path, &reader, video, audio); FAILED(hr))
            return hr;
        m_path = path;
        m_reader = std::move(reader);
        m_video = std::move(video);
        m_audio = std::move(audio);
        if (m_reader->HasVideo() && m_grabber && m_grabber->AcceptsVideo())
            m_grabber->Connect(m_reader->Width(), m_reader->Height(), m_reader->FrameDuration());
        // AudioOut() can answer from here on, as m_reader is set. The volume is still 0, full
        // level, because put_Volume refuses to work before a file is rendered.
        if (AudioOut())
            AudioOut()->SetVolume(m_volume);
        std::lock_guard lock(m_lock);
        m_duration = m_reader->Duration();
        m_stop = m_duration;
        m_position = 0;
        // The audio code is a success code (its top bit is clear), so a caller testing with
        // SUCCEEDED goes on and plays the film without its sound.
        return m_fileHasAudio && !m_reader->HasAudio() ? VFW_S_AUDIO_NOT_RENDERED : S_OK;
    }

    // IMediaControl
    HRESULT Run() override
    {
        if (!m_reader)
            return VFW_E_NOT_CONNECTED;
        // Remembered so that the output is started after m_lock is released.
        bool resumed = false;
        {
            std::lock_guard lock(m_lock);
            if (m_state == State_Running)
                return S_OK;
            // The thread outlives a pause. Pause has already folded the elapsed time into
            // m_position, so only the base of the clock needs setting again.
            if (m_threadAlive) {
                // From a pause: the clock goes on from where it stood.
                m_runBaseMs = timeGetTime();
                m_clockRunning = true;
                m_state = State_Running;
                ++m_wakeGen;
                m_wake.notify_all();
                resumed = true;
            }
        }
        if (resumed) {
            if (AudioOut())
                AudioOut()->Start();
            return S_OK;
        }
        // No decode thread runs here, so this thread may use the reader and the queues. It comes
        // before the clock base is taken, so the time spent decoding does not count as film time.
        Preroll();
        {
            std::lock_guard lock(m_lock);
            m_runBaseMs = timeGetTime();
            m_clockRunning = true;
            m_state = State_Running;
            // Lets a graph that is run again report its end again. m_quit is cleared as well
            // because JoinThread leaves it set, and the new thread would otherwise leave at once.
            m_completed = false;
            m_quit = false;
            // Set before the thread exists, under the lock. The new thread's first act is to take
            // m_lock, so it waits until this block has finished setting up.
            m_threadAlive = true;
            s_decodeThreads.fetch_add(1);
            m_thread = std::thread([this] { ThreadMain(); });
        }
        if (AudioOut())
            AudioOut()->Start();
        return S_OK;
    }

    HRESULT Pause() override
    {
        bool wasRunning = false;
        {
            std::lock_guard lock(m_lock);
            wasRunning = m_state == State_Running;
            if (wasRunning) {
                // Must come before m_clockRunning is cleared: PositionLocked adds the time since
                // m_runBaseMs only while that flag is set, so the other order would lose
                // everything played since Run.
                m_position = PositionLocked();
                m_clockRunning = false;
                ++m_wakeGen;
                m_wake.notify_all();
            }
            // From a stop the graph is cued where it stands; the thread
            // starts with Run.
            m_state = State_Paused;
        }
        if (wasRunning && AudioOut())
            AudioOut()->Stop();
        return S_OK;
    }

    HRESULT Stop() override
    {
        // Saves the position as it joins. Stop does not rewind: the next Run goes on from there,
        // and a caller who wants the start must seek to 0.
        JoinThread();
        if (AudioOut())
            AudioOut()->Stop();
        std::lock_guard lock(m_lock);
        m_state = State_Stopped;
        return S_OK;
    }

    HRESULT GetState(LONG, OAFilterState* state) override
    {
        // The time-out is not used, since Run, Pause and Stop set m_state before they return.
        if (!state)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *state = m_state;
        return S_OK;
    }

    // IMediaEventEx
    HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override
    {
        if (!eventCode || !param1 || !param2)
            return E_POINTER;
        // The waits below release m_lock while they sleep, which lets the decode thread post its
        // event.
        std::unique_lock lock(m_lock);
        auto ready = [&] { return !m_events.empty(); };
        // INFINITE is 0xFFFFFFFF, so a time-out of -1 waits for good. Other negative values are
        // raised to 0 and just look at the queue.
        if (static_cast<DWORD>(msTimeout) == INFINITE)
            m_changed.wait(lock, ready);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(std::max<LONG>(0, msTimeout)), ready);
        if (m_events.empty())
            return E_ABORT;
        *eventCode = m_events.front();
        *param1 = 0;
        *param2 = 0;
        m_events.pop_front();
        return S_OK;
    }

    // GetEvent hands out zero for both parameters, so there is nothing to free.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // IMediaSeeking
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override
    {
        // Only the two positioning bits count; other flag bits are ignored. Both modes and both
        // pointers are checked before anything is changed, so a refused call leaves the graph as
        // it was.
        const DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
        const DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
        if ((currentHow != AM_SEEKING_NoPositioning && currentHow != AM_SEEKING_AbsolutePositioning) ||
            (stopHow != AM_SEEKING_NoPositioning && stopHow != AM_SEEKING_AbsolutePositioning))
            return E_NOTIMPL;
        if ((currentHow && !current) || (stopHow && !stop))
            return E_POINTER;
        if (!m_reader)
            return VFW_E_NOT_CONNECTED;
        // Needs no join: the decode thread reads m_stop afresh under m_lock in each round.
        if (stopHow) {
            std::lock_guard lock(m_lock);
            m_stop = std::clamp<REFERENCE_TIME>(*stop, 0, m_duration);
        }
        if (!currentHow)
            return S_OK;
        // The state to return to, as the join below ends playback.
        OAFilterState was = State_Stopped;
        {
            std::lock_guard lock(m_lock);
            was = m_state;
        }
        // From here the reader and the queues belong to this thread. Seeking or clearing them
        // while the decode thread ran would be a data race.
        JoinThread();
        if (AudioOut())
            AudioOut()->Stop();
        const REFERENCE_TIME target = std::clamp<REFERENCE_TIME>(*current, 0, m_duration);
        // What is queued belongs to the old position. Left in place, pictures from there would be
        // shown or held against the new clock.
        m_video.clear();
        m_audio.Clear();
        if (m_grabber)
            m_grabber->Forget();
        HRESULT result = S_OK;
        if (!m_reader->Seek(target)) {
            // A demuxer that cannot seek still starts again from the top.
            std::unique_ptr<MediaReader> reader;
            std::deque<VideoFrame> video;
            AudioQueue audio;
            // Only a seek to 0 can be met by opening the file again. The new reader must have the
            // same streams and picture size, because the grabber was connected with the old ones
            // and is not connected again here.
            if (target == 0 && SUCCEEDED(OpenReader(m_path, &reader, video, audio)) &&
                reader->HasVideo() == m_reader->HasVideo() && reader->HasAudio() == m_reader->HasAudio() &&
                reader->Width() == m_reader->Width() && reader->Height() == m_reader->Height()) {
                m_reader = std::move(reader);
                m_video = std::move(video);
                m_audio = std::move(audio);
            } else {
                result = E_FAIL;
            }
        }
        {
            std::lock_guard lock(m_lock);
            m_position = target;
            m_completed = false;
            // Run returns at once when the state is already State_Running, so it has to look
            // stopped for the thread to be started again. A paused graph stays paused without a
            // thread, and its next Run prerolls at the target.
            m_state = was == State_Running ? State_Stopped : was;
        }
        if (was == State_Running)
            return FAILED(Run()) ? E_FAIL : result;
        return result;
    }

    HRESULT GetCurrentPosition(LONGLONG* current) override
    {
        if (!current)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *current = PositionLocked();
        return S_OK;
    }

    HRESULT GetStopPosition(LONGLONG* stop) override
    {
        if (!stop)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *stop = m_stop;
        return S_OK;
    }

    HRESULT GetDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *duration = m_duration;
        return S_OK;
    }

    // IMediaPosition
    HRESULT get_Duration(REFTIME* length) override
    {
        LONGLONG t = 0;
        // A null argument is passed on as null, so GetDuration does the check and the result is
        // written only on success. 25,000,000 units come out as 2.5 seconds.
        const HRESULT hr = GetDuration(length ? &t : nullptr);
        if (SUCCEEDED(hr))
            *length = static_cast<double>(t) / kReferenceTimePerSecond;
        return hr;
    }

    HRESULT get_CurrentPosition(REFTIME* time) override
    {
        LONGLONG t = 0;
        const HRESULT hr = GetCurrentPosition(time ? &t : nullptr);
        if (SUCCEEDED(hr))
            *time = static_cast<double>(t) / kReferenceTimePerSecond;
        return hr;
    }

    HRESULT get_StopTime(REFTIME* time) override
    {
        LONGLONG t = 0;
        const HRESULT hr = GetStopPosition(time ? &t : nullptr);
        if (SUCCEEDED(hr))
            *time = static_cast<double>(t) / kReferenceTimePerSecond;
        return hr;
    }

    // IVideoWindow
    HRESULT put_AutoShow(LONG autoShow) override
    {
        m_autoShow = autoShow;
        return S_OK;
    }

    HRESULT get_AutoShow(LONG* autoShow) override
    {
        if (!autoShow)
            return E_POINTER;
        *autoShow = m_autoShow;
        return S_OK;
    }

    // IBasicVideo
    HRESULT GetVideoSize(LONG* width, LONG* height) override
    {
        if (!width || !height)
            return E_POINTER;
        if (!m_reader || !m_reader->HasVideo())
            return VFW_E_NOT_CONNECTED;
        *width = m_reader->Width();
        *height = m_reader->Height();
        return S_OK;
    }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override
    {
        // 0 is full level and negative values are quieter. Without a rendered sound stream both
        // volume calls answer E_NOTIMPL.
        if (volume < -10000 || volume > 0)
            return E_INVALIDARG;
        if (!AudioOut() || !m_reader || !m_reader->HasAudio())
            return E_NOTIMPL;
        m_volume = volume;
        return AudioOut()->SetVolume(volume) ? S_OK : E_FAIL;
    }

    HRESULT get_Volume(LONG* volume) override
    {
        if (!volume)
            return E_POINTER;
        if (!AudioOut() || !m_reader || !m_reader->HasAudio())
            return E_NOTIMPL;
        *volume = m_volume;
        return S_OK;
    }

    // IVideoFrameStep
    HRESULT CanStep(LONG, IUnknown*) override { return S_FALSE; }

    // The test seam.
    bool WaitIdle(DWORD timeoutMs)
    {
        std::unique_lock lock(m_lock);
        if (!m_threadAlive)
            return true;
        // The decode thread reads m_syncRequested at the top of a round and copies it to
        // m_syncDone once a round finds no work. If a round that saw 3 is under way, this ticket
        // is 4, and only a round begun later can answer it.
        const std::uint64_t ticket = ++m_syncRequested;
        // Cuts short the thread's sleep, or stops it from going to sleep at the end of the round
        // it is in.
        ++m_wakeGen;
        m_wake.notify_all();
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_syncDone >= ticket || !m_threadAlive; });
    }

    bool ThreadAlive()
    {
        std::lock_guard lock(m_lock);
        return m_threadAlive;
    }

    std::uint64_t FramesPresented() const { return m_grabber ? m_grabber->Presented() : 0; }
    std::size_t PeakQueuedPictures() const { return m_peakPictures.load(); }

private:
    AudioRendererOutput* AudioOut() const
    {
        // Null unless there is a renderer, a rendered file and sound in its reader; the sound
        // paths test this one result. The decode thread calls it as well, which is why AddFilter
        // may not change the renderer after RenderFile.
        return m_audioRenderer && m_reader && m_reader->HasAudio() ? m_audioRenderer->Output() : nullptr;
    }

    HRESULT OpenReader(const std::string& path, std::unique_ptr<MediaReader>* out, std::deque<VideoFrame>& video,
                       AudioQueue& audio)
    {
        std::unique_ptr<MediaReader> reader;
        // The reader is told whether the graph has an audio renderer, so that renderer has to be
        // added before RenderFile.
        if (HRESULT hr = MediaReader::Open(path, m_audioRenderer != nullptr, &reader); FAILED(hr))
            return hr;
        m_fileHasAudio = reader->FileHasAudio();
        // Validate is given the queues, and callers keep them together with the reader: what it
        // has already read would otherwise be missing from the start of the film.
        if (HRESULT hr = reader->Validate(video, audio); FAILED(hr))
            return hr;
        *out = std::move(reader);
        return S_OK;
    }

    // Under m_lock.
    REFERENCE_TIME PositionLocked() const
    {
        // The unsigned 32-bit difference stays right when timeGetTime wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms, or 320,000 units. The result is held at m_stop, so the position stands
        // still there while the timer runs on.
        REFERENCE_TIME p = m_position;
        if (m_clockRunning)
            p += static_cast<REFERENCE_TIME>(static_cast<DWORD>(timeGetTime() - m_runBaseMs)) * 10000;
        return std::clamp<REFERENCE_TIME>(p, 0, m_stop);
    }

    void JoinThread()
    {
        {
            std::lock_guard lock(m_lock);
            // With no thread there is nothing to do, so callers need not check first.
            if (!m_threadAlive)
                return;
            // Freezes the position while the clock still counts, as in Pause.
            m_position = PositionLocked();
            m_clockRunning = false;
            m_quit = true;
            ++m_wakeGen;
            m_wake.notify_all();
        }
        // m_lock must be free here: the thread needs it to see m_quit, and joining with it held
        // would deadlock.
        m_thread.join();
        std::lock_guard lock(m_lock);
        m_threadAlive = false;
        s_decodeThreads.fetch_sub(1);
        // Frees a WaitIdle caller whose ticket will not be answered now that the thread is gone.
        m_changed.notify_all();
    }

    // On the owner's thread, before the decode thread starts: the first frame
    // shown at once and the first sound in the ring.
    void Preroll()
    {
        REFERENCE_TIME position = 0;
        {
            std::lock_guard lock(m_lock);
            position = PositionLocked();
        }
        // A tenth of a second past the position: at 2 s that is 88,200 + 4,410 = 92,610.
        const std::int64_t audioTarget = MediaFrameOf(position) + kPrerollAudioFrames;
        // Reads until there is one picture and enough sound, whichever of them the file has. It
        // gives up at the queue bounds or when ReadMore returns false, so a stream with a gap
        // cannot hold Run up for good.
        while (((m_reader->HasVideo() && m_video.empty()) || (AudioOut() && m_audio.End() < audioTarget)) &&
               MayQueueMore(position, TimeOfMediaFrame(audioTarget)) && m_reader->ReadMore(m_video, m_audio)) {
            NotePeak();
        }
        // The first picture is shown whatever its time, so there is an image before the clock
        // moves.
        if (!m_video.empty()) {
            if (m_grabber && m_grabber->Connected())
                m_grabber->Present(*m_reader, m_video.front().frame.get());
            m_video.pop_front();
        }
        if (AudioOut()) {
            // Rewind comes first because Reset takes the cursor to be at 0 and the ring to be
            // silent. The output is stopped at this point, as Rewind requires.
            AudioOut()->Rewind();
            // Makes ring frame 0 the sound due at the current position; Service then works out
            // from the cursor what is due.
            m_ring.Reset(AudioOut(), MediaFrameOf(position));
            m_ring.Service(m_audio, MediaFrameOf(position));
        }
    }

    bool PresentDue(REFERENCE_TIME now)
    {
        if (m_video.empty() || m_video.front().time > now)
            return false;
        // When late, skips to the newest picture that is due. With pictures at 0, 40 and 80 ms and
        // the clock at 90 ms, the first two are dropped and the one at 80 ms is shown.
        while (m_video.size() > 1 && m_video[1].time <= now)
            m_video.pop_front();
        if (m_grabber && m_grabber->Connected())
            m_grabber->Present(*m_reader, m_video.front().frame.get());
        m_video.pop_front();
        return true;
    }

    void NotePeak()
    {
        // A plain load and store is enough, as one thread at a time writes it: the owner during
        // Preroll, the decode thread afterwards.
        if (m_video.size() > m_peakPictures.load())
            m_peakPictures.store(m_video.size());
    }

    std::size_t QueuedBytes() const
    {
        // Stereo 16-bit sound takes 4 bytes a frame, so one second is 176,400 bytes.
        std::size_t bytes = m_audio.Frames() * kMovieAudioChannels * sizeof(std::int16_t);
        for (const VideoFrame& f : m_video)
            bytes += f.bytes;
        return bytes;
    }

    // Whether reading on for a picture due at `pictureDue` or a sound due
    // at `soundDue` stays within the bounds on what is queued.
    bool MayQueueMore(REFERENCE_TIME pictureDue, REFERENCE_TIME soundDue) const
    {
        if (QueuedBytes() >= kMaxQueuedBytes)
            return false;
        // Measured from the stream that is needed first. If that is due at 2 s, reading stops once
        // either queue reaches past 7 s.
        const REFERENCE_TIME needed = std::min(pictureDue, soundDue);
        const bool pictureFar = !m_video.empty() && m_video.back().time > needed + kMaxInterleave;
        const bool soundFar = m_audio.Frames() > 0 && TimeOfMediaFrame(m_audio.End()) > needed + kMaxInterleave;
        return !pictureFar && !soundFar;
    }

    bool NeedMore(REFERENCE_TIME now) const
    {
        if (m_reader->AtEnd())
            return false;
        // Stands for a stream that needs nothing, and drops out of the std::min in MayQueueMore.
        // Half the maximum leaves room to add kMaxInterleave without overflow.
        constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max() / 2;
        REFERENCE_TIME pictureDue = kNever;
        // With the clock at 1 s, reading goes on until the last queued picture is later than 1.2
        // s.
        if (m_reader->HasVideo() && (m_video.empty() || m_video.back().time <= now + kVideoLead))
            pictureDue = m_video.empty() ? now : m_video.back().time;
        REFERENCE_TIME soundDue = kNever;
        if (AudioOut()) {
            // Sound is wanted as far as the ring can take it, or up to the clock if the ring has
            // fallen behind.
            const std::int64_t wanted = std::max(m_ring.FillLimit(), MediaFrameOf(now));
            if (m_audio.End() < wanted)
                soundDue = TimeOfMediaFrame(std::max(m_audio.End(), MediaFrameOf(now)));
        }
        if (pictureDue == kNever && soundDue == kNever)
            return false;
        return MayQueueMore(pictureDue, soundDue);
    }

    void ThreadMain()
    {
        // Each round copies the shared state under m_lock, works on the reader and queues without
        // it, then takes it again to publish the results.
        std::unique_lock lock(m_lock);
        while (!m_quit) {
            // Both counters are read before the work, so a request or wake that arrives during the
            // round differs from these copies and is noticed at the end.
            const std::uint64_t ticket = m_syncRequested;
            const std::uint64_t wakeSeen = m_wakeGen;
            const REFERENCE_TIME now = PositionLocked();
            const REFERENCE_TIME stop = m_stop;
            const bool completed = m_completed;
            const bool running = m_clockRunning;
            // Decoding can be slow. With the lock free, the owner can still pause, read the
            // position or wait for events meanwhile.
            lock.unlock();

            bool worked = false;
            if (AudioOut())
                m_ring.Service(m_audio, MediaFrameOf(now));
            worked |= PresentDue(now);
            REFERENCE_TIME duration = -1;
            // One read a round, so that during a long catch-up the ring, the due pictures and
            // m_quit are still looked at between reads.
            if (NeedMore(now)) {
                const REFERENCE_TIME before = m_reader->Duration();
                m_reader->ReadMore(m_video, m_audio);
                NotePeak();
                if (m_reader->Duration() != before)
                    duration = m_reader->Duration();
                worked = true;
            }
            // The end: the clock at the stop time with no frame before it
            // still to come.
            const bool pictureDone =
                m_video.empty() ? (m_reader->AtEnd() || !m_reader->HasVideo()) : m_video.front().time >= stop;
            // With a picture, the end does not wait for the sound. A file of sound alone must have
            // been read to its end or have sound queued up to the stop time.
            const bool soundDone = m_reader->HasVideo() || !AudioOut() || m_reader->AtEnd() ||
                                   m_audio.End() >= MediaFrameOf(stop);
            const bool ends = !completed && now >= stop && pictureDone && soundDone;
            REFERENCE_TIME nextDue = m_video.empty() ? -1 : m_video.front().time;

            lock.lock();
            // Grows only while the stop time stands at the end of the film. A stop set earlier
            // through SetPositions is left alone, and the duration with it.
            if (duration >= 0 && m_stop == m_duration) {
                // A file without a stated length grows as it is read.
                m_duration = duration;
                m_stop = duration;
            }
            if (ends) {
                // Keeps later rounds at the stop time from posting the event again; Run and a seek
                // clear it.
                m_completed = true;
                m_events.push_back(EC_COMPLETE);
                m_changed.notify_all();
                worked = true;
            }
            // Goes round again without sleeping. Test tickets are therefore answered only after a
            // round that found nothing to show, read or report.
            if (worked)
                continue;
            if (ticket > m_syncDone) {
                m_syncDone = ticket;
                m_changed.notify_all();
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxWait);
            // Rounds up to whole milliseconds so the thread does not wake before the picture is
            // due: 12,000 units (1.2 ms) become 2 ms.
            if (running && nextDue > now && !TestClockActive())
                wait = std::min(wait, std::chrono::milliseconds((nextDue - now + 9999) / 10000));
            // Comparing with wakeSeen catches a notify sent while the lock was free, which the
            // condition variable alone would lose.
            m_wake.wait_for(lock, wait, [&] { return m_quit || m_wakeGen != wakeSeen; });
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;    // to the decode thread
    std::condition_variable m_changed; // to those waiting on events or the thread
    OAFilterState m_state = State_Stopped;
    bool m_clockRunning = false;
    // The timeGetTime reading when the clock last started; it has meaning only while
    // m_clockRunning is set.
    DWORD m_runBaseMs = 0;
    REFERENCE_TIME m_position = 0; // where the clock stood when it last stopped
    // Kept between 0 and m_duration.
    REFERENCE_TIME m_stop = 0;
    REFERENCE_TIME m_duration = 0;
    bool m_completed = false;
    std::deque<LONG> m_events;
    // True from Run until JoinThread, also while paused and after the end has been reported.
    bool m_threadAlive = false;
    bool m_quit = false;
    // Raised under m_lock with each notify of m_wake.
    std::uint64_t m_wakeGen = 0;
    std::uint64_t m_syncRequested = 0;
    std::uint64_t m_syncDone = 0;
    std::thread m_thread;

    // The owner's thread only.
    SampleGrabberFilter* m_grabber = nullptr;
    AudioRendererFilter* m_audioRenderer = nullptr;
    std::vector<IBaseFilter*> m_others;
    // Kept for SetPositions, which may have to open the file again.
    std::string m_path;
    bool m_fileHasAudio = false;
    LONG m_volume = 0;
    LONG m_autoShow = OATRUE;

    // The decoding side: the decode thread's while it runs.
    std::unique_ptr<MediaReader> m_reader;
    // Taken to be in time order: the front is the next picture due and the back shows how far
    // decoding has got.
    std::deque<VideoFrame> m_video;
    AudioQueue m_audio;
    AudioRingWriter m_ring;
    // Atomic because the seam reads it without m_lock while the decode thread may be raising it.
    std::atomic<std::size_t> m_peakPictures{0}; // the test seam's
};

// Under s_registryLock.
FilterGraph* FindGraph(IGraphBuilder* graph)
{
    // Compares addresses without touching `graph`, so a null pointer or one to a destroyed graph
    // is simply not found.
    for (FilterGraph* g : s_graphs) {
        if (static_cast<IGraphBuilder*>(g) == graph)
            return g;
    }
    return nullptr;
}

} // namespace

HRESULT CreateFilterGraph(REFIID iid, void** out)
{
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, out);
    // Drops the reference held since creation. The caller's reference from QueryInterface keeps
    // the graph alive; if that call failed, the graph is destroyed here.
    graph->Release();
    return hr;
}

} // namespace qplat::dshow

namespace qplat {

bool WaitForGraphIdle(IGraphBuilder* graph, DWORD timeoutMs)
{
    // Held through the whole wait, so the graph cannot leave the list meanwhile. Making or
    // destroying a graph on another thread blocks until the wait ends.
    std::lock_guard lock(dshow::s_registryLock);
    dshow::FilterGraph* g = dshow::FindGraph(graph);
    return g && g->WaitIdle(timeoutMs);
}

bool WaitForMoviesIdle(DWORD timeoutMs)
{
    std::lock_guard lock(dshow::s_registryLock);
    // The time-out applies to each graph in turn: with three graphs and 10,000 ms the call can
    // take up to 30 seconds.
    for (dshow::FilterGraph* g : dshow::s_graphs) {
        if (!g->WaitIdle(timeoutMs))
            return false;
    }
    return true;
}

int LiveFilterGraphs()
{
    std::lock_guard lock(dshow::s_registryLock);
    return static_cast<int>(dshow::s_graphs.size());
}

int RunningDecodeThreads() { return dshow::s_decodeThreads.load(); }

std::size_t PeakQueuedPictures(IGraphBuilder* graph)
{
    std::lock_guard lock(dshow::s_registryLock);
    dshow::FilterGraph* g = dshow::FindGraph(graph);
    // A graph that is not on the list reports 0 rather than an error.
    return g ? g->PeakQueuedPictures() : 0;
}

std::uint64_t FramesPresented(IGraphBuilder* graph)
{
    std::lock_guard lock(dshow::s_registryLock);
    dshow::FilterGraph* g = dshow::FindGraph(graph);
    return g ? g->FramesPresented() : 0;
}

} // namespace qplat
