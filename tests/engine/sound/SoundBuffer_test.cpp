/*
 * Loads WAVE and Ogg sounds into CSoundBuffer, plays them on its voices and compares what the
 * memory output delivers with the source, mostly sample for sample. A typical test builds or reads
 * the file's bytes, loads them, takes the voice index that Play returns and pulls frames of
 * interleaved stereo, which is also what moves the voices on. All voices mix into that one output,
 * so a voice left running is heard in the next pull. Load errors are read from the recorded
 * message boxes; TakeBoxes empties the record, so each expected failure is followed by its own
 * check. The last test builds its own device so that it can destroy it before the sound.
 */
#include "SoundFixture.h"

#include "engine/sound/SoundBufferInternal.h"
#include "platform/win32/File.h"

#include "support/TempDir.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using SoundBufferTest = SoundFixture;

DWORD Size(const std::string& s)
{
    return static_cast<DWORD>(s.size());
}

// from counts samples, so a position in frames has to be doubled. An empty range counts as silent,
// which is why callers that pass from check the length first.
bool Silent(const std::vector<std::int16_t>& v, std::size_t from = 0)
{
    return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(), [](std::int16_t s) { return s == 0; });
}

TEST_F(SoundBufferTest, StaticVoicesPlaySampleExactAndIndependently)
{
    // A third of the level keeps the sum of two voices within 16 bits, at most about 21845, so the
    // mix never clips and can be compared as a plain integer sum.
    auto sig = qtest::Signal(2, 2000);
    for (auto& s : sig)
        s = static_cast<std::int16_t>(s / 3);
    const std::string wave = Stereo44(sig);
    CSoundBuffer s;
    EXPECT_STREQ(s.GetClassName(), "CSoundBuffer");
    EXPECT_EQ(s.GetType(), RESOURCE_SOUND);
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "se\\hit.wav", Size(wave), 2, DSBCAPS_STATIC), 1);
    EXPECT_STREQ(s.GetName(), "se\\hit.wav");
    // 2000 frames of two 16-bit samples.
    EXPECT_EQ(s.GetFormat().dataSize, 8000u);

    // Voice 0 alone, sample for sample.
    ASSERT_EQ(s.Play(0, 0, 1), 0);
    auto out = qtest::PullSink(500);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sig.begin()));
    // Voice 1 joins 500 frames later; both are heard, each at its own place.
    ASSERT_EQ(s.Play(0, 0, 1), 1);
    EXPECT_EQ(s.Play(0, 0, 1), -1) << "a busy sound interrupts no voice";
    out = qtest::PullSink(1600);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Voice 0 is 500 frames ahead, which is 1000 samples. It runs out at i = 3000, and the
        // last 100 frames pulled hold voice 1 alone.
        const int a = i + 1000 < sig.size() ? sig[i + 1000] : 0;
        ASSERT_EQ(out[i], a + sig[i]) << i;
    }
    // Voice 0 has finished: the next play takes it again.
    EXPECT_EQ(s.IsPlaying(0), 0);
    EXPECT_EQ(s.IsPlaying(1), 1);
    EXPECT_EQ(s.Play(0, 0, 1), 0);
    s.StopAll(1);
    EXPECT_TRUE(Silent(qtest::PullSink(100)));

    // A stopped voice starts again from the beginning.
    ASSERT_EQ(s.Play(0, 0, 1), 0);
    // Leaves voice 0 in the middle of the sound, so a restart that merely resumed would not match
    // the signal's beginning.
    qtest::PullSink(700);
    s.Stop(0, 1);
    EXPECT_EQ(s.IsPlaying(0), 0);
    ASSERT_EQ(s.Play(0, 0, 1), 0);
    out = qtest::PullSink(300);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sig.begin()));
    s.StopAll(1);
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(SoundBufferTest, VolumesAreClampedAndBadIndicesRefused)
{
    const auto sig = qtest::Signal(2, 1000);
    const std::string wave = Stereo44(sig);
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "v.wav", Size(wave), 2, DSBCAPS_STATIC), 1);
    // 1 lies outside the range of volumes, so a GetVolume that wrote nothing would be noticed.
    LONG vol = 1;
    EXPECT_EQ(s.SetVolume(0, 500), 1);
    s.GetVoice(0)->buffer->GetVolume(&vol);
    EXPECT_EQ(vol, 0);
    EXPECT_EQ(s.SetVolume(0, -20000), 1);
    s.GetVoice(0)->buffer->GetVolume(&vol);
    EXPECT_EQ(vol, -10000);
    // As a DWORD, -1 is the largest index there is; 2 is the first one past the two voices.
    EXPECT_EQ(s.SetVolume(static_cast<DWORD>(-1), 0), 0);
    EXPECT_EQ(s.SetVolume(2, 0), 0);

    // -10000 is silence; -600 is half the amplitude, near enough.
    ASSERT_EQ(s.PlayWithVolume(-10000, 0, 0, 1), 0);
    EXPECT_TRUE(Silent(qtest::PullSink(1000)));
    ASSERT_EQ(s.PlayWithVolume(-600, 0, 0, 1), 0);
    const auto out = qtest::PullSink(1000);
    // 10^-0.3 is about 0.501. The margin of 1.0 allows for rounding to whole samples.
    const double g = std::pow(10.0, -0.3);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], sig[i] * g, 1.0);

    // The effect path ignores a failed play: voice -1 changes nothing.
    const DWORD bad = static_cast<DWORD>(-1);
    // Voice 0 is made to play first, so that a bad index which reached a real voice would show in
    // the checks below.
    ASSERT_EQ(s.Play(0, 0, 1), 0);
    s.Stop(bad, 1);
    Vec3 where(1, 2, 3);
    s.Set3D(bad, &where, 0, 0);
    EXPECT_EQ(s.UpdateVoice(bad, 0), 0);
    EXPECT_EQ(s.IsPlaying(bad), 0);
    EXPECT_EQ(s.IsPlaying(0), 1);
    s.StopAll(1);
}

