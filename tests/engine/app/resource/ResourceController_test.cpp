// The resource controller: what each name leads to by where it comes from,
// which kinds are loaded once, sound voices by name, .grc and .sce files,
// and saving a list that loads again.

#include "engine/app/ResourceController.h"
#include "engine/app/SceneData.h"
#include "engine/effect/EffectContainer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/io/PackFile.h"
#include "engine/model/XFileConverter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One four-cornered face, 8 by 8 in the z = 0 plane, with one material. SetUp writes it as
// Model/q.x and converts it to the q.mdl that the tests load.
const char kQuadX[] = "xof 0303txt 0032\n"
                      "Mesh Quad { 4; 0;0;0;, 8;0;0;, 8;8;0;, 0;8;0;; 1; 4;0,1,2,3;; "
                      "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

// A 2x2 24-bit picture, rows bottom-up and padded to four bytes.
std::string Bmp()
{
    std::string b = "BM";
    // Appends the low n bytes of v, lowest byte first, as BMP headers need on any host. For
    // example, le(54, 4) appends 36 00 00 00 in hex.
    auto le = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The whole file size: a 14-byte file header, a 40-byte info header and 16 bytes of pixels
    // make 70. The pixel offset written two fields later is the two headers alone, 54.
    le(14 + 40 + 16, 4);
    le(0, 4);
    le(14 + 40, 4);
    le(40, 4);
    le(2, 4);
    le(2, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    // Two rows of 8 bytes: two pixels of 3 bytes make 6, and 2 bytes of padding bring the row to a
    // multiple of four.
    le(16, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (int row = 0; row < 2; ++row) {
        b += std::string("\x10\x20\x30\x40\x50\x60", 6);
        b += std::string(2, '\0');
    }
    return b;
}

// Builds the bytes of a .grc list: four zero bytes, one fixed-size record per name filled up with
// NULs, then a record that reads EOF. With end set to false that last record is left out, which
// gives a list that stops without its end mark. The tests use it both to write input and to
// compare saved lists byte for byte.
std::string Grc(const std::vector<std::string>& records, bool end = true)
{
    std::string g(4, '\0');
    for (const std::string& r : records) {
        std::string rec = r;
        rec.resize(CResourceController::kRecordSize, '\0');
        g += rec;
    }
    if (end) {
        std::string e = "EOF";
        e.resize(CResourceController::kRecordSize, '\0');
        g += e;
    }
    return g;
}

// Builds the bytes of a .sce file: a four-byte little-endian length that counts the closing NUL,
// the text, and the NUL. "Title" gives length 6. An empty text still gives length 1 and one NUL,
// which is not the same file as a bare length of zero.
std::string Sce(const std::string& text)
{
    std::string s;
    const auto n = static_cast<std::uint32_t>(text.size() + 1);
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    s += text;
    s.push_back('\0');
    return s;
}

// The count includes the "." and ".." entries and the descriptor that opendir itself holds. These
// extras are the same on each call, so compare two results and do not read one as the true number
// of open files.
int OpenFileCount()
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d != nullptr && ::readdir(d) != nullptr)
        ++n;
    if (d != nullptr)
        ::closedir(d);
    return n;
}

bool Exists(const std::string& osPath)
{
    // Takes a host path with forward slashes, such as dir.file() returns, not an engine name with
    // backslashes.
    struct stat st {};
    return ::stat(osPath.c_str(), &st) == 0;
}

// Records what reaches the hook for names of no kind.
class RecordingController : public CResourceController {
public:
    // Returns 1, so a name of no known kind counts as loaded and a list goes on past it. The
    // "pack:" prefix tells an entry read from a pack from a loose name.
    int LoadUserResource(CqenPackFile* pack, const char* name, int loadAssets) override
    {
        seen.push_back(std::string(pack != nullptr ? "pack:" : "") + name);
        (void)loadAssets;
        return 1;
    }
    // Keeps the folder it was given and adds one record of its own, so a test can see both where
    // the saved list goes and at which place the hook's records land in it.
    int SaveUserResources(const char* folder, std::FILE* file) override
    {
        userFolder = folder;
        return WriteResourceRecord(file, "User\\extra.dat") ? 1 : 0;
    }
    std::vector<std::string> seen;
    std::string userFolder;
};

