/*
 * Checks how CSceneSet loads, releases and looks up its assets and scenes, mostly against small
 * packs written under the fixture's root folder. SetUp makes the Data folder current, the Write
 * helpers fill it, and LoadAll then runs the model, image and sound steps in that order until one
 * fails. WatchedSceneSet logs those steps, so a test can tell how far a load got. A successful
 * load publishes its sound list in g_SoundList and ReleaseAll clears it, so sets in one test share
 * that global. The last test loads the sample data set with the real racer models instead.
 */
#include "game/app/SceneSet.h"

#include "DirectorFixture.h"
#include "engine/graphics/Texture.h"
#include "game/app/GameApp.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/race/RacerModels.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using directortest::CurrentFolder;
using directortest::DirectorTest;

// The steps as they run; the racer models stand in (their loading is the
// racers' own, tested with them).
class WatchedSceneSet : public CSceneSet {
public:
    bool LoadModels() override
    {
        log.push_back("models");
        return modelsLoad;
    }
    bool LoadImages() override
    {
        // Logged before the base runs, so a step that fails is still the last entry in the log.
        log.push_back("images");
        return CSceneSet::LoadImages();
    }
    bool LoadSounds() override
    {
        log.push_back("sounds");
        return CSceneSet::LoadSounds();
    }
    std::vector<std::string> log;
    // Set to false before LoadAll to make the first step fail; the image and sound steps should
    // then not run.
    bool modelsLoad = true;
};

class SceneSetTest : public DirectorTest {
protected:
    void SetUp() override
    {
        // The base must be set up first, since the lines below build on its root folder.
        DirectorTest::SetUp();
        // One encoded clip serves as the content of every sound entry; the tests tell sounds apart
        // by entry name and index, not by what they hold.
        ogg = qtest::EncodeOgg(qtest::Signal(2, 4410), 2, 44100);
        data = root.path() + "/Data";
        // The error code only keeps create_directories from throwing; a folder that could not be
        // made shows up in the assertion on SetCurrentDirectoryA.
        std::error_code made;
        std::filesystem::create_directories(data, made);
        ASSERT_NE(SetCurrentDirectoryA(data.c_str()), 0);
    }
    // Writes one 8x8 picture for each name in kSceneImageNames. Pack's path starts at the root
    // folder, not at the current one, so it begins with Data although Data is already current.
    void WriteImages()
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name : kSceneImageNames)
            files.emplace_back(name, directortest::Dds(8, 8));
        Pack("Data/Console/Data.gpk", kConsolePackTag, files);
    }
    // The sounds of indices first..last-1 into one pack.
    void WriteSounds(const std::string& path, const char* tag, int first, int last, bool alternative,
                     int leaveOut = -1)
    {
        // The default leaveOut of -1 matches no index, so the pack is complete. Otherwise the pack
        // is still written, just without that one entry, which lets a test tell a missing entry
        // from a missing pack.
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = first; i < last; ++i) {
            char name[64];
            ASSERT_NE(SceneSoundFileName(i, alternative, name, sizeof name), nullptr);
            if (i != leaveOut)
                files.emplace_back(name, ogg);
        }
        Pack(path, tag, files);
    }
    // The three ranges meet without gaps: 15 music tracks (0 to 14), 34 effects (15 to 48) and 7
    // title voices (49 to 55), 56 in all. leaveOut goes to all three calls but affects only the
    // pack whose range holds it: 40 is dropped from the effects. Only the voices take the
    // alternative names.
    void WriteAllSounds(bool alternativeVoices, int leaveOut = -1)
    {
        WriteSounds("Data/Sound/Bgm/Data.gpk", "Bgm", 0, 15, false, leaveOut);
        WriteSounds("Data/Sound/SE/Data.gpk", "SE", 15, 49, false, leaveOut);
        WriteSounds("Data/Sound/Voice/Title/Data.gpk", "Voice", 49, 56, alternativeVoices, leaveOut);
    }

    std::string ogg;
    std::string data;
    CGameCamera camera;
};

