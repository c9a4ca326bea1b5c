#include "SceneMedia.h"

#include "OpeningFilm.h"
#include "Voices.h"

#include "game/base/SoundHandle.h"
#include "game/scenes/SceneAssets.h"
#include "platform/win32/File.h"
#include "tools/moviewriter/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <system_error>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool WriteOgg(const std::filesystem::path& p, const std::vector<std::int16_t>& pcm, std::string* error)
{
    const std::string ogg = EncodeOggMono(pcm, kSceneSoundRate);
    if (!ogg.empty() && qplat::WriteFileAtomically(p.string().c_str(), ogg.data(), ogg.size()))
        return true;
    *error = "cannot encode or write " + p.string();
    return false;
}

// Sound files `first`..`first + count - 1` of the scene's sound list (and
// their "Y" names when `withAlternatives`) into one pack.
bool WritePackOf(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                 const char* folder, const char* tag, int first, int count, bool withAlternatives, std::string* error)
{
    const std::filesystem::path work = stage / (std::string("Sound_") + tag);
    const std::filesystem::path out = data / "Sound" / folder;
    if (!MakePackFolders(work, out, error))
        return false;
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i)
        for (const bool alt : {false, true}) {
            if (alt && !withAlternatives)
                continue;
            char name[64];
            if (SceneSoundFileName(i, alt, name, sizeof name) == nullptr) {
                *error = "no file name for sound " + std::to_string(i);
                return false;
            }
            std::vector<std::int16_t> pcm;
            if (i < kFirstSeSound) {
                pcm = BgmSamples(i, GetBgmLoopStart(i), kSceneSoundRate);
            } else if (i < kFirstVoiceSound) {
                pcm = EffectSamples(name, kSceneSoundRate);
            } else {
                const int v = i - kFirstVoiceSound;
                pcm = VoiceSamples((alt ? 200.0 : 300.0) + 50.0 * v, 0.6, kSceneSoundRate,
                                   static_cast<std::uint32_t>(201 + v + (alt ? 16 : 0)));
            }
            if (!WriteOgg(work / name, pcm, error))
                return false;
            names.emplace_back(name);
        }
    if (!pack(work, names, tag, out / "Data.gpk")) {
        *error = std::string("cannot pack the ") + tag + " sounds";
        return false;
    }
    return true;
}

// Levels for a race as a player hears it at the default volumes: the music
// carries the loudness (about -18 LUFS alone), so that a challenge run,
// with little else sounding, and a versus race, four racers' hits, voices
// and knock-outs over it, both come near -16 LUFS; their true peaks stay
// under -1 dBTP and the mixer's limiter out of it, though four racers' hits
// and voices may start in one frame. Each effect peaks at -18.4 dBFS, the
// music near -11 dBFS.
constexpr double kEffectPeak = 0.12;
// Noise comes out of the lossy encoder with peaks up to half as high again:
// a sound with noise in it is scaled lower.
constexpr double kNoisyPeak = 0.076;
constexpr double kMusicLevel = 0.42;
// How a sound may pile up on its ten voices: started once a frame while it
// still plays (a dive held through an enemy), or on all ten in one frame
// (a heap of dropped items flown through at once: the race takes thirty
// and more in a frame). Either way together they peak no higher than this.
enum class Flood { None, EveryFrame, AllAtOnce };
constexpr double kFloodPeak = 0.4;
constexpr int kFloodVoices = 10;
constexpr double kFloodStep = 0.016;

// A little synthesiser for the effects: plucked notes, glides and noise.
class EffectSynth {
public:
    explicit EffectSynth(int rate) : m_rate(rate) {}

