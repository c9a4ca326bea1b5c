// A loopback relay that holds every byte a fixed time in each direction
// before passing it on: the network latency of the online tests and
// benchmarks, without a real network.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qentest {

class CDelayRelay {
public:
    CDelayRelay() = default;
    ~CDelayRelay();
    CDelayRelay(const CDelayRelay&) = delete;
    CDelayRelay& operator=(const CDelayRelay&) = delete;

    // Listens on listenAddress:listenPort (port 0 picks one) and relays each
    // connection to targetAddress:targetPort, holding every byte delayMs
    // each way. Ends by itself after lifetimeMs. False when it cannot listen.
    bool Start(const std::string& listenAddress, std::uint16_t listenPort, const std::string& targetAddress,
               std::uint16_t targetPort, int delayMs, int lifetimeMs);
    std::uint16_t Port() const { return m_port; }
    // Closes every connection and joins every thread.
    void Stop();
    int ConnectionCount() const { return m_connections.load(); }

private:
    void AcceptLoop();
    void Pump(int client, int server);
    bool Alive() const;

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::string m_targetAddress;
    std::uint16_t m_targetPort = 0;
    int m_delayMs = 0;
    std::int64_t m_endMs = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_pumpLock;
    std::vector<std::thread> m_pumps;
};

} // namespace qentest