// Gives each test a device, a sound system that plays into a sink, and a temporary current folder
// filled with one small file or more of the kinds under test. Names in the tests are relative, so
// they depend on that current folder. TearDown undoes the settings that belong to the whole
// process.
class ResourceTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        // The output is chosen before sound.Init, and TearDown goes back to Device only after
        // sound.Release.
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        ASSERT_EQ(sound.Init(&app), 1);
        char here[4096];
        GetCurrentDirectoryA(sizeof here, here);
        oldFolder = here;
        ASSERT_TRUE(SetCurrentDirectoryA(qplat::ToEnginePath(dir.path()).c_str()));
        // The assets every test may use, under the names the game uses.
        for (const char* d : {"Texture", "Sound", "Model", "Shader", "Effect", "Scene", "Data", "Other"})
            ::mkdir(dir.file(d).c_str(), 0755);
        dir.write("Texture/a.bmp", Bmp());
        dir.write("Texture/b.bmp", Bmp());
        // The shader file is the engine's own default effect text. It is copied by its stated
        // size, not up to a NUL.
        dir.write("Shader/m.fx", std::string(g_DefaultEffectText, static_cast<std::size_t>(g_DefaultEffectSize)));
        dir.write("Sound/se_hit.wav", qtest::MakeWave(1, 22050, 16, qtest::Pcm16(qtest::Signal(1, 2205))));
        dir.write("Sound/Bgm_Stage1.ogg", qtest::EncodeOgg(qtest::Signal(2, 44100), 2, 44100));
        dir.write("Model/q.x", kQuadX);
        CXFileConverter converter;
        // Needs Model/q.x on disk and the current folder already changed. The q.mdl it writes is
        // read again when the pack below is made.
        ASSERT_EQ(converter.ConvertToMdl("Model\\q.x", "Model\\q.mdl"), 1);
        CEffectContainer spark;
        spark.SetName("Spark");
        ASSERT_EQ(spark.Save("Effect\\Spark.efc"), 1);
        dir.write("Scene/title.sce", Sce("Title"));
        // Texture\b.bmp is the one asset here that the list tests do not also name loose, so it
        // shows that pack contents were read. The model, sound and shader are named both ways, to
        // show that they load once.
        const char* packed[] = {"Texture\\b.bmp", "Model\\q.mdl", "Sound\\se_hit.wav", "Shader\\m.fx",
                                "Effect\\Spark.efc", "Other\\notes.txt"};
        dir.write("Other/notes.txt", "notes");
        // The pack is made from names alone, so the files they stand for, notes.txt included, have
        // to be written before this call.
        ASSERT_TRUE(WritePlainPack(packed, 6, "Data\\All.gpk"));
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(oldFolder.c_str());
        // The providers set by the tests capture the fixture or test locals by reference, so none
        // may stay installed once the test is over.
        qplat::SetSaveFileDialogProvider(nullptr);
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        GraphicsTest::TearDown();
    }

    static std::vector<std::string> Names(CResourceList* list)
    {
        std::vector<std::string> names;
        // A null name is turned into an empty string, because a std::string cannot be built from a
        // null pointer.
        for (std::uint32_t i = 0; i < list->GetCount(); ++i)
            names.emplace_back(list->GetAt(i)->GetName() != nullptr ? list->GetAt(i)->GetName() : "");
        return names;
    }
    std::vector<std::vector<std::string>> AllNames(CResourceController& c)
    {
        std::vector<std::vector<std::string>> all;
        for (std::uint8_t i : {0, 1, 2, 4, 5, 6, 7})
            all.push_back(Names(c.GetListForType(i)));
        return all;
    }

    qtest::TempDir dir;
    CSound sound;
    std::string oldFolder;
};

