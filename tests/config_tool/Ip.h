// An address entry from four octet texts, each cut to 3 characters.
#pragma once

#include "game/save/SaveData.h"

#include <cstring>

namespace tooltest {

inline IpEntry Ip(const char* a, const char* b, const char* c, const char* d)
{
    IpEntry e{};
    const char* octets[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        std::strncpy(e.octet[k], octets[k], 3);
    return e;
}

} // namespace tooltest