TEST_F(SoundBufferTest, ZeroVoicesLoadAndNeverPlay)
{
    const std::string wave = Stereo44(qtest::Signal(2, 100));
    CSoundBuffer s;
    // A sound without voices loads successfully, and Play then returns the same -1 as for a busy
    // sound. A caller cannot tell the two apart by the index.
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "z.wav", Size(wave), 0, DSBCAPS_STATIC), 1);
    EXPECT_EQ(s.GetVoiceCount(), 0u);
    EXPECT_EQ(s.Play(0, 0, 1), -1);
    EXPECT_EQ(s.UpdateAll(), 1);
}

TEST_F(SoundBufferTest, ThreeDVoicesSwitchModeWithPlay)
{
    const auto mono = qtest::Signal(1, 300);
    // Mono, because DirectSound gives 3-D control only to buffers of one channel; the stereo sound
    // at the end of this test is refused for that reason.
    const std::string wave = qtest::MakeWave(1, 44100, 16, qtest::Pcm16(mono));
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "e.wav", Size(wave), 1, DSBCAPS_STATIC | DSBCAPS_CTRL3D), 1);
    const SoundVoice* v = s.GetVoice(0);
    ASSERT_NE(v->buffer3D, nullptr);
    // 9 is none of the DS3DMODE values, so it would show if GetMode wrote nothing. minDistance
    // starts at -1 for the same purpose.
    DWORD mode = 9;
    v->buffer3D->GetMode(&mode);
    EXPECT_EQ(mode, DS3DMODE_DISABLE);
    ASSERT_EQ(s.Play(0, 0, 1), 0);
    v->buffer3D->GetMode(&mode);
    EXPECT_EQ(mode, DS3DMODE_NORMAL);
    // As an effect places it: far to the right, with a minimum distance of 0.
    Vec3 right(50, 0, 0);
    s.Set3D(0, &right, 0.0f, 0);
    float minDistance = -1;
    v->buffer3D->GetMinDistance(&minDistance);
    EXPECT_EQ(minDistance, 0.0f);
    EXPECT_EQ(s.UpdateVoice(0, 0), 1);
    v->buffer3D->GetMode(&mode);
    EXPECT_EQ(mode, DS3DMODE_NORMAL) << "still playing";
    // 400 frames of a 300-frame sound, so the voice has ended by the time of the next update. The
    // source lies straight along x: the left channel is exactly 0 and the right carries the signal
    // unreduced, even at a distance of 50.
    const auto out = qtest::PullSink(400);
    for (std::size_t f = 0; f < 300; ++f) {
        ASSERT_EQ(out[2 * f], 0);
        ASSERT_EQ(out[2 * f + 1], mono[f]);
    }
    // The voice has ended, but with the second argument set its mode is left alone. The call with
    // 0 below is the one that switches 3-D off.
    EXPECT_EQ(s.UpdateVoice(0, 1), 1);
    v->buffer3D->GetMode(&mode);
    EXPECT_EQ(mode, DS3DMODE_NORMAL) << "force skips the switch-off";
    s.UpdateVoice(0, 0);
    v->buffer3D->GetMode(&mode);
    EXPECT_EQ(mode, DS3DMODE_DISABLE);

    // Without the flag a voice has no 3-D buffer and ignores Set3D.
    const std::string stereo = Stereo44(qtest::Signal(2, 300));
    CSoundBuffer flat;
    ASSERT_EQ(flat.LoadFromMemory(stereo.data(), "f.wav", Size(stereo), 1, DSBCAPS_STATIC), 1);
    EXPECT_EQ(flat.GetVoice(0)->buffer3D, nullptr);
    flat.Set3D(0, &right, 1.0f, 0);
    flat.Play(0, 0, 1);
    const auto flatOut = qtest::PullSink(10);
    // A voice placed at right would leave the left channel at 0, so a left sample that is not 0
    // shows the position was ignored.
    EXPECT_NE(flatOut[0], 0);

    // A stereo sound asked for 3-D cannot have a buffer.
    CSoundBuffer bad;
    // The failed buffer is reported in a message box as well as by the return value.
    EXPECT_EQ(bad.LoadFromMemory(stereo.data(), "b.wav", Size(stereo), 1, DSBCAPS_STATIC | DSBCAPS_CTRL3D), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"DirectSound8\nサウンドバッファの作成に失敗しました"});
}

