// One record server operation on a thread of its own, for the scenes: the
// worker owns the thread and joins it (the operation is bounded by the
// client's time-outs), and the main thread takes the result and the ranking
// once IsDone says so, so the save data is written only by the main thread.
#pragma once

#include "game/online/RankingClient.h"

#include <atomic>
#include <thread>

class CRankingWorker {
public:
    explicit CRankingWorker(const OnlineSettings& settings);
    ~CRankingWorker(); // joins a running operation
    CRankingWorker(const CRankingWorker&) = delete;
    CRankingWorker& operator=(const CRankingWorker&) = delete;

    // False when an operation is still running or the thread cannot start.
    // The save data must outlive the operation.
    bool StartUpload(const CSaveData& saveData, const NameRecord& row);
    bool StartDownload();

    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // Once done (joined here): the operation's result, whether it reached
    // the server, and the table of a full reply copied into the records.
    bool Result();
    bool Reached();
    bool TakeRanking(RecordBlock& records);

    // Test seam, as CRankingClient::SetTimeouts; before a start.
    CRankingClient& Client() { return m_client; }

private:
    bool Begin();
    void Join();

    CRankingClient m_client;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    bool m_result = false;
};
