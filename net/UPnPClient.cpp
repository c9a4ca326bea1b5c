/*
 * Finds the router and manages port mappings on it over short blocking exchanges. Discover must
 * come first: it sends the search, takes the router's host, port and path from the reply, and
 * reads the description for the services that the mapping calls address. A SOAP request goes
 * through Exchange, which connects, sends, reads the reply and closes again; connecting also
 * refreshes m_localAddress, which IsMapped compares with the router's answer. AddMapping records
 * what was accepted in m_mappings, and Teardown works through that list before it forgets the
 * router. Nothing here locks, so calls on one client must not overlap.
 */
#include "net/UPnPClient.h"

#include "platform/winsock/NetworkEvent.h"

#include <chrono>
#include <cstring>

namespace {

// Protocol and description texts of our own go into XML: nothing that could
// end an element.
bool IsPlainText(const char* text, std::size_t limit)
{
    // Null and empty are refused alike; the limit counts characters without the terminator.
    if (text == nullptr || text[0] == 0)
        return false;
    const std::size_t n = std::strlen(text);
    if (n > limit)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7F || text[i] == '<' || text[i] == '>' || text[i] == '&')
            return false;
    }
    return true;
}

// The arguments of the requests that name a mapping only.
UPnPMappingArguments MappingKey(std::uint16_t externalPort, const char* protocol)
{
    // The protocol is copied into a string, so it must not be null; IsMapped and DeleteMapping
    // check it before they get here.
    UPnPMappingArguments args;
    args.externalPort = externalPort;
    args.protocol = protocol;
    return args;
}

} // namespace

CUPnPClient::CUPnPClient() = default;

CUPnPClient::CUPnPClient(const UPnPEndpoints& endpoints) : m_endpoints(endpoints) {}

// Destruction may block for a while, since Teardown talks to the router about the remembered
// mappings.
CUPnPClient::~CUPnPClient() { Teardown(); }

bool CUPnPClient::OpenSearchSocket()
{
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // The first free port from 1024 up.
    for (unsigned port = 1024; port <= 65535; ++port) {
        const sockaddr_in at = qplat::MakeIpv4Address(htonl(INADDR_ANY), static_cast<std::uint16_t>(port));
        if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
            m_searchSocket = s;
            return true;
        }
    }
    closesocket(s);
    return false;
}

