// The libav side of the graph: demuxing through our own file layer, the
// best video and sound streams decoded on the calling thread, frames turned
// into tightly packed bottom-up BGR24, sound resampled to 44,100 Hz stereo.
#include "platform/dshow/Internal.h"

#include "platform/win32/File.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qplat::dshow {

void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// A decoded sound frame larger than this is damage, not sound.
constexpr int kMaxAudioFrameSamples = 1 << 20;
constexpr int kMaxAudioChannels = 64;
constexpr int kMaxAudioRate = 1000000;
constexpr AVRational kReferenceTimeBase{1, static_cast<int>(kReferenceTimePerSecond)};

// libav's messages about damaged films would flood stderr; QUORVANE_AV_LOG
// in the environment brings its warnings back.
void QuietLibav()
{
    static const bool once = [] {
        av_log_set_level(std::getenv("QUORVANE_AV_LOG") ? AV_LOG_WARNING : AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

std::int64_t MediaFrameOf(REFERENCE_TIME t)
{
    return av_rescale(t, kMovieAudioRate, kReferenceTimePerSecond);
}

} // namespace

// The file under a custom I/O context, so libav reads only this one regular
// file through the window layer (a FIFO or a device never opens).
struct MediaReader::Io {
    ReadOnlyFile file;
    std::int64_t size = 0;
    std::int64_t pos = 0;
    AVIOContext* avio = nullptr;

    ~Io()
    {
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }

    static int Read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* io = static_cast<Io*>(opaque);
        if (size <= 0)
            return AVERROR(EINVAL);
        const std::int64_t left = io->size - io->pos;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = static_cast<int>(std::min<std::int64_t>(size, left));
        if (!io->file.ReadAt(static_cast<std::uint64_t>(io->pos), buf, static_cast<std::size_t>(n)))
            return AVERROR(EIO);
        io->pos += n;
        return n;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* io = static_cast<Io*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return io->size;
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = io->pos;
        else if (whence == SEEK_END)
            base = io->size;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
            return AVERROR(EINVAL);
        io->pos = base + offset;
        return io->pos;
    }
};

MediaReader::~MediaReader()
{
    sws_freeContext(m_sws);
    swr_free(&m_swr);
    av_frame_free(&m_decoded);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    avformat_close_input(&m_format);
}

HRESULT MediaReader::OpenContext(const std::string& enginePath, std::unique_ptr<Io>* io, AVFormatContext** format)
{
    *io = std::make_unique<Io>();
    Io& in = **io;
    if (!in.file.Open(enginePath.c_str()))
        return HRESULT_FILE_NOT_FOUND;
    in.size = in.file.Size();
    if (in.size <= 0)
        return VFW_E_UNKNOWN_FILE_TYPE;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return E_OUTOFMEMORY;
    in.avio = avio_alloc_context(buffer, kIoBufferBytes, 0, &in, &Io::Read, nullptr, &Io::Seek);
    if (!in.avio) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }

    *format = avformat_alloc_context();
    if (!*format)
        return E_OUTOFMEMORY;
    (*format)->pb = in.avio;
    (*format)->probesize = kProbeBytes;
    (*format)->format_probesize = 1 << 20;
    (*format)->max_analyze_duration = kAnalyzeMicroseconds;
    (*format)->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
    AVDictionary* options = nullptr;
    // Nested opens (playlists, references) may reach local files only.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = MapPath(enginePath);
    const int opened = avformat_open_input(format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        *format = nullptr; // freed by the failed open
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    return S_OK;
}

HRESULT MediaReader::Open(const std::string& enginePath, bool wantAudio, std::unique_ptr<MediaReader>* out)
{
    QuietLibav();
    out->reset();
    std::unique_ptr<MediaReader> r(new MediaReader);
    if (HRESULT hr = OpenContext(enginePath, &r->m_io, &r->m_format); FAILED(hr))
        return hr;
    if (avformat_find_stream_info(r->m_format, nullptr) < 0)
        return VFW_E_INVALID_FILE_FORMAT;
    if (HRESULT hr = r->OpenStreams(wantAudio); FAILED(hr))
        return hr;
    r->TakeLengthFromFrames(enginePath);
    *out = std::move(r);
    return S_OK;
}

// A container's length may be an estimate: an MPEG program stream's comes
// from the last time stamps near its end, which often stand frames before
// it. The video's frames at its rate give the whole film, and a caller that
// ends the film at its stop time must not cut its last frames. The frames
// are counted in a pass of their own over the packets, not decoded, within
// a bound of bytes.
void MediaReader::TakeLengthFromFrames(const std::string& enginePath)
{
    if (!m_video)
        return;
    std::unique_ptr<Io> io;
    AVFormatContext* format = nullptr;
    AVPacket* packet = av_packet_alloc();
    if (packet && SUCCEEDED(OpenContext(enginePath, &io, &format))) {
        const AVCodecID codec = m_format->streams[m_videoStream]->codecpar->codec_id;
        std::int64_t frames = 0;
        std::int64_t first = AV_NOPTS_VALUE;
        std::int64_t packets = 0;
        // A damaged index may name the same bytes over and over: the packets
        // are bounded as well as the bytes.
        while (io->pos <= kLengthCountBytes && ++packets <= kLengthCountPackets && av_read_frame(format, packet) >= 0) {
            const int s = packet->stream_index;
            if (s == m_videoStream && s < static_cast<int>(format->nb_streams) &&
                format->streams[s]->codecpar->codec_id == codec) {
                ++frames;
                if (packet->pts != AV_NOPTS_VALUE && (first == AV_NOPTS_VALUE || packet->pts < first))
                    first = packet->pts;
            }
            av_packet_unref(packet);
        }
        // Where the first frame stands, when it stands inside the film.
        REFERENCE_TIME start = 0;
        if (first != AV_NOPTS_VALUE) {
            start = av_rescale_q(first, format->streams[m_videoStream]->time_base, kReferenceTimeBase) -
                    av_rescale_q(m_startUs, AV_TIME_BASE_Q, kReferenceTimeBase);
            if (start < 0 || start > m_duration)
                start = 0;
        }
        if (frames > 0 && frames <= kLengthCountPackets)
            m_duration = std::max(m_duration, start + frames * m_frameDuration);
    }
    avformat_close_input(&format);
    av_packet_free(&packet);
}

namespace {

AVCodecContext* OpenDecoder(AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // One core: libav's own worker threads would be invisible to the
    // sanitizers and are not needed for a film.
    ctx->thread_count = 1;
    ctx->max_pixels = kMaxVideoPixels;
    ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

bool SizeAllowed(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxVideoSide && height <= kMaxVideoSide &&
           std::int64_t(width) * height <= kMaxVideoPixels;
}

} // namespace

HRESULT MediaReader::OpenStreams(bool wantAudio)
{
    const int video = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        AVStream* st = m_format->streams[video];
        // A cover picture of a sound file is not a film.
        m_fileHasVideo = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
        if (m_fileHasVideo && SizeAllowed(st->codecpar->width, st->codecpar->height)) {
            m_video = OpenDecoder(st);
            if (m_video)
                m_videoStream = video;
        }
    }
    int audio = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The best-stream search passes over a sound stream the probe found no
    // frame of (no channels, no rate yet): the first such stream is taken.
    for (unsigned i = 0; audio < 0 && i < m_format->nb_streams; ++i)
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = static_cast<int>(i);
    m_fileHasAudio = audio >= 0;
    if (wantAudio) {
        if (audio >= 0) {
            // Channels and rate of 0 are not known yet: the probe met no
            // sound frame, as in a film whose sound starts after its reach.
            // Each decoded frame brings its own, checked as it comes.
            const AVCodecParameters* par = m_format->streams[audio]->codecpar;
            const int channels = par->ch_layout.nb_channels;
            if (channels >= 0 && channels <= kMaxAudioChannels && par->sample_rate >= 0 &&
                par->sample_rate <= kMaxAudioRate) {
                m_audio = OpenDecoder(m_format->streams[audio]);
                if (m_audio) {
                    m_audioStream = audio;
                    m_audioUnprobed = channels == 0 || par->sample_rate == 0;
                }
            }
        }
    }
    if (!m_video && !m_audio)
        return VFW_E_UNSUPPORTED_STREAM;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (static_cast<int>(i) != m_videoStream && static_cast<int>(i) != m_audioStream)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
    m_packet = av_packet_alloc();
    m_decoded = av_frame_alloc();
    if (!m_packet || !m_decoded)
        return E_OUTOFMEMORY;

    m_startUs = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
    if (m_video) {
        m_width = m_video->width;
        m_height = m_video->height;
        const AVStream* st = m_format->streams[m_videoStream];
        AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = st->r_frame_rate;
        m_frameDuration = (rate.num > 0 && rate.den > 0) ? av_rescale(kReferenceTimePerSecond, rate.den, rate.num)
                                                         : kReferenceTimePerSecond / 25;
        if (m_frameDuration <= 0 || m_frameDuration > kReferenceTimePerSecond)
            m_frameDuration = kReferenceTimePerSecond / 25;
    }
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
        m_duration = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, kReferenceTimeBase);
    } else {
        for (int s : {m_videoStream, m_audioStream}) {
            if (s < 0)
                continue;
            const AVStream* st = m_format->streams[s];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                m_duration = std::max(m_duration, av_rescale_q(st->duration, st->time_base, kReferenceTimeBase));
        }
    }
    return S_OK;
}

