// The record server client against the test record server on loopback.
#include "fakes/TestRecordServer.h"
#include "game/online/RankingClient.h"
#include "game/online/RankingWorker.h"
#include "support/ThreadCount.h"
#include "RankingRows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qentest::CTestRecordServer;
using qentest::RecordServerMode;
using qentest::RecordServerOptions;

using qentest::Row;

// Runs the record client against a server started in a chosen mode, with a known table of falling
// scores and its port put into the client's settings. A download or upload leaves the received
// table inside the client, and the caller's records change only when TakeRanking succeeds. The
// cases cover whole, missing and broken-off exchanges and servers that cannot be reached. The last
// one runs the operations through CRankingWorker, with its thread and its destructor.
struct Server {
    explicit Server(RecordServerMode mode)
    {
        RecordServerOptions o;
        o.mode = mode;
        server = std::make_unique<CTestRecordServer>(o);
        NameRecord rows[kNameRanks];
        // Rank 0 has 50000 points and the letter A, rank 1 has 49000 and B, and so on, so each row
        // can be told from the others.
        for (int i = 0; i < kNameRanks; ++i)
            rows[i] = Row(50000 - 1000u * static_cast<unsigned>(i), static_cast<std::uint8_t>('A' + i));
        // The table is set before the start, so the first request already finds it.
        server->SetRanking(rows);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(server->Start());
    }
    OnlineSettings Settings() const
    {
        // Only host and port are set. The record key stays at its built-in value, which is why the
        // requests below are compared with frames built from kRankingDefaultKey.
        OnlineSettings s;
        s.recordHost = "127.0.0.1";
        s.recordPort = server->Port();
        return s;
    }
    std::unique_ptr<CTestRecordServer> server;
};

// The local records a player has before any download.
RecordBlock LocalRecords()
{
    RecordBlock r{};
    // These scores start at 20000 and share the letter z, so no row can be mistaken for one of the
    // server's.
    for (int i = 0; i < kNameRanks; ++i)
        r.online[i] = Row(20000 - 1000u * static_cast<unsigned>(i), 'z');
    return r;
}

std::unique_ptr<CRankingClient> ShortWaitClient(const OnlineSettings& s)
{
    auto c = std::make_unique<CRankingClient>(s);
    // Set before any operation, so that a server that never answers does not hold a case up for
    // long.
    c->SetTimeouts(2000, 300, 3000);
    return c;
}

TEST(RankingClient, ADownloadGivesTheServersTableAndTheRequestIsTheFrame)
{
    // Both modes must give the same result, so the client may not rely on the reply arriving in
    // one read.
    for (const RecordServerMode mode : {RecordServerMode::Normal, RecordServerMode::InPieces}) {
        Server s(mode);
        auto client = ShortWaitClient(s.Settings());
        RecordBlock records = LocalRecords();
        // Nothing reaches the records until the caller takes the table.
        EXPECT_FALSE(client->TakeRanking(records));
        ASSERT_TRUE(client->DownloadRanking());
        EXPECT_EQ(client->GetReplyEnd(), RankingReplyEnd::Whole);
        // The download has succeeded, yet the caller's table still has its old first score until
        // TakeRanking is called.
        EXPECT_EQ(records.online[0].score, 20000u);
        ASSERT_TRUE(client->TakeRanking(records));
        const auto table = s.server->Ranking();
        EXPECT_EQ(std::memcmp(records.online, table.data(), sizeof records.online), 0);
        // An ASSERT, because the next line reads element 0 and must not run on an empty list.
        ASSERT_EQ(s.server->Requests().size(), 1u);
        EXPECT_EQ(s.server->Requests()[0], BuildRankingFrame(kRankingDefaultKey, kRankingDownload, nullptr, 0));
    }
}

TEST(RankingClient, ALostOrShortReplyLeavesTheTableAsItWas)
{
    // All three failures end as Short; the client does not tell a cut reply from one that never
    // came.
    const struct {
        RecordServerMode mode;
        RankingReplyEnd end;
    } cases[] = {{RecordServerMode::ShortReply, RankingReplyEnd::Short},
                 {RecordServerMode::NoReply, RankingReplyEnd::Short},
                 {RecordServerMode::Silent, RankingReplyEnd::Short}};
    for (const auto& c : cases) {
        Server s(c.mode);
        auto client = ShortWaitClient(s.Settings());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client->DownloadRanking());
        // A wide upper limit: it catches a client that hangs without depending on the machine's
        // speed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        EXPECT_TRUE(client->Reached()); // it was no connection failure
        EXPECT_EQ(client->GetReplyEnd(), c.end);
        RecordBlock records = LocalRecords();
        // With no whole reply there is nothing to take, and the records must stay equal byte for
        // byte to a fresh local table.
        EXPECT_FALSE(client->TakeRanking(records));
        const RecordBlock before = LocalRecords();
        EXPECT_EQ(std::memcmp(records.online, before.online, sizeof before.online), 0);
    }
}

