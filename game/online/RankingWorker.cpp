/*
 * Runs one client operation at a time on a thread and hands its outcome back to the owner. Begin
 * clears the last outcome, the thread stores m_result and then m_done, and the accessors join
 * before they read, so calling one early blocks.
 */
#include "game/online/RankingWorker.h"

#include <system_error>

CRankingWorker::CRankingWorker(const OnlineSettings& settings) : m_client(settings) {}

CRankingWorker::~CRankingWorker() { Join(); }

void CRankingWorker::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CRankingWorker::Begin()
{
    // A finished thread stays joinable until it is joined, so only an unfinished one refuses the
    // start.
    if (m_thread.joinable() && !IsDone())
        return false;
    Join();
    // Cleared before the thread exists, or a quick operation's done mark could be wiped.
    m_done.store(false, std::memory_order_release);
    m_result = false;
    return true;
}

bool CRankingWorker::StartUpload(const CSaveData& saveData, const NameRecord& row)
{
    if (!Begin())
        return false;
    try {
        m_thread = std::thread([this, &saveData, row] {
            m_result = m_client.UploadRecord(saveData, row);
            m_done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CRankingWorker::StartDownload()
{
    if (!Begin())
        return false;
    try {
        m_thread = std::thread([this] {
            m_result = m_client.DownloadRanking();
            m_done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CRankingWorker::Result()
{
    Join();
    return m_result;
}

bool CRankingWorker::Reached()
{
    Join();
    return m_client.Reached();
}

bool CRankingWorker::TakeRanking(RecordBlock& records)
{
    Join();
    return m_client.TakeRanking(records);
}
