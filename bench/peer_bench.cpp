// Round trip of a 16-byte message between two peers on loopback: the host
// sends to all, the guest's message callback answers on its peer, the
// host's callback hands the answer to the waiting thread. Beside it the
// same bytes (header and body) over a bare blocking socket pair with an
// echo thread.
#include "net/PeerMessage.h"
#include "net/PeerTransport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// Two Google Benchmark cases send the same number of bytes there and back, one through
// CPeerTransport and one over plain sockets, so their gap is what the transport adds. In the
// first, the benchmark thread sleeps on s_answers until the host's message callback raises it. In
// the second, it blocks in recv until the echo thread has sent the bytes back.
constexpr std::uint16_t kCommand = 8;
constexpr int kBody = 16;
constexpr int kWire = static_cast<int>(kPeerHeaderSize) + kBody;

// Not reset between runs: a round only compares it with the value read just before its own send.
std::atomic<std::uint32_t> s_answers{0};
// Raised when the host accepts the guest and zeroed after a run, so the next run waits for its own
// guest.
std::atomic<int> s_joined{0};

int Accepted(void*, PeerChannelOwner*)
{
    ++s_joined;
    return 1;
}

int HostMessage(void*, PeerChannelOwner*, const std::uint8_t*, int, int)
{
    // The count rises before the notify, and the release pairs with the waiter's acquire.
    s_answers.fetch_add(1, std::memory_order_release);
    s_answers.notify_one();
    return 1;
}

int GuestMessage(void*, PeerChannelOwner* peer, const std::uint8_t* body, int command, int length)
{
    CNetPeer::FromOwner(peer)->Send(static_cast<std::uint16_t>(command), 1, body, static_cast<std::size_t>(length));
    return 1;
}

void Closed(void*, PeerChannelOwner*) {}

void BM_PeerTransportRoundTrip(benchmark::State& state)
{
    static int context = 0;
    CPeerTransport host;
    CPeerTransport guest;
    host.Configure(&context, "bench", "1", "1");
    guest.Configure(&context, "bench", "1", "1");
    host.SetLocalAddress(htonl(INADDR_LOOPBACK));
    guest.SetLocalAddress(htonl(0x7F000002u));
    // The order matters: the host must be listening before GetListenPort can supply the port to
    // connect to.
    if (!host.ConfigureListener(0, Accepted, nullptr, HostMessage, nullptr, Closed, nullptr) || !host.Listen() ||
        !guest.Connect("127.0.0.1", host.GetListenPort(), PEER_KIND_STREAM, GuestMessage, nullptr, Closed,
                       nullptr)) {
        state.SkipWithError("no loopback match");
        return;
    }
    // Connect may return before the host has accepted; a message sent to all by then could reach
    // nobody, and the first round would wait forever.
    while (s_joined.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint8_t body[kBody] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        // Read before sending; a quick answer counted in `before` would never end the wait.
        const std::uint32_t before = s_answers.load(std::memory_order_acquire);
        host.SendToAll(kCommand, 1, body, sizeof body);
        while (s_answers.load(std::memory_order_acquire) == before)
            s_answers.wait(before, std::memory_order_acquire);
    }
    state.SetItemsProcessed(state.iterations());
    guest.CloseAll();
    host.CloseAll();
    s_joined = 0;
}
// The thread sleeps for much of a round, so processor time would miss most of it.
BENCHMARK(BM_PeerTransportRoundTrip)->UseRealTime();

bool ReadAll(SOCKET s, char* bytes, int length)
{
    // recv may return part of the message, so reading goes on until length bytes are in; 0
    // (closed) or an error ends it.
    for (int got = 0; got < length;) {
        const int r = recv(s, bytes + got, length - got, 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

void BM_BareSocketRoundTrip(benchmark::State& state)
{
    const SOCKET listener = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 1);
    sockaddr_in at{};
    socklen_t length = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    // The listener's backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    const SOCKET near = qplat::ConnectStream(at, 2000);
    const SOCKET far = ::accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (near == INVALID_SOCKET || far == INVALID_SOCKET) {
        state.SkipWithError("no loopback pair");
        return;
    }
    std::thread echo([far] {
        char bytes[kWire];
        while (ReadAll(far, bytes, kWire) && send(far, bytes, kWire, 0) == kWire) {
        }
    });
    char bytes[kWire] = {};
    for (auto _ : state) {
        send(near, bytes, kWire, 0);
        ReadAll(near, bytes, kWire);
    }
    state.SetItemsProcessed(state.iterations());
    ::shutdown(far, SD_BOTH);
    // The shutdown makes the echo thread's recv return 0, which ends its loop; the sockets are
    // closed only once it has gone.
    echo.join();
    closesocket(near);
    closesocket(far);
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
