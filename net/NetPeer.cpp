#include "net/NetPeer.h"

#include "net/PeerMessage.h"

#include <cstring>
#include <new>
#include <vector>

CNetPeer::CNetPeer(const char* address)
{
    InitializeCriticalSection(&m_sendLock);
    CResourceBase::SetName(address != nullptr ? address : "");
}

CNetPeer::~CNetPeer()
{
    CNetPeer::Release(0);
    DeleteCriticalSection(&m_sendLock);
}

int CNetPeer::Release(int unused)
{
    DestroyPeerChannel(m_stream);
    m_stream = nullptr;
    return CResourceBase::Release(unused);
}

bool CNetPeer::NameEquals(const char* text) const
{
    return text != nullptr && std::strcmp(GetAddress(), text) == 0;
}

bool CNetPeer::AttachSocket(SOCKET s, std::uint16_t /*port*/, std::uint32_t kind, PeerMessageCallback onMessage,
                            void* messageUser, PeerClosedCallback onClosed, void* closedUser, Start start,
                            PeerChannel** replaced)
{
    if (replaced != nullptr)
        *replaced = nullptr;
    // No datagram connection is ever made; its slot stays empty.
    if (kind == PEER_KIND_DATAGRAM || s == INVALID_SOCKET || replaced == nullptr)
        return false;
    // Sends must never block, from the first one (the admission's answer)
    // on: the receive thread's event selection would set this only later.
    unsigned long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return false;
    PeerChannel* channel = nullptr;
    if (!CreatePeerChannel(&channel, s, onMessage, start == Start::Now ? PeerChannelReceiveThread : nullptr,
                           messageUser, onClosed, closedUser, this))
        return false;
    *replaced = m_stream;
    m_stream = channel;
    ++m_generation;
    if (start == Start::AfterAdmission)
        ++m_admitting;
    missedPing.store(0, std::memory_order_release);
    qplat::CriticalSectionLock lock(m_sendLock);
    m_outgoing.Clear(); // the old connection's unsent bytes are not the new one's
    m_streamSocket = s;
    return true;
}

bool CNetPeer::FinishAdmission(std::uint32_t generation, bool admitted, PeerChannel** refused)
{
    *refused = nullptr;
    if (generation != m_generation || m_stream == nullptr)
        return false;
    if (admitted && StartPeerChannel(m_stream, PeerChannelReceiveThread))
        return true;
    *refused = DetachChannel(PEER_KIND_STREAM);
    return false;
}

PeerChannel* CNetPeer::DetachChannel(std::uint32_t kind)
{
    if (kind == PEER_KIND_DATAGRAM)
        return nullptr;
    PeerChannel* channel = m_stream;
    m_stream = nullptr;
    ++m_generation;
    return channel;
}

void CNetPeer::CloseChannel(std::uint32_t kind)
{
    DestroyPeerChannel(DetachChannel(kind));
}

bool CNetPeer::AllChannelsEnded()
{
    return m_admitting == 0 && (m_stream == nullptr || PeerChannelEnded(m_stream));
}

bool CNetPeer::SweepKeepAlive()
{
    if (missedPing.load(std::memory_order_acquire) != 0 && m_stream != nullptr && Connected()) {
        ShutdownPeerChannelSocket(m_stream);
        return true;
    }
    missedPing.store(1, std::memory_order_release);
    return false;
}

void CNetPeer::ChannelSocketClosed(PeerChannel* channel)
{
    qplat::CriticalSectionLock lock(m_sendLock);
    // A replaced connection's channel ends after the new socket came in;
    // only its own socket is forgotten. Its descriptor is still open here,
    // so the numbers cannot be equal by reuse.
    if (m_streamSocket != INVALID_SOCKET && m_streamSocket == channel->ownedSocket) {
        m_streamSocket = INVALID_SOCKET;
        m_outgoing.Clear();
    }
}

void CNetPeer::DropLocked()
{
    // Shut down only: the receive thread wakes and ends, and the channel
    // closes the descriptor once that thread has been joined.
    ::shutdown(m_streamSocket, SD_BOTH);
    m_streamSocket = INVALID_SOCKET;
    m_outgoing.Clear();
}

bool CNetPeer::SendRaw(const void* bytes, std::size_t length, std::uint32_t kind)
{
    if (kind == PEER_KIND_DATAGRAM)
        return true; // no datagram socket: counts as sent, as for a closed one
    if (bytes == nullptr && length != 0)
        return false;
    qplat::CriticalSectionLock lock(m_sendLock);
    if (m_streamSocket == INVALID_SOCKET)
        return true;
    switch (m_outgoing.Send(m_streamSocket, static_cast<const std::uint8_t*>(bytes), length)) {
    case PeerSendQueue::Result::Sent:
    case PeerSendQueue::Result::Queued:
        return true;
    case PeerSendQueue::Result::Overflow:
    case PeerSendQueue::Result::Failed:
        break;
    }
    DropLocked();
    return false;
}

bool CNetPeer::FlushSends()
{
    qplat::CriticalSectionLock lock(m_sendLock);
    if (m_streamSocket == INVALID_SOCKET || m_outgoing.Flush(m_streamSocket) != PeerSendQueue::Result::Failed)
        return true;
    DropLocked();
    return false;
}

bool CNetPeer::Connected()
{
    qplat::CriticalSectionLock lock(m_sendLock);
    return m_streamSocket != INVALID_SOCKET;
}

std::size_t CNetPeer::PendingSendBytes()
{
    qplat::CriticalSectionLock lock(m_sendLock);
    return m_outgoing.Pending();
}

bool CNetPeer::Send(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
                    std::uint32_t kind)
{
    // The receiver would refuse a longer body and drop the connection.
    if (length > kMaxPeerBodyLength || (body == nullptr && length != 0))
        return false;
    const std::vector<std::uint8_t> message = BuildPeerMessage(command, type, body, length);
    return SendRaw(message.data(), message.size(), kind);
}

bool CNetPeer::SendHeader(std::uint16_t command, std::uint16_t type, std::uint32_t kind)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({command, type, 0}, header);
    return SendRaw(header, sizeof header, kind);
}

bool CNetPeer::SendHeader(std::uint16_t command, std::uint16_t type)
{
    return SendHeader(command, type, PEER_KIND_STREAM);
}
