// The records: boards and pages through their slides, the scroll of the
// name tables, and the ranking download on its worker — rows taken into the
// save data on the scene's thread, a failure keeping the table, input held
// while it runs, the worker joined when the scene goes.
#include "engine/graphics/GraphicsFixture.h"
#include "draw/TestPictures.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/RankingDownload.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/RecordsScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "platform/d3d9/D3D9Testing.h"
#include "support/TempDir.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Answers once let go; rows numbered by their score.
class GatedDownloader final : public IRankingDownloader {
public:
    // Runs on the scene's worker and blocks there until Open is called, which lets a test look at
    // the scene in mid-download. The rows are filled in even when the answer is false, so a
    // failure test can prove that the scene drops them. Row i scores 9000 - i, which makes row 19
    // score 8981.
    bool DownloadRanking(const CSaveData& /*save*/, NameRecord rows[kNameRanks]) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers an Open that came before the wait as well as wake-ups without
        // cause: with m_open already true the call passes straight through.
        m_cv.wait(lock, [this] { return m_open; });
        for (int i = 0; i < kNameRanks; ++i)
            rows[i].score = 9000u - static_cast<std::uint32_t>(i);
        return m_answer;
    }
    // Sets the gate and the answer under one lock, so the worker cannot see the gate open with an
    // old answer. The gate never closes again; a later call only changes the answer.
    void Open(bool answer)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_answer = answer;
        }
        // Notified after the lock is let go, so the woken worker does not run straight into a held
        // mutex.
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_answer = true;
};

// Sets up a loaded scene on a headless device, with the save data and event queue behind the
// globals. The downloader is declared before the scene and so outlives it, which matters because a
// worker may still be inside it.
class RecordsSceneTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp runs.
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        MakeDefaultRecord(*save.GetRecord(), 2024, 5, 17);
        SetSaveData(&save);
        SetSaveDataRef(&save);
        for (int i = 0; i <= kRecordsAtlasImage; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        g_EventQueue = &queue;
        // Counted before the scene is loaded, as the level the thread count must return to once a
        // download's worker is joined.
        threads = qentest::ThreadCount();
        ASSERT_EQ(scene.Load(nullptr, &images, nullptr, nullptr), 1);
        scene.Init();
    }
    void TearDown() override
    {
        // A worker still waiting must not outlive the test's downloader.
        downloader.Open(true);
        // Releasing the scene joins its worker, so the downloader and the queue are taken away
        // only afterwards.
        scene.Release();
        SetRankingDownloader(nullptr);
        g_EventQueue = nullptr;
        GraphicsTest::TearDown();
    }
    // A single update with the button down, which may start a slide but does not finish it. Tests
    // that look at the middle of a slide use this, the others use Turn.
    void Press(int button)
    {
        input.Press(button);
        scene.Update(&input);
        input.Clear();
    }
    void Idle(int frames)
    {
        input.Clear();
        for (int i = 0; i < frames; ++i)
            scene.Update(&input);
    }
    // A page turn or board switch run to its end.
    void Turn(int button)
    {
        Press(button);
        Idle(80);
    }
    // The worker's answer, waited for on the clock: under load the worker
    // can take its time to run.
    void WaitForDownload()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (scene.GetDownload() == RECORDS_DOWNLOADING && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Right switches from the stage board to board 1, and confirm turns to its page 1. A failed
    // ASSERT in here returns from this helper only; the calling test carries on.
    void ToRankingPage()
    {
        Turn(kButtonRight);
        Turn(kButtonConfirm);
        ASSERT_EQ(scene.GetBoard(), 1u);
        ASSERT_EQ(scene.GetPage(), 1u);
    }

    gametest::GameStateGuard guard;
    GatedDownloader downloader;
    CSaveData save;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CEventQueue queue;
    gametest::MenuInput input;
    CRecordsScene scene;
    int threads = 0;
};