REFERENCE_TIME MediaReader::MediaTime(std::int64_t pts, int streamIndex) const
{
    const REFERENCE_TIME t = av_rescale_q(pts, m_format->streams[streamIndex]->time_base, kReferenceTimeBase);
    return t - av_rescale_q(m_startUs, AV_TIME_BASE_Q, kReferenceTimeBase);
}

HRESULT MediaReader::Validate(std::deque<VideoFrame>& video, AudioQueue& audio)
{
    // Render only what decodes: read until each stream has given something,
    // within a budget, so noise that probes as a format still fails here.
    // A film's picture must begin with a frame that decodes whole: one made
    // up by concealment means the file is damaged. A film's sound that the
    // probe never met starts seconds in: it is not waited for here (that
    // would queue the picture up to it), and stays, heard when it comes.
    const bool awaitSound = m_audio && (!m_audioUnprobed || !m_video);
    const std::int64_t until = m_io->pos + kValidateBytes;
    while ((m_video && m_cleanFrames == 0) || (awaitSound && audio.Frames() == 0)) {
        if (m_io->pos > until || !ReadMore(video, audio))
            break;
    }
    if (m_fileHasVideo && m_cleanFrames == 0)
        return VFW_E_UNSUPPORTED_STREAM;
    while (!video.empty() && !video.front().clean)
        video.pop_front();
    if (awaitSound && audio.Frames() == 0) {
        avcodec_free_context(&m_audio);
        m_audioStream = -1;
    }
    if (!m_video && !m_audio)
        return VFW_E_UNSUPPORTED_STREAM;
    if (m_video) {
        // The first frame's size is the film's size from here on.
        m_width = video.front().frame->width;
        m_height = video.front().frame->height;
        if (!SizeAllowed(m_width, m_height))
            return VFW_E_UNSUPPORTED_STREAM;
    }
    if (m_duration <= 0) {
        // No length in the file: the end of what was seen so far, then
        // whatever the rest of the film adds as it plays.
        if (!video.empty())
            m_duration = video.back().time + m_frameDuration;
        if (audio.Frames() > 0)
            m_duration = std::max(m_duration, av_rescale(audio.End(), kReferenceTimePerSecond, kMovieAudioRate));
    }
    return S_OK;
}