// Returns how many interfaces took the whole text, which may be 0, or -1 when there is no socket,
// no data or no interface to send from. Discover ignores the result: a search that went nowhere
// simply ends in its time-out.
int CUPnPClient::SendToAllInterfaces(const sockaddr_in& target, const char* data, int length)
{
    if (m_searchSocket == INVALID_SOCKET || data == nullptr || length <= 0)
        return -1;
    // A copy, so that falling back to the system's interfaces leaves the configured list empty and
    // the next search looks them up afresh.
    std::vector<in_addr> interfaces = m_endpoints.interfaces;
    if (interfaces.empty() && m_endpoints.useSystemInterfaces)
        interfaces = qplat::LocalIpv4Interfaces();
    if (interfaces.empty())
        return -1;
    int count = 0;
    for (const in_addr& i : interfaces) {
        // Chooses the interface the multicast leaves by; without it the system would pick one
        // itself and the loop would send the same way each time. An interface that can't be chosen
        // is skipped and not counted.
        if (setsockopt(m_searchSocket, IPPROTO_IP, IP_MULTICAST_IF, &i, sizeof i) != 0)
            continue;
        int sent = 0;
        while (sent < length) {
            const ssize_t n = ::sendto(m_searchSocket, data + sent, static_cast<std::size_t>(length - sent),
                                       MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
            if (n < 0)
                break;
            sent += static_cast<int>(n);
        }
        if (sent == length)
            ++count;
    }
    return count;
}

// The router's host, port and path change together, and only once the reply has passed both
// checks; a refused reply leaves the earlier values standing.
bool CUPnPClient::ParseLocation(const char* reply, const sockaddr_in& sender)
{
    UPnPLocation location;
    if (reply == nullptr || !ParseUPnPLocation(reply, &location))
        return false;
    // Only the router itself may name where it is: a reply that points at
    // another machine would send our requests there.
    in_addr host{};
    // Both sides are in network byte order, so they compare directly. The sender's port is not
    // compared, because the description may be served on a different one.
    if (inet_pton(AF_INET, location.host.c_str(), &host) != 1 || host.s_addr != sender.sin_addr.s_addr)
        return false;
    m_routerHost = location.host;
    m_routerPort = location.port;
    m_descriptionPath = location.path;
    return true;
}

bool CUPnPClient::Discover()
{
    if (m_searchSocket == INVALID_SOCKET && !OpenSearchSocket())
        return false;
    const std::string search = BuildUPnPSearchRequest();
    // UDP may lose a datagram, so the search is repeated; the number of interfaces reached does
    // not matter here.
    for (int i = 0; i < 5; ++i)
        SendToAllInterfaces(m_endpoints.searchTarget, search.data(), static_cast<int>(search.size()));

    bool found = false;
    WSAEVENT event = WSACreateEvent();
    // One wait, for the first reply. The default of 5000 ms outlasts the 3 seconds that the MX
    // line of the search allows devices for answering.
    if (event != WSA_INVALID_EVENT && WSAEventSelect(m_searchSocket, event, FD_READ | FD_CLOSE) == 0 &&
        WSAWaitForMultipleEvents(1, &event, FALSE, m_endpoints.searchWaitMs, FALSE) == WSA_WAIT_EVENT_0) {
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(m_searchSocket, event, &events) == 0 && (events.lNetworkEvents & FD_READ) != 0) {
            // One byte short of the buffer, so the reply is always terminated.
            char reply[kUPnPReplyBuffer];
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            // MSG_DONTWAIT keeps this from blocking if the datagram is gone by the time it is
            // read, which would defeat the time-out above.
            const ssize_t n = ::recvfrom(m_searchSocket, reply, sizeof reply - 1, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
            if (n > 0) {
                reply[n] = 0;
                // The order matters: FetchDescription connects to the host and path that
                // ParseLocation has just stored.
                found = ParseLocation(reply, sender) && FetchDescription();
            }
        }
    }
    if (event != WSA_INVALID_EVENT)
        WSACloseEvent(event);
    // The search socket is closed whether or not a router was found, so the next Discover opens a
    // new one and can't pick up late replies to this search.
    closesocket(m_searchSocket);
    m_searchSocket = INVALID_SOCKET;
    return found;
}

// Starts from a closed socket, so that a connection left from an earlier step is not leaked. On
// success the caller has to call CloseRouter.
bool CUPnPClient::ConnectRouter()
{
    CloseRouter();
    sockaddr_in to{};
    if (!qplat::ParseIpv4Address(m_routerHost.c_str(), m_routerPort, &to))
        return false;
    m_routerSocket = qplat::ConnectStream(to, m_endpoints.connectTimeoutMs);
    if (m_routerSocket == INVALID_SOCKET)
        return false;
    in_addr local{};
    char text[16];
    // The local end of this connection is the address the router sees us under. If it can't be
    // read, the connection still counts and the previous address stays. The 16 bytes hold the
    // longest dotted IPv4 text, 15 characters, and its terminator.
    if (qplat::SocketLocalIpv4Address(m_routerSocket, &local) && inet_ntop(AF_INET, &local, text, sizeof text))
        m_localAddress = text;
    return true;
}

// May be called with no connection open; resetting the member keeps a second call from closing the
// same handle twice.
void CUPnPClient::CloseRouter()
{
    if (m_routerSocket != INVALID_SOCKET)
        closesocket(m_routerSocket);
    m_routerSocket = INVALID_SOCKET;
}

bool CUPnPClient::SendText(const std::string& text)
{
    // Sending is bounded by the same limit as a silence in a reply.
    return qplat::SendAllWithin(m_routerSocket, text.data(), text.size(), m_endpoints.replyWaitMs);
}

// Returns whatever has arrived, and an empty string when nothing could be read. The length
// announced by the router is not looked at, so callers judge the text themselves. A router that
// leaves the connection open costs one full replyWaitMs of silence after its last byte.
std::string CUPnPClient::ReceiveReply()
{
    std::string reply;
    if (m_routerSocket == INVALID_SOCKET)
        return reply;
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return reply;
    if (WSAEventSelect(m_routerSocket, event, FD_READ | FD_CLOSE) == 0) {
        using Clock = std::chrono::steady_clock;
        // The limit is tested between waits, not during one: with the defaults, a wait begun just
        // before 15000 ms can last until about 18000 ms.
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_endpoints.replyTotalMs);
        char buffer[kUPnPReplyBuffer];
        // Ends on silence, a close, a full buffer or the overall limit.
        while (reply.size() < kUPnPReplyBuffer - 1 && Clock::now() < deadline) {
            if (WSAWaitForMultipleEvents(1, &event, FALSE, m_endpoints.replyWaitMs, FALSE) != WSA_WAIT_EVENT_0)
                break;
            WSANETWORKEVENTS events{};
            if (WSAEnumNetworkEvents(m_routerSocket, event, &events) != 0)
                break;
            // A close ends the reply only when no data is reported with it; otherwise the data is
            // read first, so the last part is not lost.
            if ((events.lNetworkEvents & FD_READ) == 0) {
                if ((events.lNetworkEvents & FD_CLOSE) != 0)
                    break;
                continue;
            }
            // Asks for no more than still fits: with 4000 bytes held, at most 95, which ends the
            // loop at exactly 4095.
            const int n = recv(m_routerSocket, buffer, static_cast<int>(kUPnPReplyBuffer - 1 - reply.size()), 0);
            // An error that is not a hard one means there is nothing to read yet, so it goes back
            // to waiting; 0 is the router's orderly close.
            if (n < 0 && !qplat::IsHardSocketError(WSAGetLastError()))
                continue;
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        // Unties the socket from the event before the event is closed, as the socket stays open
        // until CloseRouter.
        WSAEventSelect(m_routerSocket, event, 0);
    }
    WSACloseEvent(event);
    return reply;
}

// Needs the host and path from ParseLocation. The connection is closed before the text is
// searched, so it is not held on any outcome.
bool CUPnPClient::FetchDescription()
{
    if (m_routerHost.empty() || m_descriptionPath.empty() || !ConnectRouter())
        return false;
    const bool sent = SendText(BuildUPnPDescriptionRequest(m_descriptionPath, m_routerHost, m_routerPort));
    const std::string reply = sent ? ReceiveReply() : std::string();
    CloseRouter();
    return sent && FindServices(reply.c_str());
}

bool CUPnPClient::FindServices(const char* description)
{
    UPnPServices services;
    if (description == nullptr || !FindUPnPServices(description, &services))
        return false;
    // Replaced as a whole, so a description that is refused leaves the services found earlier in
    // use.
    m_services = std::move(services);
    return true;
}

// True only for a success status; no connection, a failed send, silence and an error answer all
// come out as false. The reply is handed over even when the status is bad, but is left untouched
// if the request was never sent.
bool CUPnPClient::Exchange(UPnPAction action, const std::string& controlUrl, const std::string& serviceType,
                           const UPnPMappingArguments& args, std::string* reply)
{
    if (m_routerHost.empty() || controlUrl.empty() || serviceType.empty() || !ConnectRouter())
        return false;
    if (!SendText(BuildUPnPSoapRequest(action, controlUrl, serviceType, m_routerHost, m_routerPort, args))) {
        CloseRouter();
        return false;
    }
    std::string answer = ReceiveReply();
    CloseRouter();
    const bool ok = IsUPnPReplyOk(answer);
    if (reply != nullptr)
        *reply = std::move(answer);
    return ok;
}

bool CUPnPClient::SendGetSpecificPortMappingEntry(const std::string& controlUrl, const std::string& serviceType,
                                                  std::uint16_t externalPort, const char* protocol,
                                                  std::string* reply)
{
    return Exchange(UPnPAction::GetSpecificPortMappingEntry, controlUrl, serviceType,
                    MappingKey(externalPort, protocol), reply);
}

// The texts in args go into the XML unescaped, so the caller checks them first, as AddMapping
// does.
bool CUPnPClient::SendAddPortMapping(const std::string& controlUrl, const std::string& serviceType,
                                     const UPnPMappingArguments& args)
{
    return Exchange(UPnPAction::AddPortMapping, controlUrl, serviceType, args, nullptr);
}

bool CUPnPClient::SendDeletePortMapping(const std::string& controlUrl, const std::string& serviceType,
                                        std::uint16_t externalPort, const char* protocol)
{
    return Exchange(UPnPAction::DeletePortMapping, controlUrl, serviceType,
                    MappingKey(externalPort, protocol), nullptr);
}

bool CUPnPClient::IsMapped(std::uint16_t externalPort, const char* protocol)
{
    // At most 15 characters, the same limit AddMapping applies so that the protocol fits
    // PortMapping with its terminator.
    if (!IsPlainText(protocol, sizeof(PortMapping::protocol) - 1))
        return false;
    const std::string* services[][2] = {{&m_services.ipControl, &m_services.ipType},
                                        {&m_services.pppControl, &m_services.pppType}};
    for (const auto& s : services) {
        // An empty type marks a service the router did not describe; it has no say in the result.
        if (s[1]->empty())
            continue;
        std::string reply;
        if (!SendGetSpecificPortMappingEntry(*s[0], *s[1], externalPort, protocol, &reply))
            return false;
        // Mapped to another machine of the network is not mapped for us;
        // the address as the exchange just made it known.
        const auto client = UPnPReplyInternalClient(reply);
        const std::string own = MappingAddress();
        if (!client || own.empty() || *client != own)
            return false;
    }
    return true;
}

std::string CUPnPClient::MappingAddress() const
{
    // Preferred because, on a machine with several interfaces, this is the one that faces the
    // router; the system's first address may belong to another network.
    if (!m_localAddress.empty())
        return m_localAddress;
    in_addr first{};
    char text[16] = {};
    if (qplat::LocalIpv4Address(&first) && inet_ntop(AF_INET, &first, text, sizeof text) != nullptr)
        return text;
    return {};
}

bool CUPnPClient::MapToThisMachine(std::uint16_t port, const char* protocol, const char* description)
{
    // Asking first also helps the next step: the exchange with the router makes m_localAddress
    // known, so MappingAddress need not fall back to the system's first address.
    if (IsMapped(port, protocol))
        return true;
    const std::string own = MappingAddress();
    if (own.empty())
        return true;
    return AddMapping(port, port, protocol, own.c_str(), description);
}

bool CUPnPClient::AddMapping(std::uint16_t externalPort, std::uint16_t internalPort, const char* protocol,
                             const char* internalClient, const char* description)
{
    if (!IsPlainText(protocol, sizeof(PortMapping::protocol) - 1) || !IsPlainText(internalClient, 64) ||
        !IsPlainText(description, kUPnPMaxRouterText))
        return false;
    const UPnPMappingArguments args{.externalPort = externalPort,
                                    .protocol = protocol,
                                    .internalPort = internalPort,
                                    .internalClient = internalClient,
                                    .description = description};
    unsigned accepted = 0;
    // Each service is asked: a router may refuse on a service it does not
    // use, and a mapping one service made must still be remembered.
    if (!m_services.ipType.empty() && SendAddPortMapping(m_services.ipControl, m_services.ipType, args))
        accepted |= kUPnPIpService;
    if (!m_services.pppType.empty() && SendAddPortMapping(m_services.pppControl, m_services.pppType, args))
        accepted |= kUPnPPppService;
    // Accepted by the IP service alone gives 1, by both 3; with 0 nothing is recorded, as there is
    // nothing to delete later.
    if (accepted == 0)
        return false;
    PortMapping m{};
    m.externalPort = externalPort;
    // The zeroed struct supplies the terminator, and the length check above rules out a cut.
    // Repeated successful calls add an entry each; they are not merged.
    std::strncpy(m.protocol, protocol, sizeof m.protocol - 1);
    m.services = accepted;
    m_mappings.push_back(m);
    return true;
}

// Stops at the first refusal: if the IP service fails, the PPP service is not asked. Services the
// router did not describe are passed over and count as success.
bool CUPnPClient::DeleteOn(unsigned services, std::uint16_t externalPort, const char* protocol)
{
    if ((services & kUPnPIpService) != 0 && !m_services.ipType.empty() &&
        !SendDeletePortMapping(m_services.ipControl, m_services.ipType, externalPort, protocol))
        return false;
    if ((services & kUPnPPppService) != 0 && !m_services.pppType.empty() &&
        !SendDeletePortMapping(m_services.pppControl, m_services.pppType, externalPort, protocol))
        return false;
    return true;
}

bool CUPnPClient::DeleteMapping(std::uint16_t externalPort, const char* protocol)
{
    if (!IsPlainText(protocol, sizeof(PortMapping::protocol) - 1))
        return false;
    return DeleteOn(kUPnPIpService | kUPnPPppService, externalPort, protocol);
}

void CUPnPClient::Teardown()
{
    // Each mapping is deleted on the services that made it, in the order
    // they were added; a failure on one does not keep the others.
    for (const PortMapping& m : m_mappings) {
        // One call per service, because DeleteOn with both bits would skip the second service
        // after a failure on the first.
        if ((m.services & kUPnPIpService) != 0)
            DeleteOn(kUPnPIpService, m.externalPort, m.protocol);
        if ((m.services & kUPnPPppService) != 0)
            DeleteOn(kUPnPPppService, m.externalPort, m.protocol);
    }
    // The router's host and services are cleared after the deletions, which need them. With the
    // list empty, a second Teardown sends nothing, and Discover can start anew. The local address
    // is kept.
    m_mappings.clear();
    CloseRouter();
    if (m_searchSocket != INVALID_SOCKET)
        closesocket(m_searchSocket);
    m_searchSocket = INVALID_SOCKET;
    m_routerHost.clear();
    m_descriptionPath.clear();
    m_services = UPnPServices{};
}
