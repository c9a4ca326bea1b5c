// Writes the sample data set under a Data folder: the six player characters
// and their "Y" folders as keyed packs with a loose Textures.col, their
// voices as keyed voice packs, the sample stages' folders under Map (map file
// and keyed stage pack), and every effect the race and the stages name in
// the effect list Effect\zrk.grc, and what the boot and the scene set open:
// the loading picture, the screen images, the music, effects and title
// voices, and the opening film; and the arcade story's pictures. The same command gives the same bytes every time.
//   sampledata <Data folder> [--keep-work]
// (--keep-work leaves the loose files in <Data folder>.stage beside it.)
#include "ArcadePictures.h"
#include "CharacterModel.h"
#include "ModelTextures.h"
#include "Canvas.h"
#include "SampleEffects.h"
#include "SampleEnemies.h"
#include "SampleStages.h"
#include "SceneMedia.h"
#include "ScenePictures.h"
#include "SpellCutIns.h"
#include "StageArt.h"
#include "Voices.h"

#include "engine/app/ResourceController.h"
#include "engine/core/AppWindow.h"
#include "engine/effect/EffectContainer.h"
#include "engine/graphics/Texture.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/model/Mesh.h"
#include "engine/model/WriteMesh.h"
#include "game/race/ColourSetFile.h"
#include "game/race/RaceTypes.h"
#include "game/race/StageMap.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"
#include "tools/mapdata/MapDataWriter.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFaces = sample::kRacerExpressions; // expressions of the head slot
constexpr int kColours = sample::kRacerColourSets; // colour variations of the body slot
constexpr int kVoiceRate = 22050;
constexpr unsigned kTextureSize = 128;

bool s_failed = false;

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "sampledata: %s\n", what.c_str());
    s_failed = true;
    return false;
}

bool MakeFolder(const fs::path& p)
{
    std::error_code ec;
    fs::create_directories(p, ec);
    return !ec || Fail("cannot make " + p.string() + ": " + ec.message());
}

bool Write(const fs::path& p, const void* bytes, std::size_t size)
{
    return qplat::WriteFileAtomically(p.string().c_str(), bytes, size) || Fail("cannot write " + p.string());
}

bool Write(const fs::path& p, const std::string& bytes)
{
    return Write(p, bytes.data(), bytes.size());
}

std::string TextureName(const std::string& stem, const char* part, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s_%s_%02d.dds", stem.c_str(), part, n);
    return buf;
}

// A keyed pack of the given files (entry name = file name), tag CRC-32 of
// tagName (a character's folder name, or "Map" for every stage). The key
// comes from the tag, so the pack is reproducible.
bool Pack(const fs::path& stage, const std::vector<std::string>& names, const std::string& tagName,
          const fs::path& output)
{
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& n : names)
        paths.push_back((stage / n).string());
    std::vector<qen::PackSource> sources;
    for (std::size_t i = 0; i < names.size(); ++i)
        sources.push_back(qen::PackSource{names[i].c_str(), paths[i].c_str()});
    qen::PackWriteOptions options;
    options.keyed = true;
    options.tag = Crc32String(tagName.c_str());
    options.fixedKey = static_cast<std::int32_t>(options.tag % 255u);
    std::string error;
    if (!qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), options, output.string().c_str(),
                        &error))
        return Fail("cannot write " + output.string() + ": " + error);
    return true;
}

bool WriteMesh(CMesh* mesh, const fs::path& p)
{
    std::string bytes;
    const bool ok = CWriteMesh::Encode(*mesh, bytes);
    mesh->Release(0);
    delete mesh;
    return (ok || Fail("cannot encode " + p.string())) && Write(p, bytes);
}

