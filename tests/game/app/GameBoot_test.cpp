// The whole game booted in the test process on a headless device with the
// sound sink and the sample data set: it reaches the title, and a close of
// the window ends it cleanly, after loading and while the loading thread
// is still at work, with every thread it started gone and the saves written.
#include "GameBootFixture.h"
#include "engine/input/InputManager.h"
#include "engine/sound/SoundBuffer.h"
#include "game/app/SceneSet.h"
#include "game/base/BaseTesting.h"
#include "game/base/MenuButtons.h"
#include "game/base/SoundHandle.h"
#include "game/race/CourseController.h"
#include "game/race/Racer.h"
#include "game/scenes/PauseMenu.h"
#include "support/SoundFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using boottest::GameBoot;

PadState* GetPadStateOfApp(int pad) { return g_GameApp->GetInputManager()->GetPadState(pad); }
namespace fs = std::filesystem;

TEST_F(GameBoot, ReachesTheTitleAndAWindowCloseEndsItCleanly)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    EXPECT_EQ(director->GetSceneIndex(), SCENE_BOOT);
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0))
        << "the title within two minutes";
    EXPECT_TRUE(director->IsLoadingDone());
    EXPECT_FALSE(director->HasLoadingFailed());
    EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes.front());
    // A few frames of the title, then the window's close.
    int frames = 0;
    RunUntil([&] { return ++frames == 30; }, 10.0);
    Close();
    EXPECT_TRUE(RunUntil([] { return false; }, 10.0) || m_quit) << "the close posts the quit";
    EXPECT_TRUE(m_quit);
    End();
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore)) << "every thread it started is gone";
    EXPECT_TRUE(fs::exists(SaveFile("Config.dat")));
    EXPECT_TRUE(fs::exists(SaveFile("Record.dat")));
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The save folder turns into a file while the game runs (root writes through
// any mode bits, so only a folder that is not one stops it): the exit's saves
// fail, say so, and harm nothing.
TEST_F(GameBoot, SavesThatCannotBeWrittenAtTheExitAreNamedWithTheirReason)
{
    ASSERT_TRUE(ReachTitle());
    const std::string folder = SaveFile("");
    const std::string config = FileBytes(SaveFile("Config.dat"));
    const std::string record = FileBytes(SaveFile("Record.dat"));
    ASSERT_FALSE(config.empty());
    ASSERT_FALSE(record.empty());
    const std::string kept = m_home.path() + "/kept";
    fs::rename(fs::path(folder).parent_path(), kept);
    {
        std::ofstream(fs::path(folder).parent_path()) << "not a folder";
    }

    testing::internal::CaptureStderr();
    CloseAndEnd();
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* name : {"Config.dat", "Record.dat"}) {
        const std::string line = SaveFile(name) + ": not saved: " + std::strerror(ENOTDIR);
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    }
    EXPECT_EQ(FileBytes(kept + "/Config.dat"), config) << "what was saved stays";
    EXPECT_EQ(FileBytes(kept + "/Record.dat"), record);
    EXPECT_EQ(FileBytes(fs::path(folder).parent_path()), "not a folder");
}

TEST_F(GameBoot, TheVersusSetupsConfirmStartsALocalRaceThatRunsToItsCourse)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0));
    // The selects lead to the versus setup, whose start row starts the race.
    StartLocalRaceFromSetup(director);
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_LOCAL_RACE; }, 10.0));
    ASSERT_NE(director->GetCourse(), nullptr);
    // The countdown, then the race: the course scrolls on.
    ASSERT_TRUE(RunUntil([] { return GetRacePhase() == RACE_PHASE_RACING; }, 30.0));
    const float start = director->GetCourse()->GetTravelled();
    int frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 120; }, 30.0));
    EXPECT_GT(director->GetCourse()->GetTravelled(), start);
    EXPECT_EQ(director->GetRacers()[0].GetControlState(), RACER_HUMAN);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(director->GetRacers()[i].GetControlState(), RACER_COMPUTER);
    CloseAndEnd();
}

