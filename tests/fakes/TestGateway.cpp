/*
 * Answers SSDP searches on a UDP socket and serves a device description and SOAP port-mapping
 * calls over HTTP, misbehaving where the options ask for it. A client sends its search to the UDP
 * port, learns the HTTP port from the Location in the reply, fetches the description there and
 * posts actions to the control paths it lists. Each socket has its own loop thread. The log, the
 * raw requests and the mapping table are shared with the test under m_mutex. The ports are known
 * only once Start has succeeded, so ask for addresses after it.
 */
#include "fakes/TestGateway.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace qentest {

namespace {

// The end marker is searched for behind the start marker, so both may be the same string: "GET
// /rootDesc.xml HTTP/1.1" between two spaces gives "/rootDesc.xml". A missing marker and an empty
// value both give an empty string.
std::string Between(const std::string& text, const std::string& start, const std::string& end)
{
    const auto a = text.find(start);
    if (a == std::string::npos)
        return {};
    const auto b = text.find(end, a + start.size());
    return b == std::string::npos ? std::string() : text.substr(a + start.size(), b - a - start.size());
}

// Any status but 200 goes out as a 500. The length is that of the body alone, without the header.
std::string HttpReply(int status, const std::string& body)
{
    const std::string line = status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error";
    return line + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The control URLs written here must match the paths Control compares with. With both services off
// the list is empty but the document is still well formed.
std::string Description(const GatewayOptions& o)
{
    std::string d = "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\r\n<device>\r\n"
                    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>\r\n"
                    "<serviceList>\r\n";
    if (o.ipService)
        d += "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
             "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
             "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL></service>\r\n";
    if (o.pppService)
        d += "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
             "<serviceId>urn:upnp-org:serviceId:WANPPPConn1</serviceId>"
             "<controlURL>/ctl/PPPConn</controlURL><eventSubURL>/evt/PPPConn</eventSubURL></service>\r\n";
    return d + "</serviceList>\r\n</device>\r\n</root>\r\n";
}

} // namespace

CTestGateway::CTestGateway(const GatewayOptions& options) : m_options(options) {}

// A std::thread destroyed while still joinable ends the program, so the threads are joined here
// even if the test never called Stop.
CTestGateway::~CTestGateway() { Stop(); }

sockaddr_in CTestGateway::SsdpAddress() const { return qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), m_ssdpPort); }

bool CTestGateway::Start()
{
    // The lifetime must run before the threads start, because each loop asks for the time left at
    // once.
    m_life.Begin(m_options.lifetimeMs);
    const sockaddr_in any = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0);
    m_ssdp = qplat::BindDatagram(any);
    m_listener = qplat::ListenStream(any, 16);
    // If just one socket opened, it stays in its member for Stop to close.
    if (m_ssdp == INVALID_SOCKET || m_listener == INVALID_SOCKET)
        return false;
    // Both ports are stored before a thread exists: SsdpLoop reads m_httpPort without a lock.
    m_ssdpPort = BoundPort(m_ssdp);
    m_httpPort = BoundPort(m_listener);
    m_ssdpThread = std::thread([this] { SsdpLoop(); });
    m_httpThread = std::thread([this] { HttpLoop(); });
    return true;
}

void CTestGateway::Stop()
{
    // Stop request, join, then close: the loops use the sockets until they return, so closing
    // earlier would pull a descriptor from under them.
    m_life.RequestStop();
    JoinIfRunning(m_ssdpThread);
    JoinIfRunning(m_httpThread);
    CloseIfOpen(m_ssdp);
    CloseIfOpen(m_listener);
}

std::vector<std::string> CTestGateway::Log() const
{
    // The caller gets a copy made under the lock, a snapshot that later requests don't change.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<std::string> CTestGateway::RawRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_raw;
}

std::vector<GatewayMapping> CTestGateway::Mappings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mappings;
}

void CTestGateway::AddMapping(const GatewayMapping& mapping)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mappings.push_back(mapping);
}