TEST(ResourceKinds, SubstringTestsInTheirOrder)
{
    // The xModels column says whether ".x" counts as a model kind: the same Model\a.x is XModel
    // with it and Other without. "a.xml" also contains ".x", so with the flag off it has to come
    // out as Other too.
    const struct {
        const char* name;
        bool xModels;
        ResourceKind kind;
    } cases[] = {
        {"Texture\\a.png", true, ResourceKind::Texture},
        {"a.DDS", true, ResourceKind::Texture},
        {"a.Png", true, ResourceKind::Other}, // case-sensitive
        {"a.png.wav", true, ResourceKind::Texture}, // the earlier kind wins
        {"Model\\a.x", true, ResourceKind::XModel},
        {"Model\\a.x", false, ResourceKind::Other},
        {"a.mdl", true, ResourceKind::Model},
        {"a.xml", false, ResourceKind::Other},
        {"Sound\\a.OGG", true, ResourceKind::Sound},
        {"a.fx", true, ResourceKind::Shader},
        {"a.efc", true, ResourceKind::Effect},
        {"a.sce", true, ResourceKind::Scene},
        {"a.GPK", true, ResourceKind::Pack},
        {"a.grc", true, ResourceKind::Other},
        {"", true, ResourceKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CResourceController::KindOf(c.name, c.xModels), c.kind) << c.name;
}

TEST_F(ResourceTest, SingleFilesGoToTheirLoadersAndAssetsLoadOnce)
{
    RecordingController c;
    // Both passes load the same names into the same controller, so the counts after the loop show
    // which kinds skip a name they already hold and which add it again.
    for (int assets : {0, 1}) {
        SCOPED_TRACE(assets);
        // A single asset file loads whatever the flag says.
        EXPECT_EQ(c.Load("Texture\\a.bmp", assets), 1);
        EXPECT_EQ(c.Load("Shader\\m.fx", assets), 1);
        EXPECT_EQ(c.Load("Sound\\se_hit.wav", assets), 1);
        EXPECT_EQ(c.Load("Model\\q.mdl", assets), 1);
        EXPECT_EQ(c.Load("Effect\\Spark.efc", assets), 1);
        EXPECT_EQ(c.Load("Scene\\title.sce", assets), 1);
        EXPECT_EQ(c.Load("Other\\notes.txt", assets), 1);
    }
    EXPECT_EQ(Names(c.GetListForType(2)), (std::vector<std::string>{"Texture\\a.bmp"}));
    EXPECT_EQ(Names(c.GetListForType(4)), (std::vector<std::string>{"Shader\\m.fx"}));
    EXPECT_EQ(Names(c.GetListForType(5)), (std::vector<std::string>{"Sound\\se_hit.wav"}));
    EXPECT_EQ(Names(c.GetListForType(1)), (std::vector<std::string>{"Model\\q.mdl"}));
    // Effect files and scenes are loaded again each time.
    ASSERT_EQ(c.GetEffectContainerList()->GetCount(), 2u);
    // With two containers of the same name in the list, the lookup gives the first one.
    EXPECT_EQ(c.GetEffectContainerList()->FindByName("Spark"), c.GetEffectContainerList()->GetAt(0));
    EXPECT_EQ(Names(c.GetListForType(7)), (std::vector<std::string>{"Title", "Title"}));
    EXPECT_EQ(c.seen, (std::vector<std::string>{"Other\\notes.txt", "Other\\notes.txt"}));
    // Types 3 and 8 have no list and give null, so a caller that walks the type numbers has to
    // check for it.
    EXPECT_EQ(c.GetListForType(3), nullptr);
    EXPECT_EQ(c.GetListForType(8), nullptr);
    EXPECT_EQ(c.Load(nullptr, 1), 0);
    EXPECT_EQ(c.Load("Texture\\missing.bmp", 1), 0);
    EXPECT_EQ(c.Load("Effect\\missing.efc", 1), 0);
    // The failed effect load above must not leave a half-made container behind, so the count is
    // still the two from the loop.
    EXPECT_EQ(c.GetEffectContainerList()->GetCount(), 2u);
}

TEST_F(ResourceTest, AnXFileIsConvertedAsASingleFileButNotInAList)
{
    RecordingController c;
    ASSERT_EQ(c.Load("Model\\q.x", 1), 1);
    // The model is listed under the name of the converted file, not under the .x name that was
    // asked for.
    EXPECT_EQ(Names(c.GetListForType(1)), (std::vector<std::string>{"Model\\q.mdl"}));
    dir.write("list.grc", Grc({"Model\\q.x"}));
    ASSERT_EQ(c.Load("list.grc", 1), 1);
    // Inside a list the .x name is no model kind, so it goes to the hook as it stands and nothing
    // is converted.
    EXPECT_EQ(c.seen, (std::vector<std::string>{"Model\\q.x"}));
    dir.write("Model/bad.x", "xof 0303txt 0032 Frame F { }");
    EXPECT_EQ(c.Load("Model\\bad.x", 1), 0);
    // A conversion that fails leaves no .mdl file, which a later load could otherwise pick up.
    EXPECT_FALSE(Exists(dir.file("Model/bad.mdl")));
}

TEST_F(ResourceTest, ListRecordsFollowTheLoadAssetsFlag)
{
    // One record of each kind, then a name that holds both ".png" and ".sce". Which of the two
    // wins depends on the flag, so this last record is what the two loads below differ on.
    dir.write("list.grc", Grc({"Texture\\a.bmp", "Model\\q.mdl", "Sound\\se_hit.wav", "Shader\\m.fx",
                               "Effect\\Spark.efc", "Scene\\title.sce", "Data\\All.gpk", "x.png.sce"}));
    dir.write("x.png.sce", Sce("Other"));
    RecordingController off;
    ASSERT_EQ(off.Load("list.grc", 0), 1);
    EXPECT_STREQ(off.GetName(), "list.grc");
    // With the flag off, the four asset kinds go to the hook as if they had no kind. Effects,
    // scenes and packs are still handled by the controller, so they do not show up here.
    EXPECT_EQ(off.seen, (std::vector<std::string>{"Texture\\a.bmp", "Model\\q.mdl", "Sound\\se_hit.wav", "Shader\\m.fx"}));
    EXPECT_EQ(off.GetListForType(2)->GetCount(), 0u);
    EXPECT_EQ(off.GetEffectContainerList()->GetCount(), 1u);
    // A texture name that is also a scene name is a scene when textures are off.
    EXPECT_EQ(Names(off.GetListForType(7)), (std::vector<std::string>{"Title", "Other"}));
    EXPECT_EQ(off.GetListForType(0)->GetCount(), 1u); // the pack, without its contents
    EXPECT_EQ(off.GetListForType(1)->GetCount(), 0u);

    // With assets on, "x.png.sce" is a texture that does not load.
    RecordingController failing;
    // The file holds scene bytes but the ".png" test comes first, so the texture loader gets it
    // and the whole list returns 0. The list is then written again without that record for the
    // case that succeeds.
    EXPECT_EQ(failing.Load("list.grc", 1), 0);
    dir.write("list.grc", Grc({"Texture\\a.bmp", "Model\\q.mdl", "Sound\\se_hit.wav", "Shader\\m.fx",
                               "Effect\\Spark.efc", "Scene\\title.sce", "Data\\All.gpk"}));
    RecordingController on;
    ASSERT_EQ(on.Load("list.grc", 1), 1);
    // The pack's entries: assets with the pack, the rest to the hook.
    EXPECT_EQ(on.seen, (std::vector<std::string>{"pack:Effect\\Spark.efc", "pack:Other\\notes.txt"}));
    // a.bmp comes from the first record and b.bmp from the pack in the last one, so the order in
    // the list is the order of loading.
    EXPECT_EQ(Names(on.GetListForType(2)), (std::vector<std::string>{"Texture\\a.bmp", "Texture\\b.bmp"}));
    // Model and sound named both loose and in the pack load once.
    EXPECT_EQ(Names(on.GetListForType(1)), (std::vector<std::string>{"Model\\q.mdl"}));
    EXPECT_EQ(Names(on.GetListForType(5)), (std::vector<std::string>{"Sound\\se_hit.wav"}));
    EXPECT_EQ(Names(on.GetListForType(4)), (std::vector<std::string>{"Shader\\m.fx"}));
}

TEST_F(ResourceTest, SoundVoicesAndFlagsComeFromTheName)
{
    CResourceController c;
    ASSERT_EQ(c.Load("Sound\\Bgm_Stage1.ogg", 1), 1);
    ASSERT_EQ(c.Load("Sound\\se_hit.wav", 1), 1);
    const char* packed[] = {"Sound\\Bgm_Stage1.ogg"};
    // Packs the same file that was loaded loose above, so the voice count and flags can be
    // compared for both ways in.
    ASSERT_TRUE(WritePlainPack(packed, 1, "Data\\Music.gpk"));
    CResourceController p;
    ASSERT_EQ(p.Load("Data\\Music.gpk", 1), 1);
    // The indexes follow the load order above, music first. The cast is not checked at run time
    // and relies on list 5 holding CSoundBuffer objects.
    auto* bgm = static_cast<CSoundBuffer*>(c.GetListForType(5)->GetAt(0));
    auto* hit = static_cast<CSoundBuffer*>(c.GetListForType(5)->GetAt(1));
    auto* packedBgm = static_cast<CSoundBuffer*>(p.GetListForType(5)->GetAt(0));
    EXPECT_EQ(bgm->GetVoiceCount(), 1u);
    // The mask keeps the low nine flag bits, so other bits are free to differ. The music gives
    // 0x100 both loose and packed, while se_hit.wav gives 0x12 and ten voices.
    EXPECT_EQ(bgm->GetFormat().flags & 0x1FFu, 0x100u);
    EXPECT_EQ(packedBgm->GetVoiceCount(), 1u);
    EXPECT_EQ(packedBgm->GetFormat().flags & 0x1FFu, 0x100u);
    EXPECT_EQ(hit->GetVoiceCount(), 10u);
    EXPECT_EQ(hit->GetFormat().flags & 0x1FFu, 0x12u);
}

TEST_F(ResourceTest, DamagedListsFailAndCloseTheirFile)
{
    RecordingController c;
    // Taken before the first damaged list, so a load that returned early without closing its file
    // would raise the later counts.
    const int before = OpenFileCount();
    // Both records reach the hook, then the file runs out where the end record should be. The load
    // fails, but what it had already handed on is not taken back.
    dir.write("noend.grc", Grc({"Other\\a.txt", "Other\\b.txt"}, false));
    EXPECT_EQ(c.Load("noend.grc", 1), 0);
    EXPECT_EQ(OpenFileCount(), before);
    EXPECT_EQ(c.seen.size(), 2u); // what loaded before the end stays
    // No list name is kept after a failure. A list that loads does set it, as the flag test above
    // checks with "list.grc".
    EXPECT_EQ(c.GetName(), nullptr);
    // A record without its NUL names nothing: the list fails there.
    std::string raw = Grc({"Other\\a.txt"});
    // Offset 4 skips the leading bytes, so the fill covers exactly the first record and leaves no
    // NUL in it. The end record after it is untouched, so the failure comes from the name and not
    // from a missing end.
    std::memset(raw.data() + 4, 'A', CResourceController::kRecordSize);
    dir.write("nonul.grc", raw);
    c.seen.clear();
    EXPECT_EQ(c.Load("nonul.grc", 1), 0);
    EXPECT_TRUE(c.seen.empty());
    // Three bytes are fewer than the four that come before the first record, so there is nothing
    // to read records from.
    dir.write("short.grc", std::string(3, '\0'));
    EXPECT_EQ(c.Load("short.grc", 1), 0);
    dir.write("failing.grc", Grc({"Texture\\missing.bmp", "Other\\after.txt"}));
    EXPECT_EQ(c.Load("failing.grc", 1), 0);
    // The first record names a missing texture and stops the list there: Other\after.txt is never
    // handed to the hook.
    EXPECT_TRUE(c.seen.empty());
    EXPECT_EQ(c.Load("missing.grc", 1), 0);
    EXPECT_EQ(OpenFileCount(), before);
}

TEST_F(ResourceTest, SceneFilesAreCheckedAgainstWhatTheyHold)
{
    CSceneData s;
    dir.write("Scene/ok.sce", Sce("Stage 1"));
    ASSERT_EQ(s.Read("Scene\\ok.sce"), 1);
    EXPECT_STREQ(s.GetName(), "Stage 1");
    ASSERT_EQ(s.Write("Scene\\copy.sce"), 1);
    // Writing gives back the same bytes that were read, length field and NUL included.
    EXPECT_EQ(dir.read("Scene/copy.sce"), Sce("Stage 1"));
    const std::string good = Sce("Stage 1");
    // Each entry breaks one rule. "Stage 1" has length 8, but the cut leaves only 6 bytes after
    // the length field. The huge length is 0x7FFFFFFF with 3 bytes behind it. The third has a
    // length of 3 that fits its data, but ends in 'c' instead of a NUL. The last has 2 of the 4
    // length bytes.
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"length past the end", good.substr(0, good.size() - 2)},
        {"huge length", std::string("\xff\xff\xff\x7f", 4) + "abc"},
        {"no NUL", std::string("\x03\0\0\0abc", 7)},
        {"short length field", std::string("\x01\0", 2)},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        dir.write("Scene/bad.sce", b.bytes);
        EXPECT_EQ(s.Read("Scene\\bad.sce"), 0);
        // A failed read must not touch the object, so the name from the good file is still there
        // after each bad one.
        EXPECT_STREQ(s.GetName(), "Stage 1"); // kept
    }
    // A length of zero is valid and means no name at all: GetName gives null, not an empty string,
    // and writing that scene gives the four zero bytes again.
    dir.write("Scene/empty.sce", std::string(4, '\0'));
    ASSERT_EQ(s.Read("Scene\\empty.sce"), 1);
    EXPECT_EQ(s.GetName(), nullptr);
    ASSERT_EQ(s.Write("Scene\\empty2.sce"), 1);
    EXPECT_EQ(dir.read("Scene/empty2.sce"), std::string(4, '\0'));
}

