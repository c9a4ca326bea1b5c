/*
 * Reads the router's texts and writes the requests sent to it, without sockets or state of its
 * own. The parsers cut values out with ExtractBetween, check them, and fill the caller's struct
 * only when all of them pass. The builders paste their arguments in unescaped, so they depend on
 * those checks having been made: IsSafeRouterText for what the router named, and the caller's own
 * check for the mapping arguments.
 */
#include "net/UPnPText.h"

#include <arpa/inet.h>

#include <cctype>

namespace {

// The cast matters: tolower is undefined for negative values, which a plain char above 0x7F may
// have.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

constexpr const char* kCrLf = "\r\n";

// The name appears in the body's element and in the SOAPACTION header, which must agree.
const char* ActionName(UPnPAction action)
{
    switch (action) {
    case UPnPAction::GetSpecificPortMappingEntry: return "GetSpecificPortMappingEntry";
    case UPnPAction::DeletePortMapping: return "DeletePortMapping";
    case UPnPAction::AddPortMapping: return "AddPortMapping";
    }
    return "";
}

// The service found at the prefix, exact case, with its type and control URL
// from there on. 0 none, 1 found, -1 named but unusable.
int FindService(std::string_view description, std::string_view prefix, std::string* type, std::string* control)
{
    const std::size_t at = description.find(prefix);
    if (at == std::string_view::npos)
        return 0;
    // The search starts at the prefix itself, so the type read is this service's and the control
    // URL is the first one after it. The prefix stops before the version; the extracted type
    // includes it and goes back to the router as it stands.
    const std::string_view rest = description.substr(at);
    auto t = ExtractBetween(rest, "<serviceType>", "</serviceType>");
    auto c = ExtractBetween(rest, "<controlURL>", "</controlURL>");
    if (!t || !c || !IsSafeRouterText(*t) || !IsSafeRouterText(*c))
        return -1;
    *type = std::move(*t);
    *control = std::move(*c);
    return 1;
}

} // namespace

std::size_t FindTextNoCase(std::string_view text, std::string_view pattern)
{
    // An empty pattern finds nothing, unlike std::string_view::find. The size test also keeps the
    // loop from starting when the pattern can't fit.
    if (pattern.empty() || pattern.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < pattern.size() && Lower(text[i + k]) == Lower(pattern[k]))
            ++k;
        if (k == pattern.size())
            return i;
    }
    return std::string_view::npos;
}

// Takes the text from the first start mark to the first end mark after it, in any letter case.
// Marks with nothing between them give an empty string, which is not the same as nullopt for a
// missing mark.
std::optional<std::string> ExtractBetween(std::string_view text, std::string_view startMark,
                                          std::string_view endMark)
{
    const std::size_t start = FindTextNoCase(text, startMark);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::string_view after = text.substr(start + startMark.size());
    const std::size_t end = FindTextNoCase(after, endMark);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(after.substr(0, end));
}

bool IsSafeRouterText(std::string_view text)
{
    if (text.empty() || text.size() > kUPnPMaxRouterText)
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces and control characters would end a field of the request line or start a new
        // header, and a quote would end the SOAPACTION value or the XML attribute the text is put
        // in.
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    }
    return true;
}

bool ParseUPnPLocation(std::string_view reply, UPnPLocation* out)
{
    if (out == nullptr)
        return false;
    // The value may begin with a space; the searches below look for their marks anywhere in it.
    const auto location = ExtractBetween(reply, "Location:", kCrLf);
    if (!location)
        return false;
    auto host = ExtractBetween(*location, "http://", ":");
    in_addr a{};
    // Dotted IPv4 only, at most 15 characters: a host name is refused, so no name lookup is ever
    // needed.
    if (!host || host->size() > 15 || inet_pton(AF_INET, host->c_str(), &a) != 1)
        return false;
    const auto portText = ExtractBetween(*location, *host + ":", "/");
    // Five digits keep the sum at 99999 or less, so it can't overflow before the range check.
    // "5000" builds up as 5, 50, 500, 5000.
    if (!portText || portText->empty() || portText->size() > 5)
        return false;
    unsigned long port = 0;
    for (const char c : *portText) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535)
        return false;
    // The path follows the host and port as they print, to the end of line.
    auto path = ExtractBetween(reply, "http://" + *host + ":" + std::to_string(port), kCrLf);
    // A port written "05000" is read as 5000 but not found again in that form, so the reply is
    // refused. A space at the end of the line is refused too.
    if (!path || path->empty() || (*path)[0] != '/' || !IsSafeRouterText(*path))
        return false;
    out->host = std::move(*host);
    out->port = static_cast<std::uint16_t>(port);
    out->path = std::move(*path);
    return true;
}