bool MediaReader::ReadMore(std::deque<VideoFrame>& video, AudioQueue& audio)
{
    if (m_state == State::Ended)
        return false;
    if (m_state == State::Reading) {
        const int e = av_read_frame(m_format, m_packet);
        if (e >= 0) {
            if (m_packet->stream_index == m_videoStream && m_video)
                Decode(m_video, m_packet, video, audio);
            else if (m_packet->stream_index == m_audioStream && m_audio)
                Decode(m_audio, m_packet, video, audio);
            av_packet_unref(m_packet);
            return true;
        }
        // The end, or damage we cannot read past: what is decoded plays out.
        m_state = State::Draining;
    }
    if (m_video)
        Decode(m_video, nullptr, video, audio);
    if (m_audio) {
        Decode(m_audio, nullptr, video, audio);
        if (m_swr && m_audioNext >= 0) {
            const int left = swr_get_out_samples(m_swr, 0);
            if (left > 0) {
                const int channels = m_swrInChannels == 1 ? 1 : 2;
                m_resampled.resize(static_cast<std::size_t>(left) * 2);
                std::uint8_t* outs[1] = {reinterpret_cast<std::uint8_t*>(m_resampled.data())};
                const int n = swr_convert(m_swr, outs, left, nullptr, 0);
                if (n > 0) {
                    if (channels == 1) {
                        for (int i = n - 1; i >= 0; --i)
                            m_resampled[2 * i] = m_resampled[2 * i + 1] = m_resampled[i];
                    }
                    audio.Push(m_audioNext, m_resampled.data(), static_cast<std::size_t>(n));
                    m_audioNext += n;
                }
            }
        }
    }
    m_state = State::Ended;
    if (!video.empty())
        m_duration = std::max(m_duration, video.back().time + m_frameDuration);
    return false;
}

