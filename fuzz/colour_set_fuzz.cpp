// The colour-set (.col) reader and its text list on arbitrary bytes: the
// first byte gives the model's slot count (low 3 bits) and, with 0x80, picks
// the text reader. Whatever the bytes, a table that reads is one the draw
// can index, and it writes and reads back to itself.
#include "game/race/ColourSetFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto Check = [](bool ok) {
        if (!ok)
            __builtin_trap();
    };
    if (size == 0)
        return 0;
    const std::uint32_t slots = data[0] & 7u;
    const bool text = (data[0] & 0x80u) != 0;
    ColourSetData table;
    std::string why;
    const bool ok = text ? ParseColourSetText(reinterpret_cast<const char*>(data + 1), size - 1, slots, table, &why)
                         : ParseColourSetFile(data + 1, size - 1, slots, table, &why);
    if (!ok) {
        Check(!why.empty());
        return 0;
    }
    Check(table.slots.size() == slots);
    Check(table.designated >= 0 && static_cast<std::uint32_t>(table.designated) < slots);
    for (std::uint32_t s = 0; s < slots; ++s) {
        Check(!table.slots[s].empty());
        if (static_cast<std::int32_t>(s) != table.designated)
            Check(table.slots[s].size() >= static_cast<std::size_t>(table.variationCount));
        for (const std::string& name : table.slots[s])
            Check(!name.empty() && name.size() <= kColourNameMax);
    }
    std::string bytes;
    Check(EncodeColourSetFile(table, bytes, nullptr));
    ColourSetData back;
    Check(ParseColourSetFile(bytes.data(), bytes.size(), slots, back, nullptr));
    Check(back.slots == table.slots && back.designated == table.designated &&
          back.variationCount == table.variationCount);
    // A file that reads has exactly the size its counts give (names may carry
    // other bytes after their NUL, which the writer writes as zeros).
    if (!text)
        Check(bytes.size() == size - 1);
    return 0;
}
