// The texts of UPnP port mapping: the requests the client sends and the
// parsing of what a router answers. A router's answer is untrusted: every
// text taken from it is bounded and checked before it goes into a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The first position of the pattern in the text, letters compared without
// regard to case; npos when there is none (or the pattern is empty).
std::size_t FindTextNoCase(std::string_view text, std::string_view pattern);
// The bytes after the first start mark up to the first end mark after it,
// both found without regard to case; none when either is missing.
std::optional<std::string> ExtractBetween(std::string_view text, std::string_view startMark,
                                          std::string_view endMark);

// The longest text taken from a router (a path, a service type, a control
// URL) that goes into a request.
constexpr std::size_t kUPnPMaxRouterText = 256;
// Printable, without spaces, quotes or angle brackets, not empty and not
// longer than kUPnPMaxRouterText: safe inside a request line or an XML
// attribute.
bool IsSafeRouterText(std::string_view text);

// Where the search reply's Location points.
struct UPnPLocation {
    std::string host; // dotted IPv4
    std::uint16_t port = 0;
    std::string path;
};
// The Location header of a search reply: "http://" a dotted IPv4 host, ':'
// an explicit port, then the path. False when any part is missing or bad.
bool ParseUPnPLocation(std::string_view reply, UPnPLocation* out);

struct UPnPServices {
    std::string ipType;     // the WANIPConnection service, empty when none
    std::string ipControl;
    std::string pppType;    // the WANPPPConnection service, empty when none
    std::string pppControl;
};
// The two services of a device description; the service-type prefix in the
// exact case, the tags in any case. False when neither is there, or when one
// is named without a usable type or control URL.
bool FindUPnPServices(std::string_view description, UPnPServices* out);

// "HTTP/1.1 200 OK", exact case, anywhere in the reply.
bool IsUPnPReplyOk(std::string_view reply);
// The NewInternalClient of a port-mapping entry reply; none when missing.
std::optional<std::string> UPnPReplyInternalClient(std::string_view reply);

// The search request (without a terminator).
std::string BuildUPnPSearchRequest();
std::string BuildUPnPDescriptionRequest(const std::string& path, const std::string& host, std::uint16_t port);

enum class UPnPAction { GetSpecificPortMappingEntry, DeletePortMapping, AddPortMapping };
struct UPnPMappingArguments {
    std::uint16_t externalPort = 0;
    std::string protocol;
    // AddPortMapping only.
    std::uint16_t internalPort = 0;
    std::string internalClient;
    std::string description;
};
// The whole request, header and body.
std::string BuildUPnPSoapRequest(UPnPAction action, const std::string& controlUrl, const std::string& serviceType,
                                 const std::string& host, std::uint16_t port, const UPnPMappingArguments& args);
