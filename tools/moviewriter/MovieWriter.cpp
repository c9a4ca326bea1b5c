/*
 * Encodes a film, either a numbered test pattern with tones or pictures and sound from the
 * caller's functions, and reads the number back out of a decoded frame. WriteMovie opens the
 * encoders, joins the muxer to an atomic file writer, then feeds sound and picture in step, one
 * video frame at a time. Each frame goes through Encoder, which moves finished packets on to the
 * muxer at once. Both encoders are flushed before the trailer, and the file is committed last, so
 * a failure on the way returns before the commit. PatternAt and ReadFrameNumber must agree on the
 * cell layout.
 */
#include "tools/moviewriter/MovieWriter.h"

#include "platform/win32/File.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace qtools {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Yuv {
    std::uint8_t y, u, v;
};

// BT.601 limited range, the range MPEG-1 decoders assume.
Yuv ToYuv(const std::uint8_t bgr[3])
{
    const double b = bgr[0], g = bgr[1], r = bgr[2];
    // Both bounds are long because std::lround returns long and std::clamp wants one type.
    auto clamp = [](double x) { return static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    // The luma weights add up to 219 and each chroma row to 0, so black gives (16, 128, 128) and
    // white (235, 128, 128).
    return {clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

constexpr std::uint8_t kBlack[3] = {0, 0, 0};

// The colour at (x, y), top-down, of frame n.
const std::uint8_t* PatternAt(int n, int x, int y, int width, int height)
{
    if (y < height / 4) {
        // At width 320 a cell is 40 pixels wide, so x = 100 falls in cell 2.
        const int bit = std::min(7, x * 8 / width);
        // Only the low eight bits have a cell, so number 256 looks the same as 0.
        return ((n >> bit) & 1) ? kRightColour : kBlack;
    }
    return x < width / 2 ? kLeftColour : kRightColour;
}

// `at(x, y)` gives the BGR colour of a pixel, top-down.
template <typename At>
void FillFrame(AVFrame* frame, At at)
{
    const int w = frame->width;
    const int h = frame->height;
    for (int y = 0; y < h; ++y) {
        // Rows are linesize bytes apart, which may be more than the width because of alignment
        // padding.
        for (int x = 0; x < w; ++x)
            frame->data[0][y * frame->linesize[0] + x] = ToYuv(at(x, y)).y;
    }
    // Chroma of the top-left pixel of each 2x2 block.
    for (int y = 0; y < (h + 1) / 2; ++y) {
        // Halves round up so that an odd size still gets its last chroma sample: width 5 has
        // three, read from x = 0, 2 and 4, all inside the picture.
        for (int x = 0; x < (w + 1) / 2; ++x) {
            const Yuv c = ToYuv(at(2 * x, 2 * y));
            frame->data[1][y * frame->linesize[1] + x] = c.u;
            frame->data[2][y * frame->linesize[2] + x] = c.v;
        }
    }
}

void DrawFrame(AVFrame* frame, int n)
{
    const int w = frame->width;
    const int h = frame->height;
    FillFrame(frame, [&](int x, int y) { return PatternAt(n, x, y, w, h); });
}

void DrawPicture(AVFrame* frame, const std::vector<std::uint8_t>& rgb)
{
    const int w = frame->width;
    // One scratch pixel serves every call. The pointer handed back holds good only until the next
    // call, which suffices because FillFrame converts each colour before asking for another.
    std::uint8_t bgr[3];
    FillFrame(frame, [&](int x, int y) {
        // Widened before multiplying, so a large picture does not overflow int. The rows are
        // packed, width x 3 bytes with no padding.
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
        bgr[0] = p[2];
        bgr[1] = p[1];
        bgr[2] = p[0];
        return static_cast<const std::uint8_t*>(bgr);
    });
}

// The muxer's output callback; opaque is the AtomicFileWriter given to avio_alloc_context. A
// negative return is kept in the context's error field, which WriteMovie looks at before it
// commits.
int WritePacket(void* opaque, std::uint8_t* buf, int size)
{
    auto* out = static_cast<qplat::AtomicFileWriter*>(opaque);
    return out->Write(buf, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

// Owns the libav objects of one film, so WriteMovie can return at any step. The two streams belong
// to format and are not freed by themselves.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVIOContext* io = nullptr;

    ~Encoder()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&frame);
        av_packet_free(&packet);
        // With custom output, freeing the format context leaves pb alone, so io is released
        // separately below.
        if (format)
            avformat_free_context(format);
        if (io) {
            // The buffer is taken from the context and not from the pointer first allocated,
            // because libavformat may have replaced it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Moves every packet the encoder has ready into the muxer. EAGAIN means it wants more frames
    // and EOF that a flush is complete; both end the loop as success.
    bool Drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int e = avcodec_receive_packet(codec, packet);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
                return true;
            if (e < 0)
                return false;
            // The encoder counts in frames or samples, the stream in its own unit. With a stream
            // unit of 1/90000 s, frame 1 at 25 fps becomes 3600.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round.
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }

    // A null frame starts the flush, after which the encoder accepts no more. Draining after every
    // send keeps its output from filling up and blocking the next frame.
    bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* f)
    {
        return avcodec_send_frame(codec, f) >= 0 && Drain(codec, stream);
    }
};

bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

double ToneSample(const MovieSpec& spec, int channel, std::int64_t sample)
{
    // The spec holds two tones, so any other channel number is brought to the nearer one.
    const int c = std::clamp(channel, 0, 1);
    // With the default spec, channel 0 starts at 0 and swings to about 16383, first near sample
    // 25, a quarter of a 440 Hz cycle at 44100.
    return spec.amplitude[c] * 32767.0 *
           std::sin(2.0 * kPi * spec.frequency[c] * static_cast<double>(sample) / spec.sampleRate);
}

bool WriteMovie(const char* enginePath, const MovieSpec& spec, std::string* error)
{
    // The rate is a divisor further down and the channel count sizes the sample loop, so bad
    // values stop here, before a file is begun.
    if (spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.fps <= 0 || spec.channels < 1 ||
        spec.channels > 2)
        return Fail(error, "bad film description");
    // This level is global to libav, so it stays in force for the whole process after the film is
    // done.
    av_log_set_level(AV_LOG_ERROR);
    // Declared before the encoder and so destroyed after it: the output context holds a pointer to
    // this writer.
    qplat::AtomicFileWriter out;
    if (!out.Begin(enginePath))
        return Fail(error, "cannot create the file");
    Encoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, "mpeg", nullptr) < 0 || !e.format)
        return Fail(error, "no MPEG program stream muxer");
    e.packet = av_packet_alloc();
    e.frame = av_frame_alloc();
    if (!e.packet || !e.frame)
        return Fail(error, "out of memory");

    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!vcodec || !(e.video = avcodec_alloc_context3(vcodec)))
        return Fail(error, "no MPEG-1 video encoder");
    e.video->width = spec.width;
    e.video->height = spec.height;
    // One tick per frame, which lets the frame index serve as its timestamp.
    e.video->time_base = AVRational{1, spec.fps};
    e.video->framerate = AVRational{spec.fps, 1};
    e.video->pix_fmt = AV_PIX_FMT_YUV420P;
    e.video->gop_size = spec.gop;
    e.video->max_b_frames = spec.bFrames;
    // About one bit a pixel keeps the flat pattern clean.
    e.video->bit_rate = std::max<std::int64_t>(400000, std::int64_t(spec.width) * spec.height * spec.fps);
    // Caps the quantiser, so rate control cannot coarsen the picture beyond this step to save
    // bits.
    e.video->qmax = 6;
    e.video->thread_count = 1;
    if (avcodec_open2(e.video, vcodec, nullptr) < 0)
        return Fail(error, "the video encoder refuses the size or rate");
    e.videoStream = avformat_new_stream(e.format, nullptr);
    if (!e.videoStream || avcodec_parameters_from_context(e.videoStream->codecpar, e.video) < 0)
        return Fail(error, "cannot add the video stream");
    // Only a request: writing the header may set another unit, which is why Drain reads the
    // stream's time base for each packet.
    e.videoStream->time_base = e.video->time_base;

    // Without sound e.audio stays null, and the later steps test that pointer.
    if (spec.audio) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!acodec || !(e.audio = avcodec_alloc_context3(acodec)))
            return Fail(error, "no MP2 encoder");
        // Interleaved 16-bit samples, the layout the fill loop in sendAudioUntil writes.
        e.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        e.audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&e.audio->ch_layout, spec.channels);
        e.audio->bit_rate = spec.channels == 2 ? 224000 : 128000;
        e.audio->time_base = AVRational{1, spec.sampleRate};
        if (avcodec_open2(e.audio, acodec, nullptr) < 0)
            return Fail(error, "the MP2 encoder refuses the rate");
        e.audioStream = avformat_new_stream(e.format, nullptr);
        if (!e.audioStream || avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) < 0)
            return Fail(error, "cannot add the sound stream");
        e.audioStream->time_base = e.audio->time_base;
    }

    constexpr int kIoBytes = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBytes));
    // On success the context holds the buffer and Encoder frees both; on failure it is still ours
    // to free. No seek callback is given, so the output is written strictly forward.
    if (!buffer || !(e.io = avio_alloc_context(buffer, kIoBytes, 1, &out, nullptr, &WritePacket, nullptr))) {
        av_free(buffer);
        return Fail(error, "out of memory");
    }
    e.format->pb = e.io;
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // In microseconds: startFrame 50 at 25 fps shifts every timestamp by 2000000.
    e.format->output_ts_offset = av_rescale(spec.startFrame, AV_TIME_BASE, spec.fps);
    // Needs the streams and the output in place, and must come before the first packet.
    if (avformat_write_header(e.format, nullptr) < 0)
        return Fail(error, "cannot write the header");

    const std::int64_t totalSamples = std::int64_t(spec.frames) * spec.sampleRate / spec.fps;
    std::int64_t samplesDone = 0;
    AVFrame* sound = nullptr;
    if (e.audio) {
        sound = av_frame_alloc();
        if (!sound)
            return Fail(error, "out of memory");
    }
    // Frees the sound frame on every way out. It holds a reference, and a null frame, as in a
    // silent film, is fine.
    struct FrameGuard {
        AVFrame*& f;
        ~FrameGuard() { av_frame_free(&f); }
    } guard{sound};

    // Sends whole chunks until the sound reaches the given sample, often running past it. By
    // default the first frame asks for 1764 samples and, with chunks of 1152, gets 2304; the
    // surplus counts towards the next frame.
    auto sendAudioUntil = [&](std::int64_t until) {
        const int chunk = e.audio->frame_size > 0 ? e.audio->frame_size : 1152;
        while (samplesDone < until) {
            // Drops the old buffer, which the encoder may still hold, and clears the fields, so
            // format, rate and layout are set anew each time.
            av_frame_unref(sound);
            sound->format = AV_SAMPLE_FMT_S16;
            sound->sample_rate = spec.sampleRate;
            if (av_channel_layout_copy(&sound->ch_layout, &e.audio->ch_layout) < 0)
                return false;
            sound->nb_samples = chunk;
            if (av_frame_get_buffer(sound, 0) < 0)
                return false;
            auto* s = reinterpret_cast<std::int16_t*>(sound->data[0]);
            for (int i = 0; i < chunk; ++i) {
                for (int c = 0; c < spec.channels; ++c) {
                    const std::int64_t at = samplesDone + i;
                    // The last chunk is filled up with silence: one second at 44100 takes 39
                    // chunks of 1152, the final 828 samples being zero. The caller's sound
                    // function is not asked for samples past the end.
                    const double v = at >= totalSamples ? 0.0 : spec.sound ? spec.sound(c, at) : ToneSample(spec, c, at);
                    s[i * spec.channels + c] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
                }
            }
            sound->pts = samplesDone;
            samplesDone += chunk;
            if (!e.Send(e.audio, e.audioStream, sound))
                return false;
        }
        return true;
    };

    // One buffer reused for all frames, so the caller's function finds the previous picture in it
    // and must paint all it wants changed.
    std::vector<std::uint8_t> picture(spec.picture ? static_cast<std::size_t>(spec.width) * spec.height * 3 : 0);
    for (int n = 0; n < spec.frames; ++n) {
        // Sound is sent up to the end of this frame before the picture, keeping both streams close
        // in time for the interleaving muxer.
        if (e.audio && !sendAudioUntil(std::int64_t(n + 1) * spec.sampleRate / spec.fps))
            return Fail(error, "cannot encode the sound");
        av_frame_unref(e.frame);
        e.frame->format = AV_PIX_FMT_YUV420P;
        e.frame->width = spec.width;
        e.frame->height = spec.height;
        // A fresh buffer for each frame, because with B-frames the encoder keeps earlier ones
        // until later ones arrive.
        if (av_frame_get_buffer(e.frame, 0) < 0)
            return Fail(error, "out of memory");
        if (spec.picture) {
            spec.picture(n, picture.data());
            DrawPicture(e.frame, picture);
        } else {
            // firstNumber changes only the number shown; timestamps still count from 0.
            DrawFrame(e.frame, spec.firstNumber + n);
        }
        e.frame->pts = n;
        if (!e.Send(e.video, e.videoStream, e.frame))
            return Fail(error, "cannot encode a frame");
    }
    // Frames held back for reordering come out only now, so this has to precede the trailer.
    if (!e.Send(e.video, e.videoStream, nullptr))
        return Fail(error, "cannot finish the video");
    if (e.audio && !e.Send(e.audio, e.audioStream, nullptr))
        return Fail(error, "cannot finish the sound");
    if (av_write_trailer(e.format) < 0)
        return Fail(error, "cannot write the end");
    // Pushes the last buffered bytes through WritePacket; without it the commit could miss the end
    // of the film, and a late write error would go unseen.
    avio_flush(e.io);
    if (e.io->error < 0 || !out.Commit())
        return Fail(error, "cannot write the file");
    return true;
}

int ReadFrameNumber(const std::uint8_t* bgr, int width, int height)
{
    // Below these sizes a cell is narrower than a pixel or the top quarter has no row.
    if (!bgr || width < 8 || height < 4)
        return -1;
    const int y = height / 8;                  // top-down row inside the cells
    // The rows are stored bottom-up, so the row is counted from the other end: at height 240, row
    // 30 from the top is stored row 209.
    const std::size_t row = static_cast<std::size_t>(height - 1 - y) * width * 3;
    int n = 0;
    for (int b = 0; b < 8; ++b) {
        // The middle of each cell, away from edges that compression blurs: at width 320, x = 20
        // for bit 0 and 300 for bit 7.
        const int x = (2 * b + 1) * width / 16;
        const std::uint8_t* p = bgr + row + static_cast<std::size_t>(x) * 3;
        const int level = (p[0] + p[1] + p[2]) / 3;
        // Above 192 is white and up to 64 black. One cell in between rejects the whole frame,
        // since a guessed bit would give a wrong number. A result lies in 0 to 255.
        if (level > 192)
            n |= 1 << b;
        else if (level > 64)
            return -1;
    }
    return n;
}

} // namespace qtools
