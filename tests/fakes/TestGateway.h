// A home router's UPnP side for the tests, on loopback only: an SSDP
// responder that answers a search by unicast, and an HTTP server with a
// device description and the SOAP control of port mappings. Each part can be
// told to misbehave. It ends by itself after its lifetime; Stop (or the
// destructor) ends it sooner and joins its threads.
#pragma once

#include "fakes/TestServerIo.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qentest {

enum class SsdpMode {
    Normal,
    Silent,    // no answer
    Garbage,   // bytes without a Location
    TooLong,   // a 6000-byte answer whose Location lies past 4096 bytes
    NoPort,    // a Location without a port
    OtherHost, // a Location naming another machine than the sender
};

enum class HttpMode {
    Normal,
    Garbage, // a few bytes that are no HTTP, then close
    Flood,   // endless bytes until the client hangs up
    Silent,  // reads the request, never answers, holds the connection
};

struct GatewayOptions {
    bool ipService = true;
    bool pppService = false;
    bool refuseIp = false;  // the IP service answers every request with 500
    bool refusePpp = false; // the same for the PPP service
    SsdpMode ssdp = SsdpMode::Normal;
    HttpMode description = HttpMode::Normal;
    HttpMode control = HttpMode::Normal;
    int lifetimeMs = 60000;
};

struct GatewayMapping {
    std::string service; // "IP" or "PPP"
    std::uint16_t port;
    std::string protocol;
    std::string client;
};

class CTestGateway {
public:
    explicit CTestGateway(const GatewayOptions& options);
    ~CTestGateway();
    CTestGateway(const CTestGateway&) = delete;
    CTestGateway& operator=(const CTestGateway&) = delete;

    // Binds 127.0.0.1 on free ports and starts both threads.
    bool Start();
    void Stop();

    sockaddr_in SsdpAddress() const;
    std::uint16_t HttpPort() const { return m_httpPort; }

    // Search datagrams received that began with "M-SEARCH".
    int Searches() const { return m_searches.load(); }
    // One line per request served: "GET /rootDesc.xml" or "IP AddPortMapping".
    std::vector<std::string> Log() const;
    // The raw requests, header and body.
    std::vector<std::string> RawRequests() const;
    std::vector<GatewayMapping> Mappings() const;
    // A mapping made by another machine of the network.
    void AddMapping(const GatewayMapping& mapping);

private:
    void SsdpLoop();
    void HttpLoop();
    void Serve(SOCKET s);
    std::string Control(const std::string& path, const std::string& header, const std::string& body);

    GatewayOptions m_options;
    SOCKET m_ssdp = INVALID_SOCKET;
    SOCKET m_listener = INVALID_SOCKET;
    std::uint16_t m_ssdpPort = 0;
    std::uint16_t m_httpPort = 0;
    std::thread m_ssdpThread;
    std::thread m_httpThread;
    ServerLifetime m_life;
    std::atomic<int> m_searches{0};
    mutable std::mutex m_mutex; // the log, the requests and the mappings
    std::vector<std::string> m_log;
    std::vector<std::string> m_raw;
    std::vector<GatewayMapping> m_mappings;
};

} // namespace qentest