    // A plucked note `semitones` above A4 at `start` seconds for `length`.
    void Note(double start, double length, double semitones, double level = 1.0, bool square = false)
    {
        const double f = 440.0 * std::pow(2.0, semitones / 12.0);
        Span(start, length, [&](double u, double) {
            const double env = std::fmin(1.0, u * 200.0) * std::exp(-u * 6.0 / length);
            const double ph = 2 * kPi * f * u;
            const double wave = square ? (std::sin(ph) + std::sin(3 * ph) / 3 + std::sin(5 * ph) / 5)
                                       : (std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.1 * std::sin(3 * ph));
            return level * env * wave;
        });
    }
    // A tone gliding from f0 to f1 hertz.
    void Glide(double start, double length, double f0, double f1, double level = 1.0)
    {
        double phase = 0;
        Span(start, length, [&](double u, double t) {
            phase += 2 * kPi * (f0 + (f1 - f0) * t) / m_rate;
            const double env = std::fmin(1.0, u * 100.0) * (1.0 - t) * (1.0 - t);
            return level * env * (std::sin(phase) + 0.25 * std::sin(2 * phase));
        });
    }
    // Noise through a one-pole low-pass (`tone` 0-1, higher brighter), decaying.
    void Noise(double start, double length, double tone, double level = 1.0, bool swell = false)
    {
        double low = 0;
        Span(start, length, [&](double u, double t) {
            m_noise ^= m_noise << 13;
            m_noise ^= m_noise >> 17;
            m_noise ^= m_noise << 5;
            m_noisy = true;
            const double white = static_cast<double>(m_noise & 0xFFFF) / 32768.0 - 1.0;
            low += tone * (white - low);
            const double env = swell ? std::sin(kPi * t) : std::fmin(1.0, u * 300.0) * std::exp(-t * 5.0);
            return level * env * low * 2.0;
        });
    }
    // Scaled so that the loudest sample is kEffectPeak of full scale; a
    // sound that piles up is held lower still, so that a flood of it stays
    // under kFloodPeak.
    std::vector<std::int16_t> Done(Flood flood = Flood::None) const
    {
        double peak = 1e-9;
        for (double v : m_mix)
            peak = std::fmax(peak, std::fabs(v));
        double target = (m_noisy ? kNoisyPeak : kEffectPeak) / peak;
        if (flood == Flood::AllAtOnce)
            target = std::fmin(target, kFloodPeak / kFloodVoices / peak);
        if (flood == Flood::EveryFrame) {
            const auto step = static_cast<std::size_t>(kFloodStep * m_rate);
            std::vector<double> sum(m_mix.size() + step * (kFloodVoices - 1), 0.0);
            for (int k = 0; k < kFloodVoices; ++k)
                for (std::size_t i = 0; i < m_mix.size(); ++i)
                    sum[i + step * k] += m_mix[i];
            double floodPeak = 1e-9;
            for (double v : sum)
                floodPeak = std::fmax(floodPeak, std::fabs(v));
            target = std::fmin(target, kFloodPeak / floodPeak);
        }
        std::vector<std::int16_t> out(m_mix.size());
        for (std::size_t i = 0; i < m_mix.size(); ++i)
            out[i] = static_cast<std::int16_t>(std::lround(m_mix[i] * target * 32767.0));
        return out;
    }

private:
    template <typename F>
    void Span(double start, double length, F f)
    {
        const auto first = static_cast<std::size_t>(start * m_rate);
        const auto n = static_cast<std::size_t>(length * m_rate);
        if (m_mix.size() < first + n)
            m_mix.resize(first + n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double u = static_cast<double>(i) / m_rate;
            // A short fade at the end: no click.
            const double tail = std::fmin(1.0, static_cast<double>(n - i) / (0.004 * m_rate));
            m_mix[first + i] += f(u, static_cast<double>(i) / static_cast<double>(n)) * tail;
        }
    }
    int m_rate;
    std::uint32_t m_noise = 0x9E3779B9u;
    bool m_noisy = false;
    std::vector<double> m_mix;
};

bool Is(const char* name, const char* what) { return std::strcmp(name, what) == 0; }
bool Starts(const char* name, const char* what) { return std::strncmp(name, what, std::strlen(what)) == 0; }

} // namespace

