// The record server client: one connection per operation (connect, one
// request frame, one reply, close), run on a worker thread of its caller.
// The reply's ranking is kept in the client, never written into the save
// data from the worker: the main thread copies it in with TakeRanking once
// the worker has reported.
#pragma once

#include "game/online/OnlineSettings.h"
#include "game/online/RankingFormat.h"
#include "game/save/SaveData.h"
#include "platform/winsock/WinSock.h"

#include <cstdint>

// How the last reply ended.
enum class RankingReplyEnd {
    None,     // no reply read yet
    Whole,    // the full header and table arrived
    Short,    // the server closed or went silent before the end
    Dropped,  // the connection was reset: the server did not take the request
};

class CRankingClient {
public:
    // Settings from the settings file and the environment.
    CRankingClient();
    explicit CRankingClient(const OnlineSettings& settings);
    virtual ~CRankingClient();
    CRankingClient(const CRankingClient&) = delete;
    CRankingClient& operator=(const CRankingClient&) = delete;

    // Uploads one row of the save data's challenge table. True when the
    // request went out whole and the server did not drop it; false when the
    // server cannot be reached, the send fails or the connection is reset.
    // A full reply's table is kept for TakeRanking.
    bool UploadRecord(const CSaveData& saveData, const NameRecord& row);
    // Asks for the ranking. True only when the whole table arrived; false
    // when the server cannot be reached (Reached tells the two
    // failures apart) or the reply was lost or cut short.
    bool DownloadRanking();
    // True when the last operation connected to the server.
    bool Reached() const { return m_reached; }

    // The table of the last full reply, copied over the online ranking of
    // the records; false (nothing changed) when no full reply came.
    bool TakeRanking(RecordBlock& records) const;
    RankingReplyEnd GetReplyEnd() const { return m_replyEnd; }

    bool Connect();
    bool SendRequest(std::uint16_t type, const std::uint8_t* payload, std::uint32_t length);
    bool SendEmptyRequest(std::uint16_t type);
    // Reads one reply (see RankingReplyEnd); 1.
    int ReadReply();
    int Close();

    // Test seam: the connect time-out, the wait for each piece of the reply
    // and the longest a whole reply may take.
    void SetTimeouts(DWORD connectMs, DWORD replyWaitMs, DWORD replyTotalMs);

private:
    bool SendFrame(const std::uint8_t* frame, std::size_t length);

    SOCKET m_socket = INVALID_SOCKET;
    OnlineSettings m_settings;
    DWORD m_connectTimeoutMs = 5000;
    DWORD m_replyWaitMs = 3000;
    DWORD m_replyTotalMs = 10000;
    bool m_reached = false;
    RankingReplyEnd m_replyEnd = RankingReplyEnd::None;
    bool m_haveRows = false;
    NameRecord m_rows[kNameRanks] = {};
};
