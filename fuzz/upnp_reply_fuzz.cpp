// What a router answers, read by the port-mapping client: the search reply's
// Location, the device description's services and the control replies. No
// read outside the input, and whatever is accepted is safe to put into a
// request.
//   input: one byte choosing the reader, then the reply.
#include "net/UPnPText.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool Within(std::string_view text, const std::string& part) { return text.find(part) != std::string_view::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    // A buffer of the input's own size, so a read past it shows.
    const std::string copy(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view reply(copy);
    switch (data[0] % 3) {
    case 0: {
        UPnPLocation l;
        if (ParseUPnPLocation(reply, &l)) {
            in_addr a{};
            Check(inet_pton(AF_INET, l.host.c_str(), &a) == 1);
            Check(l.port != 0);
            Check(IsSafeRouterText(l.path) && l.path[0] == '/');
            Check(Within(reply, l.path));
        }
        break;
    }
    case 1: {
        UPnPServices s;
        if (FindUPnPServices(reply, &s)) {
            Check(!s.ipType.empty() || !s.pppType.empty());
            for (const std::string* t : {&s.ipType, &s.ipControl, &s.pppType, &s.pppControl})
                Check(t->empty() || (IsSafeRouterText(*t) && Within(reply, *t)));
            Check(s.ipType.empty() == s.ipControl.empty() && s.pppType.empty() == s.pppControl.empty());
        }
        break;
    }
    default: {
        IsUPnPReplyOk(reply);
        if (const auto client = UPnPReplyInternalClient(reply))
            Check(client->size() <= 64 && Within(reply, *client));
        // Marks cut from the input itself.
        const std::size_t half = reply.size() / 2;
        const auto between = ExtractBetween(reply, reply.substr(0, half / 2), reply.substr(half, 3));
        if (between)
            Check(between->empty() || Within(reply, *between));
        break;
    }
    }
    return 0;
}
