/*
 * Synthesises short mono tones and compresses them to Ogg Vorbis in memory. VoiceSamples makes the
 * 16-bit samples; EncodeOggMono feeds them to libvorbis in chunks, and Drain moves each finished
 * block through the Ogg stream into pages that AppendPage copies to the result. The order is
 * fixed: headers, audio, end mark, last flush, then clean-up.
 */
#include "Voices.h"

#include <vorbis/vorbisenc.h>

#include <cmath>

namespace sample {

std::vector<std::int16_t> VoiceSamples(double hertz, double seconds, int rate, std::uint32_t seed)
{
    // The fraction is cut off: 0.25 s at 22050 Hz gives 5512 samples.
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(n);
    double phase = 0.0;
    // The xorshift below would stay at zero for ever if it started there.
    std::uint32_t noise = seed != 0 ? seed : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        // Summing the phase step by step lets the pitch glide without clicks; a 330 Hz tone ends
        // near 247.5 Hz.
        phase += 2.0 * 3.14159265358979323846 * hertz * (1.0 - 0.25 * t) / rate;
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double hiss = (static_cast<double>(noise & 0xFFFF) / 32768.0 - 1.0) * 0.013;
        // Rises over the first 5% of the sound and falls over the last 10%.
        const double envelope = std::fmin(1.0, std::fmin(t * 20.0, (1.0 - t) * 10.0));
        // Tone and noise together peak at 0.093 of full scale, about 3047, well inside 16 bits.
        out[i] = static_cast<std::int16_t>(std::lround((std::sin(phase) * 0.08 + hiss) * envelope * 32767.0));
    }
    return out;
}

namespace {

// The page points into the stream's own buffers, which later calls reuse, so its bytes are copied
// at once.
void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

// Drains the encoder's finished blocks into pages.
void Drain(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::string& out)
{
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        // No packet is taken here because the bitrate layer hands the packets out below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0)
                AppendPage(out, page);
        }
    }
}

} // namespace

std::string EncodeOggMono(const std::vector<std::int16_t>& samples, int rate)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.2f) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x51564E31); // fixed: the same input gives the same file

    std::string out;
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &codebooks);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing forces the headers out now, so that audio begins on a new page as Ogg Vorbis
    // requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    constexpr std::size_t kChunk = 1024;
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        // The last chunk may be short: 5512 samples make five of 1024 and one of 392.
        const std::size_t n = samples.size() - at < kChunk ? samples.size() - at : kChunk;
        float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i)
            channels[0][i] = static_cast<float>(samples[at + i]) / 32768.0f;
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        Drain(dsp, block, stream, out);
    }
    // Zero samples marks the end of the stream and lets the encoder release what it still holds.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(dsp, block, stream, out);
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // Reverse order of the set-up, as the block relies on the encoder state and that on info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace sample