TEST(RankingClient, AnUploadThatArrivesWholeIsSentAndOneCutOffIsNot)
{
    CSaveData save;
    const NameRecord mine = Row(45500, 'Q');
    {
        Server s(RecordServerMode::Normal);
        auto client = ShortWaitClient(s.Settings());
        ASSERT_TRUE(client->UploadRecord(save, mine));
        EXPECT_EQ(s.server->Uploads(), 1);
        std::uint8_t payload[kNameRecordBytes];
        EncodeNameRecord(mine, payload);
        // The frame carries the encoded record as its payload, 16 bytes long.
        EXPECT_EQ(s.server->Requests()[0], BuildRankingFrame(kRankingDefaultKey, kRankingUpload, payload, 16));
        // The answer also refreshes the local copy of the ranking.
        RecordBlock records = LocalRecords();
        ASSERT_TRUE(client->TakeRanking(records));
        // The server's ranks 0 to 4 are 50000 down to 46000, and rank 5 was 45000. A score of
        // 45500 goes in between, at index 5.
        EXPECT_EQ(records.online[5].score, 45500u);
        EXPECT_EQ(records.online[5].name[0], 'Q');
    }
    {
        // The server took the whole request and closed without an answer.
        Server s(RecordServerMode::NoReply);
        auto client = ShortWaitClient(s.Settings());
        // An upload counts as done once the request is sent whole. The answer only brings a new
        // table, so without it the upload succeeds and TakeRanking has nothing to give.
        EXPECT_TRUE(client->UploadRecord(save, mine));
        RecordBlock records = LocalRecords();
        EXPECT_FALSE(client->TakeRanking(records));
    }
    {
        Server s(RecordServerMode::ResetMidRequest);
        auto client = ShortWaitClient(s.Settings());
        EXPECT_FALSE(client->UploadRecord(save, mine));
        // The connection was made before it broke, so the upload fails while Reached stays true.
        EXPECT_TRUE(client->Reached());
        EXPECT_EQ(s.server->Uploads(), 0);
    }
}

TEST(RankingClient, AServerThatCannotBeReachedFailsBothOperations)
{
    // A port nothing listens on (the server is stopped before the test).
    OnlineSettings closed;
    {
        // The server lives only in this block; its settings are copied out, and its port is closed
        // when the block ends.
        Server s(RecordServerMode::Normal);
        closed = s.Settings();
    }
    OnlineSettings unknown;
    // The ending .invalid is reserved and does not resolve, so this case fails at the name lookup
    // and the other at the connection.
    unknown.recordHost = "no-such-host.invalid";
    CSaveData save;
    for (const OnlineSettings& settings : {closed, unknown}) {
        auto client = ShortWaitClient(settings);
        EXPECT_FALSE(client->DownloadRanking());
        EXPECT_FALSE(client->Reached());
        EXPECT_FALSE(client->UploadRecord(save, Row(1, 'a')));
        EXPECT_FALSE(client->Reached());
    }
}

TEST(RankingWorker, RunsOneOperationOnItsOwnThreadAndHandsTheTableOver)
{
    // Counted before the server and the worker exist, so that the threads of both must be gone at
    // the end.
    const int threadsBefore = qentest::ThreadBaseline();
    Server s(RecordServerMode::InPieces);
    CSaveData save;
    {
        CRankingWorker worker(s.Settings());
        ASSERT_TRUE(worker.StartDownload());
        EXPECT_FALSE(worker.StartDownload()); // one at a time
        // The deadline keeps a worker that never finishes from blocking the test program; the
        // ASSERT after the loop then reports it.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!worker.IsDone() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(worker.IsDone());
        EXPECT_TRUE(worker.Result());
        RecordBlock records = LocalRecords();
        ASSERT_TRUE(worker.TakeRanking(records));
        EXPECT_EQ(records.online[0].score, 50000u);

        // A new operation is accepted once the first is done and its table taken.
        ASSERT_TRUE(worker.StartUpload(save, Row(60000, 'W')));
        // Destroyed while it may still run: the destructor joins it.
    }
    s.server->Stop();
    // One upload arrived although the worker was destroyed right after starting it, so the
    // destructor waits for the operation and does not drop it. The server object outlives Stop,
    // which keeps its count readable.
    EXPECT_EQ(s.server->Uploads(), 1);
    EXPECT_TRUE(qentest::ThreadsBackTo(threadsBefore));
}

} // namespace