bool WriteCharacter(const fs::path& data, const fs::path& stage, int c, bool alt)
{
    const std::string stem = kCharacterStems[c];
    const std::string folder = alt ? kCharacterAltFolders[c] : kCharacterFolders[c];
    const fs::path work = stage / folder;
    if (!MakeFolder(work))
        return false;
    std::vector<std::string> entries;
    ColourSetData colours;
    colours.slots.resize(2);
    colours.designated = 0;
    colours.variationCount = kColours;
    for (int f = 1; f <= kFaces; ++f) {
        const std::string name = TextureName(stem, "face", f);
        const auto dds = sample::RacerFaceDds(c, f);
        if (!Write(work / name, dds.data(), dds.size()))
            return false;
        entries.push_back(name);
        colours.slots[0].push_back(name);
    }
    for (int k = 1; k <= kColours; ++k) {
        const std::string name = TextureName(stem, "tex", k);
        const auto dds = sample::RacerBodyDds(c, k);
        if (!Write(work / name, dds.data(), dds.size()))
            return false;
        entries.push_back(name);
        colours.slots[1].push_back(name);
    }
    std::vector<std::string> models = {kCharacterModels[c]};
    if (c == 1)
        models.emplace_back(kTorvaRaceModel);
    for (const std::string& m : models) {
        if (!WriteMesh(sample::BuildCharacterMesh(m, c, colours.slots[0][0], colours.slots[1][0]), work / m))
            return false;
        entries.push_back(m);
    }
    const fs::path out = data / "Character" / "Player" / folder;
    std::string col;
    std::string why;
    if (!EncodeColourSetFile(colours, col, &why))
        return Fail("colour set of " + folder + ": " + why);
    if (!MakeFolder(out) || !Pack(work, entries, folder, out / "Data.gpk") || !Write(out / "Textures.col", col))
        return false;

    // Voices: the same words for both folders, the alternative ones lower.
    std::vector<std::string> voices;
    for (int v = 0; v < RACER_VOICE_COUNT; ++v) {
        char name[96];
        if (!FormatVoiceFileName(c, v, name, sizeof name))
            return Fail("voice name of character " + std::to_string(c));
        const double hertz = (alt ? 220.0 : 330.0) + 40.0 * c + 15.0 * v;
        const auto pcm = sample::VoiceSamples(hertz, 0.25, kVoiceRate, static_cast<std::uint32_t>(1 + c * 16 + v));
        const std::string ogg = sample::EncodeOggMono(pcm, kVoiceRate);
        if (ogg.empty())
            return Fail(std::string("cannot encode ") + name);
        if (!Write(work / name, ogg))
            return false;
        voices.emplace_back(name);
    }
    const fs::path voiceOut = data / "Sound" / "Voice" / folder;
    return MakeFolder(voiceOut) && Pack(work, voices, folder, voiceOut / "Data.gpk");
}

// Every effect the race names, with its texture, as the resource list
// "Effect\zrk.grc" that the effect manager loads, written by the resource
// controller's own save: the list, its plain packs and Effect\<name>.efc.
bool WriteEffects(const fs::path& data, const fs::path& stage)
{
    const fs::path out = data / "Effect";
    // The folder is this tool's: files of an earlier layout must not linger.
    std::error_code ec;
    fs::remove_all(out, ec);
    if (!MakeFolder(out))
        return false;
    CResourceController resources;
    for (int t = 0; t < sample::kEffectTextureCount; ++t) {
        const unsigned size = sample::kEffectTextureSize;
        const auto px = sample::EffectTexturePixels(t, size);
        const auto dds = qimg::EncodeDds(D3DFMT_A8R8G8B8, size, size, px.data());
        const fs::path file = stage / sample::kEffectTextures[t];
        if (!Write(file, dds.data(), dds.size()))
            return false;
        // Saving copies a texture's file by its name; no device is needed for that.
        auto* texture = new CTexture();
        texture->SetName(qplat::ToEnginePath(file.string()).c_str());
        if (!resources.GetListForType(2)->Add(texture)) {
            delete texture;
            return Fail("cannot hold the effect texture");
        }
    }
    std::vector<const char*> names(kRaceEffectNames, kRaceEffectNames + kRaceEffectCount);
    names.insert(names.end(), std::begin(sample::kStageEffectNames), std::end(sample::kStageEffectNames));
    for (const char* name : names) {
        CEffectContainer* c = sample::BuildSampleEffect(name);
        if (c == nullptr || !resources.GetEffectContainerList()->Add(c)) {
            if (c != nullptr) {
                c->Release(0);
                delete c;
            }
            return Fail(std::string("cannot build the effect ") + name);
        }
    }
    resources.SetName(qplat::ToEnginePath((out / "zrk.grc").string()).c_str());
    // The list has its name, so the save asks no dialog of the window.
    CAppWindow noDialog;
    const int saved = resources.Save(&noDialog, 0);
    resources.Release(0);
    return saved != 0 || Fail("cannot write " + (out / "zrk.grc").string());
}