TEST_F(ResourceTest, AnEmptyControllerSavesTheFourPacksAndTheEnd)
{
    CResourceController c;
    // Without an app window there is nothing to ask through, so Save returns 0.
    EXPECT_EQ(c.Save(nullptr, 0), 0);
    qplat::SetSaveFileDialogProvider([&](const qplat::SaveFileRequest& r, std::string& chosen) {
        EXPECT_EQ(r.defaultExtension, "grc");
        EXPECT_EQ(r.filters.size(), 1u);
        // The chosen path has no extension, yet the list is read back below as out/empty.grc: the
        // default extension is added to it.
        chosen = dir.file("out/empty");
        return true;
    });
    ::mkdir(dir.file("out").c_str(), 0755);
    ASSERT_EQ(c.Save(&app, 0), 1);
    // The pack records are written even when nothing was loaded, in this fixed order. The
    // comparison is on whole bytes, so it also covers the leading four bytes, the padding and the
    // end record.
    EXPECT_EQ(dir.read("out/empty.grc"),
              Grc({"Data\\Texture.gpk", "Data\\Shader.gpk", "Data\\Mesh.gpk", "Data\\Sound.gpk"}));
    for (const char* pack : {"Texture", "Shader", "Mesh", "Sound"}) {
        CqenPackFile p;
        // The packs go into a Data folder beside the saved list, not into Data in the current
        // folder. Each one has to open as a proper pack with no entries.
        EXPECT_TRUE(p.Open(("out\\Data\\" + std::string(pack) + ".gpk").c_str())) << pack;
        EXPECT_EQ(p.GetCount(), 0u);
    }
    // A cancelled dialog saves nothing.
    qplat::SetSaveFileDialogProvider([](const qplat::SaveFileRequest&, std::string&) { return false; });
    EXPECT_EQ(c.Save(&app, 1), 0);
}