TEST_F(SceneSetTest, LoadsModelsImagesAndSoundsInOrder)
{
    WriteImages();
    WriteAllSounds(false);
    WatchedSceneSet set;
    ASSERT_TRUE(set.LoadAll(&device, &camera, false));
    EXPECT_EQ(set.log, (std::vector<std::string>{"models", "images", "sounds"}));
    // Loading must leave the current folder as it found it, since later relative paths depend on
    // it.
    EXPECT_EQ(CurrentFolder(), data);
    ASSERT_EQ(set.GetImages()->GetCount(), 33u);
    ASSERT_EQ(set.GetSounds()->GetCount(), 56u);
    EXPECT_EQ(set.GetImage(0)->GetCamera(), static_cast<CCamera*>(&camera));
    // Valid indices are 0 to 32, so 33 is the first one past the end and gives null.
    EXPECT_EQ(set.GetImage(33), nullptr);
    EXPECT_EQ(g_SoundList, set.GetSounds());
    EXPECT_EQ(GetSound(55), set.GetSounds()->GetAt(55));
    set.UpdateBgmSounds();
    set.ReleaseAll();
    EXPECT_EQ(g_SoundList, nullptr);
    // ReleaseAll empties the two lists but keeps the list objects, so they can still be asked for
    // their counts.
    EXPECT_EQ(set.GetSounds()->GetCount(), 0u);
    EXPECT_EQ(set.GetImages()->GetCount(), 0u);
}

// A menu picture let go keeps its sprite and texture object; its next clone
// reads it again from the pack the set keeps open, even once the file is
// gone from its folder and the current folder is another.
TEST_F(SceneSetTest, ALetGoMenuPictureComesBackAtItsNextClone)
{
    WriteImages();
    WriteAllSounds(false);
    WatchedSceneSet set; // no racer models
    ASSERT_TRUE(set.LoadAll(&device, &camera, false));
    // Kept to compare by address: the texture object has to survive the release, because sprites
    // go on pointing at it.
    CTexture* title = set.GetImage(0)->GetTexture();
    ASSERT_TRUE(set.IsImageLoaded(0));
    EXPECT_EQ(set.ReleaseMenuImages(), static_cast<int>(std::size(kMenuOnlyImages)));
    EXPECT_EQ(set.ReleaseMenuImages(), 0) << "nothing is left to let go";
    for (const int i : kMenuOnlyImages)
        EXPECT_FALSE(set.IsImageLoaded(i)) << i;
    // Pictures that a race uses are outside kMenuOnlyImages and must stay loaded through the
    // release.
    for (const int i : {13, 14, 15, 20, 21, 27, 28, 31})
        EXPECT_TRUE(set.IsImageLoaded(i)) << "a race's picture let go: " << i;
    EXPECT_EQ(set.GetImage(0)->GetTexture(), title);

    ASSERT_TRUE(std::filesystem::remove(data + "/Console/Data.gpk"));
    ASSERT_NE(SetCurrentDirectoryA(".."), 0);
    std::unique_ptr<CImageSprite> clone(set.GetImage(0)->Clone());
    EXPECT_TRUE(set.IsImageLoaded(0));
    EXPECT_EQ(clone->GetTexture(), title);
    // Matches the 8x8 picture from WriteImages, so the old texture object holds the picture's size
    // again.
    EXPECT_EQ(title->GetWidth(), 8u);
    EXPECT_FALSE(set.IsImageLoaded(1)) << "only the cloned picture is read again";
    // A clone of a clone, or of a picture held, reads nothing.
    std::unique_ptr<CImageSprite> again(clone->Clone());
    EXPECT_EQ(again->GetTexture(), title);
    // Both clones are still alive here; being declared after the set, they are destroyed before
    // it.
    set.ReleaseAll();
}

