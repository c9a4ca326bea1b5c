// Shared internals of the movie layer: the libav reader, the queues between
// it and the renderers, the ring writer of the film's sound, and the two
// filters the graph knows (sample grabber, audio renderer).
#pragma once

#include "platform/dshow/DShow.h"
#include "platform/win32/ComObject.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFrame;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace qplat::dshow {

// Limits on what a file may claim, so a damaged one cannot make us allocate
// without bound.
constexpr int kMaxVideoSide = 8192;
constexpr std::int64_t kMaxVideoPixels = std::int64_t(8192) * 4096;
// Probe and analysis bounds for libavformat.
constexpr std::int64_t kProbeBytes = 5 * 1000 * 1000;
constexpr std::int64_t kAnalyzeMicroseconds = 5 * 1000 * 1000;
// Bytes read to count a film's frames for its length.
constexpr std::int64_t kLengthCountBytes = 256 * 1000 * 1000;
constexpr std::int64_t kLengthCountPackets = 1000 * 1000;
// Bytes the first frames may take to appear when the file is rendered.
constexpr std::int64_t kValidateBytes = 16 * 1000 * 1000;

struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoded video frame and its media time (from the film's start).
struct VideoFrame {
    FramePtr frame;
    REFERENCE_TIME time;
    bool clean; // decoded without concealment
    std::size_t bytes; // the memory its picture holds
};

// Decoded sound, resampled to kMovieAudioRate stereo 16-bit, from media
// frame `start` on (frames counted at kMovieAudioRate from the film's start).
class AudioQueue {
public:
    std::int64_t Start() const { return m_start; }
    std::int64_t End() const { return m_start + static_cast<std::int64_t>(Frames()); }
    std::size_t Frames() const { return (m_samples.size() - m_head) / kMovieAudioChannels; }
    const std::int16_t* Data() const { return m_samples.data() + m_head; }
    // Appends frames that begin at media frame `at`; an empty queue starts
    // there, a non-empty one takes them as following on.
    void Push(std::int64_t at, const std::int16_t* samples, std::size_t frames);
    void Pop(std::size_t frames);
    // Drops the frames before media frame `frame`.
    void DropBefore(std::int64_t frame);
    void Clear();

private:
    std::vector<std::int16_t> m_samples;
    std::size_t m_head = 0; // in samples
    std::int64_t m_start = 0;
};

// Reads one file with libavformat and decodes its best video and sound
// streams. Used by one thread at a time.
class MediaReader {
public:
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // Opens an engine path. wantAudio false leaves the sound undecoded.
    // Fails with the result RenderFile gives.
    static HRESULT Open(const std::string& enginePath, bool wantAudio, std::unique_ptr<MediaReader>* out);

    bool HasVideo() const { return m_video != nullptr; }
    bool HasAudio() const { return m_audio != nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    REFERENCE_TIME Duration() const { return m_duration; }
    REFERENCE_TIME FrameDuration() const { return m_frameDuration; }
    bool AtEnd() const { return m_state == State::Ended; }
    // The file has a sound stream, decoded or not.
    bool FileHasAudio() const { return m_fileHasAudio; }

    // Reads until every stream has given something (within a budget) and
    // keeps only the streams that did; fails when none did. What it decodes
    // is the start of the film.
    HRESULT Validate(std::deque<VideoFrame>& video, AudioQueue& audio);

    // Reads one packet (or, at the end, drains the decoders) and appends what
    // it decodes. False once everything has come out.
    bool ReadMore(std::deque<VideoFrame>& video, AudioQueue& audio);
    // Moves to media time `time`; frames before it are not delivered.
    bool Seek(REFERENCE_TIME time);

    // The frame as tightly packed bottom-up BGR24 of Width() x Height() into
    // dst (Width() * Height() * 3 bytes). A frame of another size is scaled.
    bool Convert(const AVFrame* frame, BYTE* dst);

    struct Io;

private:
    enum class State { Reading, Draining, Ended };
    MediaReader() = default;
    static HRESULT OpenContext(const std::string& enginePath, std::unique_ptr<Io>* io, AVFormatContext** format);
    HRESULT OpenStreams(bool wantAudio);
    void TakeLengthFromFrames(const std::string& enginePath);
    void Decode(AVCodecContext* codec, const AVPacket* packet, std::deque<VideoFrame>& video, AudioQueue& audio);
    void TakeVideo(AVFrame* frame, std::deque<VideoFrame>& video);
    void TakeAudio(AVFrame* frame, AudioQueue& audio);
    bool ConfigureResampler(const AVFrame* frame);
    REFERENCE_TIME MediaTime(std::int64_t pts, int streamIndex) const;

    std::unique_ptr<Io> m_io;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    int m_videoStream = -1;
    int m_audioStream = -1;
    AVPacket* m_packet = nullptr;
    AVFrame* m_decoded = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    int m_swrInRate = 0;
    int m_swrInFormat = -1;
    int m_swrInChannels = 0;
    std::vector<std::uint8_t> m_converted; // top-down, padded rows
    std::vector<std::int16_t> m_resampled;
    int m_width = 0;
    int m_height = 0;
    std::int64_t m_startUs = 0; // the film's start in AV_TIME_BASE units
    REFERENCE_TIME m_duration = 0;
    REFERENCE_TIME m_frameDuration = 0;
    REFERENCE_TIME m_lastVideoTime = -1;
    REFERENCE_TIME m_skipBefore = 0;  // after a seek
    std::int64_t m_audioNext = -1;     // media frame of the next resampled frame; -1: from the next pts
    State m_state = State::Reading;
    bool m_fileHasAudio = false;
    bool m_fileHasVideo = false;
    // The sound stream showed no channels or rate when probed: its first
    // frame lies past the probe's reach (a film whose sound starts late).
    bool m_audioUnprobed = false;
    int m_cleanFrames = 0; // video frames decoded without concealment
};

// Keeps an output's ring filled with the film's sound in step with the
// ring's play cursor: ring frame a (counted from the last Reset) plays media
// frame origin + a.
class AudioRingWriter {
public:
    // After the output was rewound: its frame 0 plays media frame `origin`.
    void Reset(AudioRendererOutput* output, std::int64_t origin);
    // Reads the cursor, drops what is late (before the clock's media frame
    // `now` or behind what the ring has taken), writes what fits and keeps
    // the ring silent past the written sound. Returns the film frames written.
    std::size_t Service(AudioQueue& queue, std::int64_t now);
    // The media frame up to which the ring takes sound at present.
    std::int64_t FillLimit() const;
    std::int64_t Played() const { return m_played; }
    std::int64_t Written() const { return m_written; }

private:
    bool WriteSilence(std::int64_t from, std::int64_t to);
    bool WriteAt(std::int64_t at, const std::int16_t* samples, std::size_t frames);

    AudioRendererOutput* m_output = nullptr;
    std::int64_t m_origin = 0;
    std::int64_t m_played = 0;  // ring frames played since Reset
    std::int64_t m_written = 0; // ring frames holding film sound (or its gaps)
    std::int64_t m_cleared = 0; // ring frames known silent or written
    DWORD m_lastCursor = 0;
    std::vector<std::int16_t> m_zeros;
};

// An identifier the layer's own filters answer, so the graph finds them.
extern const IID IID_QplatSampleGrabber;
extern const IID IID_QplatAudioRenderer;

class SampleGrabberFilter final : public ComObject<IBaseFilter, ISampleGrabber> {
public:
    SampleGrabberFilter() = default;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT SetBufferSamples(BOOL buffer) override;
    HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override;

    // The graph's side.
    bool AcceptsVideo() const;
    void Connect(int width, int height, REFERENCE_TIME frameDuration);
    bool Connected() const;
    bool Buffering() const { return m_buffering.load(); }
    // Converts a frame with the reader and makes it the current one.
    void Present(MediaReader& reader, const AVFrame* frame);
    // No current frame (after a seek).
    void Forget();
    std::uint64_t Presented() const { return m_presented.load(); }

private:
    mutable std::mutex m_lock;
    bool m_typeSet = false;
    AM_MEDIA_TYPE m_type{};
    bool m_connected = false;
    int m_width = 0;
    int m_height = 0;
    REFERENCE_TIME m_frameDuration = 0;
    std::vector<BYTE> m_front; // the current frame, under m_lock
    bool m_hasFrame = false;
    std::vector<BYTE> m_back;  // written by the presenting thread only
    std::atomic<bool> m_buffering{false};
    std::atomic<std::uint64_t> m_presented{0};
};

class AudioRendererFilter final : public ComObject<IBaseFilter> {
public:
    explicit AudioRendererFilter(std::unique_ptr<AudioRendererOutput> output) : m_output(std::move(output)) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    AudioRendererOutput* Output() const { return m_output.get(); }

private:
    std::unique_ptr<AudioRendererOutput> m_output;
};

HRESULT CreateFilterGraph(REFIID iid, void** out);

} // namespace qplat::dshow