void MediaReader::Decode(AVCodecContext* codec, const AVPacket* packet, std::deque<VideoFrame>& video,
                         AudioQueue& audio)
{
    // A packet the decoder refuses is damage; the next one may decode.
    (void)avcodec_send_packet(codec, packet);
    for (;;) {
        const int e = avcodec_receive_frame(codec, m_decoded);
        if (e < 0)
            break;
        if (codec == m_video)
            TakeVideo(m_decoded, video);
        else
            TakeAudio(m_decoded, audio);
        av_frame_unref(m_decoded);
    }
    if (!packet)
        avcodec_flush_buffers(codec);
}

void MediaReader::TakeVideo(AVFrame* frame, std::deque<VideoFrame>& video)
{
    if (!SizeAllowed(frame->width, frame->height) || !frame->data[0])
        return;
    REFERENCE_TIME t = 0;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        t = MediaTime(frame->best_effort_timestamp, m_videoStream);
    else if (m_lastVideoTime >= 0)
        t = m_lastVideoTime + m_frameDuration;
    // Times only move forward, whatever a damaged stream says.
    t = std::max<REFERENCE_TIME>({t, 0, m_lastVideoTime});
    m_lastVideoTime = t;
    if (t + m_frameDuration <= m_skipBefore)
        return;
    FramePtr kept(av_frame_alloc());
    if (!kept)
        return;
    const bool clean = frame->decode_error_flags == 0 && (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0;
    m_cleanFrames += clean ? 1 : 0;
    std::size_t bytes = 0;
    for (const AVBufferRef* buf : frame->buf)
        bytes += buf ? buf->size : 0;
    av_frame_move_ref(kept.get(), frame);
    video.push_back(VideoFrame{std::move(kept), t, clean, bytes});
}

bool MediaReader::ConfigureResampler(const AVFrame* frame)
{
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || channels > kMaxAudioChannels || frame->sample_rate <= 0 ||
        frame->sample_rate > kMaxAudioRate || frame->format < 0)
        return false;
    if (m_swr && frame->sample_rate == m_swrInRate && frame->format == m_swrInFormat && channels == m_swrInChannels)
        return true;
    swr_free(&m_swr);
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    // Mono is resampled as mono and put on both channels at full level.
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels == 1 ? 1 : 2);
    const int made = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || !m_swr || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    m_swrInRate = frame->sample_rate;
    m_swrInFormat = frame->format;
    m_swrInChannels = channels;
    return true;
}