TEST_F(ResourceTest, ASavedListReloadsToTheSameListsFromAnotherFolder)
{
    RecordingController c;
    // The order matters for the two sounds, which are compared by position after the reload.
    for (const char* f : {"Texture\\a.bmp", "Shader\\m.fx", "Model\\q.mdl", "Sound\\se_hit.wav", "Sound\\Bgm_Stage1.ogg",
                          "Effect\\Spark.efc", "Scene\\title.sce"})
        ASSERT_EQ(c.Load(f, 1), 1) << f;
    // Saved as a list in a folder that is not the current one.
    ::mkdir(dir.file("elsewhere").c_str(), 0755);
    qplat::SetSaveFileDialogProvider([&](const qplat::SaveFileRequest&, std::string& chosen) {
        chosen = dir.file("elsewhere/zrk.grc");
        return true;
    });
    // Save has to work in the chosen folder and then return to this one, which the checks below
    // look at from both sides.
    ASSERT_EQ(c.Save(&app, 1), 1);
    char here[4096];
    GetCurrentDirectoryA(sizeof here, here);
    EXPECT_EQ(std::string(here), qplat::ToEnginePath(dir.path())) << "the current folder is put back";
    // Textures, shaders, models and sounds appear only through their packs, while effects and
    // scenes get a record each. The scene file is named after the text inside it, so title.sce
    // comes out as Title.sce. The hook's record is last before the end.
    EXPECT_EQ(dir.read("elsewhere/zrk.grc"),
              Grc({"Data\\Texture.gpk", "Data\\Shader.gpk", "Data\\Mesh.gpk", "Data\\Sound.gpk", "Effect\\Spark.efc",
                   "Scene\\Title.sce", "User\\extra.dat"}));
    // The hook gets the folder as an engine path that ends in a backslash, so a file name can be
    // put straight after it.
    EXPECT_EQ(c.userFolder, qplat::ToEnginePath(dir.file("elsewhere")) + "\\");
    // The texture is also written as a loose file beside the list, under its old relative name.
    EXPECT_TRUE(Exists(dir.file("elsewhere/Texture/a.bmp")));
    EXPECT_FALSE(Exists(dir.file("Data/Texture.gpk"))) << "nothing is packed beside the old folder";

    // Loaded from its own folder, the list gives the same kinds of lists
    // under their short names.
    ASSERT_TRUE(SetCurrentDirectoryA(qplat::ToEnginePath(dir.file("elsewhere")).c_str()));
    // A fresh controller, so whatever it holds came from the saved files. The current folder was
    // changed first because the record names are relative to it.
    RecordingController r;
    ASSERT_EQ(r.Load("zrk.grc", 1), 1);
    EXPECT_EQ(Names(r.GetListForType(2)), (std::vector<std::string>{"Texture\\a.bmp"}));
    EXPECT_EQ(Names(r.GetListForType(4)), (std::vector<std::string>{"Shader\\m.fx"}));
    EXPECT_EQ(Names(r.GetListForType(1)), (std::vector<std::string>{"Mesh\\q.mdl"}));
    EXPECT_EQ(Names(r.GetListForType(5)), (std::vector<std::string>{"Sound\\se_hit.wav", "Sound\\Bgm_Stage1.ogg"}));
    // Effects and scenes carry their names inside the file, so these match the first controller
    // whatever the files are called.
    EXPECT_EQ(Names(r.GetListForType(6)), Names(c.GetListForType(6)));
    EXPECT_EQ(Names(r.GetListForType(7)), Names(c.GetListForType(7)));
    EXPECT_EQ(r.GetListForType(0)->GetCount(), 4u);
    // Only the hook's own record gets here. No "pack:" entry is seen, so each file in the four
    // packs was of a kind the controller knows.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"User\\extra.dat"}));
    // Saved again under its name, in place, it writes the same list.
    const std::string first = dir.read("elsewhere/zrk.grc");
    ASSERT_EQ(r.Save(&app, 0), 1);
    // The names changed by the first save, such as Mesh\q.mdl, must not change again on the
    // second. Only the list is compared here, not the packs.
    EXPECT_EQ(dir.read("elsewhere/zrk.grc"), first);
}