TEST_F(SceneSetTest, StopsAtTheFirstFailureWithTheFolderBack)
{
    struct Case {
        const char* name;
        bool models, images, sounds;
        int leaveOut; // a sound index missing from its pack
        std::vector<std::string> log;
        const char* message; // the game's message, or null for none of the set's
    };
    // Each log ends with the step that fails. With no sound packs at all, the one message names
    // Bgm, the first pack tried. The missing indices 3, 40 and 55 fall in the music, effect and
    // voice packs in turn, so each pack's entry check is reached.
    const Case cases[] = {
        {"racer models fail", false, true, true, -1, {"models"}, nullptr},
        {"no console pack", true, false, true, -1, {"models", "images"}, "Console\\Data.gpkが開けません"},
        {"no sound packs", true, true, false, -1, {"models", "images", "sounds"}, "Sound\\Bgmが開けません"},
        {"a music entry missing", true, true, true, 3, {"models", "images", "sounds"}, "Bgm_Chara02.oggが開けません"},
        {"an effect entry missing", true, true, true, 40, {"models", "images", "sounds"}, "Se_beat.oggが開けません"},
        {"a title voice missing", true, true, true, 55, {"models", "images", "sounds"},
         "Vo_logo_velmorin.oggが開けません"},
    };
    for (const Case& c : cases) {
        std::error_code gone;
        // Clears what the previous case wrote, so a pack this case leaves out is really absent.
        // Data itself stays, as it is the current folder.
        std::filesystem::remove_all(data + "/Console", gone);
        std::filesystem::remove_all(data + "/Sound", gone);
        if (c.images)
            WriteImages();
        if (c.sounds)
            WriteAllSounds(false, c.leaveOut);
        WatchedSceneSet set;
        set.modelsLoad = c.models;
        // Emptied for each case so that the count of one below covers this load alone.
        boxes.clear();
        EXPECT_FALSE(set.LoadAll(&device, &camera, false)) << c.name;
        if (c.message != nullptr) {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].text, c.message) << c.name;
        }
        EXPECT_EQ(set.log, c.log) << c.name;
        EXPECT_EQ(CurrentFolder(), data) << c.name;
        // A failed load must not leave the global pointing at a list, even when it got as far as
        // the sounds.
        EXPECT_EQ(g_SoundList, nullptr) << c.name;
    }
}

TEST_F(SceneSetTest, AlternativeAssetsReadTheYTitleVoicesOnly)
{
    WriteImages();
    WriteAllSounds(true);
    char name[64];
    // 49 and 55 are the first and last title voices and gain the Y prefix; 0 and 15, the first
    // music track and first effect, keep their names despite the flag.
    EXPECT_STREQ(SceneSoundFileName(49, true, name, sizeof name), "YVo_kaelin_title.ogg");
    EXPECT_STREQ(SceneSoundFileName(55, true, name, sizeof name), "YVo_logo_velmorin.ogg");
    EXPECT_STREQ(SceneSoundFileName(0, true, name, sizeof name), "Bgm_Title.ogg");
    EXPECT_STREQ(SceneSoundFileName(15, true, name, sizeof name), "Se_set.ogg");
    {
        // The inner block destroys this set before the next one loads, so the two never hold the
        // shared sound list together.
        WatchedSceneSet plain;
        EXPECT_FALSE(plain.LoadAll(&device, &camera, false)) << "the plain names are not in the voice pack";
    }
    WatchedSceneSet alternative;
    EXPECT_TRUE(alternative.LoadAll(&device, &camera, true));
    EXPECT_EQ(alternative.GetSounds()->GetCount(), 56u);
}

