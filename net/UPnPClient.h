// UPnP port mapping: finds the router by an SSDP search, reads its device
// description for the WANIPConnection and WANPPPConnection services, and
// tests, adds and deletes port mappings with SOAP requests. Mappings added
// are deleted again by Teardown (and so by the destructor). Synchronous:
// every exchange blocks the caller, bounded by the time-outs below.
#pragma once

#include "net/UPnPText.h"
#include "platform/win32/Types.h"
#include "platform/winsock/WinSock.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the search goes and how long each step may take. The defaults are
// the real ones; tests point the search at a loopback gateway and name the
// interfaces, so that nothing is multicast off the machine.
struct UPnPEndpoints {
    sockaddr_in searchTarget = qplat::MakeIpv4Address(htonl(0xEFFFFFFAu), 1900); // 239.255.255.250
    // Interfaces to send the search from; empty: every running interface.
    std::vector<in_addr> interfaces;
    bool useSystemInterfaces = true; // false: only `interfaces`, even when empty
    DWORD searchWaitMs = 5000;
    DWORD replyWaitMs = 3000;    // silence that ends a reply
    DWORD replyTotalMs = 15000;  // the longest one reply may take
    DWORD connectTimeoutMs = 3000;
};

struct PortMapping {
    std::uint16_t externalPort;
    char protocol[16];
    unsigned services; // which services accepted it (kUPnPIpService, kUPnPPppService)
};

constexpr unsigned kUPnPIpService = 1;
constexpr unsigned kUPnPPppService = 2;
// The size of the buffer every reply is read into (at most one byte less is
// kept); a longer reply is cut.
constexpr std::size_t kUPnPReplyBuffer = 4096;

class CUPnPClient {
public:
    CUPnPClient();
    explicit CUPnPClient(const UPnPEndpoints& endpoints);
    virtual ~CUPnPClient(); // Teardown
    CUPnPClient(const CUPnPClient&) = delete;
    CUPnPClient& operator=(const CUPnPClient&) = delete;

    bool Discover();
    // True when every service found has a mapping of the port to this
    // machine (a mapping of it to another machine does not count); also
    // true when no service is known.
    bool IsMapped(std::uint16_t externalPort, const char* protocol);
    // Asks every service found for the mapping; true when at least one
    // accepted it, and each one that did is remembered for Teardown.
    bool AddMapping(std::uint16_t externalPort, std::uint16_t internalPort, const char* protocol,
                    const char* internalClient, const char* description);
    bool DeleteMapping(std::uint16_t externalPort, const char* protocol);
    void Teardown();

    // The address this machine's mappings name and IsMapped looks for: as
    // the router sees it, else the machine's first IPv4 address; empty
    // when neither is known.
    std::string MappingAddress() const;
    // The port mapped to MappingAddress (external and internal alike)
    // unless it already is. True when it is mapped, now or before, and when
    // no address of this machine is known (there is nothing to map, and play
    // goes on without); false when the router refused.
    bool MapToThisMachine(std::uint16_t port, const char* protocol, const char* description);

    // This machine's address as the router sees it (from the last exchange
    // with it); empty before one.
    const std::string& GetLocalAddress() const { return m_localAddress; }
    const std::vector<PortMapping>& GetMappings() const { return m_mappings; }
    const UPnPServices& GetServices() const { return m_services; }

    // The steps, in the order Discover takes them.
    bool OpenSearchSocket();
    int SendToAllInterfaces(const sockaddr_in& target, const char* data, int length);
    bool ParseLocation(const char* reply, const sockaddr_in& sender);
    bool FetchDescription();
    bool FindServices(const char* description);
    bool ConnectRouter();
    // The reply on the router socket, up to kUPnPReplyBuffer - 1 bytes.
    std::string ReceiveReply();
    bool SendGetSpecificPortMappingEntry(const std::string& controlUrl, const std::string& serviceType,
                                         std::uint16_t externalPort, const char* protocol, std::string* reply);
    bool SendAddPortMapping(const std::string& controlUrl, const std::string& serviceType,
                            const UPnPMappingArguments& args);
    bool SendDeletePortMapping(const std::string& controlUrl, const std::string& serviceType,
                               std::uint16_t externalPort, const char* protocol);

private:
    // One SOAP exchange; the reply when the router answered at all.
    bool Exchange(UPnPAction action, const std::string& controlUrl, const std::string& serviceType,
                  const UPnPMappingArguments& args, std::string* reply);
    bool SendText(const std::string& text);
    void CloseRouter();
    bool DeleteOn(unsigned services, std::uint16_t externalPort, const char* protocol);

    SOCKET m_routerSocket = INVALID_SOCKET;
    SOCKET m_searchSocket = INVALID_SOCKET;
    std::uint16_t m_routerPort = 0;
    std::vector<PortMapping> m_mappings;
    std::string m_routerHost;
    std::string m_descriptionPath;
    UPnPServices m_services;
    std::string m_localAddress;
    UPnPEndpoints m_endpoints;
};
