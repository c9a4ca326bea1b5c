// The line test: a service that answers other players' tests (TCP blocks
// echoed, a UDP burst answered with a count) and a tester that measures the
// line to another player's service. Both ends use the same port number.
//
// Everything that comes from the other side is bounded: announced block
// sizes and counts, the number of testers served at once, and the time any
// receive may wait. Every connection record has one owner: the list, until
// it is removed (by identity); a responder's thread is joined before its
// record is freed.
#pragma once

#include "platform/win32/Sync.h"
#include "platform/winsock/NetworkEvent.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

struct LineTestResult {
    std::int32_t tcpSendMs;          // sending every TCP block, less 16 ms a block
    std::int32_t tcpReturnMs;        // receiving every echoed block, less 16 ms a block
    std::int32_t udpExchangeMs;      // both datagram bursts and the count, less 32 ms a block
    std::uint32_t datagramsReceived; // of the other side's burst, arrived here in order
    std::uint32_t datagramsDelivered; // of this side's burst, arrived there in order
};
static_assert(sizeof(LineTestResult) == 20);

class CLineTest;

struct LineTestConnection {
    SOCKET socket = INVALID_SOCKET;
    char addressText[16] = {}; // the other machine, dotted
    std::thread responder;     // accepted connections only
    std::uint16_t blockCount = 0;
    std::uint16_t highestSequence = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t datagramsInOrder = 0;
    CLineTest* owner = nullptr;
    sockaddr_in datagramAddress{}; // the other machine on the service's port
};

// Every block of a burst is followed by this pause; the figures subtract it.
constexpr DWORD kLineTestPaceMs = 16;
// Transfers go in pieces of at most this many bytes.
constexpr std::size_t kLineTestPiece = 1400;
// What a tester may announce: block sizes (a block carries a 2-byte sequence
// number) and block counts.
constexpr std::uint16_t kLineTestMinBlockSize = 2;
constexpr std::uint16_t kLineTestMaxBlockSize = 1400;
constexpr std::uint16_t kLineTestMaxBlockCount = 1000;
// Testers served at once; more are refused at the accept.
constexpr int kLineTestMaxResponders = 4;

class CLineTest {
public:
    CLineTest();
    ~CLineTest(); // Stop
    CLineTest(const CLineTest&) = delete;
    CLineTest& operator=(const CLineTest&) = delete;

    bool Start(std::uint16_t port);
    bool StartTcp();
    bool StartUdp();
    // One test against the service at `address` (dotted or a host name), on
    // the caller's thread; false on any failure, with the fields not yet
    // measured left as they were.
    bool Run(const char* address, std::uint16_t blockSize, std::uint16_t blockCount, LineTestResult* result);
    int Stop();
    std::uint16_t GetPort() const { return m_port; }

    LineTestConnection* Connect(const char* address);
    void RemoveConnection(LineTestConnection* connection);

    bool SendAll(const void* bytes, std::size_t length, SOCKET socket);
    // extraWaitMs lengthens the wait for the first piece, where the other
    // side is known to be busy with a paced burst first.
    bool RecvAll(void* buffer, std::size_t length, SOCKET socket, DWORD extraWaitMs = 0);
    bool SendDatagramAll(const void* bytes, std::size_t length, SOCKET socket, const sockaddr_in& address);
    bool TcpBurst(SOCKET socket, std::uint16_t size, std::uint16_t count, LineTestResult* result);
    bool UdpBurst(SOCKET socket, const sockaddr_in& address, std::uint16_t size, std::uint16_t count,
                  LineTestResult* result);

    // The datagram thread's counting step: a datagram from `fromText` counts
    // for the first connection with that address when its sequence number
    // is above every one seen before.
    void CountDatagram(const char* fromText, const std::uint8_t* bytes, std::size_t length);

    // Test seams: the local address both sockets bind to (and testers connect
    // from; any address by default), the connect and receive time-outs.
    void SetBindAddress(in_addr address) { m_bindAddress = address; }
    void SetTimeouts(DWORD connectMs, DWORD receiveMs);
    // Open connections (accepted and testing).
    int ConnectionCount();

private:
    friend void LineTestAcceptThread(CLineTest* service);
    friend void LineTestUdpThread(CLineTest* service);
    friend void LineTestResponderThread(LineTestConnection* connection);

    // Stores the socket in its slot and starts the thread on this service;
    // when the thread cannot start, the socket is closed again.
    bool StartThread(std::thread& thread, void (*routine)(CLineTest*), SOCKET s, SOCKET& slot);
    bool SendDatagramLocked(const void* bytes, std::size_t length, const sockaddr_in& address);
    void Respond(LineTestConnection* c);
    // The socket in the slot, read under the lock; INVALID_SOCKET once
    // stopping.
    SOCKET LiveSocket(const SOCKET& slot);
    void AcceptLoop();
    void UdpLoop();
    bool Admit(SOCKET accepted, const sockaddr_in& peer);
    // Takes one queued datagram and counts it; false when none was queued.
    bool ReceiveDatagram();
    // Counts every datagram already queued.
    void DrainDatagrams();
    // Joins and frees the responders that have ended.
    void ReapRetired();
    std::uint32_t InOrderCount(LineTestConnection* connection);

    SOCKET m_listenSocket = INVALID_SOCKET;
    SOCKET m_datagramSocket = INVALID_SOCKET;
    std::thread m_acceptThread;
    std::thread m_datagramThread;
    std::uint16_t m_port = 0;
    // Guards both sockets, both lists and every connection's counts.
    CRITICAL_SECTION m_lock;
    std::vector<std::unique_ptr<LineTestConnection>> m_connections;
    std::vector<std::unique_ptr<LineTestConnection>> m_retired; // responders that ended, to join
    WSAEVENT m_datagramEvent = WSA_INVALID_EVENT;
    std::atomic<bool> m_stopping{false};
    in_addr m_bindAddress{};
    // Read by the responder threads; may be changed while they run.
    std::atomic<DWORD> m_connectTimeoutMs{5000};
    std::atomic<DWORD> m_receiveTimeoutMs{10000};
};

void LineTestAcceptThread(CLineTest* service);
void LineTestUdpThread(CLineTest* service);
void LineTestResponderThread(LineTestConnection* connection);
