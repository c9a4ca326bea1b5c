/*
 * Exchanges records with the ranking server, using one connection for each request. Upload and
 * download follow the same path: clear the last result, connect, send one frame, read the reply,
 * close. ReadReply leaves the rows and the way the reply ended in members, from which the two
 * decide their result and TakeRanking later copies. The calls block, within the limits given to
 * SetTimeouts.
 */
#include "game/online/RankingClient.h"

#include "platform/winsock/NetworkEvent.h"

#include <chrono>
#include <cstring>

CRankingClient::CRankingClient() : CRankingClient(LoadOnlineSettings()) {}

CRankingClient::CRankingClient(const OnlineSettings& settings) : m_settings(settings) {}

CRankingClient::~CRankingClient() { Close(); }

void CRankingClient::SetTimeouts(DWORD connectMs, DWORD replyWaitMs, DWORD replyTotalMs)
{
    m_connectTimeoutMs = connectMs;
    m_replyWaitMs = replyWaitMs;
    m_replyTotalMs = replyTotalMs;
}

bool CRankingClient::UploadRecord(const CSaveData&, const NameRecord& row)
{
    m_haveRows = false;
    m_replyEnd = RankingReplyEnd::None;
    if (!Connect())
        return false;
    std::uint8_t payload[kNameRecordBytes];
    EncodeNameRecord(row, payload);
    const bool sent = SendRequest(static_cast<std::uint16_t>(kRankingUpload), payload, sizeof payload);
    if (sent)
        ReadReply();
    Close();
    // A reset means the server let go of the request before it took it
    // whole; a silent or closed server after a whole send counts as sent.
    return sent && m_replyEnd != RankingReplyEnd::Dropped;
}

bool CRankingClient::DownloadRanking()
{
    m_haveRows = false;
    m_replyEnd = RankingReplyEnd::None;
    if (!Connect())
        return false;
    // A failed send leaves m_haveRows false, so it is reported like a missing reply.
    if (SendEmptyRequest(static_cast<std::uint16_t>(kRankingDownload)))
        ReadReply();
    Close();
    return m_haveRows;
}

bool CRankingClient::TakeRanking(RecordBlock& records) const
{
    // The rows last until the next request, which drops them even if it fails.
    if (!m_haveRows)
        return false;
    std::memcpy(records.online, m_rows, sizeof m_rows);
    return true;
}

bool CRankingClient::Connect()
{
    Close();
    // Cleared before the lookup, so a host name that does not resolve also counts as not reached.
    m_reached = false;
    sockaddr_in to{};
    if (!qplat::ResolveIpv4(m_settings.recordHost.c_str(), m_settings.recordPort, &to))
        return false;
    m_socket = qplat::ConnectStream(to, m_connectTimeoutMs);
    m_reached = m_socket != INVALID_SOCKET;
    return m_reached;
}

bool CRankingClient::SendFrame(const std::uint8_t* frame, std::size_t length)
{
    // The wait bounds a server that stops reading.
    return qplat::SendAllWithin(m_socket, frame, length, m_replyWaitMs);
}

bool CRankingClient::SendRequest(std::uint16_t type, const std::uint8_t* payload, std::uint32_t length)
{
    if (m_socket == INVALID_SOCKET || length > kRankingMaxPayload)
        return false;
    const auto frame = BuildRankingFrame(m_settings.recordKey, type, payload, length);
    return SendFrame(frame.data(), frame.size());
}

bool CRankingClient::SendEmptyRequest(std::uint16_t type) { return SendRequest(type, nullptr, 0); }

int CRankingClient::ReadReply()
{
    m_haveRows = false;
    // Short stands for every way out below unless a reset or a whole reply replaces it.
    m_replyEnd = RankingReplyEnd::Short;
    if (m_socket == INVALID_SOCKET)
        return 1;
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return 1;
    RankingReplyReader reader(m_settings.recordKey);
    if (WSAEventSelect(m_socket, event, FD_READ | FD_CLOSE) == 0) {
        using Clock = std::chrono::steady_clock;
        // Two limits work together: m_replyWaitMs bounds each silence, the deadline bounds a
        // server that sends in small pieces. The deadline is tested only between waits, so with
        // 5000 in total and 2000 per wait the loop can run to nearly 7000.
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_replyTotalMs);
        while (!reader.Complete() && Clock::now() < deadline) {
            if (WSAWaitForMultipleEvents(1, &event, FALSE, m_replyWaitMs, FALSE) != WSA_WAIT_EVENT_0)
                break;
            WSANETWORKEVENTS events{};
            if (WSAEnumNetworkEvents(m_socket, event, &events) != 0)
                break;
            // When data and the close are reported together, the data is read first.
            if ((events.lNetworkEvents & FD_READ) == 0) {
                if ((events.lNetworkEvents & FD_CLOSE) != 0) {
                    if (events.iErrorCode[FD_CLOSE_BIT] == WSAECONNRESET)
                        m_replyEnd = RankingReplyEnd::Dropped;
                    break;
                }
                continue;
            }
            std::uint8_t buffer[kRankingReplySize];
            // Asks only for what is still missing, so neither the buffer nor the reply can be
            // overrun.
            const int n = recv(m_socket, reinterpret_cast<char*>(buffer),
                               static_cast<int>(kRankingReplySize - reader.Received()), 0);
            if (n < 0) {
                // An error that is not hard, such as nothing to read yet, goes back to waiting
                // under the same deadline.
                const int error = WSAGetLastError();
                if (!qplat::IsHardSocketError(error))
                    continue;
                if (error == WSAECONNRESET)
                    m_replyEnd = RankingReplyEnd::Dropped;
                break;
            }
            if (n == 0)
                break;
            reader.Feed(buffer, static_cast<std::size_t>(n));
        }
        // Unties the socket from the event before the event is closed.
        WSAEventSelect(m_socket, event, 0);
    }
    WSACloseEvent(event);
    // Whole rows count even if the connection was reset afterwards: Whole then replaces Dropped.
    if (reader.TakeRows(m_rows)) {
        m_haveRows = true;
        m_replyEnd = RankingReplyEnd::Whole;
    }
    return 1;
}

int CRankingClient::Close()
{
    // Does nothing on a closed socket, so Connect and the destructor can call it at any time.
    if (m_socket != INVALID_SOCKET) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
    return 1;
}