std::vector<std::int16_t> EffectSamples(const char* file, int rate)
{
    EffectSynth s(rate);
    auto arpeggio = [&](std::initializer_list<double> notes, double step, double length, double base = 3.0) {
        double at = 0;
        for (double n : notes) {
            s.Note(at, length, base + n);
            at += step;
        }
    };
    if (Is(file, "Se_select.ogg")) {
        s.Note(0, 0.07, 15);
    } else if (Is(file, "Se_set.ogg")) {
        arpeggio({7, 19}, 0.06, 0.18);
    } else if (Is(file, "Se_cancel.ogg")) {
        arpeggio({12, 5}, 0.06, 0.15);
    } else if (Is(file, "Se_fanfare.ogg")) {
        arpeggio({0, 4, 7, 12}, 0.11, 0.6);
    } else if (Is(file, "Se_fanfare_02.ogg")) {
        arpeggio({0, 4, 7, 12, 16, 19}, 0.09, 0.7);
    } else if (Is(file, "Se_goal.ogg")) {
        arpeggio({0, 4, 7, 12, 7, 12}, 0.1, 0.5);
    } else if (Is(file, "Se_startcount.ogg") || Is(file, "Se_numbercount.ogg")) {
        s.Note(0, 0.12, Is(file, "Se_startcount.ogg") ? 12 : 19, 1.0, true);
    } else if (Is(file, "Se_go.ogg")) {
        s.Note(0, 0.5, 24, 1.0, true);
        s.Note(0, 0.5, 19, 0.6, true);
    } else if (Is(file, "Se_powermax.ogg")) {
        arpeggio({0, 4, 7, 12, 16, 19, 24}, 0.05, 0.3);
    } else if (Starts(file, "Se_item")) {
        // Items come in showers and heaps: a short bright tick, square so
        // that it is heard at the low peak a heap of it allows.
        const double base = Is(file, "Se_item_02.ogg") ? 5.0 : 3.0;
        s.Note(0, 0.06, base + 19, 1.0, true);
        s.Note(0.025, 0.06, base + 24, 1.0, true);
    } else if (Is(file, "Se_put.ogg") || Is(file, "Se_beat.ogg")) {
        s.Glide(0, 0.15, Is(file, "Se_beat.ogg") ? 140 : 220, 60);
        s.Noise(0, 0.05, 0.3, 0.3);
    } else if (Is(file, "Se_alert.ogg")) {
        for (int k = 0; k < 4; ++k)
            s.Note(0.12 * k, 0.1, k % 2 ? 7 : 12, 1.0, true);
    } else if (Is(file, "Se_neko.ogg")) {
        s.Glide(0, 0.35, 900, 560);
    } else if (Starts(file, "Se_damage")) {
        const double k = file[std::strlen(file) - 5] - '0'; // Se_damage_0k.ogg
        s.Noise(0, 0.2 + 0.05 * k, 0.15 + 0.1 * k);
        s.Glide(0, 0.25, 120 + 40 * k, 50, 0.8);
    } else if (Is(file, "Se_attack_01.ogg") || Is(file, "Se_swing.ogg") || Is(file, "Se_page.ogg")) {
        s.Noise(0, Is(file, "Se_page.ogg") ? 0.25 : 0.18, 0.6, 1.0, true);
    } else if (Is(file, "Se_wind.ogg") || Is(file, "Se_noise.ogg")) {
        s.Noise(0, Is(file, "Se_wind.ogg") ? 1.2 : 0.4, 0.08, 1.0, true);
    } else if (Is(file, "Se_sp_fire.ogg")) {
        s.Noise(0, 0.7, 0.35, 1.0, true);
        s.Glide(0, 0.5, 120, 70, 0.5);
    } else if (Starts(file, "Se_sp_beam")) {
        s.Glide(0, 0.6, 300, Is(file, "Se_sp_beam_02.ogg") ? 1200 : 900);
    } else if (Is(file, "Se_sp_ice.ogg")) {
        arpeggio({24, 28, 31, 36, 31}, 0.05, 0.4);
    } else if (Is(file, "Se_sp_niji.ogg")) {
        arpeggio({0, 2, 4, 7, 9, 12, 14, 16}, 0.05, 0.35);
    } else if (Is(file, "Se_sp_start.ogg") || Is(file, "Se_barrier_start.ogg")) {
        s.Glide(0, 0.5, 220, 880);
        s.Note(0.3, 0.4, 19, 0.5);
    } else if (Is(file, "Se_barrier_loop.ogg")) {
        for (int k = 0; k < 4; ++k)
            s.Note(0.25 * k, 0.25, k % 2 ? 19 : 24, 0.6);
    } else if (Is(file, "Se_away.ogg")) {
        s.Glide(0, 0.6, 800, 180);
    } else {
        s.Note(0, 0.2, 12);
    }
    return s.Done(Starts(file, "Se_item")               ? Flood::AllAtOnce
                  : Is(file, "Se_damage_03.ogg") ? Flood::EveryFrame
                                                 : Flood::None);
}

