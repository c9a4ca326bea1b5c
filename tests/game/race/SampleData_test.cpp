// The sample data set the build writes, read through the engine's own
// loaders as the race reads it: every character and "Y" pack with its model,
// colour set and voices, every effect of the race; and written twice, the
// same bytes.
#include "RaceFixture.h"

#include "engine/app/ResourceController.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Texture.h"
#include "engine/model/Mesh.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "game/race/ActorModel.h"
#include "game/race/RaceTypes.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "support/TempDir.h"
#include "tools/sampledata/SampleEffects.h"
#include "tools/sampledata/SampleStages.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

namespace racetest {
namespace {

// Adds a sound sink to the headless fixture, since voice buffers are loaded here. It starts after
// the base fixture and is released before it, the reverse order.
class SampleDataTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(sink.Init());
    }
    void TearDown() override
    {
        sink.Release();
        HeadlessTest::TearDown();
    }
    SinkSound sink;
};

TEST_F(SampleDataTest, EveryCharacterPackLoadsItsModelColoursAndVoices)
{
    // Six shapes of their own, each with the one contact sphere: that of
    // the first sample body, which the push-apart and the race hashes know.
    std::set<std::pair<std::uint32_t, std::uint32_t>> shapes;
    for (int c = 0; c < kCharacterCount; ++c) {
        for (const char* folder : {kCharacterFolders[c], kCharacterAltFolders[c]}) {
            SCOPED_TRACE(folder);
            // Declared before the body, so it is destroyed after it: the model's textures live in
            // this list and must outlast the model.
            TextureList loaded;
            CqenPackFile pack;
            ASSERT_TRUE(OpenCharacterPack(pack, folder)) << pack.GetErrorText();
            std::vector<std::string> models = {kCharacterModels[c]};
            // Character 1 has a second model in its pack, which has to meet the same checks as the
            // first.
            if (c == 1)
                models.emplace_back(kTorvaRaceModel);
            for (const std::string& m : models) {
                std::uint8_t* bytes = pack.ReadEntry(m.c_str());
                ASSERT_NE(bytes, nullptr) << m;
                CActorModel body;
                const bool ok = body.LoadFromPack(bytes, m.c_str(), pack.FindEntry(m.c_str())->size,
                                                  &loaded.list, nullptr, &pack);
                // ReadEntry hands over a buffer that the caller frees. It goes before the result
                // is asserted, so a failed load does not leak it, and the body is used afterwards
                // without it.
                AlignedFree(bytes);
                ASSERT_TRUE(ok) << m;
                EXPECT_TRUE(SubsetsDrawEveryIndex(*body.GetMesh()->GetModelObject(0))) << m << ": both wings drawn";
                ASSERT_EQ(body.GetMesh()->GetAnimationList()->GetCount(), std::uint32_t{RACER_MOTION_COUNT});
                // Motion constants are used directly as indexes into the animation list, so each
                // name must sit at exactly its own number; a full count alone would not show two
                // that are swapped.
                for (int k = 0; k < RACER_MOTION_COUNT; ++k)
                    EXPECT_EQ(body.FindMotion(kRacerMotionNames[k]), k);
                Sphere sphere;
                ASSERT_TRUE(body.GetMesh()->GetBoundingSphere(&sphere));
                EXPECT_EQ(sphere.radius, 39.834816f) << m;
                EXPECT_EQ(sphere.centre.x, 0.0f) << m;
                EXPECT_EQ(sphere.centre.y, 8.5f) << m;
                EXPECT_EQ(sphere.centre.z, -4.25f) << m;
                // The body's radius is the mesh sphere's in hundredths: 39.834816 times 0.01 is
                // about 0.3983.
                EXPECT_NEAR(body.GetRadius(), 0.3983f, 1e-4f) << m;
                // The set drops repeats, so its final size counts distinct pairs of vertex and
                // frame counts. It equals the number of characters only if a character's second
                // folder, and any extra model, has the same pair as its first.
                shapes.emplace(body.GetMesh()->GetModelObject(0)->GetVertexList().vertices.GetCount(),
                               body.GetMesh()->GetFrameList()->GetCount());
                const std::string col = SampleData(std::string("Character/Player/") + folder + "/Textures.col");
                ASSERT_TRUE(body.LoadColourSets(col.c_str(), &pack, &loaded.list));
                EXPECT_EQ(body.GetColourSets()->variationCount, 4);
                for (std::uint32_t t = 0; t < loaded.list.GetCount(); ++t)
                    EXPECT_EQ(static_cast<CTexture*>(loaded.list.GetAt(t))->GetWidth(), 128u);
            }
            // A pack opened with another folder's tag is refused.
            CqenPackFile wrong;
            // The tag belongs to the next character, with the modulo leading the last back to the
            // first, so it is a real tag but never this folder's own.
            EXPECT_FALSE(wrong.OpenKeyed(SampleData(std::string("Character/Player/") + folder + "/Data.gpk").c_str(),
                                         Crc32String(kCharacterFolders[(c + 1) % kCharacterCount]), kGameKeyByte));

            CqenPackFile voices;
            ASSERT_TRUE(OpenCharacterPack(voices, folder, "Sound/Voice")) << voices.GetErrorText();
            // The exact count rules out extra entries, and the loop below rules out missing ones
            // by asking for each expected name.
            EXPECT_EQ(voices.GetCount(), std::uint32_t{RACER_VOICE_COUNT});
            for (int v = 0; v < RACER_VOICE_COUNT; ++v) {
                char name[64];
                ASSERT_TRUE(FormatVoiceFileName(c, v, name, sizeof name));
                std::uint8_t* bytes = voices.ReadEntry(name);
                ASSERT_NE(bytes, nullptr) << name;
                CSoundBuffer buffer;
                const int ok = buffer.LoadFromMemory(bytes, name, voices.FindEntry(name)->size, 4, 2);
                AlignedFree(bytes);
                EXPECT_EQ(ok, 1) << name;
                // Released in every pass, while the sound sink it was loaded under is still
                // running.
                buffer.Release(0);
            }
        }
    }
    EXPECT_EQ(shapes.size(), std::size_t{kCharacterCount}) << "two characters are built alike";
    EXPECT_TRUE(boxes.empty());
}