TEST_F(ResourceTest, NamesThatWouldLeaveTheirFolderAreNotSaved)
{
    // Save is pointed at a list that already exists, so a refusal that came after the file was
    // opened for writing would show up as lost content.
    dir.write("old.grc", Grc({"Other\\kept.txt"}));
    qplat::SetSaveFileDialogProvider([&](const qplat::SaveFileRequest&, std::string& chosen) {
        chosen = dir.file("old.grc");
        return true;
    });
    // In order: climbing out with backslashes, climbing out with slashes after a folder, a drive
    // prefix, a line break, an empty name, and a name of 300 characters.
    const char* texts[] = {"..\\..\\evil", "a/../../evil", "C:evil", "two\nlines", "", std::string(300, 'a').c_str()};
    std::string longText(300, 'a');
    texts[5] = longText.c_str();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CResourceController c;
        dir.write("Scene/x.sce", Sce(text));
        // Loading accepts the name; it is Save, which would turn the name into a file path, that
        // refuses it. A caller must not take a loaded name as fit for a path.
        ASSERT_EQ(c.Load("Scene\\x.sce", 1), 1);
        EXPECT_EQ(c.Save(&app, 1), 0);
        EXPECT_EQ(dir.read("old.grc"), Grc({"Other\\kept.txt"})) << "the old list is kept";
    }
    EXPECT_FALSE(Exists(dir.path() + "/../evil.sce"));
    // A container whose name leaves the Effect folder is refused the same way.
    CEffectContainer evil;
    evil.SetName("..\\evil");
    std::string bytes;
    // SaveToBytes puts the name in the data without refusing it, so the file evil.efc can hold a
    // name that points outside its folder.
    ASSERT_TRUE(evil.SaveToBytes(bytes));
    dir.write("Effect/evil.efc", bytes);
    CResourceController c;
    // Effects load with the flag off as well, so 0 is enough to get the container into the list.
    ASSERT_EQ(c.Load("Effect\\evil.efc", 0), 1);
    EXPECT_EQ(c.Save(&app, 1), 0);
    EXPECT_FALSE(Exists(dir.file("evil.efc")));
    // A Shift-JIS name whose trail byte is 0x5C stays one name.
    EXPECT_TRUE(IsSafeResourceFileName("\x83\x5c", 6, 4));
}

} // namespace
