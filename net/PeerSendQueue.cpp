/*
 * Writes message bytes to a non-blocking socket and keeps the unsent rest in one vector, whose
 * part before m_head has already gone out. Send drains that rest through Flush before it offers
 * new bytes, and both write through SendSome. Nothing here locks, so the caller must keep calls on
 * one queue apart.
 */
#include "net/PeerSendQueue.h"

#include <algorithm>

long long PeerSendQueue::SendSome(SOCKET s, const std::uint8_t* bytes, std::size_t length)
{
    std::size_t sent = 0;
    while (sent < length) {
        const std::size_t piece = std::min<std::size_t>(length - sent, 1 << 20);
        const int r = send(s, reinterpret_cast<const char*>(bytes + sent), static_cast<int>(piece), 0);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            break;
        return -1;
    }
    return static_cast<long long>(sent);
}

PeerSendQueue::Result PeerSendQueue::Flush(SOCKET s)
{
    if (Pending() == 0)
        return Result::Sent;
    const long long sent = SendSome(s, m_bytes.data() + m_head, Pending());
    if (sent < 0)
        return Result::Failed;
    m_head += static_cast<std::size_t>(sent);
    if (Pending() == 0) {
        Clear();
        return Result::Sent;
    }
    // Keep the buffer from growing without end while its front drains.
    if (m_head >= m_bytes.size() / 2) {
        // With 1000 bytes held, a head at 600 moves the last 400 to the front; a head at 300 moves
        // nothing yet.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return Result::Queued;
}

PeerSendQueue::Result PeerSendQueue::Send(SOCKET s, const std::uint8_t* bytes, std::size_t length)
{
    const Result flushed = Flush(s);
    if (flushed == Result::Failed)
        return flushed;
    std::size_t sent = 0;
    if (flushed == Result::Sent) {
        const long long r = SendSome(s, bytes, length);
        if (r < 0)
            return Result::Failed;
        sent = static_cast<std::size_t>(r);
        if (sent == length)
            return Result::Sent;
    }
    // On Overflow part of this message may already be out, so the stream stops mid-message and
    // cannot carry another.
    if (Pending() + (length - sent) > m_limit)
        return Result::Overflow;
    m_bytes.insert(m_bytes.end(), bytes + sent, bytes + length);
    return Result::Queued;
}

void PeerSendQueue::Clear()
{
    m_bytes.clear();
    m_head = 0;
}
