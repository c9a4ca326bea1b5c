// The bytes a connection could not take yet. Sends never wait for a slow
// reader: what the socket's buffer refuses waits here, in order, and goes
// out at the next send or flush. A reader that falls so far behind that the
// queue passes its limit is treated as gone.
#pragma once

#include "platform/winsock/WinSock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PeerSendQueue {
public:
    // Far more than a match ever has in flight (a frame's messages are a few
    // dozen bytes), far less than a stalled reader would pile up.
    static constexpr std::size_t kDefaultLimit = 256 * 1024;

    enum class Result {
        Sent,     // everything, this message included, is with the system
        Queued,   // some bytes wait for the next flush
        Overflow, // the reader is too far behind: drop it
        Failed,   // the connection is broken
    };

    explicit PeerSendQueue(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

    // The queued bytes first, then the message; never blocks (the socket is
    // non-blocking).
    Result Send(SOCKET s, const std::uint8_t* bytes, std::size_t length);
    // Sends what is queued.
    Result Flush(SOCKET s);
    void Clear();
    std::size_t Pending() const { return m_bytes.size() - m_head; }

private:
    // Sends from bytes until the socket takes no more; the count sent, or -1
    // for a broken connection.
    static long long SendSome(SOCKET s, const std::uint8_t* bytes, std::size_t length);

    std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0; // first byte not yet sent
};
