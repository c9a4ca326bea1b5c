/*
 * Turns a four-octet address entry into dotted text and checks the octets a user types. Both sides
 * treat an octet of exactly "*" as the wildcard and everything else as a decimal number.
 */
#include "config_tool/AddressText.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsWildcard(const char* octet) { return octet[0] == '*' && octet[1] == 0; }

} // namespace

std::string FormatAddress(const IpEntry& entry)
{
    std::string text;
    for (int k = 0; k < 4; ++k) {
        // Each octet holds at most 3 characters and its NUL; read no further.
        char octet[4];
        std::memcpy(octet, entry.octet[k], 3);
        octet[3] = 0;
        text += IsWildcard(octet) ? std::string("*") : std::to_string(std::atoi(octet));
        if (k < 3)
            text += '.';
    }
    return text;
}

// Compares the formatted text, so octets stored as "0", "000" or nothing at all count alike, while
// a "*" makes the entry non-empty.
bool IsEmptyAddress(const IpEntry& entry) { return FormatAddress(entry) == "0.0.0.0"; }

OctetCheck CheckOctet(const char* text, int list)
{
    if (text == nullptr)
        return OctetCheck::Refused;
    if (IsWildcard(text))
        return list == ADDRESS_LIST_ALLOW || list == ADDRESS_LIST_DENY ? OctetCheck::Accepted : OctetCheck::Refused;
    const std::size_t n = std::strlen(text);
    if (n == 0 || n > 3)
        return OctetCheck::Refused;
    // At most three digits get here, so value stays within 999 and cannot overflow: "256" runs
    // through 2, 25 and 256 and is refused.
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return OctetCheck::Refused;
        value = value * 10 + (text[i] - '0');
    }
    return value <= 255 ? OctetCheck::Accepted : OctetCheck::Refused;
}