TEST_F(SoundBufferTest, FormatsOfAnyRateDepthAndChannels)
{
    // 8-bit mono at 22050 Hz: every other output frame is a source frame.
    std::string pcm8;
    for (int i = 0; i < 200; ++i)
        pcm8.push_back(static_cast<char>((i * 37) & 0xFF));
    const std::string wave = qtest::MakeWave(1, 22050, 8, pcm8);
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "m8.wav", Size(wave), 1, DSBCAPS_STATIC), 1);
    EXPECT_EQ(s.GetFormat().bytesPerSample, 1);
    EXPECT_EQ(s.GetFormat().channels, 1);
    s.Play(0, 0, 1);
    const auto out = qtest::PullSink(400);
    for (int k = 0; k < 200; ++k) {
        // 8-bit WAVE samples are unsigned with 128 as the middle: byte 0 becomes -32768 and byte
        // 37 becomes -23296.
        const int expect = (static_cast<unsigned char>(pcm8[k]) - 128) * 256;
        // At half the output rate source frame k falls on output frame 2k, whose two samples are
        // 4k and 4k + 1; the mono value goes to both. The frames in between depend on the
        // resampling and are not compared.
        ASSERT_EQ(out[4 * k], expect);
        ASSERT_EQ(out[4 * k + 1], expect);
    }
}

TEST_F(SoundBufferTest, ReleaseTwiceReloadAndLoadOverALoadedSound)
{
    const auto a = qtest::Signal(2, 400, 1);
    const auto b = qtest::Signal(2, 400, 2);
    const std::string wa = Stereo44(a), wb = Stereo44(b);
    // On the heap so that the last step can delete a sound that is still loaded.
    auto* s = new CSoundBuffer;
    ASSERT_EQ(s->LoadFromMemory(wa.data(), "a.wav", Size(wa), 3, DSBCAPS_STATIC), 1);
    // Loading over it frees the old sound: its voices play the new one.
    ASSERT_EQ(s->LoadFromMemory(wb.data(), "b.wav", Size(wb), 2, DSBCAPS_STATIC), 1);
    EXPECT_EQ(s->GetVoiceCount(), 2u);
    EXPECT_STREQ(s->GetName(), "b.wav");
    s->Play(0, 0, 1);
    auto out = qtest::PullSink(400);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.begin()));
    // The second Release finds nothing to free and still reports success. The object is then
    // empty, with no name and no voice to play, and can be loaded again.
    EXPECT_EQ(s->Release(), 1);
    EXPECT_EQ(s->Release(), 1);
    EXPECT_EQ(s->GetName(), nullptr);
    EXPECT_EQ(s->Play(0, 0, 1), -1);
    ASSERT_EQ(s->LoadFromMemory(wa.data(), "a.wav", Size(wa), 1, DSBCAPS_STATIC), 1);
    s->Play(0, 0, 1);
    out = qtest::PullSink(400);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));
    delete s;
}

TEST_F(SoundBufferTest, CallerMayFreeTheBytesRightAfterLoading)
{
    const auto sig = qtest::Signal(2, 50000);
    const auto wave = Stereo44(sig);
    const std::string ogg = qtest::EncodeOgg(sig, 2, 44100);
    // Vorbis is lossy, so the Ogg cases are compared with a separate decoding of the same bytes
    // and not with the signal.
    const auto ref = qtest::DecodeOgg(ogg);
    struct Case {
        const std::string* bytes;
        const char* name;
        DWORD flags;
        const std::vector<std::int16_t>* expect;
    } cases[] = {
        {&wave, "w.wav", DSBCAPS_STATIC, &sig},
        {&wave, "w.wav", 0, &sig},
        {&ogg, "o.ogg", DSBCAPS_STATIC, &ref},
        {&ogg, "o.ogg", 0, &ref},
    };
    // WAVE and Ogg, each loaded whole and as a stream (flags 0). A stream is the harder case,
    // since it goes on reading file data long after the load has returned.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " flags " << c.flags);
        auto copy = std::make_unique<char[]>(c.bytes->size());
        std::memcpy(copy.get(), c.bytes->data(), c.bytes->size());
        CSoundBuffer s;
        ASSERT_EQ(s.LoadFromMemory(copy.get(), c.name, Size(*c.bytes), 1, c.flags), 1);
        // Overwritten before it is freed: a later read of the caller's block would give wrong
        // samples, not the old right ones that freed memory may still hold.
        std::memset(copy.get(), 0x55, c.bytes->size());
        copy.reset();
        ASSERT_EQ(s.Play(0, 0, 1), 0);
        const auto out = qtest::PullSink(30000);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), c.expect->begin()));
        s.StopAll(1);
    }
}

