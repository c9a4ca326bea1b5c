// Name rows for the record server tests.
#pragma once

#include "game/save/SaveData.h"

#include <cstring>

namespace qentest {

// A dated row whose five name codes are all `letter`.
inline NameRecord Row(std::uint32_t score, std::uint8_t letter)
{
    NameRecord r{};
    std::memset(r.name, letter, sizeof r.name);
    r.score = score;
    r.year = 2026;
    r.month = 12;
    r.day = 19;
    return r;
}

} // namespace qentest
