// A record server for the tests, on loopback only: it reads one request frame
// per connection, keeps a ranking of 20 rows (an upload is inserted by
// score), answers with the header and the table, and closes. It can be told
// to misbehave. It ends by itself after its lifetime; Stop (or the
// destructor) ends it sooner and joins its thread.
#pragma once

#include "fakes/TestServerIo.h"
#include "game/save/SaveData.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qentest {

enum class RecordServerMode {
    Normal,
    InPieces,        // the reply in small pieces with pauses between them
    ShortReply,      // only the first 100 bytes of the reply, then close
    NoReply,         // reads the request, closes without answering
    Silent,          // reads the request, never answers, holds the line
    ResetMidRequest, // reads part of the request, then resets the connection
};

struct RecordServerOptions {
    RecordServerMode mode = RecordServerMode::Normal;
    std::uint8_t key = 0x6B;
    int lifetimeMs = 60000;
    // Where to listen; port 0 takes a free one.
    sockaddr_in at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0);
};

class CTestRecordServer {
public:
    explicit CTestRecordServer(const RecordServerOptions& options);
    ~CTestRecordServer();
    CTestRecordServer(const CTestRecordServer&) = delete;
    CTestRecordServer& operator=(const CTestRecordServer&) = delete;

    bool Start();
    void Stop();
    std::uint16_t Port() const { return m_port; }

    // The ranking the server holds (set before Start, read any time).
    void SetRanking(const NameRecord (&rows)[kNameRanks]);
    std::vector<NameRecord> Ranking() const;
    // Every request frame received whole, raw; and the uploads taken.
    std::vector<std::vector<std::uint8_t>> Requests() const;
    int Uploads() const;
    // The time limit ran out or Stop was called.
    bool Ended() const { return m_ended.load(); }

private:
    void Loop();
    void Serve(SOCKET s);

    RecordServerOptions m_options;
    SOCKET m_listener = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    ServerLifetime m_life;
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_mutex;
    NameRecord m_rows[kNameRanks] = {};
    std::vector<std::vector<std::uint8_t>> m_requests;
    int m_uploads = 0;
};

} // namespace qentest
