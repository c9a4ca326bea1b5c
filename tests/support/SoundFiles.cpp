/*
 * Builds WAVE and Ogg Vorbis files as byte strings in memory and turns such bytes back into
 * samples. Samples are interleaved 16-bit throughout, so what Signal makes goes through Pcm16 into
 * MakeWave, or straight into EncodeOgg, and DecodeOgg returns the same layout. Nothing is kept
 * between calls: codec and reader state lives on the stack of the call that uses it. A file that
 * cannot be encoded, opened or split gives an empty result, not an exception.
 */
#include "support/SoundFiles.h"

#include "common/ByteOrder.h"
#include "platform/dsound/DSoundTesting.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qtest {

std::string MakeWave(int channels, int rate, int bits, const std::string& pcm, int formatTag, const std::string& extra)
{
    std::string fmt;
    AppendLe16(fmt, static_cast<std::uint16_t>(formatTag));
    AppendLe16(fmt, static_cast<std::uint16_t>(channels));
    AppendLe32(fmt, static_cast<std::uint32_t>(rate));
    // Bytes of one frame over all channels: 2 channels of 16 bits give 4, so 22050 Hz gives a byte
    // rate of 88200.
    const int align = channels * bits / 8;
    AppendLe32(fmt, static_cast<std::uint32_t>(rate * align));
    AppendLe16(fmt, static_cast<std::uint16_t>(align));
    AppendLe16(fmt, static_cast<std::uint16_t>(bits));
    // The PCM chunk stays at 16 bytes and ignores extra; another tag makes it 18 plus extra, even
    // when extra is empty.
    if (formatTag != 1) {
        AppendLe16(fmt, static_cast<std::uint16_t>(extra.size()));
        fmt += extra;
    }
    std::string body = "WAVE";
    body += "fmt ";
    AppendLe32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt;
    // RIFF chunks begin on even offsets. The pad byte is not part of the chunk's own size: 3 bytes
    // of data are stored as 4 with a size of 3.
    if (fmt.size() & 1)
        body.push_back('\0');
    body += "data";
    AppendLe32(body, static_cast<std::uint32_t>(pcm.size()));
    body += pcm;
    if (pcm.size() & 1)
        body.push_back('\0');
    std::string file = "RIFF";
    // Counts from "WAVE" on, pad bytes included, so it is 8 less than the file's length.
    AppendLe32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

std::string Pcm16(const std::vector<std::int16_t>& samples)
{
    std::string s(samples.size() * 2, '\0');
    std::memcpy(s.data(), samples.data(), s.size());
    return s;
}

// An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> Samples16(const std::string& pcm)
{
    std::vector<std::int16_t> v(pcm.size() / 2);
    std::memcpy(v.data(), pcm.data(), v.size() * 2);
    return v;
}

std::vector<std::int16_t> Signal(int channels, int frames, int seed)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(channels) * frames);
    // The xorshift steps below would keep a zero at zero, so the seed is mixed into a large
    // constant. The same arguments repeat the same signal.
    std::uint32_t x = 2463534242u ^ static_cast<std::uint32_t>(seed);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double tone = std::sin(f * (0.01 + 0.003 * c) + seed) * 12000.0;
            // The tone stays within 12000 and the noise within 1000 either way, so the sum fits 16
            // bits without clipping.
            v[static_cast<std::size_t>(f) * channels + c] =
                static_cast<std::int16_t>(tone + static_cast<int>(x % 2001) - 1000);
        }
    }
    return v;
}

