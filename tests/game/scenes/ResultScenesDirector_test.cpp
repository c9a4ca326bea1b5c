// The director and the name entry's upload worker: a scene change and the
// exit wait for a running upload, the exit before it writes the save files.
#include "../app/DirectorFixture.h"

#include "engine/graphics/RenderList.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneDirectorTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/RecordUpload.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "platform/win32/Time.h"
#include "support/ThreadCount.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A slow server; at its end it notes when Record.dat was last written.
class SlowUploader : public IRecordUploader {
public:
    explicit SlowUploader(std::string recordPath) : m_path(std::move(recordPath)) {}
    bool UploadRecord(const CSaveData& /*saveData*/, const NameRecord& /*row*/) override
    {
        std::this_thread::sleep_for(300ms);
        seenWrite = std::filesystem::last_write_time(m_path);
        finished = true;
        return true;
    }
    std::atomic<bool> finished{false};
    std::filesystem::file_time_type seenWrite;

private:
    std::string m_path;
};

bool MakeRacers(CSceneDirector& director)
{
    if (g_RacerModels.GetCount() == 0)
        g_RacerModels.Add(new CRacer());
    return director.CreateRacers();
}

class NameEntryDirectorTest : public directortest::DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        director = std::make_unique<CSceneDirector>();
        director->SetApplication(&testApp);
        WriteLoadPack();
        SetLoadingWorkForTesting(MakeRacers);
        ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
        for (int i = 0; i < 2000 && !director->IsLoadingDone(); ++i) {
            director->Update();
            director->Draw();
            Sleep(1);
        }
        ASSERT_TRUE(director->IsLoadingDone());
        ASSERT_FALSE(director->HasLoadingFailed());
        director->Update();
        ASSERT_EQ(director->GetSceneIndex(), SCENE_TITLE);
        SetGameMode(GAME_MODE_CHALLENGE);
    }
    void TearDown() override
    {
        director.reset();
        SetRecordUploader(nullptr);
        SetLoadingWorkForTesting(nullptr);
        directortest::FreeLoadedGlobals();
        DirectorTest::TearDown();
    }
    std::string RecordPath() const { return root.path() + "/user/Velmorin/ZRK/Record.dat"; }
    // The name entry of the director's scene set, its entry stored and its
    // upload started (the scene set has no pictures: the scene runs unseen).
    CNameEntryScene* StartUpload()
    {
        CNameEntryScene* scene = director->GetSceneSet()->GetNameEntryScene();
        SetChallengeScore(15500);
        scene->Init(director->GetRacers());
        scene->SetCursor(kGridEndKey);
        input.Press(0, kButtonConfirm);
        scene->Update(&input);
        scene->Update(&input);
        input.Clear();
        return scene;
    }

    std::unique_ptr<CSceneDirector> director;
};

TEST_F(NameEntryDirectorTest, ASceneChangeWaitsForTheRunningUpload)
{
    const int before = qentest::ThreadCount();
    SlowUploader slow(RecordPath());
    SetRecordUploader(&slow);
    CNameEntryScene* scene = StartUpload();
    ASSERT_EQ(scene->GetUploadState(), UPLOAD_SENDING);
    director->ChangeScene(SCENE_TITLE);
    EXPECT_TRUE(slow.finished.load());
    EXPECT_FALSE(scene->IsUploadRunning());
    EXPECT_TRUE(qentest::ThreadsBackTo(before));
}

TEST_F(NameEntryDirectorTest, TheExitWaitsForTheUploadBeforeItWritesTheSaves)
{
    ASSERT_TRUE(std::filesystem::exists(RecordPath())) << "the boot wrote the defaults";
    SlowUploader slow(RecordPath());
    SetRecordUploader(&slow);
    ASSERT_EQ(StartUpload()->GetUploadState(), UPLOAD_SENDING);
    director.reset();
    ASSERT_TRUE(slow.finished.load());
    // The worker saw the boot's file: the exit's write came after it.
    EXPECT_NE(slow.seenWrite, std::filesystem::last_write_time(RecordPath()));
}

} // namespace
