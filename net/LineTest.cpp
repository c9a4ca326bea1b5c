#include "net/LineTest.h"

#include "common/ByteOrder.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

void AddressText(const sockaddr_in& a, char (&text)[16])
{
    if (inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) == nullptr)
        text[0] = 0;
}

// The paced figures: elapsed time less the pauses it contains.
std::int32_t LessPauses(DWORD since, DWORD pauses)
{
    return static_cast<std::int32_t>(timeGetTime() - since - pauses * kLineTestPaceMs);
}

bool BlockSizeAllowed(std::uint16_t size, std::uint16_t count)
{
    return size >= kLineTestMinBlockSize && size <= kLineTestMaxBlockSize && count <= kLineTestMaxBlockCount;
}

} // namespace

CLineTest::CLineTest()
{
    InitializeCriticalSection(&m_lock);
    m_bindAddress.s_addr = htonl(INADDR_ANY);
}

CLineTest::~CLineTest()
{
    Stop();
    // A test still running on another thread at this point is the caller's
    // fault; whatever is left is freed.
    for (auto& c : m_connections)
        if (c->socket != INVALID_SOCKET)
            closesocket(c->socket);
    m_connections.clear();
    DeleteCriticalSection(&m_lock);
}

void CLineTest::SetTimeouts(DWORD connectMs, DWORD receiveMs)
{
    m_connectTimeoutMs = connectMs;
    m_receiveTimeoutMs = receiveMs;
}

int CLineTest::ConnectionCount()
{
    qplat::CriticalSectionLock lock(m_lock);
    return static_cast<int>(m_connections.size());
}

bool CLineTest::Start(std::uint16_t port)
{
    m_port = port;
    m_stopping.store(false);
    const bool tcp = StartTcp();
    const bool udp = StartUdp();
    return tcp && udp;
}

bool CLineTest::StartThread(std::thread& thread, void (*routine)(CLineTest*), SOCKET s, SOCKET& slot)
{
    {
        qplat::CriticalSectionLock lock(m_lock);
        slot = s;
    }
    try {
        thread = std::thread(routine, this);
    } catch (const std::system_error&) {
        qplat::CriticalSectionLock lock(m_lock);
        closesocket(slot);
        slot = INVALID_SOCKET;
        return false;
    }
    return true;
}

bool CLineTest::StartTcp()
{
    if (m_acceptThread.joinable())
        return true;
    const SOCKET s = qplat::ListenStream(qplat::MakeIpv4Address(m_bindAddress.s_addr, m_port), 0x7fffffff);
    return s != INVALID_SOCKET && StartThread(m_acceptThread, LineTestAcceptThread, s, m_listenSocket);
}

bool CLineTest::StartUdp()
{
    if (m_datagramThread.joinable())
        return true;
    const SOCKET s = qplat::BindDatagram(qplat::MakeIpv4Address(m_bindAddress.s_addr, m_port));
    if (s == INVALID_SOCKET)
        return false;
    m_datagramEvent = WSACreateEvent();
    if (m_datagramEvent == WSA_INVALID_EVENT || WSAEventSelect(s, m_datagramEvent, FD_READ | FD_CLOSE) != 0) {
        closesocket(s);
        if (m_datagramEvent != WSA_INVALID_EVENT)
            WSACloseEvent(m_datagramEvent);
        m_datagramEvent = WSA_INVALID_EVENT;
        return false;
    }
    return StartThread(m_datagramThread, LineTestUdpThread, s, m_datagramSocket);
}