// Looks up each race effect by name and compares the total as well, so neither a missing effect
// nor a surplus one passes.
TEST_F(SampleDataTest, TheEffectListHoldsEveryEffectOfTheRaceWithItsTexture)
{
    char caller[1024] = {};
    GetCurrentDirectoryA(sizeof caller, caller);
    ASSERT_NE(SetCurrentDirectoryA(SampleData("Effect").c_str()), 0);
    CResourceController resources;
    const int loaded = resources.Load("zrk.grc", 1);
    // The list is named without a folder, so its own had to be current for the load. The caller's
    // folder is restored before the result is asserted; otherwise a failure would leave later
    // tests in the wrong place.
    SetCurrentDirectoryA(caller);
    ASSERT_EQ(loaded, 1);
    CResourceList* effects = resources.GetEffectContainerList();
    EXPECT_EQ(effects->GetCount(), std::uint32_t(kRaceEffectCount + sample::kStageEffectCount));
    for (int i = 0; i < kRaceEffectCount; ++i) {
        auto* c = static_cast<CEffectContainer*>(effects->FindByName(kRaceEffectNames[i]));
        ASSERT_NE(c, nullptr) << kRaceEffectNames[i];
        // Asserted, not just expected, because the next line takes object 0 and needs it to exist.
        ASSERT_GE(c->GetObjectCount(), 1u);
        EXPECT_NE(c->GetObject(0)->GetResource(), nullptr) << kRaceEffectNames[i];
    }
    // The four radial textures, each effect drawing with one of them.
    ASSERT_EQ(resources.GetListForType(2)->GetCount(), std::uint32_t(sample::kEffectTextureCount));
    for (std::uint32_t t = 0; t < resources.GetListForType(2)->GetCount(); ++t)
        EXPECT_EQ(static_cast<CTexture*>(resources.GetListForType(2)->GetAt(t))->GetWidth(), sample::kEffectTextureSize);
    resources.Release(0);
}

// Runs the tool twice into separate folders and compares the trees file by file. Anything that
// varies between runs, such as a time stamp or unset memory written out, would show as a
// difference.
TEST(SampleDataTool, WritesTheSameBytesEveryTime)
{
    qtest::TempDir dir;
    namespace fs = std::filesystem;
    for (const char* run : {"a", "b"}) {
        // Both paths are quoted in case they contain spaces. Only standard output is discarded, so
        // error messages still reach the test log.
        const std::string cmd =
            std::string("\"") + QUORVANE_SAMPLEDATA_TOOL + "\" \"" + dir.file(run) + "/Data\" > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The fixed terms of the total expected below come to 66: 36 + 4 + 14 + 1 + 4 + 2 + 3 + 1 + 1.
    // Race effects, stage effects and effect textures are added from their constants, so a new one
    // needs no change here.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("a"))) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const std::string rel = fs::relative(e.path(), dir.path() + "/a").string();
        EXPECT_EQ(dir.read("a/" + rel), dir.read("b/" + rel)) << rel;
    }
    // The loop above starts from the first tree only, so a file found just in the second would go
    // unnoticed without this count.
    std::size_t others = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("b")))
        others += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, others);
    // 12 character packs, 12 colour sets, 12 voice packs; 4 enemy packs; seven
    // stages' map files and packs; the effect list with its effects, its
    // four textures and its four packs; the console and loading packs, the three
    // scene sound packs, the opening film and the arcade story's pack.
    EXPECT_EQ(files,
              std::size_t(36 + 4 + 2 * 7 + 1 + kRaceEffectCount + sample::kStageEffectCount + sample::kEffectTextureCount + 4 + 2 +
                          3 + 1 + 1));
    EXPECT_FALSE(fs::exists(dir.file("a/Data.stage"))) << "no work files left behind";
}

} // namespace
} // namespace racetest
