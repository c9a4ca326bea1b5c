// The record server client behind the name entry's upload and the records'
// download, against the test record server on loopback: an upload arrives,
// the ranking comes back whole into the records' table, and without the
// link the scenes fall back to the "not built" answers.
#include "../online/RankingRows.h"
#include "fakes/TestRecordServer.h"

#include "engine/graphics/GraphicsFixture.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/RankingDownload.h"
#include "game/base/RecordUpload.h"
#include "game/online/RecordServerLink.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/RecordsScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qentest::Row;

// Ties the client to a server of its own for each test through the two environment variables, so
// nothing outside loopback is contacted. The server starts with a known ranking, and the save data
// holds a default record for the link to work on.
class RecordServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qentest::RecordServerOptions options;
        server = std::make_unique<qentest::CTestRecordServer>(options);
        NameRecord rows[kNameRanks];
        // Rank i gets 60000 - 1000 * i, so rank 0 holds 60000 and rank 19 holds 41000. No two
        // scores are equal, and a row that lands in the wrong place shows up.
        for (int i = 0; i < kNameRanks; ++i)
            rows[i] = Row(60000 - 1000u * static_cast<unsigned>(i), static_cast<std::uint8_t>('A' + i));
        server->SetRanking(rows);
        ASSERT_TRUE(server->Start());
        // Set only after Start(), so that the port handed on is the one the running server
        // reports.
        setenv("QUORVANE_RECORD_HOST", "127.0.0.1", 1);
        setenv("QUORVANE_RECORD_PORT", std::to_string(server->Port()).c_str(), 1);
        MakeDefaultRecord(*save.GetRecord(), 2024, 5, 17);
        InstallRecordServerLink();
    }
    void TearDown() override
    {
        // The link goes while its server is still up, and the server stops last.
        RemoveRecordServerLink();
        unsetenv("QUORVANE_RECORD_HOST");
        unsetenv("QUORVANE_RECORD_PORT");
        server->Stop();
    }

    std::unique_ptr<qentest::CTestRecordServer> server;
    CSaveData save;
};

TEST_F(RecordServerLinkTest, AnUploadArrivesAndTheRankingComesBackWhole)
{
    EXPECT_TRUE(GetRecordUploader()->UploadRecord(save, Row(12345, 'Q')));
    EXPECT_EQ(server->Uploads(), 1);
    NameRecord rows[kNameRanks] = {};
    ASSERT_TRUE(GetRankingDownloader()->DownloadRanking(save, rows));
    const std::vector<NameRecord> held = server->Ranking();
    ASSERT_EQ(held.size(), static_cast<std::size_t>(kNameRanks));
    for (int i = 0; i < kNameRanks; ++i)
        EXPECT_EQ(rows[i].score, held[static_cast<std::size_t>(i)].score) << i;

    // With the link removed the getter must still return an object that can be called. It answers
    // false, and the upload count of 1 shows that nothing reached the server.
    RemoveRecordServerLink();
    EXPECT_FALSE(GetRecordUploader()->UploadRecord(save, Row(1, 'Q'))) << "not built without the link";
    EXPECT_EQ(server->Uploads(), 1);
}

TEST_F(RecordServerLinkTest, TheRecordsScenesDownloadFillsItsTable)
{
    gametest::GameStateGuard state;
    SetSaveData(&save);
    SetSaveDataRef(&save);
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    // Runs up to and including kRecordsAtlasImage, so that this index exists in the list.
    for (int i = 0; i <= kRecordsAtlasImage; ++i) {
        sprites.push_back(std::make_unique<CImageSprite>());
        images.Add(sprites.back().get());
    }
    CEventQueue queue;
    g_EventQueue = &queue;
    CRecordsScene scene;
    ASSERT_EQ(scene.Load(nullptr, &images, nullptr, nullptr), 1);
    scene.Init();
    gametest::MenuInput input;
    // One update sees the button, then 80 without input let the slide finish. A button pressed
    // during a slide could be ignored.
    const auto press = [&](int button) {
        input.Press(button);
        scene.Update(&input);
        input.Clear();
        for (int i = 0; i < 80; ++i)
            scene.Update(&input);
    };
    press(kButtonRight);   // the name board
    press(kButtonConfirm); // the ranking page
    ASSERT_EQ(scene.GetPage(), 1u);
    // Not sent through press, whose 80 extra updates would run on while the download is going.
    input.Press(kButtonDownload);
    scene.Update(&input);
    input.Clear();
    // The limit turns a download that hangs into a failed expectation below instead of an endless
    // loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scene.GetDownload() == RECORDS_DOWNLOADING && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(scene.GetDownload(), RECORDS_DOWNLOAD_FINISHED);
    // The finished worker leaves the table alone; this update moves the rows into the save data.
    scene.Update(&input);
    EXPECT_EQ(save.GetRecord()->online[0].score, 60000u);
    EXPECT_EQ(save.GetRecord()->online[19].score, 41000u);
    scene.Release();
    g_EventQueue = nullptr;
}

} // namespace