TEST_F(RecordsSceneTest, PagesCycleOnEachBoardAndASwitchStartsAtTheFirstPage)
{
    std::vector<std::uint32_t> pages;
    // Seven turns from page 0 cover the six pages of this board and the wrap: 1, 2, 3, 4, 5, 0, 1.
    for (int i = 0; i < 7; ++i) {
        Turn(kButtonConfirm);
        pages.push_back(scene.GetPage());
    }
    EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(scene.GetSlideKind(), RECORDS_PAGE_IN);

    // Up and down do nothing on the stage board.
    Press(kButtonDown);
    EXPECT_EQ(scene.GetScroll(), 0u);
    Turn(kButtonLeft);
    EXPECT_EQ(scene.GetBoard(), 1u);
    EXPECT_EQ(scene.GetPage(), 0u);
    // More presses than there are scroll steps, so the last ones have to stop at kMaxScroll. One
    // step up then gives 9.
    for (int i = 0; i < 12; ++i)
        Press(kButtonDownAlt);
    EXPECT_EQ(scene.GetScroll(), CRecordsScene::kMaxScroll);
    Press(kButtonUp);
    EXPECT_EQ(scene.GetScroll(), 9u);
    Turn(kButtonConfirm);
    EXPECT_EQ(scene.GetPage(), 1u);
    EXPECT_EQ(scene.GetScroll(), 0u) << "a new page starts at the top";
    // The name board has just two pages, so the second turn wraps from 1 to 0.
    Turn(kButtonConfirm);
    EXPECT_EQ(scene.GetPage(), 0u);
    // Left led from board 0 to board 1 and right now leads from 1 to 0.
    Turn(kButtonRight);
    EXPECT_EQ(scene.GetBoard(), 0u);
    EXPECT_EQ(scene.Draw(), 1);

    Press(kButtonCancel);
    GameEvent e = queue.Pop();
    EXPECT_EQ(e.type, EVENT_CHANGE_SCENE);
    EXPECT_EQ(e.argument, SCENE_TITLE);
}

TEST_F(RecordsSceneTest, ANewSlideWaitsUntilTheLastOneSlidesIn)
{
    Press(kButtonConfirm);
    EXPECT_EQ(scene.GetSlideKind(), RECORDS_PAGE_OUT);
    Idle(10);
    Press(kButtonRight); // still turning out: ignored
    EXPECT_EQ(scene.GetSlideKind(), RECORDS_PAGE_OUT);
    Idle(80);
    // The confirm took effect and the right press was dropped, not kept for later: a queued one
    // would have ended on board 1.
    EXPECT_EQ(scene.GetPage(), 1u);
    EXPECT_EQ(scene.GetBoard(), 0u);
}

TEST_F(RecordsSceneTest, TheDownloadButtonWorksOnlyOnTheRankingPage)
{
    SetRankingDownloader(&downloader);
    Press(kButtonDownload);
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_IDLE);
    Turn(kButtonRight);
    Press(kButtonDownload); // the local records page
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_IDLE);
    downloader.Open(true);
}

TEST_F(RecordsSceneTest, DownloadedRowsReachTheTableOnTheScenesThreadAndInputWaits)
{
    SetRankingDownloader(&downloader);
    ToRankingPage();
    // The worker is held at the gate, so this value must stay in place until the scene's own
    // update after the download.
    const std::uint32_t before = save.GetRecord()->online[0].score;
    Press(kButtonDownload);
    ASSERT_EQ(scene.GetDownload(), RECORDS_DOWNLOADING);
    // Nothing else is read meanwhile: the scene cannot be left.
    Press(kButtonCancel);
    Press(kButtonLeft);
    EXPECT_TRUE(queue.GetCount() == 0);
    EXPECT_EQ(scene.GetBoard(), 1u);
    EXPECT_EQ(save.GetRecord()->online[0].score, before);
    EXPECT_EQ(scene.Draw(), 1);

    downloader.Open(true);
    WaitForDownload();
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_FINISHED);
    // One update is enough to take the rows over from the finished worker.
    Idle(1);
    EXPECT_EQ(save.GetRecord()->online[0].score, 9000u);
    EXPECT_EQ(save.GetRecord()->online[19].score, 8981u);
    // Confirm puts the finished state away and returns the download to idle; the worker must be
    // gone by then.
    Press(kButtonConfirm);
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_IDLE);
    EXPECT_TRUE(qentest::ThreadsBackTo(threads));
}