TEST_F(SoundBufferTest, StaticOggDecodesWhole)
{
    const auto sig = qtest::Signal(1, 30000, 3);
    const std::string ogg = qtest::EncodeOgg(sig, 1, 44100);
    const auto ref = qtest::DecodeOgg(ogg);
    ASSERT_EQ(ref.size(), sig.size()) << "the encoder keeps the exact length";
    qtest::TempDir dir;
    // The extension in capitals is taken as Ogg. Mixed case is not: "bgm.Ogg" in the table of bad
    // files is read as WAVE.
    dir.write("Voice.OGG", ogg);
    CSoundBuffer fromFile;
    ASSERT_EQ(fromFile.LoadFromFile(dir.file("Voice.OGG").c_str(), 4, DSBCAPS_STATIC), 1);
    EXPECT_EQ(fromFile.GetFormat().decoderKind, 1);
    // 30000 mono frames of 2 bytes. The sound stays mono in its buffer and reaches both output
    // channels only in the mix.
    EXPECT_EQ(fromFile.GetFormat().dataSize, 60000u);
    EXPECT_EQ(fromFile.GetFormat().format->nBlockAlign, 2);
    fromFile.Play(0, 0, 1);
    const auto out = qtest::PullSink(30000);
    for (std::size_t f = 0; f < ref.size(); ++f) {
        ASSERT_EQ(out[2 * f], ref[f]) << f;
        ASSERT_EQ(out[2 * f + 1], ref[f]) << f;
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, unreflected, from 0.
std::uint32_t OggCrc(const std::string& page)
{
    std::uint32_t crc = 0;
    for (unsigned char c : page) {
        // The byte enters at the top of the register because this CRC runs from the high bit down.
        // Reading through unsigned char keeps bytes above 0x7F from being sign-extended over the
        // other bits.
        crc ^= std::uint32_t(c) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The file with its last page's granule position set, the page's checksum
// made right again so that the decoder takes the page.
std::string WithLastGranule(std::string ogg, std::uint64_t granule)
{
    // Each Ogg page starts with "OggS". Should the last match lie inside packet data, the length
    // worked out below would hardly end at the end of the file, which the check on it would show.
    const std::size_t at = ogg.rfind("OggS");
    if (at == std::string::npos || ogg.size() < at + 27) {
        ADD_FAILURE() << "no last page";
        return ogg;
    }
    // A page header is 27 bytes, the last of them the number of segments. A table with one length
    // byte for each segment follows, and the sum of these is the size of the page's body.
    const std::size_t segments = static_cast<unsigned char>(ogg[at + 26]);
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(ogg[at + 27 + i]);
    EXPECT_EQ(at + length, ogg.size()) << "the last page ends the file";
    // The granule position is 8 bytes from offset 6, lowest byte first: 88200, or 0x15888, is
    // stored as 88 58 01 and five zeros.
    for (int i = 0; i < 8; ++i)
        ogg[at + 6 + i] = static_cast<char>(granule >> (8 * i));
    // The checksum covers the page with its own field, bytes 22 to 25, set to zero. Leaving the
    // old value in would give a wrong sum and the decoder would drop the page.
    for (int i = 0; i < 4; ++i)
        ogg[at + 22 + i] = 0;
    const std::uint32_t crc = OggCrc(ogg.substr(at, length));
    for (int i = 0; i < 4; ++i)
        ogg[at + 22 + i] = static_cast<char>(crc >> (8 * i));
    return ogg;
}

TEST_F(SoundBufferTest, OggWhoseLastGranuleLiesIsRefusedWithoutAHugeBuffer)
{
    // Two seconds of 440 Hz, stereo 44,100 Hz, as the command-line encoder
    // writes it (fixtures/README.md): the sound on two pages after the headers.
    std::string ogg;
    ASSERT_TRUE(qplat::ReadWholeFile(QEN_TEST_FIXTURES "/tone-oggenc.ogg", ogg));
    const auto ref = qtest::DecodeOgg(ogg);
    ASSERT_EQ(ref.size(), 2u * 88200u);
    {
        // Untouched (and with its own granule written back) it loads whole.
        const std::string same = WithLastGranule(ogg, 88200);
        ASSERT_EQ(same, ogg) << "the checksum is computed as the encoder does";
        CSoundBuffer s;
        ASSERT_EQ(s.LoadFromMemory(ogg.data(), "tone.ogg", Size(ogg), 1, DSBCAPS_STATIC), 1);
        EXPECT_EQ(s.GetFormat().dataSize, 4u * 88200u);
        // With an honest length the largest block taken while decoding is no more than the sound
        // itself, 352800 bytes.
        EXPECT_LE(sound_buffer_detail::LargestOggDecodeBlock(), 4u * 88200u);
        s.Play(0, 0, 1);
        const auto out = qtest::PullSink(88200);
        ASSERT_EQ(out.size(), ref.size());
        for (std::size_t i = 0; i < ref.size(); ++i)
            ASSERT_EQ(out[i], ref[i]) << i;
        EXPECT_TRUE(TakeBoxes().empty());
    }
    const std::string kOggRead = "OGGファイル読み込みエラー";
    qtest::TempDir dir;
    {
        // A claim the file could hold but does not: the sound is what
        // decodes, and no more room is taken than that.
        const std::string longer = WithLastGranule(ogg, 1000000);
        dir.write("longer.ogg", longer);
        CSoundBuffer fromMemory;
        CSoundBuffer fromFile;
        ASSERT_EQ(fromMemory.LoadFromMemory(longer.data(), "longer.ogg", Size(longer), 1, DSBCAPS_STATIC), 1);
        // Twice the true sound is 705600 bytes. Room for the claimed 1000000 frames would have
        // been 4000000, so the bound shows that the claim is not believed.
        EXPECT_LE(sound_buffer_detail::LargestOggDecodeBlock(), 2 * 2 * ref.size());
        ASSERT_EQ(fromFile.LoadFromFile(dir.file("longer.ogg").c_str(), 1, DSBCAPS_STATIC), 1);
        for (CSoundBuffer* s : {&fromMemory, &fromFile}) {
            // The last packet is no longer cut at the true end: up to a
            // block more of it is heard.
            const DWORD bytes = s->GetFormat().dataSize;
            EXPECT_GE(bytes, 4u * 88200u);
            EXPECT_LE(bytes, 4u * (88200u + 2048u));
            s->Play(0, 0, 1);
            // bytes / 4 is the sound in frames and 500 more follow. In samples that is bytes / 2
            // and 1000, the figures the two checks on length and silence use.
            const auto out = qtest::PullSink(bytes / 4 + 500);
            ASSERT_EQ(out.size(), bytes / 2 + 1000);
            EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
            EXPECT_TRUE(Silent(out, bytes / 2));
        }
        EXPECT_TRUE(TakeBoxes().empty());
    }
    // At 4 bytes a frame the first two wrap a 64-bit byte count: 2^62 frames come out as 0 and the
    // largest value as -4. 250000000 frames are 1000000000 bytes, which fits even 32 bits, so that
    // one can be refused only by weighing it against the size of the file.
    for (const std::uint64_t granule : {0x7FFFFFFFFFFFFFFFull, 0x4000000000000000ull, 250000000ull}) {
        SCOPED_TRACE(granule);
        const std::string bad = WithLastGranule(ogg, granule);
        CSoundBuffer s;
        EXPECT_EQ(s.LoadFromMemory(bad.data(), "bad.ogg", Size(bad), 1, DSBCAPS_STATIC), 0);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
        // No room set aside for sound that is not there: at most twice what
        // the file really holds.
        EXPECT_LE(sound_buffer_detail::LargestOggDecodeBlock(), 2 * 2 * ref.size());
        EXPECT_EQ(s.GetName(), nullptr);
        dir.write("bad.ogg", bad);
        CSoundBuffer fromFile;
        EXPECT_EQ(fromFile.LoadFromFile(dir.file("bad.ogg").c_str(), 1, DSBCAPS_STATIC), 0);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
        if (granule >= 250000000ull) {
            // More sound than the file could hold in any coding: a stream
            // is refused too.
            CSoundBuffer stream;
            EXPECT_EQ(stream.LoadFromMemory(bad.data(), "bad.ogg", Size(bad), 1, 0), 0);
            EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
            EXPECT_EQ(stream.LoadFromFile(dir.file("bad.ogg").c_str(), 1, 0), 0);
            EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
        }
    }
}

TEST_F(SoundBufferTest, ChainedOggPlaysEveryLinkInOrder)
{
    // Three files joined with cat (fixtures/README.md).
    std::string ogg;
    ASSERT_TRUE(qplat::ReadWholeFile(QEN_TEST_FIXTURES "/chain-three-links.ogg", ogg));
    const auto links = qtest::OggLinks(ogg);
    ASSERT_EQ(links.size(), 3u);
    // The expected sound is made by decoding each link as a file of its own and joining the
    // results, so a link that was skipped, repeated or cut at a joint would show.
    std::vector<std::int16_t> ref;
    for (const std::string& link : links) {
        const auto pcm = qtest::DecodeOgg(link);
        ref.insert(ref.end(), pcm.begin(), pcm.end());
    }
    ASSERT_EQ(ref.size(), 2u * (22050 + 13230 + 17640));
    qtest::TempDir dir;
    dir.write("Chain.ogg", ogg);
    CSoundBuffer fromMemory;
    CSoundBuffer fromFile;
    ASSERT_EQ(fromMemory.LoadFromMemory(ogg.data(), "se\\chain.ogg", Size(ogg), 1, DSBCAPS_STATIC), 1);
    ASSERT_EQ(fromFile.LoadFromFile(dir.file("Chain.ogg").c_str(), 1, DSBCAPS_STATIC), 1);
    for (CSoundBuffer* s : {&fromMemory, &fromFile}) {
        // The size covers all three links, 52920 frames or 211680 bytes, and not just the first.
        EXPECT_EQ(s->GetFormat().dataSize, 2 * ref.size());
        EXPECT_EQ(s->GetFormat().sampleRate, 44100);
        ASSERT_EQ(s->Play(0, 0, 1), 0);
        // 300 frames beyond the end, 600 samples, have to be silent: the last link must not run on
        // or start over.
        const auto out = qtest::PullSink(ref.size() / 2 + 300);
        ASSERT_EQ(out.size(), ref.size() + 600);
        for (std::size_t i = 0; i < ref.size(); ++i)
            ASSERT_EQ(out[i], ref[i]) << i;
        EXPECT_TRUE(Silent(out, ref.size()));
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(SoundBufferTest, ChainedOggWithALinkOfAnotherRateIsRefused)
{
    std::string ogg;
    ASSERT_TRUE(qplat::ReadWholeFile(QEN_TEST_FIXTURES "/chain-two-rates.ogg", ogg));
    ASSERT_EQ(qtest::OggLinks(ogg).size(), 2u);
    qtest::TempDir dir;
    dir.write("rates.ogg", ogg);
    const std::vector<std::string> refused{"OGGファイル読み込みエラー"};
    // Loaded whole or streamed, the sound is refused at load. A stream may not wait until it
    // reaches the second link to find that the rate has changed.
    for (DWORD flags : {DWORD(DSBCAPS_STATIC), DWORD(0)}) {
        SCOPED_TRACE(flags);
        CSoundBuffer fromMemory;
        EXPECT_EQ(fromMemory.LoadFromMemory(ogg.data(), "rates.ogg", Size(ogg), 1, flags), 0);
        EXPECT_EQ(TakeBoxes(), refused);
        EXPECT_EQ(fromMemory.GetName(), nullptr);
        CSoundBuffer fromFile;
        EXPECT_EQ(fromFile.LoadFromFile(dir.file("rates.ogg").c_str(), 1, flags), 0);
        EXPECT_EQ(TakeBoxes(), refused);
    }
}

TEST_F(SoundBufferTest, ExtensibleWaveOfIntegerPcmPlaysAsPlainPcm)
{
    // ffmpeg's record for stereo with an unusual channel mask (fixtures/README.md):
    // 16-bit PCM under the extensible tag, with a LIST chunk before the data.
    std::string bytes;
    ASSERT_TRUE(qplat::ReadWholeFile(QEN_TEST_FIXTURES "/tone-ffmpeg-extensible.wav", bytes));
    // The format tag stands at offset 20, low byte first, so 0xFFFE reads FE FF.
    ASSERT_EQ(bytes.substr(20, 2), std::string("\xFE\xFF")) << "the extensible tag";
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // The samples begin after the data chunk's 8-byte header and are taken to run to the end of
    // the file. The count checked below would be off if another chunk followed.
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    ASSERT_EQ(samples.size(), 2u * 4410u);
    for (DWORD flags : {DWORD(DSBCAPS_STATIC), DWORD(0)}) {
        SCOPED_TRACE(flags ? "static" : "streamed");
        CSoundBuffer s;
        ASSERT_EQ(s.LoadFromMemory(bytes.data(), "tone.wav", Size(bytes), 1, flags), 1);
        EXPECT_TRUE(TakeBoxes().empty());
        EXPECT_EQ(s.GetFormat().channels, 2);
        EXPECT_EQ(s.GetFormat().bytesPerSample, 2);
        s.Play(0, 0, 1);
        const auto out = qtest::PullSink(4410);
        ASSERT_EQ(out.size(), samples.size());
        // Mismatches are counted and checked once, so a wrong decoding gives one failure with its
        // extent and not thousands of lines.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            wrong += out[i] != samples[i];
        EXPECT_EQ(wrong, 0u);
        EXPECT_NE(samples[2 * 10], 0) << "the fixture is not silent";
    }
    // The same record naming float samples, or too short for its subtype,
    // is refused as any other non-PCM format.
    std::string floats = bytes;
    // The format block starts at offset 20 and its subtype 24 bytes in, so byte 44 is the first of
    // the subtype's identifier, 1 for integer PCM.
    floats[44] = 3; // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    std::string clipped = bytes;
    // cbSize lies 16 bytes into the block, at offset 36. The extensible record needs 22 extra
    // bytes, so 20 cannot hold the whole subtype.
    clipped[36] = 20; // cbSize
    for (const std::string* bad : {&floats, &clipped}) {
        CSoundBuffer s;
        EXPECT_EQ(s.LoadFromMemory(bad->data(), "tone.wav", Size(*bad), 1, DSBCAPS_STATIC), 0);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"DirectSound8\nサウンドバッファの作成に失敗しました"});
    }
}

TEST_F(SoundBufferTest, BadFilesFailWithTheirMessage)
{
    const auto sig = qtest::Signal(2, 20000);
    const std::string wave = Stereo44(sig);
    const std::string ogg = qtest::EncodeOgg(sig, 2, 44100);
    std::string noFmt = wave;
    // In a plain WAVE file the format chunk's name is at offset 12 and the data chunk's at 36.
    // Renaming one makes it an unknown chunk that the reader passes over without finding the one
    // it needs.
    std::memcpy(noFmt.data() + 12, "fmX ", 4);
    std::string noData = wave;
    std::memcpy(noData.data() + 36, "daXa", 4);
    std::string shortFmt = wave;
    // Offset 16 is the low byte of the format chunk's size, 8 in place of 16.
    shortFmt[16] = 8;
    std::string corruptOgg = ogg;
    for (std::size_t i = 0; i < 200; ++i)
        corruptOgg[i] = static_cast<char>(i);
    std::string badAudio = ogg;
    // Starting a third of the way in leaves the headers whole, so the damage is met only while the
    // sound is decoded. An XOR with a value other than 0 changes each byte it touches.
    for (std::size_t i = badAudio.size() / 3; i < badAudio.size(); i += 7)
        badAudio[i] = static_cast<char>(badAudio[i] ^ 0x5A);
    std::string nonPcm = qtest::MakeWave(2, 44100, 16, qtest::Pcm16(sig), 0x11, "\x01\x02\x03\x04");

    const std::string kWaveData = "WAVEデータを読み込めません";
    const std::string kOggRead = "OGGファイル読み込みエラー";
    const std::string kCreate = "DirectSound8\nサウンドバッファの作成に失敗しました";
    // An empty message marks the one case that has to load. In every other case exactly that
    // message must appear, once.
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        DWORD flags;
        std::string message;
    } cases[] = {
        {"empty WAVE", "", "a.wav", DSBCAPS_STATIC, kWaveData},
        {"WAVE header only", wave.substr(0, 12), "a.wav", DSBCAPS_STATIC, kWaveData},
        {"no fmt chunk", noFmt, "a.wav", DSBCAPS_STATIC, kWaveData},
        {"no data chunk", noData, "a.wav", 0, kWaveData},
        {"fmt shorter than 16", shortFmt, "a.wav", DSBCAPS_STATIC, kWaveData},
        {"ogg named .Ogg is read as WAVE", ogg, "bgm.Ogg", DSBCAPS_STATIC, kWaveData},
        {"truncated WAVE data plays what is there", wave.substr(0, 1000), "a.wav", DSBCAPS_STATIC, ""},
        {"not Ogg at all", wave, "a.ogg", DSBCAPS_STATIC, kOggRead},
        {"streamed not Ogg", wave, "a.ogg", 0, kOggRead},
        {"Ogg headers broken", corruptOgg, "a.ogg", DSBCAPS_STATIC, kOggRead},
        {"Ogg truncated in its headers", ogg.substr(0, 100), "a.ogg", 0, kOggRead},
        {"empty Ogg", "", "a.ogg", DSBCAPS_STATIC, kOggRead},
        {"non-PCM format", nonPcm, "a.wav", DSBCAPS_STATIC, kCreate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSoundBuffer s;
        const int ok = s.LoadFromMemory(c.bytes.data(), c.name, Size(c.bytes), 2, c.flags);
        // Taken before the branch, so the record is empty for the next case whichever way this one
        // went.
        const auto boxes = TakeBoxes();
        if (c.message.empty()) {
            EXPECT_EQ(ok, 1);
            EXPECT_TRUE(boxes.empty());
            // The file was cut to 1000 bytes and 44 of them are headers. The size is what is
            // really there, not what the data chunk claims.
            EXPECT_EQ(s.GetFormat().dataSize, 1000u - 44u);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
            EXPECT_EQ(s.GetName(), nullptr);
            EXPECT_EQ(s.Play(0, 0, 1), -1);
        }
    }
    // A bad stretch inside the audio of a static Ogg is a read error, not a crash.
    {
        CSoundBuffer s;
        // Either result passes, because a decoder may skip the damaged pages and go on. What is
        // fixed is that a failure brings its message and a success none.
        if (s.LoadFromMemory(badAudio.data(), "x.ogg", Size(badAudio), 1, DSBCAPS_STATIC) == 0)
            EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
        else
            EXPECT_TRUE(TakeBoxes().empty());
    }

    // The format block of a non-PCM file keeps its extra bytes.
    CSoundBuffer np;
    EXPECT_EQ(np.LoadFromMemory(nonPcm.data(), "n.wav", Size(nonPcm), 1, DSBCAPS_STATIC), 0);
    TakeBoxes();
    // The format block outlives the failed load, though the name does not, and can be read
    // afterwards. The extra bytes lie directly behind the structure, which is where format + 1
    // points.
    ASSERT_NE(np.GetFormat().format, nullptr);
    EXPECT_EQ(np.GetFormat().format->cbSize, 4);
    EXPECT_EQ(std::memcmp(np.GetFormat().format + 1, "\x01\x02\x03\x04", 4), 0);

    // Files: missing, and the two Ogg paths.
    qtest::TempDir dir;
    CSoundBuffer s;
    // A missing file has its own message for WAVE and for Ogg loaded whole. A streamed Ogg reports
    // the general read error whether the file is missing or cut short.
    EXPECT_EQ(s.LoadFromFile(dir.file("none.wav").c_str(), 1, DSBCAPS_STATIC), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"WAVEファイルが開けません"});
    EXPECT_EQ(s.LoadFromFile(dir.file("none.ogg").c_str(), 1, DSBCAPS_STATIC), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"OGGファイルが開けません"});
    EXPECT_EQ(s.LoadFromFile(dir.file("none.ogg").c_str(), 1, 0), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
    dir.write("cut.ogg", ogg.substr(0, 100));
    EXPECT_EQ(s.LoadFromFile(dir.file("cut.ogg").c_str(), 1, 0), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kOggRead});
    dir.write("cut.wav", wave.substr(0, 30));
    EXPECT_EQ(s.LoadFromFile(dir.file("cut.wav").c_str(), 1, 0), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kWaveData});
    // Null arguments are refused quietly: the call returns 0 and no box appears.
    EXPECT_EQ(s.LoadFromMemory(nullptr, "a.wav", 10, 1, 0), 0);
    EXPECT_EQ(s.LoadFromMemory(wave.data(), nullptr, Size(wave), 1, 0), 0);
    EXPECT_EQ(s.LoadFromFile(nullptr, 1, 0), 0);
    EXPECT_TRUE(TakeBoxes().empty());

    // Lock and duplicate failures of the device.
    qplat::InjectDirectSoundFailure(qplat::DsFailure::Lock);
    EXPECT_EQ(s.LoadFromMemory(wave.data(), "a.wav", Size(wave), 1, DSBCAPS_STATIC), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"DirectSound8\nサウンドバッファのロックに失敗しました"});
    qplat::ClearDirectSoundFailures();
    // Asking for one voice is enough to fail here, so even the first voice is made by duplicating
    // a buffer. This failure returns 0 without a message.
    qplat::InjectDirectSoundFailure(qplat::DsFailure::Duplicate);
    EXPECT_EQ(s.LoadFromMemory(wave.data(), "a.wav", Size(wave), 1, DSBCAPS_STATIC), 0);
    EXPECT_TRUE(TakeBoxes().empty());
    qplat::ClearDirectSoundFailures();
    qplat::InjectDirectSoundFailure(qplat::DsFailure::QueryBuffer8);
    EXPECT_EQ(s.LoadFromMemory(wave.data(), "a.wav", Size(wave), 1, DSBCAPS_STATIC), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kCreate});
    qplat::ClearDirectSoundFailures();
    // The object that went through all the failed loads above takes a good one at last, so none of
    // them left it unusable.
    EXPECT_EQ(s.LoadFromMemory(wave.data(), "a.wav", Size(wave), 1, DSBCAPS_STATIC), 1);
}

} // namespace