TEST_F(GameBoot, ThePauseMenuHoldsTheLocalRaceUntilItClosesAndItsTitleChoiceLeavesIt)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0));
    StartLocalRaceFromSetup(director);
    ASSERT_TRUE(RunUntil([] { return GetRacePhase() == RACE_PHASE_RACING; }, 30.0));
    CPauseMenu* menu = director->GetSceneSet()->GetPauseMenu();
    EXPECT_EQ(menu->GetSceneId(), SCENE_LOCAL_RACE);
    ASSERT_EQ(menu->Open(0), 1);
    const float held = director->GetCourse()->GetTravelled();
    const Vec3 racer = director->GetRacers()[1].GetPosition();
    int frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 60; }, 30.0));
    EXPECT_EQ(director->GetCourse()->GetTravelled(), held);
    EXPECT_EQ(director->GetRacers()[1].GetPosition().x, racer.x);
    EXPECT_TRUE(menu->IsOpen());

    ASSERT_EQ(menu->Close(0), 1);
    frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 30; }, 30.0));
    EXPECT_GT(director->GetCourse()->GetTravelled(), held);

    // Title, then yes: the race is left through the event queue.
    menu->Open(0);
    for (int i = 0; i < 6 && menu->GetHighlighted() != PAUSE_ITEM_TITLE; ++i) {
        GetPadStateOfApp(0)->pressed[kButtonDown] = 1;
        menu->Update(g_GameApp->GetInputManager());
        GetPadStateOfApp(0)->pressed[kButtonDown] = 0;
    }
    ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_TITLE);
    for (int press = 0; press < 2; ++press) {
        GetPadStateOfApp(0)->pressed[kButtonConfirm] = 1;
        menu->Update(g_GameApp->GetInputManager());
        GetPadStateOfApp(0)->pressed[kButtonConfirm] = 0;
    }
    EXPECT_FALSE(menu->IsOpen());
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE; }, 10.0));
    Close();
    RunUntil([] { return false; }, 10.0);
    End();
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
}

TEST_F(GameBoot, AWindowCloseWhileLoadingWaitsForTheLoaderAndEndsCleanly)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    const bool stillLoading = !director->IsLoadingDone();
    Close();
    RunUntil([] { return false; }, 60.0);
    EXPECT_TRUE(m_quit);
    End();
    EXPECT_TRUE(stillLoading) << "the close came while the loading thread was at work";
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
    EXPECT_TRUE(fs::exists(SaveFile("Config.dat")));
    EXPECT_TRUE(m_boxes.empty());
}

// Out of the foreground the whole game goes quiet, the racers' voices with
// the music: a voice of a racer model left playing falls silent in the mix
// and takes the voice volume again when the window is back in front.
TEST_F(GameBoot, LeavingTheForegroundSilencesARacersVoiceInTheMix)
{
    ASSERT_TRUE(ReachTitle());
    CList<CRacer*>* models = GetRacerModels();
    ASSERT_TRUE(models != nullptr && models->GetCount() > 0);
    CSoundHandle* const* voices = models->GetAt(0)->GetVoiceList();
    ASSERT_NE(voices, nullptr);
    CSoundHandle* voice = voices[0];
    ASSERT_NE(voice, nullptr);
    const auto frames = [this](int n) {
        int i = 0;
        return RunUntil([&] { return ++i == n; }, 10.0);
    };
    const auto volume = [voice](int index) {
        LONG v = 1;
        voice->GetBuffer()->GetVoice(static_cast<DWORD>(index))->buffer->GetVolume(&v);
        return v;
    };
    const auto silent = [](const std::vector<std::int16_t>& mix) {
        return std::all_of(mix.begin(), mix.end(), [](std::int16_t s) { return s == 0; });
    };
    // The title's music stops, so that the mix is the voice alone.
    StopAllBgm();
    GetSaveData()->GetConfig()->voiceVolume = -900;
    SetWindowInFrontForTesting(true);
    ASSERT_TRUE(frames(2));
    const int index = voice->Play(0, DSBPLAY_LOOPING, 0.0f);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(silent(qtest::PullSink(22050))) << "the voice is heard in front";

    SetWindowInFrontForTesting(false);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(volume(index), kSilentVolume);
    EXPECT_TRUE(silent(qtest::PullSink(22050))) << "nothing is heard out of the foreground";

    SetWindowInFrontForTesting(true);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(volume(index), -900) << "the configured voice volume";
    ClearWindowInFrontForTesting();
    voice->Stop();
    CloseAndEnd();
}

} // namespace