TEST_F(SceneSetTest, EverySceneIdHasItsSceneAndItsInit)
{
    CSceneSet set;
    CRacer racers[4]; // some scenes set them up on entry
    // Given before any scene is entered, because some scenes use the racers on entry; the last
    // check confirms that the room scene got this same array.
    set.SetRacers(racers);
    // Scene ids run from 1 to kSceneCount - 1. Both ends just outside that range give a null
    // scene, and entering them returns 0.
    EXPECT_EQ(set.GetScene(0), nullptr);
    EXPECT_EQ(set.GetScene(kSceneCount), nullptr);
    EXPECT_EQ(set.EnterScene(0), 0);
    EXPECT_EQ(set.EnterScene(kSceneCount), 0);
    EXPECT_EQ(set.GetScene(SCENE_ROOM), set.GetRoomScene());
    EXPECT_EQ(set.GetScene(SCENE_LOCAL_RACE), set.GetLocalRaceScene());
    EXPECT_EQ(set.GetScene(SCENE_ONLINE_RACE), set.GetOnlineRaceScene());
    EXPECT_EQ(set.GetScene(SCENE_ARCADE_RACE), set.GetArcadeRaceScene());
    EXPECT_EQ(set.GetScene(SCENE_CHALLENGE_RACE), set.GetChallengeRaceScene());
    EXPECT_EQ(set.GetScene(SCENE_RESULT), set.GetResultScene());
    EXPECT_EQ(set.GetScene(SCENE_NAME_ENTRY), set.GetNameEntryScene());
    EXPECT_EQ(set.GetScene(SCENE_TITLE), set.GetTitleScene());
    EXPECT_EQ(set.GetScene(SCENE_OPTIONS), set.GetOptionsScene());
    EXPECT_EQ(set.GetScene(SCENE_RECORDS), set.GetRecordsScene());
    // The online and challenge selections are two ids for one scene object, so state kept in it is
    // common to both.
    EXPECT_EQ(set.GetScene(SCENE_CHAR_SELECT_ONLINE), set.GetCharSelectOneScene());
    EXPECT_EQ(set.GetScene(SCENE_CHAR_SELECT_CHALLENGE), set.GetCharSelectOneScene());
    EXPECT_EQ(set.GetScene(SCENE_CHAR_SELECT_FOUR), set.GetCharSelectFourScene());
    EXPECT_EQ(set.GetScene(SCENE_ARCADE_STORY), set.GetArcadeStoryScene());
    EXPECT_EQ(set.GetScene(SCENE_VERSUS_SETUP), set.GetVersusSetupScene());
    for (int id = 1; id < kSceneCount; ++id) {
        EXPECT_NE(set.GetScene(id), nullptr) << id;
        // The title, the room and the story go on without their pictures.
        const bool goesOn = id == SCENE_TITLE || id == SCENE_ROOM || id == SCENE_ARCADE_STORY;
        EXPECT_EQ(set.EnterScene(id), goesOn ? 1 : 0) << id << ": no images loaded";
    }
    EXPECT_EQ(set.GetRoomScene()->GetRacers(), racers);
}

TEST_F(SceneSetTest, TheSampleDataSetLoadsWhole)
{
    const std::string sample = racetest::SampleData("");
    for (const char* pack : {"Console/Data.gpk", "Sound/Bgm/Data.gpk", "Sound/SE/Data.gpk",
                             "Sound/Voice/Title/Data.gpk"}) {
        // A missing pack skips the test instead of failing it, so the suite can run without the
        // sample data.
        if (!std::filesystem::is_regular_file(sample + "/" + pack))
            GTEST_SKIP() << "the sample data set has no " << pack << " yet";
    }
    ASSERT_NE(SetCurrentDirectoryA(sample.c_str()), 0);
    // The plain class is used here so that the real LoadModels runs and fills g_RacerModels.
    CSceneSet set;
    EXPECT_TRUE(set.LoadAll(&device, &camera, false));
    // The sample path ends in a separator, which the current folder's name lacks, so its last
    // character is cut off before comparing.
    EXPECT_EQ(CurrentFolder(), sample.substr(0, sample.size() - 1));
    EXPECT_EQ(set.GetImages()->GetCount(), 33u);
    EXPECT_EQ(set.GetSounds()->GetCount(), 56u);
    EXPECT_EQ(g_RacerModels.GetCount(), 7u);
    set.ReleaseAll();
    // The racer models live in a global outside the set, yet ReleaseAll has to empty it too.
    EXPECT_EQ(g_RacerModels.GetCount(), 0u);
}

} // namespace