namespace {

// Outside the fixture, because the device has to be destroyed in the middle of the test while the
// sound is still loaded.
TEST(SoundBufferOrder, ASoundReleasedAfterItsDeviceDoesNoHarm)
{
    // Answers any message box at once, so an unexpected error cannot stop the run to wait for a
    // click.
    qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    // Counted before the device exists, so at the end the device's own buffers must be gone as
    // well as the sound's.
    const int buffers = qplat::LiveSoundBuffers();
    auto* sound = new CSound;
    ASSERT_EQ(sound->Init(SoundFixture::Window()), 1);
    const std::string wave = Stereo44(qtest::Signal(2, 1000));
    CSoundBuffer s;
    ASSERT_EQ(s.LoadFromMemory(wave.data(), "a.wav", static_cast<DWORD>(wave.size()), 2, DSBCAPS_STATIC), 1);
    EXPECT_EQ(s.Play(0, 0, 1), 0);
    sound->Release();
    delete sound;
    // The voice outlives the CSound object and still reports that it is playing. Release of the
    // sound below therefore has to manage without the device, through the buffers it holds itself.
    EXPECT_EQ(s.IsPlaying(0), 1);
    s.Release();
    EXPECT_EQ(qplat::LiveSoundBuffers(), buffers);
    // Output and message boxes are settings of the whole process, so they are put back for the
    // tests that follow.
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    qplat::ClearMessageBoxSink();
}

} // namespace