// A stage folder Map/<folder>: its pictures (and the blur picture when the
// circles are on), its obstacle models, the keyed pack of them all and the
// map file.
bool WriteStage(const fs::path& data, const fs::path& stage, const sample::SampleStage& s)
{
    const fs::path work = stage / ("Map_" + s.folder);
    const fs::path out = data / "Map" / s.folder;
    std::error_code ec;
    fs::remove_all(out, ec);
    if (!MakeFolder(work) || !MakeFolder(out))
        return false;
    std::vector<std::string> entries;
    for (const sample::StagePicture& p : s.pictures) {
        const auto dds = sample::StagePictureDds(p);
        if (!Write(work / p.name, dds.data(), dds.size()))
            return false;
        entries.push_back(p.name);
    }
    if (s.map.params.circles != 0) {
        const auto blur = sample::BlurDiscDds(256);
        if (!Write(work / kStageBlurPicture, blur.data(), blur.size()))
            return false;
        entries.emplace_back(kStageBlurPicture);
    }
    for (const sample::StageModel& m : s.models) {
        if (!WriteMesh(sample::BuildObstacleMesh(m.name, m.texture, m.halfX, m.halfY, m.halfZ), work / m.name))
            return false;
        entries.push_back(m.name);
    }
    if (!Pack(work, entries, "Map", out / "Data.gpk"))
        return false;
    std::string error;
    const fs::path file = out / "MapData.map";
    return qmap::WriteMapDataFile(s.map, file.string().c_str(), &error) ||
           Fail("cannot write " + file.string() + ": " + error);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define SAMPLEDATA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAMPLEDATA_ASAN 1
#endif
#endif
#if defined(SAMPLEDATA_ASAN)
// fontconfig keeps a few bytes of the font files' patterns for the process
// even after the font map and FcFini have gone (ReleaseFonts frees the rest);
// the sanitizer's fast stacks end inside the library, so it is excused whole,
// as the game's own font matching excuses it (weak: when the font matching
// is linked in, its own same list stands).
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
#define SAMPLEDATA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SAMPLEDATA_TSAN 1
#endif
#endif
#if defined(SAMPLEDATA_TSAN)
// pango starts fontconfig on a thread of glib's, whose locks are futexes the
// thread sanitizer does not see: what fontconfig hands over from there reads
// as a race. Cairo takes its own locks in varying orders on the one drawing
// thread. The tool draws on one thread of its own, so neither is its fault.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n"
           "deadlock:libcairo.so\ndeadlock:libpango-1.0.so\ndeadlock:libpangoft2-1.0.so\n"
           "deadlock:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv)
{
    const bool keepWork = argc == 3 && std::string(argv[2]) == "--keep-work";
    if (argc != 2 && !keepWork) {
        std::fprintf(stderr, "usage: sampledata <Data folder> [--keep-work]\n");
        return 2;
    }
    const fs::path data = fs::absolute(argv[1]);
    const fs::path stage = data.parent_path() / (data.filename().string() + ".stage");
    std::error_code ec;
    fs::remove_all(stage, ec);
    if (std::string why; !sample::FontsReady(&why))
        Fail(why);
    else if (MakeFolder(data) && MakeFolder(stage)) {
        for (int c = 0; c < kCharacterCount && !s_failed; ++c)
            for (bool alt : {false, true})
                if (!s_failed)
                    WriteCharacter(data, stage, c, alt);
        if (!s_failed && !sample::WriteSampleEnemies(data, stage, Pack))
            s_failed = true;
        for (const sample::SampleStage& s : sample::BuildSampleStages())
            if (!s_failed)
                WriteStage(data, stage, s);
        if (!s_failed)
            WriteEffects(data, stage);
        if (std::string why; !s_failed && !sample::WriteConsolePack(data, stage, Pack, &why))
            Fail(why);
        if (std::string why; !s_failed && !sample::WriteLoadPack(data, stage, Pack, &why))
            Fail(why);
        if (std::string why; !s_failed && !sample::WriteArcadePack(data, stage, Pack, &why))
            Fail(why);
        if (std::string why; !s_failed && !sample::WriteSceneSounds(data, stage, Pack, &why))
            Fail(why);
        if (std::string why; !s_failed && !sample::WriteOpeningFilm(data, &why))
            Fail(why);
    }
    sample::ReleaseFonts();
    // Kept on request: the loose pictures, to look at before they are packed.
    if (!keepWork || s_failed)
        fs::remove_all(stage, ec);
    if (s_failed)
        return 1;
    std::printf("sampledata: wrote %s (%d effects in Effect\\zrk.grc)\n", data.string().c_str(),
                kRaceEffectCount + sample::kStageEffectCount);
    return 0;
}