void MediaReader::TakeAudio(AVFrame* frame, AudioQueue& audio)
{
    if (frame->nb_samples <= 0 || frame->nb_samples > kMaxAudioFrameSamples || !ConfigureResampler(frame))
        return;
    if (m_audioNext < 0) {
        REFERENCE_TIME t = 0;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            t = std::max<REFERENCE_TIME>(0, MediaTime(frame->best_effort_timestamp, m_audioStream));
        m_audioNext = MediaFrameOf(t);
    }
    const int room = swr_get_out_samples(m_swr, frame->nb_samples);
    if (room <= 0)
        return;
    m_resampled.resize(static_cast<std::size_t>(room) * 2);
    std::uint8_t* outs[1] = {reinterpret_cast<std::uint8_t*>(m_resampled.data())};
    const int n = swr_convert(m_swr, outs, room, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
    if (n <= 0)
        return;
    if (m_swrInChannels == 1) {
        for (int i = n - 1; i >= 0; --i)
            m_resampled[2 * i] = m_resampled[2 * i + 1] = m_resampled[i];
    }
    std::int64_t at = m_audioNext;
    m_audioNext += n;
    const std::int64_t skip = MediaFrameOf(m_skipBefore);
    std::size_t first = 0;
    if (at < skip)
        first = static_cast<std::size_t>(std::min<std::int64_t>(skip - at, n));
    if (first < static_cast<std::size_t>(n))
        audio.Push(at + static_cast<std::int64_t>(first), m_resampled.data() + first * 2,
                   static_cast<std::size_t>(n) - first);
}

bool MediaReader::Seek(REFERENCE_TIME time)
{
    time = std::max<REFERENCE_TIME>(0, time);
    const std::int64_t target = m_startUs + av_rescale_q(time, kReferenceTimeBase, AV_TIME_BASE_Q);
    int e = avformat_seek_file(m_format, -1, std::numeric_limits<std::int64_t>::min(), target, target, 0);
    if (e < 0)
        e = av_seek_frame(m_format, -1, target, AVSEEK_FLAG_BACKWARD);
    if (e < 0)
        return false;
    if (m_video)
        avcodec_flush_buffers(m_video);
    if (m_audio)
        avcodec_flush_buffers(m_audio);
    swr_free(&m_swr);
    m_swrInRate = 0;
    m_swrInFormat = -1;
    m_swrInChannels = 0;
    m_audioNext = -1;
    m_lastVideoTime = -1;
    m_skipBefore = time;
    m_state = State::Reading;
    return true;
}

bool MediaReader::Convert(const AVFrame* frame, BYTE* dst)
{
    if (!frame || !dst || !m_video || !SizeAllowed(frame->width, frame->height) || frame->format < 0)
        return false;
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 m_width, m_height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    // Converted top-down into padded rows (room for the converter's wide
    // stores), then turned over into tight rows.
    const std::size_t row = static_cast<std::size_t>(m_width) * 3;
    const int stride = static_cast<int>((row + 63) & ~std::size_t(63));
    const std::size_t need = static_cast<std::size_t>(stride) * (static_cast<std::size_t>(m_height) + 1);
    if (m_converted.size() < need)
        m_converted.resize(need);
    std::uint8_t* planes[4] = {m_converted.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (rows != m_height)
        return false;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(dst + static_cast<std::size_t>(m_height - 1 - y) * row,
                    m_converted.data() + static_cast<std::size_t>(y) * stride, row);
    return true;
}

} // namespace qplat::dshow