std::string EncodeOgg(const std::vector<std::int16_t>& pcm, int channels, int rate, float quality)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed serial number, so files joined into a chain all carry the same one; OggLinks goes by
    // the begin flag instead.
    ogg_stream_init(&os, 1234);
    std::string out;
    ogg_page og;
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    // Flushed, not paged out, because Vorbis audio has to begin on a fresh page after the three
    // headers.
    while (ogg_stream_flush(&os, &og) != 0) {
        out.append(reinterpret_cast<char*>(og.header), og.header_len);
        out.append(reinterpret_cast<char*>(og.body), og.body_len);
    }
    const std::size_t frames = pcm.size() / channels;
    std::size_t done = 0;
    bool eos = false;
    while (!eos) {
        // 10000 frames go in as 4096, 4096, 1808 and then 0. Empty input starts at 0 and still
        // yields the headers.
        const std::size_t n = std::min<std::size_t>(4096, frames - done);
        if (n == 0) {
            // Zero tells the encoder that the input has ended; it then marks the last packet,
            // whose page ends the loop.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // One write may complete no block or several, so all that are ready are drained. Analysis
        // is given no packet, so packets come from the bitrate calls.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    out.append(reinterpret_cast<char*>(og.header), og.header_len);
                    out.append(reinterpret_cast<char*>(og.body), og.body_len);
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            // Flush whatever is left once the end has been written.
            while (ogg_stream_flush(&os, &og) != 0) {
                out.append(reinterpret_cast<char*>(og.header), og.header_len);
                out.append(reinterpret_cast<char*>(og.body), og.body_len);
            }
            // Without this, a stream that gave no end page would keep the loop writing zero frames
            // for ever.
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    // The block and the encoder state refer to vi, so vi is cleared last.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

// An in-memory file for vorbisfile. The string is borrowed and must outlive the decoder; pos stays
// within 0 and its size, which ReadFn's subtraction relies on.
struct Reader {
    const std::string* bytes;
    std::size_t pos;
};

std::size_t ReadFn(void* ptr, std::size_t size, std::size_t n, void* src)
{
    auto* r = static_cast<Reader*>(src);
    const std::size_t want = size * n;
    const std::size_t left = r->bytes->size() - r->pos;
    const std::size_t k = std::min(want, left);
    std::memcpy(ptr, r->bytes->data() + r->pos, k);
    r->pos += k;
    return size ? k / size : 0;
}

// Seeking exactly to the end is allowed, as vorbisfile does that and then calls TellFn to learn
// the length. A refused seek leaves pos where it was.
int SeekFn(void* src, ogg_int64_t off, int whence)
{
    auto* r = static_cast<Reader*>(src);
    long long base = whence == SEEK_CUR ? static_cast<long long>(r->pos)
                     : whence == SEEK_END ? static_cast<long long>(r->bytes->size())
                                          : 0;
    long long p = base + off;
    if (p < 0 || p > static_cast<long long>(r->bytes->size()))
        return -1;
    r->pos = static_cast<std::size_t>(p);
    return 0;
}

long TellFn(void* src)
{
    return static_cast<long>(static_cast<Reader*>(src)->pos);
}

} // namespace

std::vector<std::int16_t> DecodeOgg(const std::string& ogg)
{
    Reader r{&ogg, 0};
    OggVorbis_File vf;
    // No close callback: the bytes belong to the caller.
    const ov_callbacks cb = {ReadFn, SeekFn, nullptr, TellFn};
    std::vector<std::int16_t> out;
    if (ov_open_callbacks(&r, &vf, nullptr, 0, cb) != 0)
        return out;
    char buf[4096];
    for (;;) {
        int bs = 0;
        // Asks for little-endian, 2-byte, signed samples; n is in bytes. A decoding error stops
        // the loop just as the end does, leaving what was decoded so far. The link index is
        // ignored, so a chain's links run together.
        const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs);
        if (n <= 0)
            break;
        const std::size_t old = out.size();
        out.resize(old + static_cast<std::size_t>(n) / 2);
        std::memcpy(out.data() + old, buf, static_cast<std::size_t>(n));
    }
    ov_clear(&vf);
    return out;
}

std::vector<std::string> OggLinks(const std::string& ogg)
{
    std::vector<std::string> links;
    std::size_t at = 0;
    while (at < ogg.size()) {
        if (ogg.size() - at < 27 || ogg.compare(at, 4, "OggS") != 0)
            return {};
        const std::size_t segments = static_cast<unsigned char>(ogg[at + 26]);
        // A page is a 27-byte header, a table of segment lengths and the segments: lengths 255 and
        // 10 make 27 + 2 + 265 = 294 bytes. Each part is checked to be there before it is read.
        std::size_t length = 27 + segments;
        if (ogg.size() - at < length)
            return {};
        for (std::size_t i = 0; i < segments; ++i)
            length += static_cast<unsigned char>(ogg[at + 27 + i]);
        if (ogg.size() - at < length)
            return {};
        const bool begins = (static_cast<unsigned char>(ogg[at + 5]) & 0x02) != 0;
        // A page that continues a stream has no link to join if none has begun, so the whole input
        // is refused.
        if (begins)
            links.emplace_back();
        else if (links.empty())
            return {};
        links.back().append(ogg, at, length);
        at += length;
    }
    return links;
}

std::vector<std::int16_t> PullSink(std::size_t frames)
{
    std::vector<std::int16_t> out(frames * 2);
    const std::size_t got = qplat::PullSoundSink(out.data(), frames);
    // Cut to what the sink delivered, which may be fewer frames than asked.
    out.resize(got * 2);
    return out;
}

} // namespace qtest