std::vector<std::int16_t> BgmSamples(int track, double loopStart, int rate)
{
    // A pentatonic line over a held bass note; tempo, key and the walk
    // through the scale differ by track. Every wave starts again with its
    // note and fades in and out with it, so the tune is a function of the
    // sample's place in a 32-note phrase: the file ends one whole phrase
    // past the loop start, and the jump back lands on the sample that would
    // have come next.
    constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    constexpr long kPhraseNotes = 32, kBassNotes = 8;
    const auto beat = static_cast<long>(std::lround((0.18 + 0.02 * (track % 5)) * rate));
    const double root = 196.0 * std::pow(2.0, (track % 7) / 12.0);
    const auto loopFrom = static_cast<std::size_t>(std::floor(double(float(loopStart)) * rate));
    const std::size_t n = loopFrom + static_cast<std::size_t>(kPhraseNotes * beat);
    const double fade = 0.02 * rate;
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto note = static_cast<long>(i) / beat;
        const double inNote = double(static_cast<long>(i) % beat) / double(beat);
        const double t = double(static_cast<long>(i) % beat) / rate;
        const int degree = kScale[(note * (track + 3) + note / 4) % 8];
        const double melody = 2.0 * kPi * root * 2.0 * std::pow(2.0, degree / 12.0) * t;
        const long bassAt = static_cast<long>(i) % (kBassNotes * beat);
        const double bass = 2.0 * kPi * root * (note / kBassNotes % 2 == 0 ? 0.5 : 0.75) * bassAt / rate;
        const double bassEnvelope = std::fmin(1.0, std::fmin(bassAt / fade, (kBassNotes * beat - bassAt) / fade));
        const double envelope = std::fmin(1.0, inNote * 30.0) * (1.0 - 0.6 * inNote) * std::fmin(1.0, (1.0 - inNote) * 40.0);
        const double v = 0.35 * envelope * (std::sin(melody) + 0.3 * std::sin(2.0 * melody)) +
                         0.2 * bassEnvelope * std::sin(bass);
        out[i] = static_cast<std::int16_t>(std::lround(v * 32767.0 * kMusicLevel));
    }
    return out;
}

bool WriteSceneSounds(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                      std::string* error)
{
    return WritePackOf(data, stage, pack, "Bgm", "Bgm", kFirstBgmSound, kBgmCount, false, error) &&
           WritePackOf(data, stage, pack, "SE", "SE", kFirstSeSound, kFirstVoiceSound - kFirstSeSound, false,
                       error) &&
           WritePackOf(data, stage, pack, "Voice/Title", "Voice", kFirstVoiceSound, kTitleVoiceCount, true, error);
}

bool WriteOpeningFilm(const std::filesystem::path& data, std::string* error)
{
    const std::filesystem::path out = data / "Movie";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        *error = "cannot make " + out.string() + ": " + ec.message();
        return false;
    }
    qtools::MovieSpec spec;
    spec.width = kFilmWidth;
    spec.height = kFilmHeight;
    spec.fps = kFilmFps;
    spec.frames = kFilmFrames;
    spec.sampleRate = kFilmSampleRate;
    spec.picture = [](int n, std::uint8_t* rgb) {
        const auto frame = OpeningFilmFrame(n);
        std::copy(frame.begin(), frame.end(), rgb);
    };
    spec.sound = OpeningFilmSound;
    const std::string path = qplat::ToEnginePath((out / "OP.mpg").string());
    std::string why;
    if (qtools::WriteMovie(path.c_str(), spec, &why))
        return true;
    *error = "cannot write " + path + ": " + why;
    return false;
}

} // namespace sample