bool FindUPnPServices(std::string_view description, UPnPServices* out)
{
    if (out == nullptr)
        return false;
    UPnPServices found;
    const int ip = FindService(description, "<serviceType>urn:schemas-upnp-org:service:WANIPConnection",
                               &found.ipType, &found.ipControl);
    if (ip < 0)
        return false;
    const int ppp = FindService(description, "<serviceType>urn:schemas-upnp-org:service:WANPPPConnection",
                                &found.pppType, &found.pppControl);
    // One service is enough, but one that is named and unusable refuses the whole description,
    // even when the other is good.
    if (ppp < 0 || (ip == 0 && ppp == 0))
        return false;
    *out = std::move(found);
    return true;
}

// Matches this exact text anywhere in the reply; an empty reply therefore counts as a failure.
bool IsUPnPReplyOk(std::string_view reply) { return reply.find("HTTP/1.1 200 OK") != std::string_view::npos; }

std::optional<std::string> UPnPReplyInternalClient(std::string_view reply)
{
    auto client = ExtractBetween(reply, "<NewInternalClient>", "</NewInternalClient>");
    // The same 64 characters AddMapping allows for a client, so an address mapped through it is
    // never too long to be read back.
    if (client && client->size() > 64)
        return std::nullopt;
    return client;
}

std::string BuildUPnPSearchRequest()
{
    // MX is the longest delay, in seconds, a device may take before answering; Discover's wait has
    // to be longer. The empty line ends the request.
    return "M-SEARCH * HTTP/1.1\r\n"
           "MX: 3\r\n"
           "Host: 239.255.255.250:1900\r\n"
           "Man: \"ssdp:discover\"\r\n"
           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "\r\n";
}

std::string BuildUPnPDescriptionRequest(const std::string& path, const std::string& host, std::uint16_t port)
{
    // With HTTP/1.0 the server normally closes after its answer, so ReceiveReply can end on the
    // close instead of waiting out a silence.
    return "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) + "\r\n\r\n";
}

std::string BuildUPnPSoapRequest(UPnPAction action, const std::string& controlUrl, const std::string& serviceType,
                                 const std::string& host, std::uint16_t port, const UPnPMappingArguments& args)
{
    const std::string name = ActionName(action);
    std::string body;
    body += "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encordingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n";
    body += "\t<s:Body>\r\n";
    body += "\t\t<u:" + name + " xmlns:u=\"" + serviceType + "\">\r\n";
    // An empty remote host stands for any sender on the outside. Together with external port and
    // protocol it names the mapping, which is all a query or a deletion needs.
    body += "\t\t\t<NewRemoteHost></NewRemoteHost>\r\n";
    body += "\t\t\t<NewExternalPort>" + std::to_string(args.externalPort) + "</NewExternalPort>\r\n";
    body += "\t\t\t<NewProtocol>" + args.protocol + "</NewProtocol>\r\n";
    if (action == UPnPAction::AddPortMapping) {
        body += "\t\t\t<NewInternalPort>" + std::to_string(args.internalPort) + "</NewInternalPort>\r\n";
        body += "\t\t\t<NewInternalClient>" + args.internalClient + "</NewInternalClient>\r\n";
        body += "\t\t\t<NewEnabled>1</NewEnabled>\r\n";
        body += "\t\t\t<NewPortMappingDescription>" + args.description + "</NewPortMappingDescription>\r\n";
        // A lease of 0 asks for a mapping without an expiry time, which is why Teardown has to
        // delete it.
        body += "\t\t\t<NewLeaseDuration>0</NewLeaseDuration>\r\n";
        body += "\t\t</u:" + name + ">\r\n";
    } else {
        body += "\t\t\t</u:" + name + ">\r\n";
    }
    body += "\t</s:Body>\r\n";
    body += "</s:Envelope>\r\n";
    std::string request;
    request += "POST " + controlUrl + " HTTP/1.1\r\n";
    request += "Content-Type: text/xml\r\n";
    request += "SOAPACTION: \"" + serviceType + "#" + name + "\"\r\n";
    // The body is built first because its final size in bytes is needed here; text added to it
    // later would be cut off by the router.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Host: " + host + ":" + std::to_string(port) + "\r\n";
    request += "\r\n";
    return request + body;
}
