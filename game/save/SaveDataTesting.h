// Test seams of the save data: a fixed "today" for the record dates.
#pragma once

#include <cstdint>

// While set, records are stamped with this date instead of the local date.
void SetSaveDateForTesting(std::uint16_t year, std::uint8_t month, std::uint8_t day);
void ClearSaveDateForTesting();
