/*
 * Answers ranking requests on one background thread, one connection at a time. Start opens the
 * listener and runs Loop, which passes each accepted socket to Serve; Serve parses one frame,
 * updates the table, then replies or misbehaves as the mode says. The table, the stored requests
 * and the upload count are shared with the test's thread, so both sides reach them under m_mutex.
 */
#include "fakes/TestRecordServer.h"

#include "game/online/RankingFormat.h"

#include <cstring>

namespace qentest {

CTestRecordServer::CTestRecordServer(const RecordServerOptions& options) : m_options(options) {}

CTestRecordServer::~CTestRecordServer() { Stop(); }

bool CTestRecordServer::Start()
{
    // The lifetime must be running before the thread starts, since Loop ends once TimeLeft is
    // false.
    m_life.Begin(m_options.lifetimeMs);
    m_listener = qplat::ListenStream(m_options.at, 16);
    if (m_listener == INVALID_SOCKET)
        return false;
    m_port = BoundPort(m_listener);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CTestRecordServer::Stop()
{
    // The thread polls the listener until it notices the stop request, so it is joined before the
    // socket closes.
    m_life.RequestStop();
    JoinIfRunning(m_thread);
    CloseIfOpen(m_listener);
}

void CTestRecordServer::SetRanking(const NameRecord (&rows)[kNameRanks])
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memcpy(m_rows, rows, sizeof m_rows);
}

std::vector<NameRecord> CTestRecordServer::Ranking() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {std::begin(m_rows), std::end(m_rows)};
}

std::vector<std::vector<std::uint8_t>> CTestRecordServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int CTestRecordServer::Uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

void CTestRecordServer::Loop()
{
    ServeConnections(m_listener, m_life, [this](SOCKET s) { Serve(s); });
    m_ended.store(true);
}

void CTestRecordServer::Serve(SOCKET s)
{
    if (m_options.mode == RecordServerMode::ResetMidRequest) {
        // Takes a few bytes of the frame, leaves the rest unread and resets.
        while (m_life.TimeLeft() && WaitReadable(s, 20) != 1)
            ;
        char part[4];
        recv(s, part, static_cast<int>(sizeof part), 0);
        ResetOnClose(s);
        return;
    }
    RankingRequestReader reader(m_options.key);
    std::vector<std::uint8_t> raw;
    while (m_life.TimeLeft() && reader.GetState() == RankingRequestReader::State::NeedMore) {
        if (WaitReadable(s, 20) != 1)
            continue;
        std::uint8_t buffer[64];
        const int n = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(sizeof buffer), 0);
        if (n <= 0)
            break;
        std::size_t taken = 0;
        reader.Feed(buffer, static_cast<std::size_t>(n), &taken);
        // Only the bytes the reader took are kept, so anything sent after the frame stays out of
        // Requests.
        raw.insert(raw.end(), buffer, buffer + taken);
    }
    if (reader.GetState() != RankingRequestReader::State::Done)
        return;
    NameRecord rows[kNameRanks];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(raw);
        if (reader.Type() == kRankingUpload && reader.Payload().size() == kNameRecordBytes) {
            NameRecord row{};
            DecodeNameRecord(reader.Payload().data(), row);
            // Ties go above, as in the game's own tables.
            int rank = 0;
            // With 900, 500 and 300 on top, an upload of 500 stops at rank 1; rows 1 to 18 move
            // down one and the old row 19 is lost. A score below every row leaves rank at
            // kNameRanks: nothing is inserted, yet the upload still counts.
            while (rank < kNameRanks && row.score < m_rows[rank].score)
                ++rank;
            if (rank < kNameRanks) {
                std::memmove(&m_rows[rank + 1], &m_rows[rank], sizeof(NameRecord) * (kNameRanks - 1 - rank));
                m_rows[rank] = row;
            }
            ++m_uploads;
        }
        // The copy lets the reply go out without the lock, so a slow client can't hold up a test
        // reading the table.
        std::memcpy(rows, m_rows, sizeof rows);
    }
    const auto reply = BuildRankingReply(m_options.key, reader.Type(), rows);
    switch (m_options.mode) {
    case RecordServerMode::Normal: SendAllBytes(s, reply.data(), reply.size()); break;
    case RecordServerMode::InPieces:
        for (std::size_t at = 0; at < reply.size() && m_life.TimeLeft(); at += 37) {
            SendAllBytes(s, reply.data() + at, std::min<std::size_t>(37, reply.size() - at));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
    case RecordServerMode::ShortReply: SendAllBytes(s, reply.data(), 100); break;
    case RecordServerMode::NoReply: break;
    case RecordServerMode::Silent:
        while (m_life.TimeLeft() && !PeerClosed(s))
            ;
        break;
    case RecordServerMode::ResetMidRequest: break;
    }
}

} // namespace qentest