void CTestGateway::SsdpLoop()
{
    while (m_life.TimeLeft()) {
        // The short wait lets the loop notice the end of the lifetime even when no datagram comes.
        if (WaitReadable(m_ssdp, 20) != 1)
            continue;
        char datagram[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_ssdp, datagram, sizeof datagram, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0)
            continue;
        const std::string text(datagram, static_cast<std::size_t>(n));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (text.rfind("M-SEARCH", 0) != 0)
            continue;
        // Counted before the search target and the mode are looked at, so searches left without an
        // answer count too.
        ++m_searches;
        if (text.find("ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n") == std::string::npos)
            continue;
        const std::string port = std::to_string(m_httpPort);
        // The modes that append to this text supply the Location and the closing blank line;
        // Garbage and TooLong replace it whole.
        std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nUSN: uuid:test-gateway\r\n";
        switch (m_options.ssdp) {
        case SsdpMode::Normal: reply += "LOCATION: http://127.0.0.1:" + port + "/rootDesc.xml\r\n\r\n"; break;
        // Inside the switch, continue applies to the while loop, so the send below is skipped.
        case SsdpMode::Silent: continue;
        // The length is explicit: 15 characters plus the literal's closing zero byte make 16.
        case SsdpMode::Garbage: reply = std::string("\x01\xff garbage \r\n\r\n", 16); break;
        case SsdpMode::TooLong:
            reply = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(6000, 'a') +
                    "\r\nLocation: http://127.0.0.1:" + port + "/rootDesc.xml\r\n\r\n";
            break;
        case SsdpMode::NoPort: reply += "Location: http://127.0.0.1/rootDesc.xml\r\n\r\n"; break;
        case SsdpMode::OtherHost: reply += "Location: http://127.0.0.9:" + port + "/rootDesc.xml\r\n\r\n"; break;
        }
        ::sendto(m_ssdp, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }
}

void CTestGateway::HttpLoop()
{
    ServeConnections(m_listener, m_life, [this](SOCKET s) { Serve(s); });
}

void CTestGateway::Serve(SOCKET s)
{
    std::string header, body;
    if (!ReadHttpRequest(s, &header, &body, [this] { return m_life.TimeLeft(); }))
        return;
    const std::string firstLine = header.substr(0, header.find("\r\n"));
    const std::string method = firstLine.substr(0, firstLine.find(' '));
    const std::string path = Between(firstLine, " ", " ");
    // The method alone picks the branch: whatever is not a GET is treated as a control call.
    const bool isDescription = method == "GET";
    {
        // Recorded before the mode applies, so RawRequests also shows requests that go unanswered,
        // which Log does not. The block frees the lock before the loops below, which can last
        // long.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raw.push_back(header + body);
    }
    const HttpMode mode = isDescription ? m_options.description : m_options.control;
    switch (mode) {
    case HttpMode::Normal: break;
    case HttpMode::Garbage: SendAllText(s, "\x02garbage\x7f"); return;
    case HttpMode::Flood: {
        const std::string chunk(4096, 'x');
        while (m_life.TimeLeft() && SendAllText(s, chunk))
            ;
        return;
    }
    case HttpMode::Silent:
        // Until the client hangs up.
        while (m_life.TimeLeft() && !PeerClosed(s))
            ;
        return;
    }
    std::string reply;
    if (isDescription) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back("GET " + path);
        }
        reply = path == "/rootDesc.xml" ? HttpReply(200, Description(m_options)) : HttpReply(500, "");
    } else {
        // Control locks m_mutex itself and the mutex is not recursive, so it must not be held
        // here.
        reply = Control(path, header, body);
    }
    SendAllText(s, reply);
}

std::string CTestGateway::Control(const std::string& path, const std::string& header, const std::string& body)
{
    // A service switched off in the options is unknown here too, even if a client guesses its
    // path.
    const bool ip = path == "/ctl/IPConn" && m_options.ipService;
    const bool ppp = path == "/ctl/PPPConn" && m_options.pppService;
    const std::string service = ip ? "IP" : ppp ? "PPP" : "?";
    // The action ends the SOAPAction header: ...WANIPConnection:1#AddPortMapping" gives
    // AddPortMapping. The closing quote must be followed by the line end.
    const std::string action = Between(header, "#", "\"\r\n");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(service + " " + action);
    }
    if ((!ip && !ppp) || (ip && m_options.refuseIp) || (ppp && m_options.refusePpp))
        return HttpReply(500, "");
    const std::string portText = Between(body, "<NewExternalPort>", "</NewExternalPort>");
    const std::string protocol = Between(body, "<NewProtocol>", "</NewProtocol>");
    const auto port = static_cast<std::uint16_t>(std::atoi(portText.c_str()));
    // Held until the return, so the iterator found next is still valid when the table is changed.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Service, port and protocol identify a mapping; the client does not, which is how a conflict
    // between two machines is noticed.
    const auto it = std::find_if(m_mappings.begin(), m_mappings.end(), [&](const GatewayMapping& m) {
        return m.service == service && m.port == port && m.protocol == protocol;
    });
    const std::string ns = "urn:schemas-upnp-org:service:WAN" + service + "Connection:1";
    if (action == "GetSpecificPortMappingEntry") {
        if (it == m_mappings.end())
            return HttpReply(500, "");
        // The table holds one port per mapping, so the internal port reported equals the external
        // one.
        return HttpReply(200, "<s:Envelope><s:Body><u:GetSpecificPortMappingEntryResponse xmlns:u=\"" + ns +
                                  "\"><NewInternalPort>" + std::to_string(port) + "</NewInternalPort><NewInternalClient>" +
                                  it->client + "</NewInternalClient><NewEnabled>1</NewEnabled>"
                                  "</u:GetSpecificPortMappingEntryResponse></s:Body></s:Envelope>");
    }
    if (action == "AddPortMapping") {
        const std::string client = Between(body, "<NewInternalClient>", "</NewInternalClient>");
        if (it != m_mappings.end() && it->client != client)
            return HttpReply(500, ""); // taken by another machine
        // Repeating a mapping for the same client succeeds without adding a second entry.
        if (it == m_mappings.end())
            m_mappings.push_back({service, port, protocol, client});
        return HttpReply(200, "<s:Envelope><s:Body><u:AddPortMappingResponse/></s:Body></s:Envelope>");
    }
    if (action == "DeletePortMapping") {
        if (it == m_mappings.end())
            return HttpReply(500, "");
        m_mappings.erase(it);
        return HttpReply(200, "<s:Envelope><s:Body><u:DeletePortMappingResponse/></s:Body></s:Envelope>");
    }
    return HttpReply(500, "");
}

} // namespace qentest