int CLineTest::Stop()
{
    SOCKET listener;
    {
        qplat::CriticalSectionLock lock(m_lock);
        m_stopping.store(true);
        listener = m_listenSocket;
        m_listenSocket = INVALID_SOCKET;
    }
    // shutdown wakes the blocked accept; the event wakes the datagram wait.
    if (listener != INVALID_SOCKET)
        shutdown(listener, SD_BOTH);
    if (m_datagramEvent != WSA_INVALID_EVENT)
        WSASetEvent(m_datagramEvent);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_datagramThread.joinable())
        m_datagramThread.join();
    if (listener != INVALID_SOCKET)
        closesocket(listener);

    std::vector<LineTestConnection*> responders;
    {
        qplat::CriticalSectionLock lock(m_lock);
        // Sends from it happen under the lock, so it can go now.
        if (m_datagramSocket != INVALID_SOCKET)
            closesocket(m_datagramSocket);
        m_datagramSocket = INVALID_SOCKET;
        for (auto& c : m_connections) {
            if (c->socket != INVALID_SOCKET)
                shutdown(c->socket, SD_BOTH);
            if (c->responder.joinable())
                responders.push_back(c.get());
        }
        for (auto& c : m_retired)
            if (c->responder.joinable())
                responders.push_back(c.get());
    }
    // Only this thread frees responder records now (the accept thread has
    // ended), so the pointers stay good while their threads are joined.
    for (LineTestConnection* c : responders)
        c->responder.join();
    {
        qplat::CriticalSectionLock lock(m_lock);
        m_retired.clear();
        // A tester's record belongs to its running test, which removes it.
        std::erase_if(m_connections, [](const auto& c) { return c->owner != nullptr; });
    }
    if (m_datagramEvent != WSA_INVALID_EVENT)
        WSACloseEvent(m_datagramEvent);
    m_datagramEvent = WSA_INVALID_EVENT;
    return 1;
}

void CLineTest::ReapRetired()
{
    std::vector<std::unique_ptr<LineTestConnection>> ended;
    {
        qplat::CriticalSectionLock lock(m_lock);
        ended.swap(m_retired);
    }
    for (auto& c : ended)
        if (c->responder.joinable())
            c->responder.join();
}

LineTestConnection* CLineTest::Connect(const char* address)
{
    sockaddr_in to{};
    if (!qplat::ResolveIpv4(address, m_port, &to))
        return nullptr;
    const bool bound = m_bindAddress.s_addr != htonl(INADDR_ANY);
    const sockaddr_in from = qplat::MakeIpv4Address(m_bindAddress.s_addr, 0);
    const SOCKET s = qplat::ConnectStream(to, m_connectTimeoutMs, bound ? &from : nullptr);
    if (s == INVALID_SOCKET)
        return nullptr;
    auto c = std::make_unique<LineTestConnection>();
    c->socket = s;
    AddressText(to, c->addressText);
    c->datagramAddress = to;
    LineTestConnection* raw = c.get();
    qplat::CriticalSectionLock lock(m_lock);
    m_connections.push_back(std::move(c));
    return raw;
}

void CLineTest::RemoveConnection(LineTestConnection* connection)
{
    qplat::CriticalSectionLock lock(m_lock);
    // By identity: two connections from one address are two records.
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [connection](const auto& c) { return c.get() == connection; });
    if (it == m_connections.end())
        return;
    std::unique_ptr<LineTestConnection> c = std::move(*it);
    m_connections.erase(it);
    // Its user is done with the socket: the test that made it, or the
    // responder thread that is ending.
    if (c->socket != INVALID_SOCKET)
        closesocket(c->socket);
    c->socket = INVALID_SOCKET;
    if (c->responder.joinable())
        m_retired.push_back(std::move(c));
}

std::uint32_t CLineTest::InOrderCount(LineTestConnection* connection)
{
    qplat::CriticalSectionLock lock(m_lock);
    return connection->datagramsInOrder;
}

bool CLineTest::SendAll(const void* bytes, std::size_t length, SOCKET socket)
{
    return qplat::SendAllWithin(socket, bytes, length, m_receiveTimeoutMs, kLineTestPiece);
}