TEST_F(RecordsSceneTest, AFailedOrUnbuiltDownloadKeepsTheTable)
{
    ToRankingPage();
    const std::uint32_t before = save.GetRecord()->online[0].score;
    Press(kButtonDownload); // nothing installed: not built
    WaitForDownload();
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_FAILED);
    // Acknowledges the first failure, so that the second download starts from idle.
    Press(kButtonConfirm);

    SetRankingDownloader(&downloader);
    Press(kButtonDownload);
    // The rows still arrive with 9000 at the top. The unchanged score below therefore shows that
    // the false answer made the scene discard them.
    downloader.Open(false);
    WaitForDownload();
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_FAILED);
    Idle(1);
    EXPECT_EQ(save.GetRecord()->online[0].score, before);
}

TEST_F(RecordsSceneTest, LeavingWhileTheWorkerRunsWaitsForItAndTakesItsRows)
{
    SetRankingDownloader(&downloader);
    ToRankingPage();
    Press(kButtonDownload);
    ASSERT_EQ(scene.GetDownload(), RECORDS_DOWNLOADING);
    // Release blocks this thread until the worker ends, so the gate has to be opened from another
    // one. Opening it after Release on this thread would wait for ever.
    std::thread opener([&] { downloader.Open(true); });
    scene.Release();
    opener.join();
    // No update ran after the gate opened, so Release itself must have taken the rows.
    EXPECT_EQ(save.GetRecord()->online[0].score, 9000u) << "taken before the saves could be written";
    EXPECT_TRUE(qentest::ThreadsBackTo(threads));
}

TEST_F(RecordsSceneTest, NumbersDatesAndNamesDrawOnePicturePerDigitOrLetter)
{
    qtest::TempDir folder;
    const std::string path = folder.path() + "/atlas.dds";
    ASSERT_TRUE(drawtest::WriteSolidPicture(path, 0xFF808080u));
    ASSERT_TRUE(sprites[kRecordsAtlasImage]->LoadFromFile(path.c_str()));
    // Loaded a second time because the Load in SetUp ran while the atlas sprite still had no
    // picture.
    ASSERT_EQ(scene.Load(nullptr, &images, nullptr, nullptr), 1);
    IDirect3DDevice9* d3d = device.GetD3DDevice();
    // Counts the DrawPrimitiveUP calls made by one draw. The trace is cleared first, so calls from
    // an earlier draw do not add to the number.
    const auto pictures = [&](const std::function<void()>& draw) {
        qplat::D3D9ClearTrace(d3d);
        qplat::D3D9SetTracing(d3d, true);
        draw();
        const int n = qplat::D3D9CountCalls(d3d, "DrawPrimitiveUP");
        qplat::D3D9SetTracing(d3d, false);
        return n;
    };
    const FRect suffix(0, 10, 0, 10);
    struct Case {
        std::uint32_t n;
        bool suffix;
        int pictures;
    };
    // One digit for 0, no leading zeros, the suffix after the digits.
    for (const Case& c : {Case{0, false, 1}, Case{7, false, 1}, Case{10, false, 2}, Case{1234, false, 4},
                          Case{1234, true, 5}, Case{4294967295u, false, 10}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(pictures([&] { scene.DrawNumber(500, 100, c.n, c.suffix ? &suffix : nullptr); }), c.pictures);
    }
    // 2024 / 5 / 17: the digits and two separators, no leading zeros.
    EXPECT_EQ(pictures([&] { scene.DrawDate(100, 100, 2024, 5, 17); }), 4 + 1 + 1 + 1 + 2);
    // Codes from 93 on are not drawn; 91 and 92 are the space and end keys.
    const std::uint8_t name[5] = {0, 91, 92, 93, 255};
    EXPECT_EQ(pictures([&] { scene.DrawName(100, 100, name); }), 3);
}

} // namespace
