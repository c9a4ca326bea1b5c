// Mixing 32 voices into the in-memory sink: static and streamed, some 3-D,
// at several rates and depths. Reports seconds of audio mixed per second of
// CPU (the process's, so streaming threads count too).
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Seconds of audio pulled in each iteration: 60 * 44100 = 2,646,000 sample frames.
constexpr int kSeconds = 60;

// Builds a complete PCM WAV file in memory. The samples come first because the header needs their
// total size.
std::string Wave(int channels, int rate, int bits, int frames, int seed)
{
    std::string pcm;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // The seed shifts both the start and the pitch, and the second channel runs slightly
            // faster. With seed 1 the step is 0.011 radians per frame on channel 0 and 0.013 on
            // channel 1.
            const double v = std::sin((f + seed * 100) * (0.01 + 0.002 * c + 0.001 * seed));
            if (bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128, so the wave stays between 28
                // and 228. The 16-bit branch is signed and centred on 0.
                pcm.push_back(static_cast<char>(128 + static_cast<int>(v * 100)));
            } else {
                const auto s = static_cast<std::int16_t>(v * 8000);
                pcm.append(reinterpret_cast<const char*>(&s), 2);
            }
        }
    }
    // Both helpers copy the value's bytes as they lie in memory, which matches the little-endian
    // WAV layout only on a little-endian machine.
    auto put32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    std::string w = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put32(w, static_cast<std::uint32_t>(36 + pcm.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, static_cast<std::uint16_t>(channels));
    put32(w, static_cast<std::uint32_t>(rate));
    // Bytes per second, then bytes per sample frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
    put32(w, static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(w, static_cast<std::uint16_t>(channels * bits / 8));
    put16(w, static_cast<std::uint16_t>(bits));
    w += "data";
    put32(w, static_cast<std::uint32_t>(pcm.size()));
    return w + pcm;
}

// sounds owns the buffers, while polled only points at those that the mixing loop must refill
// itself.
struct Scene {
    CSound sound;
    std::vector<std::unique_ptr<CSoundBuffer>> sounds;
    std::vector<CSoundBuffer*> polled;

    // Returns a borrowed pointer, or null if loading fails, in which case the new buffer is
    // destroyed here. The pointer stays valid as the vector grows, because only the unique_ptr
    // moves.
    CSoundBuffer* Load(const std::string& wave, const char* name, DWORD voices, DWORD flags)
    {
        auto s = std::make_unique<CSoundBuffer>();
        if (!s->LoadFromMemory(wave.data(), name, static_cast<DWORD>(wave.size()), voices, flags))
            return nullptr;
        sounds.push_back(std::move(s));
        return sounds.back().get();
    }

    bool Build()
    {
        static int window;
        qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        if (!sound.Init(reinterpret_cast<CAppWindow*>(&window)))
            return false;
        // 12 voices of a stereo 44.1 kHz effect, looping.
        CSoundBuffer* a = Load(Wave(2, 44100, 16, 30000, 1), "a.wav", 12, DSBCAPS_STATIC);
        // 10 voices of a mono 22.05 kHz 3-D effect, placed around the listener.
        CSoundBuffer* b = Load(Wave(1, 22050, 16, 20000, 2), "b.wav", 10, DSBCAPS_STATIC | DSBCAPS_CTRL3D);
        // 6 voices of an 8-bit mono 11.025 kHz voice.
        CSoundBuffer* c = Load(Wave(1, 11025, 8, 9000, 3), "c.wav", 6, DSBCAPS_STATIC);
        if (!a || !b || !c)
            return false;
        for (int i = 0; i < 12; ++i)
            a->PlayWithVolume(-100 * i, DSBPLAY_LOOPING, 0, 1);
        for (int i = 0; i < 10; ++i) {
            // Play returns the number of the voice it started, and Set3D needs that number to
            // place it. The voices run from x = -5, z = 0 to x = 4, z = 9.
            const int v = b->Play(DSBPLAY_LOOPING, 0, 1);
            Vec3 p(static_cast<float>(i - 5), 0.0f, static_cast<float>(i));
            b->Set3D(static_cast<DWORD>(v), &p, 1.0f, 0);
        }
        for (int i = 0; i < 6; ++i)
            c->Play(DSBPLAY_LOOPING, 0, 1);
        // 4 streamed tracks: two refilled by the frame update, two by threads.
        for (int i = 0; i < 4; ++i) {
            const std::string name = "bgm" + std::to_string(i) + ".wav";
            // Odd tracks use 32000 Hz and even ones 44100 Hz, so each refill method gets one track
            // of each rate. The lengths differ by 1000 frames, so the loops do not wrap together.
            CSoundBuffer* s = Load(Wave(2, i % 2 ? 32000 : 44100, 16, 100000 + 1000 * i, 4 + i), name.c_str(), 1,
                                   i < 2 ? 0 : DSBCAPS_CTRLPOSITIONNOTIFY);
            // The track has a single voice, so a successful start must return voice 0.
            if (!s || s->Play(DSBPLAY_LOOPING, 0.0f, 1) != 0)
                return false;
            if (i < 2)
                polled.push_back(s);
        }
        return true;
    }

    // The buffers are released before the sound object they were made under. This also runs after
    // a Build that stopped halfway, and then releases just what was loaded.
    ~Scene()
    {
        for (auto& s : sounds)
            s->Release();
        sounds.clear();
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::ClearMessageBoxSink();
    }
};

void BM_Mix32VoicesSixtySeconds(benchmark::State& state)
{
    Scene scene;
    if (!scene.Build()) {
        state.SkipWithError("could not set up the sounds");
        return;
    }
    std::vector<std::int16_t> out(1024 * 2);
    for (auto _ : state) {
        std::size_t left = std::size_t(kSeconds) * 44100;
        std::size_t sinceUpdate = 0;
        while (left > 0) {
            // The last pull is cut to what remains: 2583 pulls of 1024 frames, then one of 1008.
            const std::size_t n = std::min<std::size_t>(1024, left);
            qplat::PullSoundSink(out.data(), n);
            benchmark::DoNotOptimize(out.data());
            left -= n;
            sinceUpdate += n;
            // 735 is 44100 / 60. Even the shortest pull exceeds it, so the polled tracks are
            // updated after each pull. Chunks below 735 frames would make updates rarer than
            // pulls.
            if (sinceUpdate >= 735) { // one game frame of audio
                sinceUpdate = 0;
                for (CSoundBuffer* s : scene.polled)
                    s->UpdateAll();
            }
        }
    }
    // This counter kind multiplies by the iterations and divides by the measured time. If 60
    // seconds of audio cost 0.5 seconds of CPU, it shows 120.
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mix32VoicesSixtySeconds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