bool CLineTest::RecvAll(void* buffer, std::size_t length, SOCKET socket, DWORD extraWaitMs)
{
    if (socket == INVALID_SOCKET)
        return false;
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    DWORD wait = m_receiveTimeoutMs + extraWaitMs;
    while (got < length) {
        // A side that stops answering ends the test after the time-out.
        if (qplat::WaitSocket(socket, false, wait) != 1)
            return false;
        wait = m_receiveTimeoutMs;
        const int n = recv(socket, p + got, static_cast<int>(std::min(kLineTestPiece, length - got)), MSG_DONTWAIT);
        if (n < 0 && !qplat::IsHardSocketError(WSAGetLastError()))
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool CLineTest::SendDatagramAll(const void* bytes, std::size_t length, SOCKET socket, const sockaddr_in& address)
{
    if (socket == INVALID_SOCKET)
        return false;
    const auto* p = static_cast<const char*>(bytes);
    std::size_t sent = 0;
    while (sent < length) {
        const std::size_t piece = std::min(kLineTestPiece, length - sent);
        const ssize_t n = ::sendto(socket, p + sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool CLineTest::SendDatagramLocked(const void* bytes, std::size_t length, const sockaddr_in& address)
{
    // Under the lock, so Stop never closes the socket under a send.
    qplat::CriticalSectionLock lock(m_lock);
    return SendDatagramAll(bytes, length, m_datagramSocket, address);
}

bool CLineTest::TcpBurst(SOCKET socket, std::uint16_t size, std::uint16_t count, LineTestResult* result)
{
    std::vector<std::uint8_t> block(size);
    const DWORD t0 = timeGetTime();
    for (unsigned i = 0; i < count; ++i) {
        if (!SendAll(block.data(), block.size(), socket))
            return false;
        Sleep(kLineTestPaceMs);
    }
    result->tcpSendMs = LessPauses(t0, count);
    const DWORD t1 = timeGetTime();
    for (unsigned i = 0; i < count; ++i)
        if (!RecvAll(block.data(), block.size(), socket))
            return false;
    result->tcpReturnMs = LessPauses(t1, count);
    return true;
}

bool CLineTest::UdpBurst(SOCKET socket, const sockaddr_in& address, std::uint16_t size, std::uint16_t count,
                         LineTestResult* result)
{
    if (size < kLineTestMinBlockSize)
        return false;
    std::vector<std::uint8_t> block(size);
    const DWORD t0 = timeGetTime();
    for (unsigned i = 0; i < count; ++i) {
        StoreLe16(block.data(), static_cast<std::uint16_t>(i));
        if (!SendDatagramLocked(block.data(), block.size(), address))
            return false;
        Sleep(kLineTestPaceMs);
    }
    std::uint8_t word[4] = {};
    if (!SendAll(word, sizeof word, socket))
        return false;
    // The other side sends its whole paced burst before the count.
    if (!RecvAll(word, sizeof word, socket, count * kLineTestPaceMs))
        return false;
    result->datagramsDelivered = LoadLe32(word);
    result->udpExchangeMs = LessPauses(t0, 2u * count);
    return true;
}

bool CLineTest::Run(const char* address, std::uint16_t blockSize, std::uint16_t blockCount, LineTestResult* result)
{
    if (address == nullptr || result == nullptr || !BlockSizeAllowed(blockSize, blockCount))
        return false;
    LineTestConnection* c = Connect(address);
    if (c == nullptr)
        return false;
    std::uint8_t head[4];
    StoreLe16(head, blockCount);
    StoreLe16(head + 2, blockSize);
    const bool ok = SendAll(head, sizeof head, c->socket) && TcpBurst(c->socket, blockSize, blockCount, result) &&
                    UdpBurst(c->socket, c->datagramAddress, blockSize, blockCount, result);
    if (ok) {
        DrainDatagrams();
        result->datagramsReceived = InOrderCount(c);
    }
    RemoveConnection(c);
    return ok;
}

void CLineTest::CountDatagram(const char* fromText, const std::uint8_t* bytes, std::size_t length)
{
    // Too short to carry a sequence number: not a test datagram.
    if (fromText == nullptr || bytes == nullptr || length < 2)
        return;
    const std::uint16_t sequence = LoadLe16(bytes);
    qplat::CriticalSectionLock lock(m_lock);
    for (auto& c : m_connections) {
        if (std::strcmp(c->addressText, fromText) != 0)
            continue;
        if (sequence > c->highestSequence) {
            c->highestSequence = sequence;
            ++c->datagramsInOrder;
        }
        return;
    }
}

void CLineTest::Respond(LineTestConnection* c)
{
    std::uint8_t head[4];
    if (!RecvAll(head, sizeof head, c->socket))
        return;
    const std::uint16_t count = LoadLe16(head);
    const std::uint16_t size = LoadLe16(head + 2);
    if (!BlockSizeAllowed(size, count))
        return;
    {
        qplat::CriticalSectionLock lock(m_lock);
        c->blockCount = count;
        c->blockSize = size;
    }
    std::vector<std::uint8_t> block(size);
    for (unsigned i = 0; i < count; ++i)
        if (!RecvAll(block.data(), block.size(), c->socket))
            return;
    for (unsigned i = 0; i < count; ++i) {
        if (m_stopping.load() || !SendAll(block.data(), block.size(), c->socket))
            return;
        Sleep(kLineTestPaceMs);
    }
    std::uint8_t word[4];
    // The tester sends its paced datagram burst before the signal.
    if (!RecvAll(word, sizeof word, c->socket, count * kLineTestPaceMs))
        return;
    for (unsigned i = 0; i < count && !m_stopping.load(); ++i) {
        StoreLe16(block.data(), static_cast<std::uint16_t>(i));
        if (!SendDatagramLocked(block.data(), block.size(), c->datagramAddress))
            break; // the count still goes out
        Sleep(kLineTestPaceMs);
    }
    DrainDatagrams();
    StoreLe32(word, InOrderCount(c));
    SendAll(word, sizeof word, c->socket);
}

void LineTestResponderThread(LineTestConnection* connection)
{
    CLineTest* service = connection->owner;
    service->Respond(connection);
    service->RemoveConnection(connection);
}

bool CLineTest::Admit(SOCKET accepted, const sockaddr_in& peer)
{
    qplat::CriticalSectionLock lock(m_lock);
    const auto busy = std::count_if(m_connections.begin(), m_connections.end(),
                                    [](const auto& c) { return c->owner != nullptr; });
    if (m_stopping.load() || busy >= kLineTestMaxResponders)
        return false;
    auto c = std::make_unique<LineTestConnection>();
    c->socket = accepted;
    AddressText(peer, c->addressText);
    c->owner = this;
    c->datagramAddress = peer;
    c->datagramAddress.sin_port = htons(m_port);
    LineTestConnection* raw = c.get();
    m_connections.push_back(std::move(c));
    try {
        // Started under the lock, so the thread's own removal waits until
        // its handle is stored.
        raw->responder = std::thread(LineTestResponderThread, raw);
    } catch (const std::system_error&) {
        m_connections.pop_back();
        return false;
    }
    return true;
}

SOCKET CLineTest::LiveSocket(const SOCKET& slot)
{
    qplat::CriticalSectionLock lock(m_lock);
    return m_stopping.load() ? INVALID_SOCKET : slot;
}

void CLineTest::AcceptLoop()
{
    for (;;) {
        const SOCKET listener = LiveSocket(m_listenSocket);
        if (listener == INVALID_SOCKET)
            return;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Not under the lock: Stop needs it to end this wait.
        const SOCKET s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        ReapRetired();
        if (s < 0) {
            const int error = WSAGetLastError();
            if (!m_stopping.load() && (error == WSAEINTR || error == WSAECONNABORTED))
                continue;
            return;
        }
        if (!Admit(s, peer))
            closesocket(s);
    }
}

void LineTestAcceptThread(CLineTest* service) { service->AcceptLoop(); }

void CLineTest::UdpLoop()
{
    for (;;) {
        const SOCKET s = LiveSocket(m_datagramSocket);
        if (s == INVALID_SOCKET)
            return;
        // The socket stays open until this thread is joined, so it is safe
        // to wait on outside the lock.
        const DWORD w = WSAWaitForMultipleEvents(1, &m_datagramEvent, FALSE, 1000, FALSE);
        if (m_stopping.load())
            return;
        if (w != WSA_WAIT_EVENT_0)
            continue;
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(s, m_datagramEvent, &events) != 0)
            return;
        if ((events.lNetworkEvents & FD_READ) == 0)
            continue;
        ReceiveDatagram();
    }
}

bool CLineTest::ReceiveDatagram()
{
    // Taken and counted under the lock in one step, so DrainDatagrams never
    // misses one that this thread has taken but not yet counted.
    qplat::CriticalSectionLock lock(m_lock);
    if (m_datagramSocket == INVALID_SOCKET)
        return false;
    std::uint8_t datagram[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(m_datagramSocket, datagram, sizeof datagram, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    // An error here is a refused datagram sent earlier or nothing queued; an
    // empty datagram is nothing. None of them ends the service.
    if (n < 0)
        return WSAGetLastError() != WSAEWOULDBLOCK;
    char text[16];
    AddressText(from, text);
    CountDatagram(text, datagram, static_cast<std::size_t>(n));
    return true;
}

void CLineTest::DrainDatagrams()
{
    // A datagram sent before the other side's TCP word is queued here by the
    // time the word arrives (or lost); count them all before the figure is
    // read, however late the datagram thread runs. Bounded: a burst holds at
    // most kLineTestMaxBlockCount.
    qplat::CriticalSectionLock lock(m_lock);
    for (int i = 0; i < 4 * kLineTestMaxBlockCount && ReceiveDatagram(); ++i)
        ;
}

void LineTestUdpThread(CLineTest* service) { service->UdpLoop(); }
