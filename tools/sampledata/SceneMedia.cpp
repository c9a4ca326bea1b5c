#include "SceneMedia.h"

#include "OpeningFilm.h"
#include "Voices.h"

#include "game/app/SceneAssets.h"
#include "game/app/SoundHandle.h"
#include "platform/win32/File.h"
#include "tools/moviewriter/MovieWriter.h"

#include <algorithm>
#include <cmath>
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
                pcm = BgmSamples(i, GetBgmLoopStart(i) + kBgmTail, kSceneSoundRate);
            } else if (i < kFirstVoiceSound) {
                const int e = i - kFirstSeSound;
                pcm = VoiceSamples(260.0 + 45.0 * e, 0.12 + 0.02 * (e % 8), kSceneSoundRate,
                                   static_cast<std::uint32_t>(101 + e));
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

} // namespace

std::vector<std::int16_t> BgmSamples(int track, double seconds, int rate)
{
    // A pentatonic line over a held bass note; tempo, key and the walk
    // through the scale differ by track.
    constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    const double beat = 0.18 + 0.02 * (track % 5);
    const double root = 196.0 * std::pow(2.0, (track % 7) / 12.0);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(n);
    double melody = 0.0, bass = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto note = static_cast<long>(t / beat);
        const double inNote = t / beat - static_cast<double>(note);
        const int degree = kScale[(note * (track + 3) + note / 4) % 8];
        melody += 2.0 * kPi * root * 2.0 * std::pow(2.0, degree / 12.0) / rate;
        bass += 2.0 * kPi * root * (note / 8 % 2 == 0 ? 0.5 : 0.75) / rate;
        const double envelope = std::fmin(1.0, inNote * 30.0) * (1.0 - 0.6 * inNote);
        const double v = 0.35 * envelope * (std::sin(melody) + 0.3 * std::sin(2.0 * melody)) + 0.2 * std::sin(bass);
        out[i] = static_cast<std::int16_t>(std::lround(v * 32767.0 * 0.9));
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
